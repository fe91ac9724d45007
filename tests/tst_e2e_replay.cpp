// Replay of a capture file from the real USB window, offscreen, onto the gateway simulator:
// the timing and order of what arrives, stopping in the middle, filters, fixed rate and
// loops, and files that cannot be read.
#include "core/capture/CaptureFormat.h"
#include "core/filter/PktFilter.h"
#include "core/settings/FrontEndStore.h"
#include "core/settings/GClass.h"
#include "frontend/UsbFrontEnd.h"
#include "gui/BusStatsBar.h"
#include "gui/FrameViews.h"
#include "gui/PerIdView.h"
#include "gui/ReplayController.h"
#include "gui/TabViewModel.h"
#include "gui/WinMain.h"
#include "support/GwSim.h"
#include "support/UsbWindowRig.h"
#include "support/WidgetDriver.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>

using drive::bar;
using drive::press;

namespace
{

// Frame i: identifier 0x100 + i, its own length and bytes, so no two share a record.
CanFrame frameAt(int i, double t)
{
    CanFrame f;
    f.time = t;
    f.id = 0x100 + quint32(i);
    f.ext = i % 5 == 4;
    const quint8 bytes[8] = {quint8(i), 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    f.setData(bytes, 1 + i % 8);
    return f;
}

bool writeCapture(const QString &path, CaptureFormat format, const std::vector<CanFrame> &frames)
{
    QFile file(path);
    const std::unique_ptr<CaptureWriter> w = makeCaptureWriter(format);
    if (!w || !file.open(QIODevice::WriteOnly)) return false;
    CaptureHeader h;
    h.startEpoch = 1.7e9;
    if (!w->begin(&file, h)) return false;
    for (const CanFrame &f : frames)
        if (!w->write(f)) return false;
    return w->finish();
}

// 51 frames 20 ms apart: exactly one second from the first to the last.
std::vector<CanFrame> oneSecond()
{
    std::vector<CanFrame> frames;
    for (int i = 0; i <= 50; ++i)
        frames.push_back(frameAt(i, 5.0 + i * 0.02));
    return frames;
}

QString idText(const CanFrame &f)
{
    return QString::number(f.id, 16).toUpper().rightJustified(f.ext ? 8 : 3, '0');
}

struct Arrival {
    QString id;
    QString data;
    qint64 ms;
    qint64 rxUs; // by the simulator's clock (with --rx-time)
};

} // namespace

class TstE2eReplay : public QObject
{
    Q_OBJECT

    UsbWindowRig rig;
    GwSim *&sim = rig.sim;
    GClass *&g = rig.g;
    WinMain *&win = rig.win;
    QTemporaryDir dir;

    ReplayController *replay() { return win->replay(); }
    template <typename T> T *field(const char *name)
    {
        return replay()->findChild<T *>(QLatin1String(name));
    }

    void startAll(const QStringList &simArgs = {})
    {
        rig.start(simArgs);
        if (QTest::currentTestFailed()) return;
        QVERIFY(!win->findChild<QAction *>(QStringLiteral("actionReplay"))->isEnabled());
        rig.openBus();
        QVERIFY(win->findChild<QAction *>(QStringLiteral("actionReplay"))->isEnabled());
        sim->takeAll(QStringLiteral("burst "));
    }

