/*
 * Checks how a send configuration packs into the byte records of the USB and Ethernet layouts. An
 * example configuration must pack to a fixed byte string for each layout and unpack back to an
 * equal value. Distinct field values must land at their own little-endian offsets. Unpacking must
 * follow a length rule for stored records. The header-byte helpers must encode and decode the
 * extended, remote and length bits per layout. Each data-driven slot has a _data companion that
 * builds the rows its QFETCH reads.
 */
#include "core/send/SendCfg.h"

#include <QTest>

// Registering the enum lets it serve as a QTest column type in addColumn and QFETCH.
Q_DECLARE_METATYPE(SendCfgLayout)

namespace
{

// Extended data frame 0x123, data 11 22 33, hex format, auto-increment and echo on,
// 10 bursts every 1000 ms of 3 frames, pkt_us 1000.
SendCfg_t example(SendCfgLayout layout)
{
    SendCfg_t c;
    c.pkt_hdr = makePktHdr(true, false, 3, layout);
    c.pkt_id = 0x123;
    c.pkt_id_fmt = 0;
    c.pkt_id_autoinc = 1;
    // Echo is set only for USB because the Ethernet record has no echo byte: an Ethernet round
    // trip comes back with echo 0, so a nonzero value here would fail the equality check in
    // packExample.
    c.echo = layout == SendCfgLayout::Usb ? 1 : 0;
    c.pkt_data[0] = 0x11;
    c.pkt_data[1] = 0x22;
    c.pkt_data[2] = 0x33;
    c.send_n = 10;
    c.send_ms = 1000;
    c.pkt_n = 3;
    c.pkt_us = 1000;
    return c;
}

// The USB record is one byte longer than the Ethernet one (32 against 31) because it carries the
// echo byte after the auto-increment byte. The first bytes also differ, since each layout puts the
// extended flag in a different bit; see header_data.
const QByteArray kUsbExample = QByteArray::fromHex("2323010000000101112233000000000"
                                                   "00A000000E803000003000000E8030000");
const QByteArray kEthExample = QByteArray::fromHex("83230100000001112233000000000"
                                                   "00A000000E803000003000000E8030000");

} // namespace

class TstWbSendCfg : public QObject
{
    Q_OBJECT
private slots:
    void packExample_data();
    void packExample();
    void fieldOffsets();
    void loadRule_data();
    void loadRule();
    void header_data();
    void header();
};

void TstWbSendCfg::packExample_data()
{
    QTest::addColumn<SendCfgLayout>("layout");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("USB, 32 bytes, echo at 7") << SendCfgLayout::Usb << kUsbExample;
    QTest::newRow("Ethernet, 31 bytes, no echo") << SendCfgLayout::Eth << kEthExample;
}

void TstWbSendCfg::packExample()
{
    QFETCH(SendCfgLayout, layout);
    QFETCH(QByteArray, bytes);
    // Checking the size first makes a wrong sendCfgSize fail on its own, apart from a byte
    // mismatch.
    QCOMPARE(bytes.size(), sendCfgSize(layout));
    // The hex text is compared with spaces so that a failure shows which byte differs.
    QCOMPARE(packSendCfg(example(layout), layout).toHex(' '), bytes.toHex(' '));
    const std::optional<SendCfg_t> back = unpackSendCfg(bytes, layout);
    QVERIFY(back);
    QVERIFY(*back == example(layout));
}

// Every field at its own offset and little-endian, with distinct bytes so that a swapped
// or shifted field shows.
void TstWbSendCfg::fieldOffsets()
{
    // From the expected strings below, USB packs hdr, the four id bytes low first, fmt, autoinc,
    // echo, the 8 data bytes, then send_n, send_ms, pkt_n and pkt_us as four bytes each
    // (1+4+3+8+16 = 32). Ethernet is the same without echo (31).
    SendCfg_t c;
    c.pkt_hdr = 0xA1;
    c.pkt_id = 0x04030201;
    c.pkt_id_fmt = 0x05;
    c.pkt_id_autoinc = 0x06;
    c.echo = 0x07;
    for (int i = 0; i < 8; ++i)
        c.pkt_data[i] = quint8(0x10 + i);
    c.send_n = 0x23222120;
    c.send_ms = 0x27262524;
    c.pkt_n = 0x2B2A2928;
    c.pkt_us = 0x2F2E2D2C;
    QCOMPARE(packSendCfg(c, SendCfgLayout::Usb).toHex(),
             QByteArray("a10102030405060710111213141516172021222324252627"
                        "28292a2b2c2d2e2f"));
    QCOMPARE(packSendCfg(c, SendCfgLayout::Eth).toHex(),
             QByteArray("a101020304050610111213141516172021222324252627"
                        "28292a2b2c2d2e2f"));
    // An Ethernet record cannot hold echo, so its round trip is compared against a copy with echo
    // cleared.
    SendCfg_t noEcho = c;
    noEcho.echo = 0;
    QVERIFY(*unpackSendCfg(packSendCfg(c, SendCfgLayout::Eth), SendCfgLayout::Eth) == noEcho);
    QVERIFY(*unpackSendCfg(packSendCfg(c, SendCfgLayout::Usb), SendCfgLayout::Usb) == c);
}

