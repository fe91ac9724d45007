#pragma once

#include "core/CanFrame.h"
#include "core/InputError.h"
#include "core/filter/PktFilter.h"

#include <QString>

#include <algorithm>
#include <optional>
#include <vector>

// A data pattern: hex bytes in which '?' stands for any nibble, so "??" is any byte and "1?"
// any of 10..1F. Bytes are two digits each, written together or apart ("11 ?? 33",
// "11??33"); a lone digit is a byte of its own ("1 2 A" is 01 02 0A). It matches a frame
// whose data holds the bytes in a row at any position; a remote frame has no data.
struct DataPattern {
    quint8 value[CanFrame::kMaxData] = {};
    quint8 mask[CanFrame::kMaxData] = {}; // bits that must equal 'value'
    int size = 0;

    bool matches(const quint8 *data, int len) const;
};
// nullopt with 'error' set on a character that is not a hex digit, '?' or a separator, on
// an odd run of digits longer than one, and on more bytes than a frame holds.
std::optional<DataPattern> parseDataPattern(const QString &text, InputError *error = nullptr);

// What the find bar looks for: identifiers in the display filter's list syntax, identifiers
// of a kind (those of the messages a name found) and/or a data pattern; an empty field does
// not restrict.
struct FrameSearchPattern {
    bool anyId = true;
    PktIdFilterList ids;
    bool anyKey = true;
    std::vector<quint64> keys; // sorted frameSearchKey()s
    DataPattern data;          // size 0: any data

    static quint64 frameSearchKey(quint32 id, bool ext) { return quint64(ext) << 32 | id; }
    bool matches(const CanFrame &frame) const
    {
        if (!anyId && !isInPktFilterList(ids, qint64(frame.id))) return false;
        if (!anyKey &&
            !std::binary_search(keys.begin(), keys.end(), frameSearchKey(frame.id, frame.ext)))
            return false;
        return data.size == 0 || (!frame.rmt && data.matches(frame.data, frame.len));
    }
};
// nullopt with 'error' set when a field does not parse or both are empty.
std::optional<FrameSearchPattern> parseFrameSearch(const QString &idText, const QString &dataText,
                                                   InputError *error = nullptr);

// A search result: the index found (-1 for none) and whether the search passed an end of the
// sequence and went on from the other.
struct SearchHit {
    qsizetype index = -1;
    bool wrapped = false;
};

// The first match after 'from' (or before it, 'backward') among 'count' items, 'frameAt(i)'
// giving item i as a CanFrame. 'from' is the current item, or -1 for none: then the search
// starts at the first item (the last, backward). With 'wrap', the search goes on from the
// other end up to and including 'from', so a single match is found again from itself.
template <typename FrameAt>
SearchHit findFrame(const FrameSearchPattern &pattern, qsizetype count, qsizetype from,
                    bool backward, bool wrap, FrameAt &&frameAt)
{
    SearchHit hit;
    if (count <= 0) return hit;
    if (from < 0 || from >= count) from = backward ? count : -1;
    const qsizetype step = backward ? -1 : 1;
    for (qsizetype i = from + step; i >= 0 && i < count; i += step) {
        if (pattern.matches(frameAt(i))) {
            hit.index = i;
            return hit;
        }
    }
    if (!wrap || from == -1 || from == count) return hit;
    for (qsizetype i = backward ? count - 1 : 0;; i += step) {
        if (pattern.matches(frameAt(i))) {
            hit.index = i;
            hit.wrapped = true;
            return hit;
        }
        if (i == from) break;
    }
    return hit;
}
