/*
 * Tests the TFTP packet builders and parser, the TftpUpload state machine that sends a file in
 * numbered DATA blocks, and the boot probe reply handler. The packet helpers are compared byte for
 * byte. Each upload test feeds onDatagram fake replies, each with a source address and port, and
 * checks the Action it returns: send a DATA packet, ignore, finish or fail. Other tests check
 * timeouts, user abort, socket errors and the wait lengths returned by waitSeconds.
 * handleBootProbeReply and bootProbeText are checked for the text they show and the ACK they
 * build.
 */
#include "core/eth/TftpProtocol.h"
#include "core/eth/TftpUpload.h"
#include "gui/CoreTexts.h"

#include <QTest>

namespace
{

// Source address and port of the fake gateway replies in most upload tests.
const QString kGw = QStringLiteral("192.168.0.1");
constexpr quint16 kGwPort = 3001;

// Fills byte i with i * 7 + 3 cut to a char, so byte 1 is 10, and slices at different offsets
// compare unequal.
QByteArray fileOf(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char(i * 7 + 3);
    return b;
}

QByteArray ack(quint16 n)
{
    return tftpAck(n);
}

// Builds an ERROR packet by hand: opcode 5, the code big-endian, the text, then a zero byte. Code
// 1 with "x" gives 00 05 00 01 78 00.
QByteArray errorPacket(quint16 code, const QByteArray &text)
{
    QByteArray b("\x00\x05", 2);
    b.append(char(code >> 8)).append(char(code & 0xFF)).append(text).append('\0');
    return b;
}

using Kind = TftpUpload::ActionKind;

} // namespace

class TstFirmwareTftp : public QObject
{
    Q_OBJECT
private slots:
    void writeRequest();
    void readRequest();
    void dataAndAck();
    void parseHeader();

    void uploadExactMultiple();
    void uploadShortLastBlock();
    void uploadIgnoresOtherPeers();
    void uploadIgnoresUnexpectedPackets();
    void uploadErrorPacket();
    void uploadOptionAck();
    void uploadDeviceFilter();
    void uploadBlock65536Fails();
    void uploadFailures_data();
    void uploadFailures();
    void uploadWaits();

    void probeReply_data();
    void probeReply();
};

void TstFirmwareTftp::writeRequest()
{
    // Only the base name of the path is sent, followed by the mode and a tsize option that holds
    // the decimal file size, each ending in a zero byte. That is 2 + 8 + 6 + 6 + 5 = 27 bytes.
    QByteArray expected("\x00\x02", 2);
    expected += QByteArray("app.bin\0octet\0tsize\0"
                           "1000\0",
                           25);
    QCOMPARE(tftpWriteRequest(QStringLiteral("/some/folder/app.bin"), 1000).toHex(),
             expected.toHex());
    // A UTF-8 name is sent as UTF-8.
    QVERIFY(
        tftpWriteRequest(QStringLiteral("固件.bin"), 5)
            .startsWith(QByteArray("\x00\x02", 2) + QStringLiteral("固件.bin").toUtf8() + '\0'));
}

void TstFirmwareTftp::readRequest()
{
    // A read request for read.mac in octet mode with no options: 2 + 9 + 6 = 17 bytes.
    QCOMPARE(tftpReadRequest(), QByteArray("\x00\x01read.mac\0octet\0", 17));
}

void TstFirmwareTftp::dataAndAck()
{
    // The block number is big-endian, so block 0x0102 puts bytes 01 02 after opcode 00 03.
    QCOMPARE(tftpData(0x0102, "ab"), QByteArray("\x00\x03\x01\x02"
                                                "ab",
                                                6));
    // An empty payload still gives the full 4-byte header.
    QCOMPARE(tftpData(1, QByteArray()), QByteArray("\x00\x03\x00\x01", 4));
    QCOMPARE(tftpAck(0xFFFF), QByteArray("\x00\x04\xFF\xFF", 4));
}

void TstFirmwareTftp::parseHeader()
{
    TftpHeader h;
    EthError error;
    QVERIFY(parseTftpHeader(QByteArray("\x00\x05\x00\x01"
                                       "File",
                                       8),
                            &h, &error));
    QCOMPARE(h.opcode, quint16(5));
    QCOMPARE(h.number, quint16(1));
    QCOMPARE(h.rest, QByteArray("File"));
    // Three bytes are less than the 4-byte header, so parsing fails with TftpReplyShort, and the
    // text shows the length 3.
    QVERIFY(!parseTftpHeader(QByteArray("\x00\x04\x00", 3), &h, &error));
    QCOMPARE(error.code, EthErrc::TftpReplyShort);
    QCOMPARE(ethErrorText(error), QStringLiteral("回复数据包过短 (3字节)"));
}

