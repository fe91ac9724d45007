/*
 * Drives the WinOption dialog through Qt Test for the USB and the Ethernet front end. It checks
 * the dialog's layout, which fields OK copies into the GClass holder, that every way of rejecting
 * leaves the holder alone, and how the main window reacts once the dialog closes. Each case builds
 * a FrontEnd whose holder is loaded from its store, overwrites the holder from a Values set
 * through apply, then reads it back with held and compares both through describe. Window-level
 * cases arm a timer and then open the dialog from WinMain's menu action, so the timer can act
 * while the modal loop runs. The clear-all cases run the dialog inside QCoreApplication::exec, so
 * an exit code the dialog sends shows up as the loop's result.
 */
#include "frontend/EthFrontEnd.h"
#include "frontend/UsbFrontEnd.h"
#include "core/usb/UsbProtocol.h"
#include "core/settings/FrontEndStore.h"
#include "core/settings/GClass.h"
#include "gui/WinOption.h"
#include "support/WidgetDriver.h"
#include "gui/TabViewModel.h"
#include "gui/WinDialogs.h"
#include "gui/WinMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleValidator>
#include <QFile>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <iterator>

namespace
{

// Every value the dialog edits, held apart from the holder so a case can state it.
struct Values {
    // These initial values are what the "defaults" rows compare against, and
    // backOffAtOnceCapacityAtNextRun relies on maxPktNum 10000 being the model's capacity before
    // OK.
    QString bitRate = QStringLiteral("1M");
    qint64 maxPktNum = 10000;
    int clearCntOnSendStart = 0;
    int clearCntOnRecvStart = 1;
    int showSendData = 0;
    int recvTimeMs = 200;
    int showMaxMainWin = 0;
    qint64 tftpTimeout = 0;
    qint64 tftpBlksize = 512;
    // apply stores this in the holder's MQTT_IOT_PORT and held reads it back from there; only the
    // Ethernet dialog has a field for it.
    qint64 udpSvrPort = 55555;
};

// Every field differs from its default, so a field that the dialog drops or resets shows up in
// describe. The "changed" USB rows only pass if 250K is a key of the bit-rate combo, and 1024 is
// one of the three Ethernet block sizes.
Values custom()
{
    Values v;
    v.bitRate = QStringLiteral("250K");
    v.maxPktNum = 123456;
    v.clearCntOnSendStart = 1;
    v.clearCntOnRecvStart = 0;
    v.showSendData = 1;
    v.recvTimeMs = 350;
    v.showMaxMainWin = 1;
    v.tftpTimeout = 17;
    v.tftpBlksize = 1024;
    v.udpSvrPort = 23456;
    return v;
}

// Writes straight into the holder without going through the store, so the dialog opens on exactly
// these values.
void apply(GClass &g, const Values &v)
{
    g.g_CanBitRate = v.bitRate;
    g.g_max_pkt_num = v.maxPktNum;
    g.g_ClearCntOnSendStart = v.clearCntOnSendStart;
    g.g_ClearCntOnRecvStart = v.clearCntOnRecvStart;
    g.g_ShowSendData = v.showSendData;
    g.g_RecvTimeMs = v.recvTimeMs;
    g.g_ShowMaxMainWin = v.showMaxMainWin;
    g.g_tftp_timeout_s = v.tftpTimeout;
    g.g_tftp_blksize = v.tftpBlksize;
    g.MQTT_IOT_PORT = v.udpSvrPort;
}

// The inverse of apply: after apply(g, v), held(g) describes the same as v unless something in
// between wrote to the holder.
Values held(const GClass &g)
{
    Values v;
    v.bitRate = g.g_CanBitRate;
    v.maxPktNum = g.g_max_pkt_num;
    v.clearCntOnSendStart = g.g_ClearCntOnSendStart;
    v.clearCntOnRecvStart = g.g_ClearCntOnRecvStart;
    v.showSendData = g.g_ShowSendData;
    v.recvTimeMs = g.g_RecvTimeMs;
    v.showMaxMainWin = g.g_ShowMaxMainWin;
    v.tftpTimeout = g.g_tftp_timeout_s;
    v.tftpBlksize = g.g_tftp_blksize;
    v.udpSvrPort = g.MQTT_IOT_PORT;
    return v;
}

// One line per comparison, so a failure names the field that differs.
QString describe(const Values &v)
{
    // A single joined string lets QCOMPARE print both sides whole on a mismatch; defaults give
    // "rate=1M max=10000 clrSend=0 clrRecv=1 showSend=0 recvMs=200 maxWin=0 tftpTo=0 blk=512
    // port=55555".
    return QStringList{QStringLiteral("rate=") + v.bitRate,
                       QStringLiteral("max=%1").arg(v.maxPktNum),
                       QStringLiteral("clrSend=%1").arg(v.clearCntOnSendStart),
                       QStringLiteral("clrRecv=%1").arg(v.clearCntOnRecvStart),
                       QStringLiteral("showSend=%1").arg(v.showSendData),
                       QStringLiteral("recvMs=%1").arg(v.recvTimeMs),
                       QStringLiteral("maxWin=%1").arg(v.showMaxMainWin),
                       QStringLiteral("tftpTo=%1").arg(v.tftpTimeout),
                       QStringLiteral("blk=%1").arg(v.tftpBlksize),
                       QStringLiteral("port=%1").arg(v.udpSvrPort)}
        .join(QLatin1Char(' '));
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty array, which is why clearAllCancelChangesNothing
    // first checks that the bytes it keeps are not empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

template <typename W> W *child(QWidget *dialog, const char *name)
{
    // qFatal is used instead of QVERIFY because the test macros return from the calling function
    // and cannot return a W*; a misnamed widget aborts the whole run.
    W *w = dialog->findChild<W *>(QString::fromLatin1(name));
    if (!w) qFatal("no widget %s", name);
    return w;
}

void press(QWidget *dialog, const char *button)
{
    QTest::mousePress(child<QPushButton>(dialog, button), Qt::LeftButton);
}

void toggle(QWidget *dialog, const char *box)
{
    // Space flips a check box the way a user would, so its toggled signal fires; each call inverts
    // the box, which is why callers expect 1 - before.
    QTest::keyClick(child<QCheckBox>(dialog, box), Qt::Key_Space);
}

void retype(QWidget *dialog, const char *edit, const QString &text)
{
    auto *e = child<QLineEdit>(dialog, edit);
    // Clearing first matters because keyClicks inserts at the cursor. Typed text passes through
    // the edit's validator, whereas numberFields uses setText so that text the validator would
    // refuse can still reach OK.
    e->clear();
    QTest::keyClicks(e, text);
}

// A holder with its store loaded, as a running front end has them.
struct FrontEnd {
    // g is declared before store, so it is constructed first and store gets a built holder. load
    // runs at once, so the holder starts from the file's contents before a case overwrites fields
    // with apply.
    explicit FrontEnd(FrontEndKind kind) : g(kind), store(g) { store.load(); }
    // The file behind the store's settings object; the clear-all cases compare its bytes and check
    // whether it exists.
    QString storeFile() const { return store.settings()->fileName(); }
    GClass g;
    FrontEndStore store;
};

// Filled from inside answerMessageBox's timer. seen stays false when no box appeared within the
// tries, and the other fields mean something only when it is true.
struct SeenBox {
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Answers the next message box once it is on screen, and notes what it showed.
void answerMessageBox(QMessageBox::StandardButton answer, SeenBox *seen, int triesLeft = 300)
{
    // Each attempt runs 10 ms later and schedules up to triesLeft more, so the default 300 allows
    // about three seconds for the box to appear. The lambda copies the pointer, so the SeenBox
    // must outlive every attempt.
    QTimer::singleShot(10, qApp, [=] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible()) continue;
            seen->seen = true;
            seen->title = box->windowTitle();
            seen->text = box->text();
            seen->icon = box->icon();
            seen->buttons = box->standardButtons();
            // button() finds only one of the box's standard buttons, so answer must be among them;
            // clicking it ends the box's own loop and lets the code that showed it go on.
            box->button(answer)->click();
            return;
        }
        // Rescheduling instead of waiting in place keeps the event loop free between attempts, so
        // the box can actually be shown.
        if (triesLeft > 0) answerMessageBox(answer, seen, triesLeft - 1);
    });
}

