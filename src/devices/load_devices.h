// SPDX-License-Identifier: MIT
#pragma once

class CommandChannels;
class DeviceTree;
class QProgressBar;

// The Click of "Load Devices": rebuilds the tree from the server while `bar` shows how far the
// current unit's devices have got, and hides the bar when the last unit is done or the build
// stops early. A server that does not answer the first query changes neither.
void LoadDevices(DeviceTree& tree, QProgressBar& bar, CommandChannels& channels);
