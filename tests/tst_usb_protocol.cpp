/*
 * Tests the USB gateway protocol layer: the command builders, the record-message encoder, and the
 * streaming decoder with its time base. Helpers build byte streams from hex text and feed them to
 * rec_msg_parse through one UsbTimeBase, either in chosen or random pieces. Decoded frames are
 * rendered as comparable text lines. Between calls the UsbTimeBase carries partial messages, the
 * last 16-bit counter R and the tick sum S, so each test starts from a fresh or reset one. The
 * tests check that splits, stray bytes, pauses and idle times give the expected frames and
 * counters, and they capture diagnostics through setDiagSink where the text matters.
 */
#include "core/usb/UsbProtocol.h"
#include "core/FrameRow.h"
#include "platform/Diag.h"

#include <QtTest>

#include <algorithm>
#include <cstring>
#include <random>

namespace
{

// Strips the spaces and parses the rest as hex, so "0A 01" becomes the two bytes 0x0A and 0x01.
// fromHex skips characters that are not hex digits, so a typo shortens the result instead of
// failing.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// One decoded frame as a comparable line: "123h std dat 8 [11 22 ..] 0.984 S=23052".
QString frameLine(const CanFrame &f)
{
    // Fields are the identifier in uppercase hex without leading zeros, std or ext, rmt or dat,
    // the length, exactly len data bytes, the frame time to three decimals, and usbTicks. A remote
    // frame has len 0, so its brackets are empty.
    return QStringLiteral("%1h %2 %3 %4 [%5] %6 S=%7")
        .arg(QString::number(f.id, 16).toUpper(), f.ext ? "ext" : "std", f.rmt ? "rmt" : "dat")
        .arg(f.len)
        .arg(QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(f.data), f.len).toHex(' ').toUpper()))
        .arg(frameTimeText(f.time, 3))
        .arg(usbTicks(f));
}

QStringList frameLines(const std::vector<CanFrame> &frames)
{
    QStringList lines;
    for (const CanFrame &f : frames)
        lines << frameLine(f);
    return lines;
}

// A stream of several messages: the two-record example, an internal record, a remote frame
// with d_len 3, 12 data bytes, an extended frame, a command echo and an empty message.
QByteArray mixedStream()
{
    // The stream yields 2 + 2 + 4 + 1 = 9 frames, the count everyTwoWaySplitMatchesWholeStream
    // expects. The internal record, the two commands and the empty message yield none.
    QByteArray s;
    // The same bytes as the "two records" decoder row, which decodes them as 123h std with eight
    // bytes and 12345h ext rmt.
    s += hex("02 02 08 60 24 00 12 11 22 33 44 55 66 77 88 30 28 1A 09 00 C8");
    // A command echo between record messages yields no frame and must not disturb the framing or
    // the time base.
    s += busOpenCommand();
    s += hex("02 03 40 AA BB 13 E0 FF 10 13 01 02 03 2C 20 00 00 00 05 "
             "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB");
    // Count 0: a complete message with no records.
    s += hex("02 00");
    s += hex("02 04 01 20 00 00 FF 5A 22 40 00 01 00 7F 21 22 08 41 00 01 01 02 03 04 05 06 07 08 "
             "08 00 00 09 80 81 82 83 84 85 86 87");
    // value() needs a known key; "1M" is one of the rates listed in commandMessages_data.
    s += bitRateCommand(QStringLiteral("1M")).value();
    s += hex("02 01 08 E0 FF 10 00 F0 F1 F2 F3 F4 F5 F6 F7");
    return s;
}

// What a decode leaves behind: the frame lines, plus the time base's final pkt_ts_tick_old (R) and
// pkt_ts_tick_sum (S). Split and whole decodes can then be compared in full.
struct Decoded {
    QStringList lines;
    qint64 R;
    qint64 S;
};

// Decodes the pieces [0, cuts[0]), [cuts[0], cuts[1]), and so on, then the tail, all with one time
// base. Cuts must not decrease and must lie within the stream; a cut at 0 or at the end gives an
// empty piece. No flush follows, so a message still carried at the end yields nothing.
Decoded decodeChunks(const QByteArray &stream, const std::vector<qsizetype> &cuts)
{
    UsbTimeBase tb;
    std::vector<CanFrame> out;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        rec_msg_parse(stream.constData() + from, cut - from, tb, out);
        from = cut;
    }
    rec_msg_parse(stream.constData() + from, stream.size() - from, tb, out);
    return {frameLines(out), tb.pkt_ts_tick_old, tb.pkt_ts_tick_sum};
}

// A one-record message as the gateway sends a received standard frame of one data byte: the
// shapes of the field reports (A: timestamp 0x0200, data 02; B: timestamp 0x0400, data 0A).
QByteArray fieldMsgA(quint32 id)
{
    // The standard identifier word goes out low byte first. For 0x130 the word is 0x2600, which
    // kCutMessage holds as 00 26 after its status byte 01.
    const quint16 w = pkt_std_id_t::make(id, false).word;
    return hex("02 01 01") + char(w) + char(w >> 8) + hex("00 02 02");
}

// The same record as fieldMsgA, but with timestamp 0x0400 and data 0A, so the two shapes differ
// only after the identifier.
QByteArray fieldMsgB(quint32 id)
{
    const quint16 w = pkt_std_id_t::make(id, false).word;
    return hex("02 01 01") + char(w) + char(w >> 8) + hex("00 04 0A");
}

// Count 3, only the first record (identifier 0x130) arrived.
const char *const kCutMessage = "02 03 01 00 26 00 04 0A";

using Reads = QList<QByteArray>;
using Times = QList<qint64>; // arrival of each read in ms; empty: unknown

// Feeds each read to rec_msg_parse in order with one time base. Arrival times in ms become ns (200
// ms gives 200000000), and an empty list passes -1 for every read, so times must be empty or as
// long as reads. Only identifiers are kept and no flush follows, so each case must leave nothing
// carried.
QList<quint32> decodeReads(const Reads &reads, const Times &times, UsbTimeBase &tb)
{
    std::vector<CanFrame> out;
    for (qsizetype i = 0; i < reads.size(); ++i)
        rec_msg_parse(reads[i], tb, out, times.isEmpty() ? -1 : times[i] * 1000000);
    QList<quint32> ids;
    for (const CanFrame &f : out)
        ids << f.id;
    return ids;
}