// Exit codes of runInAppLoop's own timers. They must differ from any code the dialog passes to
// exit, such as FrontEndStore::kClearAllExitCode.
constexpr int kLoopLeftRunning = 4242;
constexpr int kWatchdog = 4343;

// Runs 'body' inside the application's own event loop, as a front end's run does, and
// returns the loop's exit code; kLoopLeftRunning when nothing ended it.
int runInAppLoop(const std::function<void()> &body)
{
    // Started only after body returns, which is after any modal loop inside it has ended; 300 ms
    // with nothing calling exit then yields kLoopLeftRunning.
    QTimer idle;
    idle.setSingleShot(true);
    QObject::connect(&idle, &QTimer::timeout, qApp,
                     [] { QCoreApplication::exit(kLoopLeftRunning); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(kWatchdog); });
    // After 20 s the loop ends with kWatchdog even if body never returns, so a dialog left open
    // shows as a distinct code instead of stalling the run.
    watchdog.start(20000);
    // Deferring body to a zero timer makes it run once exec has started. A modal dialog opened in
    // body then nests inside this loop, and exit called from the dialog ends exec with that code.
    QTimer::singleShot(0, qApp, [&] {
        body();
        idle.start(300);
    });
    // The lambdas capture idle and body by reference, which holds because exec returns before
    // these locals go out of scope.
    return QCoreApplication::exec();
}

// loopCode is runInAppLoop's result, dialogResult is what the dialog's exec returned (-1 until it
// returns), and openAfterAnswer records whether the dialog was still visible right after the
// press.
struct ClearAllRun {
    int loopCode = 0;
    int dialogResult = -1;
    bool openAfterAnswer = false;
    SeenBox box;
};

// Opens the dialog modally as the main window does, presses "恢复默认..." and answers the
// question with 'answer'.
ClearAllRun runClearAll(FrontEnd &fe, QMessageBox::StandardButton answer)
{
    ClearAllRun run;
    // Stands for the main window, which stays open while the dialog comes and goes.
    QWidget mainWindow;
    // Keeping another top-level window visible means the dialog closing is not the last window
    // closing, so that event cannot end the loop by itself.
    mainWindow.show();
    // A QPointer is used because WA_DeleteOnClose may delete the dialog during the loop; it then
    // reads as null, and the check after the press relies on that.
    QPointer<WinOption> dialog;
    run.loopCode = runInAppLoop([&] {
        dialog = new WinOption(fe.g, fe.store, winOptionChoices(), &mainWindow);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Queued on the dialog so it runs inside the dialog's exec. The answerer is armed before
        // the press because the press opens the question modally and returns only after it is
        // answered.
        QTimer::singleShot(0, dialog, [&] {
            answerMessageBox(answer, &run.box);
            press(dialog, "btnClearAllSettings");
            // If the answer ended the run, the dialog is closed or deleted by now and this is
            // false; otherwise it is rejected so exec returns and the idle timer can end the loop.
            run.openAfterAnswer = dialog && dialog->isVisible();
            if (run.openAfterAnswer) dialog->reject();
        });
        // exec's return value is kept even when the dialog deletes itself on close.
        run.dialogResult = dialog->exec();
    });
    return run;
}

