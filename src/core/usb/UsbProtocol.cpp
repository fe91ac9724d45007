#include "core/usb/UsbProtocol.h"

#include "platform/Diag.h"
#include "core/FrameRow.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

const CanBitRateRow *findCanBitRate(const QString &key)
{
    for (const CanBitRateRow &row : g_CanBitRate_Table) {
        if (key == QLatin1String(row.key)) return &row;
    }
    return nullptr;
}

std::optional<QByteArray> canBitRatePayload(const QString &key)
{
    const CanBitRateRow *row = findCanBitRate(key);
    if (!row) return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(row->payload), 2);
}

QByteArray dev_msg_gen(quint8 func, quint8 sub, const QByteArray &payload)
{
    QByteArray body(kUsbDevBodySize, '\0');
    body[0] = char(sub);
    body[1] = char(func);
    const int n = int(std::min<qsizetype>(payload.size(), kUsbDevPayloadSize));
    if (n > 0) std::memcpy(body.data() + 2, payload.constData(), size_t(n));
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
    if (!payload) return std::nullopt;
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

namespace
{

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

namespace
{

// Largest record that can arrive: status, extended identifier, 2-byte timestamp, 15 data bytes.
constexpr int kMaxRecordSize = 1 + 4 + 2 + 15;

// The gateway's serial line runs at 115200 baud, 10 bits per byte (start, 8 data, stop).
constexpr qint64 kNsPerByte = 1000000000LL * 10 / 115200;
// USB-serial adapters pass bytes on in batches (latency timer, host polling): the rest of a
// message may arrive up to about this much later than the line alone would take.
constexpr qint64 kLatencyMarginNs = 50000000;

// Bytes of the combined carry + chunk buffer that settle every decision about a message
// beginning in the carry: the candidate, the message after it and a rescan of the candidate
// each read at most kUsbMaxRecMsgSize bytes past their start.
constexpr qsizetype kCarryWindow = 4 * qsizetype(kUsbMaxRecMsgSize);

// Records that one search for messages inside other bytes may walk (see Splitter::walk).
constexpr qsizetype kSearchBudget = 16384;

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
    if (R < 0) R = T;
    qint64 inc;
    if (first) {
        inc = qint64(T) - R;
        if (inc < 0) inc += 65536;
        R = T;
    } else {
        inc = T;
        R = (R + inc) & 0xFFFF;
    }
    S += inc;
}

// Decodes the whole frame record at 'rec' (status byte first): takes its time step and
// appends its frame.
inline void decodeFrameRecord(const uchar *rec, pkt_sl_t st, bool first, qint64 &R, qint64 &S,
                              std::vector<CanFrame> &out)
{
    const int dLen = st.d_len();
    const uchar *r = rec + 1;
    const quint32 word = st.ext() ? le32(r) : le16(r);
    r += st.ext() ? 4 : 2;
    timeStep(R, S, first ? le16(r) : r[0], first);
    r += first ? 2 : 1;
    CanFrame &f = out.emplace_back();
    f.time = double(S) * kUsbTickSeconds;
    f.dlc = quint8(dLen);
    f.id = st.ext() ? pkt_ext_id_t{word}.id() : pkt_std_id_t{quint16(word)}.id();
    f.ext = st.ext();
    f.rmt = st.rmt();
    if (!st.rmt()) {
        f.len = quint8(dLen);
        std::memcpy(f.data, r, size_t(dLen));
    }
}

constexpr quint8 recordSize(quint8 status, bool firstFrame)
{
    const pkt_sl_t st{status};
    if (st.inn()) return quint8(1 + 2 + st.d_len());
    return quint8(1 + (st.ext() ? 4 : 2) + (firstFrame ? 2 : 1) + st.d_len());
}

// Record sizes by status byte, [1] for the first frame record of a message (2-byte timestamp):
// the record walks that test candidates run on every header byte they meet.
struct RecordSizes {
    quint8 size[2][256] = {};
    constexpr RecordSizes()
    {
        for (int st = 0; st < 256; ++st) {
            size[0][st] = recordSize(quint8(st), false);
            size[1][st] = recordSize(quint8(st), true);
        }
    }
};
constexpr RecordSizes kRecordSizes;

// Longest a carried message can take to arrive whole.
qint64 carryDeadlineNs(const QByteArray &carry)
{
    qint64 bytes = kUsbDevMsgSize;
    if (quint8(carry[0]) == HDR_TYPE_REC) {
        const int count = carry.size() > 1 ? quint8(carry[1]) : 255;
        bytes = kUsbHeaderSize + qint64(count) * kMaxRecordSize;
    }
    return bytes * kNsPerByte + kLatencyMarginNs;
}

// Calls f(h) for each h in [from, to), in order, where the byte can begin a message (0x02 or
// 0x0A), until f returns true; returns whether it did. Whole messages are searched this way, so
// it looks at 16 bytes at a time.
template <typename F> bool anyHeaderByte(const uchar *d, qsizetype from, qsizetype to, F &&f)
{
    qsizetype h = from;
#if defined(__SSE2__)
    const __m128i rec = _mm_set1_epi8(char(HDR_TYPE_REC));
    const __m128i dev = _mm_set1_epi8(char(HDR_TYPE_DEV));
    for (; h + 16 <= to; h += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + h));
        unsigned mask = unsigned(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, rec), _mm_cmpeq_epi8(v, dev))));
        for (; mask; mask &= mask - 1) {
            if (f(h + __builtin_ctz(mask))) return true;
        }
    }
