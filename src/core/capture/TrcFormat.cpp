/*
 * Converts trace text to and from CanFrame records. The reader's begin() consumes the leading ';'
 * lines, taking the version, start time and column list from ";$KEY=value" lines and holding back
 * the first other line. next() replays that held line, then pulls further lines, and parse() reads
 * each line's words in the order of m_columns. Start times are fractional days since 1899-12-30 in
 * local time, converted by trcDaysToUs and trcDays. The writer emits a fixed version 2.1 header,
 * then one fixed-width line per frame, numbering frames from 1.
 */
#include "core/capture/TrcFormat.h"

#include <QDateTime>

using namespace capture_text;

namespace
{

constexpr qint64 kDayUs = qint64(86400) * 1000000;
// Day zero of the day count, so a value of 1.0 is local midnight starting 1899-12-31.
const QDate kDayZero(1899, 12, 30);

// Whole-word comparison that ignores case: "tx" matches "Tx", but "Txx" does not.
bool isWord(QByteArrayView v, const char *w)
{
    return v.compare(QByteArrayView(w), Qt::CaseInsensitive) == 0;
}

} // namespace

namespace capture_text
{

bool trcDaysToUs(QByteArrayView days, qint64 *us)
{
    qint64 wall = 0;
    // wall is local wall-clock microseconds after day zero. Whole days pick the date and the
    // remainder picks the time of day.
    if (!parseFixed(days, kDayUs, &wall) || wall < 0) return false;
    const QDate date = kDayZero.addDays(wall / kDayUs);
    const qint64 inDay = wall % kDayUs;
    // QTime holds only milliseconds, so the sub-millisecond part (inDay % 1000) is added back
    // after the epoch conversion.
    const QDateTime dt(date, QTime(0, 0).addMSecs(int(inDay / 1000)));
    if (!dt.isValid()) return false;
    *us = dt.toMSecsSinceEpoch() * 1000 + inDay % 1000;
    return true;
}

QByteArray trcDays(qint64 us)
{
    // Rounds toward negative infinity so that us - ms * 1000 stays in 0..999; for example, us = -1
    // gives ms = -1 and a remainder of 999.
    const qint64 ms = us >= 0 ? us / 1000 : -((-us + 999) / 1000);
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms);
    const qint64 wall = kDayZero.daysTo(dt.date()) * kDayUs +
                        qint64(dt.time().msecsSinceStartOfDay()) * 1000 + (us - ms * 1000);
    // Ten decimals of a day: about 9 microseconds.
    const qint64 whole = wall / kDayUs;
    // Rounds the part of the day to ten decimals. Half a day, 43200000000 us, gives 5000000000,
    // and rightJustified keeps leading zeros, e.g. "0001000000" for 0.0001 day.
    const qint64 frac = qint64((long double)(wall % kDayUs) * 1e10L / kDayUs + 0.5L);
    return QByteArray::number(whole) + '.' + QByteArray::number(frac).rightJustified(10, '0');
}

} // namespace capture_text

// Matches the exact version text ("2.10" is rejected) and loads that version's default column
// letters; an unknown version leaves the state unchanged.
bool TrcReader::setVersion(QByteArrayView v)
{
    static const struct {
        const char *text;
        int version;
        const char *columns;
    } known[] = {{"1.0", 10, "NOILD"},
                 {"1.1", 11, "NOTILD"},
                 {"2.0", 20, "NOTIdLD"},
                 {"2.1", 21, "NOTBIdRLD"}};
    for (const auto &k : known) {
        if (v == k.text) {
            m_version = k.version;
            m_columns.assign(k.columns, k.columns + std::strlen(k.columns));
            return true;
        }
    }
    return false;
}

