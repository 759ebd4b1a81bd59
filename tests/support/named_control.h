// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QWidget>

// The control a test table's row names, for tables whose rows are the layout table's names (the
// layout tests, and tables of every box or button of a kind). Elsewhere tests take the typed
// members of PanelControls.
template <typename T> T& namedControl(const QWidget& window, const QString& objectName)
{
    T* control = window.findChild<T*>(objectName);
    if (!control)
        qFatal("no control %s of that type in the window", qPrintable(objectName));
    return *control;
}
