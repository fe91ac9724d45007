// The transmit list in the real USB window, offscreen, against the gateway simulator: what
// arrives at the gateway, at what cycle, with its counter byte; invalid rows; the list kept
// with the settings.
#include "core/settings/FrontEndStore.h"
#include "core/settings/GClass.h"
#include "frontend/UsbFrontEnd.h"
#include "gui/BusStatsBar.h"
#include "gui/FrameViews.h"
#include "gui/PerIdView.h"
#include "gui/TabViewModel.h"
#include "gui/TxListWidget.h"
#include "gui/WinMain.h"
#include "support/GwSim.h"
#include "support/UsbWindowRig.h"
#include "support/WidgetDriver.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>

#include <map>

using drive::bar;
using drive::press;

namespace
{

TxRow row(quint32 id, quint32 cycleMs)
{
    TxRow r;
    r.id = id;
    r.cycleMs = cycleMs;
    r.data = QByteArray::fromHex("A1A2A3A4A5A6A7A8");
    return r;
}

} // namespace

class TstE2eTxList : public QObject
{
    Q_OBJECT

    UsbWindowRig rig;
    GwSim *&sim = rig.sim;
    FrontEndStore *&store = rig.store;
    WinMain *&win = rig.win;

    void startAll(const QStringList &simArgs = {})
    {
        rig.start(simArgs, [](GClass &, FrontEndStore &st) { st.load(); });
        if (QTest::currentTestFailed()) return;
        rig.openBus();
        win->findChild<QTabWidget *>(QStringLiteral("tabSend"))->setCurrentIndex(1);
    }

private slots:
    void cleanup() { rig.tearDown(); }

    // Three cycles: counts over 2 s and mean cycle as the simulator receives them (by its
    // clock), a counter byte per send, and an invalid row marked and never sent. What was
    // sent is in the window's rows, per-ID view and rates.
    void cyclesArriveAtTheGateway()
    {
        startAll({QStringLiteral("--rx-time")});
        auto *tabs = win->findChild<QTabWidget *>(QStringLiteral("tabSend"));
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(1), QStringLiteral("周期发送"));
        TxListWidget *list = win->txList();
        TxRow counted = row(0x100, 10);
        counted.gen = TxRow::Gen::Counter;
        counted.genByte = 2;
        list->setRows({counted, row(0x200, 20), row(0x300, 100), row(0x800, 10)});
        QCOMPARE(list->table()->item(3, TxListWidget::ColStatus)->text(),
                 QStringLiteral("无效: ID超出范围(0-7FF)"));
        sim->takeAll(QStringLiteral("burst "));

        std::map<QString, std::vector<qint64>> arrivals; // identifier -> us
        std::vector<int> counterBytes;
        auto take = [&] {
            for (const QString &line : sim->takeAll(QStringLiteral("burst "))) {
                const QStringList ids = GwSim::field(line, QStringLiteral("ids")).split(',');
                for (const QString &id : ids)
                    arrivals[id].push_back(
                        GwSim::field(line, QStringLiteral("rx-us")).toLongLong());
                if (ids == QStringList{QStringLiteral("100")}) {
                    const QString data = GwSim::field(line, QStringLiteral("data"));
                    counterBytes.push_back(data.mid(4, 2).toInt(nullptr, 16));
                    QCOMPARE(data.left(4) + data.mid(6), QStringLiteral("A1A2A4A5A6A7A8"));
                }
            }
        };
        QElapsedTimer clock;
        press(win, "btnTxStartAll");
        clock.start();
        double txRate = -1;
        while (clock.elapsed() < 2300) {
            QTest::qWait(5);
            if (txRate < 0 && clock.elapsed() >= 1500)
                txRate = win->views()->busStats()->meter().txFramesPerSecond();
            take();
        }
        press(win, "btnTxStopAll");
        QVERIFY(!list->isRunning());
        QTest::qWait(100);
        take();

        const std::map<QString, int> expect{{"100", 200}, {"200", 100}, {"300", 20}};
        const std::map<QString, double> cycle{{"100", 10}, {"200", 20}, {"300", 100}};
        for (const auto &[id, n] : expect) {
            const std::vector<qint64> &t = arrivals[id];
            QVERIFY2(t.size() > 1, qPrintable(id));
            const auto inTwoSeconds = std::count_if(
                t.begin(), t.end(), [&](qint64 us) { return us - t.front() < 2'000'000; });
            QVERIFY2(qAbs(int(inTwoSeconds) - n) <= 2,
                     qPrintable(QStringLiteral("%1: %2 frames").arg(id).arg(inTwoSeconds)));
            const double mean = double(t.back() - t.front()) / 1000.0 / double(t.size() - 1);
            QVERIFY2(qAbs(mean - cycle.at(id)) <= 1.0,
                     qPrintable(QStringLiteral("%1: mean cycle %2 ms").arg(id).arg(mean)));
        }
        QVERIFY(!arrivals.count(QStringLiteral("800")));
        for (size_t i = 0; i < counterBytes.size(); ++i)
            QCOMPARE(counterBytes[i], int(i % 256));

