// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// Runs the real tiro-sim on a free loopback port for end-to-end tests. The simulator's path
// comes from TIRO_SIM, which CTest sets.
class SimProcess {
public:
    ~SimProcess();

    // Starts the simulator with `arguments` added to a free port and no cover page server;
    // false when it does not come up.
    bool start(const QStringList& arguments = {});
    void stop();

    quint16 port() const { return m_port; }
    // The port as the panel's 16-bit signed configuration carries it.
    qint16 panelPort() const { return static_cast<qint16>(m_port); }
    // What the simulator printed so far: the commands it received, one a line.
    QString output();

private:
    // The simulator writes to a file, not a pipe: a pipe nobody reads while the panel waits for a
    // reply would fill and stall the simulator.
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};