// The front end's main window, built as a run builds it, for the options to act on.
struct MainWindow {
    // Picks the plug that matches the holder's kind and moves its ownership into WinMain.
    // connectWinMainDialogs runs after construction, so the menu action opens WinOption on this
    // holder and store.
    explicit MainWindow(FrontEnd &fe)
    {
        std::unique_ptr<FrontEndPlug> plug;
        if (fe.g.kind == FrontEndKind::Usb)
            plug = std::make_unique<UsbFrontEnd>(fe.g);
        else
            plug = std::make_unique<EthFrontEnd>(fe.g);
        win = new WinMain(fe.g, std::move(plug));
        connectWinMainDialogs(*win, fe.g, fe.store);
    }
    // The worker is stopped before the window is deleted. backOffAtOnceCapacityAtNextRun relies on
    // this to build a second window from the same holder.
    ~MainWindow()
    {
        win->stopWorker();
        delete win;
    }
    template <typename W> W *own(const char *name) const
    {
        // Finds the widget through drive::own and, like child, aborts the run when it is absent.
        W *w = drive::own<W>(win, name);
        if (!w) qFatal("no widget %s", name);
        return w;
    }
    // Owned by this struct and deleted in the destructor; MainWindow is never copied in these
    // cases.
    WinMain *win = nullptr;
};

// Opens "详细设置 ...." from the window's menu and, while the modal dialog runs, lets 'edit'
// change its fields and then presses 'button'. Returns once the dialog has closed; false when
// the dialog never came up.
bool throughOptions(WinMain *win, const std::function<void(QWidget *dialog)> &edit,
                    const char *button = "btnOk")
{
    // Set only when a visible dialog was found; it stays false when 300 polls 10 ms apart pass
    // without one.
    bool acted = false;
    // The function refers to itself through its own captured reference, so each look that finds
    // nothing schedules the next one.
    std::function<void(int)> poll = [&](int triesLeft) {
        QTimer::singleShot(10, win, [&, triesLeft] {
            // Read from win->winOption on every poll because the dialog exists only while the
            // action runs; the QPointer notices if the press deletes it.
            QPointer<QDialog> dialog = win->winOption;
            if (!dialog || !dialog->isVisible()) {
                if (triesLeft > 0) poll(triesLeft - 1);
                return;
            }
            acted = true;
            edit(dialog);
            // Pressing OK or Cancel is expected to close the dialog, which ends its modal loop and
            // lets trigger return.
            drive::press(dialog, button);
            // A failed step must not leave the modal loop running.
            if (dialog && dialog->isVisible()) dialog->reject();
        });
    };
    // Armed before the trigger because the modal dialog runs inside trigger, and only this timer
    // can act while it is open.
    poll(300);
    win->findChild<QAction *>(QStringLiteral("actionMoreSetting"))->trigger();
    return acted;
}

} // namespace

// Registration lets addColumn and QFETCH carry Values and FrontEndKind in data rows.
Q_DECLARE_METATYPE(Values)
Q_DECLARE_METATYPE(FrontEndKind)

class TstOption : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void form_data();
    void form();
    void okWithoutChangeKeepsValues_data();
    void okWithoutChangeKeepsValues();
    void okStoresEditedFields_data();
    void okStoresEditedFields();
    void showSendDataAloneRefreshesMainWindow_data();
    void showSendDataAloneRefreshesMainWindow();
    void unknownBitRateShowsFirstRow();
    void unlistedBlockSizeStaysUnchanged();
    void numberFields_data();
    void numberFields();
    void rejectStoresNothing_data();
    void rejectStoresNothing();

    void bitRateLabelFollowsOk_data();
    void bitRateLabelFollowsOk();
    void sentBytesDisplayFollowsOk_data();
    void sentBytesDisplayFollowsOk();
    void maximisedFollowsOk_data();
    void maximisedFollowsOk();
    void backOffAtOnceCapacityAtNextRun_data();
    void backOffAtOnceCapacityAtNextRun();
    void cancelLeavesWindowAsItWas();

    void clearAllCancelChangesNothing();
    void clearAllFailureStaysOpen();
    void clearAllOkEndsRunWithoutWriteBack();
};

void TstOption::initTestCase()
{
    // No serial port of the machine in the USB window's list.
    qputenv("TVR_SERIAL_PORTS", "");
}

void TstOption::form_data()
{
    QTest::addColumn<FrontEndKind>("kind");
    QTest::newRow("usb") << FrontEndKind::Usb;
    QTest::newRow("eth") << FrontEndKind::Eth;
}

