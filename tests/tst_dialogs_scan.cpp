// The gateway dialog against a gateway played on loopback: adapter binding, the scan and its
// table, selection enabling, the management messages on the wire, choosing the gateway.
#include "support/Wine.h"
#include "tst_dialogs_peer.h"

#include "gui/WinBoot.h"
#include "gui/WinScan.h"
#include "gui/widgets/MyLabel.h"
#include "gui/widgets/TableWidget.h"
#include "platform/Diag.h"
#include "core/eth/EthLink.h"
#include "core/settings/GClass.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace
{

// The MAC field is six decimal bytes of three digits each. scanFillsTable expects them as hex, so
// 004.124.022.014.002.151 becomes 04.7C.16.0E.02.97. It also expects STATIC to show as N and
// DHCP_ON as Y. The name "gw-a" keeps its dash in the table.
const QByteArray kReplyFull =
    "HELLO_PN-192.168.1.12-255.255.255.0-192.168.1.1-192.168.1.1-STATIC-004.124.022.014.002.151"
    "-V2.1-gw-a-END";
// Eight fields: no version, no name.
const QByteArray kReplyShort =
    "HELLO_PN-192.168.1.13-255.255.255.0-192.168.1.1-192.168.1.1-DHCP_ON-004.124.022.014.002.152"
    "-END";

const QString kLoopback = QStringLiteral("127.0.0.1");

} // namespace

// All tests share one dialog, link and gateway peer, and they run in declaration order.
// firstShowBindsSavedAdapter therefore has to come first, since it shows the dialog, and later
// tests build on the state that earlier ones leave behind.
class TstDialogsScan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void firstShowBindsSavedAdapter();
    void scanFillsTable();
    void scanFailures_data();
    void scanFailures();
    void escapeStopsScanOnly();
    void selectionEnablesCommands();
    void ledMessageOnWire_data();
    void ledMessageOnWire();
    void commands_data();
    void commands();
    void rebootWaitsForCurrentGateway();
    void portField_data();
    void portField();
    void chooseGateway_data();
    void chooseGateway();
    void firmwareDialogAlignedAndModal();
    void firstAdapterEntryDisablesCommands();

private:
    template <typename T> T *child(const char *name) const
    {
        return m_dlg->findChild<T *>(QLatin1String(name));
    }
    QPushButton *button(const char *name) const { return child<QPushButton>(name); }
    QString bar() const { return child<MyLabel>("msgBar")->message(); }
    TableWidget *table() const { return child<TableWidget>("tableDevList"); }

    void press(const char *name);
    // Shows the dialog and waits until the adapter refresh has bound the loopback adapter.
    bool showAndWaitForBind();
    // A scan answered by the given replies.
    void scanWith(const QList<QByteArray> &replies);
    void selectRow(int row);
    QStringList rowTexts(int row) const;

    std::unique_ptr<GClass> m_g;
    std::unique_ptr<EthLink> m_link;
    std::unique_ptr<WinScan> m_dlg;
    LoopbackPeer m_gateway;
};

// The gateway peer listens on a free loopback port, and that port becomes MQTT_IOT_PORT, where
// scans and commands are sent. The dialog is built here but not shown, so the adapter bind happens
// in the first test.
void TstDialogsScan::initTestCase()
{
    m_g = std::make_unique<GClass>(FrontEndKind::Eth);
    m_g->g_local_ip = kLoopback;
    QString error;
    QVERIFY2(m_gateway.start(kLoopback, 0, &error), qPrintable(error));
    m_link = std::make_unique<EthLink>(*m_g);
    m_link->MQTT_IOT_BCIP = kLoopback;
    m_g->MQTT_IOT_PORT = m_gateway.port();
    m_dlg = std::make_unique<WinScan>(*m_link, nullptr);
    m_dlg->resize(960, 520);
}

void TstDialogsScan::cleanupTestCase()
{
    m_dlg.reset();
    m_gateway.stop();
}

// Fails the test on a missing or disabled button instead of clicking a button that would ignore
// the click.
void TstDialogsScan::press(const char *name)
{
    QPushButton *b = button(name);
    QVERIFY2(b, name);
    QVERIFY2(b->isEnabled(), name);
    QTest::mousePress(b, Qt::LeftButton);
    QTest::mouseRelease(b, Qt::LeftButton);
}

