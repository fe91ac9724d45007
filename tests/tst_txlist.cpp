// The transmit list's schedule on a clock the test drives: counts and phase per cycle,
// finite counts, the late wake, counter and checksum bytes, row checks and the JSON file;
// and the sending thread that runs a schedule: its writes, its end and its stop.
#include "gui/CoreTexts.h"
#include "core/send/SendLoop.h"
#include "core/send/TxSchedule.h"
#include "core/send/WakeMargin.h"

#include <QElapsedTimer>
#include <QTest>

#include <mutex>

#include <map>

Q_DECLARE_METATYPE(TxRow)

namespace
{

constexpr qint64 kMs = 1'000'000;

// Counts a signal of the send thread on the test's thread. QSignalSpy records on the emitting
// thread, unguarded against the test reading it meanwhile.
class ThreadSignalCount : public QObject
{
public:
    template <typename Signal> ThreadSignalCount(const SendLoop *loop, Signal signal)
    {
        connect(
            loop, signal, this, [this] { ++m_count; }, Qt::QueuedConnection);
    }
    int count() const { return m_count; }

private:
    int m_count = 0;
};

TxRow row(quint32 id, quint32 cycleMs, quint32 count = 0)
{
    TxRow r;
    r.id = id;
    r.cycleMs = cycleMs;
    r.count = count;
    r.data = QByteArray::fromHex("1122334455667788");
    return r;
}

// Steps the clock by 'stepNs' from 0 to 'endNs' (exclusive); frames per identifier, and the
// largest number of frames one wake took.
std::map<quint32, int> run(TxSchedule &s, qint64 endNs, qint64 stepNs, int *maxPerWake = nullptr)
{
    std::map<quint32, int> n;
    std::vector<TxDue> due;
    s.begin(0);
    for (qint64 t = 0; t < endNs; t += stepNs) {
        due.clear();
        s.collectDue(t, due);
        for (const TxDue &d : due)
            ++n[d.frame.id];
        if (maxPerWake) *maxPerWake = std::max(*maxPerWake, int(due.size()));
    }
    return n;
}

// Keeps what it is given, or fails from its 'failAt'-th write on.
class FakeWriter : public FrameWriter
{
public:
    bool writeFrames(const std::vector<TxDue> &frames) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (failAt >= 0 && int(writes.size()) >= failAt) return false;
        writes.push_back(frames);
        return true;
    }
    int failAt = -1;
    std::mutex mutex;
    std::vector<std::vector<TxDue>> writes;
};

std::vector<SendLoop::Written> taken(SendLoop &loop)
{
    std::vector<SendLoop::Written> out;
    loop.takeWritten(out);
    return out;
}

} // namespace

class TstTxList : public QObject
{
    Q_OBJECT

private slots:
    void cyclesKeepTheirRateAndShareWakes()
    {
        TxSchedule s;
        TxRow once = row(0x400, 0); // on demand only
        TxRow off = row(0x500, 10);
        off.enabled = false;
        s.setRows({row(0x100, 10), row(0x200, 20), row(0x300, 100), once, off});
        int maxPerWake = 0;
        const auto n = run(s, 2000 * kMs, kMs, &maxPerWake);
        QCOMPARE(n.at(0x100), 200);
        QCOMPARE(n.at(0x200), 100);
        QCOMPARE(n.at(0x300), 20);
        QVERIFY(!n.count(0x400));
        QVERIFY(!n.count(0x500));
        QCOMPARE(maxPerWake, 3); // all three at t=0, 100, 200 ... in one write
        QCOMPARE(s.sentCount(0), quint64(200));
        const TxCycleStats st = s.cycleStats(1);
        QCOMPARE(st.intervals, quint64(99));
        QCOMPARE(st.meanMs, 20.0);
        QVERIFY(st.jitterMs < 1e-6);
    }

    // A coarse clock (wakes every 3 ms) keeps the mean cycle: the phase is kept, not reset
    // at each late send.
    void coarseWakesKeepTheMean()
    {
        TxSchedule s;
        s.setRows({row(0x10, 10)});
        const auto n = run(s, 3000 * kMs, 3 * kMs);
        QCOMPARE(n.at(0x10), 300);
        QVERIFY(qAbs(s.cycleStats(0).meanMs - 10.0) < 0.05);
        QVERIFY(s.cycleStats(0).jitterMs > 0.5); // 9 or 12 ms apart: shown as jitter
    }

