/*
 * Writes capture text and reads it back into FrameRows. Saving builds one line per row, either
 * with the byte formatter appendCaptureLine or with captureLine from texts. It buffers the output
 * in chunks of about one MiB and replaces the file only when QSaveFile commits. Reading splits the
 * bytes with forEachLine, and a Reader checks each line for UTF-8, trims it, skips comment lines,
 * splits it into fields and builds a row. A row keeps compact numeric fields only when plainUInt,
 * plainTime and plainData show those fields give back the same text; otherwise it carries its
 * texts. Rows collect in Reader::rows and reach the sink in batches keyed by line number, while
 * captureLineCount runs the same splitter so its count matches those numbers.
 */
#include "core/capture/CaptureFile.h"

#include "core/filter/Int2.h"

#include <QFile>
#include <QSaveFile>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

constexpr char kCrLf[] = "\r\n";
// Each frame word is compared and written as exactly kWordLen bytes, never by its terminator.
const char *const kStd = kFrameWordStd;
const char *const kExt = kFrameWordExt;
const char *const kData = kFrameWordData;
const char *const kRmt = kFrameWordRmt;
constexpr int kWordLen = kFrameWordLen;
constexpr char kHex[] = "0123456789ABCDEF";

// ---- writing -------------------------------------------------------------------------

char *putUInt(char *p, quint64 v)
{
    // A quint64 has at most 20 decimal digits, so 24 bytes of room at p is enough; the caller must
    // have that room.
    return std::to_chars(p, p + 24, v).ptr;
}

// Upper-case hex of v, left-padded with '0' up to width but never cut: v = 0x1A with width 3 gives
// "01A". tmp holds the at most 8 digits of a 32-bit value.
char *putHexPadded(char *p, quint32 v, int width)
{
    char tmp[8];
    int n = 0;
    // The do-while makes v = 0 still give one digit, so 0 with width 3 becomes "000".
    do {
        tmp[n++] = kHex[v & 15];
        v >>= 4;
    } while (v);
    for (int i = n; i < width; ++i)
        *p++ = '0';
    while (n)
        *p++ = tmp[--n];
    return p;
}

char *putBytes(char *p, const char *s, int n)
{
    std::memcpy(p, s, size_t(n));
    return p + n;
}

// The time text as frameTimeText gives it, when a plain fixed conversion is sure to agree:
// both round the exact binary value, but they part on exact ties (the text rounds them up),
// so those and unusual values go through frameTimeText itself.
bool putTimeFast(char *&p, double v, int decimals)
{
    // Rejects NaN, negatives including -0.0, values from 1e15 up and more than 17 decimals, which
    // also bounds the text to fit the 40 bytes below.
    if (!(v >= 0.0 && v < 1e15) || std::signbit(v) || decimals > 17) return false;
    // t = v * 2^(decimals+1) is an odd integer exactly when v sits halfway between two decimal
    // texts: v = 0.125 with 2 decimals gives t = 1, the tie between 0.12 and 0.13, so it falls
    // back.
    const double t = std::ldexp(v, decimals + 1);
    if (t == std::floor(t) && std::fmod(t, 2.0) == 1.0) return false;
    const std::to_chars_result r = std::to_chars(p, p + 40, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return false;
    p = r.ptr;
    return true;
}

// A short write counts as failure, and the file's own error text is reported.
bool writeAll(QSaveFile &f, const QByteArray &buf, QString *error)
{
    if (f.write(buf) == buf.size()) return true;
    *error = f.errorString();
    return false;
}

template <typename Append>
CaptureSaveResult saveWith(const QString &fileName, qint64 rowCount,
                           const CaptureSaveProgress &progress, Append appendRow)
{
    // Rows are appended until the buffer passes kChunk, so it overshoots by at most one line; the
    // extra 4096 bytes of reserve usually absorb that without regrowth. Progress is reported every
    // kProgressEvery rows and once with rowCount after the commit. With rowCount 0 only the title
    // line is written.
    constexpr qsizetype kChunk = 1 << 20;
    constexpr qint64 kProgressEvery = 8192;
    CaptureSaveResult res;
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly)) {
        res.error = f.errorString();
        return res;
    }
    QByteArray buf;
    buf.reserve(kChunk + 4096);
    buf += captureTitleLine().toUtf8();
    for (qint64 r = 0; r < rowCount; ++r) {
        appendRow(buf, r);
        if (buf.size() >= kChunk) {
            if (!writeAll(f, buf, &res.error))
                return res; // the unfinished copy is discarded, the old file stays
            buf.resize(0);
        }
        if (progress && (r + 1) % kProgressEvery == 0) progress(r + 1);
    }
    if (!writeAll(f, buf, &res.error)) return res;
    // Only commit puts the new file in place; every earlier return leaves it uncommitted.
    if (!f.commit()) {
        res.error = f.errorString();
        return res;
    }
    if (progress) progress(rowCount);
    res.ok = true;
    return res;
}

