// SPDX-License-Identifier: MIT
#pragma once

#include "wire_format.h"

#include <QString>

#include <optional>

// The fastest a synchronous client of the wire format can be: one plain blocking socket, no
// thread, no event loop. Each query writes its frame and blocks in recv() until the reply with
// its id; pushed events are read and dropped on the way. The benchmarks hold the panel against it.
class BlockingClient {
public:
    BlockingClient() = default;
    ~BlockingClient();
    BlockingClient(const BlockingClient&) = delete;
    BlockingClient& operator=(const BlockingClient&) = delete;

    // Connects to the loopback port and reads the greeting; false when either fails.
    bool connect(quint16 port);
    void close();

    // The reply text, or no value when the connection fails or sends what is no frame.
    std::optional<QString> query(const QString& command);

    qint64 skippedFrames() const { return m_skippedFrames; }

private:
    bool writeAll(const QByteArray& bytes);
    std::optional<wire::ServerFrame> readFrame();

    int m_fd = -1;
    qint64 m_lastId = 0;
    qint64 m_skippedFrames = 0;
    wire::LineReader m_reader;
};
