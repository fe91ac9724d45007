#pragma once

#include "core/capture/CaptureError.h"

#include <QByteArray>
#include <QString>

#include <cstring>

class QIODevice;

// Shared pieces of the text formats: a line source and a line sink over a device, both in
// fixed-size chunks, and the number forms the formats share. Times travel as whole
// microseconds so that absolute dates keep their last digit.
namespace capture_text
{

// Lines of a text file, read in chunks: constant memory, lines up to kMaxLine bytes.
class LineSource
{
public:
    static constexpr qsizetype kMaxLine = 64 * 1024;
    enum Result { Line, End, TooLong, ReadError };

    void reset(QIODevice *device);
    // The next line without its end (LF or CR LF), in [begin, end).
    Result next(const char *&begin, const char *&end);
    // Number of the line last returned, counted from 1.
    qint64 lineNo() const { return m_lineNo; }
    QString deviceError() const;

private:
    bool fill();

    QIODevice *m_device = nullptr;
    QByteArray m_buf;
    qsizetype m_pos = 0;
    qsizetype m_end = 0;
    bool m_eof = false;
    qint64 m_lineNo = 0;
};

// Text written through a buffer that goes to the device in large writes.
class LineSink
{
public:
    static constexpr qsizetype kChunk = 256 * 1024;
    static constexpr qsizetype kMaxLine = 4096;

    void reset(QIODevice *device);
    // Room for one line of at most kMaxLine bytes; hand the end back to commit().
    char *room()
    {
        if (m_used > kChunk) flush();
        return m_buf.data() + m_used;
    }
    void commit(const char *end) { m_used = end - m_buf.constData(); }
    void append(const char *s, qsizetype n)
    {
        char *p = room();
        std::memcpy(p, s, size_t(n));
        commit(p + n);
    }
    void append(const QByteArray &s) { append(s.constData(), s.size()); }
    // False with error() once a write failed; later calls do nothing.
    bool flush();
    bool failed() const { return m_failed; }
    QString error() const { return m_error; }

private:
    QIODevice *m_device = nullptr;
    QByteArray m_buf;
    qsizetype m_used = 0;
    bool m_failed = false;
    QString m_error;
};

// ---- reading ----------------------------------------------------------------------------

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}
inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
// Value of each byte as a hexadecimal digit, -1 for any other: a lookup, where comparisons
// would mispredict on every byte of random data.
struct HexValues {
    qint8 v[256];
    constexpr HexValues() : v()
    {
        for (int c = 0; c < 256; ++c)
            v[c] = c >= '0' && c <= '9'   ? qint8(c - '0')
                   : c >= 'A' && c <= 'F' ? qint8(c - 'A' + 10)
                   : c >= 'a' && c <= 'f' ? qint8(c - 'a' + 10)
                                          : qint8(-1);
    }
};
inline constexpr HexValues kHexValues;
inline int hexDigit(char c)
{
    return kHexValues.v[quint8(c)];
}

// A cursor over one line; every read advances it only on success.
struct Cursor {
    const char *p;
    const char *e;

    bool atEnd() const { return p >= e; }
    void skipSpaces()
    {
        while (p < e && isSpace(*p))
            ++p;
    }
    // Skips spaces and returns the next run of non-space bytes (empty at the end).
    QByteArrayView word()
    {
        skipSpaces();
        const char *b = p;
        while (p < e && !isSpace(*p))
            ++p;
        return QByteArrayView(b, p - b);
    }
    bool eat(char c)
    {
        if (p < e && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
};

// "123" or "-123.4567" in a unit of 'unitUs' microseconds (1000000 for seconds, 1000 for
// milliseconds, 86400000000 for days), to whole microseconds, rounded; digits past the
// twelfth decimal are ignored.
// False on anything else or on a value beyond about 2^53 microseconds.
bool parseFixed(QByteArrayView text, qint64 unitUs, qint64 *us);
// Unsigned hexadecimal of 1..8 digits.
bool parseHex32(QByteArrayView text, quint32 *value);
// Unsigned decimal of 1..9 digits.
bool parseDec32(QByteArrayView text, quint32 *value);
// A decimal number as python prints floats ("1.5", "1e-05", "1700000000.25"), to
// microseconds.
bool parseFloatUs(QByteArrayView text, qint64 *us);

// ---- writing ----------------------------------------------------------------------------

extern const char kHexUpper[17];

inline char *putHex2(char *p, quint8 v)
{
    *p++ = kHexUpper[v >> 4];
    *p++ = kHexUpper[v & 15];
    return p;
}
// Upper-case hexadecimal, left-padded with zeros to 'width'.
char *putHex(char *p, quint32 v, int width);
char *putDec(char *p, qint64 v);
// Right-aligned in 'width' (spaces before), as printf("%*lld").
char *putDecWidth(char *p, qint64 v, int width);
// "-"? whole "." fraction: microseconds as seconds with 'decimals' (<= 6) decimals,
// truncating the digits beyond; whole part left-padded with zeros to 'wholeWidth'.
char *putFixedUs(char *p, qint64 us, int decimals, int wholeWidth = 1);
inline char *putStr(char *p, const char *s, int n)
{
    std::memcpy(p, s, size_t(n));
    return p + n;
}

// Microseconds of a time in seconds, rounded.
qint64 toUs(double seconds);
inline double fromUs(qint64 us)
{
    return double(us) / 1e6;
}

// Errors of the text readers; the line is quoted, cut to a readable length.
CaptureError lineFormatError(qint64 lineNo, const char *begin, const char *end);
CaptureError sourceError(LineSource::Result r, const LineSource &src);

// Channel number at the end of an interface name ("can1" -> 1); 0 when it has none.
quint8 channelOfName(QByteArrayView name);

// Classic CAN data length of a data length code 0..15.
inline int classicLength(int dlc)
{
    return dlc > 8 ? 8 : dlc;
}

} // namespace capture_text
