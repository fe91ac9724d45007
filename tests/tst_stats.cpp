/*
 * Exercises the CAN statistics code against hand-worked numbers. IdStats folds frames into one
 * entry per identifier and kind, holding counts, cycle times and changed-byte masks. canWireBits
 * and canCrc15 give a frame's stuffed length and CRC; BusLoadMeter turns frames into per-second
 * rates, peaks and a history. Also covered are time-column values and texts, data and frame search
 * parsing with findFrame, and PerIdModel, which shows IdStats rows only after refresh. Frames are
 * built by frame() from hex text, and referenceWireBits rebuilds the bit stream bit by bit to
 * check the table-driven length.
 */
#include "gui/CoreTexts.h"
#include "core/stats/BusLoad.h"
#include "core/stats/FrameSearch.h"
#include "core/stats/IdStats.h"
#include "core/stats/PerIdModel.h"
#include "core/stats/TimeColumn.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

// Lets CanFrame serve as a QTest column type, which wireBits_data and wireBits need for
// addColumn<CanFrame> and QFETCH.
Q_DECLARE_METATYPE(CanFrame)

namespace
{

// A frame from readable parts; 'hex' is "11 22 33", or "r3" for a remote frame of length 3.
CanFrame frame(double t, quint32 id, const char *hex = "", bool ext = false,
               CanFrame::Direction dir = CanFrame::Rx)
{
    CanFrame f;
    f.time = t;
    f.id = id;
    f.ext = ext;
    f.dir = dir;
    const QByteArray text(hex);
    // A leading 'r' makes a remote frame whose DLC is the number after it, so "r8" gives DLC 8 and
    // no data bytes.
    if (text.startsWith('r')) {
        f.rmt = true;
        f.dlc = quint8(text.mid(1).toInt());
    } else {
        // QByteArray::fromHex skips characters that are not hex digits, so the spaces in "11 22
        // 33" are allowed; an empty string gives no bytes and a zero-length frame.
        const QByteArray bytes = QByteArray::fromHex(text);
        f.setData(reinterpret_cast<const quint8 *>(bytes.constData()), int(bytes.size()));
    }
    return f;
}

// The plain definition of the stuffed length, bit by bit, for checking the table-driven one.
int referenceWireBits(const CanFrame &f)
{
    // The stream starts with the dominant start-of-frame bit, which the CRC and the stuffing both
    // cover.
    QVector<int> bits{0};
    auto put = [&bits](quint32 v, int n) {
        for (int i = n - 1; i >= 0; --i)
            bits << int((v >> i) & 1);
    };
    // Extended layout: the top 11 of the 29 identifier bits, then SRR and IDE both 1 (the value 3
    // in two bits), the low 18 bits, RTR, and the reserved bits r1 and r0 as 0.
    if (f.ext) {
        put(f.id >> 18, 11);
        put(3, 2);
        put(f.id & 0x3FFFF, 18);
        put(f.rmt, 1);
        put(0, 2);
    } else {
        // Standard layout: 11 identifier bits, RTR, then IDE and r0 as two zeros.
        put(f.id, 11);
        put(f.rmt, 1);
        put(0, 2);
    }
    put(f.dlc, 4);
    // Remote frames put no data on the wire, and a data frame carries at most eight bytes even
    // when its length is larger, as in the length-12 row.
    for (int i = 0; i < (f.rmt ? 0 : std::min<int>(f.len, 8)); ++i)
        put(f.data[i], 8);
    // CRC-15/CAN over every bit so far, most significant first: the incoming bit XOR the CRC's top
    // bit decides whether the generator polynomial 0x4599 is applied after the shift.
    int crc = 0;
    for (int b : bits) {
        const int feedback = b ^ (crc >> 14);
        crc = (crc << 1) & 0x7FFF;
        if (feedback) crc ^= 0x4599;
    }
    // The CRC goes into the stream before stuffing is counted, because its bits are stuffed as
    // well.
    put(quint32(crc), 15);
    int stuff = 0, run = 0, last = -1;
    // After five equal bits a complementary stuff bit is inserted. Setting last to !b with run 1
    // makes that inserted bit start a new run, so 34 zeros give stuff bits after zeros 5, 10, ...,
    // 30, which makes 6.
    for (int b : bits) {
        run = b == last ? run + 1 : 1;
        last = b;
        if (run == 5) {
            ++stuff;
            last = !b;
            run = 1;
        }
    }
    // The 13 added bits are the fixed-form tail listed in wireBits_data, which is never stuffed.
    return int(bits.size()) + stuff + 13;
}

// Indices of the frames the pattern matches, in ascending order, so that each row can compare them
// as one QVector<int>.
QVector<int> hits(const FrameSearchPattern &p, const QList<CanFrame> &frames)
{
    QVector<int> out;
    for (int i = 0; i < frames.size(); ++i) {
        if (p.matches(frames[i])) out << i;
    }
    return out;
}

} // namespace

// Each private slot is a test case, run in declaration order; a slot ending in _data supplies the
// rows for the slot of the same name without it.
class TstStats : public QObject
{
    Q_OBJECT
private slots:
    void cycleTimes_data();
    void cycleTimes();
    void entriesPerIdentifierAndKind();
    void changedBytes_data();
    void changedBytes();
    void wireBits_data();
    void wireBits();
    void wireBitsMatchBitByBitDefinition();
    void crcCheckValue();
    void busLoadWindowAndPeak();
    void busLoadHistory();
    void timeColumn_data();
    void timeColumn();
    void absoluteTime_data();
    void absoluteTime();
    void dataPattern_data();
    void dataPattern();
    void searchPattern_data();
    void searchPattern();
    void findFrame_data();
    void findFrame();
    void perIdModelRefreshAndFilter();
    void perIdModelSortKeepsSelection();
    void perIdModelTexts();
};