bool TstDialogsScan::showAndWaitForBind()
{
    bool bound = false;
    setDiagSink([&bound](const QString &line) {
        if (line == QLatin1String("my_socket_init: 127.0.0.1:0")) bound = true;
    });
    m_dlg->show();
    const bool ok = QTest::qWaitFor([&] { return bound; }, 5000);
    setDiagSink({});
    return ok;
}

// The script answers only the scan request, with all the replies. press blocks until the scan
// ends, and the script is then cleared, so later datagrams are recorded but get no answer.
void TstDialogsScan::scanWith(const QList<QByteArray> &replies)
{
    m_gateway.setScript([replies](const QByteArray &request) {
        return request == "HELLO_MODBUS_MQTT_GATEWAY-END" ? replies : QList<QByteArray>();
    });
    m_gateway.clearReceived();
    press("btnRefreshDevList");
    m_gateway.setScript({});
}

// Clears the old selection first, so the selection handlers see exactly one selected row whose
// current cell is in column 1.
void TstDialogsScan::selectRow(int row)
{
    table()->clearSelection();
    table()->setCurrentCell(row, 1);
    table()->selectRow(row);
}

// A missing item counts as an empty string, so emptied rows can still be compared.
QStringList TstDialogsScan::rowTexts(int row) const
{
    QStringList out;
    for (int c = 0; c < table()->columnCount(); ++c) {
        const QTableWidgetItem *item = table()->item(row, c);
        out << (item ? item->text() : QString());
    }
    return out;
}

// Checks the state before the first show (header text with the port, port field), then shows the
// dialog and waits for the bind. After that only scanning and boot mode are enabled, until a row
// is selected.
void TstDialogsScan::firstShowBindsSavedAdapter()
{
    QVERIFY(!(m_dlg->windowFlags() & Qt::WindowContextHelpButtonHint));
    for (QPushButton *b : m_dlg->findChildren<QPushButton *>())
        QVERIFY2(!b->autoDefault() && !b->isDefault(), qPrintable(b->objectName()));
    QCOMPARE(button("btnRefreshDevList")->shortcut(), QKeySequence(Qt::Key_F5));
    QCOMPARE(table()->horizontalHeaderItem(1)->text(),
             QStringLiteral("IP地址(:%1)").arg(m_g->MQTT_IOT_PORT));
    QCOMPARE(m_dlg->portText(), QStringLiteral("55556"));

    QVERIFY(showAndWaitForBind());
    QCOMPARE(bar(), QStringLiteral("请确保设备当前处于正常工作模式(非BOOT升级模式)!"));
    auto *combo = child<QComboBox>("comboNic");
    QCOMPARE(combo->itemText(0), QStringLiteral("请选择合适的网卡..."));
    QVERIFY(combo->currentText().startsWith(QStringLiteral("127.0.0.1       (")));
    QVERIFY(combo->lineEdit() && combo->lineEdit()->isReadOnly());
    QCOMPARE(m_link->g_connected, 1);
    QVERIFY(m_link->g_udpSocket);
    QCOMPARE(m_link->g_udpSocket->localAddress(), kLoopback);
    QVERIFY(m_link->g_udpSocket->localPort() != 56789); // the refresh re-bound at a free port
    QVERIFY(button("btnRefreshDevList")->isEnabled());
    QVERIFY(button("btnBootMode")->isEnabled());
    for (const char *name :
         {"btnModifyDevIP", "btnModifyDevName", "btnSetToCurrDev", "btnReboot", "btnSignalLED"})
        QVERIFY2(!button(name)->isEnabled(), name);
}

void TstDialogsScan::scanFillsTable()
{
    QVERIFY(m_dlg->isVisible());
    QElapsedTimer timer;
    timer.start();
    scanWith({kReplyFull, kReplyShort});
    // Both replies come at once; the scan then ends after one empty second.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));

    // Exactly one scan request goes out, with no repeat.
    QCOMPARE(m_gateway.received(), QList<QByteArray>{"HELLO_MODBUS_MQTT_GATEWAY-END"});
    QCOMPARE(bar(), QStringLiteral("刷新设备列表OK!"));
    QCOMPARE(m_dlg->serverAddr_list.size(), 2);
    QCOMPARE(m_dlg->is_busy, 0);
    QVERIFY(button("btnRefreshDevList")->isEnabled());
    QCOMPARE(table()->rowCount(), 2);
    QCOMPARE(rowTexts(0), QStringList({"1", "192.168.1.12", "255.255.255.0", "192.168.1.1",
                                       "192.168.1.1", "N", "04.7C.16.0E.02.97", "V2.1", "gw-a"}));
    QCOMPARE(rowTexts(1), QStringList({"2", "192.168.1.13", "255.255.255.0", "192.168.1.1",
                                       "192.168.1.1", "Y", "04.7C.16.0E.02.98", "???", "???"}));
    const QTableWidgetItem *cell = table()->item(0, 1);
    QCOMPARE(cell->textAlignment(), int(Qt::AlignCenter));
    QVERIFY(!(cell->flags() & Qt::ItemIsEditable));
}

