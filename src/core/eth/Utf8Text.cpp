/*
 * Checks and decodes UTF-8 by walking the bytes one well-formed sequence at a time through
 * sequenceLength. The strict decoder stops at the first position where that walk fails; the
 * lenient one skips a single byte there and walks on. Both pass only bytes that passed the walk to
 * QString::fromUtf8.
 */
#include "core/eth/Utf8Text.h"

namespace
{

// Length of the well-formed sequence at 'i' (1..4), or 0 when the byte there starts none.
int sequenceLength(const quint8 *p, qsizetype i, qsizetype n)
{
    const quint8 b = p[i];
    if (b < 0x80) return 1;
    int len;
    // Only the first continuation byte has a narrowed range, for the leads E0, ED, F0 and F4;
    // later ones need just the 10xxxxxx pattern.
    quint8 lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0)
            lo = 0xA0; // overlong
        else if (b == 0xED)
            hi = 0x9F; // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0)
            lo = 0x90; // overlong
        else if (b == 0xF4)
            hi = 0x8F; // above U+10FFFF
    } else {
        // Continuation bytes, the overlong leads C0 and C1, and F5 to FF start no sequence.
        return 0;
    }
    // A sequence cut off by the end of the buffer counts as invalid, so nothing past n is read.
    if (n - i < len) return 0;
    if (p[i + 1] < lo || p[i + 1] > hi) return 0;
    for (int k = 2; k < len; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) return 0;
    }
    return len;
}

} // namespace

qsizetype utf8InvalidPosition(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const quint8 *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const int len = sequenceLength(p, i, n);
        if (len == 0) return i;
        i += len;
    }
    return -1;
}

bool utf8DecodeStrict(const QByteArray &bytes, QString *text, QString *error)
{
    const qsizetype bad = utf8InvalidPosition(bytes);
    if (bad >= 0) {
        if (error) {
            *error = QStringLiteral("invalid UTF-8 byte 0x%1 at position %2")
                         .arg(quint8(bytes.at(bad)), 2, 16, QLatin1Char('0'))
                         .arg(bad);
        }
        return false;
    }
    if (text) *text = QString::fromUtf8(bytes);
    return true;
}

QString utf8DecodeDropInvalid(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const quint8 *>(bytes.constData());
    const qsizetype n = bytes.size();
    QByteArray clean;
    clean.reserve(n);
    for (qsizetype i = 0; i < n;) {
        const int len = sequenceLength(p, i, n);
        if (len == 0) {
            // Only the failing byte is skipped. With E0 80 80 all three bytes go, since each lone
            // 0x80 fails too, while C3 41 keeps the 'A'.
            ++i;
            continue;
        }
        clean.append(bytes.constData() + i, len);
        i += len;
    }
    return QString::fromUtf8(clean);
}
