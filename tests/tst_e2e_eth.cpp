// The real Ethernet main window and gateway dialog, offscreen, against simulated gateways on
// the other side of a veth pair (tests/support/netns-run.sh): adapter choice, discovery by
// broadcast, the management commands as the gateway reads them, choosing the current gateway,
// and CAN frames both ways.
#include "frontend/EthFrontEnd.h"
#include "gui/WinScan.h"
#include "gui/widgets/TableWidget.h"
#include "platform/Diag.h"
#include "platform/UdpSocket.h"
#include "core/settings/FrontEndStore.h"
#include "core/settings/GClass.h"
#include "support/GwSim.h"
#include "support/ProcessCpu.h"
#include "support/WidgetDriver.h"
#include "support/netns.h"
#include "gui/TabViewModel.h"
#include "gui/WinMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <atomic>

#include <functional>

namespace
{

using drive::bar;
using drive::own;
using drive::press;
using drive::settle;

const QString kBroadcast = QStringLiteral("255.255.255.255");
const QString kMac1 = QStringLiteral("004.124.022.014.002.151");
const QString kMac2 = QStringLiteral("004.124.022.014.002.003");

// The three-digit address form the gateways expect.
QString threeDigits(const QString &ip)
{
    QStringList parts = ip.split(QLatin1Char('.'));
    for (QString &p : parts)
        p = p.rightJustified(3, QLatin1Char('0'));
    return parts.join(QLatin1Char('.'));
}

// Gateway 1 answers in full; gateway 2 answers with eight fields (no version, no name), on
// DHCP, a little later so the rows keep their order. 'gw2Disc' "silent" keeps it quiet.
QStringList gatewayArgs(const QString &gw2Disc)
{
    // Both gateways run in one simulator process, told apart by their "ip=" values. Gateway 2
    // leaves out mask, version and name, and its disc-delay holds its answer back, so gateway 1 is
    // always row 0 and gateway 2 row 1 in the scan table.
    return {QStringLiteral("--eth"), QStringLiteral("--gw"),
            QStringLiteral("ip=%1,mask=255.255.255.0,gw=%2,dns=%2,mac=%3,dhcp=STATIC,ver=V2.1,"
                           "name=gw-a")
                .arg(netns::gw1(), netns::host(), kMac1),
            QStringLiteral("--gw"),
            QStringLiteral("ip=%1,mac=%2,dhcp=DHCP_ON,ver=,disc=%3,disc-delay=200")
                .arg(netns::gw2(), kMac2, gw2Disc)};
}

QStringList rowTexts(WinScan &d, int row)
{
    // A cell with no item reads as an empty string, so every row yields columnCount() entries and
    // compares whole against the expected lists.
    auto *t = own<TableWidget>(&d, "tableDevList");
    QStringList out;
    for (int c = 0; c < t->columnCount(); ++c) {
        const QTableWidgetItem *item = t->item(row, c);
        out << (item ? item->text() : QString());
    }
    return out;
}

void selectRow(WinScan &d, int row)
{
    auto *t = own<TableWidget>(&d, "tableDevList");
    // The selection is cleared first so that only 'row' ends up selected. The current cell is
    // moved as well as the selection, because the dialog's commands and field updates follow
    // whichever row is selected.
    t->clearSelection();
    t->setCurrentCell(row, 1);
    t->selectRow(row);
}

} // namespace

class TstE2eEth : public QObject
{
    Q_OBJECT

    GwSim *sim = nullptr;
    // Settings that the store and the main window share. startAll creates it only after the
    // simulator is ready, and cleanup deletes it after the window.
    GClass *g = nullptr;
    FrontEndStore *store = nullptr;
    WinMain *win = nullptr;

    // Simulator on the gateway side, main window on this side. False when either did not
    // come up (the failure is recorded).
    bool startAll(const QStringList &simArgs, const QString &localIp)
    {
        // The checks run inside a lambda because QVERIFY returns from the function it is written
        // in, and that function must return void. startAll then reads the recorded failure
        // instead. Objects created before a failed check stay in the members for cleanup to
        // delete.
        sim = new GwSim;
        [&] {
            QVERIFY(sim->startWrapped(netns::inGateway(), simArgs));
            QVERIFY(sim->waitReady());
            // takeAll returns and removes the simulator's matching lines. An empty result means no
            // gateway bound for broadcasts, and every scan would time out.
            QVERIFY2(!sim->takeAll(QStringLiteral("ready listen ")).isEmpty(),
                     "the simulator hears no broadcasts");
            g = new GClass(FrontEndKind::Eth);
            // An empty address means no adapter is saved. The dialog then opens unbound and waits
            // for a choice in comboNic.
            g->g_local_ip = localIp;
            store = new FrontEndStore(*g);
            win = new WinMain(*g, std::make_unique<EthFrontEnd>(*g));
            QVERIFY(QTest::qWaitForWindowExposed(win));
        }();
        return !QTest::currentTestFailed();
    }

    // The window's gateway link: socket, current gateway, command address.
    EthLink &link() const { return static_cast<EthFrontEnd &>(win->plug()).dev.link(); }

    // Expects an EthDeviceRow in the window's children. The WinScan it returns is the same dialog
    // across openings, so result() and serverAddr_list can still be read after it closes.
    WinScan *scanDialog() const { return win->findChild<EthDeviceRow *>()->winScan(); }

