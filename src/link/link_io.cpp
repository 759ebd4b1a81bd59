// SPDX-License-Identifier: MIT
#include "link_io.h"

#include "message_text.h"
#include "pairing_wire.h"
#include "tls_client.h"
#include "tls_identity.h"

#include <QLoggingCategory>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>

#if defined(Q_OS_UNIX)
#include <sys/socket.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

Q_DECLARE_LOGGING_CATEGORY(lcTcpLink)

namespace {

// Reads per turn of the I/O thread's event loop, so that a flood still lets it write the
// user's commands and look at its deadlines.
constexpr int kReadsPerTurn = 16;
constexpr qsizetype kChunkBytes = LinkLimits::kReadChunkBytes;
// How long the panel's end waits for what is still to be sent: a quit must end within the
// few seconds that a desktop's log-out gives a program.
constexpr std::chrono::milliseconds kCloseWait{1000};
// What the socket buffers beyond what the link has read: a full backlog then holds the server
// back through TCP instead of filling memory.
constexpr qsizetype kSocketBufferBytes = 256 * 1024;

ConnectResult connectFailure(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return ConnectResult::Refused;
    case QAbstractSocket::HostNotFoundError:
        return ConnectResult::HostNotFound;
    case QAbstractSocket::SocketTimeoutError:
        return ConnectResult::TimedOut;
    default:
        return ConnectResult::SocketError;
    }
}

// A peer that vanishes (powered off, cable pulled, a firewall that drops) sends nothing to say
// so. Keepalive probes find it while the link is idle, within about idle + interval * count
// (5 + 2 * 3 = 11 s), and the user timeout while sent data goes unacknowledged (10 s). A peer
// that is merely slow or stopped still acknowledges, and stays connected.
void detectDeadPeer(QTcpSocket& socket)
{
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
#ifdef Q_OS_LINUX
    const int fd = int(socket.socketDescriptor());
    const int idle = 5;
    const int interval = 2;
    const int count = 3;
    const unsigned userTimeoutMs = 10'000;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
#endif
}

} // namespace

LinkIo::LinkIo(LinkTimeouts timeouts, LinkLimits limits, linkio::Inbox& inbox,
               linkio::Outbox& outbox, std::function<void()> wakeReceiver)
    : m_timeouts(timeouts), m_limits(limits), m_inbox(inbox), m_outbox(outbox),
      m_wakeReceiver(std::move(wakeReceiver)), m_attemptTimer(this), m_retryTimer(this),
      m_deadlineTimer(this), m_inFlight(timeouts.reply)
{
    m_attemptTimer.setSingleShot(true);
    m_retryTimer.setSingleShot(true);
    m_deadlineTimer.setSingleShot(true);
    connect(&m_attemptTimer, &QTimer::timeout, this,
            [this] { failAttempt(ConnectResult::TimedOut); });
    connect(&m_retryTimer, &QTimer::timeout, this, &LinkIo::startAttempt);
    connect(&m_deadlineTimer, &QTimer::timeout, this, &LinkIo::checkDeadlines);
}

void LinkIo::put(linkio::Arrival arrival)
{
    if (m_inbox.put(std::move(arrival)))
        m_wakeReceiver();
}

bool LinkIo::backlogFull() const
{
    return m_inbox.bytes() > m_limits.pauseAbove();
}

bool LinkIo::pauseForBacklog()
{
    m_paused = m_inbox.pauseReading(m_limits.pauseAbove());
    return m_paused;
}

void LinkIo::connectTo(const QByteArray& host, quint16 port, quint64 request,
                       const QString& pinnedId)
{
    Q_ASSERT(QThread::currentThread() == thread());
    closeSocket();
    m_pinnedId = pinnedId;
    m_retryTimer.stop();
    m_host = host;
    m_port = port;
    m_epoch = request;
    m_connectReported = false;
    m_lastWarning.clear();
    m_status = LinkStatus{};
    m_backoff = m_timeouts.reconnectFirst;
    startAttempt();
}

void LinkIo::setClientKeyFile(const QString& path)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (path == m_clientKeyFile)
        return;
    m_clientKeyFile = path;
    m_clientKeyTried = false;
    m_clientKey = QSslKey();
    m_clientCertificate = QSslCertificate();
}

void LinkIo::startAttempt()
{
    closeSocket();
    m_phase = Phase::Connecting;
    setStatus(LinkStatus::State::Connecting);
    m_encrypted = false;
    m_attemptKeyId.clear();
    // A plain TCP socket until the server invites to TLS: a plain server gets the very socket,
    // and the very bytes, it always got, and the TLS library is not even loaded for it.
#if defined(Q_OS_UNIX)
    m_socket = new QTcpSocket(this);
#else
    m_socket = new QSslSocket(this);
#endif
    watchSocket();
    m_attemptTimer.start(m_timeouts.connect);
    m_socket->connectToHost(QString::fromUtf8(m_host), m_port);
}

