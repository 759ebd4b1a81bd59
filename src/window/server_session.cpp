// SPDX-License-Identifier: MIT
#include "server_session.h"

#include "command_channels.h"
#include "load_playlists.h"
#include "server_link.h"
#include "vocabulary.h"

#include <QPointer>
#include <QThread>

#include <utility>

ServerSession::ServerSession(ServerLink& link, CommandChannels& channels, QComboBox& cboPlaylist,
                             WarningBox warningBox, QWidget* boxParent)
    : m_link(link), m_channels(channels), m_cboPlaylist(cboPlaylist),
      m_warningBox(std::move(warningBox)), m_boxParent(boxParent)
{
    connect(&m_link, &ServerLink::connectFinished, this, &ServerSession::onConnectFinished);
    connect(&m_link, &ServerLink::connectionRestored, this, &ServerSession::onConnectionRestored);
}

void ServerSession::start(const QString& host, quint16 port)
{
    m_loading = true;
    m_connectCaller = ConnectCaller::Start;
    m_link.Connect(host, port);
}

void ServerSession::connectTo(const QString& host, quint16 port)
{
    if (m_connectCaller != ConnectCaller::Start)
        m_connectCaller = ConnectCaller::Apply;
    m_link.Connect(host, port);
}

void ServerSession::onConnectFinished(ConnectResult result)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Taken before the box opens: a Connect made while it is open is an Apply's, not the start's.
    const ConnectCaller caller = std::exchange(m_connectCaller, ConnectCaller::None);
    switch (caller) {
    case ConnectCaller::None:
        return;
    case ConnectCaller::Start:
        if (result != ConnectResult::Connected) {
            m_warningBox(m_boxParent, QString::fromUtf8(kConnectErrorText),
                         QString::fromUtf8(kConnectErrorTitle));
        }
        // The fill's end is told while the chooser lives, which may be longer than the session.
        sendStartCommands([session = QPointer<ServerSession>(this)] {
            if (!session)
                return;
            session->m_loading = false;
            Q_EMIT session->loaded();
        });
        if (m_notifyRequested)
            m_channels.send_cdj_cmd(vocabulary::kNotifyPlayingItemOn);
        return;
    case ConnectCaller::Apply:
        // A server found again by its id while the start's warning box is open gets the start's
        // commands once, when the box is closed.
        if (result == ConnectResult::Connected && !m_loading)
            restore();
        else
            Q_EMIT coverPageDue();
        return;
    }
}

void ServerSession::onConnectionRestored()
{
    Q_ASSERT(QThread::currentThread() == thread());
    // A connection that comes up while the start's warning box is open gets the start's
    // commands once the box is closed.
    if (!m_loading)
        restore();
}

void ServerSession::sendStartCommands(std::function<void()> ended)
{
    m_channels.send_cmd(vocabulary::kInit);
    LoadPlaylists(m_cboPlaylist, m_channels, std::move(ended));
    m_channels.send_cdj_cmd(vocabulary::kPlaylistGetFilename);
}

void ServerSession::restore()
{
    sendStartCommands();
    if (m_notifyRequested)
        m_channels.send_cdj_cmd(vocabulary::kNotifyPlayingItemOn);
    Q_EMIT coverPageDue();
}
