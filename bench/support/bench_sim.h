// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// One tiro-sim on a free loopback port, without its cover page and without printing the
// commands it receives, so that the simulator does the same small work for every client.
class BenchSim {
public:
    ~BenchSim();

    // False when the simulator does not come up; `error()` then says why.
    bool start(const QStringList& arguments);
    void stop();

    quint16 port() const { return m_port; }
    QString error() const { return m_error; }

private:
    QString output() const;

    // A file, not a pipe: during a load nothing reads a pipe, and a full one would stall the
    // simulator in the middle of the measurement.
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

// The simulator built beside the benchmarks, unless TIRO_SIM names another.
QString tiroSimProgram();
