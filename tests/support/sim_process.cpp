// SPDX-License-Identifier: MIT
#include "sim_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

#include <csignal>
#include <sys/prctl.h>

// Runs the simulator as a child process that writes to files in a temporary directory, and learns
// its port from that output. start passes port 0, so the system picks a free one, and polls the
// log until the port is named; stop asks the process to end and kills it if it does not, and the
// destructor calls stop.
SimProcess::~SimProcess()
{
    stop();
}

bool SimProcess::start(const QStringList& arguments)
{
    const QString program = qEnvironmentVariable("TIRO_SIM");
    if (program.isEmpty())
        return false;
    // A test that aborts must not leave its simulator running.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("sim.log")));
    m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("sim.err")));
    m_process.start(program, QStringList{"--port", "0", "--http-port", "0"} + arguments);
    if (!m_process.waitForStarted(10000))
        return false;
    static const QRegularExpression listening(QStringLiteral("listening on [^ ]*:(\\d+)"));
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        if (const auto match = listening.match(output()); match.hasMatch()) {
            m_port = quint16(match.captured(1).toUInt());
            return m_port != 0;
        }
        // Serves as a pause of 50 ms between polls that ends early if the simulator exits.
        m_process.waitForFinished(50);
    }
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

QString SimProcess::output()
{
    QFile log(m_dir.filePath(QStringLiteral("sim.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}
