// Decoder throughput for the live receive path: 8-byte standard frames in gateway messages
// of varying length, read back in 4 KiB pieces that cut messages anywhere; and the worst of
// garbage, where every byte may begin a message, to show the cost of finding the next message
// stays bounded.
// Prints "decode_usb_frames_per_s: <value> frames/s" and
// "decode_usb_garbage_bytes_per_s: <value> bytes/s" on standard output; details on stderr.
#include "DiagRedirect.h"
#include "core/usb/UsbProtocol.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <random>
#include <unistd.h>
#include <vector>

namespace
{

struct Stream {
    std::vector<QByteArray> chunks;
    qint64 frames = 0;
};

const Stream &stream()
{
    static const Stream s = [] {
        Stream out;
        std::mt19937 rng(7);
        QByteArray bytes;
        quint16 tick = 0;
        while (bytes.size() < (4 << 20)) {
            const int n = 1 + int(rng() % 60);
            bytes += char(HDR_TYPE_REC);
            bytes += char(n);
            for (int k = 0; k < n; ++k) {
                bytes += char(0x08);
                const quint16 w = pkt_std_id_t::make(rng(), false).word;
                bytes += char(w);
                bytes += char(w >> 8);
                const quint8 step = quint8(1 + rng() % 40);
                tick = quint16(tick + step);
                if (k == 0) {
                    bytes += char(tick);
                    bytes += char(tick >> 8);
                } else {
                    bytes += char(step);
                }
                for (int d = 0; d < 8; ++d)
                    bytes += char(rng());
                ++out.frames;
            }
        }
        for (qsizetype at = 0; at < bytes.size(); at += 4096)
            out.chunks.push_back(bytes.mid(at, 4096));
        return out;
    }();
    return s;
}

void BM_DecodeUsbFrames(benchmark::State &state)
{
    const Stream &s = stream();
    std::vector<CanFrame> out;
    out.reserve(4096 / 12 + 16);
    qint64 frames = 0;
    for (auto _ : state) {
        UsbTimeBase tb;
        for (const QByteArray &chunk : s.chunks) {
            out.clear();
            rec_msg_parse(chunk, tb, out);
            frames += qint64(out.size());
            benchmark::DoNotOptimize(out.data());
        }
    }
    if (frames != s.frames * qint64(state.iterations())) state.SkipWithError("frames lost");
    state.counters["frames_per_s"] =
        benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeUsbFrames)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// 1 MiB of bytes that keep the decoder hunting: runs of record headers with the largest
// count, headers followed by internal records of 15 bytes, and random bytes.
const std::vector<QByteArray> &garbage()
{
    static const std::vector<QByteArray> chunks = [] {
        std::mt19937 rng(11);
        QByteArray bytes;
        while (bytes.size() < (1 << 20)) {
            const int kind = int(rng() % 3);
            for (int i = 0; i < 4096; ++i) {
                if (kind == 0)
                    bytes += char(i % 2 ? 0xFF : HDR_TYPE_REC);
                else if (kind == 1)
                    bytes += char(i % 3 == 0 ? HDR_TYPE_REC : i % 3 == 1 ? 0x40 | 15 : 0x02);
                else
                    bytes += char(rng());
            }
        }
        std::vector<QByteArray> out;
        for (qsizetype at = 0; at < bytes.size(); at += 4096)
            out.push_back(bytes.mid(at, 4096));
        return out;
    }();
    return chunks;
}

void BM_DecodeUsbGarbage(benchmark::State &state)
{
    const std::vector<QByteArray> &chunks = garbage();
    std::vector<CanFrame> out;
    qint64 bytes = 0;
    for (auto _ : state) {
        UsbTimeBase tb;
        for (const QByteArray &chunk : chunks) {
            out.clear();
            rec_msg_parse(chunk, tb, out);
            bytes += chunk.size();
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["bytes_per_s"] = benchmark::Counter(double(bytes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeUsbGarbage)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// Console output goes to stderr; the figure is kept for the one line on stdout.
class FigureReporter : public benchmark::ConsoleReporter
{
public:
    double framesPerSecond = 0;
    double garbageBytesPerSecond = 0;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred) continue;
            if (const auto it = run.counters.find("frames_per_s"); it != run.counters.end())
                framesPerSecond = it->second.value;
            if (const auto it = run.counters.find("bytes_per_s"); it != run.counters.end())
                garbageBytesPerSecond = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    // Skipped garbage is reported on the diagnostic channel, standard output: keep it away
    // from the figures.
    const int devNull = open("/dev/null", O_WRONLY);
    {
        const DiagRedirect quiet(devNull);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
    }
    close(devNull);
    std::printf("decode_usb_frames_per_s: %.0f frames/s\n", reporter.framesPerSecond);
    std::printf("decode_usb_garbage_bytes_per_s: %.0f bytes/s\n", reporter.garbageBytesPerSecond);
    return reporter.framesPerSecond > 0 && reporter.garbageBytesPerSecond > 0 ? 0 : 1;
}
