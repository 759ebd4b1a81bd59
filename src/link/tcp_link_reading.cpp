// SPDX-License-Identifier: MIT
// The reading and writing of frames, shared by the I/O thread and a call that waits for its
// replies, whichever holds readMutex.
#include "tcp_link_state.h"

namespace {

// Reads per call, so that a flood still lets the reader look at its deadlines and limits.
constexpr int kReadsPerCall = 16;

} // namespace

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

QString plainReason(const QByteArray& reason)
{
    const qsizetype details = reason.indexOf(':');
    return QString::fromUtf8(details < 0 ? reason : reason.first(details));
}

TcpLink::State::Received TcpLink::State::receiveFrames(int fd, Reader who, FirstRead first)
{
    Received received;
    bool more = true; // the last read filled the chunk: the socket may hold more
    for (int round = 0;; ++round) {
        while (const std::optional<QByteArray> line = reader.next()) {
            std::optional<wire::ServerFrame> frame = wire::decodeServerFrame(*line);
            if (!frame) {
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
        // Counted before each read, so that the frames in hand count too.
        applyFrames(received.frames);
        received.frames.clear();
        {
            std::lock_guard lock(mutex);
            if (!mayRead(who))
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
    std::lock_guard lock(mutex);
    for (wire::ServerFrame& frame : frames) {
        if (auto* event = std::get_if<wire::Event>(&frame)) {
            const qsizetype bytes = heldBytes(*event);
            undelivered.fetch_add(1);
            const qsizetype held = undeliveredBytes.fetch_add(bytes) + bytes;
            if (held > peakUndeliveredBytes.load())
                peakUndeliveredBytes.store(held);
            queue(std::move(*event));
        } else if (auto* answer = std::get_if<wire::Reply>(&frame)) {
            if (!inFlight.answer(answer->id, std::move(answer->reply)))
                qCDebug(lcTcpLink) << "discarded the reply to request" << answer->id;
        }
    }
    frames.clear();
}

// With mutex held. The I/O thread stops at either bound; a call reads on past the count, or a
// full backlog would hold back the very reply that lets the user-interface thread drain it, but
// never past the bytes: its wait then ends at its deadline, as for a server that stalls.
bool TcpLink::State::mayRead(Reader who)
{
    const auto within = [&](std::size_t count, qsizetype bytes) {
        return bytes + kReadRoom <= limits.undeliveredBytes &&
               (who == Reader::Call || count < kPauseReadingAt);
    };
    if (within(undelivered.load(), undeliveredBytes.load())) {
        if (who == Reader::Io)
            readingPaused.store(false);
        return true;
    }
    if (who == Reader::Call)
        return false;
    // Paused first, then looked again: either this look sees delivery's progress, or delivery
    // sees the pause and wakes this thread.
    readingPaused.store(true);
    if (undelivered.load() <= kResumeReadingAt &&
        undeliveredBytes.load() <= limits.undeliveredBytes / 2) {
        readingPaused.store(false);
        return true;
    }
    return false;
}

bool TcpLink::State::writeUnsent(int fd)
{
    if (unsentOut.isEmpty())
        return true;
    const qsizetype sent = netio::sendSome(fd, unsentOut.constData(), unsentOut.size());
    if (sent < 0)
        return false;
    if (sent == unsentOut.size())
        unsentOut.clear();
    else
        unsentOut.remove(0, sent);
    return true;
}
