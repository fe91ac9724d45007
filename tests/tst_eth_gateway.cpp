/*
 * Tests the gateway discovery and configuration layer. It parses HELLO_PN replies into records and
 * device-table cells, and checks the marker that ends a command reply. It covers DiscoveryScan,
 * which gathers replies until a wait fails, and the building of SIGNAL_LED, MODIFY_IP_ADDRESS,
 * MODIFY_DEV_NAME and REBOOT texts from typed fields and a MAC. It also checks the adapter
 * selection list. Failures come back as EthError values and are compared through ethErrorText, so
 * each expected string is the user-visible message. The anonymous-namespace helpers supply one
 * well-formed reply, one valid field set and the MAC that every command carries.
 */
#include "core/eth/DiscoveryScan.h"
#include "core/eth/GatewayProtocol.h"
#include "gui/CoreTexts.h"
#include "platform/AdapterList.h"

#include <QTest>

namespace
{

// The fields between HELLO_PN and END are IP, mask, gateway, DNS, DHCP mode, MAC in decimal-dot
// form and version, followed by the name. Because the name "gw-a" itself contains a dash, it is
// parsed as two fields.
const QString kReplyA = QStringLiteral(
    "HELLO_PN-192.168.1.12-255.255.255.0-192.168.1.1-192.168.1.1-STATIC-004.124.022.014.002.151"
    "-V2.1-gw-a-END");

// The row index changes only column 0, which shows row + 1, so row 4 gives "5".
QStringList rowTexts(const GatewayRecord &record, int row)
{
    QStringList cells;
    for (int c = 0; c < GatewayProto::kDeviceTableColumns; ++c)
        cells << deviceTableCellText(record, row, c);
    return cells;
}

// These addresses are valid in short form. Commands built from them send each address padded to
// three digits per part.
GatewayFields typedFields(const QString &name)
{
    return {QStringLiteral("192.168.1.23"), QStringLiteral("255.255.255.0"),
            QStringLiteral("192.168.1.1"), QStringLiteral("192.168.1.1"), name};
}

// This is the same MAC as in kReplyA. Commands send it in this decimal form, while the table shows
// it in hex.
const QString kMac = QStringLiteral("004.124.022.014.002.151");

} // namespace

class TstEthGateway : public QObject
{
    Q_OBJECT
private slots:
    void discoveryText();
    void replyToTableRow();
    void eightFieldReply();
    void replyForm_data();
    void replyForm();
    void endCheck_data();
    void endCheck();
    void invalidUtf8Reply();

    void scanCollectsUntilTimeout();
    void scanFirstReplyFailures_data();
    void scanFirstReplyFailures();
    void scanLaterBadReplyEndsQuietly();

    void signalLedMessage();
    void ledValidation_data();
    void ledValidation();
    void modifyIpMessage_data();
    void modifyIpMessage();
    void modifyNameMessage_data();
    void modifyNameMessage();
    void rebootMessage();
    void devNamePattern_data();
    void devNamePattern();
    void commandAddress();

    void adapterCombo();
    void adapterComboWithoutSavedAddress();
};

void TstEthGateway::discoveryText()
{
    QCOMPARE(discoveryMessage(), QByteArray("HELLO_MODBUS_MQTT_GATEWAY-END"));
}

// The record drops the HELLO_PN and END markers and maps STATIC to "N", leaving nine fields. The
// table row shows the MAC in hex and joins the two name fields back with a dash.
void TstEthGateway::replyToTableRow()
{
    const GatewayRecord record = parseDiscoveryReply(kReplyA);
    QCOMPARE(record, (QStringList{"192.168.1.12", "255.255.255.0", "192.168.1.1", "192.168.1.1",
                                  "N", "004.124.022.014.002.151", "V2.1", "gw", "a"}));
    QCOMPARE(rowTexts(record, 0),
             (QStringList{"1", "192.168.1.12", "255.255.255.0", "192.168.1.1", "192.168.1.1", "N",
                          "04.7C.16.0E.02.97", "V2.1", "gw-a"}));
    QCOMPARE(deviceTableCellText(record, 4, 0), QStringLiteral("5"));
    QCOMPARE(recordDevName(record), QStringLiteral("gw-a"));
    QVERIFY(recordAllowsIpChange(record));
}

