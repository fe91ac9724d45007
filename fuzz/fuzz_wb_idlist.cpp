// The identifier-list parser and the row test on arbitrary text. Checks that the
// normalisation is stable, that a list's match agrees with its items, and that the row
// test's forms agree with each other.
#include "core/filter/Int2.h"
#include "core/filter/PktFilter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// Prints the broken rule and aborts, so the fuzzer keeps the input as a crash.
void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace

// Input layout: 8 bytes of identifier in native byte order, one mask byte, then the filter text as
// UTF-8.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 9) return 0;
    qint64 id;
    std::memcpy(&id, data, sizeof id);
    const quint8 masks = data[8];
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data + 9), qsizetype(size - 9));

    const QString norm = normalizePktIdFilterText(text);
    // Normalising an already normalised text must leave it unchanged.
    check(normalizePktIdFilterText(norm) == norm, "normalisation is stable");
    check(!norm.contains(QLatin1Char(',')) || norm.contains(QLatin1String(", ")),
          "commas come with a blank");

    const std::optional<PktIdFilterList> list = PktIdFilter_str2PktIdFilter_list(text);
    // Text that does not parse ends the run after the normalisation checks.
    if (!list) return 0;
    (void)pktIdFilterEcho(norm, *list);

    bool any = false;
    for (const PktIdFilterItem &it : *list) {
        check(it.range || it.lo == it.hi, "a single item has one value");
        // Item bounds are inclusive, so an item whose lo and hi are both 5 matches only identifier
        // 5.
        any = any || (it.lo <= id && id <= it.hi);
    }
    check(isInPktFilterList(*list, id) == any, "list match agrees with its items");

    PktFilterState f;
    // Mask bits 0-1 set rt, bits 2-3 ext, bits 4-5 rmt, bit 6 isId, and bit 7 the direction.
    f.rt = masks & 3;
    f.ext = (masks >> 2) & 3;
    f.rmt = (masks >> 4) & 3;
    f.isId = (masks >> 6) & 1;
    f.list = *list;
    const bool tx = masks & 0x80;
    // Identifier bits 0 and 1 double as the extended and remote flags, so they vary with the
    // fuzzed value.
    const bool ext = id & 1;
    const bool rmt = id & 2;
    // The identifier is cut to 32 bits so that every form below sees the same value.
    const quint32 id32 = quint32(id);
    const bool fast = isShowPkt(f, tx, qint64(id32), ext, rmt);
    const QString dir = tx ? QStringLiteral("TX") : QStringLiteral("RX");
    const QString type = frameTypeText(ext);
    const QString format = frameFormatText(rmt);
    // Every form takes text or rows built from the same values, so each must give the same answer
    // as the numeric form.
    check(isShowPkt(f, dir, qint64(id32), type, format) == fast, "number form agrees");
    // The identifier text is tried in both hexadecimal and decimal form.
    for (bool decimal : {false, true}) {
        check(isShowPkt(f, dir, frameIdText(id32, ext, decimal), type, format) == fast,
              "identifier-text form agrees");
    }
    FrameRow row;
    row.dir = tx ? FrameRow::TX : FrameRow::RX;
    row.id = id32;
    row.ext = ext;
    row.rmt = rmt;
    check(isShowPkt(f, row) == fast, "row form agrees");
    return 0;
}