    void finiteCountsEnd()
    {
        TxSchedule s;
        s.setRows({row(1, 5, 3), row(2, 7, 1)});
        const auto n = run(s, 100 * kMs, kMs);
        QCOMPARE(n.at(1), 3);
        QCOMPARE(n.at(2), 1);
        QCOMPARE(s.nextDueNs(), qint64(-1));
    }

    // Sends missed in a short stall are made up in one wake; after a long stall the row
    // goes on from then, without the lump.
    void stalls_data()
    {
        QTest::addColumn<qint64>("stallMs");
        QTest::addColumn<int>("sent");
        QTest::addColumn<qint64>("nextMs");
        QTest::newRow("55 ms") << qint64(55) << 5 << qint64(60);
        QTest::newRow("105 ms") << qint64(105) << 10 << qint64(110);
        QTest::newRow("150 ms") << qint64(150) << 1 << qint64(160);
        QTest::newRow("1 s") << qint64(1000) << 1 << qint64(1010);
    }
    void stalls()
    {
        QFETCH(qint64, stallMs);
        QFETCH(int, sent);
        QFETCH(qint64, nextMs);
        TxSchedule s;
        s.setRows({row(1, 10)});
        std::vector<TxDue> due;
        s.begin(0);
        s.collectDue(0, due);
        due.clear();
        s.collectDue(stallMs * kMs, due);
        QCOMPARE(int(due.size()), sent);
        QCOMPARE(s.nextDueNs(), nextMs * kMs);
    }

    void generatedBytes_data()
    {
        QTest::addColumn<int>("gen");
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("len");
        QTest::newRow("counter at 0") << int(TxRow::Gen::Counter) << 0 << 8;
        QTest::newRow("counter at 7") << int(TxRow::Gen::Counter) << 7 << 8;
        QTest::newRow("xor at 3 of 4") << int(TxRow::Gen::Xor) << 3 << 4;
        QTest::newRow("xor at 0") << int(TxRow::Gen::Xor) << 0 << 8;
    }
    void generatedBytes()
    {
        QFETCH(int, gen);
        QFETCH(int, at);
        QFETCH(int, len);
        TxRow r = row(0x7FF, 1);
        r.gen = TxRow::Gen(gen);
        r.genByte = at;
        r.len = len;
        TxSchedule s;
        s.setRows({r});
        std::vector<TxDue> due;
        s.begin(0);
        for (int i = 0; i < 300; ++i)
            s.collectDue(qint64(i) * kMs, due);
        QCOMPARE(int(due.size()), 300);
        for (int i = 0; i < 300; ++i) {
            const CanFrame &f = due[size_t(i)].frame;
            QCOMPARE(int(f.len), len);
            for (int b = 0; b < len; ++b) // the other bytes stay as written
                if (b != at) QCOMPARE(f.data[b], quint8(r.data[b]));
            if (r.gen == TxRow::Gen::Counter) {
                QCOMPARE(int(f.data[at]), i % 256); // wraps after 255
            } else {
                quint8 x = 0;
                for (int b = 0; b < len; ++b)
                    x ^= f.data[b];
                QCOMPARE(int(x), 0); // the checksum byte makes the whole frame XOR to 0
            }
        }
        // "Send now" takes the next counter value too.
        CanFrame f;
        QVERIFY(s.frameNow(0, &f));
        if (r.gen == TxRow::Gen::Counter) QCOMPARE(int(f.data[at]), 300 % 256);
    }

    void rowChecks_data()
    {
        QTest::addColumn<TxRow>("r");
        QTest::addColumn<bool>("valid");
        TxRow ok = row(0x7FF, 10);
        QTest::newRow("valid") << ok << true;
        TxRow r = ok;
        r.id = 0x800;
        QTest::newRow("std id too big") << r << false;
        r.ext = true;
        QTest::newRow("same id extended") << r << true;
        r.id = 0x20000000;
        QTest::newRow("ext id too big") << r << false;
        r = ok;
        r.len = 9;
        QTest::newRow("length 9") << r << false;
        r = ok;
        r.data = QByteArray(9, 'x');
        QTest::newRow("9 data bytes") << r << false;
        r = ok;
        r.len = 4;
        r.gen = TxRow::Gen::Counter;
        r.genByte = 4;
        QTest::newRow("counter past length") << r << false;
        r.genByte = 3;
        QTest::newRow("counter at last byte") << r << true;
        r.rmt = true;
        QTest::newRow("remote with counter") << r << false;
    }
    void rowChecks()
    {
        QFETCH(TxRow, r);
        QFETCH(bool, valid);
        QCOMPARE(!txRowError(r), valid);
        // An invalid row is never scheduled nor sent on demand.
        TxSchedule s;
        s.setRows({r});
        const auto n = run(s, 50 * kMs, kMs);
        QCOMPARE(n.count(r.id) ? n.at(r.id) : 0, valid ? 5 : 0);
        CanFrame f;
        QCOMPARE(s.frameNow(0, &f), valid);
    }