void LinkIo::watchSocket()
{
    m_socket->setReadBufferSize(kSocketBufferBytes);
    connect(m_socket, &QTcpSocket::connected, this, &LinkIo::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &LinkIo::readSocket);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &LinkIo::onSocketError);
    if (auto* tls = qobject_cast<QSslSocket*>(m_socket))
        connect(tls, &QSslSocket::encrypted, this, &LinkIo::onEncrypted);
}

// The connection, from the plain socket to a TLS one. The server sends nothing after its
// invitation until the handshake starts, so nothing read is lost on the way.
QSslSocket* LinkIo::tlsSocket()
{
    if (auto* tls = qobject_cast<QSslSocket*>(m_socket))
        return tls;
#if defined(Q_OS_UNIX)
    // The duplicate keeps the connection open while the plain socket closes its own descriptor;
    // the socket's options (keepalive, the user timeout) belong to the connection and stay.
    const int descriptor = ::dup(int(m_socket->socketDescriptor()));
    if (descriptor < 0)
        return nullptr;
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    auto* tls = new QSslSocket(this);
    m_socket = tls;
    if (!tls->setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        return nullptr;
    }
    watchSocket();
    return tls;
#else
    return nullptr;
#endif
}

void LinkIo::onConnected()
{
    m_phase = Phase::Greeting;
    m_reader.reset();
    detectDeadPeer(*m_socket);
}

void LinkIo::onSocketError(QAbstractSocket::SocketError error)
{
    switch (m_phase) {
    case Phase::Connecting:
        failAttempt(connectFailure(error));
        return;
    case Phase::Greeting:
    case Phase::Handshake:
    case Phase::TlsGreeting:
        failAttempt(ConnectResult::SocketError, m_socket->errorString().toUtf8());
        return;
    case Phase::Up: {
        const QByteArray reason =
            error == QAbstractSocket::RemoteHostClosedError
                ? QByteArray("the server closed the connection")
                : "the connection failed: " + m_socket->errorString().toUtf8();
        // Everything that arrived whole before the end is still delivered.
        while (m_socket && m_socket->bytesAvailable() > 0) {
            m_reader.append(m_socket->read(kChunkBytes));
            if (!takeLines())
                return;
        }
        dropConnection(reason);
        return;
    }
    case Phase::Idle:
    case Phase::WaitingToRetry:
        return;
    }
}

void LinkIo::failAttempt(ConnectResult result, const QByteArray& detail,
                         LinkStatus::Refusal refusal)
{
    // A peer that answers but is no TIRO server is a mistake of configuration that a user in a
    // terminal must see, and one that does not prove its identity may be an impostor; a server
    // that is simply not there yet is the normal case of a retry. Said once: the retries that
    // meet the same refusal every few seconds would bury it.
    const QByteArray said = connectResultText(result).toUtf8() + ": " + detail;
    const bool mustSee = result == ConnectResult::NotTiroServer ||
                         result == ConnectResult::Untrusted || result == ConnectResult::NotPaired;
    if (mustSee && said != m_lastWarning) {
        m_lastWarning = said;
        qCWarning(lcTcpLink, "connection attempt failed: %s", said.constData());
    } else
        qCDebug(lcTcpLink) << "connection attempt failed:" << connectResultText(result) << detail;
    closeSocket();
    reportConnect(result);
    scheduleReconnect(connectResultText(result), refusal);
}

void LinkIo::reportConnect(ConnectResult result)
{
    if (m_connectReported)
        return;
    put(linkio::ConnectDone{m_epoch, result});
    m_connectReported = true;
}

void LinkIo::becomeUp()
{
    m_attemptTimer.stop();
    m_backoff = m_timeouts.reconnectFirst;
    ++m_connection;
    m_phase = Phase::Up;
    // Another connection may lead to another server, or to one that has restarted.
    m_pace = RequestPace();
    m_lastWarning.clear();
    // Trusted on first use: from now on, the attempts of this Connect call need this key.
    if (m_encrypted && m_pinnedId.isEmpty())
        m_pinnedId = m_attemptKeyId;
    setStatus(LinkStatus::State::Connected);
    // Right behind the status, before any frame of the new connection.
    if (!m_connectReported)
        reportConnect(ConnectResult::Connected);
    else
        put(linkio::Restored{m_epoch});
    qCDebug(lcTcpLink) << "connected";
}

