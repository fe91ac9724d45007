#include "platform/Console.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <io.h>
#include <vector>

namespace
{

// Set when the console handling sent standard output to NUL.
bool g_stdoutDiscarded = false;

struct ProcessEntry {
    DWORD parent = 0;
    QString name;
};

// The name and parent of one process from a snapshot of all; nullopt when it is not running.
std::optional<ProcessEntry> findProcess(const std::vector<PROCESSENTRY32W> &all, DWORD pid)
{
    for (const PROCESSENTRY32W &e : all) {
        if (e.th32ProcessID == pid)
            return ProcessEntry{e.th32ParentProcessID, QString::fromWCharArray(e.szExeFile)};
    }
    return std::nullopt;
}

std::vector<PROCESSENTRY32W> processSnapshot()
{
    std::vector<PROCESSENTRY32W> all;
    const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return all;
    PROCESSENTRY32W e;
    e.dwSize = sizeof(e);
    for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e))
        all.push_back(e);
    CloseHandle(snap);
    return all;
}

// The handle behind the C stream, which freopen() changes (GetStdHandle may not follow it).
HANDLE stdoutHandle()
{
    const intptr_t h = _get_osfhandle(_fileno(stdout));
    return h == -1 || h == -2 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(h);
}

bool stdoutIsConsole()
{
    DWORD mode = 0;
    const HANDLE h = stdoutHandle();
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

} // namespace

bool startsFromConsole()
{
    const std::vector<PROCESSENTRY32W> all = processSnapshot();
    const std::optional<ProcessEntry> self = findProcess(all, GetCurrentProcessId());
    // A parent that has ended keeps its id in our entry; then it is no longer listed.
    const std::optional<ProcessEntry> parent =
        self && self->parent ? findProcess(all, self->parent) : std::nullopt;
    const std::optional<ProcessEntry> grandparent =
        parent && parent->parent ? findProcess(all, parent->parent) : std::nullopt;
    return startsFromConsoleRule(parent ? std::optional<QString>(parent->name) : std::nullopt,
                                 grandparent ? std::optional<QString>(grandparent->name)
                                             : std::nullopt);
}

void CheckAndShow_ConsoleWindow(int argc, char **argv)
{
    static bool done = false;
    if (done) return;
    done = true;

    const HWND console = GetConsoleWindow();
    bool wantConsole = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-c") == 0) wantConsole = true;

    const bool fromConsole = startsFromConsole();
    if (wantConsole && fromConsole) {
        if (!console && AllocConsole()) std::freopen("CONOUT$", "w", stdout);
        return;
    }
    if (std::freopen("NUL", "w", stdout)) g_stdoutDiscarded = true;
    if (console && !fromConsole) ShowWindow(console, SW_HIDE);
}

void setProcessDpiAwareness()
{
    // shcore.dll exists from Windows 8.1 on; looked up so that the program starts without it.
    using SetAwareness = HRESULT(WINAPI *)(int);
    const HMODULE shcore = LoadLibraryW(L"shcore.dll");
    if (!shcore) return;
    const auto set = reinterpret_cast<SetAwareness>(
        reinterpret_cast<void (*)()>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
    if (set) set(2); // per-monitor aware; refused when already set (by a manifest): ignored
}

bool stdoutIsNullDevice()
{
    if (g_stdoutDiscarded) return true;
    return stdoutHandle() == INVALID_HANDLE_VALUE;
}

QByteArray diagnosticBytes(const QString &text)
{
    if (!stdoutIsConsole()) return text.toUtf8();
    // The console's text is GBK (code page 936).
    const std::wstring wide = text.toStdWString();
    const int n =
        WideCharToMultiByte(936, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return text.toLocal8Bit();
    QByteArray out(n, Qt::Uninitialized);
    WideCharToMultiByte(936, 0, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

QString processExecutablePath()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0) return QString();
        if (n < buffer.size()) return QString::fromWCharArray(buffer.data(), int(n));
        buffer.resize(buffer.size() * 2);
    }
}
