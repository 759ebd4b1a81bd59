// SPDX-License-Identifier: MIT
#include "server_browser.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>

#include <QFileInfo>
#include <QList>
#include <QTimer>

#include <net/if.h>

namespace {

// How long an address of the other family waits for one of the sighting's own.
constexpr std::chrono::milliseconds kOtherFamilyHeld{300};

QString keyOf(AvahiIfIndex interface, AvahiProtocol protocol, const char* name, const char* domain)
{
    return QStringLiteral("%1/%2/%3.%4")
        .arg(interface)
        .arg(protocol)
        .arg(QString::fromUtf8(name), QString::fromUtf8(domain));
}

QString addressOf(const AvahiAddress* address, AvahiIfIndex interface)
{
    char text[AVAHI_ADDRESS_STR_MAX];
    avahi_address_snprint(text, sizeof text, address);
    QString shown = QString::fromLatin1(text);
    // A link-local IPv6 address means nothing without the interface it was seen on.
    if (address->proto == AVAHI_PROTO_INET6 &&
        shown.startsWith(QLatin1String("fe80:"), Qt::CaseInsensitive)) {
        char name[IF_NAMESIZE];
        if (if_indextoname(unsigned(interface), name))
            shown += u'%' + QString::fromLatin1(name);
    }
    return shown;
}

bool isUsable(const AvahiAddress& address, uint16_t port)
{
    char text[AVAHI_ADDRESS_STR_MAX];
    avahi_address_snprint(text, sizeof text, &address);
    return dns_sd::isUsableEndpoint(QString::fromLatin1(text), port);
}

QList<QByteArray> stringsOf(AvahiStringList* txt)
{
    QList<QByteArray> strings;
    for (AvahiStringList* s = txt; s; s = avahi_string_list_get_next(s))
        strings.append(QByteArray(reinterpret_cast<const char*>(avahi_string_list_get_text(s)),
                                  qsizetype(avahi_string_list_get_size(s))));
    return strings;
}

} // namespace

void ServerBrowser::Resolving::free()
{
    for (AvahiServiceResolver** resolver : {&ofFamily, &ofAny}) {
        if (*resolver)
            avahi_service_resolver_free(*resolver);
        *resolver = nullptr;
    }
    held.reset();
}

void ServerBrowser::tellHeld(const QString& key)
{
    const auto it = m_resolving.find(key);
    if (it == m_resolving.end() || !it->held)
        return;
    const FoundServer server = *std::exchange(it->held, std::nullopt);
    if (it->done())
        m_resolving.erase(it);
    Q_EMIT found(server);
}

template <typename F> void ServerBrowser::later(F what)
{
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_generation, what = std::move(what)] {
            if (generation == m_generation)
                what();
        },
        Qt::QueuedConnection);
}

struct BrowserCallbacks {
    static void onClient(AvahiClient* client, AvahiClientState state, void* self)
    {
        // avahi_client_new calls this before it returns, when m_client is not yet set.
        if (state == AVAHI_CLIENT_FAILURE)
            static_cast<ServerBrowser*>(self)->fail(dnsSdErrorText(avahi_client_errno(client)));
    }

    static void onBrowse(AvahiServiceBrowser* avahiBrowser, AvahiIfIndex interface,
                         AvahiProtocol protocol, AvahiBrowserEvent event, const char* name,
                         const char* type, const char* domain, AvahiLookupResultFlags, void* self)
    {
        auto* browser = static_cast<ServerBrowser*>(self);
        switch (event) {
        case AVAHI_BROWSER_NEW: {
            const QString key = keyOf(interface, protocol, name, domain);
            if (browser->m_resolving.contains(key))
                return;
            // A server with addresses of both families is found at the one of the family it
            // was seen over, every time; whichever record came first would give either. The
            // other asks for any address, for a server of the other family alone, which the
            // first would wait out avahi's timeout for.
            AvahiClient* client = avahi_service_browser_get_client(avahiBrowser);
            const auto resolver = [&](AvahiProtocol addressFamily) {
                return avahi_service_resolver_new(client, interface, protocol, name, type, domain,
                                                  addressFamily, AvahiLookupFlags(0),
                                                  &BrowserCallbacks::onResolve, browser);
            };
            ServerBrowser::Resolving resolving{resolver(protocol), resolver(AVAHI_PROTO_UNSPEC),
                                               std::nullopt};
            if (resolving.ofFamily || resolving.ofAny)
                browser->m_resolving.insert(key, resolving);
            return;
        }
        case AVAHI_BROWSER_REMOVE: {
            const QString key = keyOf(interface, protocol, name, domain);
            browser->m_resolving.take(key).free();
            browser->later([browser, key] { Q_EMIT browser->lost(key); });
            return;
        }
        case AVAHI_BROWSER_ALL_FOR_NOW:
            browser->later([browser] { Q_EMIT browser->settled(); });
            return;
        case AVAHI_BROWSER_FAILURE:
            browser->fail(
                dnsSdErrorText(avahi_client_errno(avahi_service_browser_get_client(avahiBrowser))));
            return;
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
            return;
        }
    }

