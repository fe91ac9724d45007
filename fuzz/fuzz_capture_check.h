#pragma once

// Shared by the binary capture fuzz targets: reads arbitrary bytes with a reader, checks
// every frame and the outcome, then writes the frames with the matching writer and reads
// them back, which must give the same frames.
#include "core/capture/CaptureFormat.h"

#include <QBuffer>
#include <QList>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fuzzcheck
{

inline void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

inline QList<CanFrame> readAll(CaptureReader &reader, const QByteArray &bytes, bool mustEnd)
{
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    QList<CanFrame> frames;
    if (!reader.begin(&buf)) {
        check(bool(reader.error()), "a refused file has a reason");
        check(!mustEnd, "our own file is accepted");
        return frames;
    }
    CanFrame f;
    for (;;) {
        const CaptureReader::Step s = reader.next(f);
        if (s == CaptureReader::End) break;
        if (s == CaptureReader::Error) {
            check(bool(reader.error()), "an error has a reason");
            check(!mustEnd, "our own file reads to its end");
            check(reader.next(f) == CaptureReader::Error, "an error stays");
            break;
        }
        check(f.len <= 8 && f.dlc <= 15, "classic length");
        check(!f.rmt || f.len == 0, "a remote frame holds no data");
        check(f.id <= (f.ext ? CanFrame::kExtIdMask : CanFrame::kStdIdMask), "identifier range");
        check(std::isfinite(f.time), "finite time");
        frames << f;
    }
    check(std::isfinite(reader.header().startEpoch), "finite start");
    return frames;
}

inline void roundTrip(CaptureReader &reader, CaptureWriter &writer, const QByteArray &bytes)
{
    const QList<CanFrame> frames = readAll(reader, bytes, false);
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    CaptureHeader h = reader.header();
    check(writer.begin(&out, h), "writer begins");
    for (const CanFrame &f : frames)
        check(writer.write(f), "writer takes every frame read");
    check(writer.finish(), "writer finishes");
    const QList<CanFrame> again = readAll(reader, out.data(), true);
    check(again.size() == frames.size(), "same frame count after writing");
    for (int i = 0; i < frames.size(); ++i) {
        const CanFrame &a = frames[i];
        const CanFrame &b = again[i];
        check(a.sameContent(b) && a.channel == b.channel, "same frame after writing");
        // A data frame's length beyond the bytes a packet held is not kept.
        if (a.rmt || a.len == a.dlc || a.len == 8) check(a.dlc == b.dlc, "same DLC after writing");
    }
}

} // namespace fuzzcheck
