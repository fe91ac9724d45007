// The Windows build's USB and Ethernet main windows, offscreen under wine, against the Linux
// gateway simulator (support/wine-sim-run.sh): the USB gateway through a COM port mapped to
// the simulator's pty (sim 1), the Ethernet gateway on loopback (sim 2, 127.0.0.2).
#include "core/settings/FrontEndStore.h"
#include "core/settings/GClass.h"
#include "frontend/EthFrontEnd.h"
#include "frontend/UsbFrontEnd.h"
#include "gui/TabViewModel.h"
#include "gui/WinMain.h"
#include "gui/WinScan.h"
#include "gui/widgets/TableWidget.h"
#include "platform/UdpSocket.h"
#include "support/WidgetDriver.h"
#include "support/WineSim.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <memory>

using drive::bar;
using drive::own;
using drive::press;
using drive::settle;

class TstWinWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<GClass> g;
    std::unique_ptr<FrontEndStore> store;
    WinMain *win = nullptr;

    // Samples only the first, middle and last rows and expects each one to hold its 1-based
    // number, direction RX, an id of firstId plus the row index in upper-case hex padded to three
    // digits with an h suffix, and data that is six zero bytes followed by the row index as two
    // bytes. For example, checkRows(500, 0x100) checks row 499 as "500", "2F3h", "00 00 00 00 00
    // 00 01 F3".
    void checkRows(int count, int firstId)
    {
        TabViewModel *m = win->model();
        QCOMPARE(m->tableRowCount(), count);
        for (int r : {0, count / 2, count - 1}) {
            const QStringList row = m->get_row_data(r);
            QCOMPARE(row[0], QString::number(r + 1));
            QCOMPARE(row[2], QStringLiteral("RX"));
            QCOMPARE(row[3],
                     QString::number(firstId + r, 16).toUpper().rightJustified(3, '0') + 'h');
            QCOMPARE(row[7], QStringLiteral("00 00 00 00 00 00 %1 %2")
                                 .arg(r >> 8, 2, 16, QChar('0'))
                                 .arg(r & 0xFF, 2, 16, QChar('0'))
                                 .toUpper());
        }
    }

