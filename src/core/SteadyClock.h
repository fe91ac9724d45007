#pragma once

#include <QtGlobal>

#include <chrono>

// The one monotonic clock of the program, in nanoseconds: receive stamps, send times and
// the waits measured against them all read it, so their times compare directly.
inline qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
