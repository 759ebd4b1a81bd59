// SPDX-License-Identifier: MIT
#include "sim_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>

namespace {

// Runs a simulator as a child process and learns about it through two files in a temporary
// directory. start() launches the child with its output sent to those files, then polls the log
// until the listening line yields an address and a port. output(), errors() and commandsOf() read
// the files afresh on each call, so they show what has been written so far and still work after
// stop().
QString program()
{
    const QString fromEnvironment = qEnvironmentVariable("TIRO_SIM");
    return fromEnvironment.isEmpty() ? QStringLiteral(DISC_TIRO_SIM) : fromEnvironment;
}

QString fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

SimProcess::~SimProcess()
{
    stop();
    if (m_reader.joinable())
        m_reader.join();
}

void SimProcess::watchOutput(const QByteArray& marker, LineSeen seen)
{
    m_marker = marker;
    m_seen = std::move(seen);
}

bool SimProcess::start(const QStringList& arguments)
{
    const QString simulator = program();
    const QString log = m_dir.filePath(QStringLiteral("sim.log"));
    int pipe[2] = {-1, -1};
    if (m_seen && ::pipe2(pipe, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("no pipe for the simulator's output: ") +
                  QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int childEnd = pipe[1];
    // A test or benchmark that aborts must not leave its simulator running.
    m_process.setChildProcessModifier([childEnd] {
        if (childEnd >= 0)
            ::dup2(childEnd, STDOUT_FILENO);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    m_process.setStandardOutputFile(childEnd >= 0 ? QProcess::nullDevice() : log);
    m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("sim.err")));
    m_process.start(simulator, QStringList{"--port", "0", "--http-port", "0"} + arguments);
    if (childEnd >= 0) {
        // Only the simulator may hold the pipe's end open: the reader sees the end of it when the
        // simulator is gone.
        ::close(childEnd);
        const int file = ::open(qPrintable(log), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        m_reader = std::thread([this, readEnd = pipe[0], file] { readWatched(readEnd, file); });
    }
    if (!m_process.waitForStarted(10000)) {
        m_error = simulator + QStringLiteral(": ") + m_process.errorString();
        return false;
    }
    // The simulator's first line names the first address it listens on and the port.
    static const QRegularExpression listening(
        QStringLiteral("\\Atiro-sim: listening on (\\S+):(\\d+)\n"));
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        if (const auto match = listening.match(output()); match.hasMatch()) {
            m_address = match.captured(1);
            m_port = quint16(match.captured(2).toUInt());
            return m_port != 0;
        }
        m_process.waitForFinished(20);
    }
    m_error = simulator + QStringLiteral(" did not come up: ") +
              fileText(m_dir.filePath(QStringLiteral("sim.err"))).trimmed();
    return false;
}

void SimProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void SimProcess::readWatched(int pipe, int file)
{
    QByteArray partial;
    char bytes[65536];
    for (;;) {
        const ssize_t got = ::read(pipe, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // Taken before anything else is done with them: the moment the lines came.
        const qint64 readNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
        // The file is for whoever reads output() later; a failed write there costs only that.
        if (file >= 0 && ::write(file, bytes, size_t(got)) != got)
            ::close(std::exchange(file, -1));
        partial.append(bytes, got);
        qsizetype start = 0;
        for (qsizetype end; (end = partial.indexOf('\n', start)) >= 0; start = end + 1) {
            const QByteArray line = partial.mid(start, end - start);
            if (line.contains(m_marker))
                m_seen(readNs, line);
        }
        partial.remove(0, start);
    }
    ::close(pipe);
    if (file >= 0)
        ::close(file);
}

QString SimProcess::output() const
{
    return fileText(m_dir.filePath(QStringLiteral("sim.log")));
}

QString SimProcess::errors() const
{
    return fileText(m_dir.filePath(QStringLiteral("sim.err")));
}

QString SimProcess::tlsId() const
{
    static const QRegularExpression line(QStringLiteral("^tiro-sim: TLS 1.3, id (\\S+)$"),
                                         QRegularExpression::MultilineOption);
    return line.match(output()).captured(1);
}

QString SimProcess::pairingCode() const
{
    static const QRegularExpression line(
        QStringLiteral("^tiro-sim: pairing code ([0-9]{4}-[0-9]{4}),"),
        QRegularExpression::MultilineOption);
    QString code;
    for (auto it = line.globalMatch(output()); it.hasNext();)
        code = it.next().captured(1);
    return code;
}

QStringList SimProcess::commandsOf(int client) const
{
    const QString prefix = QStringLiteral("client %1: ").arg(client);
    QStringList commands;
    for (const QString& line : output().split(u'\n')) {
        // The colon in the prefix keeps client 1 apart from client 12, and leaves out lines such
        // as "client 1 gone".
        if (line.startsWith(prefix))
            commands << line.mid(prefix.size());
    }
    return commands;
}