// Only checks layout; nothing is pressed, so the holder is never written.
void TstOption::form()
{
    QFETCH(FrontEndKind, kind);
    FrontEnd fe(kind);
    WinOption dialog(fe.g, fe.store, winOptionChoices());

    QCOMPARE(dialog.objectName(), QStringLiteral("WinOption"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("选项"));
    QCOMPARE(dialog.size(), QSize(686, 383));
    QCOMPARE(dialog.font().family(), QStringLiteral("Consolas"));
    QCOMPARE(dialog.font().pointSize(), 11);
    QVERIFY(dialog.font().bold());
    // The title bar must offer no context-help button.
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    for (const QLabel *label : dialog.findChildren<QLabel *>()) {
        QCOMPARE(label->font().family(), QStringLiteral("Consolas"));
        QCOMPARE(label->font().pointSize(), 11);
        QVERIFY2(!label->font().bold(), qPrintable(label->text()));
    }
    QCOMPARE(child<QPushButton>(&dialog, "btnOk")->text(), QStringLiteral("确定"));
    QCOMPARE(child<QPushButton>(&dialog, "btnCancel")->text(), QStringLiteral("取消"));
    QCOMPARE(child<QPushButton>(&dialog, "btnClearAllSettings")->text(),
             QStringLiteral("恢复默认..."));

    auto *recv = child<QSpinBox>(&dialog, "spinRecvTimeMs");
    QCOMPARE(recv->minimum(), 50);
    QCOMPARE(recv->maximum(), 500);
    QCOMPARE(recv->singleStep(), 50);
    // The validator admits 1 to 4294967295 with no decimals, yet numberFields expects OK to refuse
    // anything above kMaxPktNumLimit, so that limit is enforced on OK, not while typing.
    auto *maxPkt = qobject_cast<const QDoubleValidator *>(
        child<QLineEdit>(&dialog, "editMaxPktNum")->validator());
    QVERIFY(maxPkt);
    QCOMPARE(maxPkt->bottom(), 1.0);
    QCOMPARE(maxPkt->top(), 4294967295.0);
    QCOMPARE(maxPkt->decimals(), 0);

    const bool usb = kind == FrontEndKind::Usb;
    QCOMPARE(child<QCheckBox>(&dialog, "chkShowSendData")->text(),
             usb ? QStringLiteral("显示发送数据字节") : QStringLiteral("是否显示发送数据"));
    // The same object name carries different text in each variant.
    QCOMPARE(child<QLabel>(&dialog, "label_blksize")->text(),
             usb ? QStringLiteral("CAN比特率") : QStringLiteral("tftp块大小"));
    // Each variant carries only its own fields.
    QCOMPARE(dialog.findChild<QComboBox *>(QStringLiteral("comboBitRate")) != nullptr, usb);
    QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("editUdpSvrPort")) == nullptr, usb);
    QCOMPARE(dialog.findChild<QComboBox *>(QStringLiteral("comboBlksize")) == nullptr, usb);
    QCOMPARE(dialog.findChild<QSpinBox *>(QStringLiteral("spinTftpTimeout")) == nullptr, usb);

    if (usb) {
        auto *rate = child<QComboBox>(&dialog, "comboBitRate");
        // The combo has one row per entry of g_CanBitRate_Table, in table order, and each row's
        // data is that entry's key; findData and the holder work with the key, not the shown text.
        QCOMPARE(rate->count(), int(std::size(g_CanBitRate_Table)));
        QCOMPARE(rate->itemText(0), QStringLiteral("  1M (1400)"));
        QCOMPARE(rate->itemText(1), QStringLiteral("800K (1600)"));
        QCOMPARE(rate->itemText(7), QStringLiteral(" 50K (4D07)"));
        for (int i = 0; i < rate->count(); ++i)
            QCOMPARE(rate->itemData(i).toString(), QString::fromLatin1(g_CanBitRate_Table[i].key));
    } else {
        auto *blk = child<QComboBox>(&dialog, "comboBlksize");
        // The order is 512, 128, 1024, not sorted, so index 1 means 128 in okStoresEditedFields
        // and index 0 means 512 in rejectStoresNothing.
        QCOMPARE(blk->count(), 3);
        QCOMPARE(blk->itemText(0), QStringLiteral("512"));
        QCOMPARE(blk->itemText(1), QStringLiteral("128"));
        QCOMPARE(blk->itemText(2), QStringLiteral("1024"));
        auto *tftp = child<QSpinBox>(&dialog, "spinTftpTimeout");
        QCOMPARE(tftp->minimum(), 0);
        QCOMPARE(tftp->maximum(), 9999);
        auto *port = qobject_cast<const QIntValidator *>(
            child<QLineEdit>(&dialog, "editUdpSvrPort")->validator());
        QVERIFY(port);
        // The port validator covers 10000 to 65535, yet numberFields expects OK to accept 5000 set
        // directly.
        QCOMPARE(port->bottom(), 10000);
        QCOMPARE(port->top(), 65535);
    }
}

void TstOption::okWithoutChangeKeepsValues_data()
{
    QTest::addColumn<FrontEndKind>("kind");
    QTest::addColumn<Values>("values");
    QTest::newRow("usb defaults") << FrontEndKind::Usb << Values();
    QTest::newRow("eth defaults") << FrontEndKind::Eth << Values();
    QTest::newRow("usb changed") << FrontEndKind::Usb << custom();
    QTest::newRow("eth changed") << FrontEndKind::Eth << custom();
    // "last" puts the bit rate on the table's last row, the block size on the middle row and the
    // packet count at kMaxPktNumLimit, the highest value numberFields expects OK to accept.
    Values last = custom();
    last.bitRate = QStringLiteral("10K");
    last.tftpBlksize = 128;
    last.maxPktNum = kMaxPktNumLimit;
    QTest::newRow("usb last row") << FrontEndKind::Usb << last;
    QTest::newRow("eth 128 at limit") << FrontEndKind::Eth << last;
}

void TstOption::okWithoutChangeKeepsValues()
{
    QFETCH(FrontEndKind, kind);
    QFETCH(Values, values);
    FrontEnd fe(kind);
    apply(fe.g, values);
    WinOption dialog(fe.g, fe.store, winOptionChoices());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    press(&dialog, "btnOk");
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(describe(held(fe.g)), describe(values));
    // With nothing changed, update_winmain stays 0, so the main window needs no refresh.
    QCOMPARE(dialog.update_winmain, 0);
}

