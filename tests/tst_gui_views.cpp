// The analysis views of the main window, driven by object name: the per-identifier tab, the
// bus statistics line, the time column's modes from the header menu, the find bar, the live
// plot, and the bus bit rate option of the Ethernet window.
#include "core/eth/EthFrameCodec.h"
#include "core/settings/FrontEndStore.h"
#include "core/settings/GClass.h"
#include "frontend/EthFrontEnd.h"
#include "frontend/UsbFrontEnd.h"
#include "gui/BusStatsBar.h"
#include "gui/FindBar.h"
#include "gui/FrameViews.h"
#include "gui/PerIdView.h"
#include "gui/PlotWindow.h"
#include "gui/TabViewModel.h"
#include "gui/WinDialogs.h"
#include "gui/WinMain.h"
#include "gui/WinOption.h"
#include "support/WidgetDriver.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace
{

constexpr double kStart = 1765900000.0;

// Six frames: 100h three times (the second byte changes once, the last one sent), 200h
// twice (its byte changes), one extended frame.
const char *const kCapture = "(1765900000.000000) can0 100#0102 R\n"
                             "(1765900000.010000) can0 200#AA R\n"
                             "(1765900000.025000) can0 100#0103 R\n"
                             "(1765900000.030000) can0 18FF50E5#11223344 R\n"
                             "(1765900000.040000) can0 100#0103 T\n"
                             "(1765900000.500000) can0 200#AB R\n";

} // namespace

// Each test function builds its own window through build(), and cleanup() tears it down after
// every test function. The settings directory is cleared only once, in initTestCase, so any values
// a test writes back with writeBack() are what later builds load.
class TstGuiViews : public QObject
{
    Q_OBJECT

    std::unique_ptr<GClass> g;
    // Loaded before the window is created, so the window starts from the stored settings; the
    // tests also call writeBack() on it to check that choices persist.
    std::unique_ptr<FrontEndStore> store;
    WinMain *win = nullptr;
    // Lives as long as the test object, so every test writes six.log into the same directory and
    // overwrites the earlier copy.
    QTemporaryDir tmp;

    // The settings store is loaded before the window is constructed. The front end matching the
    // kind is handed to WinMain as its owner. QVERIFY inside this helper returns only from the
    // helper, but the failure is still recorded against the calling test.
    void build(FrontEndKind kind)
    {
        g = std::make_unique<GClass>(kind);
        store = std::make_unique<FrontEndStore>(*g);
        store->load();
        std::unique_ptr<FrontEndPlug> plug;
        if (kind == FrontEndKind::Usb)
            plug = std::make_unique<UsbFrontEnd>(*g);
        else
            plug = std::make_unique<EthFrontEnd>(*g);
        // The window is built from a reference to *g, which is why cleanup() deletes it before
        // resetting g.
        win = new WinMain(*g, std::move(plug));
        QVERIFY(QTest::qWaitForWindowExposed(win));
    }

    void load()
    {
        // Rows 0 to 5 of the loaded table then carry the relative times 0.000, 0.010, 0.025,
        // 0.030, 0.040 and 0.500 from kCapture.
        const QString path = tmp.filePath(QStringLiteral("six.log"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kCapture);
        f.close();
        win->loadCapture(path);
        // One table row per capture line, whatever mode or filter later tests apply.
        QCOMPARE(win->model()->tableRowCount(), 6);
    }

    // A missing child aborts the whole run with qFatal instead of returning null, so callers never
    // need to check the pointer.
    template <typename T> T *child(const char *name)
    {
        T *c = win->findChild<T *>(QLatin1String(name));
        if (!c) qFatal("no child %s", name);
        return c;
    }

    PerIdModel *perId() { return child<PerIdView>("perIdView")->model(); }
    QTabWidget *tabs() { return child<QTabWidget>("tabViews"); }

    // Reads the DisplayRole text, which is what the views show, so the checks compare formatted
    // strings rather than raw values.
    QString cell(QAbstractItemModel *m, int row, int column)
    {
        return m->index(row, column).data().toString();
    }

    // Chooses a time mode from the table header's menu as a user does.
    void chooseTimeMode(int mode)
    {
        // Emitting customContextMenuRequested runs the header menu modally inside the emit call.
        // The zero-delay timer therefore fires from the menu's own event loop. If no popup named
        // menuTimeMode is open at that point, chosen stays false and the QVERIFY fails.
        bool chosen = false;
        QTimer::singleShot(0, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || menu->objectName() != QLatin1String("menuTimeMode")) return;
            // Relies on the menu's actions being in the same order as the TimeMode values, so the
            // action at index mode is that mode.
            menu->actions().at(mode)->trigger();
            menu->close();
            chosen = true;
        });
        QHeaderView *header = child<QTableView>("pktTable")->horizontalHeader();
        // (5, 5) lies inside the first header section, so the menu opens for a real header
        // position.
        emit header->customContextMenuRequested(QPoint(5, 5));
        QVERIFY(chosen);
    }

