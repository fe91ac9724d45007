/*
 * Tests the codec that carries CAN frames in Ethernet datagrams as records. The rows show each
 * record as a header byte, a 32-bit big-endian identifier and at least eight data bytes. In the
 * header, 0x80 marks an extended frame, 0x40 marks a remote frame and the low nibble is the
 * length. Decoding is checked by walking a datagram with EthDatagramReader and turning every step
 * into a line, so a whole walk compares as one string list. Encoding is checked byte by byte on
 * bursts that share one header and one data block across a list of identifiers. The last test
 * decodes what it encoded.
 */
#include "core/eth/EthFrameCodec.h"

#include <QTest>

namespace
{

// Writes S or X for standard or extended and D or R for data or remote. The identifier is in
// lower-case hex without padding, and only the first f.len data bytes are printed as upper-case
// pairs.
QString frameLine(const CanFrame &f)
{
    QStringList data;
    for (int i = 0; i < f.len; ++i)
        data << QStringLiteral("%1").arg(f.data[i], 2, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("%1%2 %3 len=%4 [%5]")
        .arg(QLatin1String(f.ext ? "X" : "S"), QLatin1String(f.rmt ? "R" : "D"))
        .arg(f.id, 0, 16)
        .arg(f.len)
        .arg(data.join(QLatin1Char(' ')));
}

// Every step of the walk: a frame line, or "malformed" for a message.
QStringList decodeAll(const QByteArray &datagram)
{
    QStringList out;
    EthDatagramReader reader(datagram);
    // One frame is reused for the whole walk. It is read only after a Frame step, so a malformed
    // step never prints stale contents.
    CanFrame f;
    for (;;) {
        const auto step = reader.next(f);
        if (step == EthDatagramReader::End) break;
        out << (step == EthDatagramReader::Frame ? frameLine(f) : QStringLiteral("malformed"));
    }
    return out;
}

} // namespace

class TstEthCodec : public QObject
{
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void remoteFrameHidesDataButKeepsItsBytes();
    void malformedMessage();
    void burst_data();
    void burst();
    void burstAppends();
};

void TstEthCodec::decode_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QStringList>("steps");

    // 0xC8 sets both the extended and remote bits. The remote frame is printed with len=0, and its
    // eight bytes are skipped.
    QTest::newRow("two records of 13 bytes")
        << QByteArray::fromHex("02 00000123 1122000000000000"
                               "C8 1FFFFFFF 0102030405060708")
        << QStringList{"SD 123 len=2 [11 22]", "XR 1fffffff len=0 []"};
    QTest::newRow("short last record")
        << QByteArray::fromHex("02 00000100 AABB") << QStringList{"SD 100 len=2 [AA BB]"};
    // 12 data bytes wanted, 8 left: the walk resumes at the first data byte, which reads as
    // header 0x01, identifier 02030405, one data byte 06.
    QTest::newRow("length 12 in 13 bytes") << QByteArray::fromHex("0C 00000001 0102030405060708")
                                           << QStringList{"malformed", "SD 2030405 len=1 [06]"};
    // With fewer than five bytes left, each malformed step moves on by one byte, so three bytes
    // give three steps.
    QTest::newRow("three bytes") << QByteArray::fromHex("020000")
                                 << QStringList{"malformed", "malformed", "malformed"};
    QTest::newRow("length 15 extended")
        << QByteArray::fromHex("8F 12345678 000102030405060708090A0B0C0D0E")
        << QStringList{"XD 12345678 len=15 [00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E]"};
    // A length of 9 makes this record 5 + 9 = 14 bytes long, so the next header is read at offset
    // 14, not 13.
    QTest::newRow("length 9 then a record")
        << QByteArray::fromHex("09 00000010 010203040506070809"
                               "00 00000011 0000000000000000")
        << QStringList{"SD 10 len=9 [01 02 03 04 05 06 07 08 09]", "SD 11 len=0 []"};
    // The identifier is not masked to 11 bits, even in a standard frame.
    QTest::newRow("identifier unmasked") << QByteArray::fromHex("00 FFFFFFFF 0000000000000000")
                                         << QStringList{"SD ffffffff len=0 []"};
    QTest::newRow("bits 5 and 4 ignored")
        << QByteArray::fromHex("31 00000005 7F00000000000000") << QStringList{"SD 5 len=1 [7F]"};
    // The first record takes 13 bytes. The 4-byte tail then yields one malformed step per byte, as
    // in the three-byte row.
    QTest::newRow("record plus 4-byte tail")
        << QByteArray::fromHex("00 00000001 0000000000000000 01020304")
        << QStringList{"SD 1 len=0 []", "malformed", "malformed", "malformed", "malformed"};
    QTest::newRow("empty") << QByteArray() << QStringList();
}