#endif
    for (; h < to; ++h) {
        if ((d[h] == HDR_TYPE_REC || d[h] == HDR_TYPE_DEV) && f(h)) return true;
    }
    return false;
}

enum class Extent { Whole, NotAStart, NeedMore };

// Where the message at p ends, from its header and status bytes alone.
// With 'content', an empty record message (02 00) does not count: evidence that a stream is in
// step takes messages that carry records, as the gateway's do.
Extent messageEnd(const uchar *d, qsizetype n, qsizetype p, qsizetype &end, bool content = false)
{
    if (p >= n) return Extent::NeedMore;
    if (d[p] == HDR_TYPE_DEV) {
        if (p + 1 >= n) return Extent::NeedMore;
        if (d[p + 1] != 1) return Extent::NotAStart;
        end = p + kUsbDevMsgSize;
        return end <= n ? Extent::Whole : Extent::NeedMore;
    }
    if (d[p] != HDR_TYPE_REC) return Extent::NotAStart;
    if (p + 1 >= n) return Extent::NeedMore;
    const int count = d[p + 1];
    if (content && count == 0) return Extent::NotAStart;
    qsizetype q = p + kUsbHeaderSize;
    bool first = true;
    for (int k = 0; k < count; ++k) {
        if (q >= n) return Extent::NeedMore;
        const quint8 st = d[q];
        q += kRecordSizes.size[first][st];
        first = first && pkt_sl_t{st}.inn();
    }
    end = q;
    return q <= n ? Extent::Whole : Extent::NeedMore;
}

// Whether a message can begin at e: a record header, a command header, or the end of the
// bytes at hand. An empty record message (02 00) is legal, so any record count passes.
inline bool plausibleStart(const uchar *d, qsizetype n, qsizetype e, bool content = false)
{
    if (e >= n) return true;
    if (d[e] == HDR_TYPE_REC) return !content || e + 1 >= n || d[e + 1] != 0;
    return d[e] == HDR_TYPE_DEV && (e + 1 >= n || d[e + 1] == 1);
}

// Decodes the record message at p and returns its end. When it runs past n it returns -1 and
// leaves 'out' and the time base as they were; with wholeRecords (a message cut for good) it
// keeps the records that are there whole instead and counts them. 'unusual' tells whether it
// holds a record that classic CAN traffic does not produce: an internal record or more than 8
// data bytes. Both are legal, but a message read across other messages' bytes is full of them.
qsizetype decodeRecMsg(const uchar *d, qsizetype n, qsizetype p, UsbTimeBase &tb,
                       std::vector<CanFrame> &out, int *wholeRecords = nullptr,
                       bool *unusual = nullptr)
{
    if (n - p < kUsbHeaderSize) {
        if (wholeRecords) *wholeRecords = 0;
        return -1;
    }
    const int count = d[p + 1];
    qsizetype q = p + kUsbHeaderSize;
    const size_t outStart = out.size();
    qint64 R = tb.pkt_ts_tick_old;
    qint64 S = tb.pkt_ts_tick_sum;
    bool first = true;
    int longest = 0; // longest data field; 16 once an internal record was seen
    int k = 0;
    for (; k < count; ++k) {
        if (q >= n) break;
        const pkt_sl_t st{d[q]};
        const int dLen = st.d_len();
        if (st.inn()) {
            longest = 16;
            if (q + 1 + 2 + dLen > n) break;
            q += 1 + 2 + dLen;
            continue;
        }
        const int idSize = st.ext() ? 4 : 2;
        const int tsSize = first ? 2 : 1;
        if (q + 1 + idSize + tsSize + dLen > n) break;
        decodeFrameRecord(d + q, st, first, R, S, out);
        q += 1 + idSize + tsSize + dLen;
        first = false;
        longest = std::max(longest, dLen);
    }
    if (unusual) *unusual = longest > 8;
    if (wholeRecords)
        *wholeRecords = k;
    else if (k < count) {
        out.resize(outStart);
        return -1;
    }
    tb.pkt_ts_tick_old = R;
    tb.pkt_ts_tick_sum = S;
    return k < count ? -1 : q;
}