    // Collects the simulator's bursts with their arrival times (polled every 2 ms) until the
    // replay ends and a quiet 200 ms follow, or 'stopAtMs' passes (then stops the replay).
    std::vector<Arrival> collect(qint64 stopAtMs = -1)
    {
        std::vector<Arrival> got;
        QElapsedTimer clock;
        clock.start();
        qint64 quietSince = -1;
        while (clock.elapsed() < 20000) {
            QTest::qWait(2);
            const qint64 now = clock.elapsed();
            for (const QString &line : sim->takeAll(QStringLiteral("burst "))) {
                const QStringList ids = GwSim::field(line, QStringLiteral("ids")).split(',');
                const qint64 rxUs = GwSim::field(line, QStringLiteral("rx-us")).toLongLong();
                for (const QString &id : ids)
                    got.push_back({id, GwSim::field(line, QStringLiteral("data")), now, rxUs});
            }
            if (stopAtMs >= 0 && now >= stopAtMs && replay()->isRunning())
                press(replay(), "btnReplayStop");
            if (replay()->isRunning()) {
                quietSince = -1;
            } else if (quietSince < 0) {
                quietSince = now;
            } else if (now - quietSince > 200) {
                break;
            }
        }
        return got;
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void cleanup() { rig.tearDown(); }

    // The file's own timing at two speeds, from two formats: every frame arrives, in order,
    // with its bytes; first to last within 5 % of the scaled second; TX rows in the table,
    // the per-ID view and the statistics line.
    void ownTiming_data()
    {
        QTest::addColumn<CaptureFormat>("format");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<double>("speed");
        QTest::newRow("candump 1x") << CaptureFormat::Candump << "log" << 1.0;
        QTest::newRow("candump 2x") << CaptureFormat::Candump << "log" << 2.0;
        QTest::newRow("blf 1x") << CaptureFormat::Blf << "blf" << 1.0;
    }
    void ownTiming()
    {
        QFETCH(CaptureFormat, format);
        QFETCH(QString, ext);
        QFETCH(double, speed);
        const std::vector<CanFrame> frames = oneSecond();
        const QString path = dir.filePath(QStringLiteral("one.") + ext);
        QVERIFY(writeCapture(path, format, frames));
        startAll();
        replay()->setFile(path);
        field<QDoubleSpinBox>("spinReplaySpeed")->setValue(speed);
        press(replay(), "btnReplayStart");
        QVERIFY(replay()->isRunning());
        QVERIFY(!win->findChild<QAction *>(QStringLiteral("actionReplay"))->isEnabled());
        const std::vector<Arrival> got = collect();

        QCOMPARE(int(got.size()), int(frames.size()));
        for (size_t i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].id, idText(frames[i]));
            QCOMPARE(got[i].data,
                     QString::fromLatin1(
                         QByteArray(reinterpret_cast<const char *>(frames[i].data), frames[i].len)
                             .toHex()
                             .toUpper()));
        }
        const double span = double(got.back().ms - got.front().ms);
        const double expect = 1000.0 / speed;
        QVERIFY2(qAbs(span - expect) <= expect * 0.05,
                 qPrintable(QStringLiteral("%1 ms for %2 ms").arg(span).arg(expect)));
        QCOMPARE(bar(win), QStringLiteral("回放完成: 已发送51帧"));
        QVERIFY(win->findChild<QAction *>(QStringLiteral("actionReplay"))->isEnabled());
        QTRY_COMPARE(win->pkt_counter_tx, qint64(51));
        TabViewModel *m = win->model();
        QTRY_COMPARE(m->tableRowCount(), 51);
        QCOMPARE(m->get_row_data(0)[2], QStringLiteral("TX"));
        QCOMPARE(field<QProgressBar>("barReplay")->value(), 51);
        const IdStats &stats = win->views()->perIdView()->model()->stats();
        for (const CanFrame &f : frames) {
            const int e = stats.find(f.id, f.ext);
            QVERIFY2(e >= 0, qPrintable(idText(f)));
            QCOMPARE(stats.at(e).count, quint64(1));
            QCOMPARE(int(stats.at(e).dirs), 2);
        }
        // 51 frames within the last second.
        const double txRate = win->views()->busStats()->meter().txFramesPerSecond();
        QVERIFY2(txRate >= 40, qPrintable(QString::number(txRate)));
    }

    // The replay's clock starts when its first frame leaves: that frame is not late against
    // the file's timing of the others, whatever the start cost (a clock started before the
    // start's work made it about 10 ms late). Timed by when the simulator read each message
    // from the pty, which lags by its own wake-up under load: the others leave on time to
    // tens of microseconds, so that lag falls on the first frame alone. Hence the median of
    // five starts and a bound of half the fault.
    void firstFrameOnTime()
    {
        std::vector<CanFrame> frames;
        for (int i = 0; i <= 10; ++i)
            frames.push_back(frameAt(i, 2.0 + i * 0.02));
        const QString path = dir.filePath(QStringLiteral("start.log"));
        QVERIFY(writeCapture(path, CaptureFormat::Candump, frames));
        startAll({QStringLiteral("--rx-time")});
        replay()->setFile(path);
        std::vector<qint64> lateness;
        for (int run = 0; run < 5; ++run) {
            press(replay(), "btnReplayStart");
            const std::vector<Arrival> got = collect();
            QCOMPARE(int(got.size()), int(frames.size()));
            // The replay's time zero as the frames after the first one show it.
            std::vector<qint64> zero;
            for (size_t k = 1; k < got.size(); ++k)
                zero.push_back(got[k].rxUs - qint64((frames[k].time - frames[0].time) * 1e6 + 0.5));
            std::sort(zero.begin(), zero.end());
            lateness.push_back(got[0].rxUs - zero[zero.size() / 2]);
        }
        std::sort(lateness.begin(), lateness.end());
        QVERIFY2(lateness[2] < 5000,
                 qPrintable(QStringLiteral("first frame %1 us late").arg(lateness[2])));
    }

    // A window that does nothing else for 300 ms holds no frame up: they leave from a thread
    // of their own, on the file's timing by the simulator's clock.
    void timingKeptWhileWindowBusy()
    {
        std::vector<CanFrame> frames;
        for (int i = 0; i <= 40; ++i)
            frames.push_back(frameAt(i, 2.0 + i * 0.02));
        const QString path = dir.filePath(QStringLiteral("busy.log"));
        QVERIFY(writeCapture(path, CaptureFormat::Candump, frames));
        startAll({QStringLiteral("--rx-time")});
        replay()->setFile(path);
        press(replay(), "btnReplayStart");
        QTest::qWait(200);
        QThread::msleep(300);
        const std::vector<Arrival> got = collect();

        QCOMPARE(int(got.size()), int(frames.size()));
        for (size_t k = 1; k < got.size(); ++k) {
            const qint64 due = qint64((frames[k].time - frames[0].time) * 1e6 + 0.5);
            const qint64 late = got[k].rxUs - got[0].rxUs - due;
            QVERIFY2(qAbs(late) < 40000,
                     qPrintable(QStringLiteral("frame %1: %2 us off").arg(k).arg(late)));
        }
    }

