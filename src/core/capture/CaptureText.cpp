/*
 * Shared helpers for the text formats. LineSource turns a device into lines through one buffer
 * that it compacts and refills. LineSink gathers output in one buffer and writes it to the device
 * once more than a chunk is held. The free functions parse and print the number forms, with times
 * held as whole microseconds. A reader calls reset() before next(), and a writer calls reset()
 * before room()/commit() and flush() at the end; lineFormatError and sourceError turn bad lines
 * and LineSource results into CaptureError values.
 */
#include "core/capture/CaptureText.h"

#include <QIODevice>

#include <charconv>
#include <cmath>

namespace capture_text
{

const char kHexUpper[17] = "0123456789ABCDEF";

namespace
{
// Size of each device read; reset() makes the buffer this plus kMaxLine, so a partial line moved
// to the front still leaves room to read more after it.
constexpr qsizetype kReadChunk = 256 * 1024;
// 2^53 is the range in which a double holds every whole microsecond exactly; parsing rejects
// values beyond it and toUs clamps to it.
constexpr qint64 kMaxUs = qint64(1) << 53;
} // namespace

// ---- LineSource ---------------------------------------------------------------------------

void LineSource::reset(QIODevice *device)
{
    m_device = device;
    m_buf.resize(kReadChunk + kMaxLine);
    m_pos = m_end = 0;
    m_eof = false;
    m_lineNo = 0;
}

bool LineSource::fill()
{
    // Moves the unread tail, a partial line, to the buffer's start so the read appends after it;
    // m_pos becomes 0, so callers must rebase any offsets into the buffer.
    if (m_pos > 0) {
        std::memmove(m_buf.data(), m_buf.constData() + m_pos, size_t(m_end - m_pos));
        m_end -= m_pos;
        m_pos = 0;
    }
    // Fills whatever room is left; a return of 0 is taken as end of file, a negative one as
    // failure.
    const qint64 n = m_device->read(m_buf.data() + m_end, m_buf.size() - m_end);
    if (n < 0) return false;
    if (n == 0) m_eof = true;
    m_end += n;
    return true;
}

LineSource::Result LineSource::next(const char *&begin, const char *&end)
{
    // The LF search resumes here, so bytes already scanned are not searched again after each fill.
    qsizetype scanned = m_pos;
    for (;;) {
        const char *base = m_buf.constData();
        const void *lf = std::memchr(base + scanned, '\n', size_t(m_end - scanned));
        if (lf) {
            begin = base + m_pos;
            end = static_cast<const char *>(lf);
            m_pos = end - base + 1;
            break;
        }
        // With no LF found and more than kMaxLine bytes pending, the line is reported too long
        // without reading further.
        if (m_end - m_pos > kMaxLine) {
            ++m_lineNo;
            return TooLong;
        }
        // At end of file a last line without LF is returned once; the next call finds m_pos ==
        // m_end and gives End.
        if (m_eof) {
            if (m_pos == m_end) return End;
            begin = base + m_pos;
            end = base + m_end;
            m_pos = m_end;
            break;
        }
        // Kept as a distance from m_pos because fill() moves the pending bytes to the buffer's
        // start.
        const qsizetype offset = scanned - m_pos;
        if (!fill()) {
            ++m_lineNo;
            return ReadError;
        }
        scanned = m_pos + offset;
    }
    // Drops a CR just before the LF, so CR LF and LF lines come out the same.
    if (end > begin && end[-1] == '\r') --end;
    ++m_lineNo;
    // A line found whole in the buffer can still be longer than kMaxLine, so the length is checked
    // again.
    if (end - begin > kMaxLine) return TooLong;
    return Line;
}

QString LineSource::deviceError() const
{
    return m_device ? m_device->errorString() : QString();
}

// ---- LineSink -----------------------------------------------------------------------------

void LineSink::reset(QIODevice *device)
{
    m_device = device;
    m_buf.resize(kChunk + kMaxLine + 64);
    m_used = 0;
    m_failed = false;
    m_error.clear();
}

bool LineSink::flush()
{
    // After a failed write, buffered text is dropped and nothing more is written, so the first
    // error is the one kept.
    if (m_failed) {
        m_used = 0;
        return false;
    }
    // A short write counts as a failure; the buffer is emptied either way so room() keeps giving
    // space.
    if (m_used > 0 && m_device->write(m_buf.constData(), m_used) != m_used) {
        m_failed = true;
        m_error = m_device->errorString();
    }
    m_used = 0;
    return !m_failed;
}

// ---- numbers ------------------------------------------------------------------------------

bool parseFixed(QByteArrayView text, qint64 unitUs, qint64 *us)
{
    const char *p = text.data();
    const char *e = p + text.size();
    const bool neg = p < e && *p == '-';
    if (neg) ++p;
    qint64 whole = 0;
    const char *digits = p;
    while (p < e && isDigit(*p)) {
        // A 16th whole digit fails, so 'whole' stays below 10^15 and cannot overflow.
        if (p - digits >= 15) return false;
        whole = whole * 10 + (*p++ - '0');
    }
    if (p == digits) return false;
    qint64 frac = 0;
    qint64 scale = 1;
    if (p < e && *p == '.') {
        ++p;
        for (; p < e && isDigit(*p); ++p) {
            // Digits past the twelfth decimal are still consumed but not added, so scale stops at
            // 10^12.
            if (scale < 1000000000000) {
                frac = frac * 10 + (*p - '0');
                scale *= 10;
            }
        }
    }
    // whole * unitUs must stay within kMaxUs; for days (86400000000) that allows at most 104249
    // whole days.
    if (p != e || whole > kMaxUs / unitUs) return false;
    // Whole microseconds in the fraction (the usual case) need no rounding; otherwise in
    // double: frac * unitUs can pass 2^63 for day units; the part is below unitUs.
    const qint64 part = unitUs % scale == 0
                            ? frac * (unitUs / scale)
                            : std::llround(double(frac) * double(unitUs) / double(scale));
    // "-2.25" in seconds: whole 2, frac 25, scale 100, part 25 * 10000 = 250000, v = 2250000,
    // stored as -2250000.
    const qint64 v = whole * unitUs + part;
    *us = neg ? -v : v;
    return true;
}

bool parseHex32(QByteArrayView text, quint32 *value)
{
    // Eight hex digits fill exactly 32 bits, so no overflow check is needed; empty text fails.
    if (text.isEmpty() || text.size() > 8) return false;
    quint32 v = 0;
    for (char c : text) {
        const int d = hexDigit(c);
        if (d < 0) return false;
        v = v << 4 | quint32(d);
    }
    *value = v;
    return true;
}

bool parseDec32(QByteArrayView text, quint32 *value)
{
    // Nine digits stay below 10^9, under 2^32, so the sum cannot wrap.
    if (text.isEmpty() || text.size() > 9) return false;
    quint32 v = 0;
    for (char c : text) {
        if (!isDigit(c)) return false;
        v = v * 10 + quint32(c - '0');
    }
    *value = v;
    return true;
}

bool parseFloatUs(QByteArrayView text, qint64 *us)
{
    // Plain decimals take the exact fixed-point path first; only forms it rejects, such as
    // "1e-05", go through from_chars and double rounding.
    if (parseFixed(text, 1000000, us)) return true;
    double d = 0;
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), d);
    // The whole text must be consumed, and the value must be finite and within kMaxUs
    // microseconds.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(d) ||
        std::fabs(d) > double(kMaxUs) / 1e6)
        return false;
    *us = std::llround(d * 1e6);
    return true;
}

