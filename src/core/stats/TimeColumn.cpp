/*
 * Computes and formats the table's time column. timeColumnValues yields one number per frame for
 * the chosen mode. For the two delta modes it feeds the frames through one FrameTimeDeltas, which
 * keeps the previous row's time and the previous time of each frame key. Because it works one push
 * at a time, the same class can also update appended rows. timeColumnText turns a value into text,
 * with NaN shown as empty.
 */
#include "core/stats/TimeColumn.h"

#include <QDateTime>

#include <cmath>
#include <limits>

namespace
{
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
}

TimeMode timeModeFromInt(int value)
{
    // Any stored number outside 0..3, such as -1 or 7, reads as Relative.
    return value >= 0 && value < kTimeModeCount ? TimeMode(value) : TimeMode::Relative;
}

FrameTimeDeltas::Deltas FrameTimeDeltas::push(const CanFrame &frame)
{
    Deltas d{kNone, kNone};
    // The first push after construction or clear() has no previous row, so row stays NaN.
    if (m_anyRow) d.row = frame.time - m_lastRow;
    m_lastRow = frame.time;
    m_anyRow = true;

    bool added = false;
    // m_lastOfId runs parallel to the index: a new key's index must be the next slot, which
    // push_back fills before the store below.
    const int i = m_index.indexOf(frameKey(frame), added);
    if (added)
        m_lastOfId.push_back(frame.time);
    else
        d.sameId = frame.time - m_lastOfId[size_t(i)];
    m_lastOfId[size_t(i)] = frame.time;
    return d;
}

void FrameTimeDeltas::clear()
{
    m_index.clear();
    m_lastOfId.clear();
    // m_lastRow is left as it is; with m_anyRow false it is overwritten before it is read.
    m_anyRow = false;
}

std::vector<double> timeColumnValues(TimeMode mode, const CanFrame *frames, qsizetype n,
                                     double startEpoch)
{
    std::vector<double> out;
    out.reserve(size_t(n));
    // A fresh tracker on every call, so the deltas depend only on these n frames and the first
    // row's delta is NaN.
    FrameTimeDeltas deltas;
    for (qsizetype i = 0; i < n; ++i) {
        switch (mode) {
        case TimeMode::Relative:
            out.push_back(frames[i].time);
            break;
        case TimeMode::Absolute:
            out.push_back(startEpoch + frames[i].time);
            break;
        case TimeMode::DeltaRow:
            out.push_back(deltas.push(frames[i]).row);
            break;
        case TimeMode::DeltaId:
            out.push_back(deltas.push(frames[i]).sameId);
            break;
        }
    }
    return out;
}

QString absoluteTimeText(double epochSeconds, Qt::TimeSpec zone)
{
    // Rounded before conversion: 12.3456 s becomes 12346 ms and shows as ".346".
    const qint64 ms = qint64(std::llround(epochSeconds * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(ms, zone).toString(QStringLiteral("hh:mm:ss.zzz"));
}

QString timeColumnText(TimeMode mode, double value, Qt::TimeSpec zone)
{
    if (std::isnan(value)) return QString();
    switch (mode) {
    case TimeMode::Absolute:
        return absoluteTimeText(value, zone);
    case TimeMode::DeltaRow:
    case TimeMode::DeltaId:
        return QString::number(value, 'f', 6);
    case TimeMode::Relative:
        break;
    }
    // Relative falls out of the switch to three decimals: 1.23456 shows "1.235".
    return QString::number(value, 'f', 3);
}
