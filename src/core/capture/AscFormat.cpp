/*
 * Reads and writes the ASC text capture log. AscReader::begin consumes the lines at the top (date,
 * base, comments, an opening trigger block), fixes the start time and the number base, and keeps
 * the first event line in m_pending. next then passes that line and each later one to headerLine,
 * which may still change the base or the current block's offset. Any line that is not a header
 * goes to parseEvent, and an event's time is its seconds plus that offset. AscWriter writes a
 * fixed header whose date carries the start to the millisecond, and adds the sub-millisecond rest
 * to each frame's time.
 */
#include "core/capture/AscFormat.h"

#include <QDateTime>
#include <QTimeZone>

using namespace capture_text;

namespace
{

// Case-insensitive match of a whole leading word. The word must end at the line's end or at a
// space, so "date" matches "Date x" but not "dates".
bool startsWithWord(const char *b, const char *e, const char *word)
{
    const qsizetype n = qsizetype(std::strlen(word));
    if (e - b < n || qstrnicmp(b, word, n) != 0) return false;
    return e - b == n || isSpace(b[n]);
}

const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Gives 1..12 for the months, or 0 when the word is no month name.
int monthOf(QByteArrayView m)
{
    for (int i = 0; i < 12; ++i) {
        if (m.compare(QByteArrayView(kMonths[i]), Qt::CaseInsensitive) == 0) return i + 1;
    }
    // German abbreviations that differ from the English ones.
    if (m == "M\xC3\xA4r" || m == "Mrz") return 3;
    if (m == "Mai") return 5;
    if (m == "Okt") return 10;
    if (m == "Dez") return 12;
    return 0;
}

} // namespace

namespace capture_text
{

bool parseAscDate(QByteArrayView text, qint64 *us)
{
    Cursor c{text.data(), text.data() + text.size()};
    QByteArrayView w = c.word();
    int month = monthOf(w);
    // The weekday is optional: when the first word is not a month, it is taken as the weekday and
    // the month is read from the next word.
    if (!month) // a week day first
        month = monthOf(c.word());
    quint32 day = 0;
    if (!month || !parseDec32(c.word(), &day)) return false;
    const QByteArrayView clock = c.word();
    const QList<QByteArray> hms = clock.toByteArray().split(':');
    if (hms.size() != 3) return false;
    quint32 h = 0, m = 0;
    qint64 secUs = 0;
    // The seconds keep their fraction as microseconds, so "20.123" gives 20123000.
    if (!parseDec32(hms[0], &h) || !parseDec32(hms[1], &m) ||
        !parseFixed(QByteArrayView(hms[2]), 1000000, &secUs) || secUs < 0)
        return false;
    w = c.word();
    if (w.compare("pm", Qt::CaseInsensitive) == 0 || w.compare("am", Qt::CaseInsensitive) == 0) {
        if (h < 1 || h > 12) return false;
        const bool pm = w.compare("pm", Qt::CaseInsensitive) == 0;
        // Twelve-hour clock: 12 am becomes 0, 12 pm stays 12 and 10 pm becomes 22. With a suffix,
        // an hour outside 1..12 is refused.
        h = h % 12 + (pm ? 12 : 0);
        w = c.word();
    }
    quint32 year = 0;
    // The year must be the last word; anything after it refuses the date.
    if (!parseDec32(w, &year) || !c.word().isEmpty()) return false;
    const QDate date(int(year), month, int(day));
    const QTime time(int(h), int(m), int(secUs / 1000000));
    if (!date.isValid() || !time.isValid()) return false;
    // Read as local time. Whole seconds go through QDateTime and the microseconds below a second
    // are added afterwards, so "10:13:20.123 pm" becomes 22:13:20 plus 123000 us.
    const QDateTime dt(date, time);
    *us = dt.toMSecsSinceEpoch() * 1000 + secUs % 1000000;
    return true;
}

QByteArray ascDate(qint64 ms)
{
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms);
    const QDate d = dt.date();
    const QTime t = dt.time();
    static const char *const days[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    // Always writes the twelve-hour form with weekday, milliseconds and am/pm, which parseAscDate
    // reads back; hour 0 is written as 12 am.
    const int h12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    return QByteArray(days[d.dayOfWeek() - 1]) + ' ' + kMonths[d.month() - 1] + ' ' +
           QByteArray::number(d.day()).rightJustified(2, '0') + ' ' +
           QByteArray::number(h12).rightJustified(2, '0') + ':' +
           QByteArray::number(t.minute()).rightJustified(2, '0') + ':' +
           QByteArray::number(t.second()).rightJustified(2, '0') + '.' +
           QByteArray::number(t.msec()).rightJustified(3, '0') + (t.hour() < 12 ? " am " : " pm ") +
           QByteArray::number(d.year());
}

} // namespace capture_text

