// SPDX-License-Identifier: MIT
#pragma once

#include "found_server.h"
#include "server_browser.h"

#include <QObject>
#include <QTimer>

#include <functional>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The Options page's "Find": lists the servers that DNS-SD finds on the local network, their
// name and address, as they appear and go away, and tells when one is picked. Nothing is
// browsed until the button is pressed.
class FoundServerList : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QPushButton& find;
        QTreeWidget& list;
    };
    using Say = std::function<void(const QString& text)>;

    FoundServerList(Controls controls, Say say, QObject* parent = nullptr);

    // Starts a search afresh, as the button does.
    void find();
    // What the search tells: a server resolved (again) under its key, a server gone.
    void onFound(const FoundServer& server);
    void onLost(const QString& key);

Q_SIGNALS:
    void picked(const FoundServer& server);

private:
    void onCurrent(QTreeWidgetItem* item);
    QTreeWidgetItem* itemOf(const QString& key) const;
    void tellOutcome();

    Controls m_controls;
    Say m_say;
    ServerBrowser m_browser;
    // A while after the search starts, says whether it found anything.
    QTimer m_outcome;
};
