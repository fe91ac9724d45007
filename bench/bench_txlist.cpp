// The transmit list and replay of the real Ethernet window, offscreen, timed by the simulated
// gateway's clock (its kernel receive time of each datagram) while the window is busy: it
// receives 20,000 frames/s into a full ring at the same time.
//
// txlist_cycle_jitter_us: 50 rows at 10 ms for 10 s; the 99th percentile over every row of
// |interval - 10 ms| between two of its frames' arrivals.
// replay_start_error_ms: a capture whose first gap is 5 ms and whose later frames are 10 ms
// apart, replayed five times; how far the later frames sit from the first one's time plus
// their own offset in the file (the median over a replay's frames; the worst replay). A
// replay whose clock starts before its first frame leaves shifts them all by that delay.
//
// For comparison, standard error tells the same figure of a plain thread of its own that
// sleeps to a 10 ms cycle meanwhile (the times it woke): what the machine's load allows any
// periodic sender at that moment.
//
// Runs in a network namespace of its own (loopback only); without the right to make one the
// figures are "skipped".
#include "EthBenchWindow.h"
#include "core/capture/CaptureFormat.h"
#include "gui/ReplayController.h"
#include "gui/TxListWidget.h"

#include "PipelineSupport.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <time.h>
#include <cstdio>
#include <map>
#include <vector>

using namespace bench;

namespace
{

constexpr const char *kJitter = "txlist_cycle_jitter_us";
constexpr const char *kStart = "replay_start_error_ms";
constexpr int kRows = 50;
constexpr int kCycleMs = 10;
constexpr int kSeconds = 10;
constexpr int kRing = 10000;
constexpr int kLoadRate = 20000;
constexpr int kReplays = 5;
constexpr int kReplayFrames = 100;

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The simulator's burst events so far: identifier -> receive times (us).
struct Arrivals {
    std::map<quint32, std::vector<qint64>> us;
    qint64 frames = 0;

    void take(Sim &sim, int quietMs)
    {
        for (;;) {
            const QString line = sim.waitFor(QStringLiteral("burst "), quietMs);
            if (line.isEmpty()) return;
            const qint64 at = Sim::field(line, QStringLiteral("rx-us")).toLongLong();
            for (const QString &id : Sim::field(line, QStringLiteral("ids")).split(',')) {
                us[id.toUInt(nullptr, 16)].push_back(at);
                ++frames;
            }
        }
    }
};

qint64 percentile(std::vector<qint64> v, int pct)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * size_t(pct) / 100)];
}

