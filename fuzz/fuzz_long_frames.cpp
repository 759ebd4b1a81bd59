// SPDX-License-Identifier: MIT
// The frame reader and codec at the frame size limit. Byte 0 seeds how the stream is cut into
// pieces; the rest is the stream, where byte 1 followed by a byte k stands for about half a frame
// limit of filler (half the limit less 128, plus k), so that short inputs reach the limit: two
// fillers of k = 128 make exactly 1 MiB.
#include "frame_stream.h"

#include "wire_format.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr char kFillerMarker = '\x01'; // never raw inside a JSON frame
constexpr qsizetype kMaxStreamBytes = 2 * wire::kMaxFrameBytes + 4096;

QByteArray streamOf(const uint8_t* data, size_t size)
{
    QByteArray stream;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == kFillerMarker && i + 1 < size) {
            const qsizetype filler = wire::kMaxFrameBytes / 2 - 128 + data[++i];
            if (stream.size() + filler <= kMaxStreamBytes)
                stream.append(filler, 'x');
            continue;
        }
        stream.append(char(data[i]));
    }
    return stream;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Qt's JSON reader would take most of the time on frames this long, so only the codec's own
    // invariants are checked here; fuzz_frames compares the two.
    checkFrameStream(streamOf(data + 1, size - 1), data[0], Reference::None);
    return 0;
}
