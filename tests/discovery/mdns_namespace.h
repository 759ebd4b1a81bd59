// SPDX-License-Identifier: MIT
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Network and mount namespaces of the test's own, so that no mDNS packet leaves them: the
// loopback interface alone, and a private /run for the system bus and avahi-daemon. The
// process enters them from main(), before any thread exists; the daemons and every program a
// test starts inherit them.
namespace mdns_namespace {

// Enters the namespaces and brings loopback up. Empty when done; otherwise why the tests that
// need them are skipped (not root, no unshare, no dbus-daemon or avahi-daemon).
QString enter();
// The reason enter() gave, for QSKIP.
QString skipReason();

// The processes of these programs that run in this network namespace, as "pid name".
QStringList runningHere(const QStringList& programs);
// What the tests start: the daemons, the simulator, avahi's tool and the panel.
inline const QStringList kStarted{"dbus-daemon", "avahi-daemon", "tiro-sim", "avahi-publish",
                                  "disc_panel"};

} // namespace mdns_namespace

// The namespace's own system bus and avahi-daemon, each run in the foreground and stopped by
// its process.
class MdnsDaemons {
public:
    ~MdnsDaemons();

    bool startBus();
    bool startAvahi();
    void stopAvahi();
    void stopBus();
    bool avahiRunning() const { return m_avahi.state() == QProcess::Running; }
    QString error() const { return m_error; }

private:
    static void stop(QProcess& process);

    QProcess m_bus;
    QProcess m_avahi;
    QString m_error;
};

// A program run to its end with a deadline, as the tests start the panel and avahi's tools.
struct Finished {
    int status = -1;
    QString out;
    QString err;
};
Finished runToEnd(const QString& program, const QStringList& arguments, int timeoutMs = 20000);

// One avahi-publish of a service, for as long as the object lives.
class Published {
public:
    ~Published()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool start(const QStringList& arguments)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("avahi-publish"), QStringList{"-s"} + arguments);
        QByteArray said;
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(50);
            said += m_process.readAll();
            if (said.contains("Established under name"))
                return true;
        }
        qWarning() << "avahi-publish:" << said;
        return false;
    }

private:
    QProcess m_process;
};