    // The spin before a due time follows the worst recent sleep lateness with headroom, and
    // stays a small share of the processor: never more than 3 ms, nor a quarter of the gap.
    void wakeMarginFollowsLatenessWithinBounds_data()
    {
        QTest::addColumn<QList<qint64>>("lateUs");
        QTest::addColumn<qint64>("gapUs");
        QTest::addColumn<qint64>("marginUs");
        QTest::newRow("no history") << QList<qint64>{} << qint64(10000) << qint64(50);
        QTest::newRow("early wakes count as on time")
            << QList<qint64>{-300, 0} << qint64(10000) << qint64(50);
        QTest::newRow("worst of the recent")
            << QList<qint64>{100, 400, 20} << qint64(10000) << qint64(400 + 100 + 50);
        QTest::newRow("at most 3 ms") << QList<qint64>{9000} << qint64(100000) << qint64(3000);
        QTest::newRow("at most a quarter of the gap")
            << QList<qint64>{1000} << qint64(4000) << qint64(1000);
        QTest::newRow("due now") << QList<qint64>{1000} << qint64(0) << qint64(0);
    }
    void wakeMarginFollowsLatenessWithinBounds()
    {
        QFETCH(QList<qint64>, lateUs);
        QFETCH(qint64, gapUs);
        QFETCH(qint64, marginUs);
        WakeMargin m;
        for (qint64 us : lateUs)
            m.sleptLate(us * 1000);
        QCOMPARE(m.marginNs(gapUs * 1000), marginUs * 1000);
    }

    // A late spike is forgotten once enough later sleeps were on time.
    void wakeMarginForgetsOldSpikes()
    {
        WakeMargin m;
        m.sleptLate(2'400'000);
        for (int i = 0; i < WakeMargin::kHistory - 1; ++i)
            m.sleptLate(0);
        QCOMPARE(m.marginNs(100 * kMs), qint64(3'000'000));
        m.sleptLate(0);
        QCOMPARE(m.marginNs(100 * kMs), WakeMargin::kMinNs);
    }