// A random message as the gateway sends it: 1-6 records, standard or extended, data or
// remote, now and then an internal record or more than 8 data bytes.
QByteArray randomMessage(std::mt19937 &rng, std::vector<CanFrame> &frames)
{
    // One to six records, after a header of the record type byte and the count.
    const int n = 1 + int(rng() % 6);
    QByteArray m;
    m += char(HDR_TYPE_REC);
    m += char(n);
    bool first = true;
    for (int k = 0; k < n; ++k) {
        // About one record in ten is internal: status 0x40 | d_len followed by 2 + d_len bytes,
        // the size readsAsOneMessage assumes. It adds no frame and does not clear first, so the
        // next normal record still gets the 2-byte timestamp.
        if (rng() % 10 == 0) {
            const int dLen = int(rng() % 4);
            m += char(0x40 | dLen);
            for (int i = 0; i < 2 + dLen; ++i)
                m += char(rng());
            continue;
        }
        CanFrame f;
        f.ext = rng() % 3 == 0;
        f.rmt = rng() % 8 == 0;
        // Lengths 9 to 15 appear about one time in twenty; otherwise the length is 0 to 8.
        const int dLen = rng() % 20 == 0 ? 9 + int(rng() % 7) : int(rng() % 9);
        // The identifier is masked before encoding, so the expected frame holds exactly what the
        // word carries.
        f.id = rng() & (f.ext ? pkt_ext_id_t::kIdMask : pkt_std_id_t::kIdMask);
        m += char(pkt_sl_t::make(dLen, f.rmt, f.ext).v);
        const quint32 w =
            f.ext ? pkt_ext_id_t::make(f.id, false).word : pkt_std_id_t::make(f.id, false).word;
        for (int i = 0; i < (f.ext ? 4 : 2); ++i)
            m += char(w >> (8 * i));
        // The first normal record carries a 2-byte timestamp and later ones a 1-byte step. The
        // values are random because sameFrame ignores times.
        for (int i = 0; i < (first ? 2 : 1); ++i)
            m += char(rng());
        first = false;
        // A remote record still carries dLen bytes on the wire, but its expected frame keeps len 0
        // and no data, as in the decoder's "remote with d_len 3" row.
        for (int i = 0; i < dLen; ++i) {
            const quint8 b = quint8(rng());
            m += char(b);
            if (!f.rmt) f.data[i] = b;
        }
        f.len = quint8(f.rmt ? 0 : dLen);
        frames.push_back(f);
    }
    return m;
}

// Whether the bytes are exactly one whole record message.
bool readsAsOneMessage(const QByteArray &b)
{
    // Walks the records by their status bytes alone. It needs the record type byte and a status
    // byte for every counted record, and the record sizes must add up to exactly the input length,
    // no more and no fewer bytes.
    if (b.size() < 2 || quint8(b[0]) != HDR_TYPE_REC) return false;
    qsizetype q = 2;
    bool first = true;
    for (int k = 0; k < quint8(b[1]); ++k) {
        if (q >= b.size()) return false;
        const pkt_sl_t st{quint8(b[q])};
        // An internal record is status, 2 bytes and d_len bytes. A normal record is status, 2 or 4
        // identifier bytes, then a 2-byte timestamp while no normal record has come yet or a
        // 1-byte step after that, then d_len bytes. For example, a first standard record with
        // status 08 takes 1 + 2 + 2 + 8 = 13 bytes.
        q += st.inn() ? 1 + 2 + st.d_len() : 1 + (st.ext() ? 4 : 2) + (first ? 2 : 1) + st.d_len();
        first = first && st.inn();
    }
    return q == b.size();
}

// Compares the identifier, the flags, the length and the first len data bytes. Times and ticks are
// left out, so frames decoded at different times still match.
bool sameFrame(const CanFrame &a, const CanFrame &b)
{
    return a.id == b.id && a.ext == b.ext && a.rmt == b.rmt && a.len == b.len &&
           std::memcmp(a.data, b.data, a.len) == 0;
}

// True when the frames from `from` onward begin with expected. std::equal reads expected.size()
// frames from `from`, so the caller checks first that that many follow.
bool sameFrames(std::vector<CanFrame>::const_iterator from, const std::vector<CanFrame> &expected)
{
    return std::equal(expected.begin(), expected.end(), from, sameFrame);
}

} // namespace

// Qt Test runs the private slots in declaration order. Each slot ending in _data supplies the rows
// for the slot of the same name.
class TstUsbProtocol : public QObject
{
    Q_OBJECT

private slots:
    void commandMessages_data();
    void commandMessages();
    void devMsgPayloadIsCutOrFilled();
    void encoder_data();
    void encoder();
    void encoderAppends();
    void decoder_data();
    void decoder();
    void timeBaseFollowsCounterAcrossMessages();
    void timeBaseCarriesAcrossChunks();
    void truncatedCountFallsBackAtFlush();
    void everyTwoWaySplitMatchesWholeStream();
    void threeWaySplitsMatchWholeStream();
    void randomChunkingOfManyMessages();
    void garbageBetweenMessages_data();
    void garbageBetweenMessages();
    void garbageCostsAtMostTheMessagesAroundIt();
    void idleTimeDecidesACut_data();
    void idleTimeDecidesACut();
    void strayBytesAtEveryPosition_data();
    // Declared apart from its test; Qt Test pairs data and test slots by name, not by position.
    void strayBytesInALongStream_data();
    void strayBytesInALongStream();
    void strayBytesAtEveryPosition();
    void longReadAfterACarryMatchesWholeStream();
    void floodOfGarbageWritesOneLinePerRead();
    void countersGrowUntilReset();
};

// Each rate key maps to two bytes after 0A 01 01 02, followed by twelve zero bytes. value_or turns
// an unknown key into an empty array, which then fails the comparison instead of throwing.
void TstUsbProtocol::commandMessages_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("expected");

    const char *zeros12 = " 00 00 00 00 00 00 00 00 00 00 00 00";
    const struct {
        const char *key;
        const char *payload;
    } rates[] = {{"1M", "14 00"},   {"800K", "16 00"}, {"500K", "1C 00"}, {"250K", "1C 01"},
                 {"200K", "4D C1"}, {"125K", "1C 03"}, {"100K", "4D 03"}, {"50K", "4D 07"},
                 {"20K", "4D 13"},  {"10K", "4D 27"}};
    for (const auto &r : rates) {
        QTest::newRow(r.key) << bitRateCommand(QString::fromLatin1(r.key)).value_or(QByteArray())
                             << hex((QByteArray("0A 01 01 02 ") + r.payload + zeros12));
    }
    // Open and close differ only in the byte after 0A 01 03 02: 01 for open, 00 for close.
    QTest::newRow("bus open") << busOpenCommand()
                              << hex("0A 01 03 02 01 00 00 00 00 00 00 00 00 00 00 00 00 00");
    QTest::newRow("bus close") << busCloseCommand()
                               << hex("0A 01 03 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
}

void TstUsbProtocol::commandMessages()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, expected);
    // Comparing hex text shows readable bytes when a row fails. The size check ties every row, 18
    // bytes each, to kUsbDevMsgSize.
    QCOMPARE(message.toHex(' '), expected.toHex(' '));
    QCOMPARE(message.size(), kUsbDevMsgSize);
}

void TstUsbProtocol::devMsgPayloadIsCutOrFilled()
{
    // dev_msg_gen writes its two code arguments first, then the payload padded with zeros to 14
    // bytes, 16 bytes in all; here that is AB plus thirteen zeros.
    QCOMPARE(dev_msg_gen(DEV_FUNC_GET, FUNC_SUB_LED, hex("AB")).toHex(' '),
             hex("0C 01 AB 00 00 00 00 00 00 00 00 00 00 00 00 00").toHex(' '));
    const QByteArray longPayload = hex("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10");
    // A 16-byte payload is cut to its first 14 bytes, 01 to 0E.
    QCOMPARE(dev_msg_gen(DEV_FUNC_SET, FUNC_SUB_CFG, longPayload).toHex(' '),
             hex("05 02 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E").toHex(' '));
    // Keys are exact: no command for an unknown or differently written rate.
    QVERIFY(!bitRateCommand(QStringLiteral("33K")));
    QVERIFY(!bitRateCommand(QStringLiteral("1m")));
    QVERIFY(!bitRateCommand(QString()));
}

