// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// Runs the real tiro-sim on a free loopback port (or where "--listen" says), for the end-to-end
// tests and the benchmarks.
// The program is the one built beside this library, unless TIRO_SIM names another.
class SimProcess {
public:
    ~SimProcess();

    // Starts the simulator on a free port with no cover page server, `arguments` added (a later
    // "--port" wins); false when it does not come up, and error() then says why.
    bool start(const QStringList& arguments = {});
    void stop();

    quint16 port() const { return m_port; }
    // The first address it listens on, as it printed it: "127.0.0.1", "[::1]".
    QString address() const { return m_address; }
    // The port as the panel's 16-bit signed configuration carries it.
    // What the simulator printed so far: the commands it received, one a line.
    QString output() const;
    // The commands received on the `client`th connection (counted from 1), in order.
    QStringList commandsOf(int client) const;
    // What it printed on standard error so far.
    QString errors() const;
    QString error() const { return m_error; }

private:
    // The simulator writes to a file, not a pipe: a pipe nobody reads while the panel waits for a
    // reply would fill and stall the simulator.
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_address;
    QString m_error;
};
