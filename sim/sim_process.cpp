// SPDX-License-Identifier: MIT
#include "sim_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

#include <csignal>
#include <sys/prctl.h>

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
}

bool SimProcess::start(const QStringList& arguments)
{
    const QString simulator = program();
    // A test or benchmark that aborts must not leave its simulator running.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("sim.log")));
    m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("sim.err")));
    // The caller's arguments come last, which is what lets a later "--port" override the 0 given
    // here.
    m_process.start(simulator, QStringList{"--port", "0", "--http-port", "0"} + arguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = simulator + QStringLiteral(": ") + m_process.errorString();
        return false;
    }
    // The simulator's first line names the first address it listens on and the port.
    static const QRegularExpression listening(
        QStringLiteral("\\Atiro-sim: listening on (\\S+):(\\d+)\n"));
    const QDeadlineTimer deadline(15000);
    // The state is tested too, so a simulator that exits at once is reported without waiting out
    // the 15 seconds.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        // The pattern needs the closing line feed, so a half-written line does not match: port
        // 12112 cannot be taken for 121.
        if (const auto match = listening.match(output()); match.hasMatch()) {
            m_address = match.captured(1);
            m_port = quint16(match.captured(2).toUInt());
            return m_port != 0;
        }
        // Serves as a pause of 20 ms between two looks at the log, but returns at once when the
        // child exits, and needs no event loop.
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

QString SimProcess::output() const
{
    return fileText(m_dir.filePath(QStringLiteral("sim.log")));
}

QString SimProcess::errors() const
{
    return fileText(m_dir.filePath(QStringLiteral("sim.err")));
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
