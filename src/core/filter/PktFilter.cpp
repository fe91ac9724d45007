/*
 * Parses packet-id filter text into inclusive id ranges, prints them back, and decides whether a
 * frame row is shown. A row passes only when its direction, type and format each pass their
 * two-bit mask in PktFilterState and, with the id filter on, its id falls into a range. The
 * isShowPkt overloads apply these tests to cell texts or to numeric fields.
 */
#include "core/filter/PktFilter.h"

#include "core/FrameRow.h"
#include "core/filter/Int2.h"

namespace
{

// A two-bit mask over a pair of cell words: 3 passes all, 0 none, 1 / 2 only the first /
// second word. A text that is neither word passes only the full mask.
bool maskPasses(int mask, const QString &text, QStringView first, QStringView second)
{
    switch (mask & 3) {
    case 3:
        return true;
    case 1:
        return text == first;
    case 2:
        return text == second;
    default:
        return false;
    }
}

bool maskPasses(int mask, bool second)
{
    // Bit 0 stands for false and bit 1 for true, matching the first and second word of the text
    // overload.
    return mask & (second ? 2 : 1);
}

} // namespace

std::optional<PktIdFilterList> PktIdFilter_str2PktIdFilter_list(const QString &text)
{
    QString compact;
    compact.reserve(text.size());
    // All whitespace is removed first, so "1 - 5, 7" reads as "1-5,7".
    for (QChar c : text) {
        if (!c.isSpace()) compact.append(c);
    }
    PktIdFilterList list;
    // Blank text gives an empty list, not a failure.
    if (compact.isEmpty()) return list;
    const QStringList parts = compact.split(QLatin1Char(','));
    for (const QString &part : parts) {
        const QStringList pieces = part.split(QLatin1Char('-'));
        if (pieces.size() > 2) continue; // "1-2-3" is no item and no error
        // int2 at base 0 reads decimal or a marked notation, and one unreadable number rejects the
        // whole text. '-' always separates, so "-5" becomes the range 0-5, and an empty part as in
        // "1,,2" becomes id 0.
        const std::optional<qint64> lo = int2(pieces.at(0));
        if (!lo) return std::nullopt;
        PktIdFilterItem item;
        item.lo = item.hi = *lo;
        if (pieces.size() == 2) {
            const std::optional<qint64> hi = int2(pieces.at(1));
            if (!hi) return std::nullopt;
            item.hi = *hi;
            item.range = true;
        }
        list.append(item);
    }
    return list;
}

QString normalizePktIdFilterText(const QString &text)
{
    // Example: "1, 2  3-4" becomes "1  2  3-4", and then each whitespace run turns into one ", ",
    // giving "1, 2, 3-4".
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char(' '));
    QString out;
    out.reserve(t.size() + 16);
    bool inSpace = false;
    for (QChar c : t) {
        if (c.isSpace()) {
            if (!inSpace) out.append(QLatin1String(", "));
            inSpace = true;
        } else {
            out.append(c);
            inSpace = false;
        }
    }
    return out;
}

QString pktIdFilterListText(const PktIdFilterList &list)
{
    QStringList items;
    items.reserve(list.size());
    for (const PktIdFilterItem &it : list) {
        // Ids print in decimal whatever notation they were typed in, e.g. "[16, 1-4]".
        items << (it.range ? QStringLiteral("%1-%2").arg(it.lo).arg(it.hi)
                           : QString::number(it.lo));
    }
    return QLatin1Char('[') + items.join(QLatin1String(", ")) + QLatin1Char(']');
}

QString pktIdFilterEcho(const QString &text, const PktIdFilterList &list)
{
    return QStringLiteral("PktIdFilter = '") + text + QStringLiteral("' / ") +
           pktIdFilterListText(list);
}

bool isInPktFilterList(const PktIdFilterList &list, qint64 id)
{
    for (const PktIdFilterItem &it : list) {
        if (it.lo <= id && id <= it.hi) return true;
    }
    return false;
}

bool isShowPkt(const PktFilterState &f, const QString &dir, qint64 id, const QString &type,
               const QString &format)
{
    return maskPasses(f.rt, dir, u"RX", u"TX") &&
           maskPasses(f.ext, type, frameTypeText(false), frameTypeText(true)) &&
           maskPasses(f.rmt, format, frameFormatText(false), frameFormatText(true)) &&
           (!f.isId || isInPktFilterList(f.list, id));
}

bool isShowPkt(const PktFilterState &f, const QString &dir, const QString &idText,
               const QString &type, const QString &format)
{
    if (!maskPasses(f.rt, dir, u"RX", u"TX") ||
        !maskPasses(f.ext, type, frameTypeText(false), frameTypeText(true)) ||
        !maskPasses(f.rmt, format, frameFormatText(false), frameFormatText(true)))
        return false;
    if (!f.isId) return true;
    // With the id filter on, an id cell that int2 cannot read hides the row.
    const std::optional<qint64> id = int2(idText);
    return id && isInPktFilterList(f.list, *id);
}

bool isShowPkt(const PktFilterState &f, bool tx, qint64 id, bool ext, bool rmt)
{
    return maskPasses(f.rt, tx) && maskPasses(f.ext, ext) && maskPasses(f.rmt, rmt) &&
           (!f.isId || isInPktFilterList(f.list, id));
}

bool isShowPkt(const PktFilterState &f, const FrameRow &row)
{
    // Rows that keep cell texts are judged by those texts, as they are shown; other rows use their
    // numeric fields.
    if (row.texts) {
        return isShowPkt(f, frameRowText(row, ColDir), frameRowText(row, ColId),
                         frameRowText(row, ColType), frameRowText(row, ColFormat));
    }
    return isShowPkt(f, row.dir == FrameRow::TX, qint64(row.id), row.ext, row.rmt);
}
