// SPDX-License-Identifier: MIT
#pragma once

#include "window_layout.h"

#include <QHash>
#include <QString>
#include <QWidget>

class QTabWidget;

// Builds every control of the layout table on `window`, with its kind, place, size, tab order,
// initial text, font and the name a screen reader says for it, and finds them again by name.
class WindowControls {
public:
    WindowControls(QWidget& window, double dpi);

    template <typename T> T& get(const QString& objectName) const
    {
        auto* control = qobject_cast<T*>(m_controls.value(objectName));
        Q_ASSERT_X(control, "WindowControls::get", qPrintable(objectName));
        return *control;
    }

    QWidget* find(const QString& objectName) const { return m_controls.value(objectName); }

private:
    QWidget* create(const layout::Control& control, QWidget* parent);
    void setTabOrder();

    QHash<QString, QWidget*> m_controls;
};