// Frame times are in seconds and the expected cycle figures in milliseconds.
void TstStats::cycleTimes_data()
{
    QTest::addColumn<QList<double>>("times");
    QTest::addColumn<double>("last");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("max");

    // With a single frame hasCycle() is false, so the zero columns are never compared.
    QTest::newRow("one frame has no cycle") << QList<double>{5.0} << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("two frames") << QList<double>{1.0, 1.01} << 10.0 << 10.0 << 10.0 << 10.0;
    // Intervals 10, 20, 5 ms: mean 35 / 3.
    QTest::newRow("irregular") << QList<double>{0.0, 0.010, 0.030, 0.035} << 5.0 << 5.0 << 35.0 / 3
                               << 20.0;
    // Intervals 1, 1 and 1000 ms: minimum 1, maximum and last 1000, mean 1002 / 3 = 334.
    QTest::newRow("burst then gap")
        << QList<double>{2.0, 2.001, 2.002, 3.002} << 1000.0 << 1.0 << 334.0 << 1000.0;
}

void TstStats::cycleTimes()
{
    QFETCH(QList<double>, times);
    QFETCH(double, last);
    QFETCH(double, min);
    QFETCH(double, mean);
    QFETCH(double, max);

    IdStats stats;
    for (double t : times) {
        stats.add(frame(t, 0x100, "01"));
        // Another identifier between every two frames must not shorten the cycle.
        stats.add(frame(t + 0.0005, 0x101, "02"));
    }
    // find() takes identifier and kind and returns an index for at(), or -1 when there is no
    // entry.
    const IdStatsEntry &e = stats.at(stats.find(0x100, false));
    QCOMPARE(e.count, quint64(times.size()));
    QCOMPARE(e.hasCycle(), times.size() > 1);
    QCOMPARE(e.first, times.first());
    QCOMPARE(e.last, times.last());
    if (e.hasCycle()) {
        // The cycle fields hold seconds; scaling by 1000 and allowing 1e-9 absorbs rounding in
        // differences such as 0.035 - 0.030.
        QVERIFY(std::abs(e.cycleLast * 1000 - last) < 1e-9);
        QVERIFY(std::abs(e.cycleMin * 1000 - min) < 1e-9);
        QVERIFY(std::abs(e.cycleMean() * 1000 - mean) < 1e-9);
        QVERIFY(std::abs(e.cycleMax * 1000 - max) < 1e-9);
    }
}

void TstStats::entriesPerIdentifierAndKind()
{
    IdStats stats;
    // Enough identifiers to grow the index many times and to fill several of the blocks that
    // hold extended entries and their change times, the later blocks large.
    constexpr quint32 kExt = 40000;
    for (quint32 id = 0; id < kExt; ++id) {
        // Standard frames exist only for the first 3000 ids, masked to 11 bits, so ids 2048 to
        // 2999 fold onto entries 0 to 951: 2048 standard entries in all.
        if (id < 3000) stats.add(frame(id * 1e-3, id & 0x7FF, "AA", false));
        stats.add(frame(id * 1e-3, id, "BB", true, CanFrame::Tx));
    }
    // 2048 standard entries plus one extended entry for each of the 40000 ids, since an extended
    // and a standard entry with the same number stay apart.
    QCOMPARE(stats.size(), 2048 + int(kExt));
    QCOMPARE(stats.frameCount(), quint64(3000 + kExt));
    // The latest time is that of the last frame added, 39999 ms.
    QCOMPARE(stats.latestTime(), (kExt - 1) * 1e-3);
    const IdStatsEntry &std5 = stats.at(stats.find(5, false));
    const IdStatsEntry &ext5 = stats.at(stats.find(5, true));
    QCOMPARE(std5.count, quint64(2)); // 5 and 2053 share the standard identifier 5
    QCOMPARE(ext5.count, quint64(1));
    // The direction field counts as 1 for received only, 2 for sent only and 3 for both, as the
    // remote frame below shows.
    QCOMPARE(int(std5.dirs), 1);
    QCOMPARE(int(ext5.dirs), 2);
    QCOMPARE(ext5.data[0], quint8(0xBB));
    // A swap takes every entry along (a load folds on another thread and hands its entries
    // over this way); folding goes on in the new holder.
    IdStats held;
    held.add(frame(0.5, 0x123, "01", true));
    // After the swap each holder has the other's entries and frame count; stats is left with the
    // single entry 0x123.
    held.swap(stats);
    QCOMPARE(stats.size(), 1);
    QCOMPARE(stats.find(0x123, true), 0);
    QCOMPARE(stats.find(5, true), -1);
    QCOMPARE(stats.frameCount(), quint64(1));
    QCOMPARE(held.size(), 2048 + int(kExt));
    QCOMPARE(held.frameCount(), quint64(3000 + kExt));
    // A second frame of each with the byte changed: every entry gets its change times.
    for (quint32 id = 0; id < kExt; ++id)
        held.add(frame(100.0, id, id % 2 ? "BB CC" : "CC", true, CanFrame::Rx));
    for (quint32 id = 0; id < kExt; ++id) {
        const int i = held.find(id, true);
        QVERIFY(i >= 0);
        const IdStatsEntry &e = held.at(i);
        QCOMPARE(e.id, id);
        QVERIFY(e.ext);
        QCOMPARE(e.count, quint64(2));
        QCOMPARE(e.first, id * 1e-3);
        // Asked at 100.5, half a second after the change, which is within the one second that the
        // changedBytes rows show a change lasting.
        QCOMPARE(e.changedMask(100.5), id % 2 ? 0b10u : 0b1u);
    }
    // No entry was ever made for kExt itself, since the loops stop just below it.
    QCOMPARE(held.find(kExt, true), -1);
    QCOMPARE(held.size(), 2048 + int(kExt));

    // A remote frame counts and shows its direction but leaves the data.
    held.add(frame(500.0, 5, "r8", true, CanFrame::Rx));
    QCOMPARE(held.at(held.find(5, true)).count, quint64(3));
    QCOMPARE(int(held.at(held.find(5, true)).dirs), 3);
    QCOMPARE(int(held.at(held.find(5, true)).len), 2);

    held.clear();
    QCOMPARE(held.size(), 0);
    QCOMPARE(held.find(5, false), -1);
    // After clear() the next frame starts a fresh entry at index 0 whose first time is its own.
    held.add(frame(9.0, 7, "01"));
    QCOMPARE(held.at(0).count, quint64(1));
    QCOMPARE(held.at(0).first, 9.0);
}

