// SPDX-License-Identifier: MIT
#pragma once

#include "avahi_qt_poll.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

struct AvahiClient;
struct AvahiEntryGroup;

// What a TIRO server announces of itself.
struct Announcement {
    QString name;
    quint16 port = 0;
    QString id;
    // The addresses the server listens on. Only these are published, each on the interface
    // that has it, so that no panel is sent to an address where nothing answers; an address
    // that means every one (0.0.0.0, ::) publishes the machine's own.
    QList<QHostAddress> addresses;
    // Protocol 1 inside TLS 1.3 (proto=2, tls=1): `id` is then the key's.
    bool tls = false;
};

// Publishes one TIRO service with avahi-daemon, on the thread that makes it, for as long as the
// object lives. A name already taken on the network is replaced by avahi's next one ("NAME #2").
class ServiceAnnouncer : public QObject {
    Q_OBJECT
public:
    explicit ServiceAnnouncer(QObject* parent = nullptr);
    ~ServiceAnnouncer() override;

    // False when DNS-SD cannot be used or the announcement cannot be made, with the reason in
    // error(). The result on the network is told by `published` or `failed`.
    bool start(const Announcement& announcement);
    QString error() const { return m_error; }

Q_SIGNALS:
    void published(const QString& name);
    void failed(const QString& error);

private:
    friend struct AnnouncerCallbacks;
    bool addEntries();
    void fail(const QString& error);

    AvahiQtPoll m_poll;
    Announcement m_announcement;
    AvahiClient* m_client = nullptr;
    AvahiEntryGroup* m_group = nullptr;
    QString m_error;
    bool m_starting = false; // inside start(), which reports a failure by its result
};
