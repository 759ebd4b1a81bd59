// SPDX-License-Identifier: MIT
#include "bench_sim.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

BenchSim::~BenchSim()
{
    stop();
}

bool BenchSim::start(const QStringList& arguments)
{
    const QString program = tiroSimProgram();
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("sim.out")));
    m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("sim.err")));
    // Port 0 asks for any free port, so the real one has to be read back from what the sim prints.
    m_process.start(program, QStringList{"--port", "0", "--no-http", "--quiet"} + arguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = program + QStringLiteral(": ") + m_process.errorString();
        return false;
    }
    // The greedy host part runs to the last colon: "listening on [::1]:40123" gives 40123, not 1.
    static const QRegularExpression listening(QStringLiteral("listening on [^ ]*:(\\d+)"));
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        if (const auto match = listening.match(output()); match.hasMatch()) {
            m_port = quint16(match.captured(1).toUInt());
            return m_port != 0;
        }
        // This is the pause between readings of the log; it ends early if the sim exits, and the
        // loop then stops without using up the 15 seconds.
        m_process.waitForFinished(20);
    }
    // After a timeout the sim is still running here; stop() or the destructor ends it.
    QFile errors(m_dir.filePath(QStringLiteral("sim.err")));
    m_error = program + QStringLiteral(" did not come up: ") +
              (errors.open(QIODevice::ReadOnly) ? QString::fromUtf8(errors.readAll()).trimmed()
                                                : QString());
    return false;
}

void BenchSim::stop()
{
    // A repeated call does nothing, so the destructor may follow an explicit stop().
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString BenchSim::output() const
{
    QFile log(m_dir.filePath(QStringLiteral("sim.out")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

QString tiroSimProgram()
{
    const QString fromEnvironment = qEnvironmentVariable("TIRO_SIM");
    // An empty TIRO_SIM counts as unset.
    return fromEnvironment.isEmpty() ? QStringLiteral(DISC_TIRO_SIM) : fromEnvironment;
}