void TstStats::changedBytes_data()
{
    // Frames of one identifier as "time:data" (or "time:rN" remote), then the time asked.
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<double>("now");
    QTest::addColumn<quint32>("mask");

    // The first frame only sets the bytes that later frames are compared against.
    QTest::newRow("first frame is the baseline") << QStringList{"0:11 22 33"} << 0.5 << 0u;
    QTest::newRow("one byte changed") << QStringList{"0:11 22 33", "1:11 99 33"} << 1.5 << 0b010u;
    // The change at 1.0 asked at 2.0 is a full second old, so it no longer counts.
    QTest::newRow("a second later it is old")
        << QStringList{"0:11 22 33", "1:11 99 33"} << 2.0 << 0u;
    // The comparison is with the previous frame, not the first one: 99 back to 22 at 1.8 is a
    // change, still fresh at 2.5.
    QTest::newRow("changed back counts as changed")
        << QStringList{"0:11 22 33", "1:11 99 33", "1.8:11 22 33"} << 2.5 << 0b010u;
    QTest::newRow("repeats keep the time of the change")
        << QStringList{"0:11 22", "1:11 23", "1.5:11 23", "1.9:11 23"} << 1.95 << 0b10u;
    // Bytes 2 and 3 did not exist before, so they count as changed: 0b1100.
    QTest::newRow("longer frame: new bytes changed")
        << QStringList{"0:11 22", "1:11 22 33 44"} << 1.2 << 0b1100u;
    // The two-byte frame at 5 ends bytes 2 and 3, so their return at 6 counts as a change even
    // though the values match those at 0.
    QTest::newRow("shorter then longer again")
        << QStringList{"0:11 22 33 44", "5:11 22", "6:11 22 33 44"} << 6.1 << 0b1100u;
    // The remote frame neither changes nor replaces the stored bytes, so the frame at 1.1 equals
    // the one at 0 and the mask is 0.
    QTest::newRow("a remote frame changes nothing")
        << QStringList{"0:11 22", "1:r2", "1.1:11 22"} << 1.2 << 0u;
    QTest::newRow("remote first, then data is the baseline")
        << QStringList{"0:r2", "1:11 22"} << 1.2 << 0u;
    // All eight bytes differ and 3.99 is within the second, so the mask is 0xFF.
    QTest::newRow("every byte of 8")
        << QStringList{"0:00 00 00 00 00 00 00 00", "3:01 02 03 04 05 06 07 08"} << 3.99 << 0xFFu;
}

void TstStats::changedBytes()
{
    QFETCH(QStringList, frames);
    QFETCH(double, now);
    QFETCH(quint32, mask);

    IdStats stats;
    for (const QString &f : frames) {
        // Each string is split at its colon into a time and the hex text that frame() reads; the
        // data part never holds a colon.
        const QStringList parts = f.split(QLatin1Char(':'));
        // Every frame uses identifier 0x55, so there is one entry, at index 0.
        stats.add(frame(parts[0].toDouble(), 0x55, parts[1].toLatin1().constData()));
    }
    QCOMPARE(stats.at(0).changedMask(now), mask);
}

void TstStats::wireBits_data()
{
    QTest::addColumn<CanFrame>("f");
    QTest::addColumn<int>("crc");
    QTest::addColumn<int>("stuffable");
    QTest::addColumn<int>("stuff");
    QTest::addColumn<int>("total");

    // Standard data frame, identifier 0, no data. Stuffable bits: SOF, 11 identifier bits,
    // RTR, IDE, r0, 4 DLC bits = 19 zeros, then the CRC of 19 zeros, which is 0: 34 zeros.
    // A stuff bit (1) follows every fifth zero; it differs from the zeros, so each run of
    // five starts afresh: after zeros 5, 10, 15, 20, 25, 30 -> 6 stuff bits, 4 zeros left.
    // Total 34 + 6 + 13 (CRC delimiter, ACK slot and delimiter, 7 EOF, 3 intermission) = 53.
    QTest::newRow("std data id 0, 0 bytes") << frame(0, 0, "") << 0 << 34 << 6 << 53;
    // Standard data frame, identifier 0, eight zero bytes, CRC 0x145B = 101000101011011.
    // Bits: 15 zeros (SOF .. r0), DLC 1000, 64 zero data bits, CRC.
    // 15 zeros: stuff after zeros 5, 10, 15 -> 3 (the last stuff bit is a 1).
    // DLC '1' extends that 1 to a run of 2; then 3 + 64 = 67 zeros: one stuff bit per five
    // -> 13, two zeros left. The CRC has no run of five -> 0. Stuff 16.
    // Total 19 + 64 + 15 = 98 stuffable, 98 + 16 + 13 = 127 bits.
    QTest::newRow("std data id 0, 8 zero bytes")
        << frame(0, 0, "00 00 00 00 00 00 00 00") << 0x145B << 98 << 16 << 127;
    // Extended remote frame 1FFFFFFF, DLC 0, CRC 0x6F4D = 110111101001101.
    // SOF 0, then 11 + SRR + IDE + 18 + RTR = 32 ones: stuff after ones 5, 10, ..., 30 -> 6,
    // two ones left; r1 r0 DLC = 6 zeros: stuff after the fifth -> 1; the CRC's longest run
    // is four ones -> 0. Stuff 7. Stuffable 1 + 32 + 6 + 15 = 54; total 54 + 7 + 13 = 74.
    CanFrame extRemote = frame(0, 0x1FFFFFFF, "r0", true);
    // Built with "r0" and ext true: an extended remote frame with DLC 0.
    QTest::newRow("ext remote 1FFFFFFF") << extRemote << 0x6F4D << 54 << 7 << 74;
    QTest::newRow("std data 123, 8 bytes")
        << frame(0, 0x123, "11 22 33 44 55 66 77 88") << 0x4237 << 98 << 1 << 112;
    QTest::newRow("std data 7FF, 8 x FF")
        << frame(0, 0x7FF, "FF FF FF FF FF FF FF FF") << 0x4C89 << 98 << 15 << 126;
    // Remote frame without data: 1 + 11 + 3 + 4 + 15 = 34 stuffable bits; total 34 + 3 + 13 = 50.
    QTest::newRow("std remote 7FF, DLC 0") << frame(0, 0x7FF, "r0") << 0x54EA << 34 << 3 << 50;
    QTest::newRow("ext remote 12345, DLC 4")
        << frame(0, 0x12345, "r4", true) << 0x4A53 << 54 << 2 << 69;
    QTest::newRow("ext data 18DAF110, 8 bytes")
        << frame(0, 0x18DAF110, "02 10 03 00 00 00 00 00", true) << 0x2833 << 118 << 13 << 144;
    // Length field 12 on classic CAN: the field says 12 (1100), eight bytes go on the wire.
    QTest::newRow("std data 100, length 12")
        << frame(0, 0x100, "01 02 03 04 05 06 07 08 09 0A 0B 0C") << 0x3CE8 << 98 << 9 << 120;
}

