// Feeds arbitrary bytes through rec_msg_parse in arbitrary chunks with arbitrary arrival times
// (pauses included) and, now and then, observed idle times that disagree with them, then flushes.
// Besides memory errors it checks what holds for any input: the carried tail stays bounded, the
// counters only grow and never count a byte twice, no byte is decoded into two frames, and every
// frame is well formed.
#include "core/usb/UsbProtocol.h"

#include <algorithm>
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

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Skipped bytes and dropped records write diagnostic lines; keep them out of the way.
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    // Byte 0 seeds the chunk lengths and gaps, byte 1 the starting reference tick.
    uint32_t seed = data[0] * 2654435761u + 1;
    const qint64 r0 = data[1] == 0xFF ? -1 : qint64(data[1]) * 257;
    const char *bytes = reinterpret_cast<const char *>(data + 2);
    const qsizetype n = qsizetype(size - 2);
    const bool timed = data[0] & 1;
    const bool idleKnown = data[0] & 2;

    UsbTimeBase tb;
    tb.pkt_ts_tick_old = r0;
    std::vector<CanFrame> out;
    qint64 now = 0;
    qsizetype at = 0;
    qint64 discarded = 0;
    qint64 lost = 0;
    while (at < n) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype len = std::min<qsizetype>(n - at, qsizetype((seed >> 16) % 64));
        // Gaps from 0.1 ms up to about 0.8 s: below and above every deadline.
        now += qint64(100000) << ((seed >> 8) % 14);
        const qint64 idle = idleKnown ? (qint64(100000) << ((seed >> 24) % 14)) - 100000 : -1;
        rec_msg_parse(bytes + at, len, tb, out, timed ? now : -1, idle);
        check(tb.carry.size() <= kUsbMaxRecMsgSize, "carry bounded");
        check(tb.discardedBytes >= discarded && tb.lostRecords >= lost, "counters only grow");
        discarded = tb.discardedBytes;
        lost = tb.lostRecords;
        at += len;
    }
    if (timed) rec_msg_parse(nullptr, 0, tb, out, now + 10000000000LL);
    rec_msg_flush(tb, out);
    check(tb.carry.isEmpty(), "flush empties the carry");
    check(tb.discardedBytes >= discarded && tb.lostRecords >= lost, "counters only grow");
    check(tb.discardedBytes <= n, "no byte skipped twice");
    // A frame record takes at least 4 bytes (status, standard identifier, 1-byte timestamp).
    check(qint64(out.size()) * 4 <= n, "no byte decoded twice");
    for (const CanFrame &f : out) {
        check(f.len <= 15 && (!f.rmt || f.len == 0), "shown length");
        check(f.id <= (f.ext ? 0x1FFFFFFFu : 0x7FFu), "identifier width");
    }
    check(tb.pkt_ts_tick_old < 65536, "reference tick is 16-bit");
    return 0;
}
