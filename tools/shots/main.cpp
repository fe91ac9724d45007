// Shows the launcher, both main windows and the dialogs on the current X display one after
// the other and captures the whole screen after each (ImageMagick "import"), so the windows
// can be looked at as a person sees them. Run through tools/screenshot.sh under xvfb-run.
#include "frontend/EthFrontEnd.h"
#include "gui/WinBoot.h"
#include "gui/WinScan.h"
#include "frontend/UsbFrontEnd.h"
#include "launcher/Titles.h"
#include "launcher/WinPort.h"
#include "core/settings/FrontEndStore.h"
#include "gui/WinAbout.h"
#include "gui/WinOption.h"
#include "gui/FindBar.h"
#include "gui/FrameViews.h"
#include "gui/PlotWindow.h"
#include "gui/TabViewModel.h"
#include "gui/WinDialogs.h"
#include "gui/TxListWidget.h"
#include "gui/UiLanguage.h"
#include "gui/WinMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>

namespace
{

QString g_outDir;

// TVR_SHOTS_LANG=en: the windows in English, with the demo's own texts in English too.
bool english()
{
    return uiLanguage() == QLatin1String(UiLanguage::English);
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void capture(const QString &name)
{
    settle(600);
    const QString file = QDir(g_outDir).filePath(name + QStringLiteral(".png"));
    // Under wine the grabber is named by TVR_SHOTS_IMPORT (a link to import ending in .exe).
    const QString importer =
        qEnvironmentVariable("TVR_SHOTS_IMPORT", QStringLiteral("/usr/bin/import"));
    const int rc =
        QProcess::execute(importer, {QStringLiteral("-window"), QStringLiteral("root"), file});
    std::printf("%s %s\n", rc == 0 ? "saved" : "FAILED", qPrintable(file));
}

void fillDemoRows(WinMain &win)
{
    std::vector<FrameRow> rows;
    for (int i = 0; i < 40; ++i) {
        FrameRow r;
        r.counter = quint64(i / 2 + 1);
        r.dir = i % 2 ? FrameRow::TX : FrameRow::RX;
        r.time = 0.008 * i;
        r.id = quint32(0x120 + i);
        r.ext = i % 5 == 0;
        r.rmt = i % 7 == 0;
        r.idDecimal = false;
        const quint8 data[8] = {0x01, 0x02, 0x03, quint8(i), 0x05, 0x06, 0x07, 0x08};
        r.setData(data, r.rmt ? 0 : 8);
        rows.push_back(r);
    }
    win.model()->add_row_data(rows);
    win.showMessage(english() ? QStringLiteral("Bus opened!") : QStringLiteral("总线打开成功!"));
}

// The transmit list tab with a few rows, one of them invalid, and the counters and measured
// cycles of two seconds of sending on a slightly uneven clock.
void shootTxList(WinMain &win, const QString &tag)
{
    auto rowOf = [](quint32 id, quint32 cycle, const char *data, const QString &comment) {
        TxRow r;
        r.id = id;
        r.cycleMs = cycle;
        r.data = QByteArray::fromHex(data);
        r.len = int(r.data.size());
        r.comment = comment;
        return r;
    };
    const bool en = english();
    QList<TxRow> rows{
        rowOf(0x100, 10, "0011223344556677",
              en ? QStringLiteral("Engine speed") : QStringLiteral("发动机转速")),
        rowOf(0x200, 20, "A0A1A2A3", en ? QStringLiteral("Vehicle speed") : QStringLiteral("车速")),
        rowOf(0x300, 100, "0102030405060708",
              en ? QStringLiteral("Heartbeat") : QStringLiteral("心跳")),
        rowOf(0x18FEF100, 50, "FFFFFFFF",
              en ? QStringLiteral("Extended frame") : QStringLiteral("扩展帧")),
        rowOf(0x7E0, 0, "0201",
              en ? QStringLiteral("Diagnostic request, on demand")
                 : QStringLiteral("诊断请求, 立即发送")),
        rowOf(0x900, 10, "00", en ? QStringLiteral("Out of range") : QStringLiteral("超范围"))};
    rows[0].gen = TxRow::Gen::Counter;
    rows[0].genByte = 0;
    rows[2].gen = TxRow::Gen::Xor;
    rows[2].genByte = 7;
    rows[3].ext = true;
    TxListWidget *list = win.txList();
    list->setRows(rows);
    // Two seconds of a run on a clock with uneven wakes, counted as the list counts writes.
    TxSchedule s;
    s.setRows(rows);
    s.begin(0);
    std::vector<TxDue> due;
    for (qint64 t = 0, i = 0; t < 2'000'000'000; t += 1'000'000 + (i++ % 3) * 150'000) {
        due.clear();
        s.collectDue(t, due);
        list->countWritten(due, t);
    }
    list->stopAll();
    auto *tabs = win.findChild<QTabWidget *>(QStringLiteral("tabSend"));
    tabs->setCurrentIndex(1);
    capture(QStringLiteral("txlist-") + tag);
    tabs->setCurrentIndex(0);
}

// Opens the options from the window's menu as a user does, picks the bit rate 'key' and
// presses OK; captures the dialog with the choice made and the window right after.
void shootBitRateChange(WinMain &win, const QString &key, const QString &tag)
{
    QTimer::singleShot(0, &win, [&win, key, tag] {
        QDialog *dialog = win.winOption.data();
        if (!dialog) {
            std::printf("FAILED no options dialog\n");
            return;
        }
        auto *rate = dialog->findChild<QComboBox *>(QStringLiteral("comboBitRate"));
        rate->setCurrentIndex(rate->findData(key));
        capture(QStringLiteral("option-usb-") + tag);
        dialog->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    });
    win.findChild<QAction *>(QStringLiteral("actionMoreSetting"))->trigger();
    capture(QStringLiteral("main-usb-") + tag);
}

void shootFrontEnd(FrontEndKind kind)
{
    GClass &g = gClass(kind);
    FrontEndStore store(g);
    store.load();
    std::unique_ptr<FrontEndPlug> plug;
    if (kind == FrontEndKind::Usb)
        plug = std::make_unique<UsbFrontEnd>(g);
    else
        plug = std::make_unique<EthFrontEnd>(g);
    auto *win = new WinMain(g, std::move(plug));
    connectWinMainDialogs(*win, g, store);
    win->setWindowTitle(kind == FrontEndKind::Usb ? usbMainTitle() : ethMainTitle());
    win->move(20, 20);
    fillDemoRows(*win);
    const QString tag = kind == FrontEndKind::Usb ? QStringLiteral("usb") : QStringLiteral("eth");
    capture(QStringLiteral("main-") + tag);
    shootTxList(*win, tag);

    auto *option = new WinOption(g, store, winOptionChoices(), win);
    option->show();
    capture(QStringLiteral("option-") + tag);
    delete option;

    if (kind == FrontEndKind::Eth) {
        EthLink &link = static_cast<EthGatewayDevice &>(win->plug().device()).link();
        auto *scan = new WinScan(link, win);
        scan->show();
        capture(QStringLiteral("scan"));
        auto *boot = new WinBoot(link, scan);
        boot->show();
        capture(QStringLiteral("boot"));
        delete boot;
        delete scan;
    } else {
        auto *about = new WinAbout(win);
        about->show();
        capture(QStringLiteral("about"));
        delete about;

        // The save dialog with its list of capture formats open.
        QTimer::singleShot(0, [] {
            settle(800);
            QWidget *dialog = QApplication::activeModalWidget();
            auto *types =
                dialog ? dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo")) : nullptr;
            if (types) types->showPopup();
            capture(QStringLiteral("save-formats"));
            if (types) {
                types->hidePopup();
                types->setCurrentIndex(2); // Vector ASC: the proposed name follows
                emit types->activated(2);
                capture(QStringLiteral("save-formats-asc"));
            }
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) d->reject();
        });
        win->on_btnPktSave_pressed();

        shootBitRateChange(*win, QStringLiteral("800K"), QStringLiteral("800k"));

        // A re-filter of a long table caught half way: its progress bar over the message bar.
        std::vector<FrameRow> many;
        for (int i = 0; i < 600000; ++i) {
            FrameRow r;
            r.counter = quint64(i + 1);
            r.dir = i % 2 ? FrameRow::TX : FrameRow::RX;
            r.time = 0.001 * i;
            r.id = quint32(i & 0x7FF);
            many.push_back(r);
        }
        win->model()->add_row_data(std::move(many));
        win->findChild<QCheckBox *>(QStringLiteral("chkShowRxPkt"))->setChecked(false);
        settle(300);
        QTimer::singleShot(115, [] { capture(QStringLiteral("refilter-usb")); });
        win->onFilterChanged();
        while (win->isRefiltering())
            settle(20);
        capture(QStringLiteral("refiltered-usb"));
    }
    win->stopWorker();
    delete win;
}

QByteArray withByte(const char *hex, int at, int value)
{
    QByteArray d = QByteArray::fromHex(hex);
    d[at] = char(value);
    return d;
}

// A few seconds of a small bus as a candump log: a counter, a steady frame, an extended
// frame with a changing word and a slow toggle.
QString writeViewsCapture()
{
    const QString path = QDir(g_outDir).filePath(QStringLiteral("views-demo.log"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return QString();
    QByteArray text;
    const double start = 1765900000.0;
    auto line = [&](double t, const char *id, const QByteArray &data) {
        text += QStringLiteral("(%1) can0 %2#%3\n")
                    .arg(start + t, 0, 'f', 6)
                    .arg(QLatin1String(id))
                    .arg(QString::fromLatin1(data.toHex().toUpper()))
                    .toLatin1();
    };
    for (int ms = 0; ms < 3000; ++ms) {
        const double t = ms / 1000.0;
        if (ms % 10 == 0) line(t, "100", withByte("0011223344556677", 0, ms / 10));
        if (ms % 20 == 3) line(t, "200", QByteArray::fromHex("AABBCCDD"));
        if (ms % 100 == 7) {
            QByteArray d = QByteArray::fromHex("FF00000000FF0102");
            d[2] = char(ms / 100);
            d[3] = char(0x80 | (ms / 200));
            line(t, "18FF50E5", d);
        }
        if (ms % 50 == 11) line(t, "300", withByte("0102030405060708", 7, ms / 500));
    }
    f.write(text);
    return path;
}

// Three seconds of the example database's bus (docs/examples/engine.dbc): the engine
// speeding up through the gears and warming, the body frame alternating its multiplexer.
QString writeDbcCapture()
{
    const QString path = QDir(g_outDir).filePath(QStringLiteral("dbc-demo.log"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return QString();
    QByteArray text;
    for (int ms = 0; ms < 3000; ms += 10) {
        const double t = ms / 1000.0;
        const int speed = 2 * (800 + ms * 3 % 2400); // raw: 0.5 rpm each
        const int temp = 60 + ms / 100;              // degC + 40
        const int gear = std::min(5, 1 + ms / 600);
        const quint8 engine[8] = {
            quint8(speed), quint8(speed >> 8), quint8(temp), quint8(gear << 4), 0, 0, 0, 0};
        text += QStringLiteral("(%1) can0 123#%2 R\n")
                    .arg(1765900000.0 + t, 0, 'f', 6)
                    .arg(QString::fromLatin1(
                        QByteArray(reinterpret_cast<const char *>(engine), 8).toHex().toUpper()))
                    .toLatin1();
        if (ms % 100 == 0) {
            const bool lamp = ms % 200 == 0;
            const QByteArray body =
                lamp ? QByteArray::fromHex("01") + char(50 + ms / 30) : QByteArray::fromHex("0001");
            text += QStringLiteral("(%1) can0 18FEF1FE#%2 R\n")
                        .arg(1765900000.0 + t + 0.003, 0, 'f', 6)
                        .arg(QString::fromLatin1(body.toHex().toUpper()))
                        .toLatin1();
        }
    }
    f.write(text);
    return path;
}

// The example database loaded: the per-ID view with the signals of each message, and a plot
// of a signal by name.
void shootDbc(WinMain *win)
{
    FrameViews *views = win->views();
    views->loadDbcFiles({QStringLiteral(TVR_EXAMPLES_DIR "/engine.dbc")});
    win->loadCapture(writeDbcCapture());
    views->tabs()->setCurrentIndex(1);
    QTreeView *tree = views->perIdView()->table();
    tree->sortByColumn(PerIdModel::ColId, Qt::AscendingOrder);
    tree->expandAll();
    capture(QStringLiteral("views-dbc-perid"));

    PlotWindow *plot = views->plotWindow();
    plot->removeAllSeries();
    const DbcMessage *engine = views->database()->find(0x123, false);
    plot->addSignal(*engine, 0, win->model()); // Speed
    plot->findChild<QSpinBox *>(QStringLiteral("spinPlotSpan"))->setValue(0);
    plot->move(120, 140);
    plot->show();
    capture(QStringLiteral("views-dbc-plot"));
    plot->hide();
}

void shootViews()
{
    GClass &g = gClass(FrontEndKind::Usb);
    FrontEndStore store(g);
    store.load();
    auto *win = new WinMain(g, std::make_unique<UsbFrontEnd>(g));
    win->setWindowTitle(usbMainTitle());
    win->move(20, 20);
    win->findChild<QComboBox *>(QStringLiteral("comboPktIdfmt"))->setCurrentIndex(0);
    win->loadCapture(writeViewsCapture());
    FrameViews *views = win->views();
    views->tabs()->setCurrentIndex(1);
    views->perIdView()->table()->sortByColumn(PerIdModel::ColId, Qt::AscendingOrder);
    capture(QStringLiteral("views-perid"));

    views->tabs()->setCurrentIndex(0);
    views->setTimeMode(TimeMode::DeltaId);
    FindBar *find = views->findBar();
    auto *findData = find->findChild<QLineEdit *>(QStringLiteral("editFindData"));
    find->open();
    find->findChild<QLineEdit *>(QStringLiteral("editFindId"))
        ->setText(QStringLiteral("0x18FF50E5"));
    findData->setText(QStringLiteral("FF 00 ?? 8?"));
    views->findBar()->findNext();
    views->findBar()->findNext();
    capture(QStringLiteral("views-find-deltaid"));
    findData->setText(QStringLiteral("EE"));
    views->findBar()->findNext();
    capture(QStringLiteral("views-find-nomatch"));
    views->setTimeMode(TimeMode::Absolute);
    views->findBar()->hide();
    capture(QStringLiteral("views-absolute"));
    views->setTimeMode(TimeMode::Relative);

    // Two curves of the demo bus: the counter byte of 100h and the changing word of the
    // extended frame, a big-endian 16-bit field scaled by 0.1.
    PlotWindow *plot = views->plotWindow();
    plot->addSeries(0x100, false, SignalField::byte(0), win->model());
    SignalField word;
    word.startBit = 23;
    word.length = 16;
    word.bigEndian = true;
    word.scale = 0.1;
    plot->addSeries(0x18FF50E5, true, word, win->model());
    plot->findChild<QSpinBox *>(QStringLiteral("spinPlotSpan"))->setValue(0);
    plot->move(120, 140);
    plot->show();
    capture(QStringLiteral("views-plot"));
    plot->hide();
    {
        PlotFieldDialog dialog(QStringLiteral("18FF50E5h"), win);
        dialog.findChild<QRadioButton *>(QStringLiteral("radioPlotBits"))->setChecked(true);
        dialog.move(300, 200);
        dialog.show();
        capture(QStringLiteral("views-plot-dialog"));
    }
    shootDbc(win);
    win->stopWorker();
    delete win;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // A gateway's port as its driver describes it, so the port list shows a typical row.
    if (!qEnvironmentVariableIsSet("TVR_SERIAL_PORTS"))
        qputenv("TVR_SERIAL_PORTS", "/dev/tvr-shots0=USB-SERIAL CH340 (COM7)");
    g_outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("shots");
    QDir().mkpath(g_outDir);
    if (qgetenv("TVR_SHOTS_LANG") == "en") setUiLanguage(QString::fromLatin1(UiLanguage::English));
    // TVR_SHOTS=views: only the analysis views.
    if (qgetenv("TVR_SHOTS") == "views") {
        if (QStyle *style = QStyleFactory::create(QStringLiteral("windows")))
            QApplication::setStyle(style);
        shootViews();
        return 0;
    }

    LauncherSettings launcher;
    launcher.g_PortType = QStringLiteral("USB");
    WinPort port(launcher);
    port.move(40, 40);
    port.show();
    capture(QStringLiteral("launcher"));
    port.hide();

    if (QStyle *style = QStyleFactory::create(QStringLiteral("windows")))
        QApplication::setStyle(style);
    shootFrontEnd(FrontEndKind::Usb);
    shootFrontEnd(FrontEndKind::Eth);
    return 0;
}