        // The table shows what was sent and what the schedule measured.
        const QTableWidget *t = list->table();
        QCOMPARE(t->item(0, TxListWidget::ColSent)->text().toInt(), int(arrivals["100"].size()));
        QVERIFY(t->item(0, TxListWidget::ColMeasured)->text().startsWith(QLatin1String("10.")));
        QCOMPARE(t->item(3, TxListWidget::ColSent)->text(), QStringLiteral("0"));
        // Every sent frame is a TX row of the window.
        QCOMPARE(win->pkt_counter_tx,
                 qint64(arrivals["100"].size() + arrivals["200"].size() + arrivals["300"].size()));
        QCOMPARE(win->model()->get_row_data(0)[2], QStringLiteral("TX"));
        // ... and in the per-ID view and the statistics line (100 + 50 + 10 frames/s).
        const IdStats &stats = win->views()->perIdView()->model()->stats();
        for (const auto &[id, n] : expect) {
            const int e = stats.find(id.toUInt(nullptr, 16), false);
            QVERIFY2(e >= 0, qPrintable(id));
            QCOMPARE(stats.at(e).count, quint64(arrivals[id].size()));
            QCOMPARE(int(stats.at(e).dirs), 2);
        }
        QVERIFY2(txRate >= 140 && txRate <= 180, qPrintable(QString::number(txRate)));
    }

    // The list sends from a thread of its own: a window that does nothing else for 300 ms
    // holds no send up. Gaps by the simulator's clock.
    void busyWindowDelaysNoSend()
    {
        startAll({QStringLiteral("--rx-time")});
        win->txList()->setRows({row(0x123, 10)});
        sim->takeAll(QStringLiteral("burst "));
        press(win, "btnTxStartAll");
        QTest::qWait(200);
        QThread::msleep(300);
        QTest::qWait(200);
        press(win, "btnTxStopAll");
        QTest::qWait(100);
        std::vector<qint64> at;
        for (const QString &line : sim->takeAll(QStringLiteral("burst ")))
            at.push_back(GwSim::field(line, QStringLiteral("rx-us")).toLongLong());
        QVERIFY2(at.size() >= 60, qPrintable(QString::number(at.size())));
        qint64 maxGap = 0;
        for (size_t i = 1; i < at.size(); ++i)
            maxGap = std::max(maxGap, at[i] - at[i - 1]);
        QVERIFY2(maxGap < 40000, qPrintable(QStringLiteral("%1 us").arg(maxGap)));
    }

    void sendNowSendsOnce()
    {
        startAll();
        TxListWidget *list = win->txList();
        list->setRows({row(0x123, 0)});
        list->table()->selectRow(0);
        sim->takeAll(QStringLiteral("burst "));
        press(win, "btnTxSendNow");
        const QString b = sim->waitFor(QStringLiteral("burst "), 3000);
        QCOMPARE(GwSim::field(b, QStringLiteral("ids")), QStringLiteral("123"));
        QCOMPARE(GwSim::field(b, QStringLiteral("data")), QStringLiteral("A1A2A3A4A5A6A7A8"));
        QTest::qWait(200);
        QVERIFY(sim->takeAll(QStringLiteral("burst ")).isEmpty());
        QCOMPARE(list->table()->item(0, TxListWidget::ColSent)->text(), QStringLiteral("1"));
        // A list of on-demand rows only has nothing to start.
        press(win, "btnTxStartAll");
        QVERIFY(!list->isRunning());
        QCOMPARE(bar(win), QStringLiteral("没有可周期发送的有效行!"));
    }

    // Imported rows are kept with the settings and come back in the next window; a file that
    // is no list leaves the rows as they were.
    void listPersistsAndImports()
    {
        QTemporaryDir dir;
        TxRow a = row(0x1ABCDEF0, 5);
        a.ext = true;
        a.gen = TxRow::Gen::Xor;
        a.genByte = 7;
        a.comment = QStringLiteral("心跳");
        TxRow b = row(0x7FF, 0);
        b.enabled = false;
        b.count = 3;
        const QString file = dir.filePath(QStringLiteral("list.json"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(txRowsToJson({a, b}));
        }
        startAll();
        QString error;
        QVERIFY2(win->txList()->importFrom(file, &error), qPrintable(error));
        QCOMPARE(win->txList()->rows(), (QList<TxRow>{a, b}));
        QFile bad(dir.filePath(QStringLiteral("bad.json")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("{\"rows\": 5}");
        bad.close();
        QVERIFY(!win->txList()->importFrom(bad.fileName(), &error));
        QCOMPARE(error, QStringLiteral("不是周期发送列表文件"));
        QCOMPARE(win->txList()->rows().size(), 2);
        const QString exported = dir.filePath(QStringLiteral("out.json"));
        QVERIFY(win->txList()->exportTo(exported, &error));

        store->writeBack(0);
        cleanup();
        startAll();
        QCOMPARE(win->txList()->rows(), (QList<TxRow>{a, b}));
        QVERIFY(win->txList()->importFrom(exported, &error));
        QCOMPARE(win->txList()->rows(), (QList<TxRow>{a, b}));
    }
};

QTEST_MAIN(TstE2eTxList)
#include "tst_e2e_txlist.moc"
