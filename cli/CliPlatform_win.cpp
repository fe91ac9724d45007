#include "CliPlatform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

namespace
{
std::atomic<bool> *g_stopFlag = nullptr;

// Runs on a thread of its own that the system starts; returning TRUE keeps the process alive
// so that the command ends its run (summary line, closed files) as after SIGINT on Linux.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        if (g_stopFlag) g_stopFlag->store(true);
        return TRUE;
    default:
        return FALSE;
    }
}
} // namespace

FILE *redirectDiagnostics(bool verbose)
{
    FILE *results = stdout;
    std::fflush(stdout);
    const int fd = _dup(_fileno(stdout));
    if (fd >= 0) {
        results = _fdopen(fd, "wb");
        if (!results) results = stdout;
    }
    _setmode(_fileno(results), _O_BINARY); // no "\r\n" for "\n": the same bytes as on Linux
    const int sink = verbose ? _dup(_fileno(stderr)) : _open("NUL", _O_WRONLY);
    if (sink >= 0 && results != stdout) {
        _dup2(sink, _fileno(stdout));
        _close(sink);
    }
    return results;
}

void installStopHandler(std::atomic<bool> *stop)
{
    g_stopFlag = stop;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool stderrIsTerminal()
{
    return _isatty(_fileno(stderr));
}