void LinkIo::readSocket()
{
    m_readPosted = false;
    for (int round = 0; round < kReadsPerTurn; ++round) {
        if (!m_socket ||
            (m_phase != Phase::Greeting && m_phase != Phase::TlsGreeting && m_phase != Phase::Up))
            return;
        if (m_phase == Phase::Up && backlogFull() && pauseForBacklog())
            return;
        const QByteArray bytes = m_socket->read(kChunkBytes);
        if (bytes.isEmpty())
            return;
        m_reader.append(bytes);
        if (!takeLines())
            return;
    }
    // The socket emits readyRead only for bytes that are new to it.
    if (m_socket && m_socket->bytesAvailable() > 0 && !m_readPosted) {
        m_readPosted = true;
        QMetaObject::invokeMethod(this, &LinkIo::readSocket, Qt::QueuedConnection);
    }
}

// False when the connection, or the attempt, ended.
bool LinkIo::takeLines()
{
    while (const std::optional<QByteArray> line = m_reader.next()) {
        if (m_phase == Phase::Greeting || m_phase == Phase::TlsGreeting) {
            if (!takeFirstLine(*line))
                return false;
            continue;
        }
        std::optional<wire::ServerFrame> frame = wire::decodeServerFrame(*line);
        if (!frame) {
            qsizetype at = -1;
            const QString fault = wire::serverFrameFault(*line, &at);
            dropConnection("a frame that is not valid arrived: " + fault.toUtf8() + ": " +
                           escapedAround(*line, at));
            return false;
        }
        take(*frame);
    }
    if (m_reader.overflowed()) {
        if (m_phase == Phase::Greeting || m_phase == Phase::TlsGreeting)
            failAttempt(ConnectResult::NotTiroServer, "its first line is over 1 MiB");
        else
            dropConnection("a frame longer than 1 MiB arrived");
        return false;
    }
    return true;
}

bool LinkIo::takeFirstLine(const QByteArray& line)
{
    const tls_client::FirstLine kind = tls_client::classify(line);
    const bool inTls = m_phase == Phase::TlsGreeting;
    if (inTls && wire::decodePairing(line) == wire::PairingAnswer::Required) {
        refuseUnpaired();
        return false;
    }
    if (kind == tls_client::FirstLine::Greeting && !inTls && !m_pinnedId.isEmpty()) {
        // No downgrade: whoever answers in plain text where a key was pinned cannot prove it.
        failAttempt(ConnectResult::Untrusted,
                    "it speaks plain text, and a key was saved for it (id " +
                        m_pinnedId.toLatin1() + "); nothing was sent to it",
                    LinkStatus::Refusal::NotEncrypted);
        return false;
    }
    if (kind == tls_client::FirstLine::Greeting) {
        becomeUp();
        return true;
    }
    if (kind == tls_client::FirstLine::TlsInvitation && !inTls) {
        // The handshake's records follow the invitation at once: any byte after it would be
        // taken for one.
        if (m_reader.pending() > 0 || m_socket->bytesAvailable() > 0) {
            failAttempt(ConnectResult::NotTiroServer,
                        "it sent more than the invitation to TLS before the handshake");
            return false;
        }
        startHandshake();
        return false;
    }
    failAttempt(ConnectResult::NotTiroServer,
                "its first frame is no greeting of protocol 1: " + escapedStart(line));
    return false;
}

void LinkIo::startHandshake()
{
    if (!QSslSocket::supportsSsl()) {
        failAttempt(ConnectResult::SocketError,
                    "the server speaks TLS, and this system's TLS library could not be loaded");
        return;
    }
    m_phase = Phase::Handshake;
    m_reader.reset();
    QSslSocket* tls = tlsSocket();
    if (!tls) {
        failAttempt(ConnectResult::SocketError, "no TLS socket could take the connection over");
        return;
    }
    tls->setSslConfiguration(handshakeConfiguration());
    tls->startClientEncryption();
}

QSslConfiguration LinkIo::handshakeConfiguration()
{
    QSslConfiguration configuration = tls_client::configuration();
    if (!m_clientKeyTried && !m_clientKeyFile.isEmpty()) {
        m_clientKeyTried = true;
        const TlsIdentity identity = keptTlsIdentity(m_clientKeyFile, QStringLiteral("disc_panel"));
        if (!identity.error.isEmpty())
            qCWarning(lcTcpLink, "the panel's own key is not used, so no server can know it: %s",
                      qUtf8Printable(identity.error));
        m_clientKey = identity.privateKey;
        m_clientCertificate = identity.certificate;
    }
    // Offered to every TLS server: one that serves only the panels it knows asks for it, any
    // other never does, and so never sees it.
    if (!m_clientKey.isNull() && !m_clientCertificate.isNull()) {
        configuration.setPrivateKey(m_clientKey);
        configuration.setLocalCertificate(m_clientCertificate);
    }
    return configuration;
}

