// SPDX-License-Identifier: MIT
#include "sim_client.h"

#include "console.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <sys/socket.h>

#include <utility>

namespace {

// A panel that stops reading must not make the simulator hoard its pushes without end.
constexpr qint64 kMaxBacklog = 16 * 1024 * 1024;
// The flood waits for the socket once this much is unsent, so that it measures the reader.
constexpr qint64 kFloodBacklog = 256 * 1024;
// A long pipelined batch is taken in parts, each in a turn of the event loop of its own, so that
// other panels, the jukebox's clock and a signal to stop never wait for all of it.
constexpr int kFramesPerTurn = 512;

QByteArray oversizedFrame()
{
    QByteArray frame = R"({"source":"garbage","text":")";
    frame.append(wire::kMaxFrameBytes, 'x');
    frame.append("\"}\n");
    return frame;
}

} // namespace

SimClient::SimClient(QTcpSocket* socket, int number, const FaultPlan& faults,
                     std::chrono::nanoseconds latency, Console& console, QObject* parent)
    : QObject(parent), m_socket(socket), m_number(number), m_faults(faults), m_console(console)
{
    m_socket->setParent(this);
    m_tls = qobject_cast<QSslSocket*>(m_socket) != nullptr;
    // Writes are gathered into one per turn of the event loop, so nothing is gained by letting
    // the system hold a small one back, and a held reply would add to the latency asked for.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (latency > std::chrono::nanoseconds::zero())
        m_delay = new DelayLine(
            latency, [this](const DelayLine::Frame& frame) { handleFrame(frame); }, this);
    m_trickleTimer.setInterval(1);
    m_trickleTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_trickleTimer, &QTimer::timeout, this, &SimClient::writeTrickleByte);
    connect(m_socket, &QTcpSocket::readyRead, this, &SimClient::readFrames);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &SimClient::feedFlood);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &SimClient::shutDownWhenWritten);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (!m_done) {
            m_done = true;
            Q_EMIT finished(this);
        }
    });
}

void SimClient::setUnpaired(const QString& keyId)
{
    m_paired = false;
    m_keyId = keyId;
}

void SimClient::start()
{
    if (!m_paired) {
        write(wire::encodePairing(wire::PairingAnswer::Required));
        return;
    }
    write(wire::encodeHello());
    feedFlood();
}

void SimClient::pairingDone()
{
    m_paired = true;
    write(wire::encodePairing(wire::PairingAnswer::Done));
    start();
}

void SimClient::pairingRefused()
{
    write(wire::encodePairing(wire::PairingAnswer::Refused));
}

void SimClient::sendReply(qint64 id, const QString& reply)
{
    if (m_closing || m_silent)
        return;
    ++m_replies;
    const QByteArray frame = wire::encodeReply(id, reply);
    if (m_faults.dropAfter && m_replies == *m_faults.dropAfter + 1) {
        m_console.problem(QStringLiteral("tiro-sim: client %1: dropping the connection inside a "
                                         "reply, as asked")
                              .arg(m_number));
        write(frame.left(frame.size() / 2));
        endAfterWriting();
    } else if (m_faults.garbageAfter && m_replies == *m_faults.garbageAfter + 1) {
        m_console.problem(
            QStringLiteral("tiro-sim: client %1: sending garbage, as asked").arg(m_number));
        write("this line is no frame\n");
        write(oversizedFrame());
    } else {
        write(frame);
    }
}

void SimClient::sendEvent(const QByteArray& frame)
{
    if (!m_closing && !m_silent)
        write(frame);
}

void SimClient::readFrames()
{
    m_reader.append(m_socket->readAll());
    takeFrames();
}

void SimClient::takeFrames()
{
    for (int taken = 0; !m_closing; ++taken) {
        if (taken == kFramesPerTurn) {
            if (!m_takeQueued) {
                m_takeQueued = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        m_takeQueued = false;
                        takeFrames();
                    },
                    Qt::QueuedConnection);
            }
            return;
        }
        auto line = m_reader.next();
        if (!line)
            break;
        if (m_delay)
            m_delay->push(std::move(line));
        else
            handleFrame(line);
    }
    // The reader gives nothing more once it overflowed; the break is met once, in its place.
    if (m_reader.overflowed() && !m_overflowTaken && !m_closing) {
        m_overflowTaken = true;
        if (m_delay)
            m_delay->push(std::nullopt);
        else
            handleFrame(std::nullopt);
    }
}

void SimClient::handleFrame(const DelayLine::Frame& frame)
{
    if (m_closing)
        return;
    if (!frame) {
        drop(QStringLiteral("sent a frame over 1 MiB"));
        return;
    }
    if (!m_paired) {
        handleUnpaired(*frame);
        return;
    }
    const auto command = wire::decodeCommand(*frame);
    if (!command) {
        drop(QStringLiteral("sent a line that is no command frame"));
        return;
    }
    ++m_commands;
    if (m_faults.stallAfter && m_commands > *m_faults.stallAfter) {
        if (!m_silent)
            m_console.problem(
                QStringLiteral("tiro-sim: client %1: stalling, as asked").arg(m_number));
        m_silent = true;
        return;
    }
    Q_EMIT commandReceived(this, *command);
}