void TstEthGateway::eightFieldReply()
{
    const GatewayRecord record =
        parseDiscoveryReply(QStringLiteral("HELLO_PN-10.0.0.7-255.0.0.0-10.0.0.1-10.0.0.1-DHCP_ON-"
                                           "bad.mac-END"));
    QCOMPARE(record.size(), 6);
    QCOMPARE(rowTexts(record, 1), (QStringList{"2", "10.0.0.7", "255.0.0.0", "10.0.0.1", "10.0.0.1",
                                               "Y", "bad.mac", "???", "???"}));
    QVERIFY(recordDevName(record).isNull()); // the name field keeps its text
    QVERIFY(!recordAllowsIpChange(record));
}

// These rows show that the DHCP column is "Y" only for DHCP_ON and IP_DYNAMIC, and the case
// matters, so "dhcp" gives "N". The first field only needs to start with HELLO_PN ("HELLO_PN2"
// passes, "HELLO" does not). A reply with seven parts is rejected.
void TstEthGateway::replyForm_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("dhcp"); // empty: not of the discovery form
    QTest::newRow("STATIC") << kReplyA << "N";
    QTest::newRow("DHCP_ON") << QString(kReplyA).replace("STATIC", "DHCP_ON") << "Y";
    QTest::newRow("DYNAMIC") << QString(kReplyA).replace("STATIC", "IP_DYNAMIC") << "Y";
    QTest::newRow("lower-case dhcp") << QString(kReplyA).replace("STATIC", "dhcp") << "N";
    QTest::newRow("prefix only") << QString(kReplyA).replace("HELLO_PN", "HELLO_PN2") << "N";
    QTest::newRow("seven fields") << "HELLO_PN-1.2.3.4-255.0.0.0-1.2.3.1-1.2.3.1-STATIC-END"
                                  << "";
    QTest::newRow("other first field") << QString(kReplyA).replace("HELLO_PN", "HELLO") << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TstEthGateway::replyForm()
{
    QFETCH(QString, reply);
    QFETCH(QString, dhcp);
    const GatewayRecord record = parseDiscoveryReply(reply);
    if (dhcp.isEmpty()) {
        QVERIFY(record.isEmpty());
    } else {
        // This size check comes first so that at(4) is in range.
        QVERIFY(record.size() >= 6);
        QCOMPARE(record.at(4), dhcp);
    }
}

// A reply passes when it carries OK, SUCC or END in upper case, and SUCC counts even in the middle
// of the text. Any other reply gives a failure that quotes the reply in parentheses, even when it
// is empty.
void TstEthGateway::endCheck_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("failure"); // empty: accepted
    QTest::newRow("OK") << "SIGNAL_LED_OK"
                        << "";
    QTest::newRow("SUCC inside") << "xxSUCCxx"
                                 << "";
    QTest::newRow("END") << "a-END"
                         << "";
    QTest::newRow("lower case") << "ok"
                                << "返回结尾非法 (ok)";
    QTest::newRow("HELLO") << "HELLO"
                           << "返回结尾非法 (HELLO)";
    QTest::newRow("empty") << ""
                           << "返回结尾非法 ()";
}

void TstEthGateway::endCheck()
{
    QFETCH(QString, reply);
    QFETCH(QString, failure);
    EthError got;
    // The text and byte entry points must agree on both the verdict and the message for every row.
    QCOMPARE(checkReplyEnd(reply, &got), failure.isEmpty());
    QCOMPARE(ethErrorText(got), failure);
    EthError viaBytes;
    QCOMPARE(acceptCommandReply(reply.toUtf8(), &viaBytes), failure.isEmpty());
    QCOMPARE(ethErrorText(viaBytes), failure);
}

void TstEthGateway::invalidUtf8Reply()
{
    EthError failure;
    // C3 followed by 28 is not valid UTF-8. The error names the bad byte as 0xc3 and gives its
    // zero-based offset, which is 2 here.
    QVERIFY(!acceptCommandReply(QByteArray("OK\xC3\x28", 4), &failure));
    QCOMPARE(failure.code, EthErrc::ReplyNotUtf8);
    QVERIFY(ethErrorText(failure).contains(QStringLiteral("0xc3")));
    QVERIFY(ethErrorText(failure).contains(QStringLiteral("position 2")));
    // Multi-byte text that is valid passes.
    QVERIFY(acceptCommandReply(QStringLiteral("设备OK").toUtf8(), &failure));
}

