#include "core/usb/UsbProtocol.h"

#include "platform/Diag.h"
#include "core/FrameRow.h"

#include <algorithm>
#include <cstring>
#include <utility>

const CanBitRateRow *findCanBitRate(const QString &key)
{
    for (const CanBitRateRow &row : g_CanBitRate_Table) {
        if (key == QLatin1String(row.key))
            return &row;
    }
    return nullptr;
}

std::optional<QByteArray> canBitRatePayload(const QString &key)
{
    const CanBitRateRow *row = findCanBitRate(key);
    if (!row)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(row->payload), 2);
}

QByteArray dev_msg_gen(quint8 func, quint8 sub, const QByteArray &payload)
{
    QByteArray body(kUsbDevBodySize, '\0');
    body[0] = char(sub);
    body[1] = char(func);
    const int n = int(std::min<qsizetype>(payload.size(), kUsbDevPayloadSize));
    if (n > 0)
        std::memcpy(body.data() + 2, payload.constData(), size_t(n));
    return body;
}

QByteArray devCommandMessage(quint8 func, quint8 sub, const QByteArray &payload)
{
    QByteArray msg;
    msg.reserve(kUsbDevMsgSize);
    msg.append(char(HDR_TYPE_DEV));
    msg.append(char(1));
    msg.append(dev_msg_gen(func, sub, payload));
    return msg;
}

std::optional<QByteArray> bitRateCommand(const QString &key)
{
    const std::optional<QByteArray> payload = canBitRatePayload(key);
    if (!payload)
        return std::nullopt;
    return devCommandMessage(DEV_FUNC_SET, FUNC_SUB_BITRATE, *payload);
}

QByteArray busOpenCommand()
{
    return devCommandMessage(DEV_FUNC_SET, FUNC_SUB_BUS, QByteArray(1, '\x01'));
}

QByteArray busCloseCommand()
{
    return devCommandMessage(DEV_FUNC_SET, FUNC_SUB_BUS, QByteArray(1, '\x00'));
}

namespace {

char *putFrame(char *w, pkt_sl_t status, quint32 id, bool echo, const quint8 *data)
{
    *w++ = char(status.v);
    if (status.ext()) {
        const quint32 word = pkt_ext_id_t::make(id, echo).word;
        *w++ = char(word);
        *w++ = char(word >> 8);
        *w++ = char(word >> 16);
        *w++ = char(word >> 24);
    } else {
        const quint16 word = pkt_std_id_t::make(id, echo).word;
        *w++ = char(word);
        *w++ = char(word >> 8);
    }
    const int n = status.d_len();
    if (n > 0) {
        std::memcpy(w, data, size_t(n));
        w += n;
    }
    return w;
}

} // namespace

void recMsgAppendFrame(QByteArray &out, pkt_sl_t status, quint32 id, bool echo, const quint8 *data)
{
    char buf[1 + 4 + 15];
    const char *end = putFrame(buf, status, id, echo, data);
    out.append(buf, qsizetype(end - buf));
}

void rec_msg_gen(QByteArray &out, int n, bool ext, bool rmt, int dLen, const quint8 *data,
                 bool echo, const quint32 *ids)
{
    n = std::clamp(n, 0, 255);
    dLen = rmt ? 0 : std::clamp(dLen, 0, 8);
    const pkt_sl_t status = pkt_sl_t::make(dLen, rmt, ext);
    const qsizetype start = out.size();
    out.resize(start + kUsbHeaderSize + qsizetype(n) * recMsgRecordSize(ext, dLen));
    char *w = out.data() + start;
    *w++ = char(HDR_TYPE_REC);
    *w++ = char(n);
    for (int k = 0; k < n; ++k)
        w = putFrame(w, status, ids[k], echo, data);
}

QByteArray rec_msg_gen(int n, bool ext, bool rmt, int dLen, const QByteArray &data, bool echo,
                       const std::vector<quint32> &ids)
{
    n = std::clamp(n, 0, int(std::min<size_t>(ids.size(), 255)));
    quint8 bytes[8] = {}; // missing data bytes are sent as 0
    std::memcpy(bytes, data.constData(), size_t(std::min<qsizetype>(data.size(), 8)));
    QByteArray out;
    rec_msg_gen(out, n, ext, rmt, dLen, bytes, echo, ids.data());
    return out;
}

QString UsbDecodedFrame::timeText() const
{
    return frameTimeText(timeSeconds(), 3);
}