    // Stopped after 0.4 s of a 1 s replay: nothing more arrives, what arrived is the file's
    // start in order, and the count the window shows matches what the gateway got.
    void stopInTheMiddle()
    {
        const std::vector<CanFrame> frames = oneSecond();
        const QString path = dir.filePath(QStringLiteral("stop.log"));
        QVERIFY(writeCapture(path, CaptureFormat::Candump, frames));
        startAll();
        replay()->setFile(path);
        press(replay(), "btnReplayStart");
        const std::vector<Arrival> got = collect(400);
        QVERIFY(!replay()->isRunning());
        QVERIFY2(got.size() >= 15 && got.size() <= 26, qPrintable(QString::number(got.size())));
        for (size_t i = 0; i < got.size(); ++i)
            QCOMPARE(got[i].id, idText(frames[i]));
        QCOMPARE(replay()->sentCount(), qint64(got.size()));
        QCOMPARE(bar(win), QStringLiteral("回放已停止: 已发送%1帧").arg(got.size()));
        QTRY_COMPARE(win->pkt_counter_tx, qint64(got.size()));
        QTest::qWait(300);
        QVERIFY(sim->takeAll(QStringLiteral("burst ")).isEmpty());
    }

    // A fixed rate replaces the file's timing, loops repeat the file, and "only shown frames"
    // sends what the display filters let through (standard identifiers here).
    void fixedRateLoopsAndFilter()
    {
        std::vector<CanFrame> frames;
        for (int i = 0; i < 10; ++i)
            frames.push_back(frameAt(i, i * 0.5)); // 4.5 s of its own timing
        const QString path = dir.filePath(QStringLiteral("rate.asc"));
        QVERIFY(writeCapture(path, CaptureFormat::Asc, frames));
        startAll();
        win->findChild<QCheckBox *>(QStringLiteral("chkExt"))->setChecked(false);
        QCOMPARE(win->filter().ext, 1);
        replay()->setFile(path);
        field<QCheckBox>("chkReplayRate")->setChecked(true);
        field<QSpinBox>("spinReplayRate")->setValue(50);
        field<QSpinBox>("spinReplayLoops")->setValue(2);
        field<QCheckBox>("chkReplayShown")->setChecked(true);
        press(replay(), "btnReplayStart");
        const std::vector<Arrival> got = collect();

        QStringList expect;
        for (int loop = 0; loop < 2; ++loop)
            for (const CanFrame &f : frames)
                if (!f.ext) expect << idText(f);
        QStringList ids;
        for (const Arrival &a : got)
            ids << a.id;
        QCOMPARE(ids, expect);
        // 20 frames read at 50 per second: the last one 19 gaps of 20 ms after the first.
        const double span = double(got.back().ms - got.front().ms);
        QVERIFY2(qAbs(span - 380.0) <= 40.0, qPrintable(QString::number(span)));
    }

    // A file that cannot be read stops with the load's message. A bad line further on is
    // found before anything is sent; an endless replay, which reads no pass ahead, stops there
    // after the frames before it.
    void unreadableFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("loops");
        QTest::addColumn<int>("sent");
        const QByteArray badLine = "(1700000000.000000) can0 100#11\n"
                                   "(1700000000.010000) can0 101#22\n"
                                   "no frame here\n";
        QTest::newRow("missing") << "missing.log" << QByteArray() << 1 << 0;
        QTest::newRow("not a blf") << "junk.blf" << QByteArray(200, 'x') << 1 << 0;
        QTest::newRow("bad line") << "bad.log" << badLine << 1 << 0;
        QTest::newRow("bad line, endless") << "bad2.log" << badLine << 0 << 2;
    }
    void unreadableFile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, loops);
        QFETCH(int, sent);
        const QString path = dir.filePath(name);
        if (!content.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        startAll();
        replay()->setFile(path);
        field<QSpinBox>("spinReplayLoops")->setValue(loops);
        press(replay(), "btnReplayStart");
        QTRY_VERIFY(!replay()->isRunning());
        QVERIFY2(bar(win).startsWith(QStringLiteral("加载数据文件失败!:")), qPrintable(bar(win)));
        QVERIFY(bar(win).size() > QStringLiteral("加载数据文件失败!:").size());
        QVERIFY(!bar(win).contains(path));
        QCOMPARE(replay()->sentCount(), qint64(sent));
        QTest::qWait(100);
        QCOMPARE(int(sim->takeAll(QStringLiteral("burst ")).size()), sent);
        QVERIFY(win->findChild<QAction *>(QStringLiteral("actionReplay"))->isEnabled());
    }
};

QTEST_MAIN(TstE2eReplay)
#include "tst_e2e_replay.moc"
