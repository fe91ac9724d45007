/*
 * Handles the console on Linux. The process counts as started from a console when standard input
 * or output is a terminal. Unless "-c" is given from a terminal, standard output goes to
 * /dev/null.
 */
#include "platform/Console.h"

#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#error "The Windows console layer (GetConsoleWindow, AllocConsole, CONOUT$) is not part of this build"
#else
#include <unistd.h>
#endif

bool startsFromConsole()
{
    return ::isatty(STDOUT_FILENO) || ::isatty(STDIN_FILENO);
}

void CheckAndShow_ConsoleWindow(int argc, char **argv)
{
    // The static flag makes every call after the first do nothing.
    static bool done = false;
    if (done)
        return;
    done = true;

    bool wantConsole = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-c") == 0)
            wantConsole = true;

    // A terminal is already the console on Linux; standard output stays as it is.
    if (wantConsole && startsFromConsole())
        return;
    // If reopening fails, standard output stays as it was.
    if (!std::freopen("/dev/null", "w", stdout))
        return;
}

void setProcessDpiAwareness() {}
