/*
 * Parses and reformats dotted IPv4 address, mask and MAC texts. The strict path is parseAddress,
 * which splits on dots and reads each part through parsePart; simplifyIpStr and formatIpStr
 * rebuild their output from its four values. is_valid_ip is looser, taking any number of digits
 * and a fourth part of 0. ipv4FromText checks with it and then packs the parts into a host-order
 * number that ipv4ToText unpacks.
 */
#include "core/eth/EthAddress.h"

#include <QStringList>

namespace
{

// Parses one part of 1..3 decimal digits; -1 when it is anything else.
int parsePart(const QString &part)
{
    // Four or more digits are refused, so "0010" fails although its value is 10.
    const int n = int(part.size());
    if (n < 1 || n > 3) return -1;
    int value = 0;
    for (QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// The four values of an address or mask text, or false when a part is malformed or out of range.
bool parseAddress(const QString &text, bool isMask, int values[4])
{
    if (text.isEmpty()) return false;
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    for (int i = 0; i < 4; ++i) {
        const int v = parsePart(parts.at(i));
        if (v < 0) return false;
        const bool hostPart = !isMask && i == 3;
        if (hostPart ? (v < 1 || v > 254) : v > 255) return false;
        values[i] = v;
    }
    return true;
}

} // namespace

bool is_valid_ip(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    for (const QString &part : parts) {
        if (part.isEmpty()) return false;
        // Leading zeros are unlimited here, so "0001.2.3.4" passes; the check inside the loop
        // returns as soon as the value passes 255.
        int value = 0;
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
            value = value * 10 + (c.unicode() - '0');
            if (value > 255) return false;
        }
    }
    return true;
}

QString simplifyIpStr(const QString &text, bool isMask)
{
    int v[4];
    if (!parseAddress(text, isMask, v)) return QString();
    return QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
}

QString formatIpStr(const QString &text, bool isMask)
{
    if (text.isEmpty()) return QString();
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return QString();
    if (!isMask) {
        bool allZero = true;
        for (const QString &part : parts)
            allZero = allZero && parsePart(part) == 0;
        if (allZero) return QStringLiteral("000.000.000.000");
    }
    int v[4];
    if (!parseAddress(text, isMask, v)) return QString();
    QString out;
    out.reserve(15);
    for (int i = 0; i < 4; ++i) {
        if (i) out += QLatin1Char('.');
        out += QStringLiteral("%1").arg(v[i], 3, 10, QLatin1Char('0'));
    }
    return out;
}

QString formatMacStr(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 6) return QString();
    QString out;
    out.reserve(17);
    for (int i = 0; i < 6; ++i) {
        const int v = parsePart(parts.at(i));
        if (v < 0 || v > 255) return QString();
        if (i) out += QLatin1Char('.');
        out += QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

quint32 ipv4FromText(const QString &text)
{
    if (!is_valid_ip(text)) return 0;
    quint32 address = 0;
    for (const QString &part : text.split(QLatin1Char('.')))
        address = (address << 8) | quint32(part.toUInt());
    return address;
}

QString ipv4ToText(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}