private slots:
    void initTestCase()
    {
        // Each run starts from the defaults, whatever an earlier run stored.
        const QByteArray settings = qgetenv("TVR_SETTINGS_DIR");
        if (!settings.isEmpty()) QDir(QString::fromLocal8Bit(settings)).removeRecursively();
        // Set empty so the run does not take this variable's value from the environment it happens
        // to be started in.
        qputenv("TVR_SERIAL_PORTS", "");
        // Qt's built-in windows style keeps widget geometry the same whichever desktop runs the
        // tests.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("windows")));
    }
    void cleanup()
    {
        // The worker is stopped before the window is deleted. The window goes before store and g,
        // which it refers to.
        if (win) {
            win->stopWorker();
            delete win;
        }
        win = nullptr;
        store.reset();
        g.reset();
    }

    void perIdFromLoadClearedByClear()
    {
        build(FrontEndKind::Usb);
        // The tester checks the per-ID model's signals and indexes throughout the load, the sort
        // and the clear, and reports any breach as a test failure.
        QAbstractItemModelTester tester(perId(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        load();
        tabs()->setCurrentWidget(child<PerIdView>("perIdView"));
        PerIdModel *m = perId();
        // The capture holds three identifiers: 100h, 200h and 18FF50E5h.
        QCOMPARE(m->rowCount(), 3);
        const int r100 = m->rowOf(0x100, false);
        const int r200 = m->rowOf(0x200, false);
        const int rExt = m->rowOf(0x18FF50E5, true);
        QVERIFY(r100 >= 0 && r200 >= 0 && rExt >= 0);
        QCOMPARE(cell(m, r100, PerIdModel::ColCount), QStringLiteral("3"));
        QCOMPARE(cell(m, r100, PerIdModel::ColDir), QStringLiteral("RX/TX"));
        // 100h arrives at 0, 25 and 40 ms, giving cycles of 25 and 15 ms. So the last cycle is 15,
        // the minimum 15, the maximum 25 and the mean (25+15)/2 = 20.
        QCOMPARE(cell(m, r100, PerIdModel::ColCycleLast), QStringLiteral("15.000"));
        QCOMPARE(cell(m, r100, PerIdModel::ColCycleMin), QStringLiteral("15.000"));
        QCOMPARE(cell(m, r100, PerIdModel::ColCycleMax), QStringLiteral("25.000"));
        QCOMPARE(cell(m, r100, PerIdModel::ColCycleMean), QStringLiteral("20.000"));
        QCOMPARE(m->headerData(PerIdModel::ColCycleMean, Qt::Horizontal).toString(),
                 QStringLiteral("平均周期(ms)"));
        QCOMPARE(m->headerData(PerIdModel::ColLast, Qt::Horizontal).toString(),
                 QStringLiteral("最后出现(s)"));
        // Identifiers in the window's chosen format.
        auto *format = child<QComboBox>("comboPktIdfmt");
        // Index 1 shows identifiers in decimal, so 18FF50E5h appears as 419385573. Index 0 shows
        // them in hex with an h suffix.
        format->setCurrentIndex(1);
        QCOMPARE(cell(m, rExt, PerIdModel::ColId), QStringLiteral("419385573"));
        format->setCurrentIndex(0);
        QCOMPARE(cell(m, rExt, PerIdModel::ColId), QStringLiteral("18FF50E5h"));
        // The extended identifier was seen only once, so it has no cycle and the cell is empty.
        QCOMPARE(cell(m, rExt, PerIdModel::ColCycleLast), QString());
        // Changed within the capture's last second: 100h's second byte, 200h's only byte.
        const auto mask = [&](int row) {
            return m->index(row, PerIdModel::ColData).data(PerIdModel::ChangedBytesRole).toUInt();
        };
        // Bit n of the mask stands for data byte n. 100h went from 01 02 to 01 03, so bit 1 is
        // set; 200h went from AA to AB, so bit 0 is set.
        QCOMPARE(mask(r100), 0b10u);
        QCOMPARE(mask(r200), 0b1u);
        QCOMPARE(mask(rExt), 0u);

        // Sorting by count through the header puts 100h first.
        QTreeView *table = child<QTreeView>("perIdTable");
        // Counts are 3, 2 and 1, so descending order puts 100h in row 0.
        table->sortByColumn(PerIdModel::ColCount, Qt::DescendingOrder);
        QCOMPARE(m->entryAt(0).id, 0x100u);

        // The bus statistics of the capture: its last complete second holds the first five.
        auto *bus = child<BusStatsBar>("busStatsBar");
        QCOMPARE(bus->meter().rxFramesPerSecond(), 4.0);
        QCOMPARE(bus->meter().txFramesPerSecond(), 1.0);
        QVERIFY(bus->meter().loadPercent() > 0);
        QVERIFY2(child<QLabel>("labBusStats")->text().contains(QStringLiteral("接收: 4 帧/秒")),
                 qPrintable(child<QLabel>("labBusStats")->text()));

        // Clearing empties the per-ID rows and also resets the statistics, including the peak.
        drive::press(win, "btnPktClear");
        QCOMPARE(m->rowCount(), 0);
        QCOMPARE(bus->meter().rxFramesPerSecond(), 0.0);
        QCOMPARE(bus->meter().peakFramesPerSecond(), 0.0);
    }

    void perIdFollowsDisplayFilter()
    {
        build(FrontEndKind::Usb);
        load();
        tabs()->setCurrentWidget(child<PerIdView>("perIdView"));
        QCOMPARE(perId()->rowCount(), 3);
        // With standard frames hidden, only the extended frame 18FF50E5h is left in the per-ID
        // table.
        child<QCheckBox>("chkStd")->setChecked(false);
        // The checkbox alone does not refilter; onFilterChanged starts it, and settle waits until
        // the window has finished.
        win->onFilterChanged();
        QVERIFY(drive::settle(win));
        QCOMPARE(perId()->rowCount(), 1);
        QCOMPARE(perId()->rowOf(0x18FF50E5, true), 0);
        child<QCheckBox>("chkStd")->setChecked(true);
        child<QCheckBox>("chkShowRxPkt")->setChecked(false);
        win->onFilterChanged();
        QVERIFY(drive::settle(win));
        // Only 100h was ever sent.
        QCOMPARE(perId()->rowCount(), 1);
        QCOMPARE(perId()->rowOf(0x100, false), 0);
    }

    // Frames go in at any rate; the rows follow only while the tab is shown, and then on the
    // refresh timer.
    void perIdRefreshesOnlyWhileShown()
    {
        build(FrontEndKind::Usb);
        FrameViews *views = win->views();
        // Tab 0 is the frame table, so the per-ID tab is hidden while the first frame goes in.
        QCOMPARE(tabs()->currentIndex(), 0);
        CanFrame f;
        f.id = 0x321;
        f.setData(reinterpret_cast<const quint8 *>("\x01\x02"), 2);
        views->addFrame(f, 0.0, 0.0);
        // Two full refresh periods pass, yet the hidden tab gains no row.
        QTest::qWait(2 * PerIdView::kRefreshMs);
        QCOMPARE(perId()->rowCount(), 0);
        tabs()->setCurrentWidget(child<PerIdView>("perIdView"));
        // Showing the tab refreshes it at once, without waiting for the timer.
        QCOMPARE(perId()->rowCount(), 1);
        f.id = 0x322;
        views->addFrame(f, 0.01, 0.01);
        // A frame added while the tab is shown is not reflected immediately; it appears on a later
        // refresh tick, within four periods.
        QCOMPARE(perId()->rowCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(perId()->rowCount(), 2, 4 * PerIdView::kRefreshMs);
    }

    void perIdHighlightGoesOutOnAQuietBus_data()
    {
        // Each row runs the highlight test once with the given value.
        QTest::addColumn<bool>("shown"); // the per-ID tab in front while the frames come
        QTest::newRow("shown, then the table's tab and back") << true;
        QTest::newRow("hidden while the frames come, shown later") << false;
    }
    // A changed byte is lit for the highlight window after its change and then stays out,
    // whatever tab was in front meanwhile.
    void perIdHighlightGoesOutOnAQuietBus()
    {
        QFETCH(bool, shown);
        build(FrontEndKind::Usb);
        auto *view = child<PerIdView>("perIdView");
        // A missing row gives all bits set, so an absent 321h can never pass a check that expects
        // 0.
        const auto mask = [&] {
            const int row = perId()->rowOf(0x321, false);
            return row < 0 ? ~0u
                           : perId()
                                 ->index(row, PerIdModel::ColData)
                                 .data(PerIdModel::ChangedBytesRole)
                                 .toUInt();
        };
        // highlightWindow() is in seconds; the waits below are in milliseconds.
        const int windowMs = int(perId()->highlightWindow() * 1000);
        if (shown) tabs()->setCurrentWidget(view);
        CanFrame f;
        f.id = 0x321;
        f.setData(reinterpret_cast<const quint8 *>("\x01\x02"), 2);
        // The frame times 5.0 and 5.01 stay fixed while the test waits in real time with no
        // further frames. So it is the passage of real time that must put the highlight out.
        win->views()->addFrame(f, 5.0, 5.0);
        f.data[1] = 0x03;
        // Byte 1 changes from 02 to 03, so only bit 1 should light.
        win->views()->addFrame(f, 5.01, 5.01);
        if (shown) {
            QTRY_COMPARE_WITH_TIMEOUT(mask(), 0b10u, 4 * PerIdView::kRefreshMs);
            QTRY_COMPARE_WITH_TIMEOUT(mask(), 0u, windowMs + 8 * PerIdView::kRefreshMs);
            // Leaving the tab and showing it again forces a refresh, which must not light the
            // expired byte again.
            tabs()->setCurrentIndex(0);
            tabs()->setCurrentWidget(view);
            QCOMPARE(mask(), 0u);
        } else {
            // All of the highlight window passes while the tab is hidden. The first refresh on
            // showing the tab must already find the byte out.
            QTest::qWait(windowMs + 2 * PerIdView::kRefreshMs);
            tabs()->setCurrentWidget(view);
            QTRY_COMPARE_WITH_TIMEOUT(mask(), 0u, 8 * PerIdView::kRefreshMs);
        }
        // Three more refresh ticks with nothing new must leave it out.
        QTest::qWait(3 * PerIdView::kRefreshMs);
        QCOMPARE(mask(), 0u);
        // A new change lights again.
        f.data[0] = 0x07;
        win->views()->addFrame(f, 9.0, 9.0);
        // Byte 0 changes from 01 to 07, so bit 0 lights again after the earlier highlight expired.
        QTRY_COMPARE_WITH_TIMEOUT(mask(), 0b01u, 4 * PerIdView::kRefreshMs);
    }

    // Frames the drain takes from the receive queue reach the per-ID view and the statistics
    // line, whose one-second window follows the clock while live.
    void liveDrainFeedsViews()
    {
        build(FrontEndKind::Eth);
        tabs()->setCurrentWidget(child<PerIdView>("perIdView"));
        RecvItem item;
        item.bytes =
            encodeEthBurst(0x08, QByteArray::fromHex("0102030405060708"), {0x123, 0x124, 0x123});
        // tryPush reports whether the queue took the item; the drain below has nothing to read if
        // it did not.
        QVERIFY(win->dev().queue().tryPush(std::move(item)));
        // Called directly so the drain runs once now instead of waiting for the receive timer.
        win->on_recvTimer_timerout();
        QCOMPARE(win->pkt_counter_rx, qint64(3));
        // Forces a refresh so the rows can be checked without waiting for the refresh timer.
        child<PerIdView>("perIdView")->refreshNow();
        QCOMPARE(perId()->rowCount(), 2);
        QCOMPARE(perId()->entryAt(perId()->rowOf(0x123, false)).count, quint64(2));
        auto *bus = child<BusStatsBar>("busStatsBar");
        win->views()->setLive(true);
        // Once live, the one-second window moves with the clock. The three frames first show as 3
        // frames/s, then drop to 0 when that second passes with no frames. The peak keeps the 3.
        QTRY_COMPARE_WITH_TIMEOUT(bus->meter().rxFramesPerSecond(), 3.0, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(bus->meter().rxFramesPerSecond(), 0.0, 3000);
        QCOMPARE(bus->meter().peakFramesPerSecond(), 3.0);
    }

    void timeModes_data()
    {
        QTest::addColumn<int>("mode");
        // Rows 0, 2 and 4 are the three 100h frames, at 0.000, 0.025 and 0.040.
        QTest::addColumn<QStringList>("texts"); // rows 0, 2 and 4
        QTest::newRow("relative") << int(TimeMode::Relative)
                                  << QStringList{"0.000", "0.025", "0.040"};
        QTest::newRow("absolute") << int(TimeMode::Absolute)
                                  << QStringList{absoluteTimeText(kStart),
                                                 absoluteTimeText(kStart + 0.025),
                                                 absoluteTimeText(kStart + 0.040)};
        // Each row's gap to the row above: row 2 is 0.025-0.010 = 0.015 and row 4 is 0.040-0.030 =
        // 0.010. Row 0 has no row above, so it is empty.
        QTest::newRow("delta row")
            << int(TimeMode::DeltaRow) << QStringList{"", "0.015000", "0.010000"};
        // Each row's gap to the previous 100h frame: row 2 is 0.025-0 = 0.025 and row 4 is
        // 0.040-0.025 = 0.015. Row 0 is the first 100h frame, so it is empty.
        QTest::newRow("delta same id")
            << int(TimeMode::DeltaId) << QStringList{"", "0.025000", "0.015000"};
    }
    void timeModes()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, texts);
        build(FrontEndKind::Usb);
        load();
        chooseTimeMode(mode);
        TabViewModel *m = win->model();
        // The model's mode must match the menu choice, which confirms the action index mapped onto
        // the enum.
        QCOMPARE(int(m->timeMode()), mode);
        QCOMPARE(QStringList({cell(m, 0, ColTime), cell(m, 2, ColTime), cell(m, 4, ColTime)}),
                 texts);
        // Rows keep their times: the copy, the save and the other columns do not change.
        QCOMPARE(m->get_row_data(2).at(ColTime), QStringLiteral("0.025"));

        // Kept in the settings.
        store->writeBack(0);
        // A fresh GClass and store read what writeBack() stored, proving the mode survives a new
        // session.
        GClass again(FrontEndKind::Usb);
        FrontEndStore(again).load();
        QCOMPARE(again.g_TimeColumnMode, mode);
        // Relative is already the mode being returned to, so the rest of the test would show
        // nothing new.
        if (mode == int(TimeMode::Relative)) return;
        // Rows appended later get their same-identifier delta as they come.
        if (mode == int(TimeMode::DeltaId)) {
            FrameRow r;
            r.id = 0x200;
            r.time = 0.7;
            m->add_row_data(std::vector<FrameRow>{r});
            // The previous 200h row is at 0.500, so the new row at 0.7 shows 0.7-0.5 = 0.200000,
            // in seven-row position 6.
            QCOMPARE(cell(m, 6, ColTime), QStringLiteral("0.200000"));
        }
        chooseTimeMode(int(TimeMode::Relative));
        // Back in relative mode, row 2 shows its stored time again.
        QCOMPARE(cell(m, 2, ColTime), QStringLiteral("0.025"));
    }

    void findBar()
    {
        build(FrontEndKind::Usb);
        load();
        win->activateWindow();
        // Key shortcuts such as Ctrl+F and F3 only reach the window once it is active.
        QVERIFY(QTest::qWaitForWindowActive(win));
        auto *bar = child<FindBar>("findBar");
        QVERIFY(bar->isHidden());
        tabs()->setCurrentIndex(1);
        // Ctrl+F switches to the frame table's tab, shows the bar and focuses the identifier
        // field.
        QTest::keyClick(win, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(bar->isVisible());
        QCOMPARE(tabs()->currentIndex(), 0);
        QTableView *table = child<QTableView>("pktTable");
        auto *ids = child<QLineEdit>("editFindId");
        auto *data = child<QLineEdit>("editFindData");
        QVERIFY(ids->hasFocus());
        auto *status = child<QLabel>("labFindStatus");

        QTest::keyClicks(ids, QStringLiteral("0x100"));
        QTest::keyClick(ids, Qt::Key_Return);
        QCOMPARE(table->currentIndex().row(), 0);
        QVERIFY(table->selectionModel()->isRowSelected(0, QModelIndex()));
        // F3 steps to the next match among 100h rows 0, 2 and 4. After row 4 it wraps round to row
        // 0.
        QTest::keyClick(win, Qt::Key_F3);
        QCOMPARE(table->currentIndex().row(), 2);
        QTest::keyClick(win, Qt::Key_F3);
        QCOMPARE(table->currentIndex().row(), 4);
        QTest::keyClick(win, Qt::Key_F3);
        QCOMPARE(table->currentIndex().row(), 0);
        QVERIFY(!status->text().isEmpty()); // said that it went round
        QTest::keyClick(win, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(table->currentIndex().row(), 4);

        // A data pattern with wildcards, alone.
        ids->clear();
        data->setText(QStringLiteral("?? 03"));
        // Rows 2 and 4 have 03 as their second byte. Starting after row 4, the search wraps to row
        // 2.
        QCOMPARE(bar->findNext(), 2);
        QCOMPARE(bar->findPrevious(), 4); // back from row 2 goes round to the end
        // Nothing: said in the bar, the selection stays, no dialog.
        data->setText(QStringLiteral("EE"));
        QCOMPARE(bar->findNext(), -1);
        QCOMPARE(status->text(), QStringLiteral("未找到"));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        // Over the shown rows only: the sent frame (row 4) is hidden.
        child<QCheckBox>("chkShowTxPkt")->setChecked(false);
        win->onFilterChanged();
        QVERIFY(drive::settle(win));
        // Hiding sent frames drops row 4, the only T line, and leaves five rows.
        QCOMPARE(win->model()->rowCount(), 5);
        data->setText(QStringLiteral("01 03"));
        // Starting from row 0 makes the search begin before the only shown match.
        table->setCurrentIndex(win->model()->index(0, 0));
        QCOMPARE(bar->findNext(), 2);
        QCOMPARE(bar->findNext(), 2); // the only shown match, found again from itself

        // A bad field is reported in the bar too.
        ids->setText(QStringLiteral("0x1G"));
        // An identifier that does not parse gives -1, and the bar echoes the bad text.
        QCOMPARE(bar->findNext(), -1);
        QVERIFY(status->text().contains(QStringLiteral("0x1G")));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    // From the per-ID row's context menu: byte 1 of 100h, filled from the loaded rows, then
    // live; a clear empties it and keeps the series.
    void plotFromRowMenu()
    {
        build(FrontEndKind::Usb);
        load();
        tabs()->setCurrentWidget(child<PerIdView>("perIdView"));
        QTreeView *table = child<QTreeView>("perIdTable");
        const int row = perId()->rowOf(0x100, false);
        QVERIFY(row >= 0);
        bool answered = false;
        // The menu opens modally inside the emit below, so this timer runs from the menu's loop.
        // The inner timer is queued before the action is triggered because triggering opens the
        // plot dialog modally. The inner timer then runs from the dialog's loop, sets byte 1 and
        // accepts.
        QTimer::singleShot(0, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu && menu->objectName() == QLatin1String("menuRow"));
            QTimer::singleShot(0, this, [&] {
                auto *dialog = qobject_cast<PlotFieldDialog *>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                dialog->findChild<QSpinBox *>(QStringLiteral("spinPlotByte"))->setValue(1);
                dialog->accept();
                answered = true;
            });
            menu->actions().first()->trigger();
            menu->close();
        });
        const QRect cellRect = table->visualRect(perId()->index(row, 0));
        emit table->customContextMenuRequested(cellRect.center());
        // Only true if both the menu and the dialog were reached and the dialog was accepted.
        QVERIFY(answered);

        auto *plot = child<PlotWindow>("plotWindow");
        QVERIFY(plot->isVisible());
        QCOMPARE(plot->series().size(), size_t(1));
        const PlotSeries &s = plot->series().front();
        // Byte 1 of 100h is 02, 03 and 03, at relative times 0, 0.025 and 0.040.
        QCOMPARE(s.v, (std::vector<double>{2, 3, 3}));
        QCOMPARE(s.t, (std::vector<double>{0.0, 0.025, 0.040}));

        CanFrame f;
        f.id = 0x100;
        f.setData(reinterpret_cast<const quint8 *>("\x01\x07"), 2);
        win->views()->addFrame(f, 0.6, 0.6);
        f.id = 0x101; // another identifier adds nothing
        win->views()->addFrame(f, 0.7, 0.7);
        // Only the 100h frame appends its byte 1 value, 07; the 101h frame is not plotted.
        QCOMPARE(plot->series().front().v, (std::vector<double>{2, 3, 3, 7}));
        plot->plot()->grab(); // paints without a fault

        drive::press(win, "btnPktClear");
        QCOMPARE(plot->series().size(), size_t(1));
        // The clear empties the values but keeps the series itself.
        QVERIFY(plot->series().front().v.empty());
        plot->plot()->grab();
    }

    void busBitRateOfEachFrontEnd()
    {
        build(FrontEndKind::Usb);
        auto *bus = child<BusStatsBar>("busStatsBar");
        // The USB front end takes its bus bit rate from g_CanBitRate, turned into bits per second
        // by bitRateOfKey.
        QCOMPARE(bus->meter().bitRate(), BusStatsBar::bitRateOfKey(g->g_CanBitRate));
        g->g_CanBitRate = QStringLiteral("250K");
        // The new rate reaches the statistics only when the options close with a change reported.
        win->optionsClosed(true, 1);
        QCOMPARE(bus->meter().bitRate(), 250000);
        // Tears down the USB window before the Ethernet one is built, as between tests.
        cleanup();

        build(FrontEndKind::Eth);
        bus = child<BusStatsBar>("busStatsBar");
        // The Ethernet front end starts at 500K, because initTestCase cleared the stored settings.
        QCOMPARE(bus->meter().bitRate(), 500000);
        auto *dialog = new WinOption(*g, *store, winOptionChoices(), win);
        auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("comboBusBitRate"));
        QVERIFY(combo);
        QCOMPARE(combo->currentText(), QStringLiteral("500K"));
        combo->setCurrentIndex(combo->findText(QStringLiteral("125K")));
        // OK writes the combo's choice into g_EthBusBitRate; the window takes it up through
        // optionsClosed below.
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnOk")),
                          Qt::LeftButton);
        QCOMPARE(g->g_EthBusBitRate, QStringLiteral("125K"));
        win->optionsClosed(true, dialog->update_winmain);
        QCOMPARE(bus->meter().bitRate(), 125000);
        delete dialog;
        // A new Ethernet session loads the stored 125K, so the choice persists.
        store->writeBack(0);
        GClass again(FrontEndKind::Eth);
        FrontEndStore(again).load();
        QCOMPARE(again.g_EthBusBitRate, QStringLiteral("125K"));
    }
};

QTEST_MAIN(TstGuiViews)
#include "tst_gui_views.moc"
