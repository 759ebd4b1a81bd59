// SPDX-License-Identifier: MIT
#include "cover_web_page.h"

#include "message_text.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QtGlobal>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#endif

// Off by default: what a page from the network says is no business of the panel's log unless
// the user asks (QT_LOGGING_RULES="disc.cover.page.info=true").
Q_LOGGING_CATEGORY(lcCoverPage, "disc.cover.page", QtWarningMsg)

namespace {

// The engine lets a page write to the clipboard from a click, whatever the settings say, through
// execCommand("copy"/"cut") and the asynchronous Clipboard API. This closes both in every frame
// that the engine runs it in, before the page's own script; a frame that a script makes itself
// never runs it, so CoverClipboardGuard undoes what gets through there.
const char* const kClipboardClosed = R"JS((() => {
  const refused = ["copy", "cut"];
  const execCommand = Document.prototype.execCommand;
  Object.defineProperty(Document.prototype, "execCommand", {
    value: function (command, ...rest) {
      if (refused.includes(String(command).toLowerCase())) return false;
      return execCommand.call(this, command, ...rest);
    },
    writable: false, configurable: false });
  if (typeof Clipboard !== "undefined") {
    for (const name of ["write", "writeText"]) {
      Object.defineProperty(Clipboard.prototype, name, {
        value: () => Promise.reject(new DOMException("The clipboard is closed", "NotAllowedError")),
        writable: false, configurable: false });
    }
  }
})();)JS";

// A frame's about:blank and srcdoc documents take the origin of the frame that made them.
bool inheritsOrigin(const QUrl& url)
{
    return url.scheme() == QLatin1String("about") &&
           (url.path() == QLatin1String("blank") || url.path() == QLatin1String("srcdoc"));
}

const char* levelName(QWebEnginePage::JavaScriptConsoleMessageLevel level)
{
    switch (level) {
    case QWebEnginePage::InfoMessageLevel:
        return "info";
    case QWebEnginePage::WarningMessageLevel:
        return "warning";
    case QWebEnginePage::ErrorMessageLevel:
        return "error";
    }
    return "?";
}

} // namespace

void CoverResourceGuard::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (cover_guard::allowedResourceScheme(info.requestUrl().scheme()))
        return;
    qCInfo(lcCoverPage).noquote() << "refused a load of"
                                  << message_text::oneLine(info.requestUrl().toDisplayString(),
                                                           200);
    info.block(true);
}

CoverWebPage::CoverWebPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent), m_resourceGuard(this)
{
    m_clock.start();
    setUrlRequestInterceptor(&m_resourceGuard);
    QWebEngineSettings* s = settings();
    // Without the engine's own error page nothing of it flashes up before ours.
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);

    QWebEngineScript clipboard;
    clipboard.setName(QStringLiteral("disc_panel clipboard"));
    clipboard.setSourceCode(QString::fromUtf8(kClipboardClosed));
    clipboard.setInjectionPoint(QWebEngineScript::DocumentCreation);
    clipboard.setWorldId(QWebEngineScript::MainWorld);
    clipboard.setRunsOnSubFrames(true);
    scripts().insert(clipboard);

    refuseRequests();
}

void CoverWebPage::refuseRequests()
{
    // Each request is answered "no" at once, so nothing is left waiting for a user who is never
    // asked.
    // Qt 6.8 hands each request over as a permission object of its own, and deprecates the
    // feature signal that earlier versions have alone.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    connect(this, &QWebEnginePage::permissionRequested, this,
            [](QWebEnginePermission permission) { permission.deny(); });
#else
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, Feature feature) {
                setFeaturePermission(origin, feature, PermissionDeniedByUser);
            });
#endif
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    // An empty authenticator cancels the request: the panel has no password to give a page.
    connect(this, &QWebEnginePage::authenticationRequired, this,
            [](const QUrl&, QAuthenticator* authenticator) { *authenticator = QAuthenticator(); });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [](const QUrl&, QAuthenticator* authenticator, const QString&) {
                *authenticator = QAuthenticator();
            });
}