void diagDropped(int k, int count, const char *detail)
{
    diagLine(QStringLiteral("USB record %1 of %2 dropped: it runs past the end of the received "
                            "bytes%3")
                 .arg(k + 1)
                 .arg(count)
                 .arg(QLatin1String(detail)));
}

// Decodes a record message at the start of d that the input cut off for good, as far as its
// bytes go: fields past the end read as 0 and a record that does not fit takes its time step
// and is dropped. Returns the dropped frame records.
int decodeCutMessage(const uchar *d, qsizetype n, UsbTimeBase &tb, std::vector<CanFrame> &out)
{
    if (n < kUsbHeaderSize) return 0; // a lone header byte counts 0 records
    const int count = d[1];
    qsizetype q = kUsbHeaderSize;
    qint64 R = tb.pkt_ts_tick_old;
    qint64 S = tb.pkt_ts_tick_sum;
    int frameRecords = 0;
    int dropped = 0;
    int missingFrom = -1; // first record of which not even the status byte is there

    for (int k = 0; k < count; ++k) {
        const pkt_sl_t st{q < n ? d[q] : quint8(0)};
        const int dLen = st.d_len();
        if (st.inn()) {
            q += 1 + 2 + dLen;
            continue;
        }
        const bool first = frameRecords++ == 0;
        const int idSize = st.ext() ? 4 : 2;
        const int tsSize = first ? 2 : 1;
        if (q + 1 + idSize + tsSize + dLen <= n) {
            decodeFrameRecord(d + q, st, first, R, S, out);
            q += 1 + idSize + tsSize + dLen;
            continue;
        }

        // The record runs past the end: read what is there, take the time step, drop it.
        ++dropped;
        if (q >= n && missingFrom < 0) missingFrom = k;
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
    return dropped;
}

// Splits a buffer into messages. Nothing in the stream marks where a message starts (no start
// byte, no length, no checksum), so a candidate is judged by what follows it:
// - In step, a message is taken when what follows it can begin a message (a record header, a
//   command header or the end of the bytes). It stays undoable until the next one has been
//   looked at: when that one fails and a message that proves itself starts inside the taken
//   one, the taken one was garbage and is undone.
// - Out of step (hunting), a candidate is taken only when the message after it is whole too and
//   followed by a possible start; each failed candidate costs one byte, and the scan goes on
//   from the next one.
// - A whole message followed by bytes that cannot begin one is kept: garbage follows it. Unless
//   a message that proves itself starts inside it: then it is a message cut off there, which
//   yields its whole records and counts its missing ones, or garbage (wholeBeforeGarbage()).
// - A cut message whose declared records happen to end right where a later message starts
//   passes both; the whole messages it reads over give it away (swallows()). That search runs
//   where it is cheap to afford: at the end of the bytes and for records that classic CAN
//   traffic does not produce.
// A candidate reads at most kUsbMaxRecMsgSize bytes and every search is budgeted, so each byte
// costs bounded work whatever the input.
class Splitter
{
public:
    enum class Stop { End, NeedMore, Boundary };

    Splitter(const uchar *d, qsizetype n, bool more, UsbTimeBase &tb, std::vector<CanFrame> &out)
        : m_d(d), m_n(n), m_more(more), m_tb(tb), m_out(out), m_hunting(tb.hunting)
    {
    }

    qsizetype pos() const { return m_p; }
    bool hunting() const { return m_hunting; }

    // At the end of the input, decode a cut message as far as its bytes go rather than only its
    // whole records.
    void setBoundedCut() { m_boundedCut = true; }

    // The carried bytes end at 'boundary'; fresh ones follow.
    void setBoundary(qsizetype boundary) { m_boundary = boundary; }

    // Moves on to another buffer whose byte 0 is byte 'shift' of this one.
    void rebase(const uchar *d, qsizetype n, qsizetype shift)
    {
        m_d = d;
        m_n = n;
        m_p -= shift;
        m_pendStart = m_pendStart >= 0 ? m_pendStart - shift : -1;
        m_pendEnd -= shift;
        m_boundary = -1;
        m_provenFrom = -1;
    }

    // Runs to the end of the buffer, to a message that needs bytes not yet received, or (with
    // stopAt >= 0) until nothing before stopAt is left to decide.
    Stop run(qsizetype stopAt = -1)
    {
        for (;;) {
            if (stopAt >= 0 && m_p >= stopAt && (m_pendStart < 0 || m_pendStart >= stopAt))
                return Stop::Boundary;
            if (m_p >= m_n) {
                m_pendStart = -1;
                return Stop::End;
            }
            if (m_hunting ? !hunt() : !step()) return Stop::NeedMore;
        }
    }

private:
    // One step in step; false when the message at p needs more bytes.
    bool step()
    {
        const size_t mark = m_out.size();
        const qint64 R = m_tb.pkt_ts_tick_old;
        const qint64 S = m_tb.pkt_ts_tick_sum;
        qsizetype e = -2;
        bool unusual = false;
        if (m_d[m_p] == HDR_TYPE_REC) {
            e = decodeRecMsg(m_d, m_n, m_p, m_tb, m_out, nullptr, &unusual);
        } else if (m_d[m_p] == HDR_TYPE_DEV) {
            if (m_p + 1 >= m_n)
                e = -1;
            else if (m_d[m_p + 1] == 1)
                e = m_p + kUsbDevMsgSize <= m_n ? m_p + kUsbDevMsgSize : -1;
        }
        if (e == -1) {
            if (m_more) {
                // The message before stays: what follows it can begin one. Unless it was
                // completed by fresh bytes, that is all it has for it and a message seems to
                // start inside it: then the next bytes decide about both.
                if (m_pendStart >= 0 && m_pendStart < m_boundary &&
                    m_n - m_pendStart < kUsbMaxRecMsgSize &&
                    hasInnerMessage(m_pendStart + 1, m_pendEnd)) {
                    m_out.resize(m_pendMark);
                    m_tb.pkt_ts_tick_old = m_pendR;
                    m_tb.pkt_ts_tick_sum = m_pendS;
                    m_p = m_pendStart;
                    m_pendStart = -1;
                }
                return false;
            }
            cutForGood();
            return true;
        }
        if (e == m_n && m_more && e - m_p < kUsbMaxRecMsgSize && hasInnerMessage(m_p + 1, e)) {
            // It ends right where the bytes end, and a message seems to start inside it: let
            // the next bytes tell. (Usually a read ends after a whole message and nothing inside
            // looks like one, so the message is shown at once.)
            m_out.resize(mark);
            m_tb.pkt_ts_tick_old = R;
            m_tb.pkt_ts_tick_sum = S;
            return false;
        }
        const bool whole = e >= 0 && !refuted(e, unusual);
        if (whole && plausibleStart(m_d, m_n, e) && !strayHeaderByte(e)) {
            m_pendStart = m_p;
            m_pendEnd = e;
            m_pendMark = mark;
            m_pendR = R;
            m_pendS = S;
            m_p = e;
            return true;
        }
        m_out.resize(mark);
        m_tb.pkt_ts_tick_old = R;
        m_tb.pkt_ts_tick_sum = S;
        // Kept although garbage follows it, unless it is empty: that proves nothing.
        const bool kept = whole && !plausibleStart(m_d, m_n, e) && e - m_p > kUsbHeaderSize;
        if (m_pendStart >= 0 && undoPending(kept || !whole ? e : -1)) return true;
        m_pendStart = -1;
        if (kept) return wholeBeforeGarbage(e);
        drop();
        return true;
    }

    // The message [p, e) is whole, but what follows it cannot begin a message. Either garbage
    // follows a real message, which is then kept, or the message is not one: a message the
    // gateway cut off reads on into the messages after the cut, and one of them proves itself
    // inside it. False to wait for more bytes.
    bool wholeBeforeGarbage(qsizetype e)
    {
        // When a message proves itself a byte or two after this one's end (stray bytes between
        // them), one that proves itself inside this one must not also read over its end, as
        // one that the bytes of a real message and the stray bytes after it happen to form
        // would; unless it is a stray record header byte, the message after it ending right
        // where the next one begins.
        const qsizetype next = provesItself(e + 1) ? e + 1 : provesItself(e + 2) ? e + 2 : -1;
        bool open = false;
        qsizetype h = firstProven(m_p + 1, e, next >= 0 ? e : -1, &open);
        qsizetype f = 0;
        if (h < 0 && next >= 0 && messageEnd(m_d, m_n, m_p + 1, f, true) == Extent::Whole &&
            f == next)
            h = m_p + 1;
        if (h < 0 && open && m_more && m_n - m_p < kUsbMaxRecMsgSize)
            return false; // a message inside may prove itself with the next bytes
        if (h >= 0) {
            cutBefore(h);
            return true;
        }
        if (m_d[m_p] == HDR_TYPE_REC) decodeRecMsg(m_d, m_n, m_p, m_tb, m_out);
        m_p = e; // the next step drops what follows, byte by byte
        return true;
    }

    // A message proves itself at h and the bytes [p, h) before it were taken in step: a
    // record message cut off at h when its first record is whole there (its whole records are
    // decoded and the missing ones counted lost), else garbage.
    void cutBefore(qsizetype h)
    {
        int whole = 0;
        if (m_d[m_p] == HDR_TYPE_REC && h - m_p > kUsbHeaderSize) {
            const size_t mark = m_out.size();
            const qint64 R = m_tb.pkt_ts_tick_old;
            const qint64 S = m_tb.pkt_ts_tick_sum;
            decodeRecMsg(m_d, h, m_p, m_tb, m_out, &whole);
            if (whole == 0) {
                m_out.resize(mark);
                m_tb.pkt_ts_tick_old = R;
                m_tb.pkt_ts_tick_sum = S;
            }
        }
        if (whole > 0)
            m_tb.lostRecords += m_d[m_p + 1] - whole;
        else
            m_tb.discardedBytes += h - m_p;
        m_p = h;
        m_hunting = false;
    }

    // A record header byte that is not a message: it reads the header of the message after it
    // as its record count. Told by that message proving itself while this one is not even
    // followed by a whole message (a real one may be followed by one and stray bytes).
    bool strayHeaderByte(qsizetype e) const
    {
        if (m_d[m_p] != HDR_TYPE_REC ||
            (m_d[m_p + 1] != HDR_TYPE_REC && m_d[m_p + 1] != HDR_TYPE_DEV))
            return false;
        qsizetype f = 0;
        if (e < m_n && messageEnd(m_d, m_n, e, f, true) == Extent::Whole) return false;
        return provesItself(m_p + 1);
    }

    // Whether the message at h is whole, followed by another whole one, itself followed by a
    // possible start. 'end', when known, is where the message at h ends.
    bool provesItself(qsizetype h, qsizetype end = -1) const
    {
        qsizetype e = end;
        qsizetype f = 0;
        if (e < 0 && messageEnd(m_d, m_n, h, e, true) != Extent::Whole) return false;
        return e < m_n && messageEnd(m_d, m_n, e, f, true) == Extent::Whole &&
               plausibleStart(m_d, m_n, f, true);
    }

    // Whether the message [p, e) taken in step is disproved by what else the bytes show.
    bool refuted(qsizetype e, bool unusual) const
    {
        // A cut message reads on into the messages after the cut. Searched for where the
        // bytes end right after the message or where its records look unusual, not for every
        // message: that would cost the clean stream dearly.
        return (e == m_n || unusual) && swallows(m_p + 1, e);
    }

    // The message after the pending one failed: it was taken on too little. It is undone when
    // a message that proves itself starts inside it, unless that one reads over all of the
    // failed message (followEnd, when whole): then the failed message is real, garbage follows
    // it, and the other one a fluke.
    bool undoPending(qsizetype followEnd = -1)
    {
        const qsizetype h = firstProven(m_pendStart + 1, m_pendEnd, followEnd);
        if (h < 0) {
            m_pendStart = -1;
            return false;
        }
        m_out.resize(m_pendMark);
        m_tb.pkt_ts_tick_old = m_pendR;
        m_tb.pkt_ts_tick_sum = m_pendS;
        m_tb.discardedBytes += h - m_pendStart;
        m_p = h;
        m_pendStart = -1;
        m_hunting = true;
        return true;
    }

    // First h in [from, to) where a message proves itself: it is whole and followed by another
    // whole message, itself followed by a possible start; -1 if none. With notPast >= 0, one
    // that ends there or later does not count.
    // With 'open', also tells whether one is whole right up to the end of the bytes, so that
    // the next bytes may prove it.
    qsizetype firstProven(qsizetype from, qsizetype to, qsizetype notPast = -1,
                          bool *open = nullptr) const
    {
        qsizetype found = -1;
        m_budget = kSearchBudget;
        anyHeaderByte(m_d, from, to, [&](qsizetype h) {
            qsizetype e = 0;
            qsizetype f = 0;
            if (walk(m_n, h, e) != Extent::Whole || (notPast >= 0 && e >= notPast))
                return m_budget <= 0;
            const Extent next = e == m_n ? Extent::NeedMore : walk(m_n, e, f);
            if (next != Extent::Whole || !plausibleStart(m_d, m_n, f, true)) {
                // Whole, and what follows it needs more bytes: a complete header of a message
                // with content, or the end of the bytes.
                if (open && next == Extent::NeedMore && m_more &&
                    (e == m_n || (e + 1 < m_n && plausibleStart(m_d, m_n, e, true))))
                    *open = true;
                return m_budget <= 0;
            }
            found = h;
            return true;
        });
        return found;
    }

    // Whether two or more whole messages, one after the other, start in [from, to) and end
    // exactly at 'to'. A candidate whose declared records happen to end where a real message
    // starts passes every follow-on check; the messages it read over give it away. A single
    // one does not count: the data of a real message often parses as one.
    bool swallows(qsizetype from, qsizetype to) const
    {
        bool found = false;
        m_budget = kSearchBudget;
        anyHeaderByte(m_d, from, to, [&](qsizetype h) {
            if (tooShort(h, to)) return false;
            int links = 0;
            qsizetype q = h;
            qsizetype e = 0;
            while (q < to && walk(to, q, e) == Extent::Whole) {
                ++links;
                q = e;
            }
            found = q == to && links >= 2;
            return found || m_budget <= 0;
        });
        return found;
    }

    // Too few bytes before 'to' for even the smallest records of the message at h: it cannot be
    // whole there, no need to walk it.
    bool tooShort(qsizetype h, qsizetype to) const
    {
        return h + 1 < to &&
               (m_d[h] == HDR_TYPE_REC ? h + kUsbHeaderSize + 3 * qsizetype(m_d[h + 1]) > to
                                       : m_d[h + 1] != 1 || h + kUsbDevMsgSize > to);
    }

    // Whether a whole message starts in [from, to) that is followed by a possible start
    // before 'to'.
    bool hasInnerMessage(qsizetype from, qsizetype to) const
    {
        bool found = false;
        m_budget = kSearchBudget;
        anyHeaderByte(m_d, from, to, [&](qsizetype h) {
            qsizetype e = 0;
            found = !tooShort(h, to) && walk(to, h, e) == Extent::Whole && e < to &&
                    plausibleStart(m_d, to, e, true);
            return found || m_budget <= 0;
        });
        return found;
    }

    // messageEnd() with 'content' for the searches above, each of which may walk at most
    // kSearchBudget records in all: past that a message counts as not whole, so a search costs
    // a bounded amount whatever the bytes.
    Extent walk(qsizetype n, qsizetype p, qsizetype &end) const
    {
        if (m_budget <= 0) return Extent::NeedMore;
        m_budget -= 1 + (m_d[p] == HDR_TYPE_REC && p + 1 < n ? m_d[p + 1] : 0);
        return messageEnd(m_d, n, p, end, true);
    }

    // First message after p that proves itself (see firstProven), remembered for the buffer.
    qsizetype provenAfter(qsizetype p)
    {
        if (m_provenFrom < 0 || m_provenFrom > p + 1 || (m_provenAt >= 0 && m_provenAt <= p)) {
            m_provenFrom = p + 1;
            m_provenAt = firstProven(p + 1, m_n);
        }
        return m_provenAt;
    }

    // One step out of step; false to wait for more bytes.
    bool hunt()
    {
        qsizetype e = 0;
        bool proven = false;
        bool open = false; // not disproved, but the bytes that would prove it are missing
        const Extent x = messageEnd(m_d, m_n, m_p, e, true);
        if (x == Extent::NeedMore) {
            open = true;
        } else if (x == Extent::Whole && plausibleStart(m_d, m_n, e, true)) {
            qsizetype f = 0;
            if (e < m_n && messageEnd(m_d, m_n, e, f, true) == Extent::Whole)
                proven = plausibleStart(m_d, m_n, f, true);
            else
                open = true;
        }
        if (open) {
            // A message further on that proves itself wins over one that only might; else
            // wait while the carry has room, and past that, or at the end of the input, take
            // a whole candidate as it stands.
            if (provenAfter(m_p) >= 0) {
                drop();
                return true;
            }
            if (m_more && m_n - m_p < kUsbMaxRecMsgSize) return false;
            proven = x == Extent::Whole;
        }
        if (!proven || swallows(m_p + 1, e)) {
            drop();
            return true;
        }
        if (m_d[m_p] == HDR_TYPE_REC) decodeRecMsg(m_d, m_n, m_p, m_tb, m_out);
        m_p = e;
        m_hunting = false;
        m_pendStart = -1;
        return true;
    }

    void drop()
    {
        ++m_tb.discardedBytes;
        ++m_p;
        m_hunting = true;
    }

    // In step at the end of the input, a message that will never be completed: its whole
    // records are decoded, the rest counted as lost.
    void cutForGood()
    {
        if (const qsizetype h = provenAfter(m_p); h >= 0) {
            // It reads over a message that proves itself: the one before it was taken on too
            // little, or this one was cut off there, or it is garbage.
            if (m_pendStart >= 0 && undoPending()) return;
            m_pendStart = -1;
            cutBefore(h);
            return;
        }
        if (m_boundedCut && m_d[m_p] == HDR_TYPE_REC) {
            m_tb.lostRecords += decodeCutMessage(m_d + m_p, m_n - m_p, m_tb, m_out);
        } else if (m_d[m_p] == HDR_TYPE_REC && m_n - m_p >= kUsbHeaderSize) {
            int whole = 0;
            decodeRecMsg(m_d, m_n, m_p, m_tb, m_out, &whole);
            m_tb.lostRecords += m_d[m_p + 1] - whole;
        } else {
            m_tb.discardedBytes += m_n - m_p;
        }
        m_p = m_n;
        m_pendStart = -1;
    }

    const uchar *m_d;
    qsizetype m_n;
    qsizetype m_p = 0;
    bool m_more;
    UsbTimeBase &m_tb;
    std::vector<CanFrame> &m_out;
    bool m_hunting;
    qsizetype m_boundary = -1;
    bool m_boundedCut = false;
    qsizetype m_pendStart = -1; // the message taken last, while it can still be undone
    qsizetype m_pendEnd = 0;
    size_t m_pendMark = 0;
    qint64 m_pendR = 0;
    qint64 m_pendS = 0;
    mutable qsizetype m_budget = 0; // records a search may still walk
    qsizetype m_provenFrom = -1;    // provenAfter() looked from here...
    qsizetype m_provenAt = -1;      // ...and found this
};

// Splits bytes that will never be continued.
void splitToEnd(const uchar *d, qsizetype n, UsbTimeBase &tb, std::vector<CanFrame> &out,
                bool boundedCut = false)
{
    Splitter s(d, n, false, tb, out);
    if (boundedCut) s.setBoundedCut();
    s.run();
    tb.hunting = s.hunting();
}

void splitToEnd(const QByteArray &bytes, UsbTimeBase &tb, std::vector<CanFrame> &out)
{
    splitToEnd(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), tb, out);
}