// Outgoing records carry no timestamp: header 02, the count, then for each record the status, the
// identifier word and the data. In the rows a standard identifier sits in the word shifted left by
// five (0x123 gives 0x2460, bytes 60 24), an extended one shifted by three (0x12345 gives 0x91A28,
// bytes 28 1A 09 00). Echo sets the word's low bit, turning 60 into 61.
void TstUsbProtocol::encoder_data()
{
    QTest::addColumn<bool>("ext");
    QTest::addColumn<bool>("rmt");
    QTest::addColumn<int>("dLen");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QList<quint32>>("ids");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("std data, no echo") << false << false << 3 << hex("11 22 33") << false
                                       << QList<quint32>{0x123} << hex("02 01 03 60 24 11 22 33");
    QTest::newRow("std data, echo") << false << false << 3 << hex("11 22 33") << true
                                    << QList<quint32>{0x123} << hex("02 01 03 61 24 11 22 33");
    QTest::newRow("ext remote") << true << true << 0 << QByteArray() << false
                                << QList<quint32>{0x12345} << hex("02 01 30 28 1A 09 00");
    // Each identifier gets its own record with the same status and data. With echo, 0x7FF is E1 FF
    // and 0x000 is 01 00.
    QTest::newRow("burst 7FF/000 echo")
        << false << false << 0 << QByteArray() << true << QList<quint32>{0x7FF, 0x000}
        << hex("02 02 00 E1 FF 00 01 00");
    // Status 10 with d_len 0: a remote request drops both the given length and the data bytes.
    QTest::newRow("remote sends no data bytes") << false << true << 3 << hex("AA BB CC") << false
                                                << QList<quint32>{0x001} << hex("02 01 10 20 00");
    // 0xFFFF keeps its low 11 bits, 0x7FF, whose word is 0xFFE0.
    QTest::newRow("std id cut to 11 bits") << false << false << 1 << hex("5A") << false
                                           << QList<quint32>{0xFFFF} << hex("02 01 01 E0 FF 5A");
    // 0xFFFFFFFF keeps 29 bits, 0x1FFFFFFF; shifted by three with echo that gives F9 FF FF FF.
    // Status 22 means extended with two data bytes.
    QTest::newRow("ext id cut to 29 bits, echo")
        << true << false << 2 << hex("01 02") << true << QList<quint32>{0xFFFFFFFF, 0x1}
        << hex("02 02 22 F9 FF FF FF 01 02 22 09 00 00 00 01 02");
    // Status 08 and only eight data bytes: the ninth given byte is not sent.
    QTest::newRow("length capped at 8")
        << false << false << 9 << hex("01 02 03 04 05 06 07 08 09") << false << QList<quint32>{0x10}
        << hex("02 01 08 00 02 01 02 03 04 05 06 07 08");
}

void TstUsbProtocol::encoder()
{
    QFETCH(bool, ext);
    QFETCH(bool, rmt);
    QFETCH(int, dLen);
    QFETCH(QByteArray, data);
    QFETCH(bool, echo);
    QFETCH(QList<quint32>, ids);
    QFETCH(QByteArray, expected);

    // rec_msg_gen takes the record count apart from the identifiers, so their number is passed as
    // well.
    const std::vector<quint32> idv(ids.cbegin(), ids.cend());
    const QByteArray msg = rec_msg_gen(int(idv.size()), ext, rmt, dLen, data, echo, idv);
    QCOMPARE(msg.toHex(' '), expected.toHex(' '));
}

void TstUsbProtocol::encoderAppends()
{
    QByteArray out("xy");
    const quint8 data[2] = {0xDE, 0xAD};
    const quint32 ids[3] = {1, 2, 3};
    // This overload appends to out and keeps its existing bytes, so xy stays in front. Identifiers
    // 1, 2 and 3 give the words 20 00, 40 00 and 60 00, each record with status 02 and the same
    // data DE AD.
    rec_msg_gen(out, 3, false, false, 2, data, false, ids);
    QCOMPARE(out.toHex(' '),
             QByteArray("xy").toHex(' ') + ' ' +
                 hex("02 03 02 20 00 DE AD 02 40 00 DE AD 02 60 00 DE AD").toHex(' '));
}

// R0 and S0 set the time base's last counter and tick sum before the chunk; R1 is the counter it
// must hold afterwards. The first normal record's timestamp is 16 bits, low byte first, and each
// later one is a 1-byte step. S grows by the distance from R modulo 0x10000.
void TstUsbProtocol::decoder_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<qint64>("R0");
    QTest::addColumn<qint64>("S0");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<qint64>("R1");

    // Timestamp 00 12 is 0x1200, and 0x1200 - 0x11CC = 52 ticks gives S = 23052. The step C8 adds
    // 200, so S = 23252 and R ends at 0x12C8.
    QTest::newRow("two records")
        << hex("02 02 08 60 24 00 12 11 22 33 44 55 66 77 88 30 28 1A 09 00 C8") << qint64(0x11CC)
        << qint64(23000)
        << QStringList{"123h std dat 8 [11 22 33 44 55 66 77 88] 0.984 S=23052",
                       "12345h ext rmt 0 [] 0.992 S=23252"}
        << qint64(0x1200 + 200);
    // R0 = -1 means no earlier counter, so the first timestamp 0x1234 only sets R and adds nothing
    // to S.
    QTest::newRow("first after reset shows 0.000")
        << hex("02 01 01 E0 FF 34 12 AB") << qint64(-1) << qint64(0)
        << QStringList{"7FFh std dat 1 [AB] 0.000 S=0"} << qint64(0x1234);
    // (0x0010 - 0xFFF0) mod 0x10000 = 0x20, so S = 32 across the counter's wrap.
    QTest::newRow("16-bit wrap") << hex("02 01 00 20 00 10 00") << qint64(0xFFF0) << qint64(0)
                                 << QStringList{"1h std dat 0 [] 0.001 S=32"} << qint64(0x0010);
    // The internal record 40 AA BB yields no frame and leaves the next timestamp at two bytes: 64
    // 00 is 100, so S = 100 and R = 100.
    QTest::newRow("internal record first")
        << hex("02 02 40 AA BB 01 40 00 64 00 77") << qint64(0) << qint64(0)
        << QStringList{"2h std dat 1 [77] 0.004 S=100"} << qint64(100);
    // Status 13 is a remote record with d_len 3, so AA BB CC are skipped rather than shown.
    // Timestamp 0x000A gives S = 10, and the step 05 brings it to 15.
    QTest::newRow("remote with d_len 3")
        << hex("02 02 13 60 24 0A 00 AA BB CC 01 80 00 05 99") << qint64(0) << qint64(0)
        << QStringList{"123h std rmt 0 [] 0.000 S=10", "4h std dat 1 [99] 0.001 S=15"}
        << qint64(15);
    // Status 0C carries twelve data bytes, more than eight, and all twelve reach the frame.
    QTest::newRow("d_len 12")
        << hex("02 01 0C 00 01 02 00 01 02 03 04 05 06 07 08 09 0A 0B 0C") << qint64(0) << qint64(0)
        << QStringList{"8h std dat 12 [01 02 03 04 05 06 07 08 09 0A 0B 0C] 0.000 S=2"}
        << qint64(2);
    // A message without records, or a lone command echo, leaves R at 5 and emits nothing.
    QTest::newRow("empty message")
        << hex("02 00") << qint64(5) << qint64(7) << QStringList{} << qint64(5);
    QTest::newRow("command echo only")
        << busOpenCommand() << qint64(5) << qint64(7) << QStringList{} << qint64(5);
    // A command echo in front does not hide the record message behind it.
    QTest::newRow("echo then record")
        << busCloseCommand() + hex("02 01 00 20 00 0A 00") << qint64(0) << qint64(0)
        << QStringList{"1h std dat 0 [] 0.000 S=10"} << qint64(10);
}

