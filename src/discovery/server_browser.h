// SPDX-License-Identifier: MIT
#pragma once

#include "avahi_qt_poll.h"
#include "found_server.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

struct AvahiClient;
struct AvahiServiceBrowser;
struct AvahiServiceResolver;

// Browses the local network for TIRO servers with avahi-daemon, on the thread that makes it,
// and tells of each server as it is resolved and as it goes away. Browsing lasts until stop()
// or the object's end.
class ServerBrowser : public QObject {
    Q_OBJECT
public:
    explicit ServerBrowser(QObject* parent = nullptr);
    ~ServerBrowser() override;

    // Starts browsing. False when DNS-SD cannot be used (no system bus, no avahi-daemon), with
    // the reason in error(); a later loss of the daemon is told by `failed`.
    bool start();
    void stop();
    bool isBrowsing() const { return m_browser != nullptr; }
    // A line that names DNS-SD and the cause, for the user.
    QString error() const { return m_error; }

Q_SIGNALS:
    // A server was resolved, or resolved again with new values under the same key.
    void found(const FoundServer& server);
    void lost(const QString& key);
    // Every browse result known at the start has been reported; more may come later.
    void settled();
    void failed(const QString& error);

private:
    // avahi's callbacks, in the .cpp, with avahi's own signatures.
    friend struct BrowserCallbacks;
    // Hands `what` to the event loop: no receiver of a signal then runs inside avahi's
    // callbacks, where freeing the client (stop, start) is not allowed. Dropped when the
    // browsing it belongs to was stopped meanwhile.
    template <typename F> void later(F what);
    void fail(const QString& error);

    AvahiQtPoll m_poll;
    AvahiClient* m_client = nullptr;
    AvahiServiceBrowser* m_browser = nullptr;
    // The resolvers of one sighting still at work: one for an address of the family it was
    // seen over, one for any address. Each is freed once it has answered. `held` is an answer
    // of the other family, not told yet.
    struct Resolving {
        AvahiServiceResolver* ofFamily = nullptr;
        AvahiServiceResolver* ofAny = nullptr;
        std::optional<FoundServer> held;
        void free();
        bool done() const { return !ofFamily && !ofAny && !held; }
    };
    void tellHeld(const QString& key);
    QHash<QString, Resolving> m_resolving;
    QString m_error;
    quint64 m_generation = 0; // counts start() and stop(), to drop what a stopped run left
};

// The line for an avahi error code, naming DNS-SD.
QString dnsSdErrorText(int avahiError);
