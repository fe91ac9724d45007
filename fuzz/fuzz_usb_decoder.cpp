// Feeds arbitrary bytes through rec_msg_parse in arbitrary chunks. Besides memory errors it
// checks that chunking never changes the result: the frames and the time base of a chunked
// decode equal those of decoding the same bytes in one piece.
#include "core/usb/UsbProtocol.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool sameFrames(const std::vector<UsbDecodedFrame> &a, const std::vector<UsbDecodedFrame> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const UsbDecodedFrame &x = a[i];
        const UsbDecodedFrame &y = b[i];
        if (x.id != y.id || x.ext != y.ext || x.rmt != y.rmt || x.len != y.len
            || x.tickSum != y.tickSum || std::memcmp(x.data, y.data, x.len) != 0)
            return false;
    }
    return true;
}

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
    // Dropped records write diagnostic lines; keep them out of the fuzzer's way.
    if (!std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // Byte 0 seeds the chunk lengths, byte 1 the starting reference tick.
    uint32_t seed = data[0] * 2654435761u + 1;
    const qint64 r0 = data[1] == 0xFF ? -1 : qint64(data[1]) * 257;
    const char *bytes = reinterpret_cast<const char *>(data + 2);
    const qsizetype n = qsizetype(size - 2);

    UsbTimeBase whole;
    whole.pkt_ts_tick_old = r0;
    std::vector<UsbDecodedFrame> wholeOut;
    rec_msg_parse(bytes, n, whole, wholeOut);
    const QByteArray wholeCarry = whole.carry;
    rec_msg_flush(whole, wholeOut);

    UsbTimeBase chunked;
    chunked.pkt_ts_tick_old = r0;
    std::vector<UsbDecodedFrame> chunkedOut;
    qsizetype at = 0;
    while (at < n) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype len = std::min<qsizetype>(n - at, qsizetype((seed >> 16) % 64));
        rec_msg_parse(bytes + at, len, chunked, chunkedOut);
        check(chunked.carry.size() < kUsbMaxRecMsgSize, "carry bounded");
        at += len;
    }
    check(chunked.carry == wholeCarry, "same carried tail");
    rec_msg_flush(chunked, chunkedOut);

    check(sameFrames(wholeOut, chunkedOut), "chunking changes no frame");
    check(whole.pkt_ts_tick_sum == chunked.pkt_ts_tick_sum, "same tick sum");
    check(whole.pkt_ts_tick_old == chunked.pkt_ts_tick_old, "same reference tick");
    for (const UsbDecodedFrame &f : wholeOut) {
        check(f.len <= 15 && (!f.rmt || f.len == 0), "shown length");
        check(f.id <= (f.ext ? 0x1FFFFFFFu : 0x7FFu), "identifier width");
    }
    check(whole.pkt_ts_tick_old < 65536, "reference tick is 16-bit");
    return 0;
}