void TstDialogsScan::scanFailures_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("records");

    // A bad first reply fails the scan with no records. A bad datagram after a good one ends the
    // collection, and the scan still succeeds. A reply with only seven fields is skipped, and the
    // bar keeps the text of the scan in progress.
    QTest::newRow("first reply fails the end check")
        << QList<QByteArray>{"HELLO"} << QStringLiteral("刷新设备列表失败! (返回结尾非法 (HELLO))")
        << 0;
    QTest::newRow("bad datagram after a good one ends quietly")
        << QList<QByteArray>{kReplyFull, "garbage"} << QStringLiteral("刷新设备列表OK!") << 1;
    QTest::newRow("seven fields: ignored, bar keeps the scan's text")
        << QList<QByteArray>{"HELLO_PN-1.2.3.4-255.0.0.0-1.1.1.1-2.2.2.2-STATIC-END"}
        << QStringLiteral("正在查找网关, 按ESC可终止...") << 0;
}

void TstDialogsScan::scanFailures()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QString, message);
    QFETCH(int, records);

    scanWith(replies);
    QCOMPARE(bar(), message);
    QCOMPARE(m_dlg->serverAddr_list.size(), records);
    if (records == 0) {
        // The rows stay, emptied, until a scan collects records again.
        QVERIFY(!table()->item(0, 1));
    }
}

void TstDialogsScan::escapeStopsScanOnly()
{
    // Idle: Escape neither closes the dialog nor changes anything.
    QTest::keyClick(m_dlg.get(), Qt::Key_Escape);
    QVERIFY(m_dlg->isVisible());

    QElapsedTimer timer;
    timer.start();
    // Escape arrives 200 ms into the blocked scan. With no replies, only Escape can end it within
    // the 4 s bound checked below.
    QTimer::singleShot(200, m_dlg.get(), [this] { QTest::keyClick(m_dlg.get(), Qt::Key_Escape); });
    scanWith({}); // nobody answers
    QCOMPARE(bar(), QStringLiteral("刷新设备列表失败! (用户按了ESC键!)"));
    QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(m_dlg->isVisible());
    QCOMPARE(m_dlg->is_busy, 0);
    QVERIFY(button("btnRefreshDevList")->isEnabled());
}

// Row 1 is on DHCP, so changing its IP stays disabled while the other four commands turn on. Row 0
// fills in the address fields and the name. Clearing the selection disables all five commands
// again.
void TstDialogsScan::selectionEnablesCommands()
{
    scanWith({kReplyFull, kReplyShort});
    auto *name = child<QLineEdit>("editDevName");

    name->setText(QStringLiteral("kept"));
    selectRow(1);
    QCOMPARE(child<QLineEdit>("editIP")->text(), QStringLiteral("192.168.1.13"));
    QCOMPARE(name->text(), QStringLiteral("kept"));  // the record has no name fields
    QVERIFY(!button("btnModifyDevIP")->isEnabled()); // on DHCP
    for (const char *b : {"btnModifyDevName", "btnSetToCurrDev", "btnReboot", "btnSignalLED"})
        QVERIFY2(button(b)->isEnabled(), b);

    selectRow(0);
    QCOMPARE(child<QLineEdit>("editIP")->text(), QStringLiteral("192.168.1.12"));
    QCOMPARE(child<QLineEdit>("editNetmask")->text(), QStringLiteral("255.255.255.0"));
    QCOMPARE(child<QLineEdit>("editGateway")->text(), QStringLiteral("192.168.1.1"));
    QCOMPARE(child<QLineEdit>("editDNS")->text(), QStringLiteral("192.168.1.1"));
    QCOMPARE(name->text(), QStringLiteral("gw-a"));
    QVERIFY(button("btnModifyDevIP")->isEnabled());

    table()->clearSelection();
    for (const char *b :
         {"btnModifyDevIP", "btnModifyDevName", "btnSetToCurrDev", "btnReboot", "btnSignalLED"})
        QVERIFY2(!button(b)->isEnabled(), b);
}