void TstUsbProtocol::decoder()
{
    QFETCH(QByteArray, chunk);
    QFETCH(qint64, R0);
    QFETCH(qint64, S0);
    QFETCH(QStringList, frames);
    QFETCH(qint64, R1);

    UsbTimeBase tb;
    tb.pkt_ts_tick_old = R0;
    tb.pkt_ts_tick_sum = S0;
    // Every row holds whole messages, so the carry must end empty.
    QCOMPARE(frameLines(rec_msg_parse(chunk, tb)), frames);
    QCOMPARE(tb.pkt_ts_tick_old, R1);
    QVERIFY(tb.carry.isEmpty());
}

void TstUsbProtocol::timeBaseFollowsCounterAcrossMessages()
{
    // The 1-byte steps leave R at the gateway's counter (0x1000 + 0x20 + 0x10), so the next
    // message is measured from there: 0x1040 - 0x1030 = 16 ticks, not 0x1040 - 0x10.
    UsbTimeBase tb;
    // reset sets R to -1, so the first timestamp, 0x1000, only sets R; the first three frames get
    // S = 0, 32 and 48.
    tb.reset();
    const QByteArray a = hex("02 03 00 20 00 00 10 00 40 00 20 00 60 00 10");
    const QByteArray b = hex("02 01 00 80 00 40 10");
    const QStringList lines = frameLines(rec_msg_parse(a + b, tb));
    QCOMPARE(lines.size(), 4);
    // lines[2] is the third record of a, after the steps 0x20 and 0x10.
    QVERIFY(lines[2].endsWith("S=48"));
    QCOMPARE(lines[3], QStringLiteral("4h std dat 0 [] 0.003 S=64"));
    QCOMPARE(tb.pkt_ts_tick_old, qint64(0x1040));
}

void TstUsbProtocol::timeBaseCarriesAcrossChunks()
{
    UsbTimeBase tb;
    // The first chunk sets R to 0xF000, and the second chunk's 0xF030 is 48 ticks later, which
    // shows the counter carries between calls.
    rec_msg_parse(hex("02 01 00 20 00 00 F0"), tb);
    const QStringList second = frameLines(rec_msg_parse(hex("02 01 00 40 00 30 F0"), tb));
    QCOMPARE(second, QStringList{"2h std dat 0 [] 0.002 S=48"});

    // After reset R is -1 again, and the same chunk starts the count at 0.
    tb.reset();
    QCOMPARE(tb.pkt_ts_tick_old, qint64(-1));
    QCOMPARE(frameLines(rec_msg_parse(hex("02 01 00 40 00 30 F0"), tb)),
             QStringList{"2h std dat 0 [] 0.000 S=0"});
}

void TstUsbProtocol::truncatedCountFallsBackAtFlush()
{
    QStringList diag;
    // Captures diagnostic lines into diag; the sink is cleared before the captured lines are
    // checked.
    setDiagSink([&](const QString &line) { diag << line; });
    // Count 3, the chunk ends inside record 2's identifier word.
    UsbTimeBase tb;
    tb.reset();
    std::vector<CanFrame> out;
    // Ten bytes: count 3, record 1 whole (identifier 1, timestamp 5, data AA), then status 01 and
    // only the byte 40 of record 2's identifier. All ten bytes stay carried, and nothing is
    // emitted or reported yet.
    rec_msg_parse(hex("02 03 01 20 00 05 00 AA 01 40"), tb, out);
    QVERIFY2(out.empty(), "an incomplete message waits for its rest");
    QCOMPARE(tb.carry.size(), 10);
    QVERIFY(diag.isEmpty());

    // rec_msg_flush stops waiting: record 1 comes out, and records 2 and 3 are each reported as
    // dropped.
    rec_msg_flush(tb, out);
    setDiagSink({});
    QCOMPARE(frameLines(out), QStringList{"1h std dat 1 [AA] 0.000 S=0"});
    QVERIFY(tb.carry.isEmpty());
    QCOMPARE(diag.size(), 2);
    QVERIFY(diag[0].contains("record 2 of 3 dropped"));
    QVERIFY(diag[0].contains("identifier cut off"));
    QVERIFY(diag[1].contains("record 3 of 3 dropped"));

    // A dropped record leaves p after its timestamp: the next record is read from there.
    diag.clear();
    tb.reset();
    setDiagSink([&](const QString &line) { diag << line; });
    // Record 1 is whole (identifier 1, timestamp 0). Record 2 has status 08 and step 07 but only
    // four of its eight data bytes. At flush those four bytes, 00 60 00 01, are read as record 3
    // with identifier 3 and step 1, so S = 0 + 7 + 1 = 8.
    rec_msg_parse(hex("02 03 00 20 00 00 00 08 40 00 07 00 60 00 01"), tb, out);
    QCOMPARE(out.size(), size_t(1)); // still carried
    rec_msg_flush(tb, out);
    setDiagSink({});
    // mid(1) skips the frame from the first part, which out still holds.
    QCOMPARE(frameLines(out).mid(1),
             (QStringList{"1h std dat 0 [] 0.000 S=0", "3h std dat 0 [] 0.000 S=8"}));
    QCOMPARE(diag.filter("dropped").size(), 1);
}

void TstUsbProtocol::everyTwoWaySplitMatchesWholeStream()
{
    const QByteArray stream = mixedStream();
    const Decoded whole = decodeChunks(stream, {});
    QCOMPARE(whole.lines.size(), 9);
    // A fresh time base gives the first frame 0.000 and S = 0.
    QCOMPARE(whole.lines[0], QStringLiteral("123h std dat 8 [11 22 33 44 55 66 77 88] 0.000 S=0"));
    // Cuts run from 0 to the stream's size, both ends included, so an empty first or last piece is
    // tried too; frames, R and S must match the whole decode at every cut.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        const Decoded split = decodeChunks(stream, {cut});
        QVERIFY2(split.lines == whole.lines, qPrintable(QStringLiteral("cut at %1").arg(cut)));
        QCOMPARE(split.R, whole.R);
        QCOMPARE(split.S, whole.S);
    }
}

void TstUsbProtocol::threeWaySplitsMatchWholeStream()
{
    QByteArray stream;
    for (int i = 0; i < 3; ++i)
        stream += mixedStream();
    const Decoded whole = decodeChunks(stream, {});
    QCOMPARE(whole.lines.size(), 27);
    // Three copies give 27 frames. The first cut moves in steps of 3 and the second in steps of 5
    // from it, so many but not all pairs of positions are tried.
    for (qsizetype a = 0; a <= stream.size(); a += 3) {
        for (qsizetype b = a; b <= stream.size(); b += 5) {
            const Decoded split = decodeChunks(stream, {a, b});
            // QFAIL with the cut positions, so a failure names the pair.
            if (split.lines != whole.lines || split.S != whole.S || split.R != whole.R)
                QFAIL(qPrintable(QStringLiteral("cuts at %1, %2").arg(a).arg(b)));
        }
    }
}

