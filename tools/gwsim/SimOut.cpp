/*
 * Writes event lines to standard output and diagnostics to standard error, retrying short and
 * interrupted writes. It also formats the hexadecimal, identifier, and escaped-text fields those
 * lines use. The rx-time switch is one file-wide flag, set by setSimRxTime and read by
 * rxTimeField.
 */
#include "SimOut.h"

#include <cerrno>
#include <unistd.h>

static void writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A short write advances p and writes the remainder on the next pass.
        ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return; // reader gone: nothing useful left to do with the line
        }
        p += n;
        left -= n;
    }
}

void simEvent(const QByteArray &line)
{
    writeAll(1, line + '\n');
}

void simDiag(const QByteArray &line)
{
    writeAll(2, "gwsim: " + line + '\n');
}

QByteArray hexUpper(const QByteArray &bytes)
{
    return bytes.toHex().toUpper();
}

QByteArray idText(uint32_t id, bool ext)
{
    // Examples: standard 0x7F gives "07F", and extended 0x1ABCDEF gives "01ABCDEF". Longer values
    // are not cut.
    return QByteArray::number(id, 16).toUpper().rightJustified(ext ? 8 : 3, '0');
}

QByteArray escapeText(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            // A tab becomes \x09. A byte of 0x80 or above is copied unchanged.
            out += QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
        } else {
            out += c;
        }
    }
    return out;
}

namespace
{
bool g_rxTime = false;
}

void setSimRxTime(bool on)
{
    g_rxTime = on;
}

bool simRxTime()
{
    return g_rxTime;
}

QByteArray rxTimeField(int64_t monotonicNs)
{
    // Nanoseconds are truncated to microseconds, so 1234567 ns gives " rx-us=1234".
    return g_rxTime ? " rx-us=" + QByteArray::number(qlonglong(monotonicNs / 1000)) : QByteArray();
}
