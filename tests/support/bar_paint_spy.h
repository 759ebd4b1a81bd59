// SPDX-License-Identifier: MIT
#pragma once

#include <QEvent>
#include <QList>
#include <QObject>
#include <QProgressBar>

// The values a progress bar showed: its value at each of its paints. A loop that holds the
// event loop can only get the bar painted itself, so this is what a user saw of it.
class BarPaintSpy : public QObject {
public:
    explicit BarPaintSpy(QProgressBar& bar) { bar.installEventFilter(this); }

    QList<int> values;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            values << static_cast<QProgressBar*>(watched)->value();
        return false;
    }
};