void TstUsbProtocol::randomChunkingOfManyMessages()
{
    // Bursts of 8-byte frames as the gateway sends them, read in arbitrary pieces.
    std::mt19937 rng(1234);
    // The fixed seed makes the stream the same on every run.
    QByteArray stream;
    // tick follows the 16-bit counter; quint16 arithmetic wraps it at 0x10000 like the timestamps.
    quint16 tick = 0;
    int frames = 0;
    for (int m = 0; m < 200; ++m) {
        const int n = 1 + int(rng() % 40);
        stream += char(HDR_TYPE_REC);
        stream += char(n);
        for (int k = 0; k < n; ++k) {
            const bool ext = rng() % 4 == 0;
            // Status 08 for eight data bytes, plus 0x20 for an extended identifier.
            stream += char(0x08 | (ext ? 0x20 : 0));
            const quint32 id = rng();
            if (ext) {
                const quint32 w = pkt_ext_id_t::make(id, false).word;
                stream += QByteArray(reinterpret_cast<const char *>(&w), 4);
            } else {
                const quint16 w = pkt_std_id_t::make(id, false).word;
                stream += QByteArray(reinterpret_cast<const char *>(&w), 2);
            }
            // Steps stay below 200, so each fits the 1-byte step field.
            const quint8 step = quint8(rng() % 200);
            tick = quint16(tick + step);
            // The first record writes the absolute counter low byte first; later records write
            // only their step.
            if (k == 0) {
                stream += char(tick & 0xFF);
                stream += char(tick >> 8);
            } else {
                stream += char(step);
            }
            for (int d = 0; d < 8; ++d)
                stream += char(rng());
            ++frames;
        }
    }
    const Decoded whole = decodeChunks(stream, {});
    QCOMPARE(whole.lines.size(), frames);
    // R must land on the last counter value written, which shows that steps move it as well as
    // full timestamps do.
    QCOMPARE(whole.R, qint64(tick));
    for (int round = 0; round < 50; ++round) {
        std::vector<qsizetype> cuts;
        qsizetype at = 0;
        for (;;) {
            // The first 25 rounds read in pieces of 1 to 7 bytes, the rest in pieces of 1 to 700.
            at += 1 + qsizetype(rng() % (round < 25 ? 7 : 700));
            if (at >= stream.size()) break;
            cuts.push_back(at);
        }
        const Decoded split = decodeChunks(stream, cuts);
        // Each round compares only lines and S; R was checked once, on the whole decode.
        QVERIFY(split.lines == whole.lines);
        QCOMPARE(split.S, whole.S);
    }
}

void TstUsbProtocol::garbageBetweenMessages_data()
{
    // Each row gives the reads in order, their arrival in ms or an empty list for unknown, the
    // identifiers expected out, and the expected discardedBytes and lostRecords.
    QTest::addColumn<Reads>("reads");
    QTest::addColumn<Times>("times");
    QTest::addColumn<QList<quint32>>("ids");
    QTest::addColumn<qint64>("discarded");
    QTest::addColumn<qint64>("lost");

    const QByteArray a100 = fieldMsgA(0x100);
    const QByteArray a101 = fieldMsgA(0x101);
    const QByteArray a110 = fieldMsgA(0x110);
    const QByteArray a111 = fieldMsgA(0x111);
    const QByteArray a112 = fieldMsgA(0x112);
    const QByteArray cut = hex(kCutMessage);
    // kCutMessage, then four whole messages in separate reads: 0x130 comes out, 0x140 to 0x143
    // follow, and the cut message's two missing records count as lost.
    const Reads fieldCut{cut, fieldMsgB(0x140), fieldMsgB(0x141), fieldMsgB(0x142),
                         fieldMsgB(0x143)};
    const QList<quint32> ids140{0x140, 0x141, 0x142, 0x143};

    // a100, a read holding only FF, then messages 0x110 to 0x114; the FF is the only byte
    // discarded.
    Reads stray{a100, hex("FF")};
    for (quint32 id = 0x110; id <= 0x114; ++id)
        stray << fieldMsgA(id);
    QTest::newRow("stray byte in a read of its own")
        << stray << Times{0, 200, 400, 800, 1200, 1600, 2000}
        << QList<quint32>{0x100, 0x110, 0x111, 0x112, 0x113, 0x114} << qint64(1) << qint64(0);
    // Without times the first message after the byte waits for the next read to confirm it.
    QTest::newRow("stray byte in a read of its own, no times")
        << stray << Times{} << QList<quint32>{0x100, 0x110, 0x111, 0x112, 0x113, 0x114} << qint64(1)
        << qint64(0);
    QTest::newRow("stray byte before a message")
        << Reads{a100, hex("FF") + a110, a111} << Times{} << QList<quint32>{0x100, 0x110, 0x111}
        << qint64(1) << qint64(0);
    // A whole message is kept whatever follows it; the stray bytes cost themselves.
    const QList<quint32> ids4{0x100, 0x110, 0x111, 0x112};
    QTest::newRow("stray byte after a message inside a read")
        << Reads{a100 + a110 + hex("FF") + a111 + a112} << Times{} << ids4 << qint64(1)
        << qint64(0);
    QTest::newRow("two stray bytes after a message inside a read")
        << Reads{a100 + a110 + hex("FF FE") + a111 + a112} << Times{} << ids4 << qint64(2)
        << qint64(0);
    QTest::newRow("random bytes inside a read")
        << Reads{a100 + a110 + hex("5A C3 17 E8 99") + a111 + a112} << Times{} << ids4 << qint64(5)
        << qint64(0);
    // A lone 02 looks like a record header, yet it is counted as one stray byte and does not take
    // the message after it.
    QTest::newRow("stray header byte after a message inside a read")
        << Reads{a100 + a110 + hex("02") + a111 + a112} << Times{} << ids4 << qint64(1)
        << qint64(0);
    QTest::newRow("stray byte ending a read")
        << Reads{a100 + a110 + hex("FF"), a111, a112} << Times{} << ids4 << qint64(1) << qint64(0);
    QTest::newRow("stray bytes ending a read, then a pause")
        << Reads{a100 + a110 + hex("55 AA"), a111, a112} << Times{0, 400, 800} << ids4 << qint64(2)
        << qint64(0);
    // A command echo inside a read is stepped over without any byte counted as discarded.
    QTest::newRow("command echo between messages")
        << Reads{a100 + busOpenCommand() + a101} << Times{} << QList<quint32>{0x100, 0x101}
        << qint64(0) << qint64(0);

    QTest::newRow("cut message, then a pause")
        << fieldCut << Times{0, 400, 800, 1200, 1600} << (QList<quint32>{0x130} + ids140)
        << qint64(0) << qint64(2);
    // However the rest of the stream comes, the cut message yields its whole record and its
    // two missing ones are counted.
    QTest::newRow("cut message, no times")
        << fieldCut << Times{} << (QList<quint32>{0x130} + ids140) << qint64(0) << qint64(2);
    // Three records take at most 68 bytes, 5.9 ms on the line, plus 50 ms for the adapter.
    QTest::newRow("cut message, next read 40 ms later")
        << fieldCut << Times{0, 40, 80, 120, 160} << (QList<quint32>{0x130} + ids140) << qint64(0)
        << qint64(2);
    // The same outcome is expected whether the next read comes 40 ms or 60 ms later.
    QTest::newRow("cut message, next read 60 ms later")
        << fieldCut << Times{0, 60, 100, 140, 180} << (QList<quint32>{0x130} + ids140) << qint64(0)
        << qint64(2);
    // Everything in one read: the cut message's count of 3 reaches into the messages that follow,
    // yet they come out whole and only the two missing records are lost.
    QTest::newRow("cut message inside a read")
        << Reads{a100 + cut + fieldMsgB(0x140) + fieldMsgB(0x141) + fieldMsgB(0x142)} << Times{}
        << QList<quint32>{0x100, 0x130, 0x140, 0x141, 0x142} << qint64(0) << qint64(2);
    // Count 2, the second record cut inside its identifier: the first (0x111) still counts.
    QTest::newRow("partial record at the end of a burst")
        << Reads{a100 + a101 + hex("02 02 01 20 22 00 10 05 01 20"), fieldMsgB(0x140)}
        << Times{0, 300} << QList<quint32>{0x100, 0x101, 0x111, 0x140} << qint64(0) << qint64(1);

    // 255 records could take 0.54 s; the pause and a whole message in the next read end it.
    QTest::newRow("header-like garbage, then a pause")
        << Reads{a100, hex("02 FF"), a110, a111} << Times{0, 100, 500, 900}
        << QList<quint32>{0x100, 0x110, 0x111} << qint64(2) << qint64(0);
    // Without times, a110 and a111 arrive together after 02 FF, and the two header-like bytes are
    // still the only ones discarded.
    QTest::newRow("header-like garbage, no times")
        << Reads{a100, hex("02 FF"), a110 + a111} << Times{} << QList<quint32>{0x100, 0x110, 0x111}
        << qint64(2) << qint64(0);
}

