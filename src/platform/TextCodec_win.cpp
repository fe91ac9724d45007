/*
 * Decodes GBK through the Windows code page 936 converter in two passes: one to size the output,
 * one to fill it.
 */
#include "platform/TextCodec.h"

#include <windows.h>

std::optional<QString> decodeGbk(const QByteArray &bytes)
{
    // A zero-length input would make the call return 0, which below means failure.
    if (bytes.isEmpty()) return QString();
    // With a null buffer this returns the count of wide characters needed; MB_ERR_INVALID_CHARS
    // makes invalid bytes give 0.
    const int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes.constData(),
                                      int(bytes.size()), nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes.constData(), int(bytes.size()),
                        wide.data(), n);
    return QString::fromStdWString(wide);
}
