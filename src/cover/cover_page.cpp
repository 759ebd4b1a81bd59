// SPDX-License-Identifier: MIT
#include "cover_page.h"

#include "cover_clipboard_guard.h"
#include "cover_guard.h"
#include "message_text.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

// A page that allocates as fast as it can grows its renderer by up to 1.5 GB a second; ten looks a
// second stop it within some 150 MB of the bound, for one read of a small /proc file each.
constexpr int kMemoryWatchMs = 100;

// Whether the document shows anything, and whether it has loaded: a cover page shows a picture or
// text. Run in a world of its own, so that the page's script can neither see nor change it, and
// so that it runs with the page's script turned off too.
const char* const kShownProbe = R"JS((() => {
  const root = document.body || document.documentElement;
  const shows = !!root && (
    (root.innerText || "").trim() !== "" ||
    root.matches("svg") ||
    root.querySelector("img, svg, canvas, video, picture, object, embed, iframe") !== null ||
    getComputedStyle(root).backgroundImage !== "none");
  return [document.readyState === "complete", shows];
})())JS";
// How often, and how long, a document that still loads is looked at before it counts as blank.
constexpr int kShownLookMs = 50;
constexpr int kShownLooks = 200;

QString noticeText(CoverPage::Notice notice, const QString& address, const QString& detail)
{
    const QString shown = QStringLiteral("<span class=\"address\">%1</span>").arg(address);
    switch (notice) {
    case CoverPage::Notice::Unanswered:
        return QStringLiteral("No cover page answered at %1.").arg(shown);
    case CoverPage::Notice::UntrustedCertificate:
        return QStringLiteral("The cover page at %1 presented a certificate that is not trusted.")
            .arg(shown);
    case CoverPage::Notice::TooMuchMemory:
        return QStringLiteral("The cover page at %1 was stopped: it used more than %2 MiB of "
                              "memory.")
            .arg(shown, detail);
    case CoverPage::Notice::RendererEnded:
        return QStringLiteral("The cover page at %1 stopped: its renderer %2.").arg(shown, detail);
    case CoverPage::Notice::RedirectedAway:
        return QStringLiteral("The cover page at %1 sent the panel to another site, "
                              "<span class=\"address\">%2</span>, which it does not follow.")
            .arg(shown, detail);
    }
    return {};
}

QString noticeTitle(CoverPage::Notice notice)
{
    switch (notice) {
    case CoverPage::Notice::Unanswered:
        return QStringLiteral("No cover page");
    case CoverPage::Notice::UntrustedCertificate:
        return QStringLiteral("Cover page not trusted");
    case CoverPage::Notice::TooMuchMemory:
    case CoverPage::Notice::RendererEnded:
        return QStringLiteral("Cover page stopped");
    case CoverPage::Notice::RedirectedAway:
        return QStringLiteral("Cover page elsewhere");
    }
    return {};
}

QString endedDetail(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    switch (status) {
    case QWebEnginePage::CrashedTerminationStatus:
        return QStringLiteral("crashed");
    case QWebEnginePage::KilledTerminationStatus:
        return QStringLiteral("was killed");
    case QWebEnginePage::NormalTerminationStatus:
    case QWebEnginePage::AbnormalTerminationStatus:
        break;
    }
    return QStringLiteral("ended with exit status %1").arg(exitCode);
}

} // namespace

CoverPage::CoverPage(QWebEngineView& view, QWebEngineProfile& profile, CoverOptions options)
    : QObject(&view), m_view(view), m_page(new CoverWebPage(&profile, &view)), m_options(options)
{
    // The view itself opens a colour dialog for a page's colour field, which no page hook
    // answers; it is closed as soon as it opens.
    qApp->installEventFilter(this);
    view.setPage(m_page);
    new CoverClipboardGuard(view, *m_page);
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, m_options.javascript);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &CoverPage::onLoadingChanged);
    connect(m_page, &QWebEnginePage::certificateError, this,
            [](const QWebEngineCertificateError& error) {
                QWebEngineCertificateError refused = error;
                refused.rejectCertificate();
            });
    // Queued, so that our page loads once the engine is done with the renderer it lost.
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, &CoverPage::onRendererEnded,
            Qt::QueuedConnection);
    connect(m_page, &QWebEnginePage::visibleChanged, this, &CoverPage::updateLifecycle);
    // The engine reports a refused navigation as a load that stopped, not one that failed:
    // without this a refused redirect would leave the view blank.
    m_page->setNavigationRefused(
        [this](const CoverWebPage::Refusal& refusal) { onNavigationRefused(refusal); });

    m_memoryWatch.setInterval(kMemoryWatchMs);
    connect(&m_memoryWatch, &QTimer::timeout, this, &CoverPage::checkMemory);
    m_memoryWatch.start();
}

CoverPage::~CoverPage()
{
    qApp->removeEventFilter(this);
}

bool CoverPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Show)
        return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    // Not isAncestorOf, which stops at the dialog's own window.
    QWidget* parent = dialog ? dialog->parentWidget() : nullptr;
    while (parent && parent != &m_view)
        parent = parent->parentWidget();
    if (parent) {
        qCInfo(lcCoverPage) << "closed a dialog that the page opened:"
                            << dialog->metaObject()->className();
        // Gone at the next turn of the event loop. Hiding it from here, before the toolkit has
        // finished showing it, would leave the dialog's modality half set up.
        QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
    }
    return false;
}