bool CoverWebPage::isCoverAddress(const QUrl& url) const
{
    return url.adjusted(QUrl::RemoveFragment) == m_address.adjusted(QUrl::RemoveFragment) ||
           (m_redirected.isValid() &&
            url.adjusted(QUrl::RemoveFragment) == m_redirected.adjusted(QUrl::RemoveFragment));
}

bool CoverWebPage::onOrigin(const QUrl& url) const
{
    return cover_guard::sameOrigin(url, m_address) ||
           (m_redirected.isValid() && cover_guard::sameOrigin(url, m_redirected));
}

void CoverWebPage::showOwnHtml(const QString& html)
{
    m_ownPagePending = true;
    setHtml(html);
}

bool CoverWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    bool accepted = false;
    if (isMainFrame && url.scheme() == QLatin1String("data")) {
        accepted = std::exchange(m_ownPagePending, false);
    } else if (isMainFrame && type == NavigationTypeTyped) {
        accepted = url.scheme() == QLatin1String("http") ||
                   url.scheme() == QLatin1String("https") ||
                   url == QUrl(QStringLiteral("about:blank"));
        if (accepted) {
            m_address = url;
            m_redirected.clear();
            m_markAtLoad = historyMark();
            ++m_loads;
        }
    } else if (isMainFrame && type == NavigationTypeRedirect) {
        accepted = onOrigin(url) || cover_guard::acceptedRedirect(url, m_address);
        if (accepted && !onOrigin(url))
            m_redirected = url;
    } else {
        accepted = onOrigin(url) || (!isMainFrame && inheritsOrigin(url));
    }
    if (!accepted)
        refused(url, type, isMainFrame);
    return accepted;
}

void CoverWebPage::refused(const QUrl& url, NavigationType type, bool isMainFrame)
{
    qCInfo(lcCoverPage).noquote() << "refused a navigation to"
                                  << message_text::oneLine(url.toDisplayString(), 200);
    if (!isMainFrame || !m_navigationRefused)
        return;
    // The engine calls both a server's redirect and a page that sends itself elsewhere while it
    // loads a redirect. Only the first comes before any document of the load was committed.
    const Refusal refusal{url, type == NavigationTypeRedirect && historyMark() == m_markAtLoad,
                          m_loads};
    // Not from inside the engine's own call: our page is a navigation of its own.
    QMetaObject::invokeMethod(
        this, [this, refusal] { m_navigationRefused(refusal); }, Qt::QueuedConnection);
}

CoverWebPage::HistoryMark CoverWebPage::historyMark()
{
    QWebEngineHistory* h = history();
    return {h->count(), h->currentItemIndex(),
            h->count() > 0 ? h->currentItem().lastVisited().toMSecsSinceEpoch() : 0};
}

void CoverWebPage::javaScriptAlert(const QUrl&, const QString&) {}

bool CoverWebPage::javaScriptConfirm(const QUrl&, const QString& msg)
{
    // The engine asks a page's "beforeunload" through here, with a text of its own: the answer
    // is to leave, so that a page cannot hold the panel's refresh back. A page that asks the
    // same text itself learns nothing from a yes.
    return msg == QCoreApplication::translate("QWebEnginePage",
                                              "Are you sure you want to leave this page? Changes "
                                              "that you made may not be saved.");
}

bool CoverWebPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*)
{
    return false;
}

QStringList CoverWebPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&)
{
    return {};
}

void CoverWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                            const QString& message, int lineNumber,
                                            const QString& sourceID)
{
    if (!lcCoverPage().isInfoEnabled())
        return;
    if (!m_consoleLimit.take(m_clock.elapsed()))
        return;
    if (const int dropped = m_consoleLimit.takeDropped())
        qCInfo(lcCoverPage).noquote() << "page console:" << dropped << "messages left out";
    qCInfo(lcCoverPage).noquote() << QStringLiteral("page console %1 %2:%3: %4")
                                         .arg(QLatin1String(levelName(level)),
                                              message_text::oneLine(sourceID, 200),
                                              QString::number(lineNumber),
                                              message_text::oneLine(message, 500));
}
