// The main window of both front ends without a gateway: enabling rules, menus, the message
// hook, table clearing, display filters over loaded rows, and the close sequence.
#include "frontend/EthFrontEnd.h"
#include "gui/WinScan.h"
#include "frontend/UsbFrontEnd.h"
#include "platform/Diag.h"
#include "core/settings/FrontEndStore.h"
#include "core/settings/GClass.h"
#include "support/LoopWatch.h"
#include "support/WidgetDriver.h"
#include "core/capture/CaptureFormat.h"
#include "gui/CaptureChoice.h"
#include "gui/TabViewModel.h"
#include "gui/WinMain.h"
#include "gui/widgets/TextCellDelegate.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace
{

using drive::bar;
using drive::own;
using drive::press;

// qFatal ends the whole run when a name is not found, so a renamed object cannot pass as a
// disabled one.
bool enabled(QWidget &w, const char *name)
{
    auto *c = w.findChild<QWidget *>(name);
    if (!c) qFatal("no widget %s", name);
    return c->isEnabled();
}

// A capture with 3 RX and 2 TX rows (identifiers 0x100..0x104).
QByteArray captureText()
{
    QByteArray t = ";title\r\n";
    for (int i = 0; i < 5; ++i) {
        // Row i holds counter i+1, time 0.00i, RX for the first three rows and TX after them,
        // identifier 0x100+i as three hex digits, and one data byte i.
        t += QStringLiteral("%1 0.%2 %3 %4h 标准帧 数据帧 1 0%5 \r\n")
                 .arg(i + 1)
                 .arg(i, 3, 10, QChar('0'))
                 .arg(i < 3 ? "RX" : "TX")
                 .arg(0x100 + i, 3, 16)
                 .arg(i)
                 .toUtf8();
    }
    return t;
}

} // namespace

class TstWbWinMain : public QObject
{
    Q_OBJECT

    std::unique_ptr<GClass> g;
    // The store and window are built from *g, so cleanup destroys the window first, then the
    // store, then g.
    std::unique_ptr<FrontEndStore> store;
    WinMain *win = nullptr;
    QTemporaryDir tmp;

    // capacity replaces g_max_pkt_num before the store and window exist, so the window's table
    // starts with that size; refilterRunsInSteps relies on this to hold a million rows.
    void build(FrontEndKind kind, qint64 capacity = 0)
    {
        g = std::make_unique<GClass>(kind);
        if (capacity > 0) g->g_max_pkt_num = capacity;
        store = std::make_unique<FrontEndStore>(*g);
        std::unique_ptr<FrontEndPlug> plug;
        if (kind == FrontEndKind::Usb)
            plug = std::make_unique<UsbFrontEnd>(*g);
        else
            plug = std::make_unique<EthFrontEnd>(*g);
        // The front end is moved into the window and is not used by the test afterwards.
        win = new WinMain(*g, std::move(plug));
        QVERIFY(QTest::qWaitForWindowExposed(win));
    }