// How many messages with content the bytes are, one after another right up to the end; 0 if
// they are not.
int wholeMessagesToEnd(const uchar *d, qsizetype n)
{
    int messages = 0;
    qsizetype q = 0;
    while (q < n) {
        qsizetype e = 0;
        if (messageEnd(d, n, q, e) != Extent::Whole) return 0;
        messages += e - q > kUsbHeaderSize;
        q = e;
    }
    return messages;
}

// Splits a chunk when nothing is carried.
void splitChunk(const char *chunk, qsizetype size, UsbTimeBase &tb, std::vector<CanFrame> &out)
{
    Splitter s(reinterpret_cast<const uchar *>(chunk), size, true, tb, out);
    if (s.run() == Splitter::Stop::NeedMore) tb.carry = QByteArray(chunk + s.pos(), size - s.pos());
    tb.hunting = s.hunting();
}

void reportSkips(const UsbTimeBase &tb, qint64 discarded0, qint64 lost0)
{
    if (tb.discardedBytes == discarded0 && tb.lostRecords == lost0) return;
    diagLine(QStringLiteral("USB input out of step: %1 bytes skipped, %2 records of cut messages "
                            "lost (%3 and %4 since receiving started)")
                 .arg(tb.discardedBytes - discarded0)
                 .arg(tb.lostRecords - lost0)
                 .arg(tb.discardedBytes)
                 .arg(tb.lostRecords));
}

} // namespace

