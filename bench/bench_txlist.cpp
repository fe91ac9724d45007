// The transmit list of the real Ethernet window, offscreen, sending 50 rows at 10 ms each to
// the simulated gateway for 10 s.
//
// txlist_cycle_jitter_us: the 99th percentile of |interval - 10 ms| over every row's sends.
// The simulator's frame events carry no time, so the intervals are taken at the send side:
// the time of the timer wake that hands the row's frame to the write.
// The frames the simulator received are compared with those sent (standard error).
//
// Runs in a network namespace of its own (loopback only); without the right to make one the
// figure is "skipped".
#include "EthBenchWindow.h"
#include "gui/TxListWidget.h"

#include "PipelineSupport.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace bench;

namespace
{

constexpr int kRows = 50;
constexpr int kCycleMs = 10;
constexpr int kSeconds = 10;

int run()
{
    EthBenchWindow b;
    const QString error = b.setUp();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "txlist: %s\n", qPrintable(error));
        figureFailed("txlist_cycle_jitter_us");
        return 1;
    }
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
    std::vector<qint64> dev;
    dev.reserve(size_t(kRows) * kSeconds * 1000 / kCycleMs);
    list->schedule().setIntervalHook([&dev](int, qint64 ns) {
        dev.push_back(std::abs(ns - qint64(kCycleMs) * 1'000'000) / 1000);
    });
    list->startAll();
    if (!list->isRunning()) {
        std::fprintf(stderr, "txlist: the list did not start\n");
        figureFailed("txlist_cycle_jitter_us");
        return 1;
    }
    QEventLoop loop;
    QTimer::singleShot(kSeconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    list->stopAll();

    quint64 sent = 0;
    for (int i = 0; i < kRows; ++i)
        sent += list->schedule().sentCount(i);
    qint64 received = 0;
    for (;;) {
        const QString line = b.sim.waitFor(QStringLiteral("burst "), 300);
        if (line.isEmpty()) break;
        received += Sim::field(line, QStringLiteral("n")).toLongLong();
    }
    b.win->close();
    if (dev.empty()) {
        figureFailed("txlist_cycle_jitter_us");
        return 1;
    }
    std::sort(dev.begin(), dev.end());
    const qint64 p99 = dev[std::min(dev.size() - 1, dev.size() * 99 / 100)];
    std::fprintf(stderr,
                 "txlist: %d rows at %d ms for %d s: %llu frames sent, %lld received by the "
                 "simulator; deviation median %lld us, p99 %lld us, max %lld us\n",
                 kRows, kCycleMs, kSeconds, static_cast<unsigned long long>(sent),
                 static_cast<long long>(received), static_cast<long long>(dev[dev.size() / 2]),
                 static_cast<long long>(p99), static_cast<long long>(dev.back()));
    if (received != qint64(sent)) {
        std::fprintf(stderr, "txlist: the simulator did not receive every frame\n");
        figureFailed("txlist_cycle_jitter_us");
        return 1;
    }
    figure("txlist_cycle_jitter_us", double(p99), "us");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    keepStdoutForFigures();
    const QString netns = enterOwnNetworkNamespace();
    if (!netns.isEmpty()) {
        std::fprintf(stderr, "txlist: skipped, no network namespace of its own: %s\n",
                     qPrintable(netns));
        figure("txlist_cycle_jitter_us", QStringLiteral("skipped"));
        return 0;
    }
    const BenchEnvironment environment;
    QApplication app(argc, argv);
    return run();
}
