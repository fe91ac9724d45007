// Linked into every test built for Windows. Wine hands a Windows program no QT_* variable of
// the Unix environment, so the tests set theirs before QApplication reads them: the offscreen
// platform, QtTest's output on stderr (a program without a console otherwise logs to the
// debugger channel) and, from TVR_QPA_FONTDIR, the folder of fonts the offscreen platform
// renders with.
#include <QByteArray>
#include <QtGlobal>

#include <windows.h>

bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

namespace
{
const bool g_set = [] {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_FORCE_STDERR_LOGGING", "1");
    const QByteArray fonts = qgetenv("TVR_QPA_FONTDIR");
    if (!fonts.isEmpty()) qputenv("QT_QPA_FONTDIR", fonts);
    return true;
}();
} // namespace