void TstOption::okStoresEditedFields_data()
{
    QTest::addColumn<FrontEndKind>("kind");
    QTest::addColumn<int>("update");
    // Only the bit rate (USB) and the sent-bytes display need the main window refreshed.
    QTest::newRow("usb") << FrontEndKind::Usb << 1;
    QTest::newRow("eth") << FrontEndKind::Eth << 0;
}

void TstOption::okStoresEditedFields()
{
    QFETCH(FrontEndKind, kind);
    QFETCH(int, update);
    FrontEnd fe(kind);
    // The defaults overwrite whatever the store loaded, so the expected set can start from
    // Values().
    apply(fe.g, Values());
    WinOption dialog(fe.g, fe.store, winOptionChoices());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    Values expected;
    expected.maxPktNum = 777;
    expected.clearCntOnSendStart = 1;
    expected.clearCntOnRecvStart = 0;
    expected.recvTimeMs = 450;
    expected.showMaxMainWin = 1;
    retype(&dialog, "editMaxPktNum", QStringLiteral("777"));
    toggle(&dialog, "chkClearCntOnSendStart");
    toggle(&dialog, "chkClearCntOnRecvStart");
    // 450 lies inside the spin box's 50 to 500 range and on its step of 50, so it is kept as set.
    child<QSpinBox>(&dialog, "spinRecvTimeMs")->setValue(450);
    toggle(&dialog, "chkShowMaxMainWin");
    if (kind == FrontEndKind::Usb) {
        auto *rate = child<QComboBox>(&dialog, "comboBitRate");
        // The row is found by its data, the table key, not by the padded display text.
        rate->setCurrentIndex(rate->findData(QStringLiteral("125K")));
        expected.bitRate = QStringLiteral("125K");
    } else {
        retype(&dialog, "editUdpSvrPort", QStringLiteral("40000"));
        child<QSpinBox>(&dialog, "spinTftpTimeout")->setValue(9999);
        // Index 1 is 128 in the combo's 512, 128, 1024 order.
        child<QComboBox>(&dialog, "comboBlksize")->setCurrentIndex(1);
        expected.udpSvrPort = 40000;
        expected.tftpTimeout = 9999;
        expected.tftpBlksize = 128;
    }

    press(&dialog, "btnOk");
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(describe(held(fe.g)), describe(expected));
    // The USB row changed the bit rate from 1M to 125K and so expects 1; the Ethernet row leaves
    // both refresh-relevant fields alone and expects 0.
    QCOMPARE(dialog.update_winmain, update);
}

void TstOption::showSendDataAloneRefreshesMainWindow_data()
{
    QTest::addColumn<FrontEndKind>("kind");
    QTest::addColumn<int>("before");
    QTest::newRow("usb show") << FrontEndKind::Usb << 0;
    QTest::newRow("usb hide") << FrontEndKind::Usb << 1;
    QTest::newRow("eth show") << FrontEndKind::Eth << 0;
    QTest::newRow("eth hide") << FrontEndKind::Eth << 1;
}

// Starting from custom() means no other field is at its default, yet only showSendData changes,
// and that alone must set update_winmain to 1.
void TstOption::showSendDataAloneRefreshesMainWindow()
{
    QFETCH(FrontEndKind, kind);
    QFETCH(int, before);
    FrontEnd fe(kind);
    Values values = custom();
    values.showSendData = before;
    apply(fe.g, values);
    WinOption dialog(fe.g, fe.store, winOptionChoices());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    toggle(&dialog, "chkShowSendData");
    press(&dialog, "btnOk");
    // 1 - before turns 0 into 1 and 1 into 0, matching one toggle.
    values.showSendData = 1 - before;
    QCOMPARE(describe(held(fe.g)), describe(values));
    QCOMPARE(dialog.update_winmain, 1);
}

// 33K is not a key of the combo, so the dialog selects row 0. OK then writes that row's key, 1M,
// and update_winmain becomes 1 because the held rate changed from 33K.
void TstOption::unknownBitRateShowsFirstRow()
{
    FrontEnd fe(FrontEndKind::Usb);
    apply(fe.g, Values());
    fe.g.g_CanBitRate = QStringLiteral("33K");
    WinOption dialog(fe.g, fe.store, winOptionChoices());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    auto *rate = child<QComboBox>(&dialog, "comboBitRate");
    QCOMPARE(rate->currentIndex(), 0);
    QCOMPARE(rate->currentText(), QStringLiteral("  1M (1400)"));
    press(&dialog, "btnOk");
    QCOMPARE(fe.g.g_CanBitRate, QStringLiteral("1M"));
    QCOMPARE(dialog.update_winmain, 1);
}

// 256 is not among 512, 128 and 1024, so the combo shows no row (-1), and OK must leave 256 in the
// holder while still storing the other edit.
void TstOption::unlistedBlockSizeStaysUnchanged()
{
    FrontEnd fe(FrontEndKind::Eth);
    Values values;
    values.tftpBlksize = 256;
    apply(fe.g, values);
    WinOption dialog(fe.g, fe.store, winOptionChoices());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // -1 means no current row, so the holder's block size has nothing to be replaced with.
    QCOMPARE(child<QComboBox>(&dialog, "comboBlksize")->currentIndex(), -1);
    child<QSpinBox>(&dialog, "spinTftpTimeout")->setValue(30);
    press(&dialog, "btnOk");
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    values.tftpTimeout = 30;
    QCOMPARE(describe(held(fe.g)), describe(values));
}

