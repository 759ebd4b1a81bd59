// SPDX-License-Identifier: MIT
#pragma once

#include "found_server.h"
#include "server_config.h"

#include <QObject>

class ElidedLine;

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class FoundServerList;

// The fields on the "Options" page that show the server in use and let the user choose another.
// A value that fails its check is refused next to the fields, and nothing is saved or used.
class ServerSettingsForm : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QLineEdit& host;
        QLineEdit& port;
        QLineEdit& coverPage;
        QPushButton& apply;
        QLabel& message;
        QPushButton& find;
        QTreeWidget& found;
        QLabel& id;          // the saved id, and whether the server's key proves it
        QPushButton& forget; // forgets the saved id, so that the next key is trusted anew
    };

    explicit ServerSettingsForm(Controls controls, QObject* parent = nullptr);

    // Fills the fields with the values in use.
    void show(const ServerConfig& config);
    // Shows a new id of the server in use (pinned on first use), leaving the fields as they are.
    void showId(const ServerConfig& config);
    // Says `text` on the form's message line, as the form's own messages are said.
    void say(const QString& text);

Q_SIGNALS:
    // The user applied values that passed their checks; they are saved to the settings file
    // (when there is one) before this is emitted.
    void serverChosen(const ServerConfig& config);

private:
    void apply();
    void forgetId();
    void choose(ServerConfig chosen);
    void pick(const FoundServer& server);

    Controls m_controls;
    const QString m_what; // the message line's name for screen readers, before its text
    ElidedLine* m_line;   // owned by the message line
    ServerConfig m_shown;
    FoundServerList* m_finder = nullptr; // a child
    // The server last picked from the found ones: its id is saved while the fields hold its
    // address.
    FoundServer m_picked;
};