void TstDialogsScan::ledMessageOnWire_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("message");

    QTest::newRow("bad name: sent without it")
        << QStringLiteral("1abc")
        << QByteArray("SIGNAL_LED-192.168.001.023-255.255.255.000-192.168.001.001-"
                      "192.168.001.001-004.124.022.014.002.151-END")
        << QStringLiteral("设备名输入非法!");
    QTest::newRow("valid name") << QStringLiteral("gw-a")
                                << QByteArray(
                                       "SIGNAL_LED-192.168.001.023-255.255.255.000-192.168.001.001-"
                                       "192.168.001.001-004.124.022.014.002.151-gw-a-END")
                                << QStringLiteral("正在闪指示灯..");
}

void TstDialogsScan::ledMessageOnWire()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, sent);
    QFETCH(QString, message);

    scanWith({kReplyFull});
    selectRow(0);
    child<QLineEdit>("editIP")->setText(QStringLiteral("192.168.1.23"));
    child<QLineEdit>("editDevName")->setText(name);
    m_gateway.clearReceived();
    // Any datagram gets the answer SIGNAL_LED-OK.
    m_gateway.setScript([](const QByteArray &) { return QList<QByteArray>{"SIGNAL_LED-OK"}; });
    press("btnSignalLED");
    m_gateway.setScript({});

    QCOMPARE(m_gateway.received(), QList<QByteArray>{sent});
    QCOMPARE(bar(), message); // success adds nothing to the bar
    QVERIFY(button("btnSignalLED")->isEnabled());
}

// An empty "sent" means the input check refused the command before anything left. " gw 2 " goes
// out as "gw 2": the outer blanks are trimmed and the inner one kept. A .255 address and a name
// with a tab or only blanks are refused. A reboot accepts any reply.
void TstDialogsScan::commands_data()
{
    QTest::addColumn<QByteArray>("btn");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("reply"); // empty: the gateway stays silent
    QTest::addColumn<QByteArray>("sent");  // empty: nothing may be sent
    QTest::addColumn<QString>("message");

    const QString ip = QStringLiteral("192.168.1.12");
    const QByteArray mac = "004.124.022.014.002.151";
    QTest::newRow("LED: bad reply") << QByteArray("btnSignalLED") << ip << "gw" << QByteArray("BAD")
                                    << QByteArray("SIGNAL_LED-192.168.001.012-255.255.255.000-"
                                                  "192.168.001.001-192.168.001.001-" +
                                                  mac + "-gw-END")
                                    << QStringLiteral("闪烁请求失败! 返回结尾非法 (BAD)");
    QTest::newRow("LED: no reply") << QByteArray("btnSignalLED") << ip << "gw" << QByteArray()
                                   << QByteArray("SIGNAL_LED-192.168.001.012-255.255.255.000-"
                                                 "192.168.001.001-192.168.001.001-" +
                                                 mac + "-gw-END")
                                   << QStringLiteral("闪烁请求失败! 等待回复超时!");
    QTest::newRow("LED: bad IP") << QByteArray("btnSignalLED") << "1.2.3"
                                 << "gw" << QByteArray("OK") << QByteArray()
                                 << QStringLiteral("IP地址输入非法!");
    QTest::newRow("IP: saved") << QByteArray("btnModifyDevIP") << ip << " gw 2 "
                               << QByteArray("SUCC")
                               << QByteArray("MODIFY_IP_ADDRESS-192.168.001.012-255.255.255.000-"
                                             "192.168.001.001-192.168.001.001-" +
                                             mac + "-gw 2-END")
                               << QStringLiteral("修改IP成功: 请稍后重新扫描...");
    QTest::newRow("IP: broadcast address")
        << QByteArray("btnModifyDevIP") << "192.168.1.255"
        << "gw" << QByteArray("OK") << QByteArray() << QStringLiteral("IP地址为空或非法!");
    QTest::newRow("name: saved") << QByteArray("btnModifyDevName") << ip << "Hall 3"
                                 << QByteArray("OK")
                                 << QByteArray("MODIFY_DEV_NAME-" + mac + "-Hall 3-END")
                                 << QStringLiteral("修改设备名成功: 请稍后重新扫描...");
    QTest::newRow("name: tab inside")
        << QByteArray("btnModifyDevName") << ip << "a\tb" << QByteArray("OK") << QByteArray()
        << QStringLiteral("设备名包含非法字符!");
    QTest::newRow("name: empty") << QByteArray("btnModifyDevName") << ip << "  " << QByteArray("OK")
                                 << QByteArray() << QStringLiteral("设备名为空!");
    QTest::newRow("name: bad reply")
        << QByteArray("btnModifyDevName") << ip << "gw" << QByteArray("NO")
        << QByteArray("MODIFY_DEV_NAME-" + mac + "-gw-END")
        << QStringLiteral("修改设备名失败: 返回结尾非法 (NO)");
    QTest::newRow("reboot: any reply")
        << QByteArray("btnReboot") << ip << "gw" << QByteArray("whatever")
        << QByteArray("REBOOT-" + mac + "-END")
        << QStringLiteral("发送重启指令成功: 设备正在重启, "
                          "请稍后重新扫描...");
}