    // A finite run on the thread: every frame written, frames due together in one write,
    // handed back as written in order, then the run ends by itself.
    void loopRunsAScheduleToItsEnd()
    {
        TxSchedule s;
        s.setRows({row(1, 5, 4), row(2, 5, 4), row(3, 20, 1)});
        FakeWriter w;
        SendLoop loop;
        ThreadSignalCount finished(&loop, &SendLoop::finished);
        loop.start(&s, &w);
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!loop.isRunning());
        QCOMPARE(loop.end(), SendLoop::End::Done);
        const std::vector<SendLoop::Written> got = taken(loop);
        QCOMPARE(got.size(), w.writes.size());
        int frames = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            const SendLoop::Written &write = got[i];
            QVERIFY(i == 0 || write.atNs >= got[i - 1].atNs);
            QCOMPARE(write.frames.size(), w.writes[i].size());
            int n[3] = {};
            for (size_t k = 0; k < write.frames.size(); ++k) {
                QCOMPARE(write.frames[k].frame.id, w.writes[i][k].frame.id);
                ++n[write.frames[k].row];
            }
            QCOMPARE(n[0], n[1]); // due together, so never split between writes
            frames += int(write.frames.size());
        }
        QCOMPARE(frames, 9);
        QCOMPARE(int(got[0].frames.size()), 3); // everything is due at the start
        QCOMPARE(s.sentCount(0), quint64(4));
    }

    // A failed write ends the run; its frames are not handed back as written.
    void loopEndsOnAFailedWrite()
    {
        TxSchedule s;
        s.setRows({row(1, 2)});
        FakeWriter w;
        w.failAt = 3;
        SendLoop loop;
        ThreadSignalCount finished(&loop, &SendLoop::finished);
        loop.start(&s, &w);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(loop.end(), SendLoop::End::WriteFailed);
        QCOMPARE(int(taken(loop).size()), 3);
    }

    // A send on demand and a stop both cut a long wait short; a stop is no end of its own.
    void loopWakesForSendNowAndStop()
    {
        TxSchedule s;
        s.setRows({row(1, 3'600'000), row(2, 0)});
        FakeWriter w;
        SendLoop loop;
        ThreadSignalCount finished(&loop, &SendLoop::finished);
        ThreadSignalCount written(&loop, &SendLoop::written);
        loop.start(&s, &w);
        QTRY_COMPARE(written.count(), 1); // row 1 at once, then an hour to wait
        QCOMPARE(int(taken(loop).size()), 1);
        loop.sendNow(1);
        QTRY_COMPARE(written.count(), 2);
        const std::vector<SendLoop::Written> got = taken(loop);
        QCOMPARE(int(got.size()), 1);
        QCOMPARE(int(got[0].frames.size()), 1);
        QCOMPARE(got[0].frames[0].frame.id, quint32(2));
        QVERIFY(got[0].frames[0].onDemand);
        QElapsedTimer clock;
        clock.start();
        loop.stop();
        QVERIFY(clock.elapsed() < 1000);
        QVERIFY(!loop.isRunning());
        QCOMPARE(loop.end(), SendLoop::End::Stopped);
        QTest::qWait(50);
        QCOMPARE(finished.count(), 0);
    }

    void jsonRoundTrip()
    {
        TxRow a = row(0x1ABCDEF0, 1, 7);
        a.ext = true;
        a.gen = TxRow::Gen::Xor;
        a.genByte = 7;
        a.comment = QStringLiteral("发动机 \"rpm\"");
        TxRow b = row(0x12, 0);
        b.rmt = true;
        b.len = 2;
        b.data.clear();
        b.enabled = false;
        TxRow c = row(0x800, 5); // invalid rows travel too, to be shown with their reason
        QList<TxRow> back;
        InputError error;
        QVERIFY2(txRowsFromJson(txRowsToJson({a, b, c}), &back, &error),
                 qPrintable(inputErrorText(error)));
        QCOMPARE(back, (QList<TxRow>{a, b, c}));
        QVERIFY(txRowsFromJson("{\"version\":1,\"rows\":[]}", &back, &error));
        QVERIFY(back.isEmpty());
    }

    void jsonErrors_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not json") << QByteArray("id=1") << QStringLiteral("JSON格式错误");
        QTest::newRow("no rows") << QByteArray("{\"x\":[]}")
                                 << QStringLiteral("不是周期发送列表文件");
        QTest::newRow("array root") << QByteArray("[1]") << QStringLiteral("不是周期发送列表文件");
        QTest::newRow("id text") << QByteArray("{\"rows\":[{\"id\":\"12\"}]}")
                                 << QStringLiteral("第1行: 数值无效");
        QTest::newRow("negative cycle")
            << QByteArray("{\"rows\":[{\"id\":1},{\"id\":2,\"cycle_ms\":-1}]}")
            << QStringLiteral("第2行: 数值无效");
        QTest::newRow("bad data") << QByteArray("{\"rows\":[{\"id\":1,\"data\":\"11 2G\"}]}")
                                  << QStringLiteral("第1行: 数据无效");
        QTest::newRow("long byte") << QByteArray("{\"rows\":[{\"id\":1,\"data\":\"112\"}]}")
                                   << QStringLiteral("第1行: 数据无效");
        QTest::newRow("bad gen") << QByteArray("{\"rows\":[{\"id\":1,\"gen\":\"crc\"}]}")
                                 << QStringLiteral("第1行: 未知的生成方式 crc");
    }
    void jsonErrors()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, reason);
        QList<TxRow> rows{row(1, 1)};
        InputError why;
        QVERIFY(!txRowsFromJson(json, &rows, &why));
        const QString error = inputErrorText(why);
        QVERIFY2(error.startsWith(reason), qPrintable(error));
        QCOMPARE(rows.size(), 1); // left as it was
    }
};

QTEST_GUILESS_MAIN(TstTxList)
#include "tst_txlist.moc"