void TstUsbProtocol::garbageBetweenMessages()
{
    QFETCH(Reads, reads);
    QFETCH(Times, times);
    QFETCH(QList<quint32>, ids);
    QFETCH(qint64, discarded);
    QFETCH(qint64, lost);

    UsbTimeBase tb;
    QCOMPARE(decodeReads(reads, times, tb), ids);
    QCOMPARE(tb.discardedBytes, discarded);
    QCOMPARE(tb.lostRecords, lost);
    // No flush is called, so every row must settle all its bytes by its last read.
    QVERIFY(tb.carry.isEmpty());
}

void TstUsbProtocol::idleTimeDecidesACut_data()
{
    QTest::addColumn<Reads>("reads"); // an empty read: the owner's nudge while the decoder waits
    QTest::addColumn<Times>("times");
    QTest::addColumn<Times>("idles"); // the port's observed idle time before each read in ms
    QTest::addColumn<QList<quint32>>("ids");
    QTest::addColumn<qint64>("lost");

    // The rest of kCutMessage: records 0x131 and 0x132.
    const QByteArray rest = hex("01 20 26 05 0B 01 40 26 05 0C");
    const QByteArray cut = hex(kCutMessage);
    // whole is the cut message completed by rest, whose words 20 26 and 40 26 are 0x131 and 0x132,
    // each with step 05. In cutOff those two records are counted lost, even in the last row where
    // rest does arrive.
    const QList<quint32> whole{0x130, 0x131, 0x132, 0x140, 0x141};
    const QList<quint32> cutOff{0x130, 0x140, 0x141};
    const Reads split{cut, rest + fieldMsgB(0x140), fieldMsgB(0x141)};
    // Reads 200 ms apart.
    const Times late{0, 200, 400};

    // The reader came back 200 ms later, past the deadline of 56 ms, but found the rest waiting
    // or the port quiet for less than the deadline: one message, split by the reads.
    QTest::newRow("rest waiting for a late read")
        << split << late << Times{-1, 0, 0} << whole << qint64(0);
    QTest::newRow("rest after a short idle, read late")
        << split << late << Times{-1, 30, 0} << whole << qint64(0);
    QTest::newRow("nudge while the rest waits")
        << Reads{cut, QByteArray(), rest + fieldMsgB(0x140), fieldMsgB(0x141)}
        << Times{0, 200, 300, 400} << Times{-1, 0, 0, 0} << whole << qint64(0);
    // Quiet past the deadline: the gateway cut the message; the stream gets back in step.
    QTest::newRow("port idle past the deadline")
        << Reads{cut, fieldMsgB(0x140), fieldMsgB(0x141)} << late << Times{-1, 200, 0} << cutOff
        << qint64(2);
    QTest::newRow("nudge after the port was idle past the deadline")
        << Reads{cut, QByteArray(), fieldMsgB(0x140), fieldMsgB(0x141)} << Times{0, 200, 300, 400}
        << Times{-1, 200, 0, 0} << cutOff << qint64(2);
    // Without an idle time the gap between arrivals decides, as it must for raw captures.
    QTest::newRow("no idle time, rest read late")
        << split << late << Times{} << cutOff << qint64(2);
}

void TstUsbProtocol::idleTimeDecidesACut()
{
    QFETCH(Reads, reads);
    QFETCH(Times, times);
    QFETCH(Times, idles);
    QFETCH(QList<quint32>, ids);
    QFETCH(qint64, lost);

    UsbTimeBase tb;
    std::vector<CanFrame> out;
    for (qsizetype i = 0; i < reads.size(); ++i) {
        // Idle times in ms become ns; an empty list or a negative entry passes -1, meaning no idle
        // time is known. times is indexed directly, so each row must give one time per read.
        const qint64 idle = idles.isEmpty() || idles[i] < 0 ? -1 : idles[i] * 1000000;
        rec_msg_parse(reads[i], tb, out, times[i] * 1000000, idle);
    }
    QList<quint32> got;
    for (const CanFrame &f : out)
        got << f.id;
    QCOMPARE(got, ids);
    QCOMPARE(tb.lostRecords, lost);
    QVERIFY(tb.carry.isEmpty());
}