char *putHex(char *p, quint32 v, int width)
{
    // Digits are made lowest first into tmp, then copied out in reverse; the do/while gives "0"
    // for zero.
    char tmp[8];
    int n = 0;
    do {
        tmp[n++] = kHexUpper[v & 15];
        v >>= 4;
    } while (v);
    // A width smaller than the digit count adds nothing; digits are never cut.
    for (int i = n; i < width; ++i)
        *p++ = '0';
    while (n)
        *p++ = tmp[--n];
    return p;
}

char *putDec(char *p, qint64 v)
{
    // The caller must leave at least 24 bytes of room, which holds any qint64 with its sign.
    return std::to_chars(p, p + 24, v).ptr;
}

char *putDecWidth(char *p, qint64 v, int width)
{
    char tmp[24];
    const int n = int(std::to_chars(tmp, tmp + sizeof tmp, v).ptr - tmp);
    for (int i = n; i < width; ++i)
        *p++ = ' ';
    return putStr(p, tmp, n);
}

char *putFixedUs(char *p, qint64 us, int decimals, int wholeWidth)
{
    // Negating first makes the quotient and remainder below both non-negative.
    if (us < 0) {
        *p++ = '-';
        us = -us;
    }
    const qint64 whole = us / 1000000;
    qint64 frac = us % 1000000;
    char tmp[24];
    const int n = int(std::to_chars(tmp, tmp + sizeof tmp, whole).ptr - tmp);
    for (int i = n; i < wholeWidth; ++i)
        *p++ = '0';
    p = putStr(p, tmp, n);
    if (decimals <= 0) return p;
    *p++ = '.';
    // Truncates to 'decimals' digits: 1234567 us with 3 decimals leaves frac 234, written as
    // "1.234".
    for (int i = decimals; i < 6; ++i)
        frac /= 10;
    // Fills from the right so leading zeros of the fraction stay: frac 5 with 3 decimals writes
    // "005".
    for (int i = decimals - 1; i >= 0; --i) {
        p[i] = char('0' + frac % 10);
        frac /= 10;
    }
    return p + decimals;
}

qint64 toUs(double seconds)
{
    // Non-finite times give 0; values beyond kMaxUs are clamped to plus or minus kMaxUs.
    if (!std::isfinite(seconds)) return 0;
    const double v = seconds * 1e6;
    if (std::fabs(v) > double(kMaxUs)) return v < 0 ? -kMaxUs : kMaxUs;
    return std::llround(v);
}

CaptureError lineFormatError(qint64 lineNo, const char *begin, const char *end)
{
    constexpr qsizetype kShown = 120;
    const qsizetype n = end - begin;
    // Quotes at most 120 bytes and appends "..." when the line was longer.
    QString text = QString::fromUtf8(begin, std::min(n, kShown));
    if (n > kShown) text += QStringLiteral("...");
    return CaptureError{CaptureErrc::LineFormat, lineNo, 0, 0, text};
}

CaptureError sourceError(LineSource::Result r, const LineSource &src)
{
    // TooLong carries the limit kMaxLine; every other result is reported as a read failure with
    // the device's error text.
    if (r == LineSource::TooLong)
        return CaptureError{CaptureErrc::LineTooLong, src.lineNo(), LineSource::kMaxLine};
    return CaptureError{CaptureErrc::LineReadFailed, src.lineNo(), 0, 0, src.deviceError()};
}

quint8 channelOfName(QByteArrayView name)
{
    // Walks back over trailing digits; none, or more than three, gives 0, and values are clamped
    // to 255: "can12" gives 12, "vcan1000" gives 0, "x999" gives 255.
    qsizetype i = name.size();
    while (i > 0 && isDigit(name[i - 1]))
        --i;
    if (i == name.size() || name.size() - i > 3) return 0;
    int v = 0;
    for (qsizetype k = i; k < name.size(); ++k)
        v = v * 10 + (name[k] - '0');
    return quint8(std::min(v, 255));
}

} // namespace capture_text