    QString writeCapture()
    {
        // Every caller writes the same file name, so each test rewrites the five-row capture.
        const QString path = tmp.filePath(QStringLiteral("five.cdf"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(captureText());
        return path;
    }

private slots:
    void initTestCase()
    {
        // An empty list leaves the USB front end without serial ports, which
        // enablingBeforeConnection relies on for btnOpen. The port-list test sets its own list and
        // restores this value.
        qputenv("TVR_SERIAL_PORTS", "");
        // The style the front ends run with; the widths of the command row depend on it.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("windows")));
    }
    void cleanup()
    {
        if (win) {
            // The worker is stopped before the window is deleted.
            win->stopWorker();
            delete win;
        }
        win = nullptr;
        store.reset();
        g.reset();
    }

    // Before any window has installed the message hook, g_showMessage only writes the fixed
    // fallback line to the diagnostic sink.
    void hookBeforeAnyWindow()
    {
        QStringList lines;
        setDiagSink([&](const QString &l) { lines << l; });
        GClass fresh(FrontEndKind::Eth);
        g_showMessage(fresh.kind, QStringLiteral("早"));
        // Resetting the sink stops the lambda, which refers to the local list, from being called
        // after this slot returns.
        setDiagSink({});
        QCOMPARE(lines,
                 QStringList{QStringLiteral("showMessage hook not set yet, just print: (早)")});
    }

    void enablingBeforeConnection_data()
    {
        // The kind travels as int, so no metatype is needed for FrontEndKind.
        QTest::addColumn<int>("kind");
        QTest::newRow("usb") << int(FrontEndKind::Usb);
        QTest::newRow("eth") << int(FrontEndKind::Eth);
    }
    void enablingBeforeConnection()
    {
        QFETCH(int, kind);
        build(FrontEndKind(kind));
        for (const char *off : {"btnRecvStart", "btnRecvStop", "btnSendStart", "btnSendStop",
                                "btnPktSave", "btnPktClear"})
            QVERIFY2(!enabled(*win, off), off);
        QVERIFY(enabled(*win, "btnPktLoad"));
        if (FrontEndKind(kind) == FrontEndKind::Eth) {
            QVERIFY(enabled(*win, "btnDeviceScan"));
            QVERIFY(!enabled(*win, "editDevicePort"));
            // The Ethernet window has no echo checkbox, matching the record without an echo byte.
            QVERIFY(!win->findChild<QCheckBox *>("chkIsEchoPkt"));
        } else {
            QVERIFY(!enabled(*win, "btnOpen")); // no port selected
            QVERIFY(win->findChild<QCheckBox *>("chkIsEchoPkt"));
        }
        QVERIFY(!win->findChild<QLineEdit *>("editSendData")->isVisible());
        g_showMessage(g->kind, QStringLiteral("<b>x</b>"));
        // The text is checked with QTRY because the message reaches the bar only through the event
        // loop.
        QTRY_COMPARE(win->findChild<QLabel *>("msgBar")->text(),
                     QStringLiteral("<span style='background-color: yellow;'><b>x</b></span>"));
    }

    // At the window's default size the port list is as wide as its longest row, so the port
    // number at the end of a description stays in sight; a row longer than the command row
    // has room for takes that room without widening the window, and the tool tip carries the
    // whole text of the current row.
    void serialPortComboShowsWholeText()
    {
        const QByteArray ports = qgetenv("TVR_SERIAL_PORTS");
        // The guard restores the variable even when a check fails part way through.
        const auto restore = qScopeGuard([&] { qputenv("TVR_SERIAL_PORTS", ports); });
        // The list holds path=description pairs separated by colons.
        qputenv("TVR_SERIAL_PORTS",
                "/dev/tvr-none0=USB-SERIAL CH340 (COM7):/dev/tvr-none1=USB Serial (COM12)");
        build(FrontEndKind::Usb);
        QCOMPARE(win->size(), QSize(1024, 700));
        auto *combo = own<QComboBox>(win, "comboSerPort");
        QVERIFY(combo);
        // The shown rows have the blanks inside the description removed, but keep the one before
        // the parenthesised port.
        const QStringList rows{QStringLiteral("USB-SERIALCH340 (COM7)"),
                               QStringLiteral("USBSerial (COM12)")};
        QCOMPARE(combo->currentText(), rows[0]);
        QCOMPARE(combo->toolTip(), rows[0]);
        QVERIFY2(combo->width() >= combo->sizeHint().width(),
                 qPrintable(QStringLiteral("width %1 < hint %2")
                                .arg(combo->width())
                                .arg(combo->sizeHint().width())));
        const QFontMetrics fm(combo->font());
        // The loop starts with index 1 because 0 is already current; only a real index change
        // exercises the tool-tip update, first to 1 and then back to 0.
        for (int i : {1, 0}) {
            combo->setCurrentIndex(combo->findText(rows[i]));
            QCOMPARE(combo->toolTip(), rows[i]);
            QStyleOptionComboBox opt;
            opt.initFrom(combo);
            opt.frame = combo->hasFrame();
            opt.currentText = rows[i];
            // The edit field's rectangle comes from the style, with the option built as the combo
            // would build it, so it measures the room the text actually gets.
            const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                               QStyle::SC_ComboBoxEditField, combo);
            QVERIFY2(field.width() >= fm.horizontalAdvance(rows[i]),
                     qPrintable(QStringLiteral("%1: text field %2 < text %3")
                                    .arg(rows[i])
                                    .arg(field.width())
                                    .arg(fm.horizontalAdvance(rows[i]))));
        }

        const int before = combo->width();
        qputenv("TVR_SERIAL_PORTS", "/dev/tvr-none2=USB Enhanced SERIAL Port CH9102 Dual Channel"
                                    " Adapter (COM123)");
        // The refresh button rereads the variable, now holding one much longer description.
        press(win, "btnRfrshSerPort");
        const QString longest =
            QStringLiteral("USBEnhancedSERIALPortCH9102DualChannelAdapter (COM123)");
        QCOMPARE(combo->currentText(), longest);
        QCOMPARE(combo->toolTip(), longest);
        // The combo must grow while the window stays 1024 wide, and the last button must still end
        // inside it.
        QTRY_VERIFY(combo->width() > before);
        QCOMPARE(win->width(), 1024);
        auto *last = own<QWidget>(win, "btnBottom");
        QVERIFY(last->mapTo(win, QPoint(last->width(), 0)).x() <= win->width());
    }

    // The Tx, Rx and loss counters stay in sight and whole, whichever sender tab is in front.
    void countersShownWithEitherSenderTab_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("tab");
        QTest::newRow("usb, single sender") << int(FrontEndKind::Usb) << 0;
        QTest::newRow("usb, transmit list") << int(FrontEndKind::Usb) << 1;
        QTest::newRow("eth, transmit list") << int(FrontEndKind::Eth) << 1;
    }
    void countersShownWithEitherSenderTab()
    {
        QFETCH(int, kind);
        QFETCH(int, tab);
        build(FrontEndKind(kind));
        auto *tabs = own<QTabWidget>(win, "tabSend");
        tabs->setCurrentIndex(tab);
        // Processing events lets the layout settle after the tab change before the geometry is
        // read.
        QApplication::processEvents();
        for (const char *name :
             {"labTxCnt", "editTxCnt", "labRxCnt", "editRxCnt", "labLostCnt", "editLostCnt"}) {
            auto *w = own<QWidget>(win, name);
            QVERIFY2(w && w->isVisible(), name);
            // Nothing covers or clips it, and it has the room its contents ask for.
            QVERIFY2(w->visibleRegion().boundingRect() == w->rect(), name);
            QVERIFY2(w->width() >= w->minimumSizeHint().width() &&
                         w->height() >= w->minimumSizeHint().height(),
                     name);
        }
    }

