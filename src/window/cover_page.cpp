// SPDX-License-Identifier: MIT
#include "cover_page.h"

#include <QFile>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// Our own page is set as HTML, which the engine loads from a data address.
bool isOwnPage(const QUrl& url)
{
    return url.scheme() == QLatin1String("data");
}

} // namespace

CoverPage::CoverPage(QWebEngineView& view) : QObject(&view), m_view(view)
{
    QWebEnginePage* page = view.page();
    Q_ASSERT(page);
    // Without the engine's own error page nothing of it flashes up before ours.
    page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    connect(page, &QWebEnginePage::loadingChanged, this, &CoverPage::onLoadingChanged);
}

void CoverPage::refresh()
{
    // A reload would only reload our own page.
    if (m_unanswered.isEmpty())
        m_view.reload();
    else
        m_view.load(m_unanswered);
}

QString CoverPage::unansweredPageHtml(const QUrl& address)
{
    QFile file(QStringLiteral(":/cover/cover_unanswered.html"));
    [[maybe_unused]] const bool opened = file.open(QIODevice::ReadOnly);
    Q_ASSERT(opened); // built into the program
    QString html = QString::fromUtf8(file.readAll());
    html.replace(QLatin1String("@ADDRESS@"), address.toDisplayString().toHtmlEscaped());
    return html;
}

void CoverPage::onLoadingChanged(const QWebEngineLoadingInfo& info)
{
    if (isOwnPage(info.url()))
        return;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        m_unanswered.clear();
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // A server that answered with an error status has said something: its page stays.
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
            break;
        m_view.setHtml(unansweredPageHtml(info.url()));
        m_unanswered = info.url();
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        break;
    }
}
