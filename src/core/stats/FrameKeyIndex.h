#pragma once

#include "core/CanFrame.h"
#include "platform/LargeMemory.h"

#include <vector>

// An identifier and its kind in 32 bits: an extended identifier needs 29, so bit 31 is free.
inline quint32 frameKey(quint32 id, bool ext)
{
    return (id & CanFrame::kExtIdMask) | (ext ? 0x80000000u : 0u);
}
inline quint32 frameKey(const CanFrame &frame)
{
    return frameKey(frame.id, frame.ext);
}
inline quint32 frameKeyId(quint32 key)
{
    return key & CanFrame::kExtIdMask;
}
inline bool frameKeyExt(quint32 key)
{
    return key & 0x80000000u;
}

// Maps frame keys to dense indices 0..size()-1 in first-seen order, so that callers keep
// their per-identifier records in a plain vector. Open addressing with linear probing over a
// power-of-two table kept at most half full: a lookup is one multiply and nearly always one
// probe, and nothing allocates once the identifiers are known.
class FrameKeyIndex
{
public:
    FrameKeyIndex() { reset(16); }

    // The index of 'key', given the next free index when new ('added' tells).
    int indexOf(quint32 key, bool &added)
    {
        for (quint32 s = slotOf(key);; s = (s + 1) & m_mask) {
            Slot &slot = m_slots[s];
            if (slot.index == kEmpty) {
                added = true;
                slot.key = key;
                slot.index = m_count++;
                if (quint32(m_count) * 2 > m_mask + 1) grow();
                return m_count - 1;
            }
            if (slot.key == key) {
                added = false;
                return slot.index;
            }
        }
    }

    // -1 when absent.
    int find(quint32 key) const
    {
        for (quint32 s = slotOf(key);; s = (s + 1) & m_mask) {
            const Slot &slot = m_slots[s];
            if (slot.index == kEmpty) return -1;
            if (slot.key == key) return slot.index;
        }
    }

    // Starts fetching the slot where a lookup of 'key' begins, for a lookup a little later.
    void prefetch(quint32 key) const
    {
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(&m_slots[slotOf(key)]);
#else
        (void)key;
#endif
    }

    int size() const
    {
        return m_count;
    }
    void clear()
    {
        reset(16);
    }

private:
    static constexpr qint32 kEmpty = -1;
    struct Slot {
        quint32 key = 0;
        qint32 index = kEmpty;
    };

    // Fibonacci hashing: the high bits of key * 2^32/phi spread sequential identifiers.
    quint32 slotOf(quint32 key) const
    {
        return (key * 0x9E3779B1u) >> m_shift;
    }

    void reset(quint32 capacity)
    {
        m_slots.assign(capacity, Slot());
        m_mask = capacity - 1;
        m_shift = 32;
        for (quint32 c = capacity; c > 1; c >>= 1)
            --m_shift;
        m_count = 0;
    }

    void grow()
    {
        std::vector<Slot, LargeAllocator<Slot>> old;
        old.swap(m_slots);
        const int count = m_count;
        reset(quint32(old.size()) * 2);
        for (const Slot &slot : old) {
            if (slot.index == kEmpty) continue;
            quint32 s = slotOf(slot.key);
            while (m_slots[s].index != kEmpty)
                s = (s + 1) & m_mask;
            m_slots[s] = slot;
        }
        m_count = count;
    }

    std::vector<Slot, LargeAllocator<Slot>> m_slots;
    quint32 m_mask = 0;
    int m_shift = 32;
    int m_count = 0;
};
