// SPDX-License-Identifier: MIT
#pragma once

#include "request_run.h"
#include "server_link.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class CommandChannels;
class DeviceTree;

// What the build reports while it runs, so that the queries need no widget of their own.
class DeviceBuildProgress {
public:
    virtual ~DeviceBuildProgress() = default;

    // A unit's device count is known; the unit's devices come next.
    virtual void unitStarted(qint32 deviceCount) = 0;
    // Device `device` of the current unit is in the tree with all its codes.
    virtual void deviceDone(qint32 device) = 0;
    // Any node has just been added.
    virtual void nodeAdded() {}
    // The last unit is done, there was none, or the build stopped early (a query that got no
    // reply, the node limit). Not reported when the unit count was no number or got no reply,
    // nor for a build that was stopped.
    virtual void finished() = 0;
};

// One reply of two billion devices or codes would otherwise add nodes until memory runs out.
inline constexpr qsizetype kMaxTreeNodes = 250'000;

// Rebuilds `tree` from the server's answers to the unit, device and code queries, adding each
// node as soon as its answer arrives. It is work that proceeds as the replies come: start()
// returns at once, and ended() tells how it went. The queries go out in the order of a loop that
// waits for each reply, several in flight where that order allows it. A unit count that gets no
// reply changes nothing; one that is no 16-bit number ends the build with the root alone; a
// device or code count beyond the 32-bit range counts 0. A query that gets no reply, or a tree
// that reaches `maxNodes`, ends the build there, with the nodes added so far and nothing sent
// after.
class DeviceTreeBuild : public QObject {
    Q_OBJECT
public:
    enum class End {
        Complete, // every unit's devices and codes are in the tree, or the unit count was no number
        NodeLimit,   // the tree reached maxNodes
        CutShort,    // a query after the unit count got no reply
        NotAnswered, // the unit count got no reply: the tree is as it was
        Stopped,     // stop() was called
    };

    DeviceTreeBuild(DeviceTree& tree, CommandChannels& channels, DeviceBuildProgress& progress,
                    qsizetype maxNodes = kMaxTreeNodes, RequestRun::Limits limits = {},
                    QObject* parent = nullptr);
    ~DeviceTreeBuild() override;

    void start();
    // Sends nothing more and takes no further reply; ended(Stopped) follows at once.
    void stop();
    bool running() const { return m_running; }

Q_SIGNALS:
    // Emitted once; the tree then holds every node added.
    void ended(DeviceTreeBuild::End end);

private:
    // Code queries 1 to `count` of one device, not sent yet.
    struct WaitingCodes {
        QString deviceKey;
        QString deviceName;
        qint64 count = 0;
        qint32 device = 0;
        bool allOfThem = true; // false when the node limit cut the device's codes short
    };
    using Then = std::function<void(const QString& reply)>;

    void onUnits(const RequestOutcome& outcome);
    void nextUnit();
    void nextDevice();
    void onCodeCount(const QString& reply);
    // Sends the waiting code queries, then `next` (none when empty), in one run. The code nodes
    // are added as their replies arrive; `afterCodes` runs after the last of them and before
    // next's reply is taken; `then` gets next's reply once the whole run is answered.
    void ask(const QString& next, const std::function<void()>& afterCodes, Then then);

    void addNode(const QString& parentKey, const QString& key, const QString& text);
    // The tree, with the nodes whose queries wait, is as large as it may grow.
    bool full() const;
    void stopAtLimit();
    void stopAtFault();
    void end(End end);

    DeviceTree& m_tree;
    CommandChannels& m_channels;
    DeviceBuildProgress& m_progress;
    const qsizetype m_maxNodes;
    const RequestRun::Limits m_limits;
    WaitingCodes m_waiting;
    std::unique_ptr<RequestRun> m_run;
    bool m_started = false;
    bool m_running = false;
    // Where the loop is. The counters are wider than the counts so that a count of the 32-bit
    // maximum ends its loop.
    qint64 m_units = 0;
    qint64 m_unit = 0;
    QString m_unitKey;
    qint64 m_devices = 0;
    qint64 m_device = 0;
    QString m_deviceKey;
};
