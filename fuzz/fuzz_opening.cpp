// SPDX-License-Identifier: MIT
// What the panel reads of a server before a TLS handshake ends: the first line, in plain text,
// that says whether the server is plain (the greeting of protocol 1), invites to TLS, or is no
// TIRO server, and whatever follows it before the handshake, which must be nothing. Byte 0 cuts
// the stream into pieces of 1 to 256 bytes (0: whole); the rest is the stream.
#include "fuzz_check.h"
#include "tls_client.h"
#include "wire_format.h"

#include <cstddef>
#include <cstdint>

namespace {

// The line as the panel reads it, fed in pieces of `piece` bytes; whatever the pieces, the same.
std::optional<QByteArray> firstLine(const QByteArray& stream, qsizetype piece, qsizetype* pending)
{
    wire::LineReader reader;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        reader.append(stream.mid(at, piece));
        if (const std::optional<QByteArray> line = reader.next()) {
            // What came after the line in this piece, and the pieces after it.
            *pending = reader.pending() + std::max<qsizetype>(0, stream.size() - (at + piece));
            return line;
        }
        if (reader.overflowed())
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const qsizetype piece = data[0] == 0 ? std::max<qsizetype>(1, stream.size()) : data[0];
    qsizetype pending = 0;
    const std::optional<QByteArray> line = firstLine(stream, piece, &pending);
    const qsizetype end = stream.indexOf('\n');
    FUZZ_CHECK(line.has_value() == (end >= 0 && end <= wire::kMaxFrameBytes + 1));
    if (!line)
        return 0;
    qsizetype wholePending = 0;
    FUZZ_CHECK(firstLine(stream, std::max<qsizetype>(1, stream.size()), &wholePending) == line);
    // Every byte after the line is seen, so that none slips into the handshake.
    FUZZ_CHECK(pending == stream.size() - (end + 1));
    const tls_client::FirstLine kind = tls_client::classify(*line);
    const std::optional<wire::ServerFrame> frame = wire::decodeServerFrame(*line);
    const auto* hello = frame ? std::get_if<wire::Hello>(&*frame) : nullptr;
    FUZZ_CHECK((kind == tls_client::FirstLine::Greeting) ==
               (hello && hello->protocol == wire::kProtocol));
    FUZZ_CHECK((kind == tls_client::FirstLine::TlsInvitation) ==
               (hello && hello->protocol == wire::kTlsProtocol));
    FUZZ_CHECK(tls_client::classify(wire::encodeTlsInvitation().chopped(1)) ==
               tls_client::FirstLine::TlsInvitation);
    return 0;
}