void TstUsbProtocol::garbageCostsAtMostTheMessagesAroundIt()
{
    // Garbage after message 3 of 8, everything read in random pieces. Messages 0-2 and 5-7 must
    // come out exactly; 3 (its end cannot be told from the garbage) and 4 may be lost.
    for (int trial = 0; trial < 300; ++trial) {
        // Each trial has its own seed, so a failing trial can be rerun on its own.
        std::mt19937 rng(trial + 1);
        std::vector<std::vector<CanFrame>> frames(8);
        QByteArray stream;
        std::vector<qsizetype> starts;
        QByteArray garbage;
        for (int m = 0; m < 8; ++m) {
            starts.push_back(stream.size());
            stream += randomMessage(rng, frames[size_t(m)]);
            if (m != 3) continue;
            // kind 0 is one random byte. Kind 1 is 1 to 20 random bytes. Kind 2 is the same but
            // with about a third of the bytes being the record header byte. Kind 3 adds no
            // garbage, and then every frame must come out.
            const int kind = trial % 4;
            const int len = kind == 0 ? 1 : 1 + int(rng() % 20);
            for (int i = 0; i < len && kind != 3; ++i)
                garbage += char(kind == 2 && rng() % 3 == 0 ? HDR_TYPE_REC : rng());
            stream += garbage;
        }
        // With times, reads that begin a message may come after a pause; else none are known.
        const bool timed = trial % 8 < 4;
        UsbTimeBase tb;
        std::vector<CanFrame> out;
        qint64 now = 0;
        for (qsizetype at = 0; at < stream.size();) {
            // Pieces of 1 to 8 or 1 to 200 bytes, picked at random and cut short at the stream's
            // end.
            const qsizetype len = std::min<qsizetype>(stream.size() - at,
                                                      1 + qsizetype(rng() % (rng() % 2 ? 8 : 200)));
            const bool boundary = std::find(starts.begin(), starts.end(), at) != starts.end();
            // Arrival advances 100 ms on half of the reads that start on a message, otherwise 0.1
            // ms; times are in ns.
            now += boundary && rng() % 2 ? 100000000 : 100000;
            rec_msg_parse(stream.constData() + at, len, tb, out, timed ? now : -1);
            // Whatever the garbage, the carry never grows past one maximal record message.
            QVERIFY(tb.carry.size() <= kUsbMaxRecMsgSize);
            at += len;
        }
        // A call with no bytes 10 s after the last read lets the time rule settle the carry;
        // untimed runs flush instead.
        if (timed)
            rec_msg_parse(nullptr, 0, tb, out, now + 10000000000LL);
        else
            rec_msg_flush(tb, out);
        QVERIFY(tb.carry.isEmpty());

        const QString what = QStringLiteral("trial %1, garbage %2")
                                 .arg(trial)
                                 .arg(QString::fromLatin1(garbage.toHex(' ')));
        std::vector<CanFrame> before, after;
        for (int m = 0; m < 8; ++m) {
            // Messages 0 to 2 go to before and 5 to 7 to after; 3 and 4 are in neither because
            // they may be lost.
            auto &to = m < 3 ? before : after;
            if (m < 3 || m > 4)
                to.insert(to.end(), frames[size_t(m)].begin(), frames[size_t(m)].end());
        }
        // Kind 3 gives a clean stream, so every frame must come out and nothing may be discarded.
        if (garbage.isEmpty()) {
            std::vector<CanFrame> all;
            for (const auto &f : frames)
                all.insert(all.end(), f.begin(), f.end());
            QVERIFY2(out.size() == all.size() && sameFrames(out.begin(), all), qPrintable(what));
            QCOMPARE(tb.discardedBytes, qint64(0));
            continue;
        }
        // Frames decoded from garbage or from parts of messages 3 and 4 may sit in between, so
        // only a lower bound on the count, the prefix and the suffix are checked.
        QVERIFY2(out.size() >= before.size() + after.size(), qPrintable(what));
        QVERIFY2(sameFrames(out.begin(), before), qPrintable(what));
        QVERIFY2(sameFrames(out.end() - qsizetype(after.size()), after), qPrintable(what));
    }
}

void TstUsbProtocol::strayBytesAtEveryPosition_data()
{
    QTest::addColumn<QByteArray>("garbage");
    QTest::newRow("FF") << hex("FF");
    QTest::newRow("00") << hex("00");
    QTest::newRow("55 AA") << hex("55 AA");
    QTest::newRow("record header byte") << hex("02");
    QTest::newRow("command header byte") << hex("0A");
    QTest::newRow("two header bytes") << hex("0A 0A");
    // 02 FF reads like a header announcing 255 records.
    QTest::newRow("record header, big count") << hex("02 FF");
    QTest::newRow("command header, wrong count") << hex("0A 05");
}

void TstUsbProtocol::strayBytesAtEveryPosition()
{
    // Six messages in three reads that end after whole messages; the garbage goes to every
    // byte position of them. Between two messages (the start or end of a read included) it
    // costs exactly itself: every frame comes out and nothing is counted lost. Inside a
    // message it costs at most that message and the next; all others come out exactly. A
    // read of three more messages follows, so that the garbage is never near the end of the
    // input, where a message cut off there could not be told from one that is not.
    QFETCH(QByteArray, garbage);
    // 25 seeds per garbage row, 100 to 124.
    for (int trial = 0; trial < 25; ++trial) {
        std::mt19937 rng(trial + 100);
        // Nine messages: six in the first three reads and three more in the fourth.
        std::vector<std::vector<CanFrame>> frames(9);
        std::vector<qsizetype> starts;
        QByteArray stream;
        for (size_t m = 0; m < frames.size(); ++m) {
            starts.push_back(stream.size());
            stream += randomMessage(rng, frames[m]);
        }
        // Reads end after messages 1, 3 and 5, and at the stream's end.
        const qsizetype readEnds[] = {starts[2], starts[4], starts[6], stream.size()};
        std::vector<CanFrame> all;
        for (const auto &f : frames)
            all.insert(all.end(), f.begin(), f.end());

        // Garbage positions run from before message 0 to the end of the third read.
        for (qsizetype at = 0; at <= readEnds[2]; ++at) {
            Reads reads;
            qsizetype from = 0;
            for (qsizetype end : readEnds) {
                QByteArray read = stream.mid(from, end - from);
                // At a read boundary the garbage ends the earlier read.
                if ((at > from && at <= end) || (at == 0 && from == 0))
                    read.insert(at - from, garbage);
                reads << read;
                from = end;
            }
            UsbTimeBase tb;
            std::vector<CanFrame> out;
            for (const QByteArray &read : reads)
                rec_msg_parse(read, tb, out);
            // Flush so that a message still held at the end is counted too.
            rec_msg_flush(tb, out);

            QStringList hexReads;
            for (const QByteArray &read : reads)
                hexReads << QString::fromLatin1(read.toHex());
            const QString what = QStringLiteral("trial %1, garbage at %2: %3")
                                     .arg(trial)
                                     .arg(at)
                                     .arg(hexReads.join('|'));
            // hit is the last message start at or before at, so j is the message the garbage lands
            // in, or lands right in front of.
            const auto hit = std::upper_bound(starts.begin(), starts.end(), at) - 1;
            const size_t j = size_t(hit - starts.begin());
            if (*hit == at) {
                // A header byte and the message after it may read as one whole message: the
                // bytes are a message either way.
                const qsizetype next = j + 1 < starts.size() ? starts[j + 1] : stream.size();
                // Garbage 02 in front of a message, for example, makes that message's own header
                // byte read as the count. When the sizes then add up, the bytes form a valid
                // message and the exact checks are skipped.
                if (readsAsOneMessage(garbage + stream.mid(at, next - at))) continue;
                // Between messages: every frame comes out exactly, exactly the garbage is
                // discarded, and nothing is lost.
                QVERIFY2(out.size() == all.size() && sameFrames(out.begin(), all),
                         qPrintable(what));
                QVERIFY2(tb.discardedBytes == garbage.size(), qPrintable(what));
                QVERIFY2(tb.lostRecords == 0, qPrintable(what));
                continue;
            }
            // Inside message j, messages j and j + 1 may be lost; all others must come out in
            // order.
            std::vector<CanFrame> before, after;
            for (size_t m = 0; m < frames.size(); ++m) {
                if (m < j)
                    before.insert(before.end(), frames[m].begin(), frames[m].end());
                else if (m > j + 1)
                    after.insert(after.end(), frames[m].begin(), frames[m].end());
            }
            QVERIFY2(out.size() >= before.size() + after.size(), qPrintable(what));
            QVERIFY2(sameFrames(out.begin(), before), qPrintable(what));
            QVERIFY2(sameFrames(out.end() - qsizetype(after.size()), after), qPrintable(what));
        }
    }
}

