/*
 * Converts the python-can CSV log to and from frames. The reader checks the title line, splits
 * each data line into seven comma fields and parses every field strictly, while the writer prints
 * the same fields through a LineSink. begin() reads the first frame ahead so its timestamp can
 * decide whether times are absolute dates; next() hands that frame out first, then reads on,
 * giving each frame's time relative to the start. The writer adds the header's start epoch back to
 * each frame time.
 */
#include "core/capture/CsvFormat.h"

using namespace capture_text;

namespace
{

constexpr char kTitle[] = "timestamp,arbitration_id,extended,remote,error,dlc,data";
// One year in microseconds: a first timestamp at or above it is taken as an absolute date and
// becomes the start, while smaller ones stay relative with start 0.
constexpr qint64 kFirstDateUs = qint64(86400) * 365 * 1000000;
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int b64Value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Strict base64 with padding, at most 8 decoded bytes.
bool decodeB64(QByteArrayView t, quint8 *out, int *n)
{
    // Twelve characters decode to at most 9 bytes, an upper bound before the 8-byte check below;
    // an empty field decodes to no bytes.
    if (t.size() % 4 != 0 || t.size() > 12) return false;
    int len = 0;
    for (qsizetype i = 0; i < t.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = t[i + k];
            // '=' is allowed only in the last two places of the last group, and after a '=' any
            // other character fails.
            if (c == '=' && i + 4 == t.size() && k >= 2) {
                v[k] = 0;
                ++pad;
            } else if (pad || (v[k] = b64Value(c)) < 0) {
                return false;
            }
        }
        // Four 6-bit values make 24 bits split into three bytes, and padding drops the last one or
        // two: "AQI=" gives 01 02.
        const quint32 w =
            quint32(v[0]) << 18 | quint32(v[1]) << 12 | quint32(v[2]) << 6 | quint32(v[3]);
        const quint8 bytes[3] = {quint8(w >> 16), quint8(w >> 8), quint8(w)};
        for (int k = 0; k < 3 - pad; ++k) {
            // A ninth decoded byte fails the field, so at most 8 bytes are written to 'out'.
            if (len == 8) return false;
            out[len++] = bytes[k];
        }
    }
    *n = len;
    return true;
}

// Three bytes become four characters, with a short last group filled with zeros and '=': bytes 01
// 02 give "AQI=".
char *putB64(char *p, const quint8 *d, int n)
{
    for (int i = 0; i < n; i += 3) {
        const int left = n - i;
        const quint32 w = quint32(d[i]) << 16 | quint32(left > 1 ? d[i + 1] : 0) << 8 |
                          quint32(left > 2 ? d[i + 2] : 0);
        *p++ = kB64[w >> 18 & 63];
        *p++ = kB64[w >> 12 & 63];
        *p++ = left > 1 ? kB64[w >> 6 & 63] : '=';
        *p++ = left > 2 ? kB64[w & 63] : '=';
    }
    return p;
}

QByteArrayView trimmed(QByteArrayView v)
{
    while (!v.isEmpty() && isSpace(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && isSpace(v.back()))
        v.chop(1);
    return v;
}

bool flag(QByteArrayView v, bool *out)
{
    if (v == "1" || v == "0") {
        *out = v == "1";
        return true;
    }
    return false;
}

} // namespace

CaptureReader::Step CsvReader::read(CanFrame &f, qint64 *us)
{
    for (;;) {
        const char *b;
        const char *e;
        const LineSource::Result r = m_src.next(b, e);
        if (r == LineSource::End) return End;
        if (r != LineSource::Line) {
            m_error = sourceError(r, m_src);
            return Error;
        }
        const QByteArrayView line = trimmed(QByteArrayView(b, e - b));
        if (line.isEmpty()) continue;
        QByteArrayView fields[7];
        int n = 0;
        qsizetype from = 0;
        // Splits into at most seven trimmed fields; the check below also demands exactly six
        // commas, so a line with more fields fails.
        for (;;) {
            const qsizetype comma = line.indexOf(',', from);
            if (n == 7) break;
            fields[n++] = trimmed(line.sliced(from, (comma < 0 ? line.size() : comma) - from));
            if (comma < 0) break;
            from = comma + 1;
        }
        const bool sevenFields = n == 7 && line.count(',') == 6;
        bool ext = false, rmt = false, err = false;
        quint32 id = 0, dlc = 0;
        QByteArrayView idText = sevenFields ? fields[1] : QByteArrayView();
        // The 0x prefix is optional; what follows must be 1..8 hex digits.
        if (idText.startsWith("0x") || idText.startsWith("0X")) idText = idText.sliced(2);
        f = CanFrame();
        int len = 0;
        // Any field that fails to parse fails the read with the line quoted; each flag must be
        // exactly 0 or 1 and dlc 0..15.
        if (!sevenFields || !parseFloatUs(fields[0], us) || !parseHex32(idText, &id) ||
            !flag(fields[2], &ext) || !flag(fields[3], &rmt) || !flag(fields[4], &err) ||
            !parseDec32(fields[5], &dlc) || dlc > 15 || !decodeB64(fields[6], f.data, &len)) {
            m_error = lineFormatError(m_src.lineNo(), b, e);
            return Error;
        }
        // Error frames are skipped only after their line has parsed, so a malformed error line
        // still fails.
        if (err) continue;
        // The identifier must fit the standard or extended mask, and a remote frame may carry no
        // data.
        if (id > (ext ? CanFrame::kExtIdMask : CanFrame::kStdIdMask) || (rmt && len > 0)) {
            m_error = lineFormatError(m_src.lineNo(), b, e);
            return Error;
        }
        f.id = id;
        f.ext = ext;
        f.rmt = rmt;
        f.len = quint8(len);
        // A data frame's dlc comes from the decoded length rather than the dlc field; a remote
        // frame keeps the field.
        f.dlc = quint8(rmt ? dlc : quint32(len));
        return Frame;
    }
}