    // Opens the gateway dialog with the connect button and runs 'steps' inside its modal
    // loop once the adapter refresh after the showing has run. The dialog is closed afterwards
    // unless the steps closed it. False when the dialog did not come up or a step failed.
    bool inScanDialog(const std::function<void(WinScan &)> &steps)
    {
        // The refresh re-binds a saved adapter at a free port; with none saved it only fills
        // the adapter list.
        const bool saved = !g->g_local_ip.isEmpty();
        // The diag line the refresh writes when it re-binds the saved adapter at port 0. Seeing it
        // means the refresh has finished before any step runs.
        const QString rebind = QStringLiteral("my_socket_init: %1:0").arg(g->g_local_ip);
        // The diag sink sets this flag and the wait predicate reads it. It is atomic so that the
        // read is well defined even if the sink is called from another thread.
        std::atomic<bool> refreshed{false};
        setDiagSink([&](const QString &line) {
            if (line == rebind) refreshed = true;
        });
        bool ran = false;
        // Queued before the press on purpose. press blocks while the dialog's modal loop runs, and
        // this zero-delay timer fires inside that loop, so 'steps' act on the shown dialog.
        QTimer::singleShot(0, win, [&] {
            WinScan *d = nullptr;
            // Waits up to 5 s for the dialog to be visible and refreshed. With a saved adapter,
            // refreshed means the re-bind line has appeared. With none, it means the adapter list
            // holds more than its placeholder entry.
            const bool up = QTest::qWaitFor(
                [&] {
                    d = scanDialog();
                    if (!d || !d->isVisible()) return false;
                    return saved ? refreshed.load() : own<QComboBox>(d, "comboNic")->count() > 1;
                },
                5000);
            // The sink captures this frame's locals by reference, so it is dropped before 'steps'
            // run and can no longer set the flag.
            setDiagSink({});
            if (up) {
                ran = true;
                steps(*d);
            }
            // The modal loop has to end for press to return. A dialog the steps left open, or one
            // that never got ready, is closed here.
            if (d && d->isVisible()) d->close();
        });
        press(win, "btnDeviceScan");
        setDiagSink({});
        if (!ran) QTest::qFail("the gateway dialog did not come up", __FILE__, __LINE__);
        return !QTest::currentTestFailed();
    }

    // The press blocks until discovery ends. serverAddr_list then holds one record per answering
    // gateway.
    void scan(WinScan &d, int rows)
    {
        press(&d, "btnRefreshDevList");
        // A failed QCOMPARE returns from scan only. Callers find the failure through inScanDialog,
        // which checks QTest::currentTestFailed.
        QCOMPARE(bar(&d), QStringLiteral("刷新设备列表OK!"));
        QCOMPARE(d.serverAddr_list.size(), rows);
    }

    // A scan (with gateway 2 answering when 'both') and the choice of 'row' by its button.
    bool connectTo(int row, bool both)
    {
        // With 'both' set, gateway 2 is switched to answering at runtime before the scan, so 2
        // rows are expected instead of 1.
        const auto scanAndChoose = [&](WinScan &d) {
            if (both)
                QVERIFY(sim->command(QStringLiteral("gw ip=%1 disc=normal").arg(netns::gw2())));
            scan(d, both ? 2 : 1);
            selectRow(d, row);
            press(&d, "btnSetToCurrDev");
            // Choosing a gateway accepts the dialog, so it must already be hidden when the
            // button's press returns.
            QVERIFY(!d.isVisible());
        };
        [&] {
            QVERIFY(inScanDialog(scanAndChoose));
            QCOMPARE(scanDialog()->result(), int(QDialog::Accepted));
            // Row 0 maps to gateway 1 only because gateway 2's delayed answer keeps the row order
            // fixed.
            QCOMPARE(link().g_deviceIP, row == 0 ? netns::gw1() : netns::gw2());
        }();
        return !QTest::currentTestFailed();
    }

    QString mainText(const char *name) const { return own<QLineEdit>(win, name)->text(); }

private slots:
    void initTestCase()
    {
        // whyNotInside returns an empty string when the test runs inside the prepared network
        // namespaces. Otherwise its text becomes the skip reason for the whole test case.
        const QString why = netns::whyNotInside();
        if (!why.isEmpty()) QSKIP(qPrintable(why));
        // GwSim starts the simulator that TVR_GWSIM names, so without it no test could run.
        QVERIFY2(!qEnvironmentVariableIsEmpty("TVR_GWSIM"), "TVR_GWSIM names the simulator");
    }

    void cleanup()
    {
        setDiagSink({}); // a failed test may leave a sink that points into its frame
        delete win;      // not closed: the close sequence's 1 s pause buys nothing here
        delete store;
        delete g;
        delete sim;
        // cleanup runs after every test function. Resetting the pointers keeps a later test that
        // fails before startAll assigns them from deleting objects twice.
        win = nullptr;
        store = nullptr;
        g = nullptr;
        sim = nullptr;
    }