void TstFirmwareTftp::uploadExactMultiple()
{
    const QByteArray file = fileOf(1024);
    TftpUpload up(file, 512);

    // ACK 0 answers the write request and starts block 1. Progress is the bytes sent over the file
    // size: 512 / 1024 = 50.
    auto a = up.onDatagram(kGw, kGwPort, ack(0));
    QCOMPARE(a.kind, Kind::SendData);
    QCOMPARE(a.block, quint16(1));
    QCOMPARE(a.port, kGwPort);
    QCOMPARE(a.packet, tftpData(1, file.left(512)));
    QCOMPARE(up.progress(), 50);

    a = up.onDatagram(kGw, kGwPort, ack(1));
    QCOMPARE(a.kind, Kind::SendData);
    QCOMPARE(a.packet, tftpData(2, file.mid(512)));
    QCOMPARE(up.progress(), 100);

    // A file that is an exact multiple of the block size ends with an empty block.
    a = up.onDatagram(kGw, kGwPort, ack(2));
    QCOMPARE(a.kind, Kind::SendData);
    QCOMPARE(a.packet, tftpData(3, QByteArray()));

    // Only the ACK of the empty closing block ends the upload with Ok.
    a = up.onDatagram(kGw, kGwPort, ack(3));
    QCOMPARE(a.kind, Kind::Finished);
    QCOMPARE(a.result, int(TftpUpload::Ok));
    QCOMPARE(tftpActionText(QStringLiteral("固件升级"), a),
             QStringLiteral("固件升级: 文件发送完成!"));
    QVERIFY(up.done());
    // Once done, even a repeat of the last ACK is ignored.
    QCOMPARE(up.onDatagram(kGw, kGwPort, ack(3)).kind, Kind::Ignore);
}

void TstFirmwareTftp::uploadShortLastBlock()
{
    const QByteArray file = fileOf(1000);
    TftpUpload up(file, 512);
    QCOMPARE(up.onDatagram(kGw, kGwPort, ack(0)).block, quint16(1));
    // 512 / 1000 = 51.2 is shown as 51. The truncation also shows in uploadBlock65536Fails, where
    // 99.998 becomes 99.
    QCOMPARE(up.progress(), 51);
    const auto a = up.onDatagram(kGw, kGwPort, ack(1));
    QCOMPARE(a.packet, tftpData(2, file.mid(512)));
    // The last block holds 1000 - 512 = 488 bytes. Being shorter than 512, it ends the file, so
    // ACK 2 finishes with no empty block.
    QCOMPARE(a.packet.size(), 4 + 488);
    QCOMPARE(up.progress(), 100);
    QCOMPARE(up.onDatagram(kGw, kGwPort, ack(2)).kind, Kind::Finished);
}

void TstFirmwareTftp::uploadIgnoresOtherPeers()
{
    TftpUpload up(fileOf(1000), 512);
    // Before the first DATA every reply's source becomes the peer: the last one wins.
    QCOMPARE(
        up.onDatagram(QStringLiteral("192.168.0.9"), 4000, QByteArray("\x00\x09\x00\x00", 4)).kind,
        Kind::Ignore);
    // The source port of the reply that starts DATA becomes the port that later DATA goes to.
    QCOMPARE(up.onDatagram(kGw, kGwPort, ack(0)).port, kGwPort);
    // ACK 1 from another port, then from another address: ignored.
    QCOMPARE(up.onDatagram(kGw, kGwPort + 1, ack(1)).kind, Kind::Ignore);
    QCOMPARE(up.onDatagram(QStringLiteral("192.168.0.2"), kGwPort, ack(1)).kind, Kind::Ignore);
    // Ignored ACKs send nothing, so the last block sent stays 1.
    QCOMPARE(up.lastBlockSent(), quint16(1));
    // The right ACK continues.
    const auto a = up.onDatagram(kGw, kGwPort, ack(1));
    QCOMPARE(a.kind, Kind::SendData);
    QCOMPARE(a.block, quint16(2));
    QCOMPARE(a.port, kGwPort);
}

void TstFirmwareTftp::uploadIgnoresUnexpectedPackets()
{
    // 2000 bytes need four blocks, so nothing here reaches the end of the file.
    TftpUpload up(fileOf(2000), 512);
    QCOMPARE(up.onDatagram(kGw, kGwPort, ack(0)).block, quint16(1));
    // A repeated ACK 0, an ACK from the future, an OACK after DATA, a DATA packet: all ignored,
    // nothing is sent again.
    QCOMPARE(up.onDatagram(kGw, kGwPort, ack(0)).kind, Kind::Ignore);
    QCOMPARE(up.onDatagram(kGw, kGwPort, ack(2)).kind, Kind::Ignore);
    QCOMPARE(up.onDatagram(kGw, kGwPort,
                           QByteArray("\x00\x06tsize\0"
                                      "2000\0",
                                      13))
                 .kind,
             Kind::Ignore);
    QCOMPARE(up.onDatagram(kGw, kGwPort, tftpData(1, "x")).kind, Kind::Ignore);
    // Ignored packets leave the state as it was: ACK 1 still brings block 2.
    QCOMPARE(up.onDatagram(kGw, kGwPort, ack(1)).block, quint16(2));
}