// ---- reading -------------------------------------------------------------------------

// UTF-8 to text keeping every U+FEFF: QString::fromUtf8 drops one at the start, but inside
// a file it is a character of the line like any other.
QString utf8Text(const char *p, qsizetype n)
{
    // Counts leading byte-order marks three bytes at a time and re-adds them as U+FEFF: two marks
    // then "A" give boms = 2 and the text FEFF FEFF A.
    qsizetype boms = 0;
    while (n - boms * 3 >= 3 && std::memcmp(p + boms * 3, "\xEF\xBB\xBF", 3) == 0)
        ++boms;
    QString s = QString::fromUtf8(p + boms * 3, n - boms * 3);
    if (boms) s.prepend(QString(boms, QChar(0xFEFF)));
    return s;
}

// Non-owning view into the file bytes or into a buffer local to Reader::line or row; it must not
// outlive that buffer. eq checks the length first, so memcmp never reads past either side.
struct Span {
    const char *p = nullptr;
    qsizetype n = 0;
    bool eq(const char *s, qsizetype len) const
    {
        return n == len && std::memcmp(p, s, size_t(len)) == 0;
    }
    QString str() const { return utf8Text(p, n); }
};

bool isAscii(const char *p, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i) {
        if (uchar(p[i]) >= 0x80) return false;
    }
    return true;
}

// Accepts only well-formed UTF-8: C0, C1 and F5..FF never lead; E0 and F0 narrow the second byte
// to exclude overlong forms, ED excludes surrogates and F4 stops at U+10FFFF.
bool validUtf8(const uchar *p, const uchar *e)
{
    while (p < e) {
        // Eight ASCII bytes at a time: most of a capture line is ASCII.
        while (e - p >= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ULL) break;
            p += 8;
        }
        if (p == e) break;
        const uchar c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more;
        uchar lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c == 0xE0) {
            more = 2;
            lo = 0xA0;
        } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
            more = 2;
        } else if (c == 0xED) {
            more = 2;
            hi = 0x9F;
        } else if (c == 0xF0) {
            more = 3;
            lo = 0x90;
        } else if (c >= 0xF1 && c <= 0xF3) {
            more = 3;
        } else if (c == 0xF4) {
            more = 3;
            hi = 0x8F;
        } else {
            return false;
        }
        // The lead byte needs 'more' bytes after it; a sequence cut off at the line end fails
        // here.
        if (e - p <= more) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (int i = 2; i <= more; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        }
        p += more + 1;
    }
    return true;
}

