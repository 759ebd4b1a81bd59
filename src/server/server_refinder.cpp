// SPDX-License-Identifier: MIT
#include "server_refinder.h"

#include "address_text.h"
#include "identity_probe.h"

#include <QHostAddress>

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds kProofTimeout{3000};

} // namespace

ServerRefinder::ServerRefinder(ServerLink& link, QObject* parent) : QObject(parent), m_link(link)
{
    connect(&m_link, &ServerLink::statusChanged, this, &ServerRefinder::onStatus);
    connect(&m_browser, &ServerBrowser::found, this, &ServerRefinder::onFound);
}

ServerRefinder::~ServerRefinder() = default;

void ServerRefinder::setServer(const QString& id, bool idIsKey, const QString& host, quint16 port)
{
    m_id = idIsKey ? id : QString();
    m_host = host;
    m_port = port;
    if (m_id.isEmpty())
        stop();
}

void ServerRefinder::stop()
{
    m_browser.stop();
    m_probes.clear();
}

void ServerRefinder::onStatus(const LinkStatus& status)
{
    // A server that does not know this panel has proved the id where it is: it is not lost.
    if (m_id.isEmpty() || status.state == LinkStatus::State::Connected ||
        status.refusal == LinkStatus::Refusal::NotPaired) {
        stop();
        return;
    }
    // Only after a failure: a link that is still trying for the first time may yet get there.
    if (status.reason.isEmpty() || m_browser.isBrowsing())
        return;
    // Without avahi the link goes on trying where it was, as it would without the id.
    m_browser.start();
}

void ServerRefinder::onFound(const FoundServer& server)
{
    // A plain announcement of the id proves nothing, and is not even asked.
    if (server.id != m_id || !server.tls)
        return;
    const QHostAddress here(m_host);
    const bool same =
        server.port == m_port && (server.address == m_host ||
                                  (!here.isNull() && here.isEqual(QHostAddress(server.address))));
    if (same)
        return;
    auto probe = std::make_unique<IdentityProbe>(server.address, server.port, m_id, kProofTimeout);
    IdentityProbe* asked = probe.get();
    connect(asked, &IdentityProbe::finished, this,
            [this, asked, server](bool proved, const QString& why) {
                onProbed(asked, server, proved, why);
            });
    m_probes.push_back(std::move(probe));
    asked->start();
}

void ServerRefinder::onProbed(IdentityProbe* probe, const FoundServer& server, bool proved,
                              const QString& why)
{
    // Deleted later: this runs inside the probe's own signal.
    const auto it = std::find_if(m_probes.begin(), m_probes.end(),
                                 [probe](const auto& owned) { return owned.get() == probe; });
    if (it != m_probes.end()) {
        it->release()->deleteLater();
        m_probes.erase(it);
    }
    if (!proved) {
        qWarning("disc_panel: %s announces the saved server id, but did not prove it: %s; it "
                 "got nothing",
                 qUtf8Printable(addressText(server.address, server.port)), qUtf8Printable(why));
        return;
    }
    stop();
    Q_EMIT foundElsewhere(server);
}