void TstEthGateway::scanCollectsUntilTimeout()
{
    DiscoveryScan scan;
    // The scan waits 8 seconds for a first reply, and only 1 second for each reply after that.
    QCOMPARE(scan.waitSeconds(), 8);
    QCOMPARE(scan.onReply(kReplyA.toUtf8()), DiscoveryScan::Accepted);
    QCOMPARE(scan.waitSeconds(), 1);
    // The same gateway answering twice is listed twice.
    QCOMPARE(scan.onReply(kReplyA.toUtf8()), DiscoveryScan::Accepted);
    QVERIFY(!scan.finished());
    // Only a failed wait ends the scan, and a time-out after accepted replies still counts as
    // success.
    scan.onFailure(EthError{EthErrc::WaitTimedOut});
    QVERIFY(scan.finished());
    QCOMPARE(scan.records().size(), 2);
    QCOMPARE(scan.records().at(0), scan.records().at(1));
    QCOMPARE(scanResultText(scan), QStringLiteral("刷新设备列表OK!"));
}

void TstEthGateway::scanFirstReplyFailures_data()
{
    QTest::addColumn<QByteArray>("reply"); // empty: the wait itself failed with 'waitFailure'
    QTest::addColumn<int>("waitFailure");  // an EthErrc
    QTest::addColumn<QString>("message");
    // The window's stop hook gives "用户按了ESC键!", which the scan reports as it came.
    QTest::newRow("no gateway") << QByteArray() << int(EthErrc::WaitTimedOut)
                                << "刷新设备列表失败! (等待回复超时!)";
    QTest::newRow("escape") << QByteArray() << int(EthErrc::WaitStopped)
                            << "刷新设备列表失败! (用户按了ESC键!)";
    QTest::newRow("HELLO") << QByteArray("HELLO") << int(EthErrc::None)
                           << "刷新设备列表失败! (返回结尾非法 (HELLO))";
}

void TstEthGateway::scanFirstReplyFailures()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, waitFailure);
    QFETCH(QString, message);
    DiscoveryScan scan;
    if (reply.isEmpty())
        scan.onFailure(EthError{EthErrc(waitFailure), 0, 0, 0, QStringLiteral("用户按了ESC键!")});
    else
        QCOMPARE(scan.onReply(reply), DiscoveryScan::Ended);
    QVERIFY(scan.finished());
    QVERIFY(scan.records().isEmpty());
    QCOMPARE(scanResultText(scan), message);
}

void TstEthGateway::scanLaterBadReplyEndsQuietly()
{
    {
        // Once a record exists, a bad reply ends the scan but keeps the record and the success
        // text.
        DiscoveryScan scan;
        QCOMPARE(scan.onReply(kReplyA.toUtf8()), DiscoveryScan::Accepted);
        QCOMPARE(scan.onReply("garbage"), DiscoveryScan::Ended);
        QCOMPARE(scan.records().size(), 1);
        QCOMPARE(scanResultText(scan), QStringLiteral("刷新设备列表OK!"));
    }
    {
        // A first reply of seven fields is ignored; the time-out after it is not reported.
        DiscoveryScan scan;
        QCOMPARE(scan.onReply("HELLO_PN-1.2.3.4-255.0.0.0-1.2.3.1-1.2.3.1-STATIC-END"),
                 DiscoveryScan::Ignored);
        // An ignored reply still moves the scan to the short 1-second wait.
        QCOMPARE(scan.waitSeconds(), 1);
        scan.onFailure(EthError{EthErrc::WaitTimedOut});
        QVERIFY(scan.records().isEmpty());
        QCOMPARE(scanResultText(scan), QString());
    }
}

void TstEthGateway::signalLedMessage()
{
    // Each address is padded to three digits per part, and the MAC and name are added as given,
    // followed by END.
    const GatewayCommand cmd = buildSignalLedMessage(typedFields(QStringLiteral("gw-1")), kMac);
    QVERIFY(cmd.ok());
    QVERIFY(!cmd.notice);
    QCOMPARE(cmd.message, QByteArray("SIGNAL_LED-192.168.001.023-255.255.255.000-192.168.001.001-"
                                     "192.168.001.001-004.124.022.014.002.151-gw-1-END"));
}

