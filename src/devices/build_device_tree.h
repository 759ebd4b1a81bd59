// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

class CommandChannels;
class DeviceTree;

// What the build reports while it runs, so that the query loop needs no widget of its own.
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
    // reply, the node limit). Not reported when the unit count was no number or got no reply.
    virtual void finished() = 0;
};

// One reply of two billion devices or codes would otherwise add nodes until memory runs out.
inline constexpr qsizetype kMaxTreeNodes = 250'000;

// Rebuilds `tree` from the server's answers to the unit, device and code queries, adding each
// node as soon as its answer arrives. The queries go out in the order of a loop that waits for
// each reply, several in flight where that order allows it. A unit count that gets no reply
// changes nothing; one that is no 16-bit number ends the build with the root alone; a device or
// code count beyond the 32-bit range counts 0. A query that gets no reply, or a tree that
// reaches `maxNodes`, ends the build there, with the nodes added so far and nothing sent after.
void buildDeviceTree(DeviceTree& tree, CommandChannels& channels, DeviceBuildProgress& progress,
                     qsizetype maxNodes = kMaxTreeNodes);
