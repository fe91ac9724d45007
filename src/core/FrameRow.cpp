/*
 * Turns compact frame-table rows into cell texts and converts between rows and CAN frames.
 * frameRowText builds one cell on demand, either from the row's own fields or, for a row that
 * carries verbatim texts, by indexing those texts; frameRowTexts collects all eight. rowFromFrame
 * and frameFromRow convert in the two directions between the table and the capture formats.
 * frameFromRow recognises the same words that frameTypeText and frameFormatText write, so the word
 * constants here serve both display and reading back.
 */
#include "core/FrameRow.h"

#include "core/filter/Int2.h"

// Titles in FrameColumn order, kept as UTF-8 bytes and decoded by frameColumnTitles.
const char *const g_frameColumnTitles[FrameColumnCount] = {
    "\xE5\xBA\x8F\xE5\x8F\xB7",
    "\xE6\x97\xB6\xE9\x97\xB4(s)",
    "\xE6\x96\xB9\xE5\x90\x91",
    "\xE5\xB8\xA7ID",
    " \xE5\xB8\xA7\xE7\xB1\xBB\xE5\x9E\x8B ",
    " \xE5\xB8\xA7\xE6\xA0\xBC\xE5\xBC\x8F ",
    "\xE6\x95\xB0\xE6\x8D\xAE\xE9\x95\xBF\xE5\xBA\xA6",
    "\xE6\x95\xB0\xE6\x8D\xAE(HEX)",
};
const char kFrameWordStd[] = "\xE6\xA0\x87\xE5\x87\x86\xE5\xB8\xA7";
const char kFrameWordExt[] = "\xE6\x89\xA9\xE5\xB1\x95\xE5\xB8\xA7";
const char kFrameWordData[] = "\xE6\x95\xB0\xE6\x8D\xAE\xE5\xB8\xA7";
const char kFrameWordRmt[] = "\xE8\xBF\x9C\xE7\xA8\x8B\xE5\xB8\xA7";
// Each word takes kFrameWordLen bytes plus its terminator; the check covers the standard and
// remote words.
static_assert(sizeof kFrameWordStd == kFrameWordLen + 1 &&
              sizeof kFrameWordRmt == kFrameWordLen + 1);

QStringList frameColumnTitles()
{
    QStringList titles;
    for (const char *t : g_frameColumnTitles)
        titles << QString::fromUtf8(t);
    return titles;
}

QString frameDirText(quint8 dir)
{
    return dir == FrameRow::TX ? QStringLiteral("TX") : QStringLiteral("RX");
}

QString frameTypeText(bool ext)
{
    // Built once, on the first call, and reused for every cell after that.
    static const QString std = QString::fromUtf8(kFrameWordStd);
    static const QString ext_ = QString::fromUtf8(kFrameWordExt);
    return ext ? ext_ : std;
}

QString frameFormatText(bool rmt)
{
    static const QString data = QString::fromUtf8(kFrameWordData);
    static const QString rmt_ = QString::fromUtf8(kFrameWordRmt);
    return rmt ? rmt_ : data;
}

QString frameIdText(quint32 id, bool ext, bool decimal)
{
    // Decimal identifiers get no padding and no suffix. Hexadecimal ones are padded to 3 digits
    // (standard) or 8 (extended) but never cut, so 0x1 gives "001h" or "00000001h".
    if (decimal) return QString::number(id);
    // Upper-case digits, lower-case suffix: "7FFh".
    return QString::number(id, 16).toUpper().rightJustified(ext ? 8 : 3, QLatin1Char('0')) +
           QLatin1Char('h');
}

QString frameDataText(const quint8 *data, int n)
{
    static const char hex[] = "0123456789ABCDEF";
    if (n <= 0) return QString();
    // Three characters per byte less the final space, pre-filled with spaces so only the digit
    // pairs need writing: 3 bytes give 8 characters. The caller must pass no more than the bytes
    // 'data' holds.
    QString s(n * 3 - 1, QLatin1Char(' '));
    QChar *out = s.data();
    for (int i = 0; i < n; ++i) {
        out[i * 3] = QLatin1Char(hex[data[i] >> 4]);
        out[i * 3 + 1] = QLatin1Char(hex[data[i] & 15]);
    }
    return s;
}

