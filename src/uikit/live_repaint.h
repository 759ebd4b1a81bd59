// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <initializer_list>
#include <vector>

// Some loops send their requests inside one handler, so the event loop cannot paint until they
// end. This repaints the given widgets on the spot, but only once per interval: often enough for
// a bar to be seen moving, rarely enough that painting does not slow the loop. In between, the
// widgets' own immediate repaints (a progress bar repaints on every step of its value) are held
// back.
class LiveRepaint {
public:
    explicit LiveRepaint(std::initializer_list<QWidget*> widgets,
                         std::chrono::milliseconds interval = std::chrono::milliseconds(40))
        : m_widgets(widgets.begin(), widgets.end()), m_interval(interval.count())
    {
        setUpdatesEnabled(false);
        m_clock.start();
    }

    ~LiveRepaint() { setUpdatesEnabled(true); }

    LiveRepaint(const LiveRepaint&) = delete;
    LiveRepaint& operator=(const LiveRepaint&) = delete;

    bool due() const { return m_clock.elapsed() >= m_interval; }

    void tick()
    {
        if (due())
            now();
    }

    // Hides `widget`, one of this painter's, with its repaints enabled first. A widget hidden
    // while its repaints are held back never tells its parent that its place needs repainting,
    // so the screen would go on showing it until something else repainted that place.
    void hide(QWidget& widget)
    {
        widget.setUpdatesEnabled(true);
        widget.hide();
    }

    void now()
    {
        setUpdatesEnabled(true);
        for (const QPointer<QWidget>& widget : m_widgets) {
            if (widget && widget->isVisible())
                widget->repaint();
        }
        setUpdatesEnabled(false);
        m_clock.restart();
    }

private:
    void setUpdatesEnabled(bool enabled)
    {
        for (const QPointer<QWidget>& widget : m_widgets) {
            if (widget)
                widget->setUpdatesEnabled(enabled);
        }
    }

    std::vector<QPointer<QWidget>> m_widgets;
    qint64 m_interval;
    QElapsedTimer m_clock;
};
