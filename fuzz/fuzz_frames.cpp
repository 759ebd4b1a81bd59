// SPDX-License-Identifier: MIT
// The frame reader and codec on any bytes a peer may send, in frames of ordinary length. Byte 0
// seeds how the stream is cut into pieces; the rest is the stream. Frames near the size limit
// have a target of their own (fuzz_long_frames), so that this one stays fast.
#include "frame_stream.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    checkFrameStream(stream, data[0], Reference::QtJson);
    return 0;
}