void TstStats::wireBits()
{
    QFETCH(CanFrame, f);
    QFETCH(int, crc);
    QFETCH(int, stuffable);
    QFETCH(int, stuff);
    QFETCH(int, total);

    // CRC, stuffable count, stuff count and total are checked separately, so a wrong total shows
    // which part is off.
    const CanWireBits bits = canWireBits(f);
    QCOMPARE(int(bits.crc), crc);
    QCOMPARE(bits.stuffable, stuffable);
    QCOMPARE(bits.stuff, stuff);
    QCOMPARE(bits.total, total);
}

void TstStats::wireBitsMatchBitByBitDefinition()
{
    // A fixed seed yields the same 5000 frames on every run, so a failure reproduces.
    QRandomGenerator rng(20240611);
    for (int n = 0; n < 5000; ++n) {
        CanFrame f;
        f.ext = rng.bounded(2);
        f.rmt = rng.bounded(4) == 0;
        // The identifier is cut to the 29 or 11 bits of the chosen kind.
        f.id = rng.generate() & (f.ext ? CanFrame::kExtIdMask : CanFrame::kStdIdMask);
        // Runs of equal bits are where stuffing happens: favour 00 and FF bytes.
        quint8 data[8];
        for (quint8 &b : data) {
            const int k = rng.bounded(3);
            b = k == 0 ? 0x00 : k == 1 ? 0xFF : quint8(rng.bounded(256));
        }
        // bounded(9) gives 0 to 8 bytes, covering every classic data length.
        f.setData(data, rng.bounded(9));
        // Remote frames get no data but any DLC from 0 to 15; the wire length must ignore the DLC
        // for them, as the reference does.
        if (f.rmt) {
            f.len = 0;
            f.dlc = quint8(rng.bounded(16));
        }
        // Only the total is compared, because that is all referenceWireBits returns.
        QCOMPARE(canWireBits(f).total, referenceWireBits(f));
    }
}

void TstStats::crcCheckValue()
{
    // The catalogued check value of CRC-15/CAN over the ASCII digits 1..9.
    const QByteArray digits("123456789");
    // The length argument is in bits: nine bytes times eight is 72.
    QCOMPARE(int(canCrc15(reinterpret_cast<const quint8 *>(digits.constData()), 72)), 0x059E);
}

void TstStats::busLoadWindowAndPeak()
{
    BusLoadMeter meter;
    // At 500000 bit/s the eight-zero frame of 127 bits uses 127 / 500000 of a second.
    meter.setBitRate(500000);
    const CanFrame zero8 = frame(0, 0, "00 00 00 00 00 00 00 00"); // 127 bits
    // Second 10: 100 received and 50 sent frames; second 11: 20 received.
    for (int i = 0; i < 150; ++i) {
        CanFrame f = zero8;
        // The 150 frames are spread evenly through second 10, 1/150 s apart.
        f.time = 10.0 + i / 150.0;
        // Every third frame (i % 3 == 2) is sent: 50 Tx and 100 Rx.
        f.dir = i % 3 == 2 ? CanFrame::Tx : CanFrame::Rx;
        meter.add(f);
    }
    // The running bucket is not in the window yet: only the 135 frames before 10.9 s are.
    meter.advance(10.95);
    // Frames before 10.9 s have i / 150 < 0.9, that is i < 135: 90 received and 45 sent.
    QCOMPARE(meter.rxFramesPerSecond(), 90.0);
    QCOMPARE(meter.txFramesPerSecond(), 45.0);
    meter.advance(11.0);
    QCOMPARE(meter.rxFramesPerSecond(), 100.0);
    QCOMPARE(meter.txFramesPerSecond(), 50.0);
    // 150 frames times 127 bits is 19050 bits in the second; 19050 / 500000 gives 3.81 percent.
    QCOMPARE(meter.loadPercent(), 150 * 127 * 100.0 / 500000);
    for (int i = 0; i < 20; ++i) {
        CanFrame f = zero8;
        f.time = 11.0 + i * 0.04;
        meter.add(f);
    }
    meter.advance(12.0);
    // At 12.0 the window holds only the 20 frames of second 11, all received.
    QCOMPARE(meter.rxFramesPerSecond(), 20.0);
    QCOMPARE(meter.txFramesPerSecond(), 0.0);
    // The peaks keep second 10's figures after the window has moved on.
    QCOMPARE(meter.peakFramesPerSecond(), 150.0);
    QCOMPARE(meter.peakLoadPercent(), 150 * 127 * 100.0 / 500000);
    // A quiet bus falls to 0, the peak stays; the load follows the bit rate.
    meter.advance(13.5);
    QCOMPARE(meter.rxFramesPerSecond(), 0.0);
    QCOMPARE(meter.loadPercent(), 0.0);
    QCOMPARE(meter.peakFramesPerSecond(), 150.0);
    meter.setBitRate(250000);
    // The peak load is recomputed from the stored bits at the new rate: 19050 / 250000 gives 7.62
    // percent.
    QCOMPARE(meter.peakLoadPercent(), 150 * 127 * 100.0 / 250000);
    // A jump far past the ring's span and clear() leave nothing behind.
    meter.advance(5000.0);
    // After a jump this large every history slot is zero, and the history keeps its full length of
    // kHistorySeconds.
    QCOMPARE(meter.loadHistory(), QVector<double>(BusLoadMeter::kHistorySeconds, 0.0));
    meter.clear();
    // clear() also resets the peaks, which advance() alone never lowers.
    QCOMPARE(meter.peakFramesPerSecond(), 0.0);
}

