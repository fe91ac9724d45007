/*
 * Builds the gateway's record messages and the host's send bursts, measures and decodes host
 * messages, and names command messages. A record message is a header byte, a count byte and then
 * records, each a status byte (data length in the low nibble, 0x10 remote, 0x20 extended, 0x40
 * internal), a 2- or 4-byte little-endian identifier word and the data. Both builders share
 * appendIdWord, statusOf and paddedData, so their records differ only by the gateway's timestamp
 * bytes. decodeHostBurst, commandKind and describeCommand read fixed offsets, so they expect a
 * message whose full length hostMessageLength has already reported.
 */
#include "UsbWire.h"

namespace UsbWire
{

// Extended ids are shifted by 3 and standard ids by 5, with the echo flag in bit 0; e.g. standard
// id 0x123 with echo gives 0x2461, written 61 24.
static void appendIdWord(QByteArray &out, const SimFrame &f)
{
    if (f.ext) {
        const uint32_t w = ((f.id & 0x1FFFFFFFu) << 3) | (f.echo ? 1u : 0u);
        for (int i = 0; i < 4; ++i)
            out.append(char((w >> (8 * i)) & 0xFF));
    } else {
        const uint16_t w = uint16_t(((f.id & 0x7FFu) << 5) | (f.echo ? 1u : 0u));
        out.append(char(w & 0xFF));
        out.append(char(w >> 8));
    }
}

// The length is masked to 4 bits, so it is 0..15; e.g. len 8, extended, not remote gives 0x28.
static uint8_t statusOf(const SimFrame &f)
{
    return uint8_t((f.len & 0x0F) | (f.rmt ? 0x10 : 0) | (f.ext ? 0x20 : 0));
}

// The data is cut or zero-padded to exactly len bytes, so a reader can size each record from its
// status byte alone; e.g. len 4 with data 01 02 gives 01 02 00 00.
static QByteArray paddedData(const SimFrame &f)
{
    QByteArray d = f.data.left(f.len);
    if (d.size() < f.len) d.append(QByteArray(f.len - d.size(), '\0'));
    return d;
}

QByteArray buildGatewayMessage(const QList<GatewayRecord> &records)
{
    QByteArray out;
    out.append(char(kHdrRec));
    // Only the low byte of the count is written, so 256 records would be written as a count of 0.
    out.append(char(records.size() & 0xFF));
    bool first = true;
    uint64_t prevTick = 0;
    for (const GatewayRecord &r : records) {
        // Internal records carry no identifier or tick and leave first and prevTick alone, so the
        // next frame record's tick is measured from the last frame record.
        if (r.internal) {
            out.append(char(0x40 | (r.innerLen & 0x0F)));
            out.append(char(0xA5)); // two filler bytes a reader must skip
            out.append(char(0x5A));
            for (int i = 0; i < (r.innerLen & 0x0F); ++i)
                out.append(char(0xC0 + i));
            continue;
        }
        out.append(char(statusOf(r.frame)));
        appendIdWord(out, r.frame);
        // Example: ticks 70000, 70010, 70400 give 0x1170 (70000 & 0xFFFF = 4464) written 70 11,
        // then 10, then 255 in place of 390; a tick lower than the previous one gives 0.
        if (first) {
            const uint16_t t = uint16_t(r.tick & 0xFFFF);
            out.append(char(t & 0xFF));
            out.append(char(t >> 8));
            first = false;
        } else {
            const uint64_t d = r.tick >= prevTick ? r.tick - prevTick : 0;
            out.append(char(d > 255 ? 255 : d));
        }
        prevTick = r.tick;
        out.append(paddedData(r.frame));
    }
    return out;
}

QByteArray buildHostBurst(const QList<SimFrame> &frames)
{
    QByteArray out;
    out.append(char(kHdrRec));
    out.append(char(frames.size() & 0xFF));
    for (const SimFrame &f : frames) {
        out.append(char(statusOf(f)));
        appendIdWord(out, f);
        out.append(paddedData(f));
    }
    return out;
}

int hostMessageLength(const QByteArray &buf)
{
    if (buf.isEmpty()) return 0;
    const auto b0 = uint8_t(buf[0]);
    // A command message is complete at kCommandSize bytes, but only if its second byte is 0x01.
    if (b0 == kHdrDev) {
        if (buf.size() < 2) return 0;
        if (uint8_t(buf[1]) != 0x01) return -1;
        return buf.size() >= kCommandSize ? kCommandSize : 0;
    }
    if (b0 != kHdrRec) return -1;
    if (buf.size() < 2) return 0;
    const int n = uint8_t(buf[1]);
    qsizetype p = 2;
    // Only status bytes are read while walking, so 0 comes back as soon as a status byte or a
    // record's tail has not arrived yet; e.g. 02 01 08 with a standard id needs 2 + 1 + 2 + 8 = 13
    // bytes.
    for (int i = 0; i < n; ++i) {
        if (p >= buf.size()) return 0;
        const auto st = uint8_t(buf[p]);
        const int dlen = st & 0x0F;
        if (st & 0x40)
            p += 1 + 2 + dlen;
        else
            p += 1 + ((st & 0x20) ? 4 : 2) + dlen;
    }
    return p <= buf.size() ? int(p) : 0;
}

QList<SimFrame> decodeHostBurst(const QByteArray &msg)
{
    QList<SimFrame> out;
    const int n = uint8_t(msg[1]);
    qsizetype p = 2;
    for (int i = 0; i < n; ++i) {
        const auto st = uint8_t(msg[p++]);
        const int dlen = st & 0x0F;
        if (st & 0x40) {
            p += 2 + dlen;
            continue;
        }
        SimFrame f;
        f.ext = st & 0x20;
        f.rmt = st & 0x10;
        f.len = dlen;
        uint32_t w = 0;
        const int idSize = f.ext ? 4 : 2;
        for (int b = 0; b < idSize; ++b)
            w |= uint32_t(uint8_t(msg[p + b])) << (8 * b);
        p += idSize;
        f.echo = w & 1;
        // For standard ids bits 1..4 of the word are dropped, mirroring the shift by 5 in
        // appendIdWord.
        f.id = f.ext ? w >> 3 : (w >> 5) & 0x7FF;
        f.data = msg.mid(p, dlen);
        p += dlen;
        out.append(f);
    }
    return out;
}

static const struct {
    uint8_t b0, b1;
    const char *name;
} kBitRates[] = {{0x14, 0x00, "1M"},   {0x16, 0x00, "800K"}, {0x1C, 0x00, "500K"},
                 {0x1C, 0x01, "250K"}, {0x4D, 0xC1, "200K"}, {0x1C, 0x03, "125K"},
                 {0x4D, 0x03, "100K"}, {0x4D, 0x07, "50K"},  {0x4D, 0x13, "20K"},
                 {0x4D, 0x27, "10K"}};

QByteArray commandKind(const QByteArray &msg)
{
    const auto sub = uint8_t(msg[2]);
    const auto func = uint8_t(msg[3]);
    // Bytes 5..17 must all be zero for a bus command, while a bitrate command is recognized from
    // bytes 2 and 3 alone.
    bool restZero = true;
    for (int i = 5; i < kCommandSize; ++i)
        restZero = restZero && msg[i] == 0;
    if (func == 2 && sub == 1) return "bitrate";
    // Byte 4 above 1 makes an otherwise matching bus command "other".
    if (func == 2 && sub == 3 && restZero && uint8_t(msg[4]) <= 1)
        return msg[4] ? "bus-open" : "bus-close";
    return "other";
}

QByteArray describeCommand(const QByteArray &msg)
{
    const QByteArray kind = commandKind(msg);
    if (kind == "bitrate") {
        QByteArray name = "unknown";
        // A pair of bytes 4 and 5 absent from kBitRates keeps the name "unknown".
        for (const auto &r : kBitRates) {
            if (uint8_t(msg[4]) == r.b0 && uint8_t(msg[5]) == r.b1) name = r.name;
        }
        return "kind=bitrate rate=" + name;
    }
    if (kind == "other")
        return "kind=other func=" + QByteArray::number(uint8_t(msg[3])) +
               " sub=" + QByteArray::number(uint8_t(msg[2]));
    return "kind=" + kind;
}

} // namespace UsbWire