// Neither the code nor the command goes to the console: a code must never be logged, and a
// command refused was never received as far as the server's story goes.
void SimClient::handleUnpaired(const QByteArray& line)
{
    if (const std::optional<QString> code = wire::decodePairRequest(line)) {
        Q_EMIT pairingOffered(this, *code);
        return;
    }
    const auto command = wire::decodeCommand(line);
    if (!command) {
        drop(QStringLiteral("sent a line that is no command frame"));
        return;
    }
    m_console.traffic(QStringLiteral("client %1 is not paired: a command refused").arg(m_number));
    write(wire::encodeNotPaired(command->id));
}

void SimClient::write(const QByteArray& bytes)
{
    if (m_closing)
        return;
    m_gathered.append(bytes);
    if (pendingBytes() > kMaxBacklog) {
        drop(QStringLiteral("reads nothing while its unsent data passed 16 MiB"));
        return;
    }
    if (!m_writeQueued) {
        m_writeQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_writeQueued = false;
                writeGathered();
            },
            Qt::QueuedConnection);
    }
}

void SimClient::writeGathered()
{
    if (m_done || m_gathered.isEmpty())
        return;
    // Whoever holds a reply can then find its command in the simulator's output.
    m_console.flush();
    enqueue(std::exchange(m_gathered, QByteArray()));
}

void SimClient::enqueue(const QByteArray& bytes)
{
    if (!m_faults.trickle) {
        m_socket->write(bytes);
        // A TLS socket would encrypt at its next turn of the event loop, and its own plain
        // socket write at the one after: at once instead, as the plain socket's write does.
        if (m_tls)
            m_socket->flush();
        return;
    }
    m_trickle.append(bytes);
    if (!m_trickleTimer.isActive())
        m_trickleTimer.start();
}

void SimClient::writeTrickleByte()
{
    if (m_done) {
        m_trickleTimer.stop();
        return;
    }
    if (m_trickleAt < m_trickle.size()) {
        m_socket->write(m_trickle.constData() + m_trickleAt, 1);
        m_socket->flush();
        ++m_trickleAt;
    }
    if (m_trickleAt < m_trickle.size())
        return;
    m_trickle.clear();
    m_trickleAt = 0;
    m_trickleTimer.stop();
    if (m_closing && !m_done)
        m_socket->disconnectFromHost();
    else
        feedFlood();
}

void SimClient::feedFlood()
{
    if (m_flooded >= m_faults.flood)
        return;
    // What was gathered (the greeting first of all) goes out before the flood.
    writeGathered();
    while (!m_closing && !m_silent && m_flooded < m_faults.flood &&
           pendingBytes() < kFloodBacklog) {
        ++m_flooded;
        enqueue(
            wire::encodeEvent(QStringLiteral("flood"), QStringLiteral("flood[%1]").arg(m_flooded)));
    }
}

qint64 SimClient::pendingBytes() const
{
    return m_gathered.size() + m_socket->bytesToWrite() + (m_trickle.size() - m_trickleAt);
}

void SimClient::closeAfterWriting()
{
    writeGathered();
    m_closing = true;
    if (m_delay)
        m_delay->clear();
    if (!m_trickleTimer.isActive())
        m_socket->disconnectFromHost();
}

// Ends the connection after what was written with the end of the stream, and reads on until the
// panel closes. Closed with commands still unread, the socket would be reset instead, and the
// kernel would throw away the replies it had not sent yet: the panel would miss replies that
// the simulator wrote before the cut.
void SimClient::endAfterWriting()
{
    writeGathered();
    m_closing = true;
    if (m_delay)
        m_delay->clear();
    if (m_faults.trickle) {
        // The trickle writes its last byte first, then closes.
        if (!m_trickleTimer.isActive())
            m_socket->disconnectFromHost();
        return;
    }
    m_endWhenWritten = true;
    shutDownWhenWritten();
}

void SimClient::shutDownWhenWritten()
{
    if (!m_endWhenWritten || m_done || m_socket->bytesToWrite() > 0)
        return;
    m_endWhenWritten = false;
    ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
}

void SimClient::drop(const QString& reason)
{
    if (m_done)
        return;
    m_console.problem(QStringLiteral("tiro-sim: client %1 %2; dropped").arg(m_number).arg(reason));
    m_closing = true;
    m_done = true;
    m_trickleTimer.stop();
    if (m_delay)
        m_delay->clear();
    m_gathered.clear();
    m_socket->abort();
    Q_EMIT finished(this);
}