void TstStats::busLoadHistory()
{
    BusLoadMeter meter;
    // At 100000 bit/s, 10 frames of 53 bits are 530 bits, 0.53 percent, and 20 frames are 1.06
    // percent.
    meter.setBitRate(100000);
    const CanFrame zero0 = frame(0, 0, ""); // 53 bits
    // 10 frames in second 100, none in 101, 20 in second 102.
    for (int i = 0; i < 10; ++i) {
        CanFrame f = zero0;
        f.time = 100.05 + i * 0.09;
        meter.add(f);
    }
    for (int i = 0; i < 20; ++i) {
        CanFrame f = zero0;
        f.time = 102.0 + i * 0.045;
        meter.add(f);
    }
    // Second 103 has not ended at 103.2, so the last slot, 59, is second 102; slot 58 is 101 and
    // slot 57 is 100.
    meter.advance(103.2);
    const QVector<double> history = meter.loadHistory();
    QCOMPARE(history.size(), BusLoadMeter::kHistorySeconds);
    QCOMPARE(history[57], 10 * 53 * 100.0 / 100000);
    QCOMPARE(history[58], 0.0);
    QCOMPARE(history[59], 20 * 53 * 100.0 / 100000);
    QCOMPARE(history[56], 0.0); // before the first frame
    // Sixty seconds later the first of them has left the history.
    meter.advance(161.5);
    QCOMPARE(meter.loadHistory()[0], 0.0);
    QCOMPARE(meter.loadHistory()[1], 20 * 53 * 100.0 / 100000);
}

void TstStats::timeColumn_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QStringList>("texts");

    // The table: (0.100, 100) (0.150, 200) (0.400, 100 ext) (0.5004, 100) (0.900, 200)
    const double nan = std::nan("");
    // Relative times are the frame times themselves, shown with three decimals, so 0.5004 shows as
    // "0.500".
    QTest::newRow("relative") << int(TimeMode::Relative)
                              << QList<double>{0.1, 0.15, 0.4, 0.5004, 0.9}
                              << QStringList{"0.100", "0.150", "0.400", "0.500", "0.900"};
    // Each value is the gap to the row above; the first row has none, which is NaN and shows as an
    // empty text with six decimals in the others.
    QTest::newRow("delta row") << int(TimeMode::DeltaRow)
                               << QList<double>{nan, 0.05, 0.25, 0.1004, 0.3996}
                               << QStringList{"", "0.050000", "0.250000", "0.100400", "0.399600"};
    // The extended 100 is another identifier from the standard 100.
    QTest::newRow("delta same identifier")
        << int(TimeMode::DeltaId) << QList<double>{nan, nan, nan, 0.4004, 0.75}
        << QStringList{"", "", "", "0.400400", "0.750000"};
}

void TstStats::timeColumn()
{
    QFETCH(int, mode);
    QFETCH(QList<double>, values);
    QFETCH(QStringList, texts);

    const QList<CanFrame> frames{frame(0.1, 0x100), frame(0.15, 0x200), frame(0.4, 0x100, "", true),
                                 frame(0.5004, 0x100), frame(0.9, 0x200)};
    // The last argument is the start time that the absolute mode adds; the other modes get 0.
    const std::vector<double> got =
        timeColumnValues(TimeMode(mode), frames.constData(), frames.size(), 0);
    QCOMPARE(int(got.size()), values.size());
    for (int i = 0; i < values.size(); ++i) {
        // NaN never equals itself, so expected gaps are checked with isnan rather than compared.
        if (std::isnan(values[i]))
            QVERIFY2(std::isnan(got[size_t(i)]), qPrintable(QString::number(i)));
        else
            QVERIFY2(std::abs(got[size_t(i)] - values[i]) < 1e-9, qPrintable(QString::number(i)));
        QCOMPARE(timeColumnText(TimeMode(mode), got[size_t(i)]), texts[i]);
    }
}

void TstStats::absoluteTime_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("relative");
    QTest::addColumn<QString>("text");

    // 1700000000 s since the epoch is 2023-11-14 22:13:20 UTC.
    QTest::newRow("start") << 1700000000.0 << 0.0 << "22:13:20.000";
    // 1.234 s after the start gives 21.234 in the seconds field.
    QTest::newRow("milliseconds") << 1700000000.0 << 1.234 << "22:13:21.234";
    // The start's fraction adds to the relative time: 0.25 + 0.5 gives 20.750.
    QTest::newRow("start with a fraction") << 1700000000.25 << 0.5 << "22:13:20.750";
    // 0.9996 rounds to 1.000 s, and the carry moves into the seconds: 21.000.
    QTest::newRow("rounds into the next second") << 1700000000.0 << 0.9996 << "22:13:21.000";
    // 22:13:20 plus 6400 s (1 h 46 min 40 s) is exactly midnight.
    QTest::newRow("past midnight") << 1700000000.0 << 6400.0 << "00:00:00.000";
}

