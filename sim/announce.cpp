// SPDX-License-Identifier: MIT
#include "announce.h"

#include "console.h"
#include "found_server.h"
#include "service_announcer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>

QString stateFolder(const QProcessEnvironment& environment)
{
    QString state = environment.value(QStringLiteral("XDG_STATE_HOME"));
    // The base directory specification says a relative value is to be ignored.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = environment.value(QStringLiteral("HOME")) + QStringLiteral("/.local/state");
    return state + QStringLiteral("/tiro-sim");
}

QString serverIdPath(const QProcessEnvironment& environment)
{
    return stateFolder(environment) + QStringLiteral("/server-id");
}

// An existing file is only read here; writing happens just when none exists.
KeptId keptServerId(const QString& path)
{
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return {{},
                    QStringLiteral("cannot read the server id in %1: %2")
                        .arg(path, file.errorString())};
        // The cap bounds what an oversized file can load, and trimming drops the line feed written
        // after the id below.
        const QString id = QString::fromLatin1(file.read(256)).trimmed();
        // A damaged file is not replaced behind the user's back: panels know the old id.
        if (!dns_sd::isValidServerId(id))
            return {{},
                    QStringLiteral("%1 holds no valid server id; remove it to make a new one, or "
                                   "give --server-id")
                        .arg(path)};
        return {id, {}};
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The text reaches `path` only on commit, so an interrupted write leaves no partial id for the
    // next start to reject.
    QSaveFile out(path);
    // The directory must come first, because the temporary file is opened beside the target.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !out.open(QIODevice::WriteOnly) ||
        out.write(id.toLatin1() + '\n') < 0 || !out.commit())
        return {{}, QStringLiteral("cannot keep the server id in %1").arg(path)};
    return {id, {}};
}

std::unique_ptr<ServiceAnnouncer> announce(const QString& name, const QString& id, bool tls,
                                           quint16 port, const QList<QHostAddress>& listening,
                                           Console& console)
{
    auto announcer = std::make_unique<ServiceAnnouncer>();
    QObject::connect(announcer.get(), &ServiceAnnouncer::published, announcer.get(),
                     [&console, port](const QString& published) {
                         console.info(QStringLiteral("tiro-sim: announced \"%1\" as %2 on port "
                                                     "%3")
                                          .arg(published, QLatin1String(dns_sd::kServiceType))
                                          .arg(port));
                     });
    QObject::connect(announcer.get(), &ServiceAnnouncer::failed, announcer.get(),
                     [&console](const QString& error) {
                         console.problem(QStringLiteral("tiro-sim: %1; serving on without an "
                                                        "announcement")
                                             .arg(error));
                     });
    const bool loopbackOnly = std::all_of(listening.cbegin(), listening.cend(),
                                          [](const QHostAddress& a) { return a.isLoopback(); });
    if (loopbackOnly)
        console.info(QStringLiteral("tiro-sim: announcing on loopback only, so that only this "
                                    "machine finds it; --listen ADDRESS makes it reachable on "
                                    "a network"));
    if (!announcer->start({name, port, id, listening, tls})) {
        console.problem(QStringLiteral("tiro-sim: %1; serving on without an announcement")
                            .arg(announcer->error()));
        return nullptr;
    }
    return announcer;
}
