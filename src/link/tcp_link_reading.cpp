// SPDX-License-Identifier: MIT
// The reading of frames, shared by the I/O thread and a SendCommand that waits for its reply,
// whichever holds readMutex.
#include "tcp_link_state.h"

#include <QMetaObject>

namespace {

// Reads per call, so that a flood still lets the I/O thread look at its requests and limits.
constexpr int kReadsPerCall = 16;

QByteArray escapedStart(const QByteArray& line)
{
    constexpr qsizetype kShown = 80;
    QByteArray shown;
    for (const char byte : line.left(kShown)) {
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 0x20 && value < 0x7f && byte != '\\')
            shown.append(byte);
        else
            shown.append("\\x").append(QByteArray::number(value, 16).rightJustified(2, '0'));
    }
    if (line.size() > kShown)
        shown.append("...");
    return shown;
}

} // namespace

TcpLink::State::Received TcpLink::State::receiveFrames(int fd, bool mayPause, FirstRead first)
{
    Received received;
    bool more = true; // the last read filled the chunk: the socket may hold more
    for (int round = 0;; ++round) {
        while (const std::optional<QByteArray> line = reader.next()) {
            std::optional<wire::ServerFrame> frame = wire::decodeServerFrame(*line);
            if (!frame) {
                // The start of the line, escaped, tells a server's author what went wrong.
                received.fault = "a frame that is not valid arrived: " + escapedStart(*line);
                return received;
            }
            received.frames.push_back(std::move(*frame));
        }
        if (reader.overflowed()) {
            received.fault = "a frame longer than 1 MiB arrived";
            return received;
        }
        if (!more || round == kReadsPerCall)
            return received;
        if (mayPause && round > 0) {
            std::lock_guard lock(mutex);
            if (!mayRead())
                return received;
        }
        const qsizetype count = round == 0 && first == FirstRead::Waiting
                                    ? netio::receiveWaiting(fd, chunk.data(), kChunkBytes)
                                    : netio::receiveSome(fd, chunk.data(), kChunkBytes);
        if (count < 0)
            received.closed = true;
        if (count <= 0)
            return received;
        reader.append(QByteArray::fromRawData(chunk.data(), count));
        more = count == kChunkBytes;
    }
}

void TcpLink::State::applyFrames(std::vector<wire::ServerFrame>& frames)
{
    if (frames.empty())
        return;
    bool post = false;
    {
        std::lock_guard lock(mutex);
        for (wire::ServerFrame& frame : frames) {
            if (auto* event = std::get_if<wire::Event>(&frame)) {
                arrived.push_back(std::move(*event));
                undelivered.fetch_add(1);
            } else if (auto* answer = std::get_if<wire::Reply>(&frame)) {
                // A reply to any other id is late, its command already given up: never the
                // reply of a later command.
                if (awaitedId != 0 && answer->id == awaitedId) {
                    reply = std::move(answer->reply);
                    awaitedId = 0;
                } else {
                    qCDebug(lcTcpLink) << "discarded the reply to request" << answer->id;
                }
            }
        }
        if (!arrived.empty() && !deliveryPosted) {
            deliveryPosted = true;
            post = true;
        }
    }
    if (post)
        postDelivery();
}

void TcpLink::State::postDelivery()
{
    QMetaObject::invokeMethod(
        &link, [this] { deliverEvents(); }, Qt::QueuedConnection);
}