    void adapterChoiceAndScan()
    {
        // An empty local address starts the dialog with no adapter saved.
        QVERIFY(startAll(gatewayArgs(QStringLiteral("silent")), QString()));
        const auto chooseAdapterAndScan = [&](WinScan &d) {
            auto *combo = own<QComboBox>(&d, "comboNic");
            // Index 0 is the placeholder prompt; real adapters follow it.
            QCOMPARE(combo->itemText(0), QStringLiteral("请选择合适的网卡..."));
            // No adapter saved yet: the commands wait for a choice.
            QCOMPARE(combo->currentIndex(), 0);
            QVERIFY(!own<QPushButton>(&d, "btnRefreshDevList")->isEnabled());
            QVERIFY(!own<QPushButton>(&d, "btnBootMode")->isEnabled());

            int entry = -1;
            // Matches this side's entry: the address, spaces up to 16 characters, then
            // "(vp<digits>)". For example, an 8-character address would be followed by 8 spaces.
            // If more than one entry matches, the last one wins.
            const QRegularExpression ours(QStringLiteral("^%1 {%2}\\(vp\\d+\\)$")
                                              .arg(QRegularExpression::escape(netns::host()))
                                              .arg(16 - netns::host().size()));
            for (int i = 0; i < combo->count(); ++i)
                if (ours.match(combo->itemText(i)).hasMatch()) entry = i;
            // entry > 0 rules out the placeholder. On failure, the message prints item 1 so that
            // the actual format can be seen.
            QVERIFY2(entry > 0, qPrintable(combo->itemText(1)));
            // Choosing an adapter binds the socket at once. The local address is saved and the
            // scan and boot-mode buttons turn on, with no separate confirm step.
            combo->setCurrentIndex(entry);
            QCOMPARE(g->g_local_ip, netns::host());
            QCOMPARE(link().g_connected, 1);
            QCOMPARE(link().g_udpSocket->localAddress(), netns::host());
            QVERIFY(own<QPushButton>(&d, "btnRefreshDevList")->isEnabled());
            QVERIFY(own<QPushButton>(&d, "btnBootMode")->isEnabled());

            // One gateway answers.
            scan(d, 1);
            // The simulator logs each discovery a gateway hears. It must have gone to the
            // broadcast address at port 55555 and come from this side's address.
            const QString heard = sim->waitFor(QStringLiteral("discovery gw=") + netns::gw1());
            QCOMPARE(GwSim::field(heard, QStringLiteral("to")),
                     kBroadcast + QStringLiteral(":55555"));
            QCOMPARE(GwSim::field(heard, QStringLiteral("from")).section(':', 0, 0), netns::host());
            // Columns are: index, address, mask, gateway, DNS, DHCP flag, MAC, version, name. The
            // MAC is shown in hex pairs instead of the three-digit decimal form that kMac1 gives.
            const QStringList first = {
                "1", netns::gw1(),        "255.255.255.0", netns::host(), netns::host(),
                "N", "04.7C.16.0E.02.97", "V2.1",          "gw-a"};
            QCOMPARE(rowTexts(d, 0), first);

            // Then two: the second with eight fields, on DHCP.
            QVERIFY(sim->command(QStringLiteral("gw ip=%1 disc=normal").arg(netns::gw2())));
            scan(d, 2);
            QCOMPARE(rowTexts(d, 0), first);
            QCOMPARE(rowTexts(d, 1),
                     QStringList({"2", netns::gw2(), "255.255.255.0", netns::host(), netns::host(),
                                  "Y", "04.7C.16.0E.02.03", "???", "???"}));

            // Selecting gateway 2 does not overwrite a typed name, because it reported none. For
            // that row the IP button is off but reboot stays on. Row 0 then brings back its own
            // name and the IP button.
            auto *name = own<QLineEdit>(&d, "editDevName");
            name->setText(QStringLiteral("kept"));
            selectRow(d, 1);
            QCOMPARE(own<QLineEdit>(&d, "editIP")->text(), netns::gw2());
            QCOMPARE(name->text(), QStringLiteral("kept"));
            QVERIFY(!own<QPushButton>(&d, "btnModifyDevIP")->isEnabled());
            QVERIFY(own<QPushButton>(&d, "btnReboot")->isEnabled());
            selectRow(d, 0);
            QCOMPARE(name->text(), QStringLiteral("gw-a"));
            QVERIFY(own<QPushButton>(&d, "btnModifyDevIP")->isEnabled());
        };
        QVERIFY(inScanDialog(chooseAdapterAndScan));
        // The dialog is closed without a choice, so no gateway is current, commands still go to
        // the broadcast address, and receiving cannot start.
        QCOMPARE(scanDialog()->result(), int(QDialog::Rejected));
        QVERIFY(link().g_deviceIP.isEmpty());
        QCOMPARE(link().MQTT_IOT_BCIP, kBroadcast);
        QVERIFY(!own<QPushButton>(win, "btnRecvStart")->isEnabled());
    }

    void scanWithoutAnswer()
    {
        // This time the adapter is saved, so the refresh re-binds it before any step runs.
        QVERIFY(startAll(gatewayArgs(QStringLiteral("silent")), netns::host()));
        // Gateway 2 is silent from the start. Silencing gateway 1 as well leaves no answer at all.
        QVERIFY(sim->command(QStringLiteral("gw ip=%1 disc=silent").arg(netns::gw1())));
        const auto scanUnanswered = [&](WinScan &d) {
            QElapsedTimer t;
            t.start();
            press(&d, "btnRefreshDevList");
            const qint64 ms = t.elapsed();
            // The press blocks for the whole reply timeout. The test expects roughly 8 s to 10.5 s
            // to pass before the failure message.
            QVERIFY2(ms >= 7900 && ms < 10500, qPrintable(QString::number(ms)));
            QCOMPARE(bar(&d), QStringLiteral("刷新设备列表失败! (等待回复超时!)"));
            QVERIFY(d.serverAddr_list.isEmpty());
            // The busy flag is cleared after the timeout, so the scan button is usable again.
            QCOMPARE(d.is_busy, 0);
            QVERIFY(own<QPushButton>(&d, "btnRefreshDevList")->isEnabled());
            // Both gateways heard the broadcast; neither answered.
            QCOMPARE(sim->takeAll(QStringLiteral("discovery ")).size(), 2);
            QVERIFY(sim->takeAll(QStringLiteral("reply ")).isEmpty());
        };
        QVERIFY(inScanDialog(scanUnanswered));
    }

