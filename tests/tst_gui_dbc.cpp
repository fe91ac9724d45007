// DBC databases in the window: two files loaded at once, the frame table's message name
// column, the per-identifier rows expanded into their decoded signals, the file list kept in
// the settings and loaded again at start (with the message for a missing or broken file),
// the find bar's message name and the plot of a DBC signal.
#include "core/settings/FrontEndStore.h"
#include "core/settings/GClass.h"
#include "frontend/UsbFrontEnd.h"
#include "gui/FindBar.h"
#include "gui/FrameViews.h"
#include "gui/PerIdView.h"
#include "gui/PlotWindow.h"
#include "gui/TabViewModel.h"
#include "gui/WinMain.h"
#include "support/WidgetDriver.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QStyleFactory>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

namespace
{

// The second database: a Motorola field across two bytes and a flag with a value table.
const char *const kBrakeDbc = "VERSION \"\"\n"
                              "BU_: ABS\n"
                              "BO_ 512 Brake: 8 ABS\n"
                              " SG_ Pressure : 7|12@0+ (0.1,0) [0|409.5] \"bar\" Vector__XXX\n"
                              " SG_ Active : 8|1@1+ (1,0) [0|1] \"\" Vector__XXX\n"
                              "VAL_ 512 Active 0 \"Off\" 1 \"On\" ;\n";

// A line the reader cannot take (a byte order of 3) on line 3.
const char *const kBrokenDbc = "VERSION \"\"\n"
                               "BO_ 768 Door: 8 X\n"
                               " SG_ S : 0|8@3+ (1,0) [0|0] \"\" X\n";

} // namespace

class TstGuiDbc : public QObject
{
    Q_OBJECT

    std::unique_ptr<GClass> g;
    std::unique_ptr<FrontEndStore> store;
    WinMain *win = nullptr;
    QTemporaryDir tmp;
    QString engine; // docs/examples/engine.dbc
    QString brake;

    void build()
    {
        g = std::make_unique<GClass>(FrontEndKind::Usb);
        store = std::make_unique<FrontEndStore>(*g);
        store->load();
        win = new WinMain(*g, std::make_unique<UsbFrontEnd>(*g));
        QVERIFY(QTest::qWaitForWindowExposed(win));
    }
    void rebuild()
    {
        store->writeBack(0);
        destroy();
        build();
    }
    void destroy()
    {
        if (win) {
            win->stopWorker();
            delete win;
        }
        win = nullptr;
        store.reset();
        g.reset();
    }

    QString write(const char *name, const QByteArray &text)
    {
        const QString path = tmp.filePath(QLatin1String(name));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", name);
        f.write(text);
        return path;
    }

    void loadFrames(const QByteArray &candump) { win->loadCapture(write("frames.log", candump)); }

    FrameViews *views() { return win->views(); }
    PerIdModel *perId() { return views()->perIdView()->model(); }
    QTreeView *perIdTree() { return views()->perIdView()->table(); }
    void showPerId()
    {
        views()->tabs()->setCurrentWidget(views()->perIdView());
        views()->perIdView()->refreshNow();
    }