// The server proved its key, so it is trusted as it would be by a connection (pinned for the
// attempts of this Connect call), and the status tells its id: the user pairs with that server.
void LinkIo::refuseUnpaired()
{
    if (m_pinnedId.isEmpty())
        m_pinnedId = m_attemptKeyId;
    failAttempt(ConnectResult::NotPaired,
                "the server with the id " + m_attemptKeyId.toLatin1() +
                    " does not know this panel; pair it on the Options page",
                LinkStatus::Refusal::NotPaired);
}

void LinkIo::onEncrypted()
{
    if (m_phase != Phase::Handshake)
        return;
    m_attemptKeyId = tls_client::peerKeyId(*qobject_cast<QSslSocket*>(m_socket));
    if (m_attemptKeyId.isEmpty() || (!m_pinnedId.isEmpty() && m_attemptKeyId != m_pinnedId)) {
        failAttempt(ConnectResult::Untrusted,
                    "its key proves the id " + m_attemptKeyId.toLatin1() + ", not the id " +
                        m_pinnedId.toLatin1() + " saved for it; nothing was sent to it",
                    LinkStatus::Refusal::OtherIdentity);
        return;
    }
    m_encrypted = true;
    m_phase = Phase::TlsGreeting;
    // The greeting may have come with the end of the handshake.
    readSocket();
}

void LinkIo::take(wire::ServerFrame& frame)
{
    if (auto* event = std::get_if<wire::Event>(&frame)) {
        put(std::move(*event));
        return;
    }
    auto* reply = std::get_if<wire::Reply>(&frame);
    if (!reply)
        return; // a second greeting says nothing new
    const std::optional<InFlight::Answered> answered = m_inFlight.answer(reply->id);
    if (!answered) {
        qCDebug(lcTcpLink) << "discarded the reply to request" << reply->id;
        return;
    }
    setNotAnswering(false);
    m_pace.answered(answered->roundTrip, answered->repliesMeanwhile, answered->inFlight);
    linkio::Answer answer{reply->id, std::nullopt, m_pace.window()};
    if (answered->wanted == InFlight::Wanted::Yes)
        answer.reply = std::move(reply->reply);
    put(std::move(answer));
    armDeadline();
}

void LinkIo::writeOutbox()
{
    Q_ASSERT(QThread::currentThread() == thread());
    std::vector<linkio::Outgoing> frames = m_outbox.take();
    const bool idle = m_inFlight.empty();
    const InFlight::Clock::time_point now = InFlight::Clock::now();
    for (linkio::Outgoing& outgoing : frames) {
        // A frame for a connection that is gone is dropped: the user-interface thread fails its
        // request once it hears of the loss.
        if (m_phase != Phase::Up || outgoing.connection != m_connection)
            continue;
        m_inFlight.add(outgoing.id, outgoing.wanted, now);
        m_socket->write(outgoing.frame);
    }
    // Now rather than at the socket's next turn of the event loop: a query waits on this write
    // for its round trip.
    if (m_socket)
        m_socket->flush();
    if (idle)
        armDeadline();
}

void LinkIo::resumeReading()
{
    if (!m_paused)
        return;
    if (backlogFull() && pauseForBacklog())
        return; // still full: asked again once more is delivered
    m_paused = false;
    readSocket();
}

void LinkIo::checkDeadlines()
{
    if (m_phase != Phase::Up)
        return;
    // A reply that has reached the socket is no late reply, though the link has not read it yet.
    if (m_socket->bytesAvailable() > 0)
        readSocket();
    if (m_phase != Phase::Up)
        return;
    if (m_paused) {
        // The backlog holds the reading back, not the server: its deadlines wait with it.
        m_deadlineTimer.start(m_timeouts.reply / 10);
        return;
    }
    while (const std::optional<InFlight::Request> overdue = m_inFlight.takeOverdue()) {
        // Once per spell of silence: a load in flight would otherwise warn once per request.
        if (!m_status.notAnswering)
            qCWarning(lcTcpLink, "no reply to request %lld in time; the connection stays up",
                      static_cast<long long>(overdue->id));
        setNotAnswering(true);
        m_pace.overdue();
        if (overdue->wanted == InFlight::Wanted::Yes)
            put(linkio::Overdue{overdue->id, m_pace.window()});
    }
    armDeadline();
}