    void commands_data()
    {
        // The eight rows cover the LED, IP, name and reboot commands. Each row sets up the
        // simulator, types an IP and a name, and gives the exact text the gateway should receive
        // and the status-bar message expected.
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<QString>("simSetup"); // a control command before the press, or empty
        QTest::addColumn<QString>("ip");       // typed into editIP; empty: as selected
        QTest::addColumn<QString>("name");     // typed into editDevName
        QTest::addColumn<QString>("sent");     // exact text at the gateway; empty: nothing
        QTest::addColumn<QString>("message");

        const QString gw1 = netns::gw1();
        // The fields the IP and LED commands carry: gateway 1's address, its mask, this side as
        // gateway and DNS, then the MAC. All addresses are in three-digit form.
        const QString fields = QStringLiteral("%1-255.255.255.000-%2-%2-%3")
                                   .arg(threeDigits(gw1), threeDigits(netns::host()), kMac1);
        const QString newIp = QStringLiteral("10.77.0.12");
        const QString newFields = QStringLiteral("%1-255.255.255.000-%2-%2-%3")
                                      .arg(threeDigits(newIp), threeDigits(netns::host()), kMac1);

        QTest::newRow("LED with the name")
            << QByteArray("btnSignalLED") << QString() << QString() << "gw-a"
            << "SIGNAL_LED-" + fields + "-gw-a-END" << QStringLiteral("正在闪指示灯..");
        // The name is refused with a message, but the LED command still goes out, only without the
        // name.
        QTest::newRow("LED, name not allowed there: sent without it")
            << QByteArray("btnSignalLED") << QString() << QString() << "1abc"
            << "SIGNAL_LED-" + fields + "-END" << QStringLiteral("设备名输入非法!");
        QTest::newRow("LED unanswered") << QByteArray("btnSignalLED")
                                        << "gw ip=" + gw1 + " reply-led=none" << QString() << "gw-a"
                                        << "SIGNAL_LED-" + fields + "-gw-a-END"
                                        << QStringLiteral("闪烁请求失败! 等待回复超时!");
        // The IP field is typed with a new address. The name's surrounding spaces are dropped in
        // the text that is sent.
        QTest::newRow("IP settings saved")
            << QByteArray("btnModifyDevIP") << QString() << newIp << " gw-b "
            << "MODIFY_IP_ADDRESS-" + newFields + "-gw-b-END"
            << QStringLiteral("修改IP成功: 请稍后重新扫描...");
        // The simulator answers the IP change with its error ending. The message quotes that
        // ending.
        QTest::newRow("IP settings refused")
            << QByteArray("btnModifyDevIP") << "gw ip=" + gw1 + " reply-ip=fail" << QString()
            << "gw-a"
            << "MODIFY_IP_ADDRESS-" + fields + "-gw-a-END"
            << QStringLiteral("修改IP失败! 返回结尾非法 (MODIFY_IP_ADDRESS-ERROR)");
        QTest::newRow("name saved")
            << QByteArray("btnModifyDevName") << QString() << QString() << "Hall-3"
            << "MODIFY_DEV_NAME-" + kMac1 + "-Hall-3-END"
            << QStringLiteral("修改设备名成功: 请稍后重新扫描...");
        QTest::newRow("name refused")
            << QByteArray("btnModifyDevName") << "gw ip=" + gw1 + " reply-name=fail" << QString()
            << "Hall-3"
            << "MODIFY_DEV_NAME-" + kMac1 + "-Hall-3-END"
            << QStringLiteral("修改设备名失败: 返回结尾非法 (MODIFY_DEV_NAME-ERROR)");
        // A tab in the name stops the command before anything is sent.
        QTest::newRow("name with a tab: nothing sent")
            << QByteArray("btnModifyDevName") << QString() << QString() << "a\tb" << QString()
            << QStringLiteral("设备名包含非法字符!");
        QTest::newRow("reboot") << QByteArray("btnReboot") << QString() << QString() << "gw-a"
                                << "REBOOT-" + kMac1 + "-END"
                                << QStringLiteral(
                                       "发送重启指令成功: 设备正在重启, 请稍后重新扫描...");
    }

    void commands()
    {
        QFETCH(QByteArray, button);
        QFETCH(QString, simSetup);
        QFETCH(QString, ip);
        QFETCH(QString, name);
        QFETCH(QString, sent);
        QFETCH(QString, message);

        // Gateway 2 is silent, so the scan lists gateway 1 only, and row 0 is gateway 1.
        QVERIFY(startAll(gatewayArgs(QStringLiteral("silent")), netns::host()));
        if (!simSetup.isEmpty()) QVERIFY(sim->command(simSetup));
        const auto scanAndCommand = [&](WinScan &d) {
            scan(d, 1);
            selectRow(d, 0);
            if (!ip.isEmpty()) own<QLineEdit>(&d, "editIP")->setText(ip);
            own<QLineEdit>(&d, "editDevName")->setText(name);
            // Earlier lines, such as any from the scan, are dropped so that waitFor below meets
            // the command's own line.
            sim->takeAll(QStringLiteral("msg "));
            press(&d, button.constData());
            QCOMPARE(bar(&d), message);
            // The command's button is enabled again once the command ends, whether it succeeded or
            // failed.
            QVERIFY(own<QPushButton>(&d, button.constData())->isEnabled());

            if (sent.isEmpty()) {
                // When nothing is expected to be sent, the test waits 200 ms and then checks that
                // no message line arrived.
                QTest::qWait(200);
                QCOMPARE(sim->takeAll(QStringLiteral("msg ")), QStringList());
                return;
            }
            const QString msg = sim->waitFor(QStringLiteral("msg gw=") + netns::gw1(), 2000);
            QCOMPARE(GwSim::textField(msg), sent);
            QCOMPARE(GwSim::field(msg, QStringLiteral("to")),
                     kBroadcast + QStringLiteral(":55555"));
            // Commands go to the broadcast address. The simulator marks gateway 1 as the one the
            // MAC names.
            QCOMPARE(GwSim::field(msg, QStringLiteral("for-me")), QStringLiteral("1"));
            QCOMPARE(GwSim::field(msg, QStringLiteral("valid")), QStringLiteral("1"));
            // The other gateway got the broadcast too, and kept quiet about another's MAC.
            const QString other = sim->waitFor(QStringLiteral("msg gw=") + netns::gw2(), 2000);
            QCOMPARE(GwSim::field(other, QStringLiteral("for-me")), QStringLiteral("0"));

            // Only a successful rename is checked again. The name sits in the last column of the
            // table row.
            if (button == "btnModifyDevName" && message.contains(QStringLiteral("成功"))) {
                // The gateway took the name: the next scan lists it.
                scan(d, 1);
                QCOMPARE(rowTexts(d, 0).last(), name);
            }
        };
        QVERIFY(inScanDialog(scanAndCommand));
    }

