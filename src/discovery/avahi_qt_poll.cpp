// SPDX-License-Identifier: MIT
#include "avahi_qt_poll.h"

#include <QSocketNotifier>
#include <QTimer>

#include <avahi-common/timeval.h>

#include <algorithm>

// avahi declares these as opaque structs and leaves them to the loop.
struct AvahiWatch {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
    AvahiWatchCallback callback;
    void* userdata;
    AvahiWatchEvent lastEvents = AvahiWatchEvent(0);
};

struct AvahiTimeout {
    QTimer* timer = nullptr;
    AvahiTimeoutCallback callback;
    void* userdata;
};

namespace {

// A notifier or timer may be freed from inside its own signal, where deleting it would pull it
// from under Qt: it is stopped at once and deleted by the event loop.
void retire(QObject* object)
{
    if (object)
        object->deleteLater();
}

void watchUpdate(AvahiWatch* w, AvahiWatchEvent events)
{
    w->read->setEnabled(events & AVAHI_WATCH_IN);
    w->write->setEnabled(events & AVAHI_WATCH_OUT);
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback callback,
                     void* userdata)
{
    auto* w = new AvahiWatch{nullptr, nullptr, callback, userdata};
    w->read = new QSocketNotifier(fd, QSocketNotifier::Read);
    w->write = new QSocketNotifier(fd, QSocketNotifier::Write);
    // Only the watch's own members are touched before the callback: it may free the watch.
    QObject::connect(w->read, &QSocketNotifier::activated, w->read, [w, fd] {
        w->lastEvents = AVAHI_WATCH_IN;
        w->callback(w, fd, AVAHI_WATCH_IN, w->userdata);
    });
    QObject::connect(w->write, &QSocketNotifier::activated, w->write, [w, fd] {
        w->lastEvents = AVAHI_WATCH_OUT;
        w->callback(w, fd, AVAHI_WATCH_OUT, w->userdata);
    });
    watchUpdate(w, events);
    return w;
}

AvahiWatchEvent watchGetEvents(AvahiWatch* w)
{
    return w->lastEvents;
}

void watchFree(AvahiWatch* w)
{
    w->read->setEnabled(false);
    w->write->setEnabled(false);
    retire(w->read);
    retire(w->write);
    delete w;
}

void timeoutUpdate(AvahiTimeout* t, const struct timeval* tv)
{
    if (!tv) {
        t->timer->stop();
        return;
    }
    // avahi gives an absolute time; avahi_age is how long ago it was, negative in the future.
    const AvahiUsec age = avahi_age(tv);
    const AvahiUsec wait = age >= 0 ? 0 : (-age + 999) / 1000;
    t->timer->start(int(std::min<AvahiUsec>(wait, 24 * 3600 * 1000)));
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback callback,
                         void* userdata)
{
    auto* t = new AvahiTimeout{new QTimer, callback, userdata};
    t->timer->setSingleShot(true);
    t->timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(t->timer, &QTimer::timeout, t->timer, [t] { t->callback(t, t->userdata); });
    timeoutUpdate(t, tv);
    return t;
}

void timeoutFree(AvahiTimeout* t)
{
    t->timer->stop();
    retire(t->timer);
    delete t;
}

} // namespace

AvahiQtPoll::AvahiQtPoll()
{
    m_poll.userdata = this;
    m_poll.watch_new = watchNew;
    m_poll.watch_update = watchUpdate;
    m_poll.watch_get_events = watchGetEvents;
    m_poll.watch_free = watchFree;
    m_poll.timeout_new = timeoutNew;
    m_poll.timeout_update = timeoutUpdate;
    m_poll.timeout_free = timeoutFree;
}