void TstStats::absoluteTime()
{
    QFETCH(double, start);
    QFETCH(double, relative);
    QFETCH(QString, text);

    const CanFrame f = frame(relative, 1);
    const std::vector<double> v = timeColumnValues(TimeMode::Absolute, &f, 1, start);
    // Formatting in UTC keeps the expected texts independent of the machine's time zone.
    QCOMPARE(timeColumnText(TimeMode::Absolute, v[0], Qt::UTC), text);
}

void TstStats::dataPattern_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("mask");

    // A wildcard byte stores 0 in the value and 0 in the mask; known bytes have mask FF.
    QTest::newRow("spaced") << "11 ?? 33" << true << QByteArray::fromHex("110033")
                            << QByteArray::fromHex("FF00FF");
    QTest::newRow("together") << "11??33" << true << QByteArray::fromHex("110033")
                              << QByteArray::fromHex("FF00FF");
    QTest::newRow("commas, lower case")
        << " ab,cd " << true << QByteArray::fromHex("ABCD") << QByteArray::fromHex("FFFF");
    // A ? stands for one nibble when paired with a digit: "1?" gives value 10 and mask F0.
    QTest::newRow("nibble wildcards")
        << "1? ?F" << true << QByteArray::fromHex("100F") << QByteArray::fromHex("F00F");
    // A lone digit is a whole byte, so "1" is 01.
    QTest::newRow("lone digits") << "1 2 a" << true << QByteArray::fromHex("01020A")
                                 << QByteArray::fromHex("FFFFFF");
    QTest::newRow("lone ?") << "? 5" << true << QByteArray::fromHex("0005")
                            << QByteArray::fromHex("00FF");
    // Blank input is accepted as a pattern of no bytes.
    QTest::newRow("empty") << "  " << true << QByteArray() << QByteArray();
    // Fifteen bytes is the largest pattern accepted; the sixteen-byte row fails.
    QTest::newRow("fifteen bytes")
        << "000102030405060708090A0B0C0D0E" << true
        << QByteArray::fromHex("000102030405060708090A0B0C0D0E") << QByteArray(15, char(0xFF));
    QTest::newRow("sixteen bytes")
        << "000102030405060708090A0B0C0D0E0F" << false << QByteArray() << QByteArray();
    // "223" has an odd number of digits, so it does not split into bytes.
    QTest::newRow("odd digits") << "11 223" << false << QByteArray() << QByteArray();
    QTest::newRow("not hex") << "11 2G" << false << QByteArray() << QByteArray();
    QTest::newRow("0x prefix") << "0x11" << false << QByteArray() << QByteArray();
}

void TstStats::dataPattern()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, mask);

    InputError why;
    const std::optional<DataPattern> p = parseDataPattern(text, &why);
    // The error text is read in every case; where parsing fails it must be set.
    const QString error = inputErrorText(why);
    QCOMPARE(p.has_value(), ok);
    if (!ok) {
        // The failure text starts with the same prefix as the bad-data message in
        // searchPattern_data.
        QVERIFY(error.startsWith(QStringLiteral("数据")));
        return;
    }
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(p->value), p->size), value);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(p->mask), p->size), mask);
}

void TstStats::searchPattern_data()
{
    QTest::addColumn<QString>("ids");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QVector<int>>("matches");

    // Searched: 0 100h [11 22 33], 1 101h [22 33 44 55], 2 200h ext [11 99 33],
    // 3 100h remote 3, 4 7FFh [], 5 300h [33 11 00 33]
    QTest::newRow("identifier") << "0x100"
                                << ""
                                << "" << QVector<int>{0, 3};
    // "101h" is the table form of an identifier, and the range is inclusive and covers the
    // extended 200h (frame 2) as well as 300h (frame 5).
    QTest::newRow("table form, list and range") << "101h 0x1FF-0x300"
                                                << ""
                                                << "" << QVector<int>{1, 2, 5};
    // The data may match at any offset; the remote frame and the empty frame never match data.
    QTest::newRow("data anywhere") << ""
                                   << "33"
                                   << "" << QVector<int>{0, 1, 2, 5};
    // Frame 5 matches at offset 1, where it holds 11 00 33.
    QTest::newRow("wildcard") << ""
                              << "11 ?? 33"
                              << "" << QVector<int>{0, 2, 5};
    QTest::newRow("wildcard not at the start") << ""
                                               << "?? 33"
                                               << "" << QVector<int>{0, 1, 2, 5};
    QTest::newRow("longer than the data") << ""
                                          << "22 33 44 55 66"
                                          << "" << QVector<int>{};
    // Identifier and data must both match; the remote frame 3 has the identifier but no data.
    QTest::newRow("identifier and data") << "0x100, 0x200"
                                         << "11??33"
                                         << "" << QVector<int>{0, 2};
    // Only frame 5 holds a byte ending in 1 followed by one starting with 0, namely 11 00.
    QTest::newRow("nibble") << ""
                            << "?1 0?"
                            << "" << QVector<int>{5};
    // A bare "7FF" is refused; the error text quotes the input.
    QTest::newRow("bad identifier") << "7FF"
                                    << ""
                                    << "帧ID格式非法: 7FF" << QVector<int>{};
    QTest::newRow("bad data") << "0x100"
                              << "1x"
                              << "数据格式非法: 1x" << QVector<int>{};
    // Blank identifiers and empty data together are an error of their own.
    QTest::newRow("nothing asked") << " "
                                   << ""
                                   << "请输入帧ID或数据" << QVector<int>{};
}