void TstOption::numberFields_data()
{
    QTest::addColumn<FrontEndKind>("kind");
    QTest::addColumn<QString>("maxPktNum");
    QTest::addColumn<QString>("port"); // Ethernet only
    QTest::addColumn<bool>("accepted");

    const QString limit = QString::number(kMaxPktNumLimit);
    const QString aboveLimit = QString::number(kMaxPktNumLimit + 1);
    const QString port = QStringLiteral("20000");
    for (FrontEndKind kind : {FrontEndKind::Usb, FrontEndKind::Eth}) {
        const char *k = kind == FrontEndKind::Usb ? "usb" : "eth";
        QTest::addRow("%s empty", k) << kind << QString() << port << false;
        QTest::addRow("%s above limit", k) << kind << aboveLimit << port << false;
        // 4294967295 is the validator's top and still above kMaxPktNumLimit, so OK refuses it.
        QTest::addRow("%s field maximum", k)
            << kind << QStringLiteral("4294967295") << port << false;
        QTest::addRow("%s fraction", k) << kind << QStringLiteral("12.5") << port << false;
        // 0 lies below the validator's bottom of 1; the fraction and empty rows are refused the
        // same way, through OK's own check.
        QTest::addRow("%s zero", k) << kind << QStringLiteral("0") << port << false;
        QTest::addRow("%s at limit", k) << kind << limit << port << true;
        QTest::addRow("%s one", k) << kind << QStringLiteral("1") << port << true;
    }
    QTest::newRow("eth port empty")
        << FrontEndKind::Eth << QStringLiteral("500") << QString() << false;
    // The validator's range only guides typing; the port is kept as the field holds it.
    QTest::newRow("eth port below range")
        << FrontEndKind::Eth << QStringLiteral("500") << QStringLiteral("5000") << true;
}

void TstOption::numberFields()
{
    QFETCH(FrontEndKind, kind);
    QFETCH(QString, maxPktNum);
    QFETCH(QString, port);
    QFETCH(bool, accepted);
    FrontEnd fe(kind);
    const Values before = custom();
    apply(fe.g, before);
    WinOption dialog(fe.g, fe.store, winOptionChoices());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // setText bypasses the validator, so text it would refuse while typing still reaches OK.
    child<QLineEdit>(&dialog, "editMaxPktNum")->setText(maxPktNum);
    if (kind == FrontEndKind::Eth) child<QLineEdit>(&dialog, "editUdpSvrPort")->setText(port);
    // A change elsewhere shows whether anything at all was applied.
    toggle(&dialog, "chkShowMaxMainWin");
    press(&dialog, "btnOk");

    // A refused OK keeps the dialog open with result Rejected and stores no field, not even the
    // toggled box, so OK checks every field before it writes any.
    if (!accepted) {
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(describe(held(fe.g)), describe(before));
        return;
    }
    Values after = before;
    // The expected count is the accepted text read as a number; "1" gives 1.
    after.maxPktNum = maxPktNum.toLongLong();
    if (kind == FrontEndKind::Eth) after.udpSvrPort = port.toLongLong();
    // custom() sets showMaxMainWin to 1 and the single toggle flips it to 0.
    after.showMaxMainWin = 0;
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(describe(held(fe.g)), describe(after));
}

void TstOption::rejectStoresNothing_data()
{
    QTest::addColumn<FrontEndKind>("kind");
    QTest::addColumn<QString>("how");
    for (FrontEndKind kind : {FrontEndKind::Usb, FrontEndKind::Eth}) {
        const char *k = kind == FrontEndKind::Usb ? "usb" : "eth";
        QTest::addRow("%s cancel", k) << kind << QStringLiteral("cancel");
        QTest::addRow("%s escape", k) << kind << QStringLiteral("escape");
        QTest::addRow("%s close", k) << kind << QStringLiteral("close");
    }
}

// Every edit differs from custom(): 99 packets, both boxes flipped, 50 ms, row 0 of each combo and
// port 30000, so any field that leaks into the holder shows in describe.
void TstOption::rejectStoresNothing()
{
    QFETCH(FrontEndKind, kind);
    QFETCH(QString, how);
    FrontEnd fe(kind);
    const Values before = custom();
    apply(fe.g, before);
    WinOption dialog(fe.g, fe.store, winOptionChoices());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    retype(&dialog, "editMaxPktNum", QStringLiteral("99"));
    toggle(&dialog, "chkShowSendData");
    toggle(&dialog, "chkClearCntOnRecvStart");
    child<QSpinBox>(&dialog, "spinRecvTimeMs")->setValue(50);
    if (kind == FrontEndKind::Usb) {
        child<QComboBox>(&dialog, "comboBitRate")->setCurrentIndex(0);
    } else {
        retype(&dialog, "editUdpSvrPort", QStringLiteral("30000"));
        child<QComboBox>(&dialog, "comboBlksize")->setCurrentIndex(0);
    }

    // Cancel, Escape and closing the window are the three ways to reject; each must end in the
    // same state.
    if (how == QLatin1String("cancel"))
        press(&dialog, "btnCancel");
    else if (how == QLatin1String("escape"))
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        dialog.close();
    QVERIFY(!dialog.isVisible());
    // Rejected on all three paths, with update_winmain still 0.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(describe(held(fe.g)), describe(before));
    QCOMPARE(dialog.update_winmain, 0);
}

// The window's settings-driven parts change as soon as the dialog closes with OK.

