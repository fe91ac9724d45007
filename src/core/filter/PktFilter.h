#pragma once

#include "core/FrameRow.h"

#include <QString>
#include <QVector>

#include <optional>

// One item of the identifier list: a single identifier (lo == hi) or an inclusive range.
struct PktIdFilterItem {
    qint64 lo = 0;
    qint64 hi = 0;
    bool range = false;
    bool operator==(const PktIdFilterItem &o) const
    {
        return lo == o.lo && hi == o.hi && range == o.range;
    }
};
using PktIdFilterList = QVector<PktIdFilterItem>;

// The display filter's state: three two-bit masks and the identifier list.
struct PktFilterState {
    int rt = 3;   // bit 0 RX, bit 1 TX
    int ext = 3;  // bit 0 standard, bit 1 extended
    int rmt = 3;  // bit 0 data, bit 1 remote
    int isId = 0; // identifier list applies
    PktIdFilterList list;
};

// Parses an identifier list ("0, 99, 1000-0x7FF"); nullopt when a piece does not parse.
std::optional<PktIdFilterList> PktIdFilter_str2PktIdFilter_list(const QString &text);
// The field normalisation: trim, "," -> blank, whitespace runs -> ", ".
QString normalizePktIdFilterText(const QString &text);
// "[0, 99, 1000-2047]"-like text of a list for the diagnostic echo.
QString pktIdFilterListText(const PktIdFilterList &list);
// The whole echo line: "PktIdFilter = '<text>' / <list>".
QString pktIdFilterEcho(const QString &text, const PktIdFilterList &list);

bool isInPktFilterList(const PktIdFilterList &list, qint64 id);
// Row test on cell texts; the identifier is a number...
bool isShowPkt(const PktFilterState &f, const QString &dir, qint64 id, const QString &type,
               const QString &format);
// ...or the table's identifier text, read with int2 (no base) only when the list applies;
// a text that does not parse fails the list test.
bool isShowPkt(const PktFilterState &f, const QString &dir, const QString &idText,
               const QString &type, const QString &format);
// Fast form for rows whose cells are the standard words.
bool isShowPkt(const PktFilterState &f, bool tx, qint64 id, bool ext, bool rmt);
// A table row: the fast form for a compact row, the text form for one kept verbatim.
bool isShowPkt(const PktFilterState &f, const FrameRow &row);