QString frameTimeText(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString frameRowText(const FrameRow &row, int column)
{
    // Verbatim texts take precedence over every compact field; a column past the stored list gives
    // an empty text.
    if (row.texts)
        return column >= 0 && column < row.texts->size() ? row.texts->at(column) : QString();
    switch (column) {
    case ColCounter:
        return QString::number(row.counter);
    case ColTime:
        return frameTimeText(row.time, row.timeDecimals);
    case ColDir:
        return frameDirText(row.dir);
    case ColId:
        return frameIdText(row.id, row.ext, row.idDecimal);
    case ColType:
        return frameTypeText(row.ext);
    case ColFormat:
        return frameFormatText(row.rmt);
    case ColLength:
        return QString::number(row.len);
    case ColData:
        return frameDataText(row.data, row.len);
    default:
        return QString();
    }
}

QStringList frameRowTexts(const FrameRow &row)
{
    QStringList out;
    out.reserve(FrameColumnCount);
    for (int c = 0; c < FrameColumnCount; ++c)
        out << frameRowText(row, c);
    return out;
}

CanFrame frameFromRow(const FrameRow &row)
{
    CanFrame f;
    if (!row.texts) {
        // Compact rows with one time decimal hold milliseconds, so 1500.0 becomes 1.5 s.
        f.time = row.timeDecimals == 1 ? row.time / 1000.0 : row.time;
        // A loaded row may show more identifier bits than its type has; a frame cannot.
        f.id = row.id & (row.ext ? CanFrame::kExtIdMask : CanFrame::kStdIdMask);
        f.ext = row.ext;
        f.rmt = row.rmt;
        f.dir = row.dir == FrameRow::TX ? CanFrame::Tx : CanFrame::Rx;
        // A remote row carries no bytes into the frame; setData also sets dlc to that length, so
        // the frame's requested length is 0.
        f.setData(row.data, row.rmt ? 0 : row.len);
        return f;
    }
    const QStringList &t = *row.texts;
    // A verbatim row with too few columns gives a default frame: id 0, Rx, no data.
    if (t.size() < FrameColumnCount) return f;
    const QString &time = t[ColTime];
    const qsizetype dot = time.indexOf(QLatin1Char('.'));
    const double value = time.toDouble();
    // A time text with exactly one digit after the point is read as milliseconds: "1234.5" gives
    // 1.2345 s, while "1.234" stays seconds.
    f.time = dot >= 0 && time.size() - dot - 1 == 1 ? value / 1000.0 : value;
    f.dir = t[ColDir] == QLatin1String("TX") ? CanFrame::Tx : CanFrame::Rx;
    // Any text other than the extended or remote word reads as a standard data frame.
    f.ext = t[ColType] == frameTypeText(true);
    f.rmt = t[ColFormat] == frameFormatText(true);
    const std::optional<qint64> id = int2(t[ColId], 0);
    const quint32 mask = f.ext ? CanFrame::kExtIdMask : CanFrame::kStdIdMask;
    // A failed or negative parse gives identifier 0; otherwise bits beyond the type's mask are
    // dropped.
    f.id = id && *id >= 0 ? quint32(*id) & mask : 0;
    quint8 bytes[CanFrame::kMaxData];
    int n = 0;
    for (const QString &word : t[ColData].split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint b = word.toUInt(&ok, 16);
        // Parsing stops, keeping the bytes already read, at the first word that is not hexadecimal
        // or is longer than two characters, or once 15 bytes are held: "01 02 zz 03" gives two
        // bytes.
        if (!ok || word.size() > 2 || n == CanFrame::kMaxData) break;
        bytes[n++] = quint8(b);
    }
    f.setData(bytes, f.rmt ? 0 : n);
    return f;
}

FrameRow rowFromFrame(const CanFrame &frame, quint64 counter, bool idDecimal, double time,
                      int timeDecimals)
{
    FrameRow r;
    r.counter = counter;
    r.time = time;
    r.timeDecimals = quint8(timeDecimals);
    r.dir = frame.dir == CanFrame::Tx ? FrameRow::TX : FrameRow::RX;
    r.id = frame.id;
    r.ext = frame.ext;
    r.rmt = frame.rmt;
    r.idDecimal = idDecimal;
    // Remote frames show length 0; the frame's dlc is not kept in the row.
    r.setData(frame.data, frame.rmt ? 0 : frame.len);
    return r;
}