    void fileMenuSaveAlwaysDisabled()
    {
        build(FrontEndKind::Usb);
        auto *menu = win->findChild<QMenu *>("menuFile");
        auto *save = win->findChild<QAction *>("actionProjSave");
        save->setEnabled(true);
        // aboutToShow is emitted through the meta-object, which runs the menu's update handlers
        // without opening a popup. Save must be off again even after it was switched on above.
        QMetaObject::invokeMethod(menu, "aboutToShow");
        QVERIFY(!save->isEnabled());
        QVERIFY(win->findChild<QAction *>("actionProjOpen")->isEnabled());
        QVERIFY(win->findChild<QAction *>("actionProjNew")->isEnabled());
    }

    void loadEnablesTableButtonsAndClearResets()
    {
        build(FrontEndKind::Eth);
        win->loadCapture(writeCapture());
        QCOMPARE(bar(win), QStringLiteral("加载数据文件OK!"));
        QCOMPARE(win->model()->tableRowCount(), 5);
        QCOMPARE(win->findChild<QLineEdit *>("editRxCnt")->text(), QStringLiteral("3"));
        QCOMPARE(win->findChild<QLineEdit *>("editTxCnt")->text(), QStringLiteral("2"));
        // The shown counters come from the loaded rows, but pkt_counter_rx stays 0: loading does
        // not count as receiving.
        QCOMPARE(win->pkt_counter_rx, qint64(0));
        QVERIFY(enabled(*win, "btnPktClear"));
        QVERIFY(enabled(*win, "btnPktSave"));

        QTest::mousePress(win->findChild<QPushButton *>("btnPktClear"), Qt::LeftButton);
        QCOMPARE(win->model()->tableRowCount(), 0);
        QCOMPARE(win->findChild<QLineEdit *>("editRxCnt")->text(), QStringLiteral("0"));
        QVERIFY(!enabled(*win, "btnPktClear"));
        QVERIFY(!enabled(*win, "btnPktSave"));
    }

