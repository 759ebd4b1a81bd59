// SPDX-License-Identifier: MIT
#include "mdns_namespace.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mdns_namespace {
namespace {

// Moves the calling process into network and mount namespaces of its own, then runs a system bus
// and avahi-daemon there as child processes. g_skip links enter() to the tests: it starts
// non-empty, holds the cause of an early return, and is empty only once enter() has succeeded. The
// bus is started before avahi-daemon and stopped after it. Each start method blocks until its
// daemon shows a sign of readiness, and on failure leaves the cause in m_error and the process
// stopped.
QString g_skip = QStringLiteral("the namespaces were not entered");

// Reads errno, so it belongs directly after the call that failed. For a refused unshare the text
// is "unshare: Operation not permitted".
QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

// A new network namespace starts with lo down. The current flags are read first and the two bits
// added, so the others keep their values.
bool loopbackUp()
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ok && ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
    ::close(s);
    return ok;
}

} // namespace

QString enter()
{
    // Looked up before anything is changed, so a missing program leaves the process in its
    // original namespaces.
    for (const char* program : {"dbus-daemon", "avahi-daemon", "avahi-publish"}) {
        if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
            return g_skip = QStringLiteral("%1 is not installed").arg(QLatin1String(program));
    }
    if (::geteuid() != 0)
        return g_skip = QStringLiteral("making network namespaces needs root");
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return g_skip = systemError("unshare");
    // Nothing mounted here reaches the machine's own mounts. In a chroot "/" is no mount point
    // (EINVAL) and cannot be named; the clean-room check's chroot sits in a private namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 && errno != EINVAL)
        return g_skip = systemError("making the mounts private");
    // Hides the machine's /run, so the fixed socket and pid paths used below are the test's own.
    // It starts empty, which is why the start methods create their folders.
    if (::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)
        return g_skip = systemError("mounting a tmpfs on /run");
    if (!loopbackUp())
        return g_skip = systemError("bringing lo up");
    g_skip.clear();
    return {};
}

QString skipReason()
{
    return g_skip;
}

QStringList runningHere(const QStringList& programs)
{
    const QString mine = QFile::symLinkTarget(QStringLiteral("/proc/self/ns/net"));
    const QString self = QString::number(::getpid());
    QStringList others;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        // Entries that are not process ids, such as "self" or "sys", convert to 0 and are passed
        // over.
        if (pid == self || pid.toInt() <= 0)
            continue;
        if (QFile::symLinkTarget(QStringLiteral("/proc/%1/ns/net").arg(pid)) != mine)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        // A process that ended meanwhile has nothing left to read.
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        // The kernel ends comm with a line feed and cuts the name to 15 characters, so a longer
        // program name would not match.
        const QString name = QString::fromLocal8Bit(comm.readAll()).trimmed();
        if (programs.contains(name))
            others << pid + u' ' + name;
    }
    return others;
}

} // namespace mdns_namespace

MdnsDaemons::~MdnsDaemons()
{
    stopAvahi();
    stopBus();
}

// Asks with SIGTERM, then kills after five seconds, so a call can block for about ten. A process
// that is not running is left alone, which makes repeated stops harmless.
void MdnsDaemons::stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

bool MdnsDaemons::startBus()
{
    QDir().mkpath(QStringLiteral("/run/dbus"));
    const QString socket = QStringLiteral("/run/dbus/system_bus_socket");
    // The socket's existence is the sign of readiness below, so a leftover one would report
    // success too early.
    QFile::remove(socket);
    m_bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--config-file=" DISC_DISCOVERY_TEST_DIR "/system_bus.conf"),
                 QStringLiteral("--nofork"), QStringLiteral("--nopidfile")});
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && m_bus.state() != QProcess::NotRunning) {
        if (QFileInfo::exists(socket))
            return true;
        // Serves as the pause between polls, and also lets QProcess notice an early exit without
        // an event loop.
        m_bus.waitForFinished(20);
    }
    m_error = QStringLiteral("the system bus did not come up");
    stop(m_bus);
    return false;
}

bool MdnsDaemons::startAvahi()
{
    QDir().mkpath(QStringLiteral("/run/avahi-daemon"));
    // A pid file left by a daemon that was killed would stop the next one.
    QFile::remove(QStringLiteral("/run/avahi-daemon/pid"));
    m_avahi.setProcessChannelMode(QProcess::MergedChannels);
    m_avahi.start(QStringLiteral("avahi-daemon"),
                  {QStringLiteral("--no-drop-root"), QStringLiteral("--no-chroot"),
                   QStringLiteral("--no-rlimits"), QStringLiteral("-f"),
                   QStringLiteral(DISC_DISCOVERY_TEST_DIR "/avahi-daemon.conf")});
    // Collected across reads, because the awaited phrase may arrive in pieces. On failure it
    // becomes part of the error.
    QByteArray said;
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired() && m_avahi.state() != QProcess::NotRunning) {
        m_avahi.waitForReadyRead(50);
        said += m_avahi.readAll();
        if (said.contains("Server startup complete"))
            return true;
    }
    m_error = QStringLiteral("avahi-daemon did not come up: ") + QString::fromLocal8Bit(said);
    stop(m_avahi);
    return false;
}

void MdnsDaemons::stopAvahi()
{
    stop(m_avahi);
}

void MdnsDaemons::stopBus()
{
    stop(m_bus);
    // As on a machine without a bus: no socket where clients look for one.
    QFile::remove(QStringLiteral("/run/dbus/system_bus_socket"));
}

Finished runToEnd(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.start(program, arguments);
    Finished finished;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        finished.err = QStringLiteral("%1 did not end in time").arg(program);
        return finished;
    }
    // A crash gives -1, as does the timeout above, where the output is dropped and err holds only
    // the message.
    finished.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    finished.out = QString::fromUtf8(process.readAllStandardOutput());
    finished.err = QString::fromUtf8(process.readAllStandardError());
    return finished;
}
