#pragma once

#include "core/CanFrame.h"
#include "core/stats/FrameKeyIndex.h"
#include "platform/LargeMemory.h"

#include <QtAlgorithms>

#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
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
    // When each data byte last took a new value (kNever until it did), kept by IdStats from
    // the second data frame on: the first one sets the baseline, so a new identifier shows
    // nothing changed. Null before; an identifier seen once needs no room for them.
    double *changedAt = nullptr;

    bool hasCycle() const { return count > 1; }
    // The mean of all intervals, which telescopes to the span over their number.
    double cycleMean() const { return count > 1 ? (last - first) / double(count - 1) : 0.0; }
    // Bit i set when data byte i (below len) changed less than 'window' seconds before 'now'.
    quint32 changedMask(double now, double window = 1.0) const
    {
        quint32 mask = 0;
        if (!changedAt) return mask;
        for (int i = 0; i < len; ++i) {
            if (now - changedAt[i] < window) mask |= 1u << i;
        }
        return mask;
    }
};

// Per-identifier statistics folded from frames as they arrive: a few field updates per frame.
// Entries keep their first-seen order and are never removed except by clear(), so an entry's
// index is a stable handle for a view.
//
// A capture may hold hundreds of thousands of extended identifiers between a few standard
// ones that make up most of its frames. So a standard identifier's entry sits in a table of
// its own, reached without hashing, and stays near the others however many extended ones
// come between; extended entries are written once into blocks that never move, where a
// growing array would copy them all at every doubling into memory the system must first
// hand out.
class IdStats
{
public:
    IdStats() = default;
    IdStats(const IdStats &) = delete; // the index points into the tables
    IdStats &operator=(const IdStats &) = delete;

    void add(const CanFrame &frame);
    // Many frames at once: where each frame's entry lies is fetched a few frames ahead, so
    // that a large capture does not wait on memory at every identifier.
    void add(const CanFrame *frames, qsizetype n)
    {
        constexpr qsizetype kAhead = 8;
        for (qsizetype i = 0; i < n; ++i) {
            if (i + kAhead < n) prefetch(frames[i + kAhead]);
            add(frames[i]);
        }
    }
    void clear();
    // Exchanges everything folded in with 'other' (entries stay where they are in memory).
    void swap(IdStats &other) noexcept;

    int size() const { return int(m_order.size()); }
    const IdStatsEntry &at(int index) const { return *m_order[size_t(index)]; }
    // Index of (id, kind) or -1.
    int find(quint32 id, bool ext) const;
    // Frames folded in since the last clear(); changes whenever anything else does.
    quint64 frameCount() const { return m_frames; }
    // The latest frame time seen; 0 before the first frame.
    double latestTime() const { return m_latest; }

private:
    static constexpr int kStdIds = CanFrame::kStdIdMask + 1;

    // Blocks that double in size, so that a few identifiers take little room and hundreds of
    // thousands a handful of large blocks; an element never moves. Elements are made as they
    // are pushed, so memory is first touched where it is written.
    template <typename T> class Blocks
    {
        static_assert(std::is_trivially_destructible_v<T>);

    public:
        Blocks() = default;
        Blocks(const Blocks &) = delete;
        Blocks &operator=(const Blocks &) = delete;
        ~Blocks() { clear(); }

        T &operator[](int i) { return *at(i); }
        const T &operator[](int i) const { return *at(i); }
        T &push()
        {
            if (m_size == m_capacity) {
                const size_t n = size_t(kFirst) << m_count;
                m_blocks[m_count++] = static_cast<T *>(allocateLarge(n * sizeof(T)));
                m_capacity += qint64(n);
            }
            return *new (at(int(m_size++))) T();
        }
        void swap(Blocks &other) noexcept
        {
            std::swap(m_blocks, other.m_blocks);
            std::swap(m_count, other.m_count);
            std::swap(m_size, other.m_size);
            std::swap(m_capacity, other.m_capacity);
        }
        void clear()
        {
            for (int b = 0; b < m_count; ++b)
                freeLarge(m_blocks[b], (size_t(kFirst) << b) * sizeof(T));
            m_count = 0;
            m_size = 0;
            m_capacity = 0;
        }

    private:
        static constexpr int kFirstBits = 10;
        static constexpr quint32 kFirst = 1u << kFirstBits;
        // Block b holds elements kFirst * (2^b - 1) up to twice that plus kFirst, exclusive.
        T *at(int i) const
        {
            const quint32 j = quint32(i) + kFirst;
            const int b = 31 - qCountLeadingZeroBits(j) - kFirstBits;
            return m_blocks[b] + (j - (kFirst << b));
        }

        T *m_blocks[32 - kFirstBits] = {};
        int m_count = 0;
        qint64 m_size = 0;
        qint64 m_capacity = 0;
    };
    struct ChangeTimes {
        double at[CanFrame::kMaxData];
    };

    IdStatsEntry &entryOf(const CanFrame &frame);
    void prefetch(const CanFrame &frame) const
    {
        if (!frame.ext && frame.id <= CanFrame::kStdIdMask) {
#if defined(__GNUC__) || defined(__clang__)
            if (m_std) __builtin_prefetch(&m_std[frame.id].count);
#endif
        } else {
            m_extKeys.prefetch(frameKey(frame));
        }
    }
    IdStatsEntry &added(IdStatsEntry &e, const CanFrame &frame);

    std::vector<IdStatsEntry *, LargeAllocator<IdStatsEntry *>> m_order; // in first-seen order
    std::unique_ptr<IdStatsEntry[]> m_std; // by identifier; made at the first standard frame
    std::vector<qint32> m_stdIndex;        // index of each standard identifier, -1 unseen
    // Every other key (extended, or a standard frame whose identifier has more than 11
    // bits) -> its entry's position in m_ext.
    FrameKeyIndex m_extKeys;
    Blocks<IdStatsEntry> m_ext;
    std::vector<qint32, LargeAllocator<qint32>> m_extIndex; // index of each entry of m_ext
    Blocks<ChangeTimes> m_changes;
    quint64 m_frames = 0;
    double m_latest = 0;
};
