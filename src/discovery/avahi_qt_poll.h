// SPDX-License-Identifier: MIT
#pragma once

#include <avahi-common/watch.h>

// avahi-client's main loop interface on Qt's event loop of the thread that makes it: file
// descriptors through QSocketNotifier, timeouts through QTimer. So the client's D-Bus traffic
// and its callbacks happen on that thread alone, with no loop or thread of avahi's own.
class AvahiQtPoll {
public:
    AvahiQtPoll();
    AvahiQtPoll(const AvahiQtPoll&) = delete;
    AvahiQtPoll& operator=(const AvahiQtPoll&) = delete;

    // For avahi_client_new; valid while this object lives, which must outlive the client.
    const AvahiPoll* poll() const { return &m_poll; }

private:
    AvahiPoll m_poll;
};
