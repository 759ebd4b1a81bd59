// SPDX-License-Identifier: MIT
// The delivery of what arrived, in order, on the user-interface thread: events, status changes
// and the restoration of a connection.
#include "tcp_link_state.h"

#include <QPointer>
#include <QThread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Events are delivered for this long at a time before the event loop gets its turn again, so
// that a flood of them does not freeze the window.
constexpr std::chrono::milliseconds kDeliverySlice{10};

// glibc keeps the freed memory of a burst of small texts for the process; only a trim gives
// it back to the system.
void giveBackFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

void TcpLink::State::countDelivered(const wire::Event& event)
{
    const qsizetype bytes = heldBytes(event);
    const std::size_t count = undelivered.fetch_sub(1) - 1;
    const qsizetype left = undeliveredBytes.fetch_sub(bytes) - bytes;
    if (readingPaused.load() && count <= kResumeReadingAt && left <= limits.undeliveredBytes / 2 &&
        readingPaused.exchange(false))
        waker.wake();
}

void TcpLink::State::deliverArrivals()
{
    Q_ASSERT(QThread::currentThread() == link.thread());
    // A handler that runs a nested event loop must not get a second delivery inside it: the
    // running one goes on, in order, once that handler has returned.
    if (deliveryRunning)
        return;
    deliveryRunning = true;
    const QPointer<TcpLink> alive(&link);
    const QDeadlineTimer slice(kDeliverySlice);
    for (;;) {
        if (delivering.empty()) {
            std::lock_guard lock(mutex);
            if (arrived.empty()) {
                deliveryPosted = false;
                break;
            }
            delivering.swap(arrived);
            largestBacklog = std::max(largestBacklog, undeliveredBytes.load());
        }
        Arrival arrival = std::move(delivering.front());
        delivering.pop_front();
        if (const auto* event = std::get_if<wire::Event>(&arrival)) {
            countDelivered(*event);
            Q_EMIT link.ServerEvent(event->source, event->text);
        } else if (const auto* status = std::get_if<LinkStatus>(&arrival)) {
            Q_EMIT link.statusChanged(*status);
        } else {
            Q_EMIT link.connectionRestored();
        }
        if (!alive)
            return; // a handler destroyed the link, and this state with it
        if (slice.hasExpired()) {
            // deliveryPosted stays set: this delivery goes on next turn.
            QMetaObject::invokeMethod(
                &link, [this] { deliverArrivals(); }, Qt::QueuedConnection);
            break;
        }
    }
    deliveryRunning = false;
    if (delivering.empty() && largestBacklog >= kTrimAfterBytes) {
        std::deque<Arrival>().swap(delivering);
        largestBacklog = 0;
        giveBackFreedMemory();
    }
}
