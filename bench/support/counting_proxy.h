// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <atomic>
#include <thread>

// A loopback relay between one client and a server that counts the client's requests that the
// server has not yet answered: the most seen at once is the bound of requests in flight as a
// server meets it. Each frame is looked at on its way, so it watches an extra, untimed run.
class CountingProxy {
public:
    CountingProxy() = default;
    ~CountingProxy();
    CountingProxy(const CountingProxy&) = delete;
    CountingProxy& operator=(const CountingProxy&) = delete;

    // Listens on a free loopback port for one client, which it relays to `serverPort`.
    bool start(quint16 serverPort);
    quint16 port() const { return m_port; }

    // Since the last reset: the most requests sent and not yet answered at one time.
    qint64 mostInFlight() const { return m_mostInFlight.load(); }
    void resetMostInFlight() { m_mostInFlight.store(m_inFlight.load()); }

private:
    void relay(int listener);

    quint16 m_port = 0;
    quint16 m_serverPort = 0;
    int m_wake[2] = {-1, -1}; // written to, on destruction, to end the relay's wait
    std::thread m_thread;
    std::atomic<qint64> m_inFlight{0};
    std::atomic<qint64> m_mostInFlight{0};
};
