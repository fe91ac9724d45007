#include "core/stats/IdStats.h"

#include <cstring>

void IdStats::add(const CanFrame &frame)
{
    bool added = false;
    const int index = m_index.indexOf(frameKey(frame), added);
    if (added) {
        m_entries.emplace_back();
        IdStatsEntry &e = m_entries.back();
        e.id = frame.id & CanFrame::kExtIdMask;
        e.ext = frame.ext;
        e.first = frame.time;
    }
    IdStatsEntry &e = m_entries[size_t(index)];
    const double t = frame.time;
    if (e.count) {
        const double cycle = t - e.last;
        e.cycleLast = cycle;
        if (e.count == 1) {
            e.cycleMin = e.cycleMax = cycle;
        } else {
            if (cycle < e.cycleMin) e.cycleMin = cycle;
            if (cycle > e.cycleMax) e.cycleMax = cycle;
        }
    }
    // Bits 0 and 2 of 'kinds': data frames received or sent.
    const bool hadData = e.kinds & 0b0101;
    ++e.count;
    e.last = t;
    e.dirs |= quint8(1u << frame.dir);
    e.kinds |= quint8(1u << (2 * frame.dir + (frame.rmt ? 1 : 0)));

    if (!frame.rmt) {
        const int n = frame.len;
        if (hadData) {
            // A byte past the previous length is a new value too. Branch-free: on a busy bus
            // the bytes that change are anyone's guess.
            const int old = e.len;
            for (int i = 0; i < n; ++i) {
                const bool changed = i >= old || frame.data[i] != e.data[i];
                e.changedAt[i] = changed ? t : e.changedAt[i];
            }
        }
        e.len = quint8(n);
        // The whole array: a fixed-size copy is two moves, a copy of 'n' bytes a library
        // call. Bytes past 'len' are never read.
        std::memcpy(e.data, frame.data, sizeof e.data);
    }
    if (t > m_latest || m_frames == 0) m_latest = t;
    ++m_frames;
}

void IdStats::clear()
{
    m_index.clear();
    m_entries.clear();
    m_frames = 0;
    m_latest = 0;
}
