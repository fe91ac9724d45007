/*
 * Linux side of the console layer: terminal detection, a one-time redirection of standard output
 * to /dev/null, a check whether that redirection is in effect, UTF-8 diagnostics and the
 * executable path read from /proc.
 */
#include "platform/Console.h"

#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

bool startsFromConsole()
{
    return ::isatty(STDOUT_FILENO) || ::isatty(STDIN_FILENO);
}

void CheckAndShow_ConsoleWindow(int argc, char **argv)
{
    static bool done = false;
    if (done) return;
    done = true;

    bool wantConsole = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-c") == 0) wantConsole = true;

    // A terminal is already the console on Linux; standard output stays as it is.
    if (wantConsole && startsFromConsole()) return;
    // On failure standard output stays as it was.
    if (!std::freopen("/dev/null", "w", stdout)) return;
}

void setProcessDpiAwareness() {}

bool stdoutIsNullDevice()
{
    struct stat out {
    };
    struct stat null {
    };
    // If standard output cannot be inspected, it is treated as discarded.
    if (::fstat(fileno(stdout), &out) != 0) return true;
    // Without /dev/null's identity there is nothing to compare, so the answer is false.
    if (::stat("/dev/null", &null) != 0) return false;
    // The same device and inode mean the same file, whatever path opened it.
    return out.st_dev == null.st_dev && out.st_ino == null.st_ino;
}

QByteArray diagnosticBytes(const QString &text)
{
    return text.toUtf8();
}

QString processExecutablePath()
{
    // Resolves the /proc/self/exe link; empty if it cannot be resolved.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}