void TstFirmwareTftp::uploadErrorPacket()
{
    TftpUpload up(fileOf(100), 512);
    // An ERROR before any DATA fails the upload with ErrorPacket.
    const auto a = up.onDatagram(kGw, kGwPort, errorPacket(1, "File not found"));
    QCOMPARE(a.kind, Kind::Failed);
    QCOMPARE(a.result, int(TftpUpload::ErrorPacket));
    // The gateway's closing zero byte is part of the shown text.
    QCOMPARE(tftpActionText(QStringLiteral("固件升级"), a),
             QStringLiteral("固件升级失败: (blk-1, File not found") + QChar(0) + QLatin1Char(')'));

    // Undecodable bytes are left out; after DATA only the peer's ERROR counts.
    TftpUpload up2(fileOf(1000), 512);
    up2.onDatagram(kGw, kGwPort, ack(0));
    QCOMPARE(up2.onDatagram(kGw, kGwPort + 1, errorPacket(2, "x")).kind, Kind::Ignore);
    const auto b = up2.onDatagram(kGw, kGwPort, errorPacket(3, "Disk\xff full"));
    QCOMPARE(tftpActionText(QStringLiteral("升级"), b),
             QStringLiteral("升级失败: (blk-3, Disk full") + QChar(0) + QLatin1Char(')'));
}

void TstFirmwareTftp::uploadOptionAck()
{
    const QByteArray file = fileOf(600);
    TftpUpload up(file, 512);
    // An OACK (opcode 6) carrying tsize is taken in place of ACK 0, and its source port 4444
    // becomes the peer port.
    const auto a = up.onDatagram(kGw, 4444,
                                 QByteArray("\x00\x06tsize\0"
                                            "600\0",
                                            12));
    QCOMPARE(a.kind, Kind::SendData);
    QCOMPARE(a.block, quint16(1));
    QCOMPARE(a.port, quint16(4444));
    QCOMPARE(a.packet, tftpData(1, file.left(512)));
    // 600 bytes leave 88 for block 2. That block is short, so ACK 2 finishes.
    QCOMPARE(up.onDatagram(kGw, 4444, ack(1)).block, quint16(2));
    QCOMPARE(up.onDatagram(kGw, 4444, ack(2)).kind, Kind::Finished);
}

void TstFirmwareTftp::uploadDeviceFilter()
{
    // The third argument fixes the only address whose replies are taken.
    TftpUpload up(fileOf(10), 512, kGw);
    QCOMPARE(up.onDatagram(QStringLiteral("192.168.0.7"), kGwPort, ack(0)).kind, Kind::Ignore);
    // Zero means no block has been sent yet.
    QCOMPARE(up.lastBlockSent(), quint16(0));
    QCOMPARE(up.onDatagram(kGw, kGwPort, ack(0)).kind, Kind::SendData);
}

void TstFirmwareTftp::uploadBlock65536Fails()
{
    // Block size 1 and a 65536-byte file: block 65535 is full, so block 65536 would follow.
    const QByteArray file = fileOf(65536);
    // With one byte per block, 65536 bytes would need a block number of 65536, which does not fit
    // in 16 bits.
    TftpUpload up(file, 1);
    TftpUpload::Action a = up.onDatagram(kGw, kGwPort, ack(0));
    // Each ACK n must bring block n + 1, from block 1 up to block 65534.
    for (quint32 n = 1; n < 65535; ++n) {
        if (a.kind != Kind::SendData || a.block != n)
            QFAIL(qPrintable(QStringLiteral("block %1 not sent").arg(n)));
        a = up.onDatagram(kGw, kGwPort, ack(quint16(n)));
    }
    QCOMPARE(a.kind, Kind::SendData);
    QCOMPARE(a.block, quint16(65535));
    QCOMPARE(a.packet, tftpData(65535, file.mid(65534, 1)));
    // 65535 / 65536 is truncated to 99.
    QCOMPARE(up.progress(), 99);
    a = up.onDatagram(kGw, kGwPort, ack(65535));
    QCOMPARE(a.kind, Kind::Failed);
    QCOMPARE(a.result, int(TftpUpload::OtherFailure));
    QVERIFY2(
        tftpActionText(QStringLiteral("固件升级"), a).startsWith(QStringLiteral("固件升级失败: ")),
        qPrintable(tftpActionText(QStringLiteral("固件升级"), a)));
    // No wrap to block 0 afterwards.
    QCOMPARE(up.onDatagram(kGw, kGwPort, ack(0)).kind, Kind::Ignore);
}

