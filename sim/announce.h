// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <memory>

class Console;
class ServiceAnnouncer;

// $XDG_STATE_HOME/tiro-sim, or ~/.local/state/tiro-sim when that is not set.
QString stateFolder(const QProcessEnvironment& environment);
// server-id in the state folder.
QString serverIdPath(const QProcessEnvironment& environment);

// The id kept at `path`, made and kept there when there is none yet, so that the simulator is
// the same server after a restart; or, with no id, the line that says why it cannot be had.
struct KeptId {
    QString id;
    QString error;
};
KeptId keptServerId(const QString& path);

// Announces the simulator as `name` at the addresses it listens on, telling the console what
// is announced where. Without avahi-daemon it says so in one line and the simulator goes on
// serving: the result is then empty.
// With `tls`, the TXT record says so (proto=2, tls=1), and `id` is the key's.
std::unique_ptr<ServiceAnnouncer> announce(const QString& name, const QString& id, bool tls,
                                           quint16 port, const QList<QHostAddress>& listening,
                                           Console& console);