QUrl CoverPage::address() const
{
    return m_page->address();
}

void CoverPage::refresh()
{
    if (m_page->address().isEmpty())
        return;
    // The load runs on an awake page; it is frozen again once the load is over.
    if (m_page->lifecycleState() != QWebEnginePage::LifecycleState::Active)
        m_page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    m_page->load(m_page->address());
}

QString CoverPage::noticePageHtml(Notice notice, const QUrl& address, const QString& detail)
{
    QFile file(QStringLiteral(":/cover/cover_notice.html"));
    [[maybe_unused]] const bool opened = file.open(QIODevice::ReadOnly);
    Q_ASSERT(opened); // built into the program
    QString html = QString::fromUtf8(file.readAll());
    html.replace(QLatin1String("@TITLE@"), noticeTitle(notice).toHtmlEscaped());
    html.replace(
        QLatin1String("@TEXT@"),
        noticeText(notice, address.toDisplayString().toHtmlEscaped(), detail.toHtmlEscaped()));
    return html;
}

void CoverPage::show(Notice notice, const QString& detail)
{
    m_checkedLoad = 0;
    if (m_page->lifecycleState() != QWebEnginePage::LifecycleState::Active)
        m_page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    m_page->showOwnHtml(noticePageHtml(notice, m_page->address(), detail));
}

void CoverPage::onLoadingChanged(const QWebEngineLoadingInfo& info)
{
    m_loading = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
    updateLifecycle();
    // Our own page is set as HTML, which the engine loads from a data address.
    if (info.url().scheme() == QLatin1String("data"))
        return;
    // A server that answered with an error status has said something: its page stays. A load
    // that the page tried elsewhere and was refused leaves the cover where it is.
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus ||
        info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain ||
        !m_page->isCoverAddress(info.url()))
        return;
    show(info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain
             ? Notice::UntrustedCertificate
             : Notice::Unanswered);
}

void CoverPage::onNavigationRefused(const CoverWebPage::Refusal& refusal)
{
    if (refusal.load != m_page->loadCount())
        return;
    if (refusal.serverRedirect) {
        m_loading = false;
        show(Notice::RedirectedAway, refusal.url.toDisplayString());
        return;
    }
    // A page that sent itself away stays: it is what the user saw. Unless it shows nothing, which
    // is known for certain only once it has loaded. One look at a time, however often it tries.
    if (m_checkedLoad == refusal.load)
        return;
    m_checkedLoad = refusal.load;
    updateLifecycle();
    checkShown(refusal, 0);
}

void CoverPage::checkShown(const CoverWebPage::Refusal& refusal, int looks)
{
    m_page->runJavaScript(QString::fromUtf8(kShownProbe), QWebEngineScript::ApplicationWorld,
                          [this, refusal, looks](const QVariant& answer) {
                              onShownAnswer(refusal, looks, answer.toList());
                          });
}

void CoverPage::onShownAnswer(const CoverWebPage::Refusal& refusal, int looks,
                              const QVariantList& answer)
{
    if (m_checkedLoad != refusal.load)
        return;
    m_checkedLoad = 0;
    // A later load has taken the view meanwhile.
    if (refusal.load != m_page->loadCount()) {
        updateLifecycle();
        return;
    }
    const bool loaded = answer.value(0).toBool();
    const bool shows = answer.value(1).toBool();
    if (!shows && !loaded && looks + 1 < kShownLooks) {
        m_checkedLoad = refusal.load;
        QTimer::singleShot(kShownLookMs, this,
                           [this, refusal, looks] { checkShown(refusal, looks + 1); });
        return;
    }
    if (!shows) {
        show(Notice::RedirectedAway, refusal.url.toDisplayString());
        return;
    }
    qCInfo(lcCoverPage).noquote() << "kept the page that tried to leave for"
                                  << message_text::oneLine(refusal.url.toDisplayString(), 200);
    updateLifecycle();
}

void CoverPage::onRendererEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    m_loading = false;
    if (m_endedPid != 0) {
        m_endedPid = 0;
        show(Notice::TooMuchMemory, QString::number(m_options.maxMemoryMiB));
    } else {
        show(Notice::RendererEnded, endedDetail(status, exitCode));
    }
}

void CoverPage::checkMemory()
{
    const qint64 pid = m_page->renderProcessPid();
    if (pid <= 1 || pid == getpid() || pid == m_endedPid)
        return;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return;
    const auto kib = cover_guard::residentOwnKiB(status.readAll());
    if (!kib || *kib <= qint64(m_options.maxMemoryMiB) * 1024)
        return;
    qCInfo(lcCoverPage) << "ended the renderer" << pid << "at" << *kib / 1024 << "MiB";
    m_endedPid = pid;
    ::kill(pid_t(pid), SIGKILL);
}

void CoverPage::updateLifecycle()
{
    // A page that is not showing runs no script and no timer. While it loads it stays awake, so
    // that the load completes; it is frozen once the load is over.
    using State = QWebEnginePage::LifecycleState;
    const State wanted =
        m_page->isVisible() || m_loading || m_checkedLoad != 0 ? State::Active : State::Frozen;
    if (m_page->lifecycleState() != wanted)
        m_page->setLifecycleState(wanted);
}
