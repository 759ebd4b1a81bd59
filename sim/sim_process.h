// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <thread>

// Runs the real tiro-sim on a free loopback port (or where "--listen" says), for the end-to-end
// tests and the benchmarks.
// The program is the one built beside this library, unless TIRO_SIM names another.
class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // A line of the simulator's output as it came, and when it was read: nanoseconds on the
    // steady clock since its epoch. Called on a thread of its own.
    using LineSeen = std::function<void(qint64 readNs, const QByteArray& line)>;
    // Set before start(): each line of the output that holds `marker` is handed to `seen` as it
    // comes, so that whoever needs to know when the simulator did something can tell. The
    // output then goes through a pipe that a thread reads as it comes, and on to the file as
    // before.
    void watchOutput(const QByteArray& marker, LineSeen seen);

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
    // With --tls, the id it printed at its start; empty before it did, or without TLS.
    QString tlsId() const;
    // With --require-pairing, the last pairing code it printed; empty before it printed one.
    QString pairingCode() const;
    // What it printed on standard error so far.
    QString errors() const;
    QString error() const { return m_error; }

private:
    void readWatched(int pipe, int file);

    // The simulator writes to a file, not a pipe: a pipe nobody reads while the panel waits for a
    // reply would fill and stall the simulator. A watched one is read by a thread at once.
    QTemporaryDir m_dir;
    QByteArray m_marker;
    LineSeen m_seen;
    std::thread m_reader;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_address;
    QString m_error;
};