    // "Name=value unit|text|raw" of each signal row under an identifier's row.
    QStringList signalRows(quint32 id, bool ext)
    {
        const int row = perId()->rowOf(id, ext);
        if (row < 0) return {QStringLiteral("<no row>")};
        const QModelIndex parent = perId()->index(row, 0);
        QStringList out;
        for (int r = 0; r < perId()->rowCount(parent); ++r) {
            auto cell = [&](int c) { return perId()->index(r, c, parent).data().toString(); };
            out << QStringLiteral("%1=%2 %3|%4|%5")
                       .arg(cell(PerIdModel::ColName), cell(PerIdModel::ColValue),
                            cell(PerIdModel::ColUnit), cell(PerIdModel::ColValueText),
                            cell(PerIdModel::ColRaw));
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        const QByteArray settings = qgetenv("TVR_SETTINGS_DIR");
        if (!settings.isEmpty()) QDir(QString::fromLocal8Bit(settings)).removeRecursively();
        qputenv("TVR_SERIAL_PORTS", "");
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("windows")));
        engine = QStringLiteral(TVR_EXAMPLES_DIR "/engine.dbc");
        QVERIFY(QFile::exists(engine));
        brake = write("brake.dbc", kBrakeDbc);
    }
    void init()
    {
        const QByteArray settings = qgetenv("TVR_SETTINGS_DIR");
        if (!settings.isEmpty()) QDir(QString::fromLocal8Bit(settings)).removeRecursively();
    }
    void cleanup() { destroy(); }

    // Values as the command line's decoder gives them for the same frames (and
    // python3-canmatrix, which the oracle test holds it to): physical value, unit, value
    // text, raw value; a multiplexed signal its multiplexer does not select stays empty.
    void signalsOfAFrame_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<quint32>("id");
        QTest::addColumn<bool>("ext");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("Intel, signed, Motorola nibble with value text")
            << QByteArray("123#C409D830") << 0x123u << false << QStringLiteral("Engine")
            << QStringList{"Speed=1250 rpm||2500", "Temp=-80 degC||-40", "Gear=3 |Drive|3"};
        QTest::newRow("multiplexer 0 selects DoorFL")
            << QByteArray("18FEF1FE#0001") << 0x18FEF1FEu << true << QStringLiteral("Body")
            << QStringList{"Mode=0 ||0", "DoorFL=1 |Open|1", "Lamp= %||"};
        QTest::newRow("multiplexer 1 selects Lamp")
            << QByteArray("18FEF1FE#01C8") << 0x18FEF1FEu << true << QStringLiteral("Body")
            << QStringList{"Mode=1 ||1", "DoorFL= ||", "Lamp=80 %||200"};
        QTest::newRow("second file: Motorola across bytes")
            << QByteArray("200#1235") << 0x200u << false << QStringLiteral("Brake")
            << QStringList{"Pressure=29.1 bar||291", "Active=1 |On|1"};
        QTest::newRow("unknown identifier: no name, no signals")
            << QByteArray("7FF#01") << 0x7FFu << false << QString() << QStringList{};
    }
    void signalsOfAFrame()
    {
        QFETCH(QByteArray, frame);
        QFETCH(quint32, id);
        QFETCH(bool, ext);
        QFETCH(QString, name);
        QFETCH(QStringList, rows);
        build();
        QAbstractItemModelTester tester(perId(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QString said = views()->loadDbcFiles({engine, brake});
        QCOMPARE(said, QStringLiteral("已加载DBC: engine.dbc, brake.dbc (3 个报文, 8 个信号)"));
        QCOMPARE(drive::bar(win), said);

        // A remote frame first: no data, so nothing decoded yet.
        const QByteArray idText = frame.left(frame.indexOf('#'));
        loadFrames("(1765900000.000000) can0 " + idText + "#R R\n" + "(1765900000.010000) can0 " +
                   frame + " R\n");
        TabViewModel *table = win->model();
        QVERIFY(table->hasNameColumn());
        QCOMPARE(table->headerData(table->nameColumn(), Qt::Horizontal).toString(),
                 QStringLiteral("报文名"));
        QCOMPARE(table->index(1, table->nameColumn()).data().toString(), name);
        // Beside the identifier.
        QHeaderView *header =
            win->findChild<QTableView *>(QStringLiteral("pktTable"))->horizontalHeader();
        QCOMPARE(header->visualIndex(table->nameColumn()), header->visualIndex(ColId) + 1);

        showPerId();
        const int row = perId()->rowOf(id, ext);
        QVERIFY(row >= 0);
        QCOMPARE(perId()->index(row, PerIdModel::ColName).data().toString(), name);
        QCOMPARE(signalRows(id, ext), rows);
        perIdTree()->expandAll();
        perIdTree()->grab(); // paints the signal rows without a fault

        // The next data frame is decoded at the view's next refresh.
        if (id == 0x123) {
            CanFrame f;
            f.id = 0x123;
            f.setData(reinterpret_cast<const quint8 *>("\x10\x00\x50\x00"), 4);
            views()->addFrame(f, 1.0, 1.0);
            QTRY_COMPARE_WITH_TIMEOUT(signalRows(id, ext).first(),
                                      QStringLiteral("Speed=8 rpm||16"), 4 * PerIdView::kRefreshMs);
            QCOMPARE(signalRows(id, ext).at(1), QStringLiteral("Temp=40 degC||80"));
            QCOMPARE(signalRows(id, ext).at(2), QStringLiteral("Gear=0 |Neutral|0"));
        }

        // The column can be turned off and is kept so.
        auto *column = win->findChild<QAction *>(QStringLiteral("actionDbcNameColumn"));
        QVERIFY(column && column->isChecked());
        column->trigger();
        QVERIFY(!table->hasNameColumn());
        QCOMPARE(g->g_DbcNameColumn, 0);
        column->trigger();
        QVERIFY(table->hasNameColumn());

        // Unloading takes the column, the name and the signal rows away.
        win->findChild<QAction *>(QStringLiteral("actionUnloadDbc"))->trigger();
        QVERIFY(!table->hasNameColumn());
        QCOMPARE(perId()->columnCount(), int(PerIdModel::ColumnCount));
        QCOMPARE(perId()->rowCount(perId()->index(perId()->rowOf(id, ext), 0)), 0);
        QCOMPARE(g->g_DbcFiles, QString());
    }

    // The list survives the program: stored on leaving and loaded when the window is made.
    void listKeptInSettings()
    {
        build();
        views()->loadDbcFiles({engine, brake});
        rebuild();
        QCOMPARE(views()->dbcFiles(), (QStringList{engine, brake}));
        QVERIFY(views()->database());
        QCOMPARE(int(views()->database()->messages().size()), 3);
        QVERIFY(win->model()->hasNameColumn());
        QCOMPARE(drive::bar(win),
                 QStringLiteral("已加载DBC: engine.dbc, brake.dbc (3 个报文, 8 个信号)"));
        // An unload is kept too.
        views()->loadDbcFiles({});
        rebuild();
        QVERIFY(!views()->database());
        QVERIFY(!win->model()->hasNameColumn());
    }

    void problemsAtStart_data()
    {
        QTest::addColumn<QString>("file");    // added to engine.dbc in the stored list
        QTest::addColumn<QString>("message"); // after the loaded files' part
        QTest::newRow("missing file")
            << QStringLiteral("gone.dbc")
            << "找不到DBC文件 " + QDir::toNativeSeparators(tmp.filePath("gone.dbc"));
        QTest::newRow("broken line")
            << QStringLiteral("broken.dbc")
            << QStringLiteral("DBC文件 broken.dbc 第 3 行无法识别, 已跳过: SG_ S : 0|8@3+ (1,0) "
                              "[0|0] \"\" X");
    }
    // A file gone or broken is named on the message bar (a broken one with its line); the
    // other files load, and the list keeps the file for when it is back or mended.
    void problemsAtStart()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        write("broken.dbc", kBrokenDbc);
        const QString path = tmp.filePath(file);
        {
            GClass stored(FrontEndKind::Usb);
            FrontEndStore s(stored);
            s.load();
            stored.g_DbcFiles = engine + QLatin1Char('\n') + path;
            s.writeBack(0);
        }
        build();
        const QString loaded = file == QLatin1String("broken.dbc")
                                   ? QStringLiteral("engine.dbc, broken.dbc (3 个报文, 6 个信号)")
                                   : QStringLiteral("engine.dbc (2 个报文, 6 个信号)");
        QCOMPARE(drive::bar(win), QStringLiteral("已加载DBC: ") + loaded + "; " + message);
        QVERIFY(views()->database()->find(0x123, false));
        QCOMPARE(views()->dbcFiles(), (QStringList{engine, path}));
    }

    void findByMessageName()
    {
        build();
        auto *name = win->findChild<QLineEdit *>(QStringLiteral("editFindName"));
        QVERIFY(name && name->isHidden());
        views()->loadDbcFiles({engine, brake});
        loadFrames("(1765900000.000000) can0 123#C409D830 R\n"
                   "(1765900000.010000) can0 18FEF1FE#0001 R\n"
                   "(1765900000.020000) can0 200#1235 R\n"
                   "(1765900000.030000) can0 18FEF1FE#01C8 R\n"
                   "(1765900000.040000) can0 0FE#01 R\n");
        FindBar *bar = views()->findBar();
        bar->open();
        QVERIFY(name->isVisible());
        auto *data = win->findChild<QLineEdit *>(QStringLiteral("editFindData"));
        name->setText(QStringLiteral("body")); // any case
        QCOMPARE(bar->findNext(), 1);
        QCOMPARE(bar->findNext(), 3);
        QCOMPARE(bar->findNext(), 1);
        // With a data pattern: both must match.
        data->setText(QStringLiteral("01 C8"));
        QCOMPARE(bar->findNext(), 3);
        data->clear();
        // Part of a name: "ake" is Brake only.
        name->setText(QStringLiteral("ake"));
        QCOMPARE(bar->findNext(), 2);
        name->setText(QStringLiteral("Gearbox"));
        QCOMPARE(bar->findNext(), -1);
        QCOMPARE(bar->status(), QStringLiteral("没有名为\"Gearbox\"的报文"));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void plotDbcSignal_data()
    {
        QTest::addColumn<bool>("fromSignalRow"); // else the identifier's row and the dialog
        QTest::newRow("signal row's menu") << true;
        QTest::newRow("identifier's dialog") << false;
    }
    // Temp of Engine: signed, scaled by the DBC's offset, plotted from the rows loaded and
    // then live; a frame too short for it adds no point.
    void plotDbcSignal()
    {
        QFETCH(bool, fromSignalRow);
        build();
        views()->loadDbcFiles({engine});
        loadFrames("(1765900000.000000) can0 123#C409D830 R\n"
                   "(1765900000.010000) can0 123#0000FF00 R\n"
                   "(1765900000.020000) can0 123#0000 R\n"
                   "(1765900000.030000) can0 123#00007F00 R\n");
        showPerId();
        const int row = perId()->rowOf(0x123, false);
        QVERIFY(row >= 0);
        QTreeView *tree = perIdTree();
        tree->expandAll();
        QModelIndex at = perId()->index(row, 0);
        if (fromSignalRow) at = perId()->index(1, PerIdModel::ColName, at); // Temp
        tree->scrollTo(at);
        bool answered = false;
        QTimer::singleShot(0, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu && menu->objectName() == QLatin1String("menuRow"));
            if (fromSignalRow) {
                QCOMPARE(menu->actions().first()->text(),
                         QStringLiteral("绘制曲线 (信号 Temp)..."));
                answered = true;
            } else {
                QTimer::singleShot(0, this, [&] {
                    auto *dialog =
                        qobject_cast<PlotFieldDialog *>(QApplication::activeModalWidget());
                    QVERIFY(dialog);
                    QVERIFY(dialog->findChild<QRadioButton *>("radioPlotSignal")->isChecked());
                    auto *signal = dialog->findChild<QComboBox *>("comboPlotSignal");
                    QCOMPARE(signal->itemText(1), QStringLiteral("Temp [degC]"));
                    signal->setCurrentIndex(1);
                    dialog->accept();
                    answered = true;
                });
            }
            menu->actions().first()->trigger();
            menu->close();
        });
        emit tree->customContextMenuRequested(tree->visualRect(at).center());
        QVERIFY(answered);

        auto *plot = win->findChild<PlotWindow *>(QStringLiteral("plotWindow"));
        QVERIFY(plot && plot->isVisible());
        QCOMPARE(plot->series().size(), size_t(1));
        const PlotSeries &s = plot->series().front();
        QCOMPARE(s.name(), QStringLiteral("123h Engine.Temp [degC]"));
        QCOMPARE(s.v, (std::vector<double>{-80, -41, 87}));
        QCOMPARE(s.t, (std::vector<double>{0.0, 0.01, 0.03}));
        CanFrame f;
        f.id = 0x123;
        f.setData(reinterpret_cast<const quint8 *>("\x00\x00\x80\x00"), 4);
        views()->addFrame(f, 0.5, 0.5);
        QCOMPARE(plot->series().front().v.back(), -168.0);
        // The series keeps its signal when the database goes.
        views()->loadDbcFiles({});
        views()->addFrame(f, 0.6, 0.6);
        QCOMPARE(plot->series().front().v.size(), size_t(5));
        plot->plot()->grab();
    }
};

QTEST_MAIN(TstGuiDbc)
#include "tst_gui_dbc.moc"