namespace {

enum class UnitResult { Done, NeedMore };

inline quint32 le16(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8;
}

inline quint32 le32(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// Time step of one frame record with timestamp T. After a 1-byte step R follows the
// gateway's 16-bit counter, so the next message's first record is measured correctly.
inline void timeStep(qint64 &R, qint64 &S, quint32 T, bool first)
{
    if (R < 0)
        R = T;
    qint64 inc;
    if (first) {
        inc = qint64(T) - R;
        if (inc < 0)
            inc += 65536;
        R = T;
    } else {
        inc = T;
        R = (R + inc) & 0xFFFF;
    }
    S += inc;
}

void diagDropped(int k, int count, const char *detail)
{
    diagLine(QStringLiteral("USB record %1 of %2 dropped: it runs past the end of the received "
                            "bytes%3")
                 .arg(k + 1)
                 .arg(count)
                 .arg(QLatin1String(detail)));
}

// Decodes the unit at p: one 2-byte header and, for a record message, its records. With
// allowCarry a unit that runs past n leaves p, the time base and 'out' untouched and
// returns NeedMore; otherwise fields past n follow the bounded rules (read as 0, record
// dropped).
UnitResult decodeUnit(const uchar *d, qsizetype n, qsizetype &p, UsbTimeBase &tb,
                      std::vector<UsbDecodedFrame> &out, bool allowCarry)
{
    if (n - p < kUsbHeaderSize) {
        if (allowCarry)
            return UnitResult::NeedMore;
        p += kUsbHeaderSize; // a cut-off header counts 0 records
        return UnitResult::Done;
    }
    if (d[p] != HDR_TYPE_REC) {
        p += kUsbHeaderSize;
        return UnitResult::Done;
    }
    const int count = d[p + 1];
    qsizetype q = p + kUsbHeaderSize;
    const size_t outStart = out.size();
    qint64 R = tb.pkt_ts_tick_old;
    qint64 S = tb.pkt_ts_tick_sum;
    int frameRecords = 0;
    int missingFrom = -1; // first record of which not even the status byte is there

    for (int k = 0; k < count; ++k) {
        const pkt_sl_t st{q < n ? d[q] : quint8(0)};
        const int dLen = st.d_len();
        if (st.inn()) {
            q += 1 + 2 + dLen;
            if (q > n && allowCarry)
                goto needMore;
            continue;
        }
        const bool first = frameRecords++ == 0;
        const int idSize = st.ext() ? 4 : 2;
        const int tsSize = first ? 2 : 1;
        if (q + 1 + idSize + tsSize + dLen <= n) {
            const uchar *r = d + q + 1;
            const quint32 word = st.ext() ? le32(r) : le16(r);
            r += idSize;
            timeStep(R, S, first ? le16(r) : r[0], first);
            r += tsSize;
            UsbDecodedFrame &f = out.emplace_back();
            f.tickSum = S;
            f.id = st.ext() ? pkt_ext_id_t{word}.id() : pkt_std_id_t{quint16(word)}.id();
            f.ext = st.ext();
            f.rmt = st.rmt();
            if (!st.rmt()) {
                f.len = quint8(dLen);
                std::memcpy(f.data, r, size_t(dLen));
            }
            q += 1 + idSize + tsSize + dLen;
            continue;
        }
        if (allowCarry)
            goto needMore;

        // The record runs past the end: read what is there, take the time step, drop it.
        if (q >= n && missingFrom < 0)
            missingFrom = k;
        q += 1;
        const bool idCut = q < n && q + idSize > n;
        q += idSize;
        quint32 T = 0;
        if (q + tsSize <= n)
            T = first ? le16(d + q) : d[q];
        else if (q < n)
            T = d[q];
        const bool noTs = q >= n;
        q += tsSize;
        timeStep(R, S, T, first);
        // The next record is read from q, where this one's data would have begun.
        if (missingFrom < 0) {
            diagDropped(k, count,
                        idCut  ? " (identifier cut off, no timestamp)"
                        : noTs ? " (no timestamp)"
                               : "");
        }
    }
    // Records wholly past the end share one line: a count byte of 255 is not 255 lines.
    if (missingFrom >= 0) {
        const QString which =
            missingFrom + 1 == count
                ? QStringLiteral("record %1").arg(count)
                : QStringLiteral("records %1 to %2").arg(missingFrom + 1).arg(count);
        diagLine(QStringLiteral("USB %1 of %2 dropped: not in the received bytes")
                     .arg(which)
                     .arg(count));
    }
    tb.pkt_ts_tick_old = R;
    tb.pkt_ts_tick_sum = S;
    p = q;
    return UnitResult::Done;

needMore:
    out.resize(outStart);
    return UnitResult::NeedMore;
}

} // namespace

void rec_msg_parse(const char *chunk, qsizetype size, UsbTimeBase &tb,
                   std::vector<UsbDecodedFrame> &out)
{
    const auto *d = reinterpret_cast<const uchar *>(chunk);
    qsizetype p = 0;

    if (!tb.carry.isEmpty()) {
        // Complete the carried message with the fewest bytes it can need.
        const qsizetype carried = tb.carry.size();
        tb.carry.append(chunk, std::min<qsizetype>(size, kUsbMaxRecMsgSize));
        const auto *c = reinterpret_cast<const uchar *>(tb.carry.constData());
        const qsizetype cn = tb.carry.size();
        qsizetype q = 0;
        if (decodeUnit(c, cn, q, tb, out, cn < kUsbMaxRecMsgSize) == UnitResult::NeedMore)
            return; // the whole chunk went into the carry
        p = std::max<qsizetype>(q - carried, 0);
        tb.carry.clear();
    }

    while (p < size) {
        qsizetype q = p;
        const bool allowCarry = size - p < kUsbMaxRecMsgSize;
        if (decodeUnit(d, size, q, tb, out, allowCarry) == UnitResult::NeedMore) {
            tb.carry = QByteArray(chunk + p, size - p);
            return;
        }
        p = q;
    }
}

void rec_msg_parse(const QByteArray &chunk, UsbTimeBase &timeBase,
                   std::vector<UsbDecodedFrame> &out)
{
    rec_msg_parse(chunk.constData(), chunk.size(), timeBase, out);
}

std::vector<UsbDecodedFrame> rec_msg_parse(const QByteArray &chunk, UsbTimeBase &timeBase)
{
    std::vector<UsbDecodedFrame> out;
    out.reserve(size_t(chunk.size() / 12 + 1));
    rec_msg_parse(chunk.constData(), chunk.size(), timeBase, out);
    return out;
}

void rec_msg_flush(UsbTimeBase &timeBase, std::vector<UsbDecodedFrame> &out)
{
    const QByteArray tail = std::exchange(timeBase.carry, QByteArray());
    const auto *d = reinterpret_cast<const uchar *>(tail.constData());
    qsizetype p = 0;
    while (p < tail.size())
        decodeUnit(d, tail.size(), p, timeBase, out, false);
}