bool AscReader::headerLine(const char *b, const char *e, bool *bad)
{
    *bad = false;
    Cursor c{b, e};
    c.skipSpaces();
    b = c.p;
    if (startsWithWord(b, e, "date")) {
        qint64 us = 0;
        c.word();
        c.skipSpaces();
        if (!parseAscDate(QByteArrayView(c.p, e - c.p), &us)) {
            *bad = true;
            return true;
        }
        // Only the first date line sets the start; later date lines just count as seen.
        if (!m_seenDate) m_startUs = us;
        m_seenDate = true;
        return true;
    }
    if (startsWithWord(b, e, "base")) {
        c.word();
        const QByteArrayView base = c.word();
        if (base.compare("hex", Qt::CaseInsensitive) == 0)
            m_decimal = false;
        else if (base.compare("dec", Qt::CaseInsensitive) == 0)
            m_decimal = true;
        else
            *bad = true;
        return true;
    }
    if (startsWithWord(b, e, "begin")) {
        c.word();
        // "begin" followed by anything other than triggerblock is not a header line.
        if (c.word().compare("triggerblock", Qt::CaseInsensitive) != 0) return false;
        c.skipSpaces();
        qint64 us = 0;
        if (c.atEnd() || !parseAscDate(QByteArrayView(c.p, e - c.p), &us))
            return true; // a block without a date keeps the file's start
        // A block before the first event gives the start: writers put the measurement's
        // start there and the file's creation time in the date line.
        if (!m_inBody) {
            m_startUs = us;
            m_seenDate = true;
        }
        // The block's offset from the start: a block dated five minutes after the file's start
        // gives 300000000 us, which is added to every later event. A block before the first event
        // gives 0, because the start was just set to it.
        m_blockUs = us - m_startUs;
        return true;
    }
    // Lines beginning with "//" are comments.
    return e - b >= 2 && b[0] == '/' && b[1] == '/';
}

