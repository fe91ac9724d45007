#pragma once

#include <QtGlobal>

#include <algorithm>
#include <array>

// How long before a due time a sending thread stops sleeping and spins instead. A sleep may
// end late by the system's wake-up latency, which on a loaded or virtual machine reaches
// milliseconds; spinning the last stretch makes the send time independent of it. The margin
// follows the worst recent lateness of the sleeps, with some headroom, and is bounded so the
// spinning stays a bounded share of the processor: at most kMaxNs, and at most a quarter of
// the time since the last send (many rows with distinct phases then spin very little). On a
// machine that wakes on time the margin stays near kMinNs.
class WakeMargin
{
public:
    static constexpr qint64 kMinNs = 50'000;
    static constexpr qint64 kMaxNs = 3'000'000;
    static constexpr int kHistory = 256;

    // The margin before a due time 'gapNs' after the last send.
    qint64 marginNs(qint64 gapNs) const
    {
        const qint64 worst = *std::max_element(m_late.begin(), m_late.end());
        const qint64 wanted = std::clamp(worst + worst / 4 + kMinNs, kMinNs, kMaxNs);
        return std::max<qint64>(0, std::min(wanted, gapNs / 4));
    }
    // A sleep meant to end at some time ended 'lateNs' after it (negative: woken early).
    void sleptLate(qint64 lateNs)
    {
        m_late[m_next] = std::max<qint64>(0, lateNs);
        m_next = (m_next + 1) % kHistory;
    }

private:
    std::array<qint64, kHistory> m_late{};
    int m_next = 0;
};
