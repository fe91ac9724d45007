// Soak of the UDP receive path (not part of bench/run; see bench/soak): 100,000 frames/s,
// 10 records per datagram, into the real Ethernet window with a 1,000,000-row ring.
//
// soak_rss_growth_percent: resident size at the end against just after the ring filled.
// soak_lost_frames: frames the simulator sent that the window did not count.
// soak_max_stall_ms: the longest gap between two turns of the GUI event loop.
//
// Runs in a network namespace of its own. Argument: minutes (default 10).
#include "EthBenchWindow.h"

#include "gui/TabViewModel.h"

#include <QApplication>
#include <QFile>

using namespace bench;

namespace
{

double rssMiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() < 2 ? 0 : fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576;
}

} // namespace

int main(int argc, char **argv)
{
    keepStdoutForFigures();
    const double minutes = argc > 1 ? std::max(0.5, atof(argv[1])) : 10;
    const QString netns = enterOwnNetworkNamespace();
    if (!netns.isEmpty()) {
        std::fprintf(stderr, "soak: skipped, no network namespace of its own: %s\n",
                     qPrintable(netns));
        for (const char *n : {"soak_rss_growth_percent", "soak_lost_frames", "soak_max_stall_ms"})
            figure(n, QStringLiteral("skipped"));
        return 0;
    }
    const BenchEnvironment environment;
    QApplication app(argc, argv);
    constexpr qint64 kRing = 1000000;
    constexpr double kRate = 100000;
    EthBenchWindow b(kRing);
    const QString error = b.setUp();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "soak: %s\n", qPrintable(error));
        return 1;
    }
    WinMain &win = *b.win;
    win.on_btnRecvStart_pressed();
    const qint64 total = qint64(kRate * 60 * minutes);
    if (!b.sim.command(QStringLiteral("stream count=%1 rate=%2 per-dgram=10 id=0 id-step=1 len=8 "
                                      "data=seq to=127.0.0.1:%3")
                           .arg(total)
                           .arg(kRate, 0, 'f', 0)
                           .arg(b.g.g_monit_port))) {
        std::fprintf(stderr, "soak: the stream did not start\n");
        return 1;
    }
    LoopGapMeter meter(b.win->dev().queue());
    meter.start();
    QElapsedTimer clock;
    clock.start();
    double rssFull = 0;
    QString done;
    while (done.isEmpty() && clock.elapsed() < qint64(minutes * 60000) + 120000) {
        done = b.sim.waitFor(QStringLiteral("stream-done"), 1000);
        if (rssFull == 0 && win.model()->tableRowCount() >= kRing) {
            rssFull = rssMiB();
            std::fprintf(stderr, "soak: ring full after %.1f s, resident %.1f MiB\n",
                         clock.elapsed() / 1000.0, rssFull);
        }
    }
    runUntilQuiet(win, 300, clock, clock.elapsed() + 60000, &b.win->dev().queue());
    meter.stop();
    win.on_btnRecvStop_pressed();
    waitSettled(win);
    const double rssEnd = rssMiB();
    const qint64 sent = Sim::field(done, QStringLiteral("frames")).toLongLong();
    const qint64 lost = done.isEmpty() ? -1 : sent - win.pkt_counter_rx;
    std::fprintf(stderr,
                 "soak: %.1f min, %lld sent, %lld counted, lost-frame counter %lld; resident "
                 "%.1f MiB at the end; peak queue %d\n",
                 minutes, sent, win.pkt_counter_rx, win.lostFrames(), rssEnd,
                 b.win->dev().queue().peak());
    if (rssFull > 0)
        figure("soak_rss_growth_percent", (rssEnd - rssFull) / rssFull * 100, "%", 2);
    else
        figureFailed("soak_rss_growth_percent");
    if (lost < 0)
        figureFailed("soak_lost_frames");
    else
        figure("soak_lost_frames", double(lost), "frames");
    figure("soak_max_stall_ms", meter.maxGapNs / 1e6, "ms", 1);
    return 0;
}
