/*
 * Formats a frame as a candump -L log line and parses a cansend frame string into a frame. The two
 * helpers share one upper-case hex digit table.
 */
#include "core/capture/CandumpLine.h"

namespace
{

const char kHex[] = "0123456789ABCDEF";

void putHex(QByteArray &out, quint32 v, int digits)
{
    // Digits fill the buffer from its end, lowest first. Eight is the most it holds. For example,
    // 0x123 with 8 digits gives "00000123".
    char buf[8];
    for (int i = digits - 1; i >= 0; --i) {
        buf[i] = kHex[v & 0xF];
        v >>= 4;
    }
    out.append(buf, digits);
}

int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

} // namespace

void appendCandumpLogLine(QByteArray &out, const CanFrame &f, qint64 timeUs,
                          const QByteArray &ifname)
{
    // Negative times are written as zero.
    if (timeUs < 0) timeUs = 0;
    char stamp[40];
    // Seconds are padded to ten digits and microseconds to six. For example, 1500000 µs gives
    // "(0000000001.500000) ".
    const int n = std::snprintf(stamp, sizeof stamp, "(%010lld.%06lld) ",
                                static_cast<long long>(timeUs / 1000000),
                                static_cast<long long>(timeUs % 1000000));
    out.append(stamp, n);
    out.append(ifname);
    out.append(' ');
    if (f.ext)
        putHex(out, f.id & CanFrame::kExtIdMask, 8);
    else
        putHex(out, f.id & CanFrame::kStdIdMask, 3);
    out.append('#');
    if (f.rmt) {
        out.append('R');
        // The DLC digit is written only for 1 to 8. No direction letter follows, unlike the log
        // file writer.
        if (f.dlc > 0 && f.dlc <= 8) out.append(char('0' + f.dlc));
    } else {
        for (int i = 0; i < std::min<int>(f.len, 8); ++i) {
            out.append(kHex[f.data[i] >> 4]);
            out.append(kHex[f.data[i] & 0xF]);
        }
    }
    out.append('\n');
}

bool parseCansendFrame(const QString &text, CanFrame *frame, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error) *error = QStringLiteral("bad frame '%1': %2").arg(text, why);
        return false;
    };
    const int hash = text.indexOf(QLatin1Char('#'));
    // The position of the first '#' alone decides the kind of identifier: index 3 is standard and
    // 8 is extended. "12#" fails here.
    if (hash != 3 && hash != 8)
        return fail(QStringLiteral("expected 3 or 8 hex digits before '#'"));
    if (text.mid(hash + 1).startsWith(QLatin1Char('#')))
        return fail(QStringLiteral("CAN FD frames are not supported"));
    CanFrame f;
    quint32 id = 0;
    for (int i = 0; i < hash; ++i) {
        const int v = hexValue(text[i]);
        if (v < 0) return fail(QStringLiteral("identifier is not hexadecimal"));
        id = id << 4 | quint32(v);
    }
    f.ext = hash == 8;
    // Three digits can exceed the standard range, so the range is checked as well as the length.
    if (f.ext ? id > CanFrame::kExtIdMask : id > CanFrame::kStdIdMask)
        return fail(QStringLiteral("identifier out of range"));
    f.id = id;
    const QString rest = text.mid(hash + 1);
    if (rest.startsWith(QLatin1Char('R'), Qt::CaseInsensitive)) {
        f.rmt = true;
        // Only "R" or "R" plus one digit from 0 to 8 is accepted. "R" alone keeps DLC 0, and "R9"
        // or "R12" fail.
        if (rest.size() == 2 && rest[1] >= QLatin1Char('0') && rest[1] <= QLatin1Char('8'))
            f.dlc = quint8(rest[1].unicode() - '0');
        else if (rest.size() != 1)
            return fail(QStringLiteral("a remote frame takes 'R' or 'R0'..'R8'"));
    } else {
        quint8 bytes[8];
        int n = 0;
        int i = 0;
        while (i < rest.size()) {
            // Dots are skipped anywhere, leading or repeated included.
            if (rest[i] == QLatin1Char('.')) {
                ++i;
                continue;
            }
            if (i + 1 >= rest.size()) return fail(QStringLiteral("odd number of data digits"));
            const int hi = hexValue(rest[i]);
            const int lo = hexValue(rest[i + 1]);
            if (hi < 0 || lo < 0) return fail(QStringLiteral("data is not hexadecimal"));
            if (n == 8) return fail(QStringLiteral("more than 8 data bytes"));
            bytes[n++] = quint8(hi << 4 | lo);
            i += 2;
        }
        f.setData(bytes, n);
    }
    // Every parsed frame is marked as transmitted.
    f.dir = CanFrame::Tx;
    *frame = f;
    return true;
}
