/*
 * Reads and writes can-utils log files one text line at a time. begin() reads ahead to the first
 * frame to choose the start time, and next() hands that frame out before reading any more. parse()
 * turns one line into a frame, or tells read() to skip the line or reject it. Frame times are kept
 * as offsets from the start time. The writer adds the header's start time back so that it writes
 * absolute stamps.
 */
#include "core/capture/CandumpFormat.h"

using namespace capture_text;

namespace
{
// Times before this are offsets, not dates: such a file keeps them as they are.
constexpr qint64 kFirstDateUs = qint64(86400) * 365 * 1000000;
constexpr quint32 kErrFlag = 0x20000000;
} // namespace

CandumpReader::Parse CandumpReader::parse(const char *b, const char *e, qint64 *us, CanFrame &f)
{
    Cursor c{b, e};
    c.skipSpaces();
    if (c.atEnd()) return Skip;
    if (!c.eat('(')) return Bad;
    const char *t = c.p;
    while (c.p < e && *c.p != ')')
        ++c.p;
    // The text between the parentheses becomes whole microseconds; a missing ')' makes the line
    // Bad.
    if (!parseFixed(QByteArrayView(t, c.p - t), 1000000, us) || !c.eat(')')) return Bad;
    const QByteArrayView iface = c.word();
    if (iface.isEmpty()) return Bad;
    c.skipSpaces();

    const char *idb = c.p;
    while (c.p < e && *c.p != '#' && !isSpace(*c.p))
        ++c.p;
    const qsizetype idLen = c.p - idb;
    quint32 id = 0;
    if (!c.eat('#') || !parseHex32(QByteArrayView(idb, idLen), &id)) return Bad;
    f = CanFrame();
    f.channel = channelOfName(iface);
    // Any identifier longer than three digits counts as extended. For example, "123" is standard
    // and "00000123" is extended.
    f.ext = idLen > 3;
    if (f.ext) {
        if (id & kErrFlag) return Skip; // error frames have no place in the table
        if (id > CanFrame::kExtIdMask) return Bad;
    } else if (id > CanFrame::kStdIdMask) {
        return Bad;
    }
    f.id = id;

    // A second '#' after the identifier marks a CAN FD frame, which read() reports as an error
    // rather than skipping.
    if (c.p < e && *c.p == '#') return Fd;
    if (c.p < e && (*c.p == 'R' || *c.p == 'r')) {
        ++c.p;
        f.rmt = true;
        if (c.p < e && isDigit(*c.p)) {
            f.dlc = quint8(*c.p++ - '0');
            if (f.dlc > 8) return Bad;
        }
    } else {
        int n = 0;
        while (c.p < e && !isSpace(*c.p)) {
            // A dot is skipped only once at least one byte has been read, so a leading dot goes on
            // to the hex check.
            if (*c.p == '.' && n > 0) { // can-utils lets dots separate the bytes
                ++c.p;
                continue;
            }
            // This rejects a single hex digit left at the end of the line, and also a ninth byte.
            if (e - c.p < 2 || n == 8) return Bad;
            const int hi = hexDigit(c.p[0]);
            const int lo = hexDigit(c.p[1]);
            if (hi < 0 || lo < 0) return Bad;
            f.data[n++] = quint8(hi << 4 | lo);
            c.p += 2;
        }
        // For data frames the length and the DLC are both the number of bytes read. A remote frame
        // with no digit keeps 0 for both.
        f.len = f.dlc = quint8(n);
    }
    const QByteArrayView dir = c.word();
    if (!dir.isEmpty()) {
        // The direction must be a single letter, so "Rx" is Bad. With no direction word, 'dir'
        // keeps the value that CanFrame() set.
        const char d = dir.size() == 1 ? dir[0] : '\0';
        if (d == 'T' || d == 't')
            f.dir = CanFrame::Tx;
        else if (d != 'R' && d != 'r')
            return Bad;
    }
    c.skipSpaces();
    // Any text after the direction makes the whole line Bad.
    return c.atEnd() ? Ok : Bad;
}