void TstStats::searchPattern()
{
    QFETCH(QString, ids);
    QFETCH(QString, data);
    QFETCH(QString, error);
    QFETCH(QVector<int>, matches);

    const QList<CanFrame> frames{frame(0, 0x100, "11 22 33"),
                                 frame(0, 0x101, "22 33 44 55"),
                                 frame(0, 0x200, "11 99 33", true),
                                 frame(0, 0x100, "r3"),
                                 frame(0, 0x7FF, ""),
                                 frame(0, 0x300, "33 11 00 33")};
    InputError why;
    const std::optional<FrameSearchPattern> p = parseFrameSearch(ids, data, &why);
    // An empty error text goes with a successful parse.
    QCOMPARE(inputErrorText(why), error);
    QCOMPARE(p.has_value(), error.isEmpty());
    if (p) QCOMPARE(hits(*p, frames), matches);
}

void TstStats::findFrame_data()
{
    QTest::addColumn<QString>("ids");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<bool>("backward");
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<qsizetype>("index");
    QTest::addColumn<bool>("wrapped");

    // 0x100 is at 2, 5 and 7 of 10; the others have their index as identifier.
    QTest::newRow("next, none selected")
        << QString("0x100") << qsizetype(-1) << false << true << qsizetype(2) << false;
    QTest::newRow("previous, none selected")
        << QString("0x100") << qsizetype(-1) << true << true << qsizetype(7) << false;
    QTest::newRow("next skips the current")
        << QString("0x100") << qsizetype(2) << false << true << qsizetype(5) << false;
    QTest::newRow("previous skips the current")
        << QString("0x100") << qsizetype(5) << true << true << qsizetype(2) << false;
    QTest::newRow("next wraps") << QString("0x100") << qsizetype(7) << false << true << qsizetype(2)
                                << true;
    QTest::newRow("previous wraps")
        << QString("0x100") << qsizetype(1) << true << true << qsizetype(7) << true;
    QTest::newRow("next at the end, no wrap")
        << QString("0x100") << qsizetype(8) << false << false << qsizetype(-1) << false;
    // With a single match, searching from it comes round to itself and reports a wrap.
    QTest::newRow("the only match, found again from itself")
        << QString("8") << qsizetype(8) << false << true << qsizetype(8) << true;
    QTest::newRow("no match anywhere")
        << QString("0x200") << qsizetype(3) << true << true << qsizetype(-1) << false;
    // Backward from 2 with no wrap finds nothing, since no frame before 2 has 0x100.
    QTest::newRow("previous at the start, no wrap")
        << QString("0x100") << qsizetype(2) << true << false << qsizetype(-1) << false;
}

void TstStats::findFrame()
{
    QFETCH(QString, ids);
    QFETCH(qsizetype, from);
    QFETCH(bool, backward);
    QFETCH(bool, wrap);
    QFETCH(qsizetype, index);
    QFETCH(bool, wrapped);

    QList<CanFrame> frames;
    for (int i = 0; i < 10; ++i)
        frames << frame(i, i == 2 || i == 5 || i == 7 ? 0x100 : quint32(i), "00");
    const FrameSearchPattern p = *parseFrameSearch(ids, QString());
    // findFrame reads frames through a callback by index, so it needs no container; the :: picks
    // the free function rather than this slot.
    const SearchHit hit = ::findFrame(p, frames.size(), from, backward, wrap,
                                      [&frames](qsizetype i) { return frames[i]; });
    QCOMPARE(hit.index, index);
    QCOMPARE(hit.wrapped, wrapped);
}

void TstStats::perIdModelRefreshAndFilter()
{
    PerIdModel model;
    // The tester checks the model's signals and indices after each change and fails the test
    // through QtTest.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    model.addFrame(frame(0.0, 0x100, "01"));
    model.addFrame(frame(0.1, 0x200, "02", false, CanFrame::Tx));
    model.addFrame(frame(0.2, 0x100, "03"));
    // Frames alone tell the views nothing: they repaint on refresh only.
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(changed.size(), 0);

    // One refresh brings both identifiers in with a single rowsInserted.
    model.refresh(0.2);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(inserted.size(), 1);
    // Row 0 is 0x100, folded from two frames.
    QCOMPARE(model.data(model.index(0, PerIdModel::ColCount)).toString(), QStringLiteral("2"));
    // Byte 0 went from 01 to 03 at 0.2, the clock of the refresh, so bit 0 of the mask is set.
    QCOMPARE(model.data(model.index(0, PerIdModel::ColData), PerIdModel::ChangedBytesRole).toUInt(),
             1u);

    // Sent frames only: the received-only identifier leaves; it comes back once it is sent.
    PktFilterState txOnly;
    // rt = 2 is the setting that keeps identifiers with sent frames, as the rows below show.
    txOnly.rt = 2;
    model.setFilter(txOnly);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.entryAt(0).id, quint32(0x200));
    // A hidden identifier has no row.
    QCOMPARE(model.rowOf(0x100, false), -1);
    model.addFrame(frame(0.3, 0x100, "03", false, CanFrame::Tx));
    model.addFrame(frame(0.3, 0x300, "03", true)); // received: stays hidden
    model.refresh(0.3);
    QCOMPARE(model.rowCount(), 2);
    // 0x100 comes back after 0x200, at row 1.
    QCOMPARE(model.rowOf(0x100, false), 1);
    QCOMPARE(model.data(model.index(1, PerIdModel::ColDir)).toString(), QStringLiteral("RX/TX"));
    // Its figures count every frame, the received ones too.
    QCOMPARE(model.data(model.index(1, PerIdModel::ColCount)).toString(), QStringLiteral("3"));

    // The identifier list of the filter.
    PktFilterState list;
    // The identifier list replaces the sent-only filter, so the received extended 0x300 now shows.
    list.isId = 1;
    list.list = *PktIdFilter_str2PktIdFilter_list(QStringLiteral("0x300"));
    model.setFilter(list);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.entryAt(0).ext, true);

    model.clear();
    QCOMPARE(model.rowCount(), 0);
    // After clear() a refresh has nothing to show; a frame added later makes a new row.
    model.refresh(1.0);
    QCOMPARE(model.rowCount(), 0);
    model.addFrame(frame(2.0, 0x300, "AA"));
    model.refresh(2.0);
    QCOMPARE(model.rowCount(), 1);
}