void TstUsbProtocol::strayBytesInALongStream_data()
{
    QTest::addColumn<int>("piece"); // read size
    QTest::newRow("one read") << 1;
    QTest::newRow("500 bytes") << 500;
    QTest::newRow("64 bytes") << 64;
    QTest::newRow("7 bytes") << 7;
}

void TstUsbProtocol::strayBytesInALongStream()
{
    // Two-record messages of sequence-numbered 8-byte frames (record count 2: a header byte)
    // with a stray byte after every third, however the reads cut them.
    QFETCH(int, piece);
    QByteArray stream;
    int tick = 1000;
    int strays = 0;
    for (int m = 0; m < 300; ++m) {
        stream += hex("02 02");
        for (int r = 0; r < 2; ++r) {
            const int k = 2 * m + r;
            const quint16 w = pkt_std_id_t::make(0x100 + k, false).word;
            // Status 8: standard identifier, eight data bytes.
            stream += char(8);
            stream += char(w);
            stream += char(w >> 8);
            // The first record writes the absolute tick low byte first and the second writes the
            // step 24; tick grows by 24 per record.
            if (r == 0) {
                stream += char(tick);
                stream += char(tick >> 8);
            } else {
                stream += char(24);
            }
            tick += 24;
            // The data is six zeros, then k as two bytes, high byte first.
            stream += QByteArray(6, 0) + char(k >> 8) + char(k);
        }
        // A 0x55 follows messages 2, 5, 8 and so on, 100 stray bytes in all.
        if (m % 3 == 2) {
            stream += hex("55");
            ++strays;
        }
    }
    // The "one read" row (piece 1) feeds the whole stream in a single call.
    if (piece == 1) piece = int(stream.size());
    UsbTimeBase tb;
    std::vector<CanFrame> out;
    for (qsizetype at = 0; at < stream.size(); at += piece)
        rec_msg_parse(stream.mid(at, piece), tb, out);
    QCOMPARE(out.size(), size_t(600));
    // Identifiers must come out in order, from 0x100 to 0x100 + 599.
    for (size_t k = 0; k < out.size(); ++k)
        QCOMPARE(out[k].id, quint32(0x100 + k));
    QCOMPARE(tb.discardedBytes, qint64(strays));
    QCOMPARE(tb.lostRecords, qint64(0));
}

void TstUsbProtocol::longReadAfterACarryMatchesWholeStream()
{
    // A read longer than what is needed to finish the carried message goes on in place.
    std::mt19937 rng(99);
    QByteArray stream;
    std::vector<CanFrame> expected;
    // At least six maximal messages' worth of random records.
    while (stream.size() < 6 * kUsbMaxRecMsgSize)
        stream += randomMessage(rng, expected);
    // Cuts of 1, 5 and 37 bytes must each leave part of the first message carried.
    for (qsizetype cut : {qsizetype(1), qsizetype(5), qsizetype(37)}) {
        UsbTimeBase tb;
        std::vector<CanFrame> out;
        rec_msg_parse(stream.constData(), cut, tb, out);
        QVERIFY(!tb.carry.isEmpty());
        // The rest comes in one call: the decoder completes the carried message and goes on
        // through the same read.
        rec_msg_parse(stream.constData() + cut, stream.size() - cut, tb, out);
        QVERIFY(tb.carry.isEmpty());
        QCOMPARE(out.size(), expected.size());
        QVERIFY(sameFrames(out.begin(), expected));
        // The stream is clean, so no byte may be discarded.
        QCOMPARE(tb.discardedBytes, qint64(0));
    }
}

void TstUsbProtocol::floodOfGarbageWritesOneLinePerRead()
{
    QStringList diag;
    setDiagSink([&](const QString &line) { diag << line; });
    std::mt19937 rng(5);
    UsbTimeBase tb;
    std::vector<CanFrame> out;
    // 12000 random bytes in four reads of 3000.
    for (int read = 0; read < 4; ++read) {
        QByteArray junk;
        for (int i = 0; i < 3000; ++i)
            junk += char(rng());
        rec_msg_parse(junk, tb, out);
    }
    // Two whole messages after the junk; the last frame must be 0x124.
    rec_msg_parse(fieldMsgA(0x123) + fieldMsgA(0x124), tb, out);
    // The sink is cleared before the checks, since QVERIFY returns early on failure and the sink
    // captures diag by reference.
    setDiagSink({});
    // Some junk may decode as messages and yield frames, hence the loose bounds on discarded bytes
    // and on out.
    QVERIFY(tb.discardedBytes > 11000);
    // Skipped bytes are reported in at most five lines across the five reads, not one line per
    // byte.
    QVERIFY2(diag.size() <= 5, qPrintable(diag.join('\n')));
    QVERIFY(diag.first().contains("bytes skipped"));
    QVERIFY(out.size() >= 2);
    QCOMPARE(out.back().id, 0x124u);
}

void TstUsbProtocol::countersGrowUntilReset()
{
    UsbTimeBase tb;
    std::vector<CanFrame> out;
    // FF FE at time 0: two bytes discarded.
    rec_msg_parse(hex("FF FE"), tb, out, 0);
    QCOMPARE(tb.discardedBytes, qint64(2));
    // kCutMessage at 100 ms is held whole, all 8 bytes, waiting for its records.
    rec_msg_parse(hex(kCutMessage), tb, out, 100000000);
    QCOMPARE(tb.carry.size(), 8);
    // The next message comes 900 ms later, and the cut message's two missing records are counted
    // lost.
    rec_msg_parse(fieldMsgB(0x140), tb, out, 1000000000);
    QCOMPARE(tb.lostRecords, qint64(2));

    // Throwing the input away forgets the carry but keeps the counts.
    rec_msg_parse(hex("02 05 01"), tb, out);
    tb.carry.clear();
    QCOMPARE(tb.discardedBytes, qint64(2));
    rec_msg_parse(hex("02 05 01"), tb, out);
    // clearCarry empties the carry and leaves the time base hunting, while lostRecords stays 2.
    tb.clearCarry();
    QVERIFY(tb.carry.isEmpty());
    QVERIFY(tb.hunting);
    QCOMPARE(tb.lostRecords, qint64(2));

    // reset zeroes both counters, sets carryNs to -1 and ends hunting.
    tb.reset();
    QCOMPARE(tb.discardedBytes, qint64(0));
    QCOMPARE(tb.lostRecords, qint64(0));
    QCOMPARE(tb.carryNs, qint64(-1));
    QVERIFY(!tb.hunting);
}

// Builds a main with a non-GUI application object that runs the slots above; the .moc include
// compiles the Q_OBJECT class defined here.
QTEST_GUILESS_MAIN(TstUsbProtocol)
#include "tst_usb_protocol.moc"