    void rebootAndCommandAddress()
    {
        QVERIFY(startAll(gatewayArgs(QStringLiteral("silent")), netns::host()));

        // One gateway listed and chosen: commands stay broadcasts.
        QVERIFY(connectTo(0, false));
        // Only one gateway was listed when it was chosen, so commands still go to the broadcast
        // address.
        QCOMPARE(link().MQTT_IOT_BCIP, kBroadcast);

        const auto rebootEach = [&](WinScan &d) {
            QVERIFY(sim->command(QStringLiteral("gw ip=%1 disc=normal").arg(netns::gw2())));
            scan(d, 2);

            // The other gateway answers from its own address: not the current one, dropped.
            selectRow(d, 1);
            sim->takeAll(QStringLiteral("reply "));
            QElapsedTimer t;
            t.start();
            press(&d, "btnReboot");
            const qint64 ms = t.elapsed();
            QCOMPARE(bar(&d), QStringLiteral("重启失败! 等待回复超时!"));
            QVERIFY2(ms >= 7900 && ms < 10500, qPrintable(QString::number(ms)));
            // Skipping late answers to the scan's repeated discovery.
            QString answer;
            // Gateway 2's later answers to the scan's discovery come first. Lines starting with
            // HELLO are skipped for up to 1 s in total, until its reboot reply appears.
            QDeadlineTimer until(1000);
            do {
                answer = sim->waitFor(QStringLiteral("reply gw=") + netns::gw2(),
                                      int(until.remainingTime()));
            } while (GwSim::textField(answer).startsWith(QLatin1String("HELLO")));
            // Gateway 2 did send REBOOT-OK. The timeout therefore comes from this side dropping
            // the reply, not from a silent gateway.
            QCOMPARE(GwSim::textField(answer), QStringLiteral("REBOOT-OK-END"));

            selectRow(d, 0);
            press(&d, "btnReboot");
            // The current gateway's own reply is accepted.
            QCOMPARE(bar(&d), QStringLiteral("发送重启指令成功: 设备正在重启, 请稍后重新扫描..."));
        };
        QVERIFY(inScanDialog(rebootEach));
        // Two listed, one current: later commands go to that one only.
        QCOMPARE(link().MQTT_IOT_BCIP, netns::gw1());

        // Old discovery lines are cleared so that only the next scan's lines are counted.
        sim->takeAll(QStringLiteral("discovery "));
        const auto scanAgain = [&](WinScan &d) {
            // Discovery now goes only to gateway 1, so a single gateway answers even though
            // gateway 2 is no longer silent.
            scan(d, 1);
            // The simulator's line may follow its reply: wait for it, then for any other.
            QStringList heard{sim->waitFor(QStringLiteral("discovery "), 3000)};
            // After the first line, the test waits 300 ms to catch any second one before counting.
            QTest::qWait(300);
            heard += sim->takeAll(QStringLiteral("discovery "));
            QCOMPARE(heard.size(), 1);
            QCOMPARE(GwSim::field(heard.first(), QStringLiteral("gw")), netns::gw1());
            QCOMPARE(GwSim::field(heard.first(), QStringLiteral("to")),
                     netns::gw1() + QStringLiteral(":55555"));
        };
        QVERIFY(inScanDialog(scanAgain));
        // Closed with one record listed: back to broadcasts.
        QCOMPARE(link().MQTT_IOT_BCIP, kBroadcast);
        // The current gateway stays chosen even though the command address falls back to the
        // broadcast address.
        QCOMPARE(link().g_deviceIP, netns::gw1());
    }

    void chooseGateway_data()
    {
        QTest::addColumn<QString>("how");
        // Each row chooses gateway 2 by a different input. All three must lead to the same
        // accepted dialog and bound socket.
        QTest::newRow("double-click") << QStringLiteral("double-click");
        QTest::newRow("button") << QStringLiteral("button");
        QTest::newRow("Return in the table") << QStringLiteral("return");
    }