void TstDialogsScan::commands()
{
    QFETCH(QByteArray, btn);
    QFETCH(QString, ip);
    QFETCH(QString, name);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, sent);
    QFETCH(QString, message);

    scanWith({kReplyFull});
    selectRow(0);
    child<QLineEdit>("editIP")->setText(ip);
    child<QLineEdit>("editDevName")->setText(name);
    m_gateway.clearReceived();
    m_gateway.setScript([reply](const QByteArray &) {
        return reply.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{reply};
    });
    press(btn.constData());
    m_gateway.setScript({});
    QTest::qWait(50); // anything sent has reached the gateway by now

    QCOMPARE(bar(), message);
    QCOMPARE(m_gateway.received(), sent.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{sent});
    // Each command enables its button again when it finishes, whether it succeeded or failed.
    QVERIFY(button(btn.constData())->isEnabled());
}

void TstDialogsScan::rebootWaitsForCurrentGateway()
{
    TVR_SKIP_UNDER_WINE_ADDRESS_BIND(); // the gateway answers from 127.0.0.9
    scanWith({kReplyFull});
    selectRow(0);

    // The current gateway answers from its own address, after another gateway whose reply
    // would fail the decoding if it were taken.
    m_link->g_deviceIP = QStringLiteral("127.0.0.9");
    // The dialog's port is read now because the adapter refresh bound the socket to a free port.
    const quint16 dialogPort = m_link->g_udpSocket->localPort();
    m_gateway.setScript([](const QByteArray &) { return QList<QByteArray>{"\xff\xfe"}; });
    std::thread late([dialogPort] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        UdpSocket s;
        if (s.open() && s.bind(QStringLiteral("127.0.0.9"), 0))
            s.sendTo("REBOOT-OK", QStringLiteral("127.0.0.1"), dialogPort);
    });
    press("btnReboot");
    late.join();
    m_gateway.setScript({});
    // Clears the device address so later tests do not wait for 127.0.0.9.
    m_link->g_deviceIP.clear();

    QCOMPARE(bar(), QStringLiteral("发送重启指令成功: 设备正在重启, 请稍后重新扫描..."));
}

void TstDialogsScan::portField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("monitPort");

    QTest::newRow("in range") << QStringLiteral("12345") << qint64(12345);
    // Typing 9999 leaves the field showing it, but the stored port keeps its old value.
    QTest::newRow("below 10000 stays unfinished") << QStringLiteral("9999") << qint64(55556);
}

void TstDialogsScan::portField()
{
    QFETCH(QString, typed);
    QFETCH(qint64, monitPort);

    // Every row starts from 55556, so the expected value does not depend on the previous row.
    m_g->g_monit_port = 55556;
    auto *edit = child<QLineEdit>("editPort");
    edit->clear();
    QTest::keyClicks(edit, typed);
    QSignalSpy accepted(m_dlg.get(), &QDialog::accepted);
    QTest::keyClick(edit, Qt::Key_Return);

    QCOMPARE(m_g->g_monit_port, monitPort);
    QCOMPARE(m_dlg->portText(), typed);
    QCOMPARE(accepted.count(), 0); // Return in an edit field chooses nothing
    QVERIFY(m_dlg->isVisible());
}

void TstDialogsScan::chooseGateway_data()
{
    QTest::addColumn<QString>("how");
    QTest::addRow("double-click") << QStringLiteral("double-click");
    QTest::addRow("button") << QStringLiteral("button");
    QTest::addRow("Return in the table") << QStringLiteral("return");
    QTest::addRow("Enter in the table") << QStringLiteral("enter");
}