void rec_msg_parse(const char *chunk, qsizetype size, UsbTimeBase &tb, std::vector<CanFrame> &out,
                   qint64 arrivalNs, qint64 idleNs)
{
    const qint64 discarded0 = tb.discardedBytes;
    const qint64 lost0 = tb.lostRecords;

    // How long the line was quiet before the chunk: the observed idle time where the reader knows
    // it, else the gap between arrivals (-1: unknown).
    const auto quietSince = [&](qint64 sinceNs) {
        if (idleNs >= 0) return idleNs;
        return arrivalNs >= 0 && sinceNs >= 0 ? arrivalNs - sinceNs : qint64(-1);
    };
    // A pause longer than a USB-serial adapter holds bytes back: the fresh bytes begin a message
    // (the gateway writes each message in one go).
    const bool paused = quietSince(tb.lastNs) > kLatencyMarginNs;
    if (!tb.carry.isEmpty() && quietSince(tb.carryNs) > carryDeadlineNs(tb.carry)) {
        // The rest is overdue: the gateway sends a message in one go, so the carried one was
        // cut, and after such a pause the fresh bytes begin a message.
        splitToEnd(std::exchange(tb.carry, QByteArray()), tb, out);
        tb.carryNs = -1;
        tb.hunting = false;
    } else if (tb.carry.isEmpty() && paused) {
        tb.hunting = false;
    }
    if (size > 0 && arrivalNs >= 0) tb.lastNs = arrivalNs;
    if (size <= 0) {
        reportSkips(tb, discarded0, lost0);
        return;
    }

    const auto *d = reinterpret_cast<const uchar *>(chunk);
    if (tb.carry.isEmpty()) {
        splitChunk(chunk, size, tb, out);
        tb.carryNs = tb.carry.isEmpty() ? -1 : arrivalNs;
        reportSkips(tb, discarded0, lost0);
        return;
    }

    // Finish what the carry began on a copy of it and the first fresh bytes, then go on in the
    // chunk itself.
    QByteArray work = std::exchange(tb.carry, QByteArray());
    const qsizetype carried = work.size();
    const qsizetype taken = std::min(size, kCarryWindow);
    work.append(chunk, taken);
    Splitter s(reinterpret_cast<const uchar *>(work.constData()), work.size(), true, tb, out);
    s.setBoundary(carried);
    const Splitter::Stop stop = s.run(taken < size ? carried : -1);
    if (stop == Splitter::Stop::Boundary) {
        s.rebase(d, size, carried);
        if (s.run() == Splitter::Stop::NeedMore)
            tb.carry = QByteArray(chunk + s.pos(), size - s.pos());
        tb.hunting = s.hunting();
    } else if (stop == Splitter::Stop::NeedMore && s.pos() < carried && taken == size &&
               wholeMessagesToEnd(d, size) >= (paused ? 1 : 2)) {
        // The carried message is still not complete while the fresh bytes are whole messages
        // of their own, after a pause or two of them at least (one alone is too easily a
        // coincidence): the gateway started anew, so the carried bytes were garbage or a cut
        // message. They are searched for messages without being believed.
        const auto *w = reinterpret_cast<const uchar *>(work.constData());
        tb.hunting = true;
        splitToEnd(w + s.pos(), carried - s.pos(), tb, out);
        tb.hunting = false;
        splitChunk(chunk, size, tb, out);
    } else {
        if (stop == Splitter::Stop::NeedMore) {
            work.remove(0, s.pos());
            tb.carry = std::move(work);
        }
        tb.hunting = s.hunting();
    }
    tb.carryNs = tb.carry.isEmpty() ? -1 : arrivalNs;
    reportSkips(tb, discarded0, lost0);
}

