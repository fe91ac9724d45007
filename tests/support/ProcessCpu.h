#pragma once

// CPU time of this process (user + system, all threads). The process clock counts in
// nanoseconds; /proc/self/stat rounds to clock ticks (10 ms), an error of up to a third of a
// 2 % limit over a few seconds.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <time.h>

namespace proccpu
{

inline double cpuSeconds()
{
    timespec ts{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return -1;
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Share of one core that this process used while the event loop ran for 'ms'. The loop
// sleeps in the event dispatcher as the program's own does; QTest::qWait would wake it every
// 10 ms and count its own wake-ups against the program.
inline double shareOver(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    const double before = cpuSeconds();
    QElapsedTimer t;
    t.start();
    loop.exec();
    const double used = cpuSeconds() - before;
    return used / (double(t.nsecsElapsed()) * 1e-9);
}

} // namespace proccpu