AscReader::Parse AscReader::parseEvent(const char *b, const char *e, CanFrame &f, qint64 *us) const
{
    Cursor c{b, e};
    // The first word must be the event's seconds; a line that does not start with a number is
    // passed over as some other event.
    if (!parseFixed(c.word(), 1000000, us)) return Other;
    const QByteArrayView chan = c.word();
    if (chan.compare("CANFD", Qt::CaseInsensitive) == 0) return Fd;
    quint32 channel = 0;
    if (!parseDec32(chan, &channel)) return Other;
    QByteArrayView idText = c.word();
    const QByteArrayView dir = c.word();
    const bool rx = dir.compare("Rx", Qt::CaseInsensitive) == 0;
    if (!rx && dir.compare("Tx", Qt::CaseInsensitive) != 0)
        return Other; // error frames, statistics, J1939 and other events
    f = CanFrame();
    // Channels count from 1 in the file and from 0 in the frame, so "1" gives 0. Channel 0 stays
    // 0, and large numbers stop at 255.
    f.channel = quint8(channel == 0 ? 0 : std::min<quint32>(channel - 1, 255));
    f.dir = rx ? CanFrame::Rx : CanFrame::Tx;
    // A trailing x marks an extended identifier, as in "18FF00x".
    if (idText.endsWith('x') || idText.endsWith('X')) {
        f.ext = true;
        idText.chop(1);
    }
    // Identifiers, lengths and bytes follow the header's base: hexadecimal unless "base dec" was
    // seen.
    auto number = [this](QByteArrayView t, quint32 *v) {
        return m_decimal ? parseDec32(t, v) : parseHex32(t, v);
    };
    if (!number(idText, &f.id) || f.id > (f.ext ? CanFrame::kExtIdMask : CanFrame::kStdIdMask))
        return Bad;
    const QByteArrayView kind = c.word();
    quint32 dlc = 0;
    if (kind == "r" || kind == "R") {
        f.rmt = true;
        const char *save = c.p;
        const QByteArrayView d = c.word();
        // A remote frame's length is optional. If the next word is no length of 15 or less, dlc
        // stays 0.
        if (!d.isEmpty() && number(d, &dlc) && dlc <= 15)
            f.dlc = quint8(dlc);
        else
            c.p = save;
        return FrameLine;
    }
    if (kind != "d" && kind != "D") return Bad;
    if (!number(c.word(), &dlc) || dlc > 15) return Bad;
    // The number of data bytes follows from the length through classicLength. Each byte must then
    // come as its own word of at most three characters with a value of at most 255.
    const int n = classicLength(int(dlc));
    for (int i = 0; i < n; ++i) {
        const QByteArrayView byte = c.word();
        quint32 v = 0;
        if (byte.size() > 3 || !number(byte, &v) || v > 255) return Bad;
        f.data[i] = quint8(v);
    }
    f.len = quint8(n);
    f.dlc = quint8(dlc);
    return FrameLine; // Vector's trailing fields (length, bit count, ...) are not needed
}