// Rows give a failure path (which), the expected result code, and either the exact text or an
// empty string, which means only the prefix and length are checked.
void TstFirmwareTftp::uploadFailures_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    QTest::newRow("time-out") << 0 << -2 << "固件升级失败: 等待回复超时!";
    QTest::newRow("escape") << 1 << -3 << "固件升级失败: 用户中断!";
    QTest::newRow("would block") << 2 << -2 << "固件升级: 网络连接超时!";
    QTest::newRow("socket error") << 3 << -5 << "固件升级失败: Network is unreachable (101)";
    // The text of a short reply includes the parse error, so the row gives no exact message.
    QTest::newRow("short reply") << 4 << -5 << "";
}

void TstFirmwareTftp::uploadFailures()
{
    QFETCH(int, which);
    QFETCH(int, result);
    QFETCH(QString, message);
    TftpUpload up(fileOf(1000), 512);
    TftpUpload::Action a;
    switch (which) {
    case 0:
        a = up.onTimeout();
        break;
    case 1:
        a = up.onUserAbort();
        break;
    case 2:
        a = up.onSocketError(QString(), true);
        break;
    case 3:
        a = up.onSocketError(QStringLiteral("Network is unreachable (101)"), false);
        break;
    default:
        a = up.onDatagram(kGw, kGwPort, QByteArray("\x00\x04\x00", 3));
        break;
    }
    QCOMPARE(a.kind, Kind::Failed);
    QCOMPARE(a.result, result);
    if (message.isEmpty())
        QVERIFY(tftpActionText(QStringLiteral("固件升级"), a)
                    .startsWith(QStringLiteral("固件升级失败: ")) &&
                tftpActionText(QStringLiteral("固件升级"), a).size() > 8);
    else
        QCOMPARE(tftpActionText(QStringLiteral("固件升级"), a), message);
    // Each failure path leaves the upload done.
    QVERIFY(up.done());
}

void TstFirmwareTftp::uploadWaits()
{
    TftpUpload up(fileOf(1000), 512);
    // With no datagram yet, an argument of 0 gives 8 seconds. A nonzero argument is returned
    // unchanged.
    QCOMPARE(up.waitSeconds(0), 8);
    QCOMPARE(up.waitSeconds(5), 5);
    // Any datagram ends the first wait, even one that is ignored.
    up.onDatagram(kGw, kGwPort, QByteArray("\x00\x09\x00\x00", 4));
    // After the first datagram, the default wait drops to 3 seconds.
    QCOMPARE(up.waitSeconds(0), 3);
    QCOMPARE(up.waitSeconds(5), 5);
}

void TstFirmwareTftp::probeReply_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("ack");
    // Only the first 17 characters of the payload are shown as the MAC, so XYZ is cut. The ACK
    // repeats block number 1.
    QTest::newRow("opcode 3, 20 characters")
        << QByteArray("\x00\x03\x00\x01"
                      "11-22-33-44-55-66XYZ",
                      24)
        << "查找升级设备..OK! (ip=192.168.0.1 mac=11-22-33-44-55-66)"
        << QByteArray("\x00\x04\x00\x01", 4);
    // An ERROR reply is shown whole and gets no ACK.
    QTest::newRow("ERROR shown whole")
        << QByteArray("\x00\x05\x00\x01"
                      "File not found",
                      18)
        << "查找升级设备..OK! (192.168.0.1 File not found)" << QByteArray();
    // The ACK repeats block 0x1234, and the undecodable byte is dropped from the MAC text.
    QTest::newRow("undecodable bytes left out")
        << QByteArray("\x00\x03\x12\x34"
                      "\xff"
                      "AA-BB",
                      10)
        << "查找升级设备..OK! (ip=192.168.0.1 mac=AA-BB)" << QByteArray("\x00\x04\x12\x34", 4);
    // A 2-byte datagram is too short for a header, so a failure text is shown and no ACK is built.
    QTest::newRow("short") << QByteArray("\x00\x03", 2) << "" << QByteArray();
}

void TstFirmwareTftp::probeReply()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, message);
    QFETCH(QByteArray, ack);
    // 7000 is the reply's source port, which the ACK must go back to.
    const BootProbeReply r = handleBootProbeReply(kGw, 7000, datagram);
    if (message.isEmpty())
        QVERIFY2(bootProbeText(r).startsWith(QStringLiteral("ping设备IP失败: ")),
                 qPrintable(bootProbeText(r)));
    else
        QCOMPARE(bootProbeText(r), message);
    QCOMPARE(r.ack, ack);
    // ackPort is checked only for rows that expect an ACK.
    if (!ack.isEmpty()) QCOMPARE(r.ackPort, quint16(7000));
}

QTEST_GUILESS_MAIN(TstFirmwareTftp)
#include "tst_firmware_tftp.moc"