void TstStats::perIdModelSortKeepsSelection()
{
    PerIdModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Counts: 0x10 x3, 0x20 x1, 0x30 x2; 0x20 has the longest cycle.
    const QList<CanFrame> frames{frame(0.0, 0x10, "01"), frame(0.0, 0x20, "FF"),
                                 frame(0.0, 0x30, "02"), frame(0.1, 0x10, "01"),
                                 frame(0.2, 0x30, "02"), frame(0.2, 0x10, "01")};
    // addFrames folds the frames as one batch; rows appear on the refresh after it.
    model.addFrames(frames.constData(), frames.size());
    model.refresh(0.2);
    auto ids = [&model] {
        QList<quint32> out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.entryAt(r).id;
        return out;
    };
    // Unsorted rows follow the order in which identifiers first arrived.
    QCOMPARE(ids(), (QList<quint32>{0x10, 0x20, 0x30}));

    // The persistent index follows 0x10 through each sort, which the model must report as a layout
    // change.
    QPersistentModelIndex selected = model.index(0, PerIdModel::ColData); // 0x10
    // Counts 3, 2 and 1 put 0x10, 0x30, 0x20 in descending order.
    model.sort(PerIdModel::ColCount, Qt::DescendingOrder);
    QCOMPARE(ids(), (QList<quint32>{0x10, 0x30, 0x20}));
    model.sort(PerIdModel::ColCount, Qt::AscendingOrder);
    QCOMPARE(ids(), (QList<quint32>{0x20, 0x30, 0x10}));
    QCOMPARE(selected.row(), 2);
    QCOMPARE(model.entryAt(selected.row()).id, quint32(0x10));
    // Data sorts by byte value: FF, 02, 01.
    model.sort(PerIdModel::ColData, Qt::DescendingOrder);
    QCOMPARE(ids(), (QList<quint32>{0x20, 0x30, 0x10}));
    // One seen once sorts before any cycle.
    model.sort(PerIdModel::ColCycleMean, Qt::AscendingOrder);
    // 0x10 has a mean cycle of 0.1 s and 0x30 of 0.2 s.
    QCOMPARE(ids(), (QList<quint32>{0x20, 0x10, 0x30}));

    // The order is kept up as frames arrive: 0x20 overtakes on the next refresh.
    model.sort(PerIdModel::ColCount, Qt::DescendingOrder);
    // Five more frames raise 0x20 to 6; the new 0x05 has one.
    for (int i = 0; i < 5; ++i)
        model.addFrame(frame(1.0 + i, 0x20, "FF"));
    model.addFrame(frame(1.0, 0x05, "00"));
    // Until the refresh the rows and their order stay as they were, and 0x05 is not shown.
    QCOMPARE(ids(), (QList<quint32>{0x10, 0x30, 0x20}));
    model.refresh(6.0);
    // Descending by count: 6, 3, 2, 1.
    QCOMPARE(ids(), (QList<quint32>{0x20, 0x10, 0x30, 0x05}));
    QCOMPARE(model.entryAt(selected.row()).id, quint32(0x10));
    model.sort(-1);
    // sort(-1) goes back to arrival order, which puts 0x05 last although its number is the
    // smallest.
    QCOMPARE(ids(), (QList<quint32>{0x10, 0x20, 0x30, 0x05}));
}

void TstStats::perIdModelTexts()
{
    PerIdModel model;
    model.addFrame(frame(1.0, 0x1AB, "11 22 33"));
    model.addFrame(frame(1.01, 0x1AB, "11 2F 33", false, CanFrame::Tx));
    model.addFrame(frame(1.035, 0x1AB, "11 2F 33 44"));
    model.addFrame(frame(2.0, 0x12345, "r8", true));
    model.refresh(1.5);

    QStringList row0;
    for (int c = 0; c < PerIdModel::ColumnCount; ++c)
        row0 << model.data(model.index(0, c)).toString();
    // Cycles are 10 ms (1.0 to 1.01) and 25 ms (1.01 to 1.035): last 25, minimum 10, mean 35 / 2 =
    // 17.5, maximum 25; data and length come from the latest frame.
    QCOMPARE(row0, (QStringList{"1ABh", "标准帧", "3", "4", "11 2F 33 44", "RX/TX", "25.000",
                                "10.000", "17.500", "25.000", "1.000", "1.035"}));
    // Byte 1 changed at 1.01 and byte 3 was added at 1.035; byte 2 stayed 33, so the mask is
    // 0b1010.
    QCOMPARE(model.data(model.index(0, PerIdModel::ColData), PerIdModel::ChangedBytesRole).toUInt(),
             0b1010u);
    QStringList row1;
    for (int c = 0; c < PerIdModel::ColumnCount; ++c)
        row1 << model.data(model.index(1, c)).toString();
    // The extended identifier is padded to eight hex digits; a single frame leaves the cycle
    // columns empty, and a remote frame leaves length 0 and empty data.
    QCOMPARE(row1, (QStringList{"00012345h", "扩展帧", "1", "0", "", "RX", "", "", "", "", "2.000",
                                "2.000"}));
    model.setIdDecimal(true);
    // 0x1AB is 427 in decimal.
    QCOMPARE(model.data(model.index(0, PerIdModel::ColId)).toString(), QStringLiteral("427"));
    // The highlight fades with the clock of the refresh.
    model.refresh(2.1);
    // At 2.1 the last change, at 1.035, is more than a second old, so the mask is 0.
    QCOMPARE(model.data(model.index(0, PerIdModel::ColData), PerIdModel::ChangedBytesRole).toUInt(),
             0u);
    // The view gives the window's titles; the model shows them.
    model.setColumnTitles(perIdColumnTitles());
    QCOMPARE(model.headerData(PerIdModel::ColCycleMean, Qt::Horizontal).toString(),
             QStringLiteral("平均周期(ms)"));
}

// Runs the tests without a GUI application object; the moc include is needed because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TstStats)
#include "tst_stats.moc"
