#include "core/stats/IdStats.h"

#include <cstring>

IdStatsEntry &IdStats::added(IdStatsEntry &e, const CanFrame &frame)
{
    e.id = frame.id & CanFrame::kExtIdMask;
    e.ext = frame.ext;
    e.first = frame.time;
    m_order.push_back(&e);
    return e;
}

IdStatsEntry &IdStats::entryOf(const CanFrame &frame)
{
    if (!frame.ext && frame.id <= CanFrame::kStdIdMask) {
        const quint32 id = frame.id;
        if (!m_std) {
            m_std = std::make_unique<IdStatsEntry[]>(kStdIds);
            m_stdIndex.assign(kStdIds, -1);
        }
        IdStatsEntry &e = m_std[id];
        // Every entry handed out is counted at once, so a count tells a known one.
        if (e.count) return e;
        m_stdIndex[id] = size();
        return added(e, frame);
    }
    bool isNew = false;
    const int at = m_extKeys.indexOf(frameKey(frame), isNew);
    if (!isNew) return m_ext[at];
    m_extIndex.push_back(size());
    return added(m_ext.push(), frame);
}

int IdStats::find(quint32 id, bool ext) const
{
    if (!ext && id <= CanFrame::kStdIdMask) return m_std ? m_stdIndex[id] : -1;
    const int at = m_extKeys.find(frameKey(id, ext));
    return at < 0 ? -1 : m_extIndex[size_t(at)];
}

void IdStats::add(const CanFrame &frame)
{
    IdStatsEntry &e = entryOf(frame);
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
            if (!e.changedAt) {
                ChangeTimes &c = m_changes.push();
                for (double &at : c.at)
                    at = IdStatsEntry::kNever;
                e.changedAt = c.at;
            }
            double *changedAt = e.changedAt;
            // A byte past the previous length is a new value too. Branch-free: on a busy bus
            // the bytes that change are anyone's guess.
            const int old = e.len;
            for (int i = 0; i < n; ++i) {
                const bool changed = i >= old || frame.data[i] != e.data[i];
                changedAt[i] = changed ? t : changedAt[i];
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
    m_order.clear();
    m_std.reset();
    m_stdIndex.clear();
    m_extKeys.clear();
    m_ext.clear();
    m_extIndex.clear();
    m_changes.clear();
    m_frames = 0;
    m_latest = 0;
}

void IdStats::swap(IdStats &other) noexcept
{
    m_order.swap(other.m_order);
    m_std.swap(other.m_std);
    m_stdIndex.swap(other.m_stdIndex);
    std::swap(m_extKeys, other.m_extKeys);
    m_ext.swap(other.m_ext);
    m_extIndex.swap(other.m_extIndex);
    m_changes.swap(other.m_changes);
    std::swap(m_frames, other.m_frames);
    std::swap(m_latest, other.m_latest);
}
