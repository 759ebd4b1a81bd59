// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <vector>

// The few POSIX socket calls the TCP link makes, kept in one place so that a port to another
// platform replaces this file only. Every call here returns at once, but receiveWaiting().
namespace netio {

struct Endpoint {
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = 0;
};

struct Resolution {
    std::vector<Endpoint> endpoints;
    int failure = 0; // a ConnectResult code when endpoints is empty
};

// Blocks for the name lookup; called only off the user-interface thread.
Resolution resolve(const QByteArray& host, quint16 port);

struct ConnectStart {
    int fd = -1;
    bool inProgress = false;
    int failure = 0; // a ConnectResult code when fd < 0
};

ConnectStart startConnect(const Endpoint& endpoint);
// The outcome of a connect that was in progress once the socket became writable: 0 when
// connected, else a ConnectResult code.
int finishConnect(int fd);
int connectFailureFor(int error);

void closeSocket(int fd);

// Bytes written, 0 when the socket cannot take any now, -1 when the connection is broken.
qsizetype sendSome(int fd, const char* data, qsizetype size);
// Bytes read, 0 when nothing is there now, -1 when the peer closed or the connection broke.
qsizetype receiveSome(int fd, char* buffer, qsizetype size);

// Lets receiveWaiting() sleep in the read itself for up to `slice`: one call where a wait for
// readiness and a read would be two, in the one place where that counts, a command's reply.
// Other calls on the socket still return at once.
bool enableWaitingReceive(int fd, std::chrono::milliseconds slice);
// As receiveSome(), but waits up to the slice for something to arrive; 0 when nothing did.
qsizetype receiveWaiting(int fd, char* buffer, qsizetype size);

// Waits for any of fds, or until the deadline (which may be forever).
void waitFor(pollfd* fds, int count, QDeadlineTimer deadline);

// Wakes a thread that sleeps in waitFor() from another thread.
class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    // False when the system had no pipe left to give; the link then never connects.
    bool isValid() const { return m_readFd >= 0; }
    int fd() const { return m_readFd; }
    void wake();
    void clear();

private:
    int m_readFd = -1;
    int m_writeFd = -1;
};

} // namespace netio