private slots:
    // Runs after every test function, including a skipped one, so win may be null. The window goes
    // first, then the store, then g, because both the window and the store were built on *g.
    void cleanup()
    {
        if (win) {
            win->close();
            delete win;
            win = nullptr;
        }
        store.reset();
        g.reset();
    }

    void usbWindowReceivesAndSends()
    {
        WineSim sim(1);
        const QString com = qEnvironmentVariable("TVR_WIN_COM");
        if (!sim.available() || com.isEmpty())
            QSKIP("no simulator beside the test (run through wine-sim-run.sh)");
        // The port list comes from this variable as "COMx=description". The combo check below
        // expects the space inside the description to be dropped, while the space before the port
        // name stays.
        qputenv("TVR_SERIAL_PORTS",
                (com + QStringLiteral("=USB-CAN gateway (") + com + ')').toLocal8Bit());
        g = std::make_unique<GClass>(FrontEndKind::Usb);
        store = std::make_unique<FrontEndStore>(*g);
        win = new WinMain(*g, std::make_unique<UsbFrontEnd>(*g));
        QVERIFY(QTest::qWaitForWindowExposed(win));
        QCOMPARE(own<QComboBox>(win, "comboSerPort")->currentText(),
                 QStringLiteral("USB-CANgateway (%1)").arg(com));

        press(win, "btnOpen");
        // Opening the bus takes several timer-driven steps, so the status bar text is only checked
        // after the event loop has settled.
        QVERIFY(settle(win)); // the open sequence's pauses and echo waits are timer steps
        QCOMPARE(bar(win), QStringLiteral("总线打开成功!"));
        QCOMPARE(static_cast<UsbGatewayDevice &>(win->dev()).openPortName(), com);
        // The simulator logs each command it receives, which shows the open sequence actually
        // reached the gateway over the COM mapping.
        QVERIFY(!sim.waitFor(QStringLiteral("cmd hex=")).isEmpty());

        // checkRows compares ids in the hex-with-h form, so the id format combo is set to index 0
        // before receiving starts.
        own<QComboBox>(win, "comboPktIdfmt")->setCurrentIndex(0);
        press(win, "btnRecvStart");
        // Four frames go into each serial message, with ids counting up from 0x123. The frame
        // count is awaited only after the simulator reports that the stream is finished.
        QVERIFY(sim.command(QStringLiteral("stream count=400 rate=max per-msg=4 id=0x123 id-step=1 "
                                           "len=8 data=seq")));
        QVERIFY(!sim.waitFor(QStringLiteral("stream-done"), 30000).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(win->pkt_counter_rx, qint64(400), 15000);
        checkRows(400, 0x123);
        press(win, "btnRecvStop");
        QVERIFY(settle(win));

        // These settings make one standard data frame per send with a fixed id, sent three times
        // 50 ms apart. Each send must show up at the gateway as its own burst line.
        own<QRadioButton>(win, "btnIsStdPktId")->setChecked(true);
        own<QRadioButton>(win, "btnIsDataPkt")->setChecked(true);
        own<QCheckBox>(win, "chkPktIdAutoInc")->setChecked(false);
        own<QSpinBox>(win, "spinOncePktCount")->setValue(1);
        own<QLineEdit>(win, "editPktId")->setText(QStringLiteral("2A5"));
        own<QLineEdit>(win, "editPktData")->setText(QStringLiteral("11 22 33"));
        own<QSpinBox>(win, "spinSendCount")->setValue(3);
        own<QSpinBox>(win, "spinSendIntval")->setValue(50);
        press(win, "btnSendStart");
        for (int i = 0; i < 3; ++i) {
            const QString b = sim.waitFor(QStringLiteral("burst "), 5000);
            QVERIFY2(!b.isEmpty(), "no burst at the gateway");
            QCOMPARE(WineSim::field(b, QStringLiteral("ids")), QStringLiteral("2A5"));
            QCOMPARE(WineSim::field(b, QStringLiteral("data")), QStringLiteral("112233"));
        }
        // The send button is disabled while sending is in progress; once it is enabled again, the
        // three sends are complete.
        QTRY_VERIFY(own<QPushButton>(win, "btnSendStart")->isEnabled());
    }

    void ethWindowFindsReceivesAndSends()
    {
        WineSim sim(2);
        if (!sim.available()) QSKIP("no simulator beside the test (run through wine-sim-run.sh)");
        // "ready gw=127.0.0.2 disc=127.0.0.2:P mon=127.0.0.2:Q mac=..." came first.
        const QString ready = sim.waitFor(QStringLiteral("ready gw="), 1000);
        const QString gw = WineSim::field(ready, QStringLiteral("gw"));
        const int discPort = WineSim::field(ready, QStringLiteral("disc")).section(':', 1).toInt();
        const QString monPort = WineSim::field(ready, QStringLiteral("mon")).section(':', 1);
        QVERIFY2(!gw.isEmpty() && discPort > 0 && !monPort.isEmpty(), qPrintable(ready));
        g = std::make_unique<GClass>(FrontEndKind::Eth);
        // Both values are set on g before the window is built, so the front end sees them from the
        // start.
        g->g_local_ip = QStringLiteral("127.0.0.1");
        g->MQTT_IOT_PORT = discPort;
        store = std::make_unique<FrontEndStore>(*g);
        win = new WinMain(*g, std::make_unique<EthFrontEnd>(*g));
        QVERIFY(QTest::qWaitForWindowExposed(win));
        EthLink &link = static_cast<EthFrontEnd &>(win->plug()).dev.link();
        // Discovery goes to the gateway's loopback address, not to a broadcast address.
        link.MQTT_IOT_BCIP = gw;

        bool chosen = false;
        // This is queued before the scan button is pressed. It then runs during the event
        // processing that the press starts, while the scan dialog is up. chosen is only read after
        // press returns.
        QTimer::singleShot(0, win, [&] {
            WinScan *d = nullptr;
            const bool up = QTest::qWaitFor(
                [&] {
                    d = win->findChild<EthDeviceRow *>()->winScan();
                    return d && d->isVisible() && own<QComboBox>(d, "comboNic")->count() > 1 &&
                           own<QPushButton>(d, "btnRefreshDevList")->isEnabled();
                },
                10000);
            // A failed QCOMPARE in here only returns from the lambda, so chosen stays false and
            // the check after the press reports the failure.
            if (!up) return;
            QCOMPARE(own<QComboBox>(d, "comboNic")->currentText().left(15),
                     QStringLiteral("127.0.0.1      "));
            own<QLineEdit>(d, "editPort")->setText(monPort);
            // setText does not emit editingFinished, so it is invoked directly to make the dialog
            // take the new monitor port.
            QMetaObject::invokeMethod(own<QLineEdit>(d, "editPort"), "editingFinished");
            press(d, "btnRefreshDevList");
            QCOMPARE(bar(d), QStringLiteral("刷新设备列表OK!"));
            QCOMPARE(d->serverAddr_list.size(), 1);
            auto *t = own<TableWidget>(d, "tableDevList");
            t->setCurrentCell(0, 1);
            t->selectRow(0);
            press(d, "btnSetToCurrDev");
            // chosen is true only if choosing the device closed the dialog. Otherwise the dialog
            // is closed here so that the press can return.
            chosen = !d->isVisible();
            if (d->isVisible()) d->close();
        });
        press(win, "btnDeviceScan");
        QVERIFY2(chosen, "the gateway dialog did not choose the simulated gateway");
        QCOMPARE(link.g_deviceIP, gw);
        // After the choice, the link's socket must be bound to the chosen NIC address and to the
        // monitor port typed into the dialog.
        QCOMPARE(link.g_udpSocket->localAddress(), QStringLiteral("127.0.0.1"));
        QCOMPARE(QString::number(link.g_udpSocket->localPort()), monPort);

        own<QComboBox>(win, "comboPktIdfmt")->setCurrentIndex(0);
        press(win, "btnRecvStart");
        // The 500 frames arrive as ten datagrams of 50 frames each. They are sent to the window's
        // monitor address, with ids counting up from 0x100.
        QVERIFY(sim.command(QStringLiteral("stream gw=%1 count=500 rate=max per-dgram=50 id=0x100 "
                                           "id-step=1 len=8 data=seq to=127.0.0.1:%2")
                                .arg(gw, monPort)));
        QVERIFY(!sim.waitFor(QStringLiteral("stream-done"), 30000).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(win->pkt_counter_rx, qint64(500), 15000);
        checkRows(500, 0x100);
        press(win, "btnRecvStop");
        QVERIFY(settle(win));

        own<QRadioButton>(win, "btnIsStdPktId")->setChecked(true);
        own<QRadioButton>(win, "btnIsDataPkt")->setChecked(true);
        own<QCheckBox>(win, "chkPktIdAutoInc")->setChecked(false);
        own<QSpinBox>(win, "spinOncePktCount")->setValue(1);
        own<QLineEdit>(win, "editPktId")->setText(QStringLiteral("3B1"));
        own<QLineEdit>(win, "editPktData")->setText(QStringLiteral("44 55"));
        own<QSpinBox>(win, "spinSendCount")->setValue(2);
        own<QSpinBox>(win, "spinSendIntval")->setValue(50);
        press(win, "btnSendStart");
        for (int i = 0; i < 2; ++i) {
            const QString b = sim.waitFor(QStringLiteral("burst "), 5000);
            QVERIFY2(!b.isEmpty(), "no datagram at the gateway");
            QCOMPARE(WineSim::field(b, QStringLiteral("from")),
                     QStringLiteral("127.0.0.1:") + monPort);
            QCOMPARE(WineSim::field(b, QStringLiteral("ids")), QStringLiteral("3B1"));
        }
        QTRY_VERIFY(own<QPushButton>(win, "btnSendStart")->isEnabled());
    }
};

// The full test main is used rather than the GUI-less one, because the windows need a widget
// application.
QTEST_MAIN(TstWinWindow)
#include "tst_win_window.moc"
