// The real USB main window, offscreen, against the gateway simulator on a pseudo-terminal.
#include "frontend/UsbFrontEnd.h"
#include "platform/Diag.h"
#include "core/settings/FrontEndStore.h"
#include "core/settings/GClass.h"
#include "support/GwSim.h"
#include "support/UsbWindowRig.h"
#include "support/LoopWatch.h"
#include "support/ProcessCpu.h"
#include "support/WidgetDriver.h"
#include "core/usb/UsbProtocol.h"
#include "gui/TabViewModel.h"
#include "gui/WinMain.h"

#include <QCheckBox>
#include <QDir>
#include <QTimer>
#include <QComboBox>
#include <QTableView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

namespace
{

using drive::bar;
using drive::own;
using drive::press;
using drive::settle;

// Builds the uppercase hex that the simulator reports for one command: the bytes 0A 01, then
// `sub`, then 2, then the payload zero-filled to 14 bytes, so every command is 18 bytes (36 hex
// digits). For example, commandHex(3, "01") gives 0A 01 03 02 01 followed by thirteen zero bytes.
QByteArray commandHex(quint8 sub, QByteArray payload)
{
    QByteArray m = QByteArray::fromHex("0A01") + char(sub) + char(2);
    // resize pads short payloads with zeros up to 14 bytes and cuts longer ones down to 14, so the
    // length is always the same.
    payload.resize(14, '\0');
    // The comparison against the simulator's "hex" field is case-sensitive, so the output is
    // uppercased.
    return (m + payload).toHex().toUpper();
}

} // namespace

// Drives the USB main window through its widgets and checks what reaches the gateway simulator.
// Each test starts a fresh window and simulator through the rig, and cleanup tears them down after
// every test and every data row.
class TstE2eUsb : public QObject
{
    Q_OBJECT

    UsbWindowRig rig;
    // These are references to the rig's pointer members, not copies. They see whatever rig.start
    // stores later and need no rebinding after a teardown and restart.
    GwSim *&sim = rig.sim;
    GClass *&g = rig.g;
    WinMain *&win = rig.win;
    // This is a static_cast, so it depends on the rig's window holding a UsbGatewayDevice. The
    // open and failure tests read the connection and port state through it.
    UsbGatewayDevice &usbDev() const { return static_cast<UsbGatewayDevice &>(rig.win->dev()); }

    // The callback gives the window the bit rate to configure, so each test picks its own rate. 1M
    // is the default, and openFailures uses 33K to reach the illegal-rate path.
    void startAll(const QStringList &simArgs = {}, const QString &bitRate = QStringLiteral("1M"))
    {
        rig.start(simArgs, [&](GClass &gc, FrontEndStore &) { gc.g_CanBitRate = bitRate; });
        // A QVERIFY failing inside rig.start returns only from that call, so the test stops here
        // itself rather than using a window that was never made.
        if (QTest::currentTestFailed()) return;
        auto *combo = win->findChild<QComboBox *>("comboSerPort");
        QVERIFY(combo->currentIndex() >= 0);
        // The selected port item's data must be the simulator's pty path. portThatCannotOpen
        // depends on this, because it replaces exactly that item data.
        QCOMPARE(combo->currentData().toString(), rig.port);
    }

    void openBus()
    {
        rig.openBus();
        // The open button's text turning to "关闭" is how the test knows the bus really opened, not
        // just that the port did.
        QCOMPARE(win->findChild<QPushButton *>("btnOpen")->text(), QStringLiteral("关闭"));
    }

private slots:
    void cleanup() { rig.tearDown(); }

    // Opening must send the bit-rate command and then the bus-open command, in that order and byte
    // for byte.
    void openSendsExactCommandsAndCloses()
    {
        startAll({}, QStringLiteral("500K"));
        QVERIFY(!win->findChild<QPushButton *>("btnRecvStart")->isEnabled());
        openBus();
        // waitFor returns the next "cmd " line in arrival order, so the first line must be the
        // bit-rate command and the second the open command.
        const QString rate = sim->waitFor(QStringLiteral("cmd "));
        QCOMPARE(GwSim::field(rate, "hex"),
                 QString::fromLatin1(commandHex(1, QByteArray::fromHex("1C00"))));
        const QString open = sim->waitFor(QStringLiteral("cmd "));
        QCOMPARE(GwSim::field(open, "hex"),
                 QString::fromLatin1(commandHex(3, QByteArray::fromHex("01"))));
        QVERIFY(win->findChild<QPushButton *>("btnRecvStart")->isEnabled());
        QVERIFY(win->findChild<QPushButton *>("btnSendStart")->isEnabled());
        QVERIFY(!win->findChild<QComboBox *>("comboSerPort")->isEnabled());

        QTest::qWait(150); // the open button ignores presses within 0.1 s
        press(win, "btnOpen");
        QCOMPARE(bar(win), QStringLiteral("串口已关闭!"));
        QCOMPARE(win->findChild<QPushButton *>("btnOpen")->text(), QStringLiteral("打开"));
        const QString close = sim->waitFor(QStringLiteral("cmd "));
        // The close is checked only by the kind the simulator gives it, not by its bytes.
        QCOMPARE(GwSim::field(close, "kind"), QStringLiteral("bus-close"));
        QVERIFY(!win->findChild<QPushButton *>("btnRecvStart")->isEnabled());
    }

