#pragma once

#include "core/CanFrame.h"
#include "core/stats/FrameKeyIndex.h"

#include <limits>
#include <vector>

// What is known of one identifier of one kind (standard or extended). Times are the frames'
// own, in seconds.
struct IdStatsEntry {
    static constexpr double kNever = -std::numeric_limits<double>::infinity();

    quint32 id = 0;
    bool ext = false;
    quint8 dirs = 0;  // bit 0: received, bit 1: sent
    quint8 kinds = 0; // bit (2 * direction + remote) for each combination seen
    // The last data frame's length and data; a remote frame carries none and leaves them, so
    // an occasional request does not make every byte look changed.
    quint8 len = 0;
    quint8 data[CanFrame::kMaxData] = {};
    quint64 count = 0; // frames of every direction and format
    double first = 0;
    double last = 0;
    // Intervals between consecutive frames; valid from the second frame on.
    double cycleLast = 0;
    double cycleMin = 0;
    double cycleMax = 0;
    // When each data byte last took a new value; kNever until it did. The first data frame
    // sets the baseline, so a new identifier shows nothing changed.
    double changedAt[CanFrame::kMaxData];

    IdStatsEntry()
    {
        for (double &t : changedAt)
            t = kNever;
    }

    bool hasCycle() const { return count > 1; }
    // The mean of all intervals, which telescopes to the span over their number.
    double cycleMean() const { return count > 1 ? (last - first) / double(count - 1) : 0.0; }
    // Bit i set when data byte i (below len) changed less than 'window' seconds before 'now'.
    quint32 changedMask(double now, double window = 1.0) const
    {
        quint32 mask = 0;
        for (int i = 0; i < len; ++i) {
            if (now - changedAt[i] < window) mask |= 1u << i;
        }
        return mask;
    }
};

// Per-identifier statistics folded from frames as they arrive: one hash lookup and a few
// field updates per frame. Entries keep their first-seen order and are never removed except
// by clear(), so an entry's index is a stable handle for a view.
class IdStats
{
public:
    void add(const CanFrame &frame);
    void add(const CanFrame *frames, qsizetype n)
    {
        for (qsizetype i = 0; i < n; ++i)
            add(frames[i]);
    }
    void clear();

    int size() const { return int(m_entries.size()); }
    const IdStatsEntry &at(int index) const { return m_entries[size_t(index)]; }
    // Index of (id, kind) or -1.
    int find(quint32 id, bool ext) const { return m_index.find(frameKey(id, ext)); }
    // Frames folded in since the last clear(); changes whenever anything else does.
    quint64 frameCount() const { return m_frames; }
    // The latest frame time seen; 0 before the first frame.
    double latestTime() const { return m_latest; }

private:
    FrameKeyIndex m_index;
    std::vector<IdStatsEntry> m_entries;
    quint64 m_frames = 0;
    double m_latest = 0;
};