TrcReader::Parse TrcReader::parse(const char *b, const char *e, CanFrame &f) const
{
    Cursor c{b, e};
    f = CanFrame();
    qint64 us = 0;
    bool haveTime = false, haveId = false;
    int idDigits = 0;
    quint32 dlc = 0, length = 0;
    bool haveDlc = false, haveLength = false;
    for (const char col : m_columns) {
        // Every column before 'D' takes one word; the data bytes are read after the loop.
        if (col == 'D') break;
        const QByteArrayView w = c.word();
        if (w.isEmpty()) return Bad;
        switch (col) {
        case 'N':
            break;
        case 'O':
            haveTime = parseFixed(w, 1000, &us);
            if (!haveTime) return Bad;
            break;
        case 'T':
            if (m_version < 20) {
                // Version 1.x: the type column is the direction; other types are events.
                if (isWord(w, "Tx"))
                    f.dir = CanFrame::Tx;
                else if (!isWord(w, "Rx"))
                    return Other;
            } else if (isWord(w, "RR")) {
                f.rmt = true;
            } else if (isWord(w, "FD") || isWord(w, "FB") || isWord(w, "FE") || isWord(w, "BI")) {
                return Fd;
            } else if (!isWord(w, "DT")) {
                return Other; // status, error counters, error frames, events
            }
            break;
        case 'B': {
            quint32 bus = 0;
            if (!parseDec32(w, &bus)) return Bad;
            // Bus numbers start at 1, so bus 1 becomes channel 0; 0 stays 0 and numbers above 256
            // clamp to 255.
            f.channel = quint8(bus == 0 ? 0 : std::min<quint32>(bus - 1, 255));
            break;
        }
        case 'I':
            haveId = parseHex32(w, &f.id);
            // The digit count, not the value, decides extended ids below.
            idDigits = int(w.size());
            if (!haveId) return Bad;
            break;
        case 'd':
            if (isWord(w, "Tx"))
                f.dir = CanFrame::Tx;
            else if (!isWord(w, "Rx"))
                return Bad;
            break;
        case 'L':
            haveDlc = parseDec32(w, &dlc) && dlc <= 15;
            if (!haveDlc) return Bad;
            break;
        case 'l':
            haveLength = parseDec32(w, &length) && length <= 64;
            if (!haveLength) return Bad;
            break;
        default: // 'R' reserved and unknown columns
            break;
        }
    }
    // A frame needs a time, an id and either a length code or a length.
    if (!haveTime || !haveId || !(haveDlc || haveLength)) return Bad;
    // "123" is standard and "00000123" is extended, even though that value fits in 11 bits.
    f.ext = idDigits > 4;
    if (f.id > (f.ext ? CanFrame::kExtIdMask : CanFrame::kStdIdMask)) return Bad;
    f.time = fromUs(us);
    // The payload size comes from the length column when present; otherwise it is derived from the
    // length code by classicLength.
    const int n = haveLength ? int(length) : classicLength(int(dlc));
    f.dlc = quint8(haveDlc ? dlc : length);
    // In 1.x files an optional "RTR" word follows the length code. If it is absent, the cursor is
    // restored so the word is read as data.
    if (m_version < 20) {
        const char *save = c.p;
        if (isWord(c.word(), "RTR"))
            f.rmt = true;
        else
            c.p = save;
    }
    if (!f.rmt) {
        // Only classic payloads of up to 8 bytes are accepted; each byte is one or two hex digits.
        if (n > 8) return Bad;
        for (int i = 0; i < n; ++i) {
            quint32 v = 0;
            const QByteArrayView byte = c.word();
            if (byte.size() > 2 || !parseHex32(byte, &v)) return Bad;
            f.data[i] = quint8(v);
        }
        f.len = quint8(n);
    }
    c.skipSpaces();
    // Any leftover word after the data makes the line Bad.
    return c.atEnd() ? FrameLine : Bad;
}

bool TrcReader::begin(QIODevice *device)
{
    m_src.reset(device);
    m_header = CaptureHeader();
    m_error = {};
    m_havePending = false;
    // Defaults to version 1.0 columns for files that have no FILEVERSION line.
    setVersion("1.0");
    // Kept aside so a later FILEVERSION line, whose setVersion resets m_columns, cannot replace an
    // earlier COLUMNS list; it is applied after the loop.
    std::vector<char> columns; // a column line may come before the version line
    for (;;) {
        const char *b;
        const char *e;
        const LineSource::Result r = m_src.next(b, e);
        if (r == LineSource::End) {
            // Only a source with no lines at all is Empty. A file with only header lines succeeds,
            // and next() then returns End.
            if (m_src.lineNo() == 0) {
                m_error = CaptureError{CaptureErrc::Empty};
                return false;
            }
            break;
        }
        if (r != LineSource::Line) {
            m_error = sourceError(r, m_src);
            return false;
        }
        Cursor c{b, e};
        c.skipSpaces();
        if (c.atEnd()) continue;
        // The first line not starting with ';' is a frame line and is saved for next() to parse.
        if (*c.p != ';') {
            m_pending = QByteArray(b, e - b);
            m_havePending = true;
            break;
        }
        const QByteArrayView line(c.p, e - c.p);
        const qsizetype eq = line.indexOf('=');
        // Lines with ';' but no "$" prefix or '=' are ordinary comments.
        if (!line.startsWith(";$") || eq < 0) continue;
        const QByteArrayView key = line.sliced(2, eq - 2).trimmed();
        const QByteArrayView value = line.sliced(eq + 1).trimmed();
        bool ok = true;
        if (key == "FILEVERSION") {
            ok = setVersion(value);
            if (!ok) {
                m_error = CaptureError{
                    CaptureErrc::TrcVersion, m_src.lineNo(), 0, 0,
                    QString::fromLatin1(value.first(std::min<qsizetype>(value.size(), 16)))};
                return false;
            }
        } else if (key == "STARTTIME") {
            qint64 us = 0;
            ok = trcDaysToUs(value, &us);
            m_header.startEpoch = fromUs(us);
        } else if (key == "COLUMNS") {
            std::vector<char> cols;
            for (const QByteArray &col : value.toByteArray().split(',')) {
                const QByteArray t = col.trimmed();
                ok = ok && t.size() == 1;
                if (ok) cols.push_back(t[0]);
            }
            // The list must end with 'D' because parse() reads data bytes only after stopping at
            // 'D'.
            ok = ok && !cols.empty() && cols.back() == 'D';
            if (ok) columns = cols;
        }
        if (!ok) {
            m_error = lineFormatError(m_src.lineNo(), b, e);
            return false;
        }
    }
    if (!columns.empty()) m_columns = columns;
    return true;
}

