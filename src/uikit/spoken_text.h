// SPDX-License-Identifier: MIT
#pragma once

#include <QAccessible>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QAccessibleAnnouncementEvent>
#endif
#include <QAccessibleWidget>
#include <QWidget>

// Screen readers speak what has focus; a display that changes on its own (the connection's
// state, a message line) has none. So each change is also told to them, by the means that the
// Qt in use has, and by one only (with two, Orca would say each change twice):
// - Qt 6.8 and later: an announcement of the display (AT-SPI object:announcement), which Orca
//   (48) speaks wherever the focus is: "Connection state: Connected to ...".
// - Before: Qt has no announcement, and Orca (43) drops the name changes of a label and speaks
//   a name change only for the focused object. What it does speak, without focus, is a
//   notification that shows: so the window's announcer, an empty one-pixel widget whose
//   accessible role is Notification, is named with the text and shown anew ("notification
//   Connection state: ...").
namespace spoken {

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
inline constexpr const char* kAnnouncerName = "disc_panel_announcer";

// The announcer's accessible interface: a widget of the notification role.
inline QAccessibleInterface* announcerInterface(const QString& className, QObject* object)
{
    if (className == QLatin1String("QWidget") &&
        object->objectName() == QLatin1String(kAnnouncerName))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    return nullptr;
}

// Tells `text` through the announcer of `window`, made at its first use.
inline void tellByAnnouncer(QWidget& window, const QString& text)
{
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
#endif

// Tells `text`, what `display` says now, to screen readers. Nothing is told while its window
// is not shown: there is nobody to tell yet.
inline void announce(QWidget& display, const QString& text)
{
    QWidget& window = *display.window();
    if (!window.isVisible() || text.isEmpty())
        return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(&display, text);
    QAccessible::updateAccessibility(&event);
#else
    tellByAnnouncer(window, text);
#endif
}

} // namespace spoken

// A display whose text changes (the connection's state, a message line) is named for screen
// readers by what it is and what it says now, "Connection state: Connected to tiro:12112", so
// that a screen reader reads the text with the name, and each change is announced. A text said
// again is announced again: the user did something that called for it. With `aloud` false the
// name changes and nothing is announced.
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
        spoken::announce(display, name);
}