    void filtersHideAndShowLoadedRows()
    {
        build(FrontEndKind::Usb);
        win->loadCapture(writeCapture());
        auto *view = win->findChild<QTableView *>("pktTable");
        TabViewModel *m = win->model();
        // The frames the view shows, by counter text.
        auto viewed = [&] {
            QStringList out;
            for (int v = 0; v < view->model()->rowCount(); ++v)
                out << view->model()->index(v, 0).data().toString();
            return out;
        };
        QCOMPARE(viewed(), QStringList({"1", "2", "3", "4", "5"}));
        win->findChild<QCheckBox *>("chkShowRxPkt")->setChecked(false);
        // QTRY waits up to three seconds because the filter is applied on the event loop, not
        // inside setChecked.
        QTRY_VERIFY_WITH_TIMEOUT(!m->isRowShown(0), 3000);
        // Rows 3 and 4 are the TX rows of captureText, so only they remain shown.
        for (int r = 0; r < 5; ++r)
            QCOMPARE(m->isRowShown(r), r >= 3);
        QCOMPARE(viewed(), QStringList({"4", "5"}));

        // An identifier list that does not parse changes nothing.
        auto *field = win->findChild<QLineEdit *>("editPktIdFilter");
        field->setText(QStringLiteral("7FF"));
        // editingFinished is emitted directly, since no focus change happens in the test.
        QMetaObject::invokeMethod(field, "editingFinished");
        QCOMPARE(bar(win), QStringLiteral("输入格式非法!"));

        win->findChild<QCheckBox *>("chkShowRxPkt")->setChecked(true);
        // The text is rewritten as a comma-separated list. 260 is decimal for 0x104, so rows 1
        // (0x101) and 4 (0x104) pass the identifier filter.
        field->setText(QStringLiteral("0x101 260"));
        QMetaObject::invokeMethod(field, "editingFinished");
        QCOMPARE(field->text(), QStringLiteral("0x101, 260"));
        QCOMPARE(g->g_PktIdFilter_str, QStringLiteral("0x101, 260"));
        win->findChild<QCheckBox *>("chkPktIdFilter")->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(m->isRowShown(1) && !m->isRowShown(0), 3000);
        for (int r = 0; r < 5; ++r)
            QCOMPARE(m->isRowShown(r), r == 1 || r == 4);
        QCOMPARE(viewed(), QStringList({"2", "5"}));
    }

