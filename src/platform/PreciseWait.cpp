#include "platform/PreciseWait.h"

#include <QtGlobal>

#if defined(Q_OS_LINUX)
#include <sys/prctl.h>
#endif

void requestPreciseWakeups()
{
#if defined(Q_OS_LINUX)
    prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0); // best effort: a refusal leaves the default
#endif
}