bool AscReader::begin(QIODevice *device)
{
    // Every field is reset, so one reader can be started again on another device.
    m_src.reset(device);
    m_header = CaptureHeader();
    m_error = {};
    m_havePending = false;
    m_decimal = false;
    m_seenDate = false;
    m_inBody = false;
    m_startUs = m_blockUs = 0;
    bool sawHeader = false;
    for (;;) {
        const char *b;
        const char *e;
        const LineSource::Result r = m_src.next(b, e);
        if (r == LineSource::End) {
            // A source with no lines at all is an empty file. A source with only blank or header
            // lines ends the loop here without a pending event.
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
        bool bad = false;
        const bool header = headerLine(b, e, &bad);
        if (bad) {
            m_error = lineFormatError(m_src.lineNo(), b, e);
            return false;
        }
        if (header) {
            // Only date and base lines count as the header. A file that begins with nothing but
            // comments or a trigger block is refused below.
            sawHeader =
                sawHeader || startsWithWord(c.p, e, "date") || startsWithWord(c.p, e, "base");
            continue;
        }
        // Before a date or base line, any line that is neither blank nor a header line is an error
        // at its line number.
        if (!sawHeader) {
            m_error = CaptureError{CaptureErrc::AscHeaderLine, m_src.lineNo()};
            return false;
        }
        // Both the "no internal events logged" form and the plain "internal events logged" form
        // are skipped.
        if (startsWithWord(c.p, e, "no") || startsWithWord(c.p, e, "internal"))
            continue; // "[no] internal events logged"
        // The first event line is kept for next(), because the source has already moved past it.
        m_pending = QByteArray(b, e - b);
        m_havePending = true;
        break;
    }
    // From here on, a trigger block only moves the block offset and no longer resets the file's
    // start.
    m_inBody = true;
    if (!sawHeader) {
        m_error = CaptureError{CaptureErrc::AscNoHeader};
        return false;
    }
    m_header.startEpoch = fromUs(m_startUs);
    return true;
}

CaptureReader::Step AscReader::next(CanFrame &frame)
{
    for (;;) {
        const char *b;
        const char *e;
        qint64 lineNo;
        if (m_havePending) {
            m_havePending = false;
            b = m_pending.constData();
            e = b + m_pending.size();
            // The source has not advanced since begin read this line, so its line number is still
            // the pending line's number.
            lineNo = m_src.lineNo();
        } else {
            const LineSource::Result r = m_src.next(b, e);
            if (r == LineSource::End) return End;
            if (r != LineSource::Line) {
                m_error = sourceError(r, m_src);
                return Error;
            }
            lineNo = m_src.lineNo();
        }
        bool bad = false;
        if (headerLine(b, e, &bad)) {
            if (bad) {
                m_error = lineFormatError(lineNo, b, e);
                return Error;
            }
            continue;
        }
        qint64 us = 0;
        switch (parseEvent(b, e, frame, &us)) {
        case FrameLine:
            // The time is relative to the file's start, which begin stored in the header.
            frame.time = fromUs(m_blockUs + us);
            return Frame;
        case Other:
            continue;
        case Fd:
            // Only classic frames are read: a CAN FD event stops reading with an error rather than
            // being passed over.
            m_error = CaptureError{CaptureErrc::LineFdFrame, lineNo};
            return Error;
        case Bad:
            m_error = lineFormatError(lineNo, b, e);
            return Error;
        }
    }
}

bool AscWriter::begin(QIODevice *device, const CaptureHeader &header)
{
    m_out.reset(device);
    m_error = {};
    // The date carries milliseconds; the frames carry the rest of the start.
    const qint64 startUs = toUs(header.startEpoch);
    // Floor division, so the written date never lies after the start. startUs -1500 gives dateMs
    // -2 and an offset of 500; 1700000000123456 gives dateMs 1700000000123 and an offset of 456.
    const qint64 dateMs = startUs >= 0 ? startUs / 1000 : -((-startUs + 999) / 1000);
    m_offsetUs = startUs - dateMs * 1000;
    const QByteArray date = ascDate(dateMs);
    // The opening block repeats the date line's date, so a reader takes the same start from both
    // and its block offset is 0.
    m_out.append("date " + date + "\nbase hex  timestamps absolute\nno internal events logged\n" +
                 "Begin Triggerblock " + date + "\n");
    return !m_out.failed();
}

bool AscWriter::write(const CanFrame &f)
{
    char *const line = m_out.room();
    char *p = line;
    // Right-aligned seconds as the Vector tools write them: "   0.000000".
    char num[32];
    // Seconds with six decimals, padded on the left to 11 characters.
    char *q = putFixedUs(num, m_offsetUs + toUs(f.time), 6);
    for (qsizetype i = q - num; i < 11; ++i)
        *p++ = ' ';
    p = putStr(p, num, int(q - num));
    *p++ = ' ';
    // The channel is written counting from 1, the inverse of the reader's mapping.
    p = putDec(p, qint64(f.channel) + 1);
    p = putStr(p, "  ", 2);
    char *id = p;
    p = f.ext ? putHex(p, f.id & CanFrame::kExtIdMask, 1)
              : putHex(p, f.id & CanFrame::kStdIdMask, 1);
    if (f.ext) *p++ = 'x';
    // The identifier and its x are padded to 15 characters, so the direction column lines up.
    while (p - id < 15)
        *p++ = ' ';
    p = putStr(p, f.dir == CanFrame::Tx ? " Tx   " : " Rx   ", 6);
    if (f.rmt) {
        p = putStr(p, "r ", 2);
        // A remote frame's length is written as at most 8, and a data frame writes at most 8
        // bytes.
        p = putHex(p, std::min<int>(f.dlc, 8), 1);
    } else {
        const int n = std::min<int>(f.len, 8);
        p = putStr(p, "d ", 2);
        p = putHex(p, quint32(n), 1);
        for (int i = 0; i < n; ++i) {
            *p++ = ' ';
            p = putHex2(p, f.data[i]);
        }
    }
    *p++ = '\n';
    // commit ends the line in the sink; a failed write is reported with the system's error text.
    m_out.commit(p);
    if (m_out.failed()) {
        m_error = captureSystemError(m_out.error());
        return false;
    }
    return true;
}

bool AscWriter::finish()
{
    // Closes the trigger block that begin opened.
    m_out.append(QByteArrayLiteral("End TriggerBlock\n"));
    if (!m_out.flush()) {
        m_error = captureSystemError(m_out.error());
        return false;
    }
    return true;
}
