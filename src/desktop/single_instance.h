// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>

// A second start raises the panel that runs instead of opening another window. True when a
// panel holds the media control's name on the bus and took the Raise: this one has nothing
// left to do. False without a bus, without such a panel, or when it did not answer in time.
bool raiseRunningPanel(const QDBusConnection& bus);