void TstEthCodec::decode()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QStringList, steps);
    QCOMPARE(decodeAll(datagram), steps);
}

void TstEthCodec::remoteFrameHidesDataButKeepsItsBytes()
{
    // A remote record with length 12 still occupies 12 data bytes; the next record follows.
    const QByteArray d = QByteArray::fromHex("4C 00000001 000000000000000000000000"
                                             "01 00000002 5500000000000000");
    QCOMPARE(decodeAll(d), (QStringList{"SR 1 len=0 []", "SD 2 len=1 [55]"}));
}

// Printable bytes are kept, a backslash is doubled, and other bytes become \x followed by two
// lower-case hex digits.
void TstEthCodec::malformedMessage()
{
    QCOMPARE(ethMalformedMessage(QByteArray::fromHex("02414a5c0a")),
             QStringLiteral("received data illega: (\\x02AJ\\\\\\x0a)"));
}

// Each identifier yields one 13-byte record with the same header. Data is zero-padded or cut to
// eight bytes, and bytes past the header's length are zeroed: with length 2, CC becomes 00. A
// remote header gets all-zero data, and bits 5 and 4 of the header are cleared (0x38 becomes
// 0x08).
void TstEthCodec::burst_data()
{
    QTest::addColumn<quint8>("hdr");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<quint32>>("ids");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("standard, counting up over 0x7FF")
        << quint8(0x08) << QByteArray::fromHex("0102030405060708")
        << QList<quint32>{0x7FF, 0x000, 0x001}
        << QByteArray::fromHex("08000007FF0102030405060708"
                               "08000000000102030405060708"
                               "08000000010102030405060708");
    QTest::newRow("extended, short data padded, bytes past length zeroed")
        << quint8(0x82) << QByteArray::fromHex("AABBCC") << QList<quint32>{0x1FFFFFFF}
        << QByteArray::fromHex("821FFFFFFFAABB000000000000");
    QTest::newRow("remote, long data cut")
        << quint8(0x40) << QByteArray::fromHex("010203040506070809") << QList<quint32>{0x123}
        << QByteArray::fromHex("40000001230000000000000000");
    QTest::newRow("bits 5 and 4 cleared")
        << quint8(0x38) << QByteArray::fromHex("1122334455667788") << QList<quint32>{1}
        << QByteArray::fromHex("08000000011122334455667788");
    QTest::newRow("no frames") << quint8(0x08) << QByteArray(8, '\x01') << QList<quint32>{}
                               << QByteArray();
}

void TstEthCodec::burst()
{
    QFETCH(quint8, hdr);
    QFETCH(QByteArray, data);
    QFETCH(QList<quint32>, ids);
    QFETCH(QByteArray, expected);
    const QByteArray out = encodeEthBurst(hdr, data, ids);
    QCOMPARE(out.toHex(), expected.toHex());
    // The output is always ids.size() × kEthRecordSize bytes, whatever the header length or data
    // size.
    QCOMPARE(out.size(), ids.size() * kEthRecordSize);
}

void TstEthCodec::burstAppends()
{
    // The leading 0x01 must survive: appendEthBurst writes after the existing bytes and takes a
    // raw array with a count.
    QByteArray out("\x01", 1);
    const quint32 ids[] = {5, 6};
    appendEthBurst(out, 0x01, QByteArray("\x09"), ids, 2);
    QCOMPARE(out.toHex(), QByteArray("01"
                                     "01000000050900000000000000"
                                     "01000000060900000000000000"));
    // And what was encoded decodes back.
    const QByteArray burst = out.mid(1);
    QCOMPARE(decodeAll(burst), (QStringList{"SD 5 len=1 [09]", "SD 6 len=1 [09]"}));
}

QTEST_GUILESS_MAIN(TstEthCodec)
#include "tst_eth_codec.moc"