    // Each row sets how the simulator answers one kind of command, the bit rate the window asks
    // for, the bar message expected, and whether the window ends up connected. "junk before echo"
    // is the only row that connects. It shows that bytes ahead of a correct echo are skipped.
    // "late answer" expects a timeout even though an echo arrives after 1.5 s.
    void openFailures_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QString>("bitRate");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("connected");
        QTest::newRow("no answer") << QStringList{"--answer", "kind=bitrate mode=none"} << "1M"
                                   << "总线设置超时!" << false;
        QTest::newRow("17 of 18") << QStringList{"--answer", "kind=bitrate mode=short"} << "1M"
                                  << "总线设置不一致!" << false;
        QTest::newRow("other bytes") << QStringList{"--answer", "kind=bitrate mode=other"} << "1M"
                                     << "总线设置不一致!" << false;
        QTest::newRow("junk before echo") << QStringList{"--answer", "kind=all mode=junk"} << "1M"
                                          << "总线打开成功!" << true;
        QTest::newRow("late answer")
            << QStringList{"--answer", "kind=bitrate mode=echo delay=1500"} << "1M"
            << "总线设置超时!" << false;
        // A rate the window does not accept fails before any command, and the message quotes the
        // rate that was given.
        QTest::newRow("illegal bit rate") << QStringList{} << "33K"
                                          << "比特率设置非法: (33K)" << false;
        QTest::newRow("bus open unanswered")
            << QStringList{"--answer", "kind=bus-open mode=none"} << "1M"
            << "打开总线超时!" << false;
        QTest::newRow("bus open wrong answer")
            << QStringList{"--answer", "kind=bus-open mode=other"} << "1M"
            << "总线打开失败!" << false;
    }
    void openFailures()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(QString, bitRate);
        QFETCH(QString, message);
        QFETCH(bool, connected);
        startAll(simArgs, bitRate);
        press(win, "btnOpen");
        // settle lets the window finish the whole open sequence before its state is read. Failures
        // are reported asynchronously, after the press returns.
        QVERIFY(settle(win));
        QCOMPARE(bar(win), message);
        QCOMPARE(!usbDev().isConnected(), !connected);
        // A failed open must also release the serial port, not just report the failure.
        QCOMPARE(usbDev().port().isOpen(), connected);
        QCOMPARE(win->findChild<QPushButton *>("btnOpen")->text(),
                 connected ? QStringLiteral("关闭") : QStringLiteral("打开"));
        QCOMPARE(win->findChild<QPushButton *>("btnRecvStart")->isEnabled(), connected);
    }

    // Only the selected item's data is replaced, with a path that does not exist. The open uses
    // that data, so the port-open failure message appears and no connection is made.
    void portThatCannotOpen()
    {
        startAll();
        auto *combo = win->findChild<QComboBox *>("comboSerPort");
        combo->setItemData(combo->currentIndex(), QStringLiteral("/nonexistent/tty"));
        press(win, "btnOpen");
        QCOMPARE(bar(win), QStringLiteral("串口打开失败..."));
        QVERIFY(!usbDev().isConnected());
    }

    // 600 frames, 5 per message, each message split at random points into 3 pieces. The fixed seed
    // makes the split the same on every run. The first tick is 65000 with a step of 100, so the
    // 16-bit counter wraps between frames 5 and 6 (65500 to 65600 - 65536 = 64).
    void receiveSplitFrames()
    {
        startAll();
        openBus();
        win->findChild<QComboBox *>("comboPktIdfmt")->setCurrentIndex(0);
        press(win, "btnRecvStart");
        QVERIFY(sim->command(QStringLiteral(
            "stream count=600 rate=max per-msg=5 id=0x123 id-step=1 len=8 data=seq "
            "tick=65000 ts-step=100 inner=7 inner-len=2 split=random pieces=3 seed=7")));
        QVERIFY(!sim->waitFor(QStringLiteral("stream-done"), 30000).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(win->pkt_counter_rx, qint64(600), 10000);
        QCOMPARE(win->findChild<QLineEdit *>("editRxCnt")->text(), QStringLiteral("600"));
        TabViewModel *m = win->model();
        QCOMPARE(m->tableRowCount(), 600);
        // The rows checked include 4 and 5, the last of one message and the first of the next,
        // plus the first and last rows.
        for (int r : {0, 1, 4, 5, 299, 599}) {
            const QStringList row = m->get_row_data(r);
            QCOMPARE(row[0], QString::number(r + 1));
            // Frame k is stamped k*100 ticks after the first, across the 16-bit wrap.
            QCOMPARE(row[1], QString::number(r * 100 * 4.266666666666667e-05, 'f', 3));
            QCOMPARE(row[2], QStringLiteral("RX"));
            // With ID format 0, the identifier is shown as three uppercase hex digits plus 'h'.
            // Frame 599 is 0x123 + 599 = 0x37A, shown as "37Ah".
            QCOMPARE(row[3], QString::number(0x123 + r, 16).toUpper().rightJustified(3, '0') + 'h');
            QCOMPARE(row[6], QStringLiteral("8"));
            // With data=seq, the last two bytes carry the frame index, high byte first. Frame 299
            // = 0x12B gives "00 00 00 00 00 00 01 2B".
            QCOMPARE(row[7], QStringLiteral("00 00 00 00 00 00 %1 %2")
                                 .arg(r >> 8, 2, 16, QChar('0'))
                                 .arg(r & 0xFF, 2, 16, QChar('0'))
                                 .toUpper());
        }
        press(win, "btnRecvStop");
        QVERIFY(settle(win));
        QVERIFY(win->findChild<QPushButton *>("btnRecvStart")->isEnabled());
    }

    // Stop clears the bar and the worker's flag at once; receiving ends after the pause,
    // through which the window answers and no drain runs, so a block queued at the press is
    // never shown, nor after the next start.
    void stopPauseKeepsWindowAnswering()
    {
        startAll();
        openBus();
        press(win, "btnRecvStart");
        QVERIFY(sim->command(QStringLiteral("stream count=3 rate=50 id=0x100 len=1")));
        QTRY_COMPARE_WITH_TIMEOUT(win->pkt_counter_rx, qint64(3), 5000);
        QTest::qWait(100);
        win->showMessage(QStringLiteral("旧消息"));
        QCOMPARE(bar(win), QStringLiteral("旧消息"));
        // One item is pushed straight into the device's receive queue, so a block is waiting there
        // at the moment Stop is pressed.
        RecvItem late;
        late.bytes = rec_msg_gen(1, false, false, 1, "\x01", false, {0x7AB});
        QVERIFY(win->dev().queue().tryPush(std::move(late)));

        // longestGapMs is the longest stretch the event loop went without running. It must stay
        // under half the stop pause, so the window keeps answering while it waits.
        LoopWatch watch;
        watch.start();
        QElapsedTimer t;
        t.start();
        press(win, "btnRecvStop");
        // The bar is cleared at the press, while receiving is still on and the start and open
        // buttons are still disabled.
        QCOMPARE(own<MyLabel>(win, "msgBar")->message(), QString());
        QVERIFY(win->isReceiving());
        QVERIFY(!own<QPushButton>(win, "btnRecvStart")->isEnabled());
        QVERIFY(!own<QPushButton>(win, "btnOpen")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!win->isReceiving(), 5000);
        const qint64 stopped = t.elapsed();
        watch.stop();
        // The 20 ms slack is for timer granularity. Receiving must not end earlier than the pause.
        QVERIFY2(stopped >= WinMain::kStopPauseMs - 20, qPrintable(QString::number(stopped)));
        QVERIFY2(watch.longestGapMs < WinMain::kStopPauseMs / 2,
                 qPrintable(QString::number(watch.longestGapMs)));
        QCOMPARE(win->pkt_counter_rx, qint64(3));
        // The counter is still 3 and the queued item is still there, so no drain ran during the
        // pause.
        QCOMPARE(win->dev().queue().size(), 1);
        QVERIFY(own<QPushButton>(win, "btnRecvStart")->isEnabled());
        QVERIFY(own<QPushButton>(win, "btnOpen")->isEnabled());

        press(win, "btnRecvStart");
        QTest::qWait(300);
        // After the restart, the queue is empty but the table still has 3 rows, so the stale item
        // was discarded, not shown.
        QCOMPARE(win->model()->tableRowCount(), 3);
        QCOMPARE(win->dev().queue().size(), 0);
    }

    void filtersWhileReceiving()
    {
        startAll();
        openBus();
        win->findChild<QComboBox *>("comboPktIdfmt")->setCurrentIndex(0);
        TabViewModel *m = win->model();
        QAbstractItemModel *view = win->findChild<QTableView *>("pktTable")->model();
        auto viewedIds = [&] {
            QStringList out;
            for (int v = 0; v < view->rowCount(); ++v)
                out << view->index(v, ColId).data().toString();
            return out;
        };
        QStringList refilters; // the re-filter's echo: only a walk that runs writes it
        // Every diagnostic line starting with the re-filter's prefix counts as one walk over the
        // table. The sink captures locals by reference, so it is cleared before the test returns.
        setDiagSink([&](const QString &line) {
            if (line.startsWith(QLatin1String("onFilterChanged(): "))) refilters << line;
        });
        auto *field = win->findChild<QLineEdit *>("editPktIdFilter");
        auto *listBox = win->findChild<QCheckBox *>("chkPktIdFilter");

        // A filter set on an empty table re-tests nothing; the rows received next follow it.
        field->setText(QStringLiteral("0x100-0x103"));
        // The signal is emitted through the meta-object, the same way the field does when the user
        // finishes editing, so the range is applied.
        QMetaObject::invokeMethod(field, "editingFinished");
        listBox->setChecked(true);
        QTest::qWait(1300);
        // Even 1.3 s after both changes no walk ran, because the table had no rows to re-test.
        QVERIFY(refilters.isEmpty());
        press(win, "btnRecvStart");
        QVERIFY(sim->command(QStringLiteral("stream count=16 rate=max id=0x100 id-step=1 len=1")));
        QTRY_COMPARE_WITH_TIMEOUT(win->pkt_counter_rx, qint64(16), 10000);
        // Of the 16 frames 0x100 to 0x10F, only the four inside the range are shown.
        QCOMPARE(viewedIds(), QStringList({"100h", "101h", "102h", "103h"}));

        // Unticking while frames flow: the re-filter sees the counters move and leaves the
        // rows it has; only the frames after the change follow the new filter.
        QVERIFY(
            sim->command(QStringLiteral("stream count=20000 rate=line id=0x200 id-step=0 len=1")));
        QTRY_VERIFY_WITH_TIMEOUT(win->pkt_counter_rx > 200, 5000);
        listBox->setChecked(false);
        // This counter value marks the change point. Rows from before it keep the visibility they
        // had when they arrived.
        const qint64 atChange = win->pkt_counter_rx;
        QTest::qWait(1500);
        QVERIFY(sim->command(QStringLiteral("stop")));
        QVERIFY(!sim->waitFor(QStringLiteral("stream-stopped"), 5000).isEmpty());
        QTest::qWait(300);
        press(win, "btnRecvStop");
        QVERIFY2(refilters.isEmpty(), qPrintable(refilters.join('|')));
        const int rows = m->tableRowCount();
        // At least 17 frames arrived after the untick, so there are rows that follow the new
        // filter.
        QVERIFY(rows > atChange + 16);
        for (int r = 0; r < 16; ++r)
            QCOMPARE(m->isRowShown(r), r < 4);
        // Row 16 is the first 0x200 frame. It arrived while the range filter was on, and it stays
        // hidden.
        QVERIFY(!m->isRowShown(16)); // a 0x200 frame from before the change stays hidden
        QVERIFY(m->isRowShown(rows - 1));
        QCOMPARE(view->rowCount(), rows - m->hiddenRowCount());

        // With the traffic idle, the next change re-tests every row.
        listBox->setChecked(true);
        // Once the stream has stopped, ticking the box again runs exactly one walk. It hides every
        // row outside the range, leaving only the first four.
        QTRY_COMPARE_WITH_TIMEOUT(refilters.size(), 1, 3000);
        QVERIFY(settle(win));
        QCOMPARE(viewedIds(), QStringList({"100h", "101h", "102h", "103h"}));
        QCOMPARE(m->hiddenRowCount(), rows - 4);
        // This drops the sink, whose lambda refers to this function's local list.
        setDiagSink({});
    }

    void sendBurstsWithAutoIncrement()
    {
        // With --hex, the simulator reports each burst's raw bytes, which are compared below.
        startAll({QStringLiteral("--hex")});
        openBus();
        win->findChild<QComboBox *>("comboPktIdfmt")->setCurrentIndex(0);
        win->findChild<QRadioButton *>("btnIsStdPktId")->setChecked(true);
        win->findChild<QLineEdit *>("editPktId")->setText(QStringLiteral("7FE"));
        // With auto increment on and a standard ID, each frame takes the next identifier, wrapping
        // from 7FF to 000 within 11 bits.
        win->findChild<QCheckBox *>("chkPktIdAutoInc")->setChecked(true);
        win->findChild<QLineEdit *>("editPktData")->setText(QStringLiteral("11 22 33"));
        win->findChild<QSpinBox *>("spinSendCount")->setValue(3);
        win->findChild<QSpinBox *>("spinSendIntval")->setValue(200);
        win->findChild<QSpinBox *>("spinOncePktCount")->setValue(3);
        press(win, "btnSendStart");
        QStringList bursts;
        for (int i = 0; i < 3; ++i) {
            const QString b = sim->waitFor(QStringLiteral("burst "), 5000);
            QVERIFY(!b.isEmpty());
            bursts << GwSim::field(b, "ids");
            if (i == 0) {
                // Each frame carries its identifier shifted left by five bits, low byte first.
                // 0x7FE<<5 = 0xFFC0 gives "C0FF", 0x7FF gives "E0FF" and 0x000 gives "0000", each
                // followed by the data 11 22 33.
                QCOMPARE(GwSim::field(b, "hex"), QStringLiteral("0203"
                                                                "03C0FF112233"
                                                                "03E0FF112233"
                                                                "030000112233"));
            }
        }
        QCOMPARE(bursts, QStringList({"7FE,7FF,000", "001,002,003", "004,005,006"}));
        QTRY_VERIFY(win->findChild<QPushButton *>("btnSendStart")->isEnabled());
        QCOMPARE(win->pkt_counter_tx, qint64(9));
        QCOMPARE(win->findChild<QLineEdit *>("editTxCnt")->text(), QStringLiteral("9"));
        // Nine frames were sent starting at 0x7FE. 0x7FE + 9 = 0x807, which wraps to 0x007 in 11
        // bits, and the field now shows that next identifier.
        QCOMPARE(win->findChild<QLineEdit *>("editPktId")->text(), QStringLiteral("007"));
        TabViewModel *m = win->model();
        QCOMPARE(m->get_row_data(0)[3], QStringLiteral("7FEh"));
        QCOMPARE(m->get_row_data(1)[3], QStringLiteral("7FFh"));
        QCOMPARE(m->get_row_data(2)[3], QStringLiteral("000h"));
        QCOMPARE(m->get_row_data(2)[2], QStringLiteral("TX"));
        QCOMPARE(m->get_row_data(2)[7], QStringLiteral("11 22 33"));
        QCOMPARE(win->findChild<QLineEdit *>("editSendData")->text(),
                 QStringLiteral("02 03 03 C0 FF 11 22 33"));
    }

    void echoLoopsBack()
    {
        startAll();
        // Loopback is set before opening, so every frame the window sends comes back as received.
        QVERIFY(sim->command(QStringLiteral("loopback mode=echo")));
        openBus();
        press(win, "btnRecvStart");
        win->findChild<QCheckBox *>("chkIsEchoPkt")->setChecked(true);
        win->findChild<QComboBox *>("comboPktIdfmt")->setCurrentIndex(1);
        win->findChild<QRadioButton *>("btnIsStdPktId")->setChecked(true);
        win->findChild<QLineEdit *>("editPktId")->setText(QStringLiteral("291"));
        win->findChild<QSpinBox *>("spinSendCount")->setValue(1);
        win->findChild<QSpinBox *>("spinOncePktCount")->setValue(2);
        press(win, "btnSendStart");
        QTRY_COMPARE_WITH_TIMEOUT(win->pkt_counter_rx, qint64(2), 5000);
        TabViewModel *m = win->model();
        QStringList rxIds;
        for (int r = 0; r < m->tableRowCount(); ++r)
            if (m->get_row_data(r)[2] == QLatin1String("RX")) rxIds << m->get_row_data(r)[3];
        // With ID format 1, the identifier is shown as entered and without the 'h' suffix. Both
        // echoed frames appear as RX rows.
        QCOMPARE(rxIds, QStringList({"291", "291"}));
    }

    // Garbage on the line costs only itself, never a whole message next to it; a message the
    // gateway cut off yields what arrived of it. The loss counter says exactly how many frames
    // are missing from the table. The simulator and the Python peer write the same bytes.
    void garbageCostsOnlyTheMessageItHits_data()
    {
        QTest::addColumn<bool>("peer");
        QTest::addColumn<QStringList>("writes"); // one write of the gateway each, 0.4 s apart
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("lost");   // "丢帧"
        QTest::addColumn<QString>("resync"); // its tool tip's line about the serial input
        // Builds one 8-byte gateway message as lowercase hex: 02 01 01, the identifier shifted
        // left by five bits (low byte first), then 00 02 02. For example, msg(0x100) has word
        // 0x2000 and gives "0201010020000202".
        auto msg = [](int id) {
            const int word = id << 5;
            const QByteArray bytes{"\x02\x01\x01", 3};
            return QString::fromLatin1(
                (bytes + char(word & 0xFF) + char(word >> 8) + QByteArray("\x00\x02\x02", 3))
                    .toHex());
        };
        // The identifier bytes 00 26 are 0x130<<5, so the table shows "130h" for what arrived of
        // this cut message, and the loss counter shows 2.
        const QString cut = QStringLiteral("0203010026000"
                                           "40A");
        // Each case runs twice, once against the simulator and once against the Python peer, and
        // the expectations are the same.
        for (bool peer : {false, true}) {
            const char *by = peer ? " (python peer)" : " (simulator)";
            QTest::addRow("stray byte%s", by)
                << peer << QStringList{msg(0x100), "FF",       msg(0x110), msg(0x111),
                                       msg(0x112), msg(0x113), msg(0x114)}
                << QStringList{"100h", "110h", "111h", "112h", "113h", "114h"} << "0"
                << "串口重新同步丢弃: 1 字节, 0 帧";
            // 3 stray bytes are hidden inside writes between whole messages: FF FE in one write
            // and 55 in the other. Only those 3 bytes are discarded.
            QTest::addRow("stray bytes after a message in one write%s", by)
                << peer
                << QStringList{msg(0x100), msg(0x109) + "FFFE" + msg(0x10A) + msg(0x10B),
                               msg(0x10C) + "55" + msg(0x10D) + msg(0x10E)}
                << QStringList{"100h", "109h", "10Ah", "10Bh", "10Ch", "10Dh", "10Eh"} << "0"
                << "串口重新同步丢弃: 3 字节, 0 帧";
            QTest::addRow("cut message%s", by)
                << peer << QStringList{cut, msg(0x140), msg(0x141), msg(0x142), msg(0x143)}
                << QStringList{"130h", "140h", "141h", "142h", "143h"} << "2"
                << "串口重新同步丢弃: 0 字节, 2 帧";
            QTest::addRow("cut message in one write with the next ones%s", by)
                << peer << QStringList{msg(0x100), cut + msg(0x140) + msg(0x141) + msg(0x142)}
                << QStringList{"100h", "130h", "140h", "141h", "142h"} << "2"
                << "串口重新同步丢弃: 0 字节, 2 帧";
        }
    }
    void garbageCostsOnlyTheMessageItHits()
    {
        QFETCH(bool, peer);
        QFETCH(QStringList, writes);
        QFETCH(QStringList, ids);
        QFETCH(QString, lost);
        QFETCH(QString, resync);
        if (peer) {
            // The peer's link path includes this process's ID, so separate test runs do not share
            // a path.
            rig.startPeer(
                QStringLiteral(TVR_TESTS_DIR "/support/usb_pty_peer.py"),
                QDir::temp().filePath(
                    QStringLiteral("tvr-e2e-peer-%1").arg(QCoreApplication::applicationPid())));
        } else {
            startAll();
        }
        if (QTest::currentTestFailed()) return;
        openBus();
        win->findChild<QComboBox *>("comboPktIdfmt")->setCurrentIndex(0);
        press(win, "btnRecvStart");
        for (const QString &hex : writes) {
            QVERIFY2(sim->command(QStringLiteral("raw hex=") + hex), qPrintable(hex));
            // The pause makes each write arrive as its own read, so the cut and stray bytes fall
            // where each row places them.
            QTest::qWait(400);
        }
        QTRY_COMPARE_WITH_TIMEOUT(win->pkt_counter_rx, qint64(ids.size()), 3000);
        // The extra wait would let any wrongly split frame appear before the rows are compared.
        QTest::qWait(300);
        QStringList got;
        for (int r = 0; r < win->model()->tableRowCount(); ++r)
            got << win->model()->get_row_data(r)[3];
        QCOMPARE(got, ids);
        auto *field = own<QLineEdit>(win, "editLostCnt");
        QCOMPARE(field->text(), lost);
        QVERIFY2(field->toolTip().split('\n').contains(resync), qPrintable(field->toolTip()));
        // Every row expects the counter styled red, even those where it shows 0, because each row
        // discards bytes or frames.
        QVERIFY(field->styleSheet().contains("220, 0, 0"));
    }

    void idleReceivingCostsNoCpu()
    {
        startAll();
        openBus();
        press(win, "btnRecvStart");
        QTest::qWait(500);
        // While receiving with no traffic, the process's CPU share over three seconds must stay
        // below 0.02, so the reader does not spin while it waits.
        const double share = proccpu::shareOver(3000);
        QVERIFY2(share < 0.02, qPrintable(QString::number(share)));
        // Still receiving: a frame that comes now is shown at once.
        QVERIFY(sim->command(QStringLiteral("stream count=1 id=0x321 len=1")));
        QTRY_COMPARE_WITH_TIMEOUT(win->pkt_counter_rx, qint64(1), 2000);
    }

    void unpluggedGatewayIsReportedOnceAndReplugged()
    {
        const QString link = QDir::temp().filePath(
            QStringLiteral("tvr-e2e-usb-%1").arg(QCoreApplication::applicationPid()));
        // The simulator serves the pty through a link with a process-unique name. reopen-pty
        // brings the gateway back at that same path.
        startAll({QStringLiteral("--link"), link});
        QStringList diag;
        setDiagSink([&](const QString &line) { diag << line; });
        openBus();
        press(win, "btnRecvStart");
        QVERIFY(sim->command(QStringLiteral("stream count=5 rate=50 id=0x100 len=2")));
        QTRY_COMPARE_WITH_TIMEOUT(win->pkt_counter_rx, qint64(5), 5000);

        // The cable is pulled: the failure is on the bar within a second, once.
        QVERIFY(sim->command(QStringLiteral("close-pty")));
        QElapsedTimer t;
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(bar(win).startsWith(QStringLiteral("接收数据包失败: ")), 1000);
        QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
        // Two seconds after the failure, CPU use is measured again and only one failure line may
        // exist. The dead port must not be retried in a loop.
        QTest::qWait(2000);
        const double share = proccpu::shareOver(3000);
        QVERIFY2(share < 0.02, qPrintable(QString::number(share)));
        QCOMPARE(diag.filter(QStringLiteral("接收数据包失败")).size(), 1);
        // The window answers at once.
        QElapsedTimer answer;
        answer.start();
        bool ran = false;
        // A zero-delay timer runs on the next turn of the event loop. It firing within 200 ms
        // shows the loop is not blocked.
        QTimer::singleShot(0, [&] { ran = true; });
        QTRY_VERIFY_WITH_TIMEOUT(ran, 1000);
        QVERIFY2(answer.elapsed() < 200, qPrintable(QString::number(answer.elapsed())));

        // Stop and close report the bus-close failure and release the port.
        press(win, "btnRecvStop");
        QVERIFY(settle(win));
        diag.clear();
        press(win, "btnOpen");
        // With the gateway gone, closing reports that the bus-close command failed, yet the port
        // is still released.
        QCOMPARE(diag.filter(QStringLiteral("关闭总线: ")), QStringList({"关闭总线: 失败!"}));
        QCOMPARE(bar(win), QStringLiteral("串口已关闭!"));
        QVERIFY(!usbDev().port().isOpen());

        // The gateway comes back at the same path: open and receive without a restart.
        QVERIFY(sim->command(QStringLiteral("reopen-pty")));
        QTest::qWait(150); // the open button ignores presses within 0.1 s
        openBus();
        press(win, "btnRecvStart");
        win->findChild<QComboBox *>("comboPktIdfmt")->setCurrentIndex(0);
        QVERIFY(sim->command(QStringLiteral("stream count=3 rate=50 id=0x200 id-step=1 len=1")));
        QTRY_COMPARE_WITH_TIMEOUT(win->pkt_counter_rx, qint64(3), 5000);
        // The three frames are 0x200, 0x201 and 0x202, so the last row shows "202h". Receiving
        // works again with no restart of the window.
        QCOMPARE(win->model()->get_row_data(win->model()->tableRowCount() - 1)[3],
                 QStringLiteral("202h"));
        QVERIFY(!bar(win).startsWith(QStringLiteral("接收数据包失败")));
        setDiagSink({});
    }

    // The gateway's side of the pty goes away: its master closed with its slave still open,
    // or everything closed and the link removed; and the same while the master stays open
    // elsewhere (a peer's thread still reading it), so that the port is never hung up and only
    // the link tells. The Python peer on a pty it made itself, and the simulator.
    void gatewayGoneIsReportedOnce_data()
    {
        QTest::addColumn<bool>("peer");
        QTest::addColumn<QString>("how");
        QTest::newRow("master closed, slave kept (python peer)") << true << "hangup";
        QTest::newRow("master, slave and link gone (python peer)") << true << "unplug";
        QTest::newRow("slave and link gone, master held (python peer)") << true << "unplug held=1";
        QTest::newRow("master closed, slave kept (simulator)") << false << "close-pty slave=keep";
        QTest::newRow("slave and link gone, master held (simulator)")
            << false << "close-pty master=held";
    }
    void gatewayGoneIsReportedOnce()
    {
        QFETCH(bool, peer);
        QFETCH(QString, how);
        const QString link = QDir::temp().filePath(
            QStringLiteral("tvr-e2e-gone-%1").arg(QCoreApplication::applicationPid()));
        if (peer)
            rig.startPeer(QStringLiteral(TVR_TESTS_DIR "/support/usb_pty_peer.py"), link);
        else
            startAll({QStringLiteral("--link"), link});
        if (QTest::currentTestFailed()) return;
        QStringList diag;
        setDiagSink([&](const QString &line) { diag << line; });
        openBus();
        press(win, "btnRecvStart");
        // The peer takes its own command for sending three frames. The simulator gets an
        // equivalent stream.
        QVERIFY(sim->command(peer ? QStringLiteral("rec id=0x100 n=3")
                                  : QStringLiteral("stream count=3 id=0x100 len=1")));
        QTRY_COMPARE_WITH_TIMEOUT(win->pkt_counter_rx, qint64(3), 5000);

        QVERIFY(sim->command(how));
        QElapsedTimer t;
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(bar(win).startsWith(QStringLiteral("接收数据包失败: ")), 1000);
        QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
        // After 1.5 s more, there is still exactly one report and the bar still shows it. Nothing
        // after it overwrote it.
        QTest::qWait(1500);
        QCOMPARE(diag.filter(QStringLiteral("接收数据包失败")).size(), 1);
        QVERIFY(bar(win).startsWith(QStringLiteral("接收数据包失败: ")));
        setDiagSink({});
    }

    // A stream with a stray byte after every third message, read in whatever pieces the
    // reads make: not one frame lost, and only the stray bytes counted.
    void strayBytesInAStream()
    {
        startAll();
        openBus();
        win->findChild<QComboBox *>("comboPktIdfmt")->setCurrentIndex(0);
        press(win, "btnRecvStart");
        // 400 frames at 2 per message make 200 messages. One 0x55 byte follows messages 3, 6, …,
        // 198, which is 66 stray bytes.
        QVERIFY(sim->command(QStringLiteral(
            "stream count=400 rate=max per-msg=2 id=0x100 id-step=1 len=8 data=seq stray=55 "
            "stray-every=3")));
        QVERIFY(!sim->waitFor(QStringLiteral("stream-done"), 30000).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(win->pkt_counter_rx, qint64(400), 10000);
        QTest::qWait(300);
        TabViewModel *m = win->model();
        QCOMPARE(m->tableRowCount(), 400);
        for (int r = 0; r < 400; ++r)
            QCOMPARE(m->get_row_data(r)[3],
                     QString::number(0x100 + r, 16).toUpper().rightJustified(3, '0') + 'h');
        auto *field = own<QLineEdit>(win, "editLostCnt");
        QCOMPARE(field->text(), QStringLiteral("0"));
        // The tool tip counts exactly those 66 stray bytes and no lost frames.
        QVERIFY2(field->toolTip().split('\n').contains(
                     QStringLiteral("串口重新同步丢弃: 66 字节, 0 帧")),
                 qPrintable(field->toolTip()));
    }

    // Closing the window after the gateway vanished must report that the bus-close failed, never
    // that it succeeded.
    void windowClosedAfterUnplugReportsFailure()
    {
        startAll();
        openBus();
        press(win, "btnRecvStart");
        QVERIFY(sim->command(QStringLiteral("close-pty")));
        QTRY_VERIFY_WITH_TIMEOUT(bar(win).startsWith(QStringLiteral("接收数据包失败: ")), 1000);
        // The sink is set only after the receive failure shows, so it collects just the lines
        // written while closing.
        QStringList diag;
        setDiagSink([&](const QString &line) { diag << line; });
        win->close();
        QVERIFY(settle(win));
        QVERIFY(win->isHidden());
        setDiagSink({});
        QVERIFY(diag.contains(QStringLiteral("关闭总线: 失败!")));
        QVERIFY(!diag.contains(QStringLiteral("关闭总线: 成功!")));
    }
};

QTEST_MAIN(TstE2eUsb)
#include "tst_e2e_usb.moc"