    static void onResolve(AvahiServiceResolver* resolver, AvahiIfIndex interface,
                          AvahiProtocol protocol, AvahiResolverEvent event, const char* name,
                          const char*, const char*, const char*, const AvahiAddress* address,
                          uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags,
                          void* userdata)
    {
        auto* browser = static_cast<ServerBrowser*>(userdata);
        QString key;
        for (auto it = browser->m_resolving.cbegin(); it != browser->m_resolving.cend(); ++it) {
            if (it->ofFamily == resolver || it->ofAny == resolver)
                key = it.key();
        }
        Q_ASSERT(!key.isEmpty()); // every resolver is freed once it answers, or with its sighting
        ServerBrowser::Resolving& resolving = browser->m_resolving[key];
        std::optional<FoundServer> tell;
        if (event == AVAHI_RESOLVER_FOUND) {
            const dns_sd::ServiceText text = dns_sd::parseServiceText(stringsOf(txt));
            // A server of another protocol would refuse this panel's commands; one at port 0 or
            // at an address that names no host (0.0.0.0, ::) cannot be reached at all.
            if (dns_sd::isKnownProtocol(text.protocol) && isUsable(*address, port))
                tell = FoundServer{QString::fromUtf8(name),
                                   addressOf(address, interface),
                                   port,
                                   text.id.value_or(QString()),
                                   text.tls,
                                   key};
        }
        // An address of the sighting's family is the answer, and ends the other resolver; the
        // browser tells when the service goes away. One of the other family is held a moment,
        // for the family's own, which comes with it when there is one, so that the list does not
        // show one address and then another; it is told when the family's resolver fails or the
        // moment is over. A failed resolve (the service went before it answered) lists nothing.
        const bool final = event == AVAHI_RESOLVER_FOUND && address->proto == protocol;
        (resolver == resolving.ofFamily ? resolving.ofFamily : resolving.ofAny) = nullptr;
        avahi_service_resolver_free(resolver);
        if (final) {
            resolving.free();
        } else if (tell && resolving.ofFamily) {
            resolving.held = std::exchange(tell, std::nullopt);
            QTimer::singleShot(kOtherFamilyHeld, browser,
                               [browser, key, generation = browser->m_generation] {
                                   if (generation == browser->m_generation)
                                       browser->tellHeld(key);
                               });
        } else if (!resolving.ofFamily && resolving.held) {
            tell = std::exchange(resolving.held, std::nullopt);
        }
        if (resolving.done())
            browser->m_resolving.remove(key);
        if (tell)
            browser->later([browser, server = *tell] { Q_EMIT browser->found(server); });
    }
};

QString dnsSdErrorText(int avahiError)
{
    switch (avahiError) {
    case AVAHI_ERR_NO_DAEMON:
        // avahi tells no bus and no daemon apart by neither; the bus's well-known socket does.
        if (qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS") &&
            !QFileInfo::exists(QStringLiteral("/run/dbus/system_bus_socket")) &&
            !QFileInfo::exists(QStringLiteral("/var/run/dbus/system_bus_socket")))
            return QStringLiteral("DNS-SD is not available: there is no system bus to reach "
                                  "avahi-daemon");
        return QStringLiteral("DNS-SD is not available: avahi-daemon is not running");
    case AVAHI_ERR_DBUS_ERROR:
        return QStringLiteral("DNS-SD is not available: no system bus to reach avahi-daemon");
    default:
        return QStringLiteral("DNS-SD is not available: %1")
            .arg(QString::fromUtf8(avahi_strerror(avahiError)));
    }
}

ServerBrowser::ServerBrowser(QObject* parent) : QObject(parent) {}

ServerBrowser::~ServerBrowser()
{
    stop();
}

bool ServerBrowser::start()
{
    stop();
    ++m_generation;
    m_error.clear();
    int error = 0;
    m_client = avahi_client_new(m_poll.poll(), AvahiClientFlags(0), &BrowserCallbacks::onClient,
                                this, &error);
    if (!m_client) {
        m_error = dnsSdErrorText(error);
        return false;
    }
    m_browser = avahi_service_browser_new(m_client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                          dns_sd::kServiceType, nullptr, AvahiLookupFlags(0),
                                          &BrowserCallbacks::onBrowse, this);
    if (!m_browser) {
        m_error = dnsSdErrorText(avahi_client_errno(m_client));
        stop();
        return false;
    }
    return true;
}

void ServerBrowser::stop()
{
    ++m_generation;
    for (Resolving& resolving : m_resolving)
        resolving.free();
    m_resolving.clear();
    if (m_browser)
        avahi_service_browser_free(m_browser);
    m_browser = nullptr;
    if (m_client)
        avahi_client_free(m_client);
    m_client = nullptr;
}

void ServerBrowser::fail(const QString& error)
{
    m_error = error;
    // Not while avahi_client_new is still making the client: it reports the error itself.
    if (!m_client)
        return;
    later([this, error] {
        stop();
        Q_EMIT failed(error);
    });
}
