/*
 * Data-driven Qt tests for the text helpers that check and reshape IPv4 and MAC strings, and
 * convert dotted IPv4 text to and from a 32-bit value. Each `_data` slot declares columns and
 * rows. QTest runs the slot of the same name without the suffix once per row, which fetches the
 * row with QFETCH and compares it with the helper's result. In these tables an empty expected
 * string marks input that the helper rejects.
 */
#include "core/eth/EthAddress.h"

#include <QTest>

class TstEthAddress : public QObject
{
    Q_OBJECT
private slots:
    void isValidIp_data();
    void isValidIp();
    void simplifyIpStr_data();
    void simplifyIpStr();
    void formatIpStr_data();
    void formatIpStr();
    void formatMacStr_data();
    void formatMacStr();
    void ipv4RoundTrip();
};

void TstEthAddress::isValidIp_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "192.168.1.20" << true;
    QTest::newRow("zeros") << "0.0.0.0" << true;
    QTest::newRow("broadcast") << "255.255.255.255" << true;
    QTest::newRow("leading zeros") << "010.001.000.255" << true;
    QTest::newRow("256") << "1.2.3.256" << false;
    QTest::newRow("three parts") << "1.2.3" << false;
    QTest::newRow("five parts") << "1.2.3.4.5" << false;
    QTest::newRow("empty part") << "1..3.4" << false;
    QTest::newRow("sign") << "1.2.3.+4" << false;
    QTest::newRow("blank") << "1.2.3. 4" << false;
    QTest::newRow("empty") << "" << false;
}

void TstEthAddress::isValidIp()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(is_valid_ip(text), valid);
}

// Leading zeros are stripped, so "001" becomes "1". When isMask is false, a last part of 0 or 255
// gives an empty result, but the same text passes unchanged as a mask. A first part of 0 is kept.
// A four-digit part fails even though "0001" fits in range.
void TstEthAddress::simplifyIpStr_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isMask");
    QTest::addColumn<QString>("expected");
    QTest::newRow("leading zeros") << "192.168.001.010" << false << "192.168.1.10";
    QTest::newRow("all zero address") << "0.0.0.0" << false << "";
    QTest::newRow("network address") << "10.1.1.0" << false << "";
    QTest::newRow("broadcast address") << "10.1.1.255" << false << "";
    QTest::newRow("192.168.1.255 address") << "192.168.1.255" << false << "";
    QTest::newRow("192.168.1.255 mask") << "192.168.1.255" << true << "192.168.1.255";
    QTest::newRow("mask") << "255.255.255.0" << true << "255.255.255.0";
    QTest::newRow("host 1") << "10.1.1.1" << false << "10.1.1.1";
    QTest::newRow("host 254") << "10.1.1.254" << false << "10.1.1.254";
    QTest::newRow("first part 0") << "0.1.1.1" << false << "0.1.1.1";
    QTest::newRow("part over 255") << "10.256.1.1" << false << "";
    QTest::newRow("four digits") << "10.0001.1.1" << false << "";
    QTest::newRow("letter") << "10.a.1.1" << false << "";
    QTest::newRow("empty part") << "10..1.1" << false << "";
    QTest::newRow("three parts") << "10.1.1" << false << "";
    QTest::newRow("empty") << "" << true << "";
    QTest::newRow("blank") << " 10.1.1.1" << false << "";
}

void TstEthAddress::simplifyIpStr()
{
    QFETCH(QString, text);
    QFETCH(bool, isMask);
    QFETCH(QString, expected);
    // The `::` prefix is needed because the slot with the same name hides the free function inside
    // the class scope.
    QCOMPARE(::simplifyIpStr(text, isMask), expected);
}

void TstEthAddress::formatIpStr_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isMask");
    QTest::addColumn<QString>("expected");
    QTest::newRow("address") << "192.168.1.10" << false << "192.168.001.010";
    QTest::newRow("mask") << "255.255.255.0" << true << "255.255.255.000";
    QTest::newRow("zero address") << "0.0.0.0" << false << "000.000.000.000";
    QTest::newRow("zero address padded") << "000.00.0.000" << false << "000.000.000.000";
    QTest::newRow("zero mask") << "0.0.0.0" << true << "000.000.000.000";
    QTest::newRow("0.0.0.1") << "0.0.0.1" << false << "000.000.000.001";
    QTest::newRow("network address") << "192.168.1.0" << false << "";
    QTest::newRow("three parts") << "1.2.3" << false << "";
    QTest::newRow("five parts") << "1.2.3.4.5" << false << "";
    QTest::newRow("zero with four digits") << "0000.0.0.0" << false << "";
    QTest::newRow("empty") << "" << false << "";
}

void TstEthAddress::formatIpStr()
{
    QFETCH(QString, text);
    QFETCH(bool, isMask);
    QFETCH(QString, expected);
    QCOMPARE(::formatIpStr(text, isMask), expected);
}

// Six decimal parts from 0 to 255 become two-digit upper-case hex joined by dots: 124 gives 7C and
// 10 gives 0A. Input already in hex or split by colons fails.
void TstEthAddress::formatMacStr_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("example") << "004.124.022.014.002.151"
                             << "04.7C.16.0E.02.97";
    QTest::newRow("short parts") << "0.1.2.10.255.16"
                                 << "00.01.02.0A.FF.10";
    QTest::newRow("part over 255") << "004.124.022.014.002.256"
                                   << "";
    QTest::newRow("five parts") << "004.124.022.014.002"
                                << "";
    QTest::newRow("seven parts") << "1.2.3.4.5.6.7"
                                 << "";
    QTest::newRow("hex input") << "04.7C.16.0E.02.97"
                               << "";
    QTest::newRow("colons") << "04:7C:16:0E:02:97"
                            << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TstEthAddress::formatMacStr()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(::formatMacStr(text), expected);
}

void TstEthAddress::ipv4RoundTrip()
{
    QCOMPARE(ipv4FromText(QStringLiteral("192.168.1.50")), 0xC0A80132u);
    QCOMPARE(ipv4ToText(0xC0A80132u), QStringLiteral("192.168.1.50"));
    QCOMPARE(ipv4FromText(QStringLiteral("192.168.1")), 0u);
}

QTEST_GUILESS_MAIN(TstEthAddress)
#include "tst_eth_address.moc"
