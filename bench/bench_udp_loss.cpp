// Frames lost by the UDP receive path where a gateway sends one record per datagram, into
// the real Ethernet window (offscreen) with its table ring full:
//
// udp_burst_lost_frames: 500 datagrams back to back every 20 ms, for 30 s.
// udp_bus_limit_lost_frames: 21,277 datagrams/s spread evenly (a 1 Mbit/s bus full of
// 8-byte frames, one per datagram), for 30 s.
// udp_frame_to_table_p99_ms: from a datagram sent on this host to its row in the table, 200
// single frames 20 ms apart.
// recv_idle_cpu_percent: the process's processor share while receiving with no traffic.
//
// The process's processor share during each load run goes to standard error.
//
// Runs in a network namespace of its own (loopback only); without one the figures are
// "skipped". Arguments: [seconds per load run (default 30)].
#include "EthBenchWindow.h"

#include "platform/UdpSocket.h"

#include <QApplication>
#include <QFile>

#include <algorithm>
#include <vector>

using namespace bench;

namespace
{

double processCpuSeconds()
{
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = f.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() < 13 ? 0
                              : double(fields[11].toLongLong() + fields[12].toLongLong()) /
                                    double(sysconf(_SC_CLK_TCK));
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int run(double seconds)
{
    EthBenchWindow b;
    const QString error = b.setUp();
    const char *names[] = {"udp_burst_lost_frames", "udp_bus_limit_lost_frames",
                           "udp_frame_to_table_p99_ms", "recv_idle_cpu_percent"};
    if (!error.isEmpty()) {
        std::fprintf(stderr, "udp loss: %s\n", qPrintable(error));
        for (const char *n : names)
            figureFailed(n);
        return 1;
    }
    WinMain &win = *b.win;
    win.on_btnRecvStart_pressed();

    // Idle first: nothing arrives, nothing should run.
    spin(500);
    const double cpu0 = processCpuSeconds();
    QElapsedTimer idle;
    idle.start();
    spin(5000);
    const double idleShare = (processCpuSeconds() - cpu0) / (idle.nsecsElapsed() * 1e-9);

    // Fill the ring, so every append moves it.
    const qint64 fill = b.stream(
        QStringLiteral("count=%1 rate=max per-dgram=100 len=8").arg(b.g.g_max_pkt_num + 1000),
        60000);
    std::fprintf(stderr, "udp loss: ring of %lld rows filled with %lld frames\n", b.g.g_max_pkt_num,
                 fill);

    auto lossRun = [&](const char *what, const QString &keys) -> qint64 {
        const qint64 before = win.pkt_counter_rx;
        const qint64 drops0 = udpRcvbufErrors();
        const double cpuStart = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        const qint64 sent = b.stream(keys, int(seconds * 1000) + 60000);
        const double cpuShare = (processCpuSeconds() - cpuStart) / (wall.nsecsElapsed() * 1e-9);
        const qint64 counted = win.pkt_counter_rx - before;
        std::fprintf(stderr,
                     "udp loss: %s: %lld sent, %lld counted, socket drops %lld, the window's "
                     "lost-frame counter %lld, peak queue %d, process CPU %.0f %% of a core\n",
                     what, sent, counted, udpRcvbufErrors() - drops0, win.lostFrames(),
                     b.win->dev().queue().peak(), cpuShare * 100);
        return sent < 0 ? -1 : sent - counted;
    };
    const qint64 bursts = lossRun(
        "bursts", QStringLiteral("count=%1 per-dgram=1 burst=500 gap=20 id=0 id-step=1 len=8 "
                                 "data=seq")
                      .arg(qint64(500 * 50 * seconds)));
    const qint64 busLimit =
        lossRun("bus limit", QStringLiteral("count=%1 per-dgram=1 rate=21277 id=0 id-step=1 len=8 "
                                            "data=seq")
                                 .arg(qint64(21277 * seconds)));

    // Latency: one datagram at a time from here, timed to its row.
    UdpSocket sender;
    std::vector<double> ms;
    if (sender.open() && sender.bind(QStringLiteral("127.0.0.2"), 0)) {
        const QByteArray record = QByteArray::fromHex("08000001230102030405060708");
        QElapsedTimer t;
        for (int i = 0; i < 200; ++i) {
            const qint64 before = win.pkt_counter_rx;
            t.start();
            sender.sendTo(record, QStringLiteral("127.0.0.1"), quint16(b.g.g_monit_port));
            while (win.pkt_counter_rx == before && t.elapsed() < 1000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
            ms.push_back(t.nsecsElapsed() / 1e6);
            spin(20);
        }
    }
    win.on_btnRecvStop_pressed();
    waitSettled(win);
    std::sort(ms.begin(), ms.end());
    const double p99 = ms.empty() ? -1 : ms[std::min(ms.size() - 1, size_t(ms.size() * 0.99))];
    std::fprintf(stderr, "udp loss: frame to table median %.2f ms, p99 %.2f ms\n",
                 ms.empty() ? -1 : ms[ms.size() / 2], p99);

    if (bursts < 0)
        figureFailed(names[0]);
    else
        figure(names[0], double(bursts), "frames");
    if (busLimit < 0)
        figureFailed(names[1]);
    else
        figure(names[1], double(busLimit), "frames");
    if (p99 < 0)
        figureFailed(names[2]);
    else
        figure(names[2], p99, "ms", 2);
    figure(names[3], idleShare * 100, "%", 2);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    keepStdoutForFigures();
    const QString netns = enterOwnNetworkNamespace();
    if (!netns.isEmpty()) {
        std::fprintf(stderr, "udp loss: skipped, no network namespace of its own: %s\n",
                     qPrintable(netns));
        for (const char *n : {"udp_burst_lost_frames", "udp_bus_limit_lost_frames",
                              "udp_frame_to_table_p99_ms", "recv_idle_cpu_percent"})
            figure(n, QStringLiteral("skipped"));
        return 0;
    }
    const BenchEnvironment environment;
    QApplication app(argc, argv);
    return run(argc > 1 ? std::max(1.0, atof(argv[1])) : 30);
}
