// SPDX-License-Identifier: MIT
#pragma once

#include "address_text.h" // the address that the strip shows is written by addressText
#include "server_link.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

class ElidedLine;
class QLabel;

// The text of the connection's state for `address` (host:port): connected, connecting with the
// time left until the next try, or not connected with the reason.
QString linkStatusText(const LinkStatus& status, const QString& address,
                       std::chrono::milliseconds untilNextTry);

// Keeps a label on what the link knows of its connection. It only shows: it never raises a box
// and never asks the link to do anything.
class ConnectionStatus : public QObject {
public:
    ConnectionStatus(QLabel& label, ServerLink& link);

    // A new address clears the note.
    void setAddress(const QString& address);
    // Said after the state, such as how the address was come by; empty for none.
    void setNote(const QString& note);
    // Shows the link's status as it is now, for a caller that has just changed it.
    void refresh() { onStatus(m_link.status()); }
    // The full text, which the label may show shortened.
    QString text() const { return m_text; }

private:
    void onStatus(const LinkStatus& status);
    void show();

    QLabel& m_label;
    ElidedLine* m_line; // owned by the label
    // What the label is, as a screen reader names it before its text.
    const QString m_what;
    ServerLink& m_link;
    QString m_address;
    QString m_note;
    LinkStatus m_status;
    QDeadlineTimer m_nextTry;
    // Counts the wait for the next try down while the link waits.
    QTimer m_countdown;
    QString m_text;
};
