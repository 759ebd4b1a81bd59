// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <memory>

class QMimeData;
class QWebEnginePage;
class QWidget;

// Puts the clipboard back when the cover page wrote to it. The engine lets a page write to the
// clipboard for a few seconds after each click or key press in it, whatever its settings say, and
// a page can reach the engine's own copy command from a frame it makes; so on each such press the
// clipboard's text is kept aside, and a write that the panel owns in the seconds after, without a
// copy that the user chose (the copy and cut keys, or the page's Copy and Cut actions), is undone.
class CoverClipboardGuard : public QObject {
public:
    CoverClipboardGuard(QWidget& view, QWebEnginePage& page);
    ~CoverClipboardGuard() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onClipboardChanged();
    void userCopies();

    QWidget& m_view;
    QElapsedTimer m_clock;
    qint64 m_guardUntil = -1;
    qint64 m_userCopyUntil = -1;
    std::unique_ptr<QMimeData> m_saved;
    bool m_restoring = false;
};
