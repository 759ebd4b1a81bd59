// SPDX-License-Identifier: MIT
#pragma once

#include "in_flight.h"
#include "link_limits.h"
#include "link_mailbox.h"
#include "request_pace.h"
#include "wire_format.h"

#include <QAbstractSocket>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTimer>

#include <functional>

class QSslSocket;
class QTcpSocket;

// The I/O thread's side of TcpLink, the socket's one owner: it connects, greets, reads and writes,
// watches the replies' deadlines, closes and reconnects. Everything here runs on the I/O thread,
// in its own event loop; the user-interface thread reaches it only through queued calls and the
// outbox, and hears from it only through the inbox.
//
//   phase           socket                  left when
//   Idle            none                    Connect is called
//   Connecting      connection under way    connected -> Greeting; failed, or no connection
//                                           within the connect timeout -> WaitingToRetry
//   Greeting        connected, plain text   the greeting of protocol 1 -> Up, unless a key is
//                                           pinned (refused -> WaitingToRetry); the invitation
//                                           to TLS -> Handshake; another first frame, the peer
//                                           closed, the timeout -> WaitingToRetry
//   Handshake       TLS handshake under way done, and the key proves the pinned id (or none
//                                           is pinned yet) -> TlsGreeting; another key, a
//                                           failed handshake, the timeout -> WaitingToRetry
//   TlsGreeting     inside TLS              as Greeting, but only the greeting of protocol 1
//                                           -> Up; the server's word that it does not know
//                                           this panel -> WaitingToRetry, the key pinned as
//                                           by Up
//   Up              greeted                 the peer is gone (it closed, a write failed, a
//                                           protocol fault, the transport's dead-peer
//                                           detection) -> WaitingToRetry
//   WaitingToRetry  none                    the retry delay (doubling up to reconnectMax) has
//                                           passed -> Connecting
//
// A Connect call starts afresh from any phase. A reply that is overdue fails its own request and
// never the connection. Nothing is written before Up: a server that does not prove the pinned
// key, or offers plain text in place of it, gets no frame at all. The connect timeout holds for
// the connection, the handshake and the greeting together.
class LinkIo : public QObject {
    Q_OBJECT
public:
    LinkIo(LinkTimeouts timeouts, LinkLimits limits, linkio::Inbox& inbox, linkio::Outbox& outbox,
           std::function<void()> wakeReceiver);

    // Queued calls from the user-interface thread.
    // `pinnedId`: the key id the server must prove (empty: trusted on first use, and pinned then
    // for the attempts of this call).
    void connectTo(const QByteArray& host, quint16 port, quint64 request, const QString& pinnedId);
    // The panel's own key, made there the first time a server invites to TLS and presented to
    // every TLS server from then on; empty for none. A plain server never causes it to be made.
    void setClientKeyFile(const QString& path);
    void writeOutbox();
    void resumeReading();
    void shutDown();

private:
    enum class Phase { Idle, Connecting, Greeting, Handshake, TlsGreeting, Up, WaitingToRetry };

    void startAttempt();
    void onConnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void failAttempt(ConnectResult result, const QByteArray& detail = {},
                     LinkStatus::Refusal refusal = LinkStatus::Refusal::None);
    // False when the attempt ended.
    bool takeFirstLine(const QByteArray& line);
    void startHandshake();
    // The TLS settings of a handshake: the panel's own certificate in them once it has one.
    QSslConfiguration handshakeConfiguration();
    void refuseUnpaired();
    void watchSocket();
    // The connection's socket, made a TLS one; null when it cannot be.
    QSslSocket* tlsSocket();
    void onEncrypted();
    void becomeUp();
    void readSocket();
    bool takeLines();
    void take(wire::ServerFrame& frame);
    void dropConnection(const QByteArray& reason);
    void scheduleReconnect(const QString& reason,
                           LinkStatus::Refusal refusal = LinkStatus::Refusal::None);
    void closeSocket();
    void closeInGoodOrder();
    void checkDeadlines();
    void armDeadline();
    void setStatus(LinkStatus::State state, const QString& reason = {},
                   std::chrono::milliseconds retryIn = {},
                   LinkStatus::Refusal refusal = LinkStatus::Refusal::None);
    void setNotAnswering(bool notAnswering);
    void reportConnect(ConnectResult result);
    void put(linkio::Arrival arrival);
    bool backlogFull() const;
    // Stops reading for a full backlog; false when it was delivered meanwhile, and reading goes
    // on.
    bool pauseForBacklog();

    const LinkTimeouts m_timeouts;
    const LinkLimits m_limits;
    linkio::Inbox& m_inbox;
    linkio::Outbox& m_outbox;
    const std::function<void()> m_wakeReceiver;

    // A QTcpSocket until the server invites to TLS, a QSslSocket from then on.
    QTcpSocket* m_socket = nullptr;
    // The key id the server must prove; empty until a first key is seen, when none was given.
    QString m_pinnedId;
    bool m_encrypted = false; // the connection of this attempt is inside TLS
    QByteArray m_lastWarning; // the refusal last written to the log, until a connection is up
    QString m_attemptKeyId;   // the id that this attempt's server proved with its key
    QString m_clientKeyFile;
    bool m_clientKeyTried = false; // made or read once; a key that failed is not tried again
    QSslKey m_clientKey;
    QSslCertificate m_clientCertificate;
    Phase m_phase = Phase::Idle;
    LinkStatus m_status;
    QByteArray m_host;
    quint16 m_port = 0;
    // The Connect call served, by its number: what the user-interface thread hears of is news
    // only when it is of the last call.
    quint64 m_epoch = 0;
    // Whether that call's outcome has been told: once, for the first attempt's end.
    bool m_connectReported = true;
    // The connections made, counting up: a frame queued for one must never reach the next.
    quint64 m_connection = 0;
    std::chrono::milliseconds m_backoff{0};
    QTimer m_attemptTimer;
    QTimer m_retryTimer;
    QTimer m_deadlineTimer;
    wire::LineReader m_reader;
    InFlight m_inFlight;
    RequestPace m_pace;
    bool m_paused = false; // the backlog of undelivered arrivals is full: the socket is not read
    bool m_readPosted = false;
};

// What a status shows of why the connection broke: the reason without its details.
QString plainReason(const QByteArray& reason);

// The start of a line, escaped, that tells a server's author what went wrong.
QByteArray escapedStart(const QByteArray& line);
// The bytes of a line around `offset`, escaped, where a fault lies far into it; the start of the
// line for a fault near it, or for none (an offset of -1).
QByteArray escapedAround(const QByteArray& line, qsizetype offset);