void TstOption::bitRateLabelFollowsOk_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("labelBefore");
    QTest::addColumn<QString>("labelAfter");
    QTest::newRow("1M to 800K") << "1M"
                                << "800K"
                                << "1M (1400)"
                                << "800K (1600)";
    // 10K is the table's last row; its before and after texts come from the main window's bit-rate
    // label.
    QTest::newRow("800K to last row") << "800K"
                                      << "10K"
                                      << "800K (1600)"
                                      << "10K (4D27)";
    // A stored rate outside the table offers the first row; OK makes it the rate.
    QTest::newRow("unknown to 1M") << "33K"
                                   << "1M"
                                   << "比特率 (0000)"
                                   << "1M (1400)";
}

void TstOption::bitRateLabelFollowsOk()
{
    QFETCH(QString, stored);
    QFETCH(QString, chosen);
    QFETCH(QString, labelBefore);
    QFETCH(QString, labelAfter);
    FrontEnd fe(FrontEndKind::Usb);
    apply(fe.g, Values());
    fe.g.g_CanBitRate = stored;
    // The window is built after the stored rate is set, so the label starts from the stored value.
    MainWindow w(fe);
    auto *label = w.own<QLabel>("label_BitRate");
    QCOMPARE(label->text(), labelBefore);

    QVERIFY(throughOptions(w.win, [&](QWidget *dialog) {
        auto *rate = child<QComboBox>(dialog, "comboBitRate");
        rate->setCurrentIndex(rate->findData(chosen));
    }));
    QCOMPARE(fe.g.g_CanBitRate, chosen);
    QCOMPARE(label->text(), labelAfter);
    // Once the dialog has closed, the main window must be enabled.
    QVERIFY(w.win->isEnabled());
}

void TstOption::sentBytesDisplayFollowsOk_data()
{
    QTest::addColumn<FrontEndKind>("kind");
    QTest::addColumn<int>("before");
    QTest::newRow("usb show") << FrontEndKind::Usb << 0;
    QTest::newRow("usb hide") << FrontEndKind::Usb << 1;
    QTest::newRow("eth show") << FrontEndKind::Eth << 0;
    QTest::newRow("eth hide") << FrontEndKind::Eth << 1;
}

void TstOption::sentBytesDisplayFollowsOk()
{
    QFETCH(FrontEndKind, kind);
    QFETCH(int, before);
    FrontEnd fe(kind);
    Values values;
    values.showSendData = before;
    apply(fe.g, values);
    MainWindow w(fe);
    QList<QWidget *> shown{w.own<QWidget>("editSendData"), w.own<QWidget>("labSendData")};
    if (kind == FrontEndKind::Usb)
        shown << w.own<QWidget>("chkIsEchoPkt"); // the loop-back choice goes with them
    // Before OK, each widget is visible exactly when showSendData was 1; after OK, exactly when it
    // was 0.
    for (QWidget *widget : shown)
        QVERIFY2(widget->isVisible() == (before == 1), qPrintable(widget->objectName()));

    QVERIFY(throughOptions(w.win, [](QWidget *dialog) { toggle(dialog, "chkShowSendData"); }));
    QCOMPARE(fe.g.g_ShowSendData, 1 - before);
    for (QWidget *widget : shown)
        QVERIFY2(widget->isVisible() == (before == 0), qPrintable(widget->objectName()));
}

void TstOption::maximisedFollowsOk_data()
{
    QTest::addColumn<FrontEndKind>("kind");
    QTest::addColumn<int>("before");
    QTest::newRow("usb maximise") << FrontEndKind::Usb << 0;
    QTest::newRow("usb normal") << FrontEndKind::Usb << 1;
    QTest::newRow("eth maximise") << FrontEndKind::Eth << 0;
    QTest::newRow("eth normal") << FrontEndKind::Eth << 1;
}

void TstOption::maximisedFollowsOk()
{
    QFETCH(FrontEndKind, kind);
    QFETCH(int, before);
    FrontEnd fe(kind);
    Values values;
    values.showMaxMainWin = before;
    apply(fe.g, values);
    MainWindow w(fe);
    if (before == 1) w.win->showMaximized(); // as the start of a run does with this setting
    QCOMPARE(w.win->isMaximized(), before == 1);

    QVERIFY(throughOptions(w.win, [](QWidget *dialog) { toggle(dialog, "chkShowMaxMainWin"); }));
    QCOMPARE(fe.g.g_ShowMaxMainWin, 1 - before);
    // One toggle and OK switch the window between maximised and normal in both directions, and it
    // stays visible.
    QCOMPARE(w.win->isMaximized(), before == 0);
    QVERIFY(w.win->isVisible());
}

void TstOption::backOffAtOnceCapacityAtNextRun_data()
{
    QTest::addColumn<FrontEndKind>("kind");
    QTest::newRow("usb") << FrontEndKind::Usb;
    QTest::newRow("eth") << FrontEndKind::Eth;
}

// The receive back-off takes effect at once, while the model keeps its 10000 capacity until a new
// window is built from the holder, which then reads 777.
void TstOption::backOffAtOnceCapacityAtNextRun()
{
    QFETCH(FrontEndKind, kind);
    FrontEnd fe(kind);
    apply(fe.g, Values());
    {
        MainWindow w(fe);
        QCOMPARE(w.win->model()->capacity(), 10000);
        QVERIFY(throughOptions(w.win, [](QWidget *dialog) {
            child<QSpinBox>(dialog, "spinRecvTimeMs")->setValue(450);
            retype(dialog, "editMaxPktNum", QStringLiteral("777"));
        }));
        // The receive worker reads the back-off from the holder after every read.
        QCOMPARE(fe.g.g_RecvTimeMs.load(), 450);
        QCOMPARE(w.win->model()->capacity(), 10000);
    }
    MainWindow next(fe);
    QCOMPARE(next.win->model()->capacity(), 777);
}

