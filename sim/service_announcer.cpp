// SPDX-License-Identifier: MIT
#include "service_announcer.h"

#include "found_server.h"
#include "server_browser.h"

#include <QNetworkInterface>

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

#include <optional>

namespace {

// The interface that has the address. The whole of 127.0.0.0/8 is the loopback interface's,
// though it carries 127.0.0.1 alone.
std::optional<int> interfaceOf(const QHostAddress& address)
{
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().isEqual(address))
                return interface.index();
        }
    }
    if (address.isLoopback()) {
        for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
            if (interface.flags() & QNetworkInterface::IsLoopBack)
                return interface.index();
        }
    }
    return std::nullopt;
}

bool meansEvery(const QHostAddress& address)
{
    return address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6 ||
           address == QHostAddress::Any;
}

AvahiAddress avahiAddress(const QHostAddress& address)
{
    AvahiAddress out{};
    QHostAddress unscoped = address;
    unscoped.setScopeId(QString());
    avahi_address_parse(unscoped.toString().toLatin1().constData(), AVAHI_PROTO_UNSPEC, &out);
    return out;
}

// A host name of the server's own, so that its address records are the listening addresses
// and not every address of the machine. Made from the id, which is unique per server.
QByteArray hostNameFor(const QString& id)
{
    QByteArray label = "tiro-" + id.toLatin1();
    for (char& c : label) {
        if (c == '.' || c == '_')
            c = '-';
    }
    return label.left(63) + ".local";
}

} // namespace

struct AnnouncerCallbacks {
    static void onClient(AvahiClient* client, AvahiClientState state, void* self)
    {
        auto* announcer = static_cast<ServiceAnnouncer*>(self);
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            // Called from inside avahi_client_new too, before m_client is set.
            announcer->m_client = client;
            if (!announcer->m_group || avahi_entry_group_is_empty(announcer->m_group))
                announcer->addEntries();
            return;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The daemon's own host name is being settled; announce again once it runs.
            if (announcer->m_group)
                avahi_entry_group_reset(announcer->m_group);
            return;
        case AVAHI_CLIENT_FAILURE:
            announcer->fail(dnsSdErrorText(avahi_client_errno(client)));
            return;
        case AVAHI_CLIENT_CONNECTING:
            return;
        }
    }

    static void onGroup(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self)
    {
        auto* announcer = static_cast<ServiceAnnouncer*>(self);
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            Q_EMIT announcer->published(announcer->m_announcement.name);
            return;
        case AVAHI_ENTRY_GROUP_COLLISION: {
            char* next =
                avahi_alternative_service_name(announcer->m_announcement.name.toUtf8().constData());
            announcer->m_announcement.name = QString::fromUtf8(next);
            avahi_free(next);
            avahi_entry_group_reset(group);
            announcer->addEntries();
            return;
        }
        case AVAHI_ENTRY_GROUP_FAILURE:
            announcer->fail(
                dnsSdErrorText(avahi_client_errno(avahi_entry_group_get_client(group))));
            return;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
            return;
        }
    }
};

ServiceAnnouncer::ServiceAnnouncer(QObject* parent) : QObject(parent) {}

ServiceAnnouncer::~ServiceAnnouncer()
{
    // Freeing the client withdraws the service from the network at once.
    if (m_client)
        avahi_client_free(m_client);
}

bool ServiceAnnouncer::start(const Announcement& announcement)
{
    m_announcement = announcement;
    m_starting = true;
    int error = 0;
    AvahiClient* client = avahi_client_new(m_poll.poll(), AvahiClientFlags(0),
                                           &AnnouncerCallbacks::onClient, this, &error);
    m_starting = false;
    if (!client) {
        m_client = nullptr;
        m_error = dnsSdErrorText(error);
        return false;
    }
    m_client = client;
    if (!m_error.isEmpty())
        return false;
    return true;
}

bool ServiceAnnouncer::addEntries()
{
    if (!m_group) {
        m_group = avahi_entry_group_new(m_client, &AnnouncerCallbacks::onGroup, this);
        if (!m_group) {
            fail(dnsSdErrorText(avahi_client_errno(m_client)));
            return false;
        }
    }
    const QByteArray name = m_announcement.name.toUtf8();
    const QByteArray proto = QByteArray(dns_sd::kProtocolKey) + '=' +
                             (m_announcement.tls ? dns_sd::kTlsProtocol : dns_sd::kProtocol);
    const QByteArray id = QByteArray(dns_sd::kIdKey) + '=' + m_announcement.id.toLatin1();
    const QByteArray tls = QByteArray(dns_sd::kTlsKey) + "=1";
    AvahiStringList* txt =
        m_announcement.tls
            ? avahi_string_list_new(proto.constData(), id.constData(), tls.constData(), nullptr)
            : avahi_string_list_new(proto.constData(), id.constData(), nullptr);

    bool every = m_announcement.addresses.isEmpty();
    for (const QHostAddress& address : m_announcement.addresses)
        every = every || meansEvery(address);
    const QByteArray host = hostNameFor(m_announcement.id);
    QList<int> interfaces;
    int result = 0;
    if (every) {
        result = avahi_entry_group_add_service_strlst(
            m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), name.constData(),
            dns_sd::kServiceType, nullptr, nullptr, m_announcement.port, txt);
    } else {
        for (const QHostAddress& address : m_announcement.addresses) {
            const auto interface = interfaceOf(address);
            if (!interface)
                continue;
            AvahiAddress record = avahiAddress(address);
            // No reverse record: the address may be the machine's own, whose name it keeps.
            result =
                avahi_entry_group_add_address(m_group, *interface, AVAHI_PROTO_UNSPEC,
                                              AVAHI_PUBLISH_NO_REVERSE, host.constData(), &record);
            if (result < 0)
                break;
            if (!interfaces.contains(*interface))
                interfaces.append(*interface);
        }
        for (int interface : std::as_const(interfaces)) {
            if (result < 0)
                break;
            result = avahi_entry_group_add_service_strlst(
                m_group, interface, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), name.constData(),
                dns_sd::kServiceType, nullptr, host.constData(), m_announcement.port, txt);
        }
        if (interfaces.isEmpty() && result >= 0) {
            avahi_string_list_free(txt);
            fail(QStringLiteral("DNS-SD: no network interface has the addresses listened on"));
            return false;
        }
    }
    avahi_string_list_free(txt);
    if (result == AVAHI_ERR_COLLISION) {
        AnnouncerCallbacks::onGroup(m_group, AVAHI_ENTRY_GROUP_COLLISION, this);
        return true;
    }
    if (result >= 0)
        result = avahi_entry_group_commit(m_group);
    if (result < 0) {
        fail(dnsSdErrorText(result));
        return false;
    }
    return true;
}

void ServiceAnnouncer::fail(const QString& error)
{
    m_error = error;
    if (!m_starting)
        Q_EMIT failed(error);
}
