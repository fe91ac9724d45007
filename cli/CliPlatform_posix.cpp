/*
 * Keeps the original standard output as the results stream, sends later writes to standard output
 * to stderr or /dev/null, and turns SIGINT/SIGTERM into a store to the atomic flag passed to
 * installStopHandler.
 */
#include "CliPlatform.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
std::atomic<bool> *g_stopFlag = nullptr;

void onStopSignal(int)
{
    if (g_stopFlag) g_stopFlag->store(true);
}
} // namespace

FILE *redirectDiagnostics(bool verbose)
{
    FILE *results = stdout;
    std::fflush(stdout);
    const int fd = ::dup(STDOUT_FILENO);
    if (fd >= 0) {
        results = ::fdopen(fd, "w");
        if (!results) results = stdout;
    }
    const int sink = verbose ? ::dup(STDERR_FILENO) : ::open("/dev/null", O_WRONLY);
    // Descriptor 1 is replaced only when results has its own duplicate; otherwise results and
    // diagnostics would both go to the sink.
    if (sink >= 0 && results != stdout) {
        ::dup2(sink, STDOUT_FILENO);
        ::close(sink);
    }
    return results;
}

void installStopHandler(std::atomic<bool> *stop)
{
    g_stopFlag = stop;
    struct sigaction sa {
    };
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: a blocking wait returns at once
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool stderrIsTerminal()
{
    return ::isatty(STDERR_FILENO);
}
