/*
 * Parses candump-style filter texts into id/mask items and tests frames against them through the
 * word built by wordOf; a frame is accepted as soon as one item passes it.
 */
#include "core/filter/CandumpFilter.h"

bool CandumpFilter::add(const QString &text, QString *error)
{
    // ':' is looked for first, so a text holding both separators is read as id:mask, and its mask
    // then fails to parse.
    int sep = text.indexOf(QLatin1Char(':'));
    bool invert = false;
    if (sep < 0) {
        sep = text.indexOf(QLatin1Char('~'));
        invert = true;
    }
    const QString idText = text.left(sep);
    const QString maskText = text.mid(sep + 1);
    bool okId = false;
    bool okMask = false;
    Item item;
    item.id = idText.toUInt(&okId, 16);
    item.mask = maskText.toUInt(&okMask, 16);
    // sep <= 0 rejects both a missing separator (-1) and an empty id, so "123" and ":7FF" are both
    // refused.
    if (sep <= 0 || !okId || !okMask || idText.size() > 8 || maskText.size() > 8) {
        if (error)
            *error = QStringLiteral("bad filter '%1' (expected id:mask or id~mask, hexadecimal)")
                         .arg(text);
        return false;
    }
    // Example: "00000123:1FFFFFFF" stores id 0x80000123, but bit 31 only takes part in the
    // comparison when the mask sets it as well.
    if (idText.size() == 8) item.id |= kEffFlag;
    item.invert = invert;
    m_items.append(item);
    return true;
}

quint32 CandumpFilter::wordOf(const CanFrame &f)
{
    return (f.ext ? (f.id & CanFrame::kExtIdMask) | kEffFlag : f.id & CanFrame::kStdIdMask) |
           (f.rmt ? kRtrFlag : 0);
}

bool CandumpFilter::accepts(const CanFrame &frame) const
{
    if (m_items.isEmpty()) return true;
    const quint32 w = wordOf(frame);
    for (const Item &i : m_items) {
        const bool match = (w & i.mask) == (i.id & i.mask);
        if (match != i.invert) return true;
    }
    return false;
}