inline bool isAsciiSpace(char c)
{
    // Space plus the control range tab, LF, VT, FF and CR.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool isFieldSep(char c)
{
    return c == ' ' || c == ',' || c == '\t';
}

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A decimal text that QString::number gives back unchanged: digits, no leading zero.
bool plainUInt(const Span &s, quint64 *out)
{
    // At most 19 digits, so v * 10 cannot overflow a quint64. "0" passes but "007" goes to the
    // text path, because QString::number would drop its zeros.
    if (s.n == 0 || s.n > 19 || (s.p[0] == '0' && s.n > 1)) return false;
    quint64 v = 0;
    for (qsizetype i = 0; i < s.n; ++i) {
        if (!isDigit(s.p[i])) return false;
        v = v * 10 + quint64(s.p[i] - '0');
    }
    *out = v;
    return true;
}

// "123.456": at most 15 significant digits, so the nearest double formats back to the same
// text with the same number of decimals.
bool plainTime(const Span &s, double *out, quint8 *decimals)
{
    // "12.50" gives 2 integer digits and 2 decimals, and the trailing zero survives through
    // *decimals. "012.5", "12.", ".5" and "1e3" are all refused.
    qsizetype intDigits = 0;
    while (intDigits < s.n && isDigit(s.p[intDigits]))
        ++intDigits;
    if (intDigits == 0 || (s.p[0] == '0' && intDigits > 1)) return false;
    qsizetype dec = 0;
    if (intDigits < s.n) {
        if (s.p[intDigits] != '.') return false;
        dec = s.n - intDigits - 1;
        if (dec == 0) return false;
        for (qsizetype i = intDigits + 1; i < s.n; ++i) {
            if (!isDigit(s.p[i])) return false;
        }
    }
    if (intDigits + dec > 15) return false;
    // from_chars must consume the whole span, so the value is the nearest double to exactly this
    // text.
    const std::from_chars_result r = std::from_chars(s.p, s.p + s.n, *out);
    if (r.ec != std::errc() || r.ptr != s.p + s.n) return false;
    *decimals = quint8(dec);
    return true;
}

int hexValue(char c)
{
    // Only upper-case digits count, so "0a" sends the row to the text path, which keeps it as
    // written.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "0A 1B": upper-case pairs separated by single blanks, as frameDataText writes them.
bool plainData(const Span &s, quint8 *data, int *len)
{
    if (s.n == 0) {
        *len = 0;
        return true;
    }
    // n bytes take 3n - 1 characters: "0A 1B" has 5 characters, giving (5 + 1) / 3 = 2 bytes. More
    // than 15 pairs are refused.
    if ((s.n + 1) % 3 != 0 || (s.n + 1) / 3 > 15) return false;
    const int n = int((s.n + 1) / 3);
    for (int i = 0; i < n; ++i) {
        const char *q = s.p + i * 3;
        const int hi = hexValue(q[0]);
        const int lo = hexValue(q[1]);
        // Every pair but the last must be followed by exactly one blank.
        if (hi < 0 || lo < 0 || (i + 1 < n && q[2] != ' ')) return false;
        data[i] = quint8(hi << 4 | lo);
    }
    *len = n;
    return true;
}

// The identifier as rows show it, also for values a frame cannot carry (kept as read).
QString idText(qint64 id, bool ext, bool decimal)
{
    // Values outside 0..0xFFFFFFFF are written here: decimal as is, hex as the upper-case
    // magnitude padded to 3 or 8 digits with 'h'. For example, -26 for a standard frame becomes
    // "-01Ah". 0 - quint64(id) also handles the most negative qint64 without overflow.
    if (id >= 0 && id <= 0xFFFFFFFFLL) return frameIdText(quint32(id), ext, decimal);
    if (decimal) return QString::number(id);
    const quint64 mag = id < 0 ? 0 - quint64(id) : quint64(id);
    QString digits = QString::number(mag, 16).toUpper();
    const int width = ext ? 8 : 3;
    if (digits.size() < width) digits.prepend(QString(width - digits.size(), QLatin1Char('0')));
    return (id < 0 ? QStringLiteral("-") : QString()) + digits + QLatin1Char('h');
}

// Holds references to the options and sink, which must outlive it. lastHanded is the last line
// whose rows went to the sink.
struct Reader {
    const CaptureLoadOptions &opts;
    const CaptureBatchSink &sink;
    CaptureLoadResult res;
    std::vector<FrameRow> rows;
    std::vector<Span> fields;
    qint64 batchLines = 1;
    qint64 lastHanded = 0;

    Reader(const CaptureLoadOptions &o, const CaptureBatchSink &s) : opts(o), sink(s) {}

    void hand(qint64 lineNo)
    {
        // A line already handed is skipped, so the final hand after a batch boundary does not call
        // the sink twice. A call can still carry no rows when the lines since the last one were
        // comments.
        if (lineNo <= lastHanded) return;
        // Counted before the sink runs, because the sink may move the rows out.
        res.rowCount += qint64(rows.size());
        if (sink) sink(rows, lineNo);
        rows.clear();
        lastHanded = lineNo;
    }

    bool fail(qint64 lineNo, const CaptureError &error)
    {
        // Hands the rows of every line before the failing one, as readCapture promises.
        hand(lineNo - 1);
        res.error = error;
        return false;
    }

    // One line: [b, e) its text, [b, rawEnd) with its line end (for the error text).
    bool line(qint64 lineNo, const char *b, const char *e, const char *rawEnd)
    {
        // The untrimmed start is kept for the format error, which quotes the whole raw line.
        const char *const raw = b;
        if (!validUtf8(reinterpret_cast<const uchar *>(b), reinterpret_cast<const uchar *>(e)))
            return fail(lineNo, CaptureError{CaptureErrc::LineNotUtf8, lineNo});
        while (b < e && isAsciiSpace(*b))
            ++b;
        while (e > b && isAsciiSpace(e[-1]))
            --e;
        QByteArray trimmed; // only when an end holds white space outside ASCII
        // When an end holds a non-ASCII byte, Qt trims there, and b and e then point into
        // 'trimmed'. The field spans point into it too, which is why row() must run before this
        // function returns.
        if (b < e && (uchar(*b) >= 0x80 || uchar(e[-1]) >= 0x80)) {
            trimmed = utf8Text(b, e - b).trimmed().toUtf8();
            b = trimmed.constData();
            e = b + trimmed.size();
        }
        // A blank line is an error, not skipped. A line starting with ';', such as the title line
        // captureTitleLine writes, yields no row.
        if (b == e) return fail(lineNo, CaptureError{CaptureErrc::LineBlank, lineNo});
        if (*b == ';' || *b == '#') return true;

        // Runs of separators split; separators at the ends make no empty field.
        fields.clear();
        // "1  2,,3" gives the three fields "1", "2" and "3".
        for (const char *p = b; p < e;) {
            while (p < e && isFieldSep(*p))
                ++p;
            const char *q = p;
            while (q < e && !isFieldSep(*q))
                ++q;
            if (q > p) fields.push_back(Span{p, q - p});
            p = q;
        }
        // With exactly 7 fields the data cell is empty, since dataF stays a zero-length span.
        if (fields.size() < 7) {
            return fail(lineNo, CaptureError{CaptureErrc::LineFormat, lineNo, 0, 0,
                                             utf8Text(raw, rawEnd - raw)});
        }
        return row(lineNo);
    }

    bool row(qint64 lineNo)
    {
        const Span &dirF = fields[ColDir];
        const bool rx = dirF.eq("RX", 2);
        const bool tx = dirF.eq("TX", 2);
        // A direction that is neither "RX" nor "TX" is counted in neither. It is stored as RX and,
        // because it fails the compact test, keeps its own text.
        if (rx)
            ++res.rxCount;
        else if (tx)
            ++res.txCount;

        const Span &typeF = fields[ColType];
        const Span &fmtF = fields[ColFormat];
        const bool ext = typeF.eq(kExt, kWordLen);
        const bool stdWord = typeF.eq(kStd, kWordLen);
        const bool rmt = fmtF.eq(kRmt, kWordLen);
        const bool dataWord = fmtF.eq(kData, kWordLen);

        const Span &idF = fields[ColId];
        QString badWord;
        const std::optional<qint64> id = isAscii(idF.p, idF.n)
                                             ? int2Ascii(idF.p, idF.p + idF.n, 0, &badWord)
                                             : int2(idF.str(), 0, &badWord);
        // badWord, filled by the parse, is quoted in the identifier error.
        if (!id) return fail(lineNo, CaptureError{CaptureErrc::IdFormat, lineNo, 0, 0, badWord});

        // The data text: the eighth field, or all from the eighth on joined by single blanks.
        Span dataF;
        QByteArray joined;
        // Data with inner blanks splits into several fields. Joining them again with single blanks
        // rebuilds "0A 1B" from "0A" and "1B", but a run of blanks or commas between them becomes
        // one blank.
        if (fields.size() == 8) {
            dataF = fields[ColData];
        } else if (fields.size() > 8) {
            for (size_t i = ColData; i < fields.size(); ++i) {
                if (i > size_t(ColData)) joined += ' ';
                joined.append(fields[i].p, fields[i].n);
            }
            dataF = Span{joined.constData(), joined.size()};
        }

        FrameRow r;
        r.dir = tx ? FrameRow::TX : FrameRow::RX;
        r.ext = ext;
        r.rmt = rmt;
        r.idDecimal = opts.idDecimal;
        const bool id32 = *id >= 0 && *id <= 0xFFFFFFFFLL;
        if (id32) r.id = quint32(*id);

        quint64 length = 0;
        int dataLen = 0;
        // All parts must round-trip: a counter "007", a time with an exponent, lower-case hex or a
        // length of 3 over two data pairs each sends the row to the text path.
        const bool compact = (rx || tx) && (ext || stdWord) && (rmt || dataWord) && id32 &&
                             plainUInt(fields[ColCounter], &r.counter) &&
                             plainTime(fields[ColTime], &r.time, &r.timeDecimals) &&
                             plainData(dataF, r.data, &dataLen) &&
                             plainUInt(fields[ColLength], &length) && length == quint64(dataLen);
        if (compact) {
            r.len = quint8(dataLen);
        } else {
            // The eight texts in column order; only the identifier is rewritten after
            // opts.idDecimal, and the others are kept as read.
            auto texts = std::make_shared<QStringList>();
            texts->reserve(FrameColumnCount);
            *texts << fields[ColCounter].str() << fields[ColTime].str() << dirF.str()
                   << idText(*id, ext, opts.idDecimal) << typeF.str() << fmtF.str()
                   << fields[ColLength].str() << dataF.str();
            r.texts = std::move(texts);
        }
        rows.push_back(std::move(r));
        // With batchLines 1 each row line is handed at once; with 100 the rows of every 100 lines
        // go together.
        if (lineNo - lastHanded >= batchLines) hand(lineNo);
        return true;
    }
};

// Where the text starts: after a byte-order mark that another editor may have written.
const char *textBegin(const QByteArray &bytes)
{
    const char *b = bytes.constData();
    // Skips one mark only; any further marks stay in the first line, where utf8Text keeps them.
    return bytes.startsWith("\xEF\xBB\xBF") ? b + 3 : b;
}

// Calls f(begin, end, rawEnd) for each line; stops when f returns false. memchr does the
// scanning: a million-line file is read in well under a second.
template <typename F> bool forEachLine(const char *p, const char *e, F f)
{
    // The next LF is kept between lines, so a file of CR-ended lines is not rescanned to
    // its end for every line.
    const char *lf = nullptr;
    bool lfKnown = false;
    while (p < e) {
        // Rescans for LF only once the cached one is behind p. When none is left, lf stays null
        // and is never searched again.
        if (!lfKnown || (lf && lf < p)) {
            lf = static_cast<const char *>(std::memchr(p, '\n', size_t(e - p)));
            lfKnown = true;
        }
        const char *stop = lf ? lf : e;
        const char *cr = static_cast<const char *>(std::memchr(p, '\r', size_t(stop - p)));
        const char *end;
        const char *next;
        if (cr) {
            end = cr;
            // "a\rb\r\nc" gives three lines: the first CR ends "a" (next is 2), "\r\n" ends "b" as
            // one end, and "c" runs to e. A trailing LF adds no empty line.
            next = cr + 1 == lf ? lf + 1 : cr + 1;
        } else {
            end = stop;
            next = lf ? lf + 1 : e;
        }
        if (!f(p, end, next)) return false;
        p = next;
    }
    return true;
}

} // namespace

QString captureTitleLine(const QStringList &titles)
{
    // The ';' sits right before the first title, so the reader treats the title line as a comment.
    return QLatin1Char(';') + captureLine(titles);
}

// Every text is followed by one blank, the last included, then CR LF: {"1", "RX"} gives "1 RX
// \r\n", and an empty list only CR LF.
QString captureLine(const QStringList &texts)
{
    QString s;
    for (const QString &t : texts) {
        s += t;
        s += QLatin1Char(' ');
    }
    s += QLatin1String(kCrLf);
    return s;
}

void appendCaptureLine(QByteArray &out, const FrameRow &row)
{
    // Rows that carry texts go through the QString path, so their verbatim texts are written
    // unchanged.
    if (row.texts) {
        out += captureLine(frameRowTexts(row)).toUtf8();
        return;
    }
    char buf[256];
    char *p = putUInt(buf, row.counter);
    *p++ = ' ';
    // The fallback first flushes what buf holds (the counter and its blank), then appends the time
    // text straight to out and restarts buf. This order keeps the bytes in sequence.
    if (!putTimeFast(p, row.time, row.timeDecimals)) {
        const QByteArray t = frameTimeText(row.time, row.timeDecimals).toUtf8();
        out.append(buf, p - buf);
        out += t;
        p = buf;
    }
    *p++ = ' ';
    p = putBytes(p, row.dir == FrameRow::TX ? "TX " : "RX ", 3);
    if (row.idDecimal) {
        p = putUInt(p, row.id);
    } else {
        // Identifier 0x1A of a standard frame becomes "01Ah", of an extended one "0000001Ah".
        p = putHexPadded(p, row.id, row.ext ? 8 : 3);
        *p++ = 'h';
    }
    *p++ = ' ';
    p = putBytes(p, row.ext ? kExt : kStd, kWordLen);
    *p++ = ' ';
    p = putBytes(p, row.rmt ? kRmt : kData, kWordLen);
    *p++ = ' ';
    p = putUInt(p, row.len);
    *p++ = ' ';
    // Pairs are separated by single blanks. A zero length leaves an empty data cell, so the line
    // ends in the length, two blanks and CR LF.
    for (int i = 0; i < row.len; ++i) {
        if (i) *p++ = ' ';
        *p++ = kHex[row.data[i] >> 4];
        *p++ = kHex[row.data[i] & 15];
    }
    *p++ = ' ';
    p = putBytes(p, kCrLf, 2);
    out.append(buf, p - buf);
}

QString captureFileName(const QString &name)
{
    QString n = name.trimmed();
    // Only whitespace is trimmed and only the exact lower-case suffix is recognised.
    if (!n.endsWith(QLatin1String(".cdf"), Qt::CaseSensitive)) n += QLatin1String(".cdf");
    return n;
}

CaptureSaveResult saveCaptureFile(const QString &fileName, qint64 rowCount,
                                  const CaptureRowSource &rowAt,
                                  const CaptureSaveProgress &progress)
{
    // rowAt is captured by reference, which holds because saveWith runs the lambda before
    // returning.
    return saveWith(fileName, rowCount, progress,
                    [&](QByteArray &buf, qint64 r) { appendCaptureLine(buf, rowAt(r)); });
}

CaptureSaveResult saveCaptureFileTexts(const QString &fileName, qint64 rowCount,
                                       const CaptureTextSource &textsAt,
                                       const CaptureSaveProgress &progress)
{
    return saveWith(fileName, rowCount, progress,
                    [&](QByteArray &buf, qint64 r) { buf += captureLine(textsAt(r)).toUtf8(); });
}

qint64 captureLineCount(const QByteArray &bytes)
{
    qint64 n = 0;
    // Uses the same start and splitter as the reader, so the count agrees with the line numbers in
    // errors.
    forEachLine(textBegin(bytes), bytes.constData() + bytes.size(),
                [&](const char *, const char *, const char *) {
                    ++n;
                    return true;
                });
    return n;
}

namespace
{

CaptureLoadResult readCounted(const QByteArray &bytes, qint64 lineCount,
                              const CaptureLoadOptions &options, const CaptureBatchSink &sink)
{
    Reader rd(options, sink);
    const char *b = textBegin(bytes);
    const char *e = bytes.constData() + bytes.size();
    // Empty bytes, or a lone byte-order mark, fail with Empty: lineCount stays 0 and the sink is
    // never called.
    if (b == e) {
        rd.res.error = CaptureError{CaptureErrc::Empty};
        return rd.res;
    }
    rd.res.lineCount = lineCount;
    // Without a set cadence, a 500-line text hands every line and a 5000-line one every 100 lines.
    rd.batchLines = options.batchLines > 0 ? options.batchLines : (lineCount < 1000 ? 1 : 100);
    qint64 lineNo = 0;
    const bool ok = forEachLine(b, e, [&](const char *lb, const char *le, const char *raw) {
        return rd.line(++lineNo, lb, le, raw);
    });
    if (ok) {
        // Flushes the rows after the last batch boundary; if the last line was already handed,
        // hand does nothing.
        rd.hand(lineNo);
        rd.res.ok = true;
    }
    return rd.res;
}

} // namespace

CaptureLoadResult readCapture(const QByteArray &bytes, const CaptureLoadOptions &options,
                              const CaptureBatchSink &sink)
{
    // Two passes over the bytes: one to count the lines, one to read them.
    return readCounted(bytes, captureLineCount(bytes), options, sink);
}

CaptureLoadResult loadCaptureFile(const QString &fileName, const CaptureLoadOptions &options,
                                  const CaptureBatchSink &sink,
                                  const std::function<void(qint64 lineCount)> &onLineCount)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        CaptureLoadResult res;
        res.error = captureSystemError(f.errorString());
        return res;
    }
    const QByteArray bytes = f.readAll();
    // readAll can return partial bytes without failing, so the device error is checked separately.
    if (f.error() != QFileDevice::NoError) {
        CaptureLoadResult res;
        res.error = captureSystemError(f.errorString());
        return res;
    }
    f.close();
    // The count reaches the caller before the first sink call, so it can size its table.
    if (onLineCount) onLineCount(captureLineCount(bytes));
    return readCapture(bytes, options, sink);
}

CaptureLineRead readCaptureLine(qint64 lineNo, const char *begin, const char *end,
                                const char *rawEnd, const CaptureLoadOptions &options,
                                FrameRow *row, CaptureError *error)
{
    // No sink and a cadence that is never reached, so the parsed row stays in rd.rows for this
    // function to take.
    static const CaptureBatchSink noSink;
    Reader rd(options, noSink);
    rd.batchLines = std::numeric_limits<qint64>::max();
    if (!rd.line(lineNo, begin, end, rawEnd)) {
        *error = rd.res.error;
        return CaptureLineRead::Failed;
    }
    // An accepted line with no row is a comment.
    if (rd.rows.empty()) return CaptureLineRead::Comment;
    *row = std::move(rd.rows.back());
    return CaptureLineRead::Row;
}
