/*
 * Reads a signal's bit field out of a CAN frame's data bytes and formats the field for a legend.
 * raw() gathers the bits most significant first, in Intel or Motorola order, and then sign-extends
 * them; value() in the header turns that into a scaled number. text() uses a short "B<n>" form for
 * a plain, unscaled whole byte and a start|length@order sign form for any other field.
 */
#include "core/stats/SignalField.h"

std::optional<qint64> SignalField::raw(const CanFrame &frame) const
{
    if (!isValid() || frame.rmt) return std::nullopt;
    const int bits = 8 * frame.len;
    quint64 v = 0;
    if (bigEndian) {
        int pos = startBit;
        for (int i = 0; i < length; ++i) {
            // A Motorola field can leave the data at either end, so every bit is checked against
            // the frame's len; the first bit outside it gives nullopt.
            if (pos < 0 || pos >= bits) return std::nullopt;
            // Shifting left before each bit leaves the first bit read, startBit, as the most
            // significant one.
            v = v << 1 | quint64(frame.data[pos / 8] >> (pos % 8) & 1);
            // Down through the byte, then on to the most significant bit of the next one.
            pos = pos % 8 == 0 ? pos + 15 : pos - 1;
        }
    } else {
        // An Intel field is contiguous, so one bound covers it: startBit 60 and length 8 on 8 data
        // bytes reach bit 67 > 63, giving nullopt.
        if (startBit + length > bits) return std::nullopt;
        for (int i = length - 1; i >= 0; --i) {
            const int pos = startBit + i;
            v = v << 1 | quint64(frame.data[pos / 8] >> (pos % 8) & 1);
        }
    }
    // Example: length 12, v = 0x800 has bit 11 set, so OR-ing ~0 << 12 gives -2048. A 64-bit field
    // already fills the word.
    if (isSigned && length < 64 && (v >> (length - 1) & 1)) v |= ~quint64(0) << length;
    return qint64(v);
}

QString SignalField::text() const
{
    // Only an unsigned, unscaled Intel byte at a byte boundary gets the short form; startBit 24
    // gives "B3".
    if (!bigEndian && !isSigned && length == 8 && startBit % 8 == 0 && scale == 1.0 &&
        offset == 0.0)
        return QStringLiteral("B%1").arg(startBit / 8);
    QString t = QStringLiteral("%1|%2@%3%4")
                    .arg(startBit)
                    .arg(length)
                    .arg(bigEndian ? 0 : 1)
                    .arg(isSigned ? QLatin1Char('-') : QLatin1Char('+'));
    if (scale != 1.0 || offset != 0.0) t += QStringLiteral(" (%1,%2)").arg(scale).arg(offset);
    return t;
}