void TstDialogsScan::chooseGateway()
{
    QFETCH(QString, how);

    // Choosing a gateway accepts and hides the dialog, so rows after the first show it again and
    // wait for the bind.
    if (!m_dlg->isVisible()) QVERIFY(showAndWaitForBind());
    scanWith({kReplyFull, kReplyShort});
    // Cleared so that the comparison below proves this row set the selection.
    m_dlg->serverAddr_selected.clear();
    selectRow(1);
    QSignalSpy accepted(m_dlg.get(), &QDialog::accepted);

    if (how == QLatin1String("double-click")) {
        const QRect cell = table()->visualItemRect(table()->item(1, 2));
        // The view takes a double-click only on the cell that the first click pressed.
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, cell.center());
    } else if (how == QLatin1String("button")) {
        press("btnSetToCurrDev");
    } else {
        // Key clicks reach the table only when it has focus, and focus needs the window to be
        // active.
        m_dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_dlg.get()));
        table()->setFocus();
        QVERIFY(table()->hasFocus());
        QTest::keyClick(table(), how == QLatin1String("return") ? Qt::Key_Return : Qt::Key_Enter);
    }

    QCOMPARE(accepted.count(), 1);
    // The selection is the whole record of the chosen row, and its first field is the IP.
    QCOMPARE(m_dlg->serverAddr_selected, m_dlg->serverAddr_list.at(1));
    QCOMPARE(m_dlg->serverAddr_selected.first(), QStringLiteral("192.168.1.13"));
    QVERIFY(!m_dlg->isVisible());

    // Without a row that has a record, the button only asks for one.
    QVERIFY(showAndWaitForBind());
    // "HELLO" fails the end check, so no records remain. The slot is called directly because
    // press() would stop at a button that is disabled when nothing is selected.
    scanWith({"HELLO"});
    table()->setCurrentCell(-1, -1);
    m_dlg->serverAddr_selected.clear();
    m_dlg->on_btnSetToCurrDev_pressed();
    QCOMPARE(bar(), QStringLiteral("请先选择一个设备..."));
    QVERIFY(m_dlg->serverAddr_selected.isEmpty());
    QVERIFY(m_dlg->isVisible());
}

void TstDialogsScan::firmwareDialogAlignedAndModal()
{
    QPointer<WinBoot> seen;
    bool scanEnabled = true;
    QRect bootFrame;
    // press blocks while the firmware dialog runs. At 200 ms the timer checks that the firmware
    // dialog is modal and the scan dialog disabled, records the firmware dialog's frame and closes
    // it, which lets press return. If no firmware dialog exists yet, bootFrame stays invalid and
    // the check after press fails.
    QTimer::singleShot(200, m_dlg.get(), [&] {
        seen = m_dlg->findChild<WinBoot *>();
        if (!seen) return;
        scanEnabled = m_dlg->isEnabled();
        bootFrame = seen->frameGeometry();
        QVERIFY(seen->isModal());
        QVERIFY(seen->isEnabled());
        seen->close();
    });
    press("btnBootMode");

    QVERIFY(bootFrame.isValid());
    QVERIFY(!scanEnabled);
    // The firmware dialog opens with its right and top edges on those of the scan dialog.
    QCOMPARE(bootFrame.right(), m_dlg->frameGeometry().right());
    QCOMPARE(bootFrame.top(), m_dlg->frameGeometry().top());
    QVERIFY(!seen); // destroyed when closed
    QVERIFY(m_dlg->isEnabled());
    QCOMPARE(bar(), QStringLiteral("请确保设备当前处于正常工作模式(非BOOT升级模式)!"));
}

void TstDialogsScan::firstAdapterEntryDisablesCommands()
{
    auto *combo = child<QComboBox>("comboNic");
    const int loopbackEntry = combo->currentIndex();
    QVERIFY(loopbackEntry > 0);

    combo->setCurrentIndex(0);
    QVERIFY(!button("btnRefreshDevList")->isEnabled());
    QVERIFY(!button("btnBootMode")->isEnabled());
    QCOMPARE(m_link->g_udpSocket->localAddress(), QStringLiteral("0.0.0.0"));
    QVERIFY(m_g->g_local_ip.isEmpty());

    combo->setCurrentIndex(loopbackEntry);
    QVERIFY(button("btnRefreshDevList")->isEnabled());
    QCOMPARE(m_g->g_local_ip, kLoopback);
}

QTEST_MAIN(TstDialogsScan)
#include "tst_dialogs_scan.moc"