void LinkIo::armDeadline()
{
    const QDeadlineTimer next = m_inFlight.nextDeadline();
    if (next.isForever()) {
        m_deadlineTimer.stop();
        return;
    }
    // A deadline already armed for the same oldest request needs no new timer.
    const auto left = std::max<qint64>(0, next.remainingTime());
    if (!m_deadlineTimer.isActive() || m_deadlineTimer.remainingTime() > left + 1)
        m_deadlineTimer.start(int(left));
}

void LinkIo::dropConnection(const QByteArray& reason)
{
    qCWarning(lcTcpLink, "connection to the server closed: %s; reconnecting", reason.constData());
    closeSocket();
    scheduleReconnect(plainReason(reason));
}

void LinkIo::scheduleReconnect(const QString& reason, LinkStatus::Refusal refusal)
{
    m_phase = Phase::WaitingToRetry;
    setStatus(LinkStatus::State::Connecting, reason, m_backoff, refusal);
    m_retryTimer.start(m_backoff);
    m_backoff = std::min(m_backoff * 2, m_timeouts.reconnectMax);
}

void LinkIo::closeSocket()
{
    m_attemptTimer.stop();
    m_deadlineTimer.stop();
    m_inFlight.clear();
    m_reader.reset();
    m_paused = false;
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}

void LinkIo::shutDown()
{
    if (m_phase == Phase::Up)
        writeOutbox();
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        closeInGoodOrder();
    closeSocket();
    m_retryTimer.stop();
    m_phase = Phase::Idle;
}

void LinkIo::closeInGoodOrder()
{
    // The panel ends: what it handed to the socket still leaves, and the server sees the
    // connection end as a panel that left, not one that failed. A socket closed with bytes
    // unread resets the connection, and a reset throws away what the server has not read yet:
    // so the panel sends its end of the stream, and reads on, dropping what comes, until the
    // server closes too. Bounded, for a server that stops reading or never closes.
    m_socket->disconnect(this);
    const QDeadlineTimer deadline(kCloseWait);
    while (m_socket->bytesToWrite() > 0 && !deadline.hasExpired() &&
           m_socket->waitForBytesWritten(int(deadline.remainingTime()))) {
    }
    if (m_socket->bytesToWrite() > 0)
        return;
#ifdef Q_OS_UNIX
    if (::shutdown(int(m_socket->socketDescriptor()), SHUT_WR) != 0)
        return;
    while (m_socket->state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        m_socket->readAll();
        m_socket->waitForReadyRead(int(deadline.remainingTime()));
    }
#endif
}

void LinkIo::setStatus(LinkStatus::State state, const QString& reason,
                       std::chrono::milliseconds retryIn, LinkStatus::Refusal refusal)
{
    LinkStatus now;
    now.state = state;
    const bool connected = state == LinkStatus::State::Connected;
    // A failure stays the status' reason while the next attempts are under way.
    now.reason = connected ? QString() : reason.isEmpty() ? m_status.reason : reason;
    now.refusal = connected          ? LinkStatus::Refusal::None
                  : reason.isEmpty() ? m_status.refusal
                                     : refusal;
    now.retryIn = retryIn;
    if (now.refusal == LinkStatus::Refusal::NotPaired) {
        now.encrypted = true;
        now.keyId = reason.isEmpty() ? m_status.keyId : m_attemptKeyId;
    }
    if (connected) {
        now.encrypted = m_encrypted;
        now.keyId = m_encrypted ? m_attemptKeyId : QString();
    }
    if (now == m_status)
        return;
    m_status = now;
    put(linkio::StatusChange{now, state == LinkStatus::State::Connected ? m_connection : 0,
                             m_epoch});
}

void LinkIo::setNotAnswering(bool notAnswering)
{
    if (m_phase != Phase::Up || m_status.notAnswering == notAnswering)
        return;
    m_status.notAnswering = notAnswering;
    put(linkio::StatusChange{m_status, m_connection, m_epoch});
}

namespace {

constexpr qsizetype kShown = 80;

} // namespace

QByteArray escapedStart(const QByteArray& line)
{
    return message_text::oneLine(QByteArrayView(line), kShown);
}

QByteArray escapedAround(const QByteArray& line, qsizetype offset)
{
    if (offset < kShown / 2)
        return escapedStart(line);
    return "..." + message_text::oneLine(QByteArrayView(line).sliced(offset - kShown / 2), kShown);
}

QString plainReason(const QByteArray& reason)
{
    const qsizetype details = reason.indexOf(':');
    return QString::fromUtf8(details < 0 ? reason : reason.first(details));
}
