// SPDX-License-Identifier: MIT
// Nanoseconds per frame of the codec's hot paths: the simulator decodes a command and encodes its
// reply for every request, and the panel decodes every reply and event. Each figure is the median
// of several runs of a tight loop over frames shaped like a playlist load's.
//
//   wire_codec_bench [frames per run, default 200000] [runs, default 7]
#include "run_stats.h"
#include "wire_format.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the optimiser from dropping work whose result nobody reads.
volatile qsizetype g_sink = 0;

struct Figure {
    double nanoseconds; // the median of the runs
    double spread;      // percent of the median
};

template <typename Work> Figure nanosecondsPerFrame(int frames, int runs, Work work)
{
    std::vector<double> figures;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        for (int i = 0; i < frames; ++i)
            g_sink = g_sink + work(i);
        const std::chrono::duration<double, std::nano> took = Clock::now() - start;
        figures.push_back(took.count() / frames);
    }
    return {median(figures), spreadPercent(figures)};
}

void report(const char* name, Figure figure)
{
    std::printf("%-30s %8.1f ns/frame %10.0f frames/s  spread %3.0f%%\n", name, figure.nanoseconds,
                1e9 / figure.nanoseconds, figure.spread);
    std::printf("RESULT wire_codec %s ns_per_frame=%.1f\n", name, figure.nanoseconds);
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    if (frames <= 0 || runs <= 0) {
        std::fprintf(stderr, "usage: %s [frames per run] [runs]\n", argv[0]);
        return 2;
    }

    const QString command = QStringLiteral("WS_SS_CMD dovrax sendex cdj:playlist_getitem[12345]");
    const QByteArray commandLine = wire::encodeCommand(12345, command).chopped(1);
    const QString reply = QStringLiteral("ok");
    const QString itemText = QString::fromUtf8(
        "playlist_item[\"12345\",\"Ines Marlowe Trio\",\"Blue Hours \xe2\x80\x94 live\",\"6:12\"]");
    const QByteArray replyLine = wire::encodeReply(12345, reply).chopped(1);
    const QByteArray eventLine = wire::encodeEvent(QStringLiteral("cdjr"), itemText).chopped(1);

    report("decodeCommand", nanosecondsPerFrame(frames, runs, [&](int) {
               return wire::decodeCommand(commandLine)->command.size();
           }));
    report("encodeReply", nanosecondsPerFrame(frames, runs, [&](int i) {
               return wire::encodeReply(i + 1, reply).size();
           }));
    report("decodeCommand+encodeReply", nanosecondsPerFrame(frames, runs, [&](int) {
               const auto decoded = wire::decodeCommand(commandLine);
               return wire::encodeReply(decoded->id, reply).size();
           }));
    report("decodeServerFrame(reply)", nanosecondsPerFrame(frames, runs, [&](int) {
               return qsizetype(wire::decodeServerFrame(replyLine)->index());
           }));
    report("decodeServerFrame(event)", nanosecondsPerFrame(frames, runs, [&](int) {
               return qsizetype(wire::decodeServerFrame(eventLine)->index());
           }));
    report("encodeEvent", nanosecondsPerFrame(frames, runs, [&](int) {
               return wire::encodeEvent(QStringLiteral("cdjr"), itemText).size();
           }));
    return 0;
}