void TstEthGateway::ledValidation_data()
{
    QTest::addColumn<int>("field"); // 0 ip, 1 mask, 2 gateway, 3 dns, 4 name
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("notice");
    QTest::newRow("ip") << 0 << "192.168.1.0"
                        << "IP地址输入非法!"
                        << "";
    QTest::newRow("mask") << 1 << "255.255.256.0"
                          << "子网掩码输入非法!"
                          << "";
    QTest::newRow("gateway") << 2 << "192.168.1"
                             << "网关地址输入非法!"
                             << "";
    QTest::newRow("dns") << 3 << "x"
                         << "DNS地址输入非法!"
                         << "";
    QTest::newRow("zero gateway ok") << 2 << "0.0.0.0"
                                     << ""
                                     << "";
    QTest::newRow("name 1abc") << 4 << "1abc"
                               << ""
                               << "设备名输入非法!";
    QTest::newRow("empty name") << 4 << ""
                                << ""
                                << "设备名输入非法!";
    QTest::newRow("name with blank") << 4 << " gw"
                                     << ""
                                     << "设备名输入非法!";
}

void TstEthGateway::ledValidation()
{
    QFETCH(int, field);
    QFETCH(QString, value);
    QFETCH(QString, error);
    QFETCH(QString, notice);
    GatewayFields f = typedFields(QStringLiteral("gw"));
    // The array order must match the field numbers given in the column comment.
    QString *targets[] = {&f.ip, &f.mask, &f.gateway, &f.dns, &f.name};
    *targets[field] = value;
    const GatewayCommand cmd = buildSignalLedMessage(f, kMac);
    QCOMPARE(ethErrorText(cmd.error), error);
    QCOMPARE(ethErrorText(cmd.notice), notice);
    if (!error.isEmpty()) {
        QVERIFY(cmd.message.isEmpty());
    } else if (!notice.isEmpty()) {
        // Sent without the name field.
        QVERIFY(cmd.message.endsWith("-004.124.022.014.002.151-END"));
    }
}

void TstEthGateway::modifyIpMessage_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("notice");
    const QByteArray head = "MODIFY_IP_ADDRESS-192.168.001.023-255.255.255.000-192.168.001.001-"
                            "192.168.001.001-004.124.022.014.002.151-";
    // The name is trimmed but keeps its inner blanks, and it is not checked against the LED
    // pattern, so "1abc" passes. A name that is blank after trimming gives a notice and a message
    // with no name. A tab or DEL character is an error and produces no message.
    QTest::newRow("name trimmed") << "192.168.1.23"
                                  << "  gw a " << head + "gw a-END"
                                  << ""
                                  << "";
    QTest::newRow("name not matched to the LED pattern") << "192.168.1.23"
                                                         << "1abc" << head + "1abc-END"
                                                         << ""
                                                         << "";
    QTest::newRow("empty name") << "192.168.1.23"
                                << "   " << head + "END"
                                << ""
                                << "设备名为空!";
    QTest::newRow("tab in name") << "192.168.1.23"
                                 << "gw\ta" << QByteArray() << "设备名包含非法字符!"
                                 << "";
    QTest::newRow("DEL in name") << "192.168.1.23"
                                 << "gw\x7f" << QByteArray() << "设备名包含非法字符!"
                                 << "";
    QTest::newRow("empty ip") << ""
                              << "gw" << QByteArray() << "IP地址为空或非法!"
                              << "";
}

void TstEthGateway::modifyIpMessage()
{
    QFETCH(QString, ip);
    QFETCH(QString, name);
    QFETCH(QByteArray, message);
    QFETCH(QString, error);
    QFETCH(QString, notice);
    GatewayFields f = typedFields(name);
    f.ip = ip;
    const GatewayCommand cmd = buildModifyIpMessage(f, kMac);
    QCOMPARE(cmd.message, message);
    QCOMPARE(ethErrorText(cmd.error), error);
    QCOMPARE(ethErrorText(cmd.notice), notice);
}

void TstEthGateway::modifyNameMessage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("error");
    // Outer blanks are trimmed and non-ASCII letters pass, with the message encoded as UTF-8.
    // Unlike MODIFY_IP_ADDRESS, an empty name here is an error.
    QTest::newRow("plain")
        << " 站点-1 "
        << QStringLiteral("MODIFY_DEV_NAME-004.124.022.014.002.151-站点-1-END").toUtf8() << "";
    QTest::newRow("empty") << " " << QByteArray() << "设备名为空!";
    QTest::newRow("tab inside") << "a\tb" << QByteArray() << "设备名包含非法字符!";
}