// The rule the rows pin down: an empty record gives no configuration. A USB record of any length
// but 32 gives a configuration that is all zero. An Ethernet record takes its first 31 bytes and
// zero-fills whatever is missing.
void TstWbSendCfg::loadRule_data()
{
    QTest::addColumn<SendCfgLayout>("layout");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("hasRecord");
    QTest::addColumn<QByteArray>("expected"); // packed form of the record read

    const QByteArray zeroUsb(32, '\0');
    const QByteArray zeroEth(31, '\0');
    QTest::newRow("empty: no record, USB")
        << SendCfgLayout::Usb << QByteArray() << false << QByteArray();
    QTest::newRow("empty: no record, Eth")
        << SendCfgLayout::Eth << QByteArray() << false << QByteArray();
    QTest::newRow("USB 31 bytes -> all zero")
        << SendCfgLayout::Usb << kUsbExample.left(31) << true << zeroUsb;
    QTest::newRow("USB 33 bytes -> all zero")
        << SendCfgLayout::Usb << kUsbExample + '\x01' << true << zeroUsb;
    QTest::newRow("USB 32 bytes taken") << SendCfgLayout::Usb << kUsbExample << true << kUsbExample;
    QTest::newRow("Eth longer: first 31 taken")
        << SendCfgLayout::Eth << kEthExample + QByteArray(9, '\x7F') << true << kEthExample;
    QByteArray shortEth = kEthExample.left(5);
    QTest::newRow("Eth shorter: rest zero")
        << SendCfgLayout::Eth << shortEth << true << shortEth + zeroEth.mid(5);
    // Nothing checks which layout wrote the record. Every field after the auto-increment byte is
    // read one byte early, from the USB echo byte onward.
    QTest::newRow("Eth reads a USB record as its own layout")
        << SendCfgLayout::Eth << kUsbExample << true << kUsbExample.left(31);
}

void TstWbSendCfg::loadRule()
{
    QFETCH(SendCfgLayout, layout);
    QFETCH(QByteArray, stored);
    QFETCH(bool, hasRecord);
    QFETCH(QByteArray, expected);
    const std::optional<SendCfg_t> r = unpackSendCfg(stored, layout);
    QCOMPARE(r.has_value(), hasRecord);
    // The result is packed again so that expected can be written as plain bytes rather than field
    // by field.
    if (hasRecord) QCOMPARE(packSendCfg(*r, layout).toHex(' '), expected.toHex(' '));
}

void TstWbSendCfg::header_data()
{
    QTest::addColumn<SendCfgLayout>("layout");
    QTest::addColumn<bool>("ext");
    QTest::addColumn<bool>("rmt");
    QTest::addColumn<int>("len");
    QTest::addColumn<int>("hdr");
    // The rows give the bit positions. For USB, extended is 0x20, remote is 0x10 and the length
    // sits in the low four bits, so "both" with length 15 is 0x20|0x10|0x0F = 0x3F. For Ethernet,
    // extended is 0x80 and remote is 0x40, so ext with length 8 is 0x88.
    QTest::newRow("USB ext") << SendCfgLayout::Usb << true << false << 8 << 0x28;
    QTest::newRow("USB rmt") << SendCfgLayout::Usb << false << true << 0 << 0x10;
    QTest::newRow("USB both") << SendCfgLayout::Usb << true << true << 15 << 0x3F;
    QTest::newRow("Eth ext") << SendCfgLayout::Eth << true << false << 8 << 0x88;
    QTest::newRow("Eth rmt") << SendCfgLayout::Eth << false << true << 0 << 0x40;
    QTest::newRow("Eth std data") << SendCfgLayout::Eth << false << false << 3 << 0x03;
}

void TstWbSendCfg::header()
{
    QFETCH(SendCfgLayout, layout);
    QFETCH(bool, ext);
    QFETCH(bool, rmt);
    QFETCH(int, len);
    QFETCH(int, hdr);
    QCOMPARE(int(makePktHdr(ext, rmt, len, layout)), hdr);
    QCOMPARE(pktHdrExt(quint8(hdr), layout), ext);
    QCOMPARE(pktHdrRmt(quint8(hdr), layout), rmt);
    // pktHdrLen takes no layout: both layouts keep the length in the same low bits.
    QCOMPARE(pktHdrLen(quint8(hdr)), len);
    // The other layout's flag bits mean nothing here.
    const SendCfgLayout other =
        layout == SendCfgLayout::Usb ? SendCfgLayout::Eth : SendCfgLayout::Usb;
    // With no length, the other layout's flags alone are 0xC0 (Ethernet) or 0x30 (USB). Neither
    // has this layout's flag bits set, so both reads must come out false.
    const quint8 foreign = makePktHdr(true, true, 0, other);
    QVERIFY(!pktHdrExt(foreign, layout));
    QVERIFY(!pktHdrRmt(foreign, layout));
}

// The GUI-less main runs the slots under a QCoreApplication, which is enough because no widgets
// are involved.
QTEST_GUILESS_MAIN(TstWbSendCfg)
#include "tst_wb_sendcfg.moc"