    void chooseGateway()
    {
        QFETCH(QString, how);
        // Both gateways answer from the start, so no runtime command is needed before the scan.
        QVERIFY(startAll(gatewayArgs(QStringLiteral("normal")), netns::host()));
        // Sending is off until a gateway is chosen.
        QVERIFY(!own<QPushButton>(win, "btnSendStart")->isEnabled());

        const auto scanAndChoose = [&](WinScan &d) {
            scan(d, 2);
            selectRow(d, 1);
            auto *t = own<TableWidget>(&d, "tableDevList");
            if (how == QLatin1String("double-click")) {
                // Column 2 of row 1 holds an item, so the rectangle is a real cell to click on.
                const QRect cell = t->visualItemRect(t->item(1, 2));
                // The view takes a double-click only on the cell that the first click pressed.
                QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cell.center());
                QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, cell.center());
            } else if (how == QLatin1String("button")) {
                press(&d, "btnSetToCurrDev");
            } else {
                // The key goes to the focus widget of the active window. The dialog must therefore
                // be active and the table focused before Return is pressed.
                d.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&d));
                t->setFocus();
                QTest::keyClick(t, Qt::Key_Return);
            }
            QVERIFY(!d.isVisible());
        };
        QVERIFY(inScanDialog(scanAndChoose));

        QCOMPARE(scanDialog()->result(), int(QDialog::Accepted));
        QCOMPARE(mainText("editDeviceIP"), netns::gw2());
        // The main window shows the chosen gateway and port 55556, the same port the socket binds
        // below.
        QCOMPARE(mainText("editDevicePort"), QStringLiteral("55556"));
        QCOMPARE(link().g_deviceIP, netns::gw2());
        // Bound on the monitor port of the chosen adapter, where the gateway's frames arrive.
        QCOMPARE(link().g_udpSocket->localAddress(), netns::host());
        QCOMPARE(link().g_udpSocket->localPort(), quint16(55556));
        QCOMPARE(link().g_connected, 1);
        // Two gateways were listed, so commands now go to the chosen gateway alone.
        QCOMPARE(link().MQTT_IOT_BCIP, netns::gw2());
        QVERIFY(own<QPushButton>(win, "btnRecvStart")->isEnabled());
        QVERIFY(own<QPushButton>(win, "btnSendStart")->isEnabled());
        // Both start buttons are enabled once a gateway is chosen. Stop stays off until receiving
        // starts.
        QVERIFY(!own<QPushButton>(win, "btnRecvStop")->isEnabled());
    }

    void receiveStream()
    {
        QVERIFY(startAll(gatewayArgs(QStringLiteral("silent")), netns::host()));
        QVERIFY(connectTo(0, false));
        // Sets the identifier format that the row texts below are written for.
        own<QComboBox>(win, "comboPktIdfmt")->setCurrentIndex(0);
        press(win, "btnRecvStart");
        // Scanning is blocked while receiving.
        QVERIFY(!own<QPushButton>(win, "btnDeviceScan")->isEnabled());

        const QString to = netns::host() + QStringLiteral(":55556");
        // 1000 frames at 100 per datagram make the 10 datagrams checked below. Identifiers count
        // up from 0x100, odd frames are extended, and the data carries the frame index.
        QVERIFY(sim->command(QStringLiteral("stream gw=%1 count=1000 rate=max per-dgram=100 "
                                            "id=0x100 id-step=1 ext=alt len=8 data=seq to=%2")
                                 .arg(netns::gw1(), to)));
        const QString done = sim->waitFor(QStringLiteral("stream-done"), 10000);
        QCOMPARE(GwSim::field(done, QStringLiteral("dgrams")), QStringLiteral("10"));
        QTRY_COMPARE_WITH_TIMEOUT(win->pkt_counter_rx, qint64(1000), 10000);
        QCOMPARE(mainText("editRxCnt"), QStringLiteral("1000"));

        TabViewModel *m = win->model();
        QCOMPARE(m->tableRowCount(), 1000);
        // Times are in milliseconds from the start of receiving, so the first frame reads 0.0.
        QCOMPARE(m->get_row_data(0)[1], QStringLiteral("0.0"));
        double last = 0;
        for (int r = 0; r < 1000; ++r) {
            const QStringList row = m->get_row_data(r);
            const double ms = row[1].toDouble();
            QVERIFY2(ms >= last, qPrintable(row.join(' ')));
            last = ms;
            // Only rows 0, 97, 194 and so on up to 970, plus row 999, have their fields checked.
            // Every row's time is checked for order.
            if (r % 97 != 0 && r != 999) continue;
            const bool ext = r & 1;
            QCOMPARE(row[0], QString::number(r + 1));
            QCOMPARE(row[2], QStringLiteral("RX"));
            // For example, r = 0 is standard and reads "100h". r = 1 is extended and reads
            // "00000101h", padded to 8 hex digits.
            QCOMPARE(row[3],
                     QString::number(0x100 + r, 16).toUpper().rightJustified(ext ? 8 : 3, '0') +
                         'h');
            QCOMPARE(row[4], ext ? QStringLiteral("扩展帧") : QStringLiteral("标准帧"));
            QCOMPARE(row[5], QStringLiteral("数据帧"));
            QCOMPARE(row[6], QStringLiteral("8"));
            // The last two data bytes hold the index in hex. For example, r = 999 gives "00 00 00
            // 00 00 00 03 E7".
            QCOMPARE(row[7], QStringLiteral("00 00 00 00 00 00 %1 %2")
                                 .arg(r >> 8, 2, 16, QChar('0'))
                                 .arg(r & 0xFF, 2, 16, QChar('0'))
                                 .toUpper());
        }
        QVERIFY2(last < 5000, qPrintable(QString::number(last))); // host clock, milliseconds

        // A datagram too short for a record is reported, and counts nothing.
        QVERIFY(sim->command(QStringLiteral("raw gw=%1 to=%2 hex=010203").arg(netns::gw1(), to)));
        QTRY_VERIFY(bar(win).startsWith(QStringLiteral("received data illega: (")));
        // The report does not change the count.
        QCOMPARE(win->pkt_counter_rx, qint64(1000));

        // A new start counts and times from zero again; the rows stay.
        press(win, "btnRecvStop");
        // Waits for the stop to finish before starting again.
        QVERIFY(settle(win));
        press(win, "btnRecvStart");
        QVERIFY(sim->command(QStringLiteral("stream gw=%1 count=5 per-dgram=5 id=0x7FF to=%2")
                                 .arg(netns::gw1(), to)));
        QTRY_COMPARE_WITH_TIMEOUT(win->pkt_counter_rx, qint64(5), 5000);
        // The table keeps the 1000 earlier rows. Row 1000 starts again at index 1 and time 0.0.
        QCOMPARE(m->tableRowCount(), 1005);
        QCOMPARE(m->get_row_data(1000)[0], QStringLiteral("1"));
        QCOMPARE(m->get_row_data(1000)[1], QStringLiteral("0.0"));
        QCOMPARE(m->get_row_data(1000)[3], QStringLiteral("7FFh"));
        press(win, "btnRecvStop");
        QVERIFY(settle(win));
        QVERIFY(own<QPushButton>(win, "btnDeviceScan")->isEnabled());
    }

    // Single-record datagrams in bursts, as a gateway forwarding a busy bus frame by frame
    // sends them: nothing may be lost, and the loss counter says so.
    void burstsOfSmallDatagramsLoseNothing()
    {
        // 20000 frames in bursts of 500 single-frame datagrams make 40 bursts.
        QVERIFY(startAll(gatewayArgs(QStringLiteral("silent")), netns::host()));
        QVERIFY(connectTo(0, false));
        press(win, "btnRecvStart");
        const QString to = netns::host() + QStringLiteral(":55556");
        QVERIFY(sim->command(QStringLiteral("stream gw=%1 count=20000 per-dgram=1 burst=500 "
                                            "gap=20 id=0x100 id-step=1 len=8 to=%2")
                                 .arg(netns::gw1(), to)));
        QVERIFY(!sim->waitFor(QStringLiteral("stream-done"), 30000).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(win->pkt_counter_rx, qint64(20000), 10000);
        // Waiting 300 ms after reaching the count would catch any frames counted twice.
        QTest::qWait(300);
        QCOMPARE(win->pkt_counter_rx, qint64(20000));
        QCOMPARE(mainText("editLostCnt"), QStringLiteral("0"));
        QCOMPARE(win->lostFrames(), qint64(0));
        press(win, "btnRecvStop");
        QVERIFY(settle(win));
    }

    // A worker kept off the processor while a flood arrives: the socket drops what its
    // buffer cannot hold, and the counter shows exactly what the table misses.
    void forcedOverflowIsCounted()
    {
        QVERIFY(startAll(gatewayArgs(QStringLiteral("silent")), netns::host()));
        QVERIFY(connectTo(0, false));
        press(win, "btnRecvStart");
        // The worker is held off before the flood starts, so the socket buffer fills.
        win->setWorkerPaused(true);
        QTest::qWait(100);
        const QString to = netns::host() + QStringLiteral(":55556");
        constexpr int kSent = 60000;
        QVERIFY(sim->command(QStringLiteral("stream gw=%1 count=%2 per-dgram=1 rate=max "
                                            "id=0x100 len=8 to=%3")
                                 .arg(netns::gw1())
                                 .arg(kSent)
                                 .arg(to)));
        QVERIFY(!sim->waitFor(QStringLiteral("stream-done"), 30000).isEmpty());
        win->setWorkerPaused(false);
        // The worker's queue must drain before the count is read as final.
        QTRY_COMPARE_WITH_TIMEOUT(win->dev().queue().size(), 0, 10000);
        QTest::qWait(500);
        const qint64 shown = win->pkt_counter_rx;
        // Fewer frames than were sent must have been counted; otherwise nothing overflowed and the
        // rest of the test proves nothing.
        QVERIFY2(shown < kSent, qPrintable(QString::number(shown)));
        // The loss counter must end at exactly the shortfall, for example 60000 − 52000 = 8000. It
        // may catch up later, so the test retries for up to 3 s.
        QTRY_COMPARE_WITH_TIMEOUT(win->lostFrames(), kSent - shown, 3000);
        QCOMPARE(mainText("editLostCnt"), QString::number(kSent - shown));
        QVERIFY(
            own<QLineEdit>(win, "editLostCnt")->toolTip().contains(QString::number(kSent - shown)));
        // TVR_SHOT_DIR: keep a picture of the window with the counter showing the drops.
        if (const QString dir = qEnvironmentVariable("TVR_SHOT_DIR"); !dir.isEmpty())
            QVERIFY(win->grab().save(dir + QStringLiteral("/main-eth-lost-frames.png")));

        // Cleared with the other counters.
        press(win, "btnRecvStop");
        QVERIFY(settle(win));
        // Clearing the packet counters also zeroes the loss count.
        press(win, "btnPktClear");
        QCOMPARE(mainText("editLostCnt"), QStringLiteral("0"));
    }

    // The chosen adapter's address goes away while receiving: said once, no spinning, and
    // receiving works again when it is back.
    void adapterAddressRemovedWhileReceiving()
    {
        QVERIFY(startAll(gatewayArgs(QStringLiteral("silent")), netns::host()));
        QVERIFY(connectTo(0, false));
        press(win, "btnRecvStart");
        const QString to = netns::host() + QStringLiteral(":55556");
        QVERIFY(sim->command(QStringLiteral("stream gw=%1 count=10 per-dgram=1 id=0x100 to=%2")
                                 .arg(netns::gw1(), to)));
        QTRY_COMPARE_WITH_TIMEOUT(win->pkt_counter_rx, qint64(10), 5000);

        // The interface that holds this side's address. The "ip addr" command removes the address
        // from it and adds it back.
        const QString dev = netns::deviceOf(netns::host());
        QVERIFY(!dev.isEmpty());
        QStringList diag;
        // Collects every diag line, so the test can check that the failure is reported only once.
        setDiagSink([&](const QString &line) { diag << line; });
        QVERIFY(QProcess::execute(QStringLiteral("ip"),
                                  {"addr", "del", netns::host() + "/24", "dev", dev}) == 0);
        // A failed check below must not leave the later tests without the address.
        bool restored = false;
        // The guard re-adds the address when any check below returns early.
        const auto restore = qScopeGuard([&] {
            if (!restored)
                QProcess::execute(QStringLiteral("ip"),
                                  {"addr", "add", netns::host() + "/24", "dev", dev});
        });
        QElapsedTimer t;
        t.start();
        // The failure must appear on the bar within 1 s of the address going away.
        QTRY_VERIFY_WITH_TIMEOUT(bar(win).startsWith(QStringLiteral("接收数据包失败: ")), 1500);
        QVERIFY2(t.elapsed() <= 1000, qPrintable(QString::number(t.elapsed())));
        QTest::qWait(1000);
        // A second after the report, the process must use under 2% of a processor over 3 s, which
        // shows that receiving is not retrying in a loop.
        const double share = proccpu::shareOver(3000);
        QVERIFY2(share < 0.02, qPrintable(QString::number(share)));
        QCOMPARE(diag.filter(QStringLiteral("接收数据包失败")).size(), 1);
        setDiagSink({});

        // Set before the address is re-added, so the guard does not add it a second time.
        restored = true;
        QVERIFY(QProcess::execute(QStringLiteral("ip"),
                                  {"addr", "add", netns::host() + "/24", "dev", dev}) == 0);
        // Receiving is restarted after the address is back. A plain stop and start is enough to
        // make it work again.
        press(win, "btnRecvStop");
        QVERIFY(settle(win));
        press(win, "btnRecvStart");
        QVERIFY(sim->command(QStringLiteral("stream gw=%1 count=3 per-dgram=1 id=0x200 to=%2")
                                 .arg(netns::gw1(), to)));
        QTRY_COMPARE_WITH_TIMEOUT(win->pkt_counter_rx, qint64(3), 5000);
        QVERIFY(!bar(win).startsWith(QStringLiteral("接收数据包失败")));
        press(win, "btnRecvStop");
        QVERIFY(settle(win));
    }

    void sendBursts_data()
    {
        // Each row sets the frame kind, identifier, auto-increment, burst count and frames per
        // burst. It gives the record header and data as the gateway saw them, and the identifier
        // list for each datagram.
        QTest::addColumn<bool>("ext");
        QTest::addColumn<bool>("rmt");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("autoInc");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("perBurst");
        QTest::addColumn<QString>("header"); // of each record, as the gateway saw it
        QTest::addColumn<QString>("data");
        QTest::addColumn<QStringList>("bursts"); // identifiers per datagram

        // Auto-increment wraps after the top standard identifier, so the first burst reads 7FE,
        // 7FF, 000 and the second continues from 001.
        QTest::newRow("standard data, counting up")
            << false << false << "7FE" << true << 2 << 3 << "03"
            << "112233" << QStringList{"7FE,7FF,000", "001,002,003"};
        // A remote frame carries no data. The fixed identifier repeats in both records of the
        // single burst.
        QTest::newRow("extended remote") << true << true << "1FFFFFFF" << false << 1 << 2 << "C0"
                                         << "" << QStringList{"1FFFFFFF,1FFFFFFF"};
    }

    void sendBursts()
    {
        QFETCH(bool, ext);
        QFETCH(bool, rmt);
        QFETCH(QString, id);
        QFETCH(bool, autoInc);
        QFETCH(int, count);
        QFETCH(int, perBurst);
        QFETCH(QString, header);
        QFETCH(QString, data);
        QFETCH(QStringList, bursts);

        QVERIFY(startAll(gatewayArgs(QStringLiteral("silent")), netns::host()));
        QVERIFY(connectTo(0, false));
        own<QComboBox>(win, "comboPktIdfmt")->setCurrentIndex(0);
        own<QRadioButton>(win, ext ? "btnIsExtPktId" : "btnIsStdPktId")->setChecked(true);
        own<QRadioButton>(win, rmt ? "btnIsRemotePkt" : "btnIsDataPkt")->setChecked(true);
        own<QLineEdit>(win, "editPktId")->setText(id);
        own<QCheckBox>(win, "chkPktIdAutoInc")->setChecked(autoInc);
        // The data field is filled in every row. The remote row expects none of it at the gateway.
        own<QLineEdit>(win, "editPktData")->setText(QStringLiteral("11 22 33"));
        own<QSpinBox>(win, "spinSendCount")->setValue(count);
        // Bursts 100 apart, as set by spinSendIntval, with spinOncePktCount frames in each burst's
        // single datagram.
        own<QSpinBox>(win, "spinSendIntval")->setValue(100);
        own<QSpinBox>(win, "spinOncePktCount")->setValue(perBurst);
        press(win, "btnSendStart");

        for (const QString &ids : bursts) {
            const QString b = sim->waitFor(QStringLiteral("burst "), 5000);
            QVERIFY2(!b.isEmpty(), "no datagram at the gateway");
            QCOMPARE(GwSim::field(b, QStringLiteral("gw")), netns::gw1());
            // Sending uses the same socket as receiving, bound on this side at port 55556.
            QCOMPARE(GwSim::field(b, QStringLiteral("from")), netns::host() + ":55556");
            QCOMPARE(GwSim::field(b, QStringLiteral("n")), QString::number(perBurst));
            QCOMPARE(GwSim::field(b, QStringLiteral("hdr")), header);
            QCOMPARE(GwSim::field(b, QStringLiteral("ids")), ids);
            QCOMPARE(GwSim::field(b, QStringLiteral("data")), data);
            QVERIFY2(!b.contains(QLatin1String("pad=")), qPrintable(b));
        }
        QTRY_VERIFY(own<QPushButton>(win, "btnSendStart")->isEnabled());
        QTest::qWait(200);
        // Any leftover burst line would mean a burst was split across datagrams or extra ones were
        // sent.
        QCOMPARE(sim->takeAll(QStringLiteral("burst")), QStringList()); // one datagram per burst
        // The TX count is bursts × frames per burst, for example 2 × 3 = 6.
        QCOMPARE(win->pkt_counter_tx, qint64(count * perBurst));
        QCOMPARE(mainText("editTxCnt"), QString::number(count * perBurst));
        const QStringList row = win->model()->get_row_data(0);
        QCOMPARE(row[2], QStringLiteral("TX"));
        // Row 0 is the first frame sent, so its identifier is the one typed.
        QCOMPARE(row[3], id + 'h');
    }

    void otherGatewayDropped()
    {
        QVERIFY(startAll(gatewayArgs(QStringLiteral("silent")), netns::host()));
        // Both gateways are listed and gateway 1 is current.
        QVERIFY(connectTo(0, true));
        own<QComboBox>(win, "comboPktIdfmt")->setCurrentIndex(0);
        const QString to = netns::host() + QStringLiteral(":55556");
        auto streamFrom = [&](const QString &gw, const char *id) {
            QVERIFY(sim->command(QStringLiteral("stream gw=%1 count=30 per-dgram=10 id=%2 to=%3")
                                     .arg(gw, QLatin1String(id), to)));
            const QString done = sim->waitFor(QStringLiteral("stream-done gw=") + gw, 5000);
            // The simulator reports 30 frames sent, so any frame missing on this side was dropped
            // here.
            QCOMPARE(GwSim::field(done, QStringLiteral("frames")), QStringLiteral("30"));
        };

        press(win, "btnRecvStart");
        // Gateway 2 streams first. None of its 30 frames may be counted, because gateway 1 is
        // current.
        streamFrom(netns::gw2(), "0x333");
        streamFrom(netns::gw1(), "0x111");
        QTRY_COMPARE_WITH_TIMEOUT(win->pkt_counter_rx, qint64(30), 5000);
        QTest::qWait(300);
        QCOMPARE(win->pkt_counter_rx, qint64(30));
        // Rows 0 and 29 both read 111h, so all 30 counted frames are gateway 1's.
        QCOMPARE(win->model()->get_row_data(0)[3], QStringLiteral("111h"));
        QCOMPARE(win->model()->get_row_data(29)[3], QStringLiteral("111h"));
        press(win, "btnRecvStop");
        QVERIFY(settle(win));

        // The same datagrams do arrive here: with the other gateway current, they count. The
        // table keeps both records; a new scan would now ask the current gateway only.
        const auto chooseOther = [&](WinScan &d) {
            // The dialog still lists both gateways from the earlier scan, and no new scan runs
            // here.
            QCOMPARE(d.serverAddr_list.size(), 2);
            selectRow(d, 1);
            press(&d, "btnSetToCurrDev");
        };
        QVERIFY(inScanDialog(chooseOther));
        QCOMPARE(link().g_deviceIP, netns::gw2());
        press(win, "btnRecvStart");
        streamFrom(netns::gw1(), "0x111");
        streamFrom(netns::gw2(), "0x333");
        QTRY_COMPARE_WITH_TIMEOUT(win->pkt_counter_rx, qint64(30), 5000);
        QTest::qWait(300);
        QCOMPARE(win->pkt_counter_rx, qint64(30));
        // Rows 30 to 59 are gateway 2's frames. Gateway 1's 30 are now dropped, and the table
        // holds 60 rows.
        QCOMPARE(win->model()->get_row_data(30)[3], QStringLiteral("333h"));
        QCOMPARE(win->model()->tableRowCount(), 60);

        // The current gateway's address counts, whatever port a datagram comes from.
        QVERIFY(
            sim->command(QStringLiteral("raw gw=%1 sock=mgmt to=%2 hex=0100000055AA00000000000000")
                             .arg(netns::gw2(), to)));
        // Sent from gateway 2's management socket rather than its stream socket. The frame still
        // counts, because only the sender's address is checked.
        QTRY_COMPARE_WITH_TIMEOUT(win->pkt_counter_rx, qint64(31), 5000);
        QCOMPARE(win->model()->get_row_data(60)[3], QStringLiteral("055h"));
        QCOMPARE(win->model()->get_row_data(60)[7], QStringLiteral("AA"));
        press(win, "btnRecvStop");
        QVERIFY(settle(win));
    }
};

QTEST_MAIN(TstE2eEth)
#include "tst_e2e_eth.moc"
