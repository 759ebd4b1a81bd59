// SPDX-License-Identifier: MIT
#include "cover_clipboard_guard.h"

#include "cover_web_page.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QWebEnginePage>
#include <QWidget>

namespace {

// The engine's user activation lasts five seconds; a little more for a slow machine.
constexpr qint64 kActivationMs = 6000;
// Long enough for the engine to write what the user chose to copy.
constexpr qint64 kUserCopyMs = 1500;

// Text only: reading every format of another program's clipboard at each click would wait on
// that program, and text is what a page would put in its place.
std::unique_ptr<QMimeData> textOf(const QMimeData* data)
{
    auto copy = std::make_unique<QMimeData>();
    if (!data)
        return copy;
    for (const QString& format : {QStringLiteral("text/plain"), QStringLiteral("text/html"),
                                  QStringLiteral("text/uri-list")}) {
        if (data->hasFormat(format))
            copy->setData(format, data->data(format));
    }
    return copy;
}

// Where the clipboard is the program's own (the platforms without a desktop), every change is the
// panel's; elsewhere a change made by another program is never undone.
bool sharedWithOthers()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

bool isCopyKey(const QEvent* event)
{
    const auto* key = static_cast<const QKeyEvent*>(event);
    return key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut);
}

} // namespace

CoverClipboardGuard::CoverClipboardGuard(QWidget& view, QWebEnginePage& page)
    : QObject(&view), m_view(view)
{
    m_clock.start();
    qApp->installEventFilter(this);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &CoverClipboardGuard::onClipboardChanged);
    for (const auto action :
         {QWebEnginePage::Copy, QWebEnginePage::Cut, QWebEnginePage::CopyLinkToClipboard,
          QWebEnginePage::CopyImageToClipboard, QWebEnginePage::CopyImageUrlToClipboard}) {
        connect(page.action(action), &QAction::triggered, this, &CoverClipboardGuard::userCopies);
    }
}

CoverClipboardGuard::~CoverClipboardGuard()
{
    qApp->removeEventFilter(this);
}

void CoverClipboardGuard::userCopies()
{
    m_userCopyUntil = m_clock.elapsed() + kUserCopyMs;
}

bool CoverClipboardGuard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::KeyPress &&
        type != QEvent::TouchBegin && type != QEvent::ContextMenu)
        return false;
    // An application-wide filter also sees objects that are being destroyed: `watched` is only
    // compared, never called.
    const bool inView = watched == &m_view || m_view.findChildren<QObject*>().contains(watched);
    if (type == QEvent::KeyPress && isCopyKey(event)) {
        userCopies();
    } else if (inView && type != QEvent::ContextMenu) {
        // Before the page sees the press.
        m_saved = textOf(QGuiApplication::clipboard()->mimeData());
        m_guardUntil = m_clock.elapsed() + kActivationMs;
    } else if (!inView && type == QEvent::ContextMenu) {
        // The panel's own fields copy through their menus.
        m_userCopyUntil = m_clock.elapsed() + 60000;
    }
    return false;
}

void CoverClipboardGuard::onClipboardChanged()
{
    const qint64 now = m_clock.elapsed();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (m_restoring || now > m_guardUntil || now <= m_userCopyUntil || !m_saved ||
        !(clipboard->ownsClipboard() || !sharedWithOthers()))
        return;
    qCInfo(lcCoverPage) << "put the clipboard back after a write by the page";
    m_restoring = true;
    clipboard->setMimeData(textOf(m_saved.get()).release());
    m_restoring = false;
}
