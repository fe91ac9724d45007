#pragma once

#include "core/CanFrame.h"
#include "core/stats/FrameKeyIndex.h"

#include <QString>

#include <vector>

// What the table's time column shows. The numbers are kept in the settings.
enum class TimeMode : int {
    Relative = 0, // seconds since receiving started: the frame's own time
    Absolute = 1, // wall-clock time of day: receive start's wall clock plus the frame's time
    DeltaRow = 2, // seconds since the previous row
    DeltaId = 3,  // seconds since the previous row of the same identifier and kind
};
constexpr int kTimeModeCount = 4;

// The mode of a stored number; Relative for anything unknown.
TimeMode timeModeFromInt(int value);

// Deltas of frames taken in table order, one frame at a time, so that appended rows cost
// O(1) each and a refilter recomputes in one pass. A delta with no previous row is NaN.
class FrameTimeDeltas
{
public:
    struct Deltas {
        double row;
        double sameId;
    };
    Deltas push(const CanFrame &frame);
    void clear();

private:
    FrameKeyIndex m_index;
    std::vector<double> m_lastOfId;
    double m_lastRow = 0;
    bool m_anyRow = false;
};

// The time column's value for each frame, in table order: seconds for Relative and the
// deltas (NaN where a row has no previous one), seconds since the epoch for Absolute.
std::vector<double> timeColumnValues(TimeMode mode, const CanFrame *frames, qsizetype n,
                                     double startEpoch);
// A value as the column writes it: Relative with three decimals (the table's text), Absolute
// as hh:mm:ss.mmm in 'zone' time, deltas with six decimals (the gateways resolve tens of
// microseconds) and NaN as an empty text.
QString timeColumnText(TimeMode mode, double value, Qt::TimeSpec zone = Qt::LocalTime);
// hh:mm:ss.mmm of a time in seconds since the epoch, rounded to the millisecond.
QString absoluteTimeText(double epochSeconds, Qt::TimeSpec zone = Qt::LocalTime);
