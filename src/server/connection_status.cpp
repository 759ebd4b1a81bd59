// SPDX-License-Identifier: MIT
#include "connection_status.h"

#include "elided_line.h"
#include "spoken_text.h"

#include <QLabel>
#include <QThread>

using namespace std::chrono_literals;

namespace {

// Said for as long as the server is refused, also while the next attempt waits: a server that
// does not prove the identity saved for it is no server that is merely down.
QString refusalText(LinkStatus::Refusal refusal, const QString& address)
{
    switch (refusal) {
    case LinkStatus::Refusal::OtherIdentity:
        return QStringLiteral("Not connected: the server at %1 has another identity than the one "
                              "saved")
            .arg(address);
    case LinkStatus::Refusal::NotEncrypted:
        return QStringLiteral("Not connected: the server at %1 does not encrypt, so it cannot "
                              "prove the identity saved for it")
            .arg(address);
    case LinkStatus::Refusal::NotPaired:
        return QStringLiteral("Not connected: not paired with %1; use Pair\u2026 on the Options "
                              "page")
            .arg(address);
    case LinkStatus::Refusal::None:
        break;
    }
    return {};
}

} // namespace

QString linkStatusText(const LinkStatus& status, const QString& address,
                       std::chrono::milliseconds untilNextTry)
{
    // Whole seconds, rounded up: "0 s" would read as "now" while the link still waits.
    const auto seconds = (untilNextTry.count() + 999) / 1000;
    switch (status.state) {
    case LinkStatus::State::Connected: {
        // As a browser says "Not secure": anyone on the way can read and change what goes.
        const QString connected =
            status.encrypted ? QStringLiteral("Connected to %1").arg(address)
                             : QStringLiteral("Connected to %1, not encrypted").arg(address);
        return status.notAnswering ? connected + QStringLiteral(", not answering") : connected;
    }
    case LinkStatus::State::Connecting: {
        if (status.refusal != LinkStatus::Refusal::None) {
            const QString refused = refusalText(status.refusal, address);
            return untilNextTry <= 0ms
                       ? refused
                       : refused + QStringLiteral(" (trying again in %1 s)").arg(seconds);
        }
        if (untilNextTry <= 0ms)
            return QStringLiteral("Connecting to %1 ...").arg(address);
        const QString wait = QStringLiteral("Connecting to %1 in %2 s").arg(address).arg(seconds);
        return status.reason.isEmpty() ? wait : wait + QStringLiteral(" (%1)").arg(status.reason);
    }
    case LinkStatus::State::NotConnected:
        break;
    }
    if (status.refusal != LinkStatus::Refusal::None)
        return refusalText(status.refusal, address);
    return status.reason.isEmpty() ? QStringLiteral("Not connected")
                                   : QStringLiteral("Not connected: %1").arg(status.reason);
}

ConnectionStatus::ConnectionStatus(QLabel& label, ServerLink& link)
    : QObject(&label), m_label(label), m_line(new ElidedLine(label)),
      m_what(label.accessibleName()), m_link(link), m_status(link.status())
{
    m_countdown.setInterval(250ms);
    connect(&m_countdown, &QTimer::timeout, this, &ConnectionStatus::show);
    connect(&m_link, &ServerLink::statusChanged, this, &ConnectionStatus::onStatus);
}

void ConnectionStatus::setAddress(const QString& address)
{
    m_address = address;
    m_note.clear();
    onStatus(m_link.status());
}

void ConnectionStatus::setNote(const QString& note)
{
    m_note = note;
    show();
}

void ConnectionStatus::onStatus(const LinkStatus& status)
{
    // The link's I/O thread changes the status; the label may only be touched here.
    Q_ASSERT(QThread::currentThread() == thread());
    m_status = status;
    m_nextTry = QDeadlineTimer(status.retryIn);
    if (status.state == LinkStatus::State::Connecting && status.retryIn > 0ms)
        m_countdown.start();
    else
        m_countdown.stop();
    show();
    // Told to a screen reader at each change of the state, not at each second of the wait.
    speakText(m_label, m_what, m_text);
}

void ConnectionStatus::show()
{
    const auto left = m_status.retryIn > 0ms ? m_nextTry.remainingTimeAsDuration() : 0ms;
    if (m_status.retryIn > 0ms && left <= 0ms)
        m_countdown.stop();
    m_text = linkStatusText(m_status, m_address,
                            std::chrono::duration_cast<std::chrono::milliseconds>(left));
    if (!m_note.isEmpty())
        m_text += QStringLiteral(" (%1)").arg(m_note);
    // A long reason would be cut off at the strip's edge; the tip holds it whole.
    m_line->setText(m_text);
}
