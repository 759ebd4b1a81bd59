// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class QWebEngineLoadingInfo;
class QWebEngineView;

// The "CD Cover" page's view. Where no cover page answers at the address, it shows a quiet page of
// its own that says so, in place of the web engine's error page with its links and advice; its
// refresh then asks the address again, so that a server that comes up later shows its page.
class CoverPage : public QObject {
public:
    // Takes over the view's page, which must exist already.
    explicit CoverPage(QWebEngineView& view);

    // Reloads what the view shows: the address again while the view stands in for it.
    void refresh();

    // The address that did not answer while our page stands in for it; empty otherwise.
    const QUrl& unansweredAddress() const { return m_unanswered; }

    // The page shown for an address that did not answer: the address as text, never as markup,
    // and without a password it may hold.
    static QString unansweredPageHtml(const QUrl& address);

private:
    void onLoadingChanged(const QWebEngineLoadingInfo& info);

    QWebEngineView& m_view;
    QUrl m_unanswered;
};
