// Feeds arbitrary bytes to one capture reader (TVR_FUZZ_FORMAT). Besides memory errors it
// checks that the reader ends within a bound of steps, that every failure has a message,
// that every frame is one the format can hold, and that the frames read survive a trip
// through the same format's writer and reader unchanged.
#include "core/capture/CaptureFormat.h"

#include <QBuffer>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool readAll(const QByteArray &bytes, std::vector<CanFrame> &frames, qsizetype bound)
{
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    const std::unique_ptr<CaptureReader> r = makeCaptureReader(CaptureFormat::TVR_FUZZ_FORMAT);
    if (!r->begin(&buf)) {
        check(bool(r->error()), "a refused file has a message");
        return false;
    }
    CanFrame f;
    for (qsizetype steps = 0;; ++steps) {
        check(steps <= bound, "the reader ends");
        const CaptureReader::Step s = r->next(f);
        if (s == CaptureReader::End) return true;
        if (s == CaptureReader::Error) {
            check(bool(r->error()), "a failure has a message");
            return false;
        }
        check(f.len <= CanFrame::kMaxData && f.dlc <= 15, "length within bounds");
        check(!f.rmt || f.len == 0, "remote frames hold no data");
        check(f.id <= (f.ext ? CanFrame::kExtIdMask : CanFrame::kStdIdMask), "identifier fits");
        frames.push_back(f);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    std::vector<CanFrame> frames;
    readAll(bytes, frames, bytes.size() + 1);

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const std::unique_ptr<CaptureWriter> w = makeCaptureWriter(CaptureFormat::TVR_FUZZ_FORMAT);
    check(w->begin(&out, CaptureHeader()), "writer begins");
    for (const CanFrame &f : frames)
        check(w->write(f), "writer takes every frame read");
    check(w->finish(), "writer finishes");

    std::vector<CanFrame> again;
    if (!frames.empty()) {
        check(readAll(out.data(), again, out.data().size() + 1), "written file reads back");
        check(again.size() == frames.size(), "same frame count");
        for (size_t i = 0; i < frames.size(); ++i) {
            const CanFrame &a = frames[i];
            const CanFrame &b = again[i];
            check(a.id == b.id && a.ext == b.ext && a.rmt == b.rmt, "same identifier");
            check(a.len == b.len && std::memcmp(a.data, b.data, a.len) == 0, "same data");
        }
    }
    return 0;
}
