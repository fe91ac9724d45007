/*
 * Linux sets a timer slack of 1000 ns and the lowest SCHED_FIFO priority; Windows sets a 1 ms
 * timer period and time-critical priority. Return values are ignored, and release ends only the
 * Windows timer period.
 */
#include "platform/PreciseWait.h"

#include <QtGlobal>

#if defined(Q_OS_LINUX)
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#include <mmsystem.h>
#endif

void requestPreciseWakeups()
{
#if defined(Q_OS_LINUX)
    prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
#elif defined(Q_OS_WIN)
    timeBeginPeriod(1);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
#endif
}

void releasePreciseWakeups()
{
#if defined(Q_OS_WIN)
    timeEndPeriod(1);
#endif
}