void TstEthGateway::modifyNameMessage()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, message);
    QFETCH(QString, error);
    const GatewayCommand cmd = buildModifyDevNameMessage(name, kMac);
    QCOMPARE(cmd.message, message);
    QCOMPARE(ethErrorText(cmd.error), error);
}

void TstEthGateway::rebootMessage()
{
    QCOMPARE(buildRebootMessage(kMac), QByteArray("REBOOT-004.124.022.014.002.151-END"));
}

void TstEthGateway::devNamePattern_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    // A valid name starts with an ASCII letter and continues with ASCII letters, digits,
    // underscores or dashes.
    QTest::newRow("letters") << "gw" << true;
    QTest::newRow("mixed") << "Gw_1-a" << true;
    QTest::newRow("one letter") << "x" << true;
    QTest::newRow("digit first") << "1abc" << false;
    QTest::newRow("underscore first") << "_a" << false;
    QTest::newRow("blank") << "a b" << false;
    QTest::newRow("non-ASCII letter") << "gé" << false;
    QTest::newRow("empty") << "" << false;
}

void TstEthGateway::devNamePattern()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(isValidDevName(name), valid);
}

void TstEthGateway::commandAddress()
{
    // With a second argument of 2, the scanned address is kept. With 1, or with an empty address,
    // commands go to 255.255.255.255.
    QCOMPARE(commandAddressAfterScan(QStringLiteral("192.168.1.12"), 2),
             QStringLiteral("192.168.1.12"));
    QCOMPARE(commandAddressAfterScan(QStringLiteral("192.168.1.12"), 1),
             QStringLiteral("255.255.255.255"));
    QCOMPARE(commandAddressAfterScan(QString(), 3), QStringLiteral("255.255.255.255"));
}

void TstEthGateway::adapterCombo()
{
    // The first adapter is left out of the list. The zero-address adapter is kept but disabled,
    // and it is placed after the adapters that have addresses.
    const QList<AdapterInfo> adapters{
        {"0.0.0.0", "Microsoft Wi-Fi Direct Virtual Adapter"},
        {"0.0.0.0", "USB Ethernet"},
        {"192.168.1.20", "Intel Ethernet"},
        {"10.0.0.5", "Second NIC"},
    };
    const AdapterCombo combo =
        buildAdapterCombo(adapters, QStringLiteral("192.168.1.20"), adapterPromptText());
    QStringList texts;
    QList<bool> enabled;
    for (const AdapterComboEntry &e : combo.entries) {
        texts << e.text;
        enabled << e.enabled;
    }
    QCOMPARE(texts,
             (QStringList{"请选择合适的网卡...", "192.168.1.20    (Intel Ethernet)",
                          "10.0.0.5        (Second NIC)", "0.0.0.0         (USB Ethernet)"}));
    QCOMPARE(enabled, (QList<bool>{true, true, true, false}));
    // Index 1 is the adapter whose address matches the saved one, counted after the prompt entry.
    QCOMPARE(combo.currentIndex, 1);
}

void TstEthGateway::adapterComboWithoutSavedAddress()
{
    // When two adapters share the saved address, the later one is selected (index 2). An empty or
    // unmatched saved address gives -1, and with no adapters only the prompt entry remains.
    const QList<AdapterInfo> adapters{{"10.0.0.5", "A"}, {"10.0.0.5", "B"}};
    QCOMPARE(
        buildAdapterCombo(adapters, QStringLiteral("10.0.0.5"), adapterPromptText()).currentIndex,
        2);
    QCOMPARE(buildAdapterCombo(adapters, QString(), adapterPromptText()).currentIndex, -1);
    QCOMPARE(
        buildAdapterCombo(adapters, QStringLiteral("10.0.0.6"), adapterPromptText()).currentIndex,
        -1);
    QCOMPARE(buildAdapterCombo({}, QString(), adapterPromptText()).entries.size(), 1);
}

QTEST_GUILESS_MAIN(TstEthGateway)
#include "tst_eth_gateway.moc"
