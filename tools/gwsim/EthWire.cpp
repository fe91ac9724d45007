/*
 * Builds and parses the gateway's frame records and checks the zero-padded dotted address form.
 * encodeRecord writes one record for one frame. decodeRecords walks a datagram one record at a
 * time and stops at the first record that does not fit, so the caller gets either every record or
 * the offset to report.
 */
#include "EthWire.h"

namespace EthWire
{

QByteArray encodeRecord(const SimFrame &f)
{
    QByteArray out;
    const int len = f.len & 0x0F;
    out.append(char((f.ext ? 0x80 : 0) | (f.rmt ? 0x40 : 0) | len));
    for (int i = 3; i >= 0; --i)
        out.append(char((f.id >> (8 * i)) & 0xFF));
    // A remote frame sends an all-zero field even when f.data holds bytes.
    QByteArray data = f.rmt ? QByteArray() : f.data.left(len);
    // The data field is never shorter than 8 bytes: len 3 gives 3 data bytes and 5 zero bytes,
    // while len 12 gives 12 bytes and no padding.
    const int field = len > 8 ? len : 8;
    data.append(QByteArray(field - data.size(), '\0'));
    out.append(data);
    return out;
}

bool decodeRecords(const QByteArray &dgram, QList<DecodedRecord> *out, int *badOffset)
{
    qsizetype p = 0;
    while (p < dgram.size()) {
        DecodedRecord r;
        r.header = uint8_t(dgram[p]);
        const int len = r.header & 0x0F;
        const int field = len > 8 ? len : 8;
        // Each record needs 5 bytes of header and identifier plus its field. Example: a len-3
        // record at offset 26 of a 30-byte datagram needs 13 bytes, only 4 remain, so badOffset is
        // 26.
        if (dgram.size() - p < 5 + field) {
            *badOffset = int(p);
            return false;
        }
        uint32_t id = 0;
        for (int i = 0; i < 4; ++i)
            id = (id << 8) | uint8_t(dgram[p + 1 + i]);
        r.frame.id = id;
        r.frame.ext = r.header & 0x80;
        r.frame.rmt = r.header & 0x40;
        r.frame.len = len;
        r.frame.data = dgram.mid(p + 5, len);
        // Only the padding bytes after the length are checked; the data bytes themselves may hold
        // any value.
        for (int i = len; i < field; ++i)
            r.padNonZero = r.padNonZero || dgram[p + 5 + i] != 0;
        out->append(r);
        p += 5 + field;
    }
    return true;
}

bool isThreeDigitIp(const QByteArray &text)
{
    const QList<QByteArray> parts = text.split('.');
    if (parts.size() != 4) return false;
    for (const QByteArray &p : parts) {
        if (p.size() != 3) return false;
        for (char c : p) {
            if (c < '0' || c > '9') return false;
        }
        // Each group is already exactly three digits, so "000" passes and "256" is refused.
        if (p.toInt() > 255) return false;
    }
    return true;
}

} // namespace EthWire
