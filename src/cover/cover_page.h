// SPDX-License-Identifier: MIT
#pragma once

#include "cover_options.h"
#include "cover_web_page.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;

// The "CD Cover" page's view. It shows the page at the address that the panel loads and keeps
// that page to its job: on its own origin, without dialogs, within a bound of memory, and frozen
// while it is not showing. Where the page cannot be shown, a quiet page of our own says why,
// naming the address the panel loaded (never one the page went to); a refresh then asks the
// address again, so that a server that comes up later shows its page.
class CoverPage : public QObject {
public:
    // What our own page says in place of the cover page.
    enum class Notice {
        Unanswered,           // the load failed below HTTP: no server, no route, a refused name
        UntrustedCertificate, // the server's certificate was refused; there is no way past it
        TooMuchMemory,        // the page grew above the bound and its renderer was ended
        RendererEnded,        // the renderer crashed, was killed or exited
        RedirectedAway,       // the load was sent to another origin, which is refused
    };

    // Gives the view a page of its own in `profile`, which must outlive the view.
    CoverPage(QWebEngineView& view, QWebEngineProfile& profile, CoverOptions options = {});
    ~CoverPage() override;

    // Loads the address again, whatever the view shows: the page may have been stopped, or stand
    // elsewhere for a moment.
    void refresh();

    // The address that the panel last loaded.
    QUrl address() const;

    // Our page for `notice` at `address`: the address as text, never as markup, and without a
    // password it may hold. `detail` completes a renderer's end ("crashed") or the memory bound.
    static QString noticePageHtml(Notice notice, const QUrl& address,
                                  const QString& detail = QString());
    static QString unansweredPageHtml(const QUrl& address)
    {
        return noticePageHtml(Notice::Unanswered, address);
    }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void onNavigationRefused(const CoverWebPage::Refusal& refusal);
    void checkShown(const CoverWebPage::Refusal& refusal, int looks);
    void onShownAnswer(const CoverWebPage::Refusal& refusal, int looks, const QVariantList& answer);
    void onRendererEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
    void checkMemory();
    void show(Notice notice, const QString& detail = QString());
    void updateLifecycle();

    QWebEngineView& m_view;
    CoverWebPage* m_page; // owned by the view
    CoverOptions m_options;
    bool m_loading = false;
    // The load whose view is being looked at, 0 for none; the page stays awake to answer.
    quint64 m_checkedLoad = 0;
    // The renderer that the memory bound ended, told apart from one that ended on its own.
    qint64 m_endedPid = 0;
    QTimer m_memoryWatch;
};