void rec_msg_parse(const QByteArray &chunk, UsbTimeBase &timeBase, std::vector<CanFrame> &out,
                   qint64 arrivalNs, qint64 idleNs)
{
    rec_msg_parse(chunk.constData(), chunk.size(), timeBase, out, arrivalNs, idleNs);
}

std::vector<CanFrame> rec_msg_parse(const QByteArray &chunk, UsbTimeBase &timeBase,
                                    qint64 arrivalNs, qint64 idleNs)
{
    std::vector<CanFrame> out;
    out.reserve(size_t(chunk.size() / 12 + 1));
    rec_msg_parse(chunk.constData(), chunk.size(), timeBase, out, arrivalNs, idleNs);
    return out;
}

void rec_msg_flush(UsbTimeBase &timeBase, std::vector<CanFrame> &out)
{
    const QByteArray tail = std::exchange(timeBase.carry, QByteArray());
    timeBase.carryNs = -1;
    if (tail.isEmpty()) return;
    const qint64 discarded0 = timeBase.discardedBytes;
    const qint64 lost0 = timeBase.lostRecords;
    splitToEnd(reinterpret_cast<const uchar *>(tail.constData()), tail.size(), timeBase, out, true);
    // A cut message's dropped records have their own diagnostic lines.
    if (timeBase.discardedBytes != discarded0) reportSkips(timeBase, discarded0, lost0);
}