    // Other formats load by the same rules: table cleared first, counters, message, rows
    // before a damaged line kept; the file's start becomes the table's.
    void loadOtherFormats()
    {
        build(FrontEndKind::Usb);
        // Hexadecimal display is chosen so that identifiers show as "12345678h".
        win->findChild<QComboBox *>("comboPktIdfmt")->setCurrentIndex(0); // hexadecimal
        // Loading the five-row capture first shows that the next load clears the table: 3 rows
        // remain, not 8.
        win->loadCapture(writeCapture());
        const QString log = tmp.filePath(QStringLiteral("three.log"));
        QFile f(log);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("(1700000000.250000) can0 123#1122 R\n(1700000000.750000) can0 12345678#R T\n"
                "(1700000001.000000) can0 7FF# R\n");
        f.close();
        // Times count from the first frame at 1700000000.25, so the second frame is at 0.500 and
        // the third at 0.750. Counters start at 0 for the first row.
        win->loadCapture(log);
        QCOMPARE(bar(win), QStringLiteral("加载数据文件OK!"));
        TabViewModel *m = win->model();
        QCOMPARE(m->tableRowCount(), 3);
        QCOMPARE(frameRowTexts(m->rowAt(1)),
                 QStringList({"1", "0.500", "TX", "12345678h", "扩展帧", "远程帧", "0", ""}));
        QCOMPARE(frameRowTexts(m->rowAt(2)).mid(0, 4), QStringList({"2", "0.750", "RX", "7FFh"}));
        QCOMPARE(win->findChild<QLineEdit *>("editRxCnt")->text(), QStringLiteral("2"));
        QCOMPARE(win->findChild<QLineEdit *>("editTxCnt")->text(), QStringLiteral("1"));
        QCOMPARE(win->m_captureEpoch, 1700000000.25);

        const QString asc = tmp.filePath(QStringLiteral("bad.asc"));
        QFile a(asc);
        QVERIFY(a.open(QIODevice::WriteOnly));
        // The fourth line is the damaged one; the row read from the third line stays in the table
        // and is counted.
        a.write("date Tue Nov 14 10:13:20.250 pm 2023\nbase hex\n   0.1 1  123  Rx   d 1 00\n"
                "   0.2 1  123  Tx   d 8 00\n");
        a.close();
        win->loadCapture(asc);
        QVERIFY2(bar(win).startsWith(QStringLiteral("加载数据文件失败!:文件第4行格式错误")),
                 qPrintable(bar(win)));
        QCOMPARE(m->tableRowCount(), 1);
        QCOMPARE(win->findChild<QLineEdit *>("editRxCnt")->text(), QStringLiteral("1"));
    }

