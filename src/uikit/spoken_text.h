// SPDX-License-Identifier: MIT
#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

// Screen readers speak what has focus; a display that changes on its own (the connection's
// state, a message line) has none. Orca, for one, drops the name changes of a label, and speaks
// a name change only for the focused object. What it does speak, without focus, is a
// notification that shows: so each change is also told by the window's announcer, an empty
// one-pixel widget whose accessible role is Notification, named with the text and shown anew.
namespace spoken {

inline constexpr const char* kAnnouncerName = "disc_panel_announcer";

// The announcer's accessible interface: a widget of the notification role.
inline QAccessibleInterface* announcerInterface(const QString& className, QObject* object)
{
    if (className == QLatin1String("QWidget") &&
        object->objectName() == QLatin1String(kAnnouncerName))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    return nullptr;
}

// Tells `text` to screen readers through the announcer of `window`, made at its first use.
// Nothing is told while the window is not shown: there is nobody to tell yet.
inline void announce(QWidget& window, const QString& text)
{
    if (!window.isVisible() || text.isEmpty())
        return;
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(announcerInterface);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    auto* announcer =
        window.findChild<QWidget*>(QLatin1String(kAnnouncerName), Qt::FindDirectChildrenOnly);
    if (!announcer) {
        announcer = new QWidget(&window);
        announcer->setObjectName(QLatin1String(kAnnouncerName));
        announcer->setAttribute(Qt::WA_TransparentForMouseEvents);
        announcer->setFocusPolicy(Qt::NoFocus);
        announcer->setGeometry(0, 0, 1, 1);
    }
    announcer->setAccessibleName(text);
    // Hidden and shown again at once: the screen reader hears it show, nothing is painted.
    announcer->hide();
    announcer->show();
}

} // namespace spoken

// A display whose text changes (the connection's state, a message line) is named for screen
// readers by what it is and what it says now, "Connection state: Connected to tiro:12112", so
// that a screen reader reads the text with the name, and the window's announcer tells each
// change. A text said again is announced again: the user did something that called for it.
// With `aloud` false the name changes and nothing is announced.
inline void speakText(QWidget& display, const QString& what, const QString& text, bool aloud = true)
{
    const QString name = text.isEmpty() ? what : what + QStringLiteral(": ") + text;
    if (display.accessibleName() != name) {
        display.setAccessibleName(name); // sends the name-change event
    } else if (!text.isEmpty() && aloud) {
        QAccessibleEvent event(&display, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    if (aloud && !text.isEmpty())
        spoken::announce(*display.window(), name);
}
