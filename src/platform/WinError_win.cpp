/*
 * Asks the system for the code's message, trims its trailing line break, and appends the code in
 * parentheses.
 */
#include "platform/WinError.h"

#include <windows.h>

QString windowsErrorText(unsigned long code)
{
    wchar_t *buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    QString text = n ? QString::fromWCharArray(buffer, int(n)).trimmed() : QString();
    if (buffer) LocalFree(buffer);
    // A failed or empty lookup still yields text, for example "error (12345)".
    if (text.isEmpty()) text = QStringLiteral("error");
    return QStringLiteral("%1 (%2)").arg(text).arg(code);
}
