// SPDX-License-Identifier: MIT
#pragma once

#include "panel_config.h"

#include <QObject>
#include <QString>

#include <functional>

class CommandChannels;
class QComboBox;
class QWidget;
class ServerLink;
enum class ConnectResult : int;

// The panel's session with the server: the start (Connect, then the script's greeting, the
// chooser fill and the question for the jukebox's current playlist), and the same commands once
// on every new connection, so that a server that has forgotten the session gets it back.
//
// Who waits for a Connect's outcome decides what it brings:
//
//   caller | outcome                      | then
//   -------+------------------------------+------------------------------------------------
//   Start  | any                          | box if it failed; start commands; notify if
//          |                              | chosen; loaded() once the chooser fill has ended
//   Apply  | connected, the start ended   | start commands; notify if chosen; cover due
//   Apply  | failed, or before the start  | cover due; a start's box that is open sends the
//          | has ended                    | start's commands once it is closed
//   None   | any                          | nothing
//
// A connection that comes back (connectionRestored) restores as an applied one does, unless the
// start has not ended yet: the start's own commands, which follow its box, reach it.
class ServerSession : public QObject {
    Q_OBJECT
public:
    // The box is shown over `boxParent` when the start cannot connect.
    ServerSession(ServerLink& link, CommandChannels& channels, QComboBox& cboPlaylist,
                  WarningBox warningBox, QWidget* boxParent);

    // Connects to host:port and sends the start's commands once Connect has told its outcome,
    // connected or not. Returns at once; loaded() follows once the chooser fill has ended.
    void start(const QString& host, quint16 port);
    // Connects to a server the user applied, or one found again at a new address. While the
    // start waits for its own Connect, the start takes this one's outcome as its own.
    void connectTo(const QString& host, quint16 port);

    // The jukebox reports each item as it starts, after the start's commands and on every new
    // connection: a new server knows nothing of this run's subscription.
    void setNotifyRequested(bool requested) { m_notifyRequested = requested; }
    // From start() until the chooser fill of the start has ended.
    bool loading() const { return m_loading; }

    static constexpr const char* kConnectErrorText =
        "Could not connect to TIRO - Did you change the IP and PORT in this application 's code "
        "to point to that server (if not local)?";
    static constexpr const char* kConnectErrorTitle = "Connect Error!";

Q_SIGNALS:
    // The start has ended: connected or not, and the chooser fill done.
    void loaded();
    // The cover page is to be loaded afresh: an applied server's Connect has told its outcome,
    // or a new connection has been restored.
    void coverPageDue();

private:
    void onConnectFinished(ConnectResult result);
    void onConnectionRestored();
    // The start's commands; `ended` runs once the chooser fill has ended.
    void sendStartCommands(std::function<void()> ended = {});
    void restore();

    ServerLink& m_link;
    CommandChannels& m_channels;
    QComboBox& m_cboPlaylist;
    WarningBox m_warningBox;
    QWidget* m_boxParent;
    bool m_notifyRequested = false;
    bool m_loading = false;
    // Who waits for the outcome of the last Connect call.
    enum class ConnectCaller { None, Start, Apply };
    ConnectCaller m_connectCaller = ConnectCaller::None;
};