CaptureReader::Step TrcReader::next(CanFrame &frame)
{
    for (;;) {
        const char *b;
        const char *e;
        if (m_havePending) {
            m_havePending = false;
            b = m_pending.constData();
            e = b + m_pending.size();
        } else {
            const LineSource::Result r = m_src.next(b, e);
            if (r == LineSource::End) return End;
            if (r != LineSource::Line) {
                m_error = sourceError(r, m_src);
                return Error;
            }
        }
        Cursor c{b, e};
        c.skipSpaces();
        // Blank lines and ';' comments are skipped anywhere in the body.
        if (c.atEnd() || *c.p == ';') continue;
        switch (parse(b, e, frame)) {
        case FrameLine:
            return Frame;
        case Other:
            continue;
        // FD frames stop reading with an error instead of being skipped like other non-data lines.
        case Fd:
            m_error = CaptureError{CaptureErrc::LineFdFrame, m_src.lineNo()};
            return Error;
        case Bad:
            m_error = lineFormatError(m_src.lineNo(), b, e);
            return Error;
        }
    }
}

bool TrcWriter::begin(QIODevice *device, const CaptureHeader &header)
{
    m_out.reset(device);
    m_error = {};
    m_number = 0;
    const qint64 startUs = toUs(header.startEpoch);
    // The readable start time is shown in local time, to the millisecond.
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(startUs / 1000);
    m_out.append(";$FILEVERSION=2.1\r\n;$STARTTIME=" + trcDays(startUs) +
                 "\r\n;$COLUMNS=N,O,T,B,I,d,R,L,D\r\n;\r\n;   Start time: " +
                 start.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz")).toLatin1() +
                 "\r\n"
                 ";   Message   Time    Type    ID     Rx/Tx\r\n"
                 ";   Number    Offset  |  Bus  [hex]  |  Reserved\r\n"
                 ";   |         [ms]    |  |    |      |  |  Data Length Code\r\n"
                 ";   |         |       |  |    |      |  |  |    Data [hex] ...\r\n"
                 ";   |         |       |  |    |      |  |  |    |\r\n"
                 ";---+-- ------+------ +- +- --+----- +- +- +--- +- -- -- -- -- -- -- --\r\n");
    return !m_out.failed();
}

bool TrcWriter::write(const CanFrame &f)
{
    char *p = m_out.room();
    p = putDecWidth(p, qint64(++m_number), 7);
    *p++ = ' ';
    // Offset in milliseconds with three decimals, right-aligned in 13.
    const qint64 us = toUs(f.time);
    // Example: us = 1234567 gives "1234.567", and us = -500 gives "-0.500".
    const qint64 mag = us < 0 ? -us : us;
    char num[32];
    char *q = num;
    if (us < 0) *q++ = '-';
    q = putDec(q, mag / 1000);
    *q++ = '.';
    q[0] = char('0' + mag % 1000 / 100);
    q[1] = char('0' + mag % 100 / 10);
    q[2] = char('0' + mag % 10);
    q += 3;
    // Left padding right-aligns the offset in 13 characters.
    for (qsizetype i = q - num; i < 13; ++i)
        *p++ = ' ';
    p = putStr(p, num, int(q - num));
    p = putStr(p, f.rmt ? " RR " : " DT ", 4);
    p = putDecWidth(p, qint64(f.channel) + 1, 2);
    *p++ = ' ';
    char id[8];
    // Extended ids take 8 hex digits and standard ids take 4, matching the reader's
    // more-than-4-digits rule so the id type survives a round trip.
    char *idEnd = f.ext ? putHex(id, f.id & CanFrame::kExtIdMask, 8)
                        : putHex(id, f.id & CanFrame::kStdIdMask, 4);
    for (qsizetype i = idEnd - id; i < 8; ++i)
        *p++ = ' ';
    p = putStr(p, id, int(idEnd - id));
    // Writes the direction, then "-" in the reserved column.
    p = putStr(p, f.dir == CanFrame::Tx ? " Tx -  " : " Rx -  ", 7);
    // Remote frames write no bytes and a length code capped at 8; data frames write their length,
    // capped at 8, as the length code.
    const int n = f.rmt ? 0 : std::min<int>(f.len, 8);
    char *dlc = p;
    p = putDec(p, f.rmt ? std::min<int>(f.dlc, 8) : n);
    // Pads the length code column to 4 characters.
    while (p - dlc < 4)
        *p++ = ' ';
    for (int i = 0; i < n; ++i) {
        *p++ = ' ';
        p = putHex2(p, f.data[i]);
    }
    p = putStr(p, "\r\n", 2);
    // commit() may fail; that is checked right after, so a failed write returns false.
    m_out.commit(p);
    if (m_out.failed()) {
        m_error = captureSystemError(m_out.error());
        return false;
    }
    return true;
}

bool TrcWriter::finish()
{
    // Writes any still-buffered lines; the return value reports whether that succeeded.
    if (!m_out.flush()) {
        m_error = captureSystemError(m_out.error());
        return false;
    }
    return true;
}