    // Saving in another format writes every row through that format, dated from the start.
    void saveOtherFormat()
    {
        build(FrontEndKind::Eth);
        win->loadCapture(writeCapture());
        // The loaded .cdf carries no date, so a start is set for the saved file to be dated from.
        win->m_captureEpoch = 1700000000.0;
        const QStringList filters = captureSaveFilters();
        const QString base = tmp.filePath(QStringLiteral("saved"));
        win->saveCapture(base, filters.at(4)); // CSV, by the chosen filter
        QCOMPARE(bar(win), QStringLiteral("保存到文件OK!"));
        QFile f(base + QStringLiteral(".csv"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const std::unique_ptr<CaptureReader> r = makeCaptureReader(CaptureFormat::Csv);
        QVERIFY(r->begin(&f));
        QCOMPARE(r->header().startEpoch, 1700000000.0);
        CanFrame fr;
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(r->next(fr), CaptureReader::Frame);
            QCOMPARE(fr.id, quint32(0x100 + i));
            QCOMPARE(fr.len, quint8(1));
            QCOMPARE(fr.data[0], quint8(i));
            // Times are read back relative to the first frame and rounded to milliseconds: 0 to 4.
            QCOMPARE(std::llround(fr.time * 1000), qint64(i)); // from the file's first frame
        }
        QCOMPARE(r->next(fr), CaptureReader::End);

        // The directory does not exist, so the save fails and the bar shows the failure message.
        win->saveCapture(tmp.filePath(QStringLiteral("no/such/dir/x.asc")), filters.at(0));
        QVERIFY2(bar(win).startsWith(QStringLiteral("保存到文件失败!:")), qPrintable(bar(win)));
    }

    void saveLoadedCdfDatedByTheFile_data()
    {
        QTest::addColumn<int>("filter"); // of captureSaveFilters()
        QTest::addColumn<double>("tol");
        // Each format gets its own tolerance for the rebuilt absolute time.
        QTest::newRow("candump") << 1 << 1e-6;
        QTest::newRow("ASC") << 2 << 1e-3;
        QTest::newRow("BLF") << 3 << 1e-6;
        QTest::newRow("TRC") << 5 << 1e-4;
    }
    // A .cdf holds no date: saved in a dated format, its latest row is dated at the file's
    // modification time.
    void saveLoadedCdfDatedByTheFile()
    {
        QFETCH(int, filter);
        QFETCH(double, tol);
        build(FrontEndKind::Usb);
        const QString cdf = tmp.filePath(QStringLiteral("dated.cdf"));
        QFile f(cdf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(captureText()); // rows at 0.000 .. 0.004 s
        f.close();
        const double modified = 1765000000.0;
        // The file is opened again because setFileTime acts on an open file.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::fromSecsSinceEpoch(qint64(modified)),
                              QFileDevice::FileModificationTime));
        f.close();
        win->loadCapture(cdf);
        QCOMPARE(win->model()->tableRowCount(), 5);
        const QStringList filters = captureSaveFilters();
        const QString base = tmp.filePath(QStringLiteral("dated-out"));
        win->saveCapture(base, filters.at(filter));
        QCOMPARE(bar(win), QStringLiteral("保存到文件OK!"));
        // The output name and format are resolved from the base and filter in the same way
        // saveCapture resolved them.
        const CaptureSaveChoice choice = captureSaveChoice(base, filters.at(filter));
        QFile out(choice.fileName);
        QVERIFY(out.open(QIODevice::ReadOnly));
        const std::unique_ptr<CaptureReader> r = makeCaptureReader(choice.format);
        QVERIFY(r->begin(&out));
        CanFrame fr;
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(r->next(fr), CaptureReader::Frame);
            const double at = r->header().startEpoch + fr.time;
            // The last row, at 0.004 s, lands exactly on the modification time, and row i lands
            // 0.001*(4-i) s before it.
            QVERIFY2(std::abs(at - (modified - 0.004 + 0.001 * i)) <= tol,
                     qPrintable(QString::number(at, 'f', 6)));
        }
    }

    // A BLF file that ends between two containers, before the objects its header counts,
    // fails with the byte offset; the rows before it stay.
    void loadTruncatedBlf()
    {
        build(FrontEndKind::Usb);
        QBuffer buf;
        buf.open(QIODevice::ReadWrite);
        const std::unique_ptr<CaptureWriter> w = makeCaptureWriter(CaptureFormat::Blf);
        CaptureHeader h;
        h.startEpoch = 1700000000.0;
        QVERIFY(w->begin(&buf, h));
        for (int i = 0; i < 3000; ++i) {
            CanFrame fr;
            fr.time = i * 0.001;
            fr.id = 0x100 + quint32(i % 0x600);
            QVERIFY(w->write(fr));
        }
        QVERIFY(w->finish());
        QByteArray bytes = buf.data();
        // Reads a length field from the written bytes to find where the first container ends,
        // including its padding to a multiple of four. Cutting there leaves one whole container
        // and nothing after it.
        const quint32 first = qFromLittleEndian<quint32>(bytes.constData() + 144 + 8);
        const qint64 second = 144 + first + first % 4;
        bytes.truncate(second);
        const QString path = tmp.filePath(QStringLiteral("cut.blf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        f.close();
        win->loadCapture(path);
        QVERIFY2(bar(win).startsWith(
                     QStringLiteral("加载数据文件失败!:文件在第%1字节处结束").arg(second)),
                 qPrintable(bar(win)));
        // Only the frames of the surviving container are loaded; the last one keeps the identifier
        // pattern of the writer loop.
        QCOMPARE(win->model()->tableRowCount(), 2730);
        QCOMPARE(frameFromRow(win->model()->rowAt(2729)).id, 0x100u + 2729 % 0x600);
    }

    // Every received block reaches the diagnostic line once, in the form of the sent bytes
    // (at most the first 26 bytes in hexadecimal), and its frames reach the table.
    void receivedBlocksOnTheDiagnosticLine()
    {
        build(FrontEndKind::Usb);
        QStringList diag;
        setDiagSink([&](const QString &line) { diag << line; });
        // One block of 8 bytes; five copies make a 40-byte block, whose diagnostic line is cut to
        // its first 26 bytes.
        const QByteArray one = QByteArray::fromHex("0201"
                                                   "016024"
                                                   "0000"
                                                   "11");
        QByteArray many;
        for (int i = 0; i < 5; ++i)
            many += one;
        for (const QByteArray &bytes : {one, many}) {
            RecvItem item;
            item.bytes = bytes;
            // Blocks are pushed straight onto the device queue, and the timer slot is called
            // directly to drain it without waiting for the timer.
            win->dev().queue().tryPush(std::move(item));
        }
        win->on_recvTimer_timerout();
        setDiagSink({});
        QCOMPARE(diag.filter(QStringLiteral("recv ")),
                 QStringList({QStringLiteral("recv 8 bytes: 02 01 01 60 24 00 00 11"),
                              QStringLiteral("recv 40 bytes: 02 01 01 60 24 00 00 11 02 01 01 60 "
                                             "24 00 00 11 02 01 01 60 24 00 00 11 02 01")}));
        // Each 8-byte block holds one frame: 1 from the single block plus 5 from the long one.
        QCOMPARE(win->pkt_counter_rx, qint64(6));
    }

    // The type, format and length columns are as wide as their title or widest word, and are
    // not measured again when rows come into a full ring (each such append changes every
    // cell, and measuring them cost more than the rest of a drain).
    void wordColumnsFitTheirContents()
    {
        build(FrontEndKind::Usb);
        auto *table = win->findChild<QTableView *>(QStringLiteral("pktTable"));
        QHeaderView *header = table->horizontalHeader();
        // Each batch of four covers every kind: standard data with length 15, extended data with
        // 8, standard remote and extended remote, so each word column sees its widest entry.
        auto rowsOfEveryKind = [](quint64 first) {
            std::vector<FrameRow> rows;
            for (int k = 0; k < 4; ++k) {
                CanFrame f;
                f.id = 0x123;
                f.ext = k & 1;
                f.rmt = k & 2;
                const quint8 bytes[15] = {};
                if (!f.rmt) f.setData(bytes, k == 0 ? 15 : 8);
                rows.push_back(rowFromFrame(f, first + quint64(k), false, 0.0, 3));
            }
            return rows;
        };
        const int capacity = win->model()->capacity();
        // The table is filled to capacity, so the next append runs against a full ring.
        for (quint64 n = 1; win->model()->tableRowCount() < capacity; n += 4)
            win->model()->add_row_data(rowsOfEveryKind(n));
        QApplication::processEvents();
        const int before[3] = {header->sectionSize(4), header->sectionSize(5),
                               header->sectionSize(6)};

        // Every size question a column measure asks goes through the item delegate.
        struct Counting : TextCellDelegate {
            using TextCellDelegate::TextCellDelegate;
            mutable int asked = 0;
            QSize sizeHint(const QStyleOptionViewItem &o, const QModelIndex &i) const override
            {
                ++asked;
                return TextCellDelegate::sizeHint(o, i);
            }
        };
        // The counting delegate is installed only after the widths are set, so it counts just the
        // measuring that an append into the full ring causes.
        auto *counting = new Counting(table);
        table->setItemDelegate(counting);
        win->model()->add_row_data(rowsOfEveryKind(1000000));
        QApplication::processEvents();
        QCOMPARE(counting->asked, 0);

        for (int c : {4, 5, 6}) {
            QCOMPARE(header->sectionSize(c), before[c - 4]);
            // Each width is the larger of the header's hint and the widest cell, so it fits both
            // the title and the words.
            QCOMPARE(header->sectionSize(c),
                     std::max(header->sectionSizeHint(c),
                              static_cast<QAbstractItemView *>(table)->sizeHintForColumn(c)));
        }
    }

    // The close sequence runs in steps on the event loop: the send configuration is taken at
    // once, the window stays up and answers through the stop pause and closes after it.
    void closeSequenceTakesTheStopPause()
    {
        build(FrontEndKind::Eth);
        // The old message shows that the Stop step clears the bar.
        win->showMessage(QStringLiteral("旧消息"));
        QCOMPARE(bar(win), QStringLiteral("旧消息"));
        // The watch records the longest gap between event-loop turns, which shows whether the loop
        // stayed free during the pause.
        LoopWatch watch;
        watch.start();
        QElapsedTimer t;
        t.start();
        win->close();
        QVERIFY(g->g_SendCfg.has_value()); // the default form reads as a configuration
        QCOMPARE(own<MyLabel>(win, "msgBar")->message(), QString()); // Stop cleared the bar
        QVERIFY(win->isVisible());
        QVERIFY(!win->centralWidget()->isEnabled()); // no commands while it closes
        win->close(); // a second request while closing changes nothing
        QTRY_VERIFY_WITH_TIMEOUT(win->isHidden(), 5000);
        watch.stop();
        // Closing must take at least the stop pause and finish before twice its length.
        QVERIFY2(t.elapsed() >= WinMain::kStopPauseMs, qPrintable(QString::number(t.elapsed())));
        QVERIFY2(t.elapsed() < 2 * WinMain::kStopPauseMs, qPrintable(QString::number(t.elapsed())));
        // No loop turn may wait longer than half the pause, so the window keeps answering while it
        // closes.
        QVERIFY2(watch.longestGapMs < WinMain::kStopPauseMs / 2,
                 qPrintable(QString::number(watch.longestGapMs)));
        QVERIFY(!win->isBusy());
    }

    // The re-filter's steps: its traffic test waits on the event loop; the walk then runs in
    // slices with the identifier field disabled and the progress bar over the message bar;
    // at the end the field is usable again, the bar gone and every row follows the filter.
    void refilterRunsInSteps()
    {
        const int count = 1000000;
        // Capacity equals the row count, so no row is dropped from the table.
        build(FrontEndKind::Usb, count);
        std::vector<FrameRow> rows(count);
        for (int i = 0; i < count; ++i) {
            rows[size_t(i)].counter = quint64(i + 1);
            rows[size_t(i)].id = quint32(i & 0x7FF);
            // Every fourth row is TX and the rest are RX.
            rows[size_t(i)].dir = i % 4 == 0 ? FrameRow::TX : FrameRow::RX;
        }
        TabViewModel *m = win->model();
        m->add_row_data(std::move(rows));
        QCOMPARE(m->tableRowCount(), count);
        QTest::qWait(300); // the view lays the new rows out and paints them first
        QStringList echo;
        // The sink keeps only the filter-change echo, whose arrival marks the end of the traffic
        // test in the turn counter.
        setDiagSink([&](const QString &line) {
            if (line.startsWith(QLatin1String("onFilterChanged(): "))) echo << line;
        });
        auto *field = win->findChild<QLineEdit *>("editPktIdFilter");
        auto *msgBar = own<MyLabel>(win, "msgBar");
        int turnsInTest = 0, turnsInWalk = 0, turnsWithBar = 0;
        LoopWatch watch;
        // Turns before the echo count toward the traffic test. Turns after it, with the field
        // disabled, count toward the walk, and some of those must also show the progress bar.
        watch.onTurn = [&] {
            if (echo.isEmpty()) {
                ++turnsInTest;
            } else if (!field->isEnabled()) {
                ++turnsInWalk;
                turnsWithBar += msgBar->findChild<QProgressBar *>() != nullptr;
            }
        };
        win->findChild<QCheckBox *>("chkShowRxPkt")->setChecked(false);
        QCOMPARE(win->filter().rt, 2);
        watch.start();
        // The call returns at once: the re-filter has started, but no row is hidden yet and the
        // field is still usable during the traffic test.
        win->onFilterChanged();
        QVERIFY(win->isRefiltering());
        QCOMPARE(m->hiddenRowCount(), 0);
        QVERIFY(field->isEnabled());
        QVERIFY(drive::settle(win, 60000));
        watch.stop();
        setDiagSink({});
        QCOMPARE(echo, QStringList{QStringLiteral("onFilterChanged(): 0 -> 0")});
        QVERIFY2(turnsInTest >= 5, qPrintable(QString::number(turnsInTest)));
        QVERIFY2(turnsInWalk >= 2, qPrintable(QString::number(turnsInWalk)));
        QVERIFY(turnsWithBar >= 1);
        QVERIFY(field->isEnabled());
        QVERIFY(!msgBar->findChild<QProgressBar *>());
        // Only the RX rows are hidden: 1000000 - 250000 = 750000.
        QCOMPARE(m->hiddenRowCount(), count - count / 4);
        // Row 0 is TX and row 1 is RX; 999996 is a multiple of four, so row count-4 is TX.
        QVERIFY(m->isRowShown(0) && !m->isRowShown(1) && m->isRowShown(count - 4));
    }
};

// QTEST_MAIN creates a QApplication, which the widget tests need.
QTEST_MAIN(TstWbWinMain)
#include "tst_wb_winmain.moc"
