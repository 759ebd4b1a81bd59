// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <thread>

// A relay between one client on loopback and a server. It counts the client's requests that the
// server has not yet answered: the most seen at once is the bound of requests in flight as a
// server meets it. Given a delay, it holds every piece of the stream that long in each direction
// before passing it on, without holding up the pieces behind it, as a network path would: a
// round trip then takes twice the delay longer. It runs on a thread of its own.
class Relay {
public:
    explicit Relay(std::chrono::microseconds delayEachWay = std::chrono::microseconds(0))
        : m_delay(delayEachWay)
    {
    }
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // Listens on a free loopback port for one client, which it relays to the server at
    // `serverHost` (an IPv4 address), `serverPort`.
    bool start(quint16 serverPort, const char* serverHost = "127.0.0.1");
    quint16 port() const { return m_port; }

    // Set before start(): the first request whose line holds `marker` has its time taken, as it
    // reaches the server's end of the path (the relay's own delay included).
    void watchFor(const QByteArray& marker) { m_marker = marker; }
    // That time on the steady clock, in nanoseconds since its epoch; 0 until it came.
    qint64 markerReachedNs() const { return m_markerReachedNs.load(); }

    // Since the last reset: the most requests sent and not yet answered at one time.
    qint64 mostInFlight() const { return m_mostInFlight.load(); }
    void resetMostInFlight() { m_mostInFlight.store(m_inFlight.load()); }

private:
    void relay(int listener);
    void countRequest();

    std::chrono::microseconds m_delay;
    quint16 m_port = 0;
    quint16 m_serverPort = 0;
    in_addr_t m_serverHost = 0;
    int m_wake[2] = {-1, -1}; // written to, on destruction, to end the relay's wait
    std::thread m_thread;
    std::atomic<qint64> m_inFlight{0};
    std::atomic<qint64> m_mostInFlight{0};
    QByteArray m_marker;
    std::atomic<qint64> m_markerReachedNs{0};
};