// A plain periodic thread: sleeps to every 10 ms and notes how late it woke (us).
class ReferenceSleeper
{
public:
    ReferenceSleeper()
    {
        m_thread = std::thread([this] {
            timespec next{};
            clock_gettime(CLOCK_MONOTONIC, &next);
            while (!m_stop) {
                next.tv_nsec += kCycleMs * 1000000L;
                if (next.tv_nsec >= 1000000000L) {
                    next.tv_nsec -= 1000000000L;
                    ++next.tv_sec;
                }
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                late.push_back(
                    ((now.tv_sec - next.tv_sec) * 1000000000LL + now.tv_nsec - next.tv_nsec) /
                    1000);
            }
        });
    }
    ~ReferenceSleeper() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    std::vector<qint64> late;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

bool txList(EthBenchWindow &b)
{
    TxListWidget *list = b.win->txList();
    QList<TxRow> rows;
    for (int i = 0; i < kRows; ++i) {
        TxRow r;
        r.id = quint32(0x100 + i);
        r.cycleMs = kCycleMs;
        r.gen = TxRow::Gen::Counter;
        rows.append(r);
    }
    list->setRows(rows);
    const qint64 tx0 = b.win->pkt_counter_tx;
    list->startAll();
    if (!list->isRunning()) {
        std::fprintf(stderr, "txlist: the list did not start\n");
        return false;
    }
    ReferenceSleeper reference;
    wait(kSeconds * 1000);
    list->stopAll();
    reference.stop();
    const qint64 sent = b.win->pkt_counter_tx - tx0;
    Arrivals a;
    a.take(b.sim, 500);

    std::vector<qint64> dev;
    for (const auto &[id, at] : a.us)
        for (size_t k = 1; k < at.size(); ++k)
            dev.push_back(std::abs(at[k] - at[k - 1] - kCycleMs * 1000));
    std::fprintf(stderr,
                 "txlist: %d rows at %d ms for %d s: %lld frames sent, %lld received by the "
                 "simulator",
                 kRows, kCycleMs, kSeconds, static_cast<long long>(sent),
                 static_cast<long long>(a.frames));
    if (dev.empty() || a.frames != sent) {
        std::fprintf(stderr, "; not every frame arrived\n");
        return false;
    }
    const qint64 p99 = percentile(dev, 99);
    std::fprintf(stderr, "; |interval - cycle| median %lld us, p99 %lld us, max %lld us\n",
                 static_cast<long long>(percentile(dev, 50)), static_cast<long long>(p99),
                 static_cast<long long>(percentile(dev, 100)));
    std::vector<qint64> refDev;
    for (size_t k = 1; k < reference.late.size(); ++k)
        refDev.push_back(std::abs(reference.late[k] - reference.late[k - 1]));
    std::fprintf(stderr,
                 "txlist: a plain thread sleeping to a 10 ms cycle meanwhile: |interval - cycle| "
                 "median %lld us, p99 %lld us, max %lld us\n",
                 static_cast<long long>(percentile(refDev, 50)),
                 static_cast<long long>(percentile(refDev, 99)),
                 static_cast<long long>(percentile(refDev, 100)));
    figure(kJitter, double(p99), "us");
    return true;
}

bool replay(EthBenchWindow &b)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("replay.log"));
    std::vector<double> times;
    {
        QFile file(path);
        const std::unique_ptr<CaptureWriter> w = makeCaptureWriter(CaptureFormat::Candump);
        CaptureHeader h;
        h.startEpoch = 1.7e9;
        if (!file.open(QIODevice::WriteOnly) || !w->begin(&file, h)) return false;
        for (int i = 0; i < kReplayFrames; ++i) {
            CanFrame f;
            f.id = quint32(0x200 + i);
            f.time = i == 0 ? 0.0 : 0.005 + (i - 1) * 0.010;
            const quint8 data[2] = {quint8(i), 0x55};
            f.setData(data, 2);
            times.push_back(f.time);
            if (!w->write(f)) return false;
        }
        if (!w->finish()) return false;
    }
    ReplayController *r = b.win->replay();
    r->setFile(path);
    double worst = 0;
    for (int run = 0; run < kReplays; ++run) {
        if (!r->start()) {
            std::fprintf(stderr, "replay: did not start\n");
            return false;
        }
        while (r->isRunning())
            wait(20);
        Arrivals a;
        a.take(b.sim, 300);
        if (a.frames != kReplayFrames) {
            std::fprintf(stderr, "replay: %lld of %d frames arrived\n",
                         static_cast<long long>(a.frames), kReplayFrames);
            return false;
        }
        const qint64 first = a.us[0x200].front();
        std::vector<qint64> off;
        for (int i = 1; i < kReplayFrames; ++i)
            off.push_back(a.us[quint32(0x200 + i)].front() - first -
                          std::llround(times[size_t(i)] * 1e6));
        const qint64 median = percentile(off, 50);
        const qint64 span = a.us[quint32(0x200 + kReplayFrames - 1)].front() - first;
        std::fprintf(
            stderr,
            "replay %d: frames off their time after the first: median %lld us, max "
            "%lld us; first gap %lld us (file 5000); span %lld us (file %lld)\n",
            run + 1, static_cast<long long>(median), static_cast<long long>(percentile(off, 100)),
            static_cast<long long>(a.us[0x201].front() - first), static_cast<long long>(span),
            static_cast<long long>(std::llround(times.back() * 1e6)));
        worst = std::max(worst, std::abs(double(median)) / 1000.0);
    }
    figure(kStart, worst, "ms", 2);
    return true;
}

int run()
{
    EthBenchWindow b(kRing);
    const QString error = b.setUp({QStringLiteral("--rx-time")});
    if (!error.isEmpty()) {
        std::fprintf(stderr, "txlist: %s\n", qPrintable(error));
        figureFailed(kJitter);
        figureFailed(kStart);
        return 1;
    }
    // A full ring, then the load that goes on through both measurements.
    b.win->on_btnRecvStart_pressed();
    if (b.stream(QStringLiteral("count=%1 rate=max per-dgram=100 id=0 id-step=1 len=8").arg(kRing),
                 60000) < 0 ||
        !b.sim.command(QStringLiteral("stream count=%1 rate=%2 per-dgram=50 to=127.0.0.1:%3 "
                                      "id=400 id-step=1 len=8 data=seq")
                           .arg(qint64(kLoadRate) * (kSeconds + 30))
                           .arg(kLoadRate)
                           .arg(b.g.g_monit_port))) {
        std::fprintf(stderr, "txlist: the load stream did not start\n");
        figureFailed(kJitter);
        figureFailed(kStart);
        return 1;
    }
    wait(500);
    const bool listOk = txList(b);
    if (!listOk) figureFailed(kJitter);
    const bool replayOk = replay(b);
    if (!replayOk) figureFailed(kStart);
    b.sim.command(QStringLiteral("stop"));
    std::fprintf(stderr, "txlist: %lld frames received meanwhile, %lld lost\n",
                 static_cast<long long>(b.win->pkt_counter_rx),
                 static_cast<long long>(b.win->lostFrames()));
    b.win->on_btnRecvStop_pressed();
    b.win->close();
    return listOk && replayOk ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    keepStdoutForFigures();
    const QString netns = enterOwnNetworkNamespace();
    if (!netns.isEmpty()) {
        std::fprintf(stderr, "txlist: skipped, no network namespace of its own: %s\n",
                     qPrintable(netns));
        figure(kJitter, QStringLiteral("skipped"));
        figure(kStart, QStringLiteral("skipped"));
        return 0;
    }
    const BenchEnvironment environment;
    QApplication app(argc, argv);
    return run();
}
