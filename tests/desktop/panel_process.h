// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

// The installed program as a user starts it, its settings and caches in a folder of the test.
class PanelProcess {
public:
    explicit PanelProcess(
        const QTemporaryDir& home, quint16 serverPort, const QStringList& arguments = {},
        const QString& busAddress = {},
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
    {
        environment.insert(QStringLiteral("TIRO_HOST"), QStringLiteral("127.0.0.1"));
        environment.insert(QStringLiteral("TIRO_PORT"), QString::number(serverPort));
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            environment.insert(QString::fromLatin1(name), home.filePath(QString::fromLatin1(name)));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        if (!busAddress.isEmpty())
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        m_process.setProcessEnvironment(environment);
        // An aborted test must not leave its panels running.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(QStringLiteral(DISC_PANEL_PROGRAM), arguments);
    }
    ~PanelProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool finishes(int timeoutMs = 30000)
    {
        return QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; },
                               timeoutMs);
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    bool exitedWithSuccess() const
    {
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    qint64 pid() const { return m_process.processId(); }
    QString errorOutput()
    {
        m_errorOutput += QString::fromUtf8(m_process.readAllStandardError());
        return m_errorOutput;
    }

private:
    QProcess m_process;
    QString m_errorOutput;
};
