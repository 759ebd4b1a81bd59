// SPDX-License-Identifier: MIT
#pragma once

#include <QAccessible>
#include <QWidget>

// A display whose text changes (the connection's state, a message line) is named for screen
// readers by what it is and what it says now, "Connection state: Connected to tiro:12112", so
// that a screen reader reads the text with the name and hears each change from the name-change
// event. A text said again is announced again: the user did something that called for it.
inline void speakText(QWidget& display, const QString& what, const QString& text)
{
    const QString name = text.isEmpty() ? what : what + QStringLiteral(": ") + text;
    if (display.accessibleName() != name) {
        display.setAccessibleName(name); // sends the name-change event
        return;
    }
    if (!text.isEmpty()) {
        QAccessibleEvent event(&display, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}
