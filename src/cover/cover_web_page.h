// SPDX-License-Identifier: MIT
#pragma once

#include "cover_guard.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcCoverPage)

// Resource loads of the page: only the web's own schemes.
class CoverResourceGuard : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

// The cover view's page: it stays on the origin of the address that the panel loads, never
// opens a dialog, and writes what the page says to its console only into the "disc.cover.page"
// logging category (off unless turned on), one escaped line each and at a limited rate.
//
// A load that the panel itself makes (QWebEnginePage::load, which the engine reports as a typed
// navigation and which a page cannot make) sets the address; everything that the page asks for
// is measured against it.
class CoverWebPage : public QWebEnginePage {
public:
    CoverWebPage(QWebEngineProfile* profile, QObject* parent);

    // The address the panel last loaded, which every notice of ours names.
    const QUrl& address() const { return m_address; }
    // Whether `url` is the address or where its server sent the panel's load.
    bool isCoverAddress(const QUrl& url) const;

    // Sets one of our own pages, which the page's own navigation rules would refuse.
    void showOwnHtml(const QString& html);

    // A main-frame navigation that the page refused, as CoverPage weighs it.
    struct Refusal {
        QUrl url;
        // The server answered the panel's load with a redirect: no document of the load has
        // been shown, so the view still holds what it held before, or nothing.
        bool serverRedirect = false;
        // Which of the panel's loads it belongs to; a later load makes it stale.
        quint64 load = 0;
    };
    // Told, at the next turn of the event loop, of each refused main-frame navigation.
    void setNavigationRefused(std::function<void(const Refusal&)> refused)
    {
        m_navigationRefused = std::move(refused);
    }
    // Counts the panel's own loads.
    quint64 loadCount() const { return m_loads; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                          const QString& defaultValue, QString* result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int lineNumber, const QString& sourceID) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;

private:
    bool onOrigin(const QUrl& url) const;
    void refuseRequests();
    void refused(const QUrl& url, NavigationType type, bool isMainFrame);

    // What the session history says of the document shown: a committed document, even one that
    // replaces another at the same address, moves its entry's time of visit.
    struct HistoryMark {
        int count = 0;
        int index = 0;
        qint64 visitedMs = 0;
        bool operator==(const HistoryMark& o) const
        {
            return count == o.count && index == o.index && visitedMs == o.visitedMs;
        }
    };
    HistoryMark historyMark();

    CoverResourceGuard m_resourceGuard;
    QUrl m_address;
    // Where a redirect of the panel's own load took it, if anywhere.
    QUrl m_redirected;
    bool m_ownPagePending = false;
    // The history as the panel's last load found it.
    HistoryMark m_markAtLoad;
    quint64 m_loads = 0;
    std::function<void(const Refusal&)> m_navigationRefused;
    cover_guard::RateLimit m_consoleLimit{20, 5};
    QElapsedTimer m_clock;
};