// Cancel after changing the rate, the send-data display and the maximised flag must leave the
// label, the widgets and the window state as they were.
void TstOption::cancelLeavesWindowAsItWas()
{
    FrontEnd fe(FrontEndKind::Usb);
    apply(fe.g, Values());
    MainWindow w(fe);
    QVERIFY(throughOptions(
        w.win,
        [](QWidget *dialog) {
            auto *rate = child<QComboBox>(dialog, "comboBitRate");
            rate->setCurrentIndex(rate->findData(QStringLiteral("800K")));
            toggle(dialog, "chkShowSendData");
            toggle(dialog, "chkShowMaxMainWin");
        },
        "btnCancel"));
    QCOMPARE(w.own<QLabel>("label_BitRate")->text(), QStringLiteral("1M (1400)"));
    QVERIFY(!w.own<QWidget>("editSendData")->isVisible());
    QVERIFY(!w.win->isMaximized());
    QVERIFY(w.win->isEnabled());
    // winOption is cleared once the dialog has closed, so no pointer to it outlives the close.
    QVERIFY(!w.win->winOption);
}

void TstOption::clearAllCancelChangesNothing()
{
    FrontEnd fe(FrontEndKind::Usb);
    // writeBack takes a loop exit code; with 0 it saves the file, giving known bytes to compare
    // against afterwards.
    fe.store.writeBack(0);
    const QByteArray stored = fileBytes(fe.storeFile());
    QVERIFY(!stored.isEmpty());
    const Values before = custom();
    apply(fe.g, before);
    QStringList shown;
    // Messages meant for the main window go into shown; the guard unhooks the handler even when a
    // check fails and returns early.
    g_wm_showMessage(fe.g.kind) = [&](const QString &msg, bool) { shown << msg; };
    const auto unhook = qScopeGuard([&] { g_wm_showMessage(fe.g.kind) = nullptr; });

    const ClearAllRun run = runClearAll(fe, QMessageBox::Cancel);
    QVERIFY(run.box.seen);
    QCOMPARE(run.box.title, QStringLiteral("清空所有设置..."));
    QCOMPARE(run.box.text, QStringLiteral("是否清空所有设置?\n需要退出并重启程序..."));
    QCOMPARE(run.box.icon, QMessageBox::Warning);
    QCOMPARE(run.box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    // Cancel leaves the dialog open, and the idle timer, not the dialog, ends the loop.
    QVERIFY(run.openAfterAnswer);
    QCOMPARE(run.loopCode, kLoopLeftRunning);
    // The file's bytes and the held values are both unchanged after Cancel.
    QCOMPARE(fileBytes(fe.storeFile()), stored);
    QCOMPARE(describe(held(fe.g)), describe(before));
    QVERIFY(shown.isEmpty());
}

void TstOption::clearAllFailureStaysOpen()
{
    FrontEnd fe(FrontEndKind::Eth);
    // A directory where the store's file should be cannot be removed like a file.
    const QString path = fe.storeFile();
    // Once the file is removed, a directory is made at its path; the guard removes it even if a
    // check fails.
    QFile::remove(path);
    QVERIFY(QDir().mkpath(path));
    const auto removeDir = qScopeGuard([&] { QDir(path).removeRecursively(); });
    QStringList shown;
    g_wm_showMessage(fe.g.kind) = [&](const QString &msg, bool) { shown << msg; };
    const auto unhook = qScopeGuard([&] { g_wm_showMessage(fe.g.kind) = nullptr; });

    const ClearAllRun run = runClearAll(fe, QMessageBox::Ok);
    QVERIFY(run.box.seen);
    QVERIFY(run.openAfterAnswer);
    QCOMPARE(run.loopCode, kLoopLeftRunning);
    // Exactly one non-empty message reports the failure, and since the loop still ends through the
    // idle timer, the run was not ended.
    QCOMPARE(shown.size(), 1);
    QVERIFY(!shown.first().isEmpty());
}

void TstOption::clearAllOkEndsRunWithoutWriteBack()
{
    FrontEnd fe(FrontEndKind::Usb);
    fe.store.writeBack(0);
    const QString path = fe.storeFile();
    QVERIFY(QFile::exists(path));
    apply(fe.g, custom());
    QStringList shown;
    g_wm_showMessage(fe.g.kind) = [&](const QString &msg, bool) { shown << msg; };
    const auto unhook = qScopeGuard([&] { g_wm_showMessage(fe.g.kind) = nullptr; });

    const ClearAllRun run = runClearAll(fe, QMessageBox::Ok);
    QVERIFY(run.box.seen);
    // OK with a removable file ends the whole loop with the store's clear-all code; the dialog's
    // own exec also returns, with Rejected.
    QCOMPARE(run.loopCode, FrontEndStore::kClearAllExitCode);
    QCOMPARE(run.dialogResult, int(QDialog::Rejected));
    QVERIFY(!run.openAfterAnswer);
    // The file is gone before any end-of-run write.
    QVERIFY(!QFile::exists(path));
    QVERIFY(shown.isEmpty());

    // The held values differ from what was read, yet the end of the run writes nothing.
    fe.store.writeBack(run.loopCode);
    QVERIFY(!QFile::exists(path));
}

// QTEST_MAIN creates the QApplication that runInAppLoop and the timers rely on, then runs the
// private slots in declaration order.
QTEST_MAIN(TstOption)
#include "tst_option.moc"
