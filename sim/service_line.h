// SPDX-License-Identifier: MIT
#pragma once

#include "precise_wake.h"

#include <QObject>
#include <QPointer>
#include <QQueue>

#include <chrono>
#include <functional>

// A server that handles its commands one after another, each for the same time, as one that
// runs a script for each: one line for all its clients, first come first served. A command's
// handling starts once it has come and the one before it has ended, and ends the service time
// later.
//
// The moments are kept on the schedule: each handling ends a service time after the moment the
// one before it ended, or after its own arrival when the server was idle then, however late the
// wake-up for it came. So a run of commands takes N times the service time, also where that is a
// fraction of a millisecond and a wake-up costs a good part of it. Every handling due at a
// wake-up ends there, in order.
class ServiceLine : public QObject {
    Q_OBJECT
public:
    struct Task {
        // A task whose owner is gone before its handling starts is left out, taking no time; one
        // whose owner goes during it takes its time, but is not told that it ended.
        QPointer<QObject> owner;
        std::function<void()> started;
        std::function<void()> ended;
    };

    explicit ServiceLine(std::chrono::nanoseconds service, QObject* parent = nullptr);

    // The task has come now: it starts at once when the server is idle, otherwise waits its turn.
    void push(Task task);
    // Tasks waiting, the one being handled left out.
    qsizetype waiting() const { return m_waiting.size(); }

private:
    struct Waiting {
        Task task;
        qint64 cameNs;
    };

    void startNext(qint64 previousEndNs);
    void endDue();

    const qint64 m_serviceNs;
    QQueue<Waiting> m_waiting;
    bool m_busy = false;
    Task m_current;
    qint64 m_currentEndNs = 0;
    PreciseWake m_wake;
};