CaptureReader::Step CandumpReader::read(CanFrame &frame, qint64 *us)
{
    for (;;) {
        const char *b;
        const char *e;
        const LineSource::Result r = m_src.next(b, e);
        if (r == LineSource::End) return End;
        // Any result other than a line or the end becomes an error taken from the line source.
        if (r != LineSource::Line) {
            m_error = sourceError(r, m_src);
            return Error;
        }
        switch (parse(b, e, us, frame)) {
        case Ok:
            return Frame;
        case Skip:
            continue;
        case Fd:
            m_error = CaptureError{CaptureErrc::LineFdFrame, m_src.lineNo()};
            return Error;
        case Bad:
            m_error = lineFormatError(m_src.lineNo(), b, e);
            return Error;
        }
    }
}

bool CandumpReader::begin(QIODevice *device)
{
    m_src.reset(device);
    m_header = CaptureHeader();
    m_error = {};
    const Step s = read(m_first, &m_firstUs);
    if (s == Error) return false;
    m_havefirst = s == Frame;
    // No frame and no line read at all means the file is empty. Lines that were all skipped still
    // let begin() succeed, and next() then returns End.
    if (!m_havefirst && m_src.lineNo() == 0) {
        m_error = CaptureError{CaptureErrc::Empty};
        return false;
    }
    // Only the first frame decides. A stamp of 1700000000.123456 becomes the start, so that frame
    // gets time 0. A stamp of 12.5 stays below a year, so the start is 0 and times keep 12.5 s.
    m_startUs = m_havefirst && m_firstUs >= kFirstDateUs ? m_firstUs : 0;
    m_header.startEpoch = fromUs(m_startUs);
    return true;
}

CaptureReader::Step CandumpReader::next(CanFrame &frame)
{
    qint64 us = 0;
    if (m_havefirst) {
        m_havefirst = false;
        frame = m_first;
        us = m_firstUs;
    } else {
        const Step s = read(frame, &us);
        if (s != Frame) return s;
    }
    frame.time = fromUs(us - m_startUs);
    return Frame;
}

bool CandumpWriter::begin(QIODevice *device, const CaptureHeader &header)
{
    m_out.reset(device);
    m_error = {};
    m_startUs = toUs(header.startEpoch);
    return true;
}

bool CandumpWriter::write(const CanFrame &f)
{
    char *const line = m_out.room();
    char *p = line;
    *p++ = '(';
    // The frame's offset plus the header start gives the absolute stamp again.
    p = putFixedUs(p, m_startUs + toUs(f.time), 6, 10);
    p = putStr(p, ") can", 5);
    p = putDec(p, f.channel);
    *p++ = ' ';
    p = f.ext ? putHex(p, f.id & CanFrame::kExtIdMask, 8)
              : putHex(p, f.id & CanFrame::kStdIdMask, 3);
    *p++ = '#';
    if (f.rmt) {
        *p++ = 'R';
        // The DLC digit is left out when it is 0 and capped at 8.
        if (f.dlc > 0) *p++ = char('0' + std::min<int>(f.dlc, 8));
    } else {
        const int n = std::min<int>(f.len, 8);
        for (int i = 0; i < n; ++i)
            p = putHex2(p, f.data[i]);
    }
    // The writer always writes a direction letter; received is the default.
    p = putStr(p, f.dir == CanFrame::Tx ? " T\n" : " R\n", 3);
    m_out.commit(p);
    // Failure is checked after each line, so write() reports the first one.
    if (m_out.failed()) {
        m_error = captureSystemError(m_out.error());
        return false;
    }
    return true;
}

bool CandumpWriter::finish()
{
    if (!m_out.flush()) {
        m_error = captureSystemError(m_out.error());
        return false;
    }
    return true;
}