bool CsvReader::begin(QIODevice *device)
{
    m_src.reset(device);
    m_header = CaptureHeader();
    m_error = {};
    const char *b;
    const char *e;
    const LineSource::Result r = m_src.next(b, e);
    if (r == LineSource::End) {
        m_error = CaptureError{CaptureErrc::Empty};
        return false;
    }
    if (r != LineSource::Line) {
        m_error = sourceError(r, m_src);
        return false;
    }
    QByteArrayView title = trimmed(QByteArrayView(b, e - b));
    // A three-byte prefix before the title is removed before comparing.
    if (title.startsWith("\xEF\xBB\xBF")) title = title.sliced(3);
    if (title != kTitle) {
        m_error = CaptureError{CaptureErrc::CsvTitle, 1, 0, 0, QLatin1String(kTitle)};
        return false;
    }
    // End here means a file with only the title, which still begins; next() then gives End.
    const Step s = read(m_first, &m_firstUs);
    if (s == Error) return false;
    m_haveFirst = s == Frame;
    // A first timestamp of 1700000000.25 gives start 1700000000250000 us and frame time 0; a first
    // timestamp of 0.5 keeps start 0 and time 0.5.
    m_startUs = m_haveFirst && m_firstUs >= kFirstDateUs ? m_firstUs : 0;
    m_header.startEpoch = fromUs(m_startUs);
    return true;
}

CaptureReader::Step CsvReader::next(CanFrame &frame)
{
    qint64 us = 0;
    if (m_haveFirst) {
        m_haveFirst = false;
        frame = m_first;
        us = m_firstUs;
    } else {
        const Step s = read(frame, &us);
        if (s != Frame) return s;
    }
    // Frames earlier than the start come out with negative times; nothing reorders them.
    frame.time = fromUs(us - m_startUs);
    return Frame;
}

bool CsvWriter::begin(QIODevice *device, const CaptureHeader &header)
{
    m_out.reset(device);
    m_error = {};
    // Adding the epoch back to each frame restores absolute times, and a header epoch of 0 keeps
    // relative times.
    m_startUs = toUs(header.startEpoch);
    m_out.append(kTitle, qsizetype(sizeof kTitle - 1));
    m_out.append("\n", 1);
    return true;
}

bool CsvWriter::write(const CanFrame &f)
{
    static const char lowerHex[] = "0123456789abcdef";
    char *p = m_out.room();
    // Six decimals, so every microsecond survives a round trip through parseFixed.
    p = putFixedUs(p, m_startUs + toUs(f.time), 6);
    p = putStr(p, ",0x", 3);
    char tmp[8];
    int n = 0;
    // The identifier is written in lower-case hex without leading zeros, masked to its width.
    quint32 id = f.id & (f.ext ? CanFrame::kExtIdMask : CanFrame::kStdIdMask);
    do {
        tmp[n++] = lowerHex[id & 15];
        id >>= 4;
    } while (id);
    while (n)
        *p++ = tmp[--n];
    *p++ = ',';
    *p++ = f.ext ? '1' : '0';
    *p++ = ',';
    *p++ = f.rmt ? '1' : '0';
    // The error flag is always written as 0.
    p = putStr(p, ",0,", 3);
    // Data frames write their length as dlc, so a dlc above 8 is not kept; remote frames write dlc
    // capped at 8 and no data.
    const int len = f.rmt ? 0 : std::min<int>(f.len, 8);
    p = putDec(p, f.rmt ? std::min<int>(f.dlc, 8) : len);
    *p++ = ',';
    p = putB64(p, f.data, len);
    *p++ = '\n';
    m_out.commit(p);
    // commit() does not flush, so a failure seen here comes from the flush that room() made at the
    // start of this write.
    if (m_out.failed()) {
        m_error = captureSystemError(m_out.error());
        return false;
    }
    return true;
}

bool CsvWriter::finish()
{
    // Writes what is left; a failure is reported whether it happened now or earlier, since flush()
    // keeps returning false.
    if (!m_out.flush()) {
        m_error = captureSystemError(m_out.error());
        return false;
    }
    return true;
}
