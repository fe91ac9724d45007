#include "core/FrameRow.h"

#include "core/filter/Int2.h"

const char *const g_frameColumnTitles[FrameColumnCount] = {
    "序号", "时间(s)", "方向", "帧ID", " 帧类型 ", " 帧格式 ", "数据长度", "数据(HEX)",
};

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
    return ext ? QStringLiteral("扩展帧") : QStringLiteral("标准帧");
}

QString frameFormatText(bool rmt)
{
    return rmt ? QStringLiteral("远程帧") : QStringLiteral("数据帧");
}

QString frameIdText(quint32 id, bool ext, bool decimal)
{
    if (decimal) return QString::number(id);
    // Upper-case digits, lower-case suffix: "7FFh".
    return QString::number(id, 16).toUpper().rightJustified(ext ? 8 : 3, QLatin1Char('0')) +
           QLatin1Char('h');
}

QString frameDataText(const quint8 *data, int n)
{
    static const char hex[] = "0123456789ABCDEF";
    if (n <= 0) return QString();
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
        f.time = row.timeDecimals == 1 ? row.time / 1000.0 : row.time;
        // A loaded row may show more identifier bits than its type has; a frame cannot.
        f.id = row.id & (row.ext ? CanFrame::kExtIdMask : CanFrame::kStdIdMask);
        f.ext = row.ext;
        f.rmt = row.rmt;
        f.dir = row.dir == FrameRow::TX ? CanFrame::Tx : CanFrame::Rx;
        f.setData(row.data, row.rmt ? 0 : row.len);
        return f;
    }
    const QStringList &t = *row.texts;
    if (t.size() < FrameColumnCount) return f;
    const QString &time = t[ColTime];
    const qsizetype dot = time.indexOf(QLatin1Char('.'));
    const double value = time.toDouble();
    f.time = dot >= 0 && time.size() - dot - 1 == 1 ? value / 1000.0 : value;
    f.dir = t[ColDir] == QLatin1String("TX") ? CanFrame::Tx : CanFrame::Rx;
    f.ext = t[ColType] == frameTypeText(true);
    f.rmt = t[ColFormat] == frameFormatText(true);
    const std::optional<qint64> id = int2(t[ColId], 0);
    const quint32 mask = f.ext ? CanFrame::kExtIdMask : CanFrame::kStdIdMask;
    f.id = id && *id >= 0 ? quint32(*id) & mask : 0;
    quint8 bytes[CanFrame::kMaxData];
    int n = 0;
    for (const QString &word : t[ColData].split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint b = word.toUInt(&ok, 16);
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
    r.setData(frame.data, frame.rmt ? 0 : frame.len);
    return r;
}
