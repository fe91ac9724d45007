// UDP receive end to end into the real Ethernet window, offscreen: simulator -> socket ->
// worker -> queue -> drain -> table, with an identifier list active (7 of 8 rows hidden),
// 8-byte standard frames, 100 records a datagram.
//
// udp_sustained_frames_per_s: the highest rate that a 30-s stream passes with no frame lost
// (the simulator's frames against the window's pkt_counter_rx). Short probes find the edge,
// starting at 213,000 frames/s, and the best probe is confirmed by a 30-s run, stepping down
// after a failed one; the whole search keeps within about 3 minutes.
// udp_max_stall_ms: the longest gap between two turns of the GUI event loop during that run
// (wall time; the GUI thread's own share of it is on standard error).
//
// The program and the simulator run in a network namespace of their own, made by this
// program before anything else (loopback only: simulator on 127.0.0.2, window on 127.0.0.1);
// without the right to make one both figures are "skipped".
// Details per run (peak queue, socket drops, GUI thread time by event) and what limits the
// rate on standard error.
// Arguments: [probe seconds (default 5)] [confirm seconds (default 30)].
// With TVR_BENCH_PERID=1 the per-identifier tab is in front during the runs (its rows are
// refreshed four times a second) and the figures are named udp_sustained_perid_frames_per_s
// and udp_perid_max_stall_ms. With TVR_BENCH_DBC=1 a DBC database also names every
// identifier of the stream (four signals each: Intel, signed, Motorola, a value table), the
// tab is in front with every shown identifier expanded into its signals, and the figures are
// udp_sustained_dbc_frames_per_s and udp_dbc_max_stall_ms.
#include "frontend/EthFrontEnd.h"
#include "core/eth/UdpEndpoint.h"
#include "gui/CoreTexts.h"
#include "gui/WinScan.h" // completes the type of EthDeviceRow::winScan()
#include "core/settings/FrontEndStore.h"
#include "core/settings/GClass.h"
#include "gui/FrameViews.h"
#include "gui/PerIdView.h"
#include "gui/WinMain.h"

#include "PipelineSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace bench;

namespace
{
const bool kDbc = qEnvironmentVariableIntValue("TVR_BENCH_DBC") != 0;
const bool kPerId = kDbc || qEnvironmentVariableIntValue("TVR_BENCH_PERID") != 0;
const char *const kSustained = kDbc     ? "udp_sustained_dbc_frames_per_s"
                               : kPerId ? "udp_sustained_perid_frames_per_s"
                                        : "udp_sustained_frames_per_s";
const char *const kStall = kDbc     ? "udp_dbc_max_stall_ms"
                           : kPerId ? "udp_perid_max_stall_ms"
                                    : "udp_max_stall_ms";

// A message for each standard identifier the stream sends.
QByteArray benchDbc()
{
    QByteArray text = "VERSION \"\"\n\nBU_: GW\n\n";
    for (int id = 0; id <= 0x7FF; ++id) {
        const QByteArray n = QByteArray::number(id, 16).toUpper();
        text += "BO_ " + QByteArray::number(id) + " Msg_" + n + ": 8 GW\n";
        text += " SG_ Speed : 0|16@1+ (0.5,0) [0|32767.5] \"rpm\" GW\n";
        text += " SG_ Temp : 16|8@1- (1,-40) [-168|87] \"degC\" GW\n";
        text += " SG_ Level : 31|12@0+ (0.1,0) [0|409.5] \"%\" GW\n";
        text += " SG_ State : 48|4@1+ (1,0) [0|15] \"\" GW\n";
        text += "VAL_ " + QByteArray::number(id) + " State 0 \"Off\" 1 \"On\" 15 \"Error\" ;\n";
    }
    return text;
}
} // namespace

namespace
{

// Where the GUI thread's time goes, by event: the timer events of the window's timers (its
// drain, as no other of them runs while receiving), the table's own deferred re-layout after
// rows were hidden or shown, painting, and the rest. Outermost events only.
class TimedApp : public QApplication
{
public:
    using QApplication::QApplication;

    enum Kind { Drain, TableLayout, Paint, Other, KindCount };
    struct Totals {
        qint64 ns[KindCount] = {};
        qint64 maxNs[KindCount] = {};
    };
    Totals totals;
    const QObject *ignored = nullptr; // the gap meter's own timer

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0) {
            ++m_depth;
            const bool r = QApplication::notify(receiver, event);
            --m_depth;
            return r;
        }
        // Classified first: the receiver may be gone afterwards (single-shot timers).
        Kind kind = Other;
        if (event->type() == QEvent::Timer && receiver != ignored &&
            qobject_cast<QTimer *>(receiver))
            kind = Drain;
        else if (event->type() == QEvent::Timer && qobject_cast<QAbstractItemView *>(receiver))
            kind = TableLayout;
        else if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Paint ||
                 event->type() == QEvent::UpdateLater)
            kind = Paint;
        ++m_depth;
        const qint64 t0 = threadCpuNs();
        const bool r = QApplication::notify(receiver, event);
        const qint64 ns = threadCpuNs() - t0;
        --m_depth;
        totals.ns[kind] += ns;
        totals.maxNs[kind] = std::max(totals.maxNs[kind], ns);
        return r;
    }

private:
    int m_depth = 0;
};

struct RunResult {
    bool completed = false; // the simulator sent the whole stream
    qint64 sent = 0;
    qint64 counted = 0;
    double seconds = 0; // the simulator's send time
    double maxStallMs = 0;
    double maxStallCpuMs = 0; // GUI thread time within the longest gap
    double maxTurnCpuMs = 0;  // the longest turn in GUI thread time
    int maxQueue = 0;
    qint64 socketDrops = 0; // datagrams
    double guiLoad = 0;     // GUI thread CPU over wall time
    TimedApp::Totals gui;   // GUI thread time by event
    qint64 lost() const { return sent - counted; }
    bool ok() const { return completed && lost() == 0; }
    double rate() const { return seconds > 0 ? sent / seconds : 0; }
};

class Bench
{
public:
    Bench() : g(FrontEndKind::Eth), store(g) {}

    QString setUp()
    {
        if (!sim.start({QStringLiteral("--eth"), QStringLiteral("--gw"),
                        QStringLiteral("ip=127.0.0.2"), QStringLiteral("--listen"),
                        QStringLiteral("none")}))
            return QStringLiteral("the simulator did not start (%1)").arg(simProgram());
        win = std::make_unique<WinMain>(g, std::make_unique<EthFrontEnd>(g));
        if (!QTest::qWaitForWindowExposed(win.get())) return QStringLiteral("window not exposed");
        if (kPerId) win->views()->tabs()->setCurrentIndex(1);
        if (kDbc) {
            dbcFile = std::make_unique<QTemporaryFile>();
            if (!dbcFile->open()) return QStringLiteral("cannot write the database");
            dbcFile->write(benchDbc());
            dbcFile->flush();
            const QString said = win->views()->loadDbcFiles({dbcFile->fileName()});
            if (!win->views()->database() || win->views()->database()->messages().size() != 2048)
                return QStringLiteral("the database did not load: %1").arg(said);
        }

        // What choosing the gateway in the gateway dialog does: bind on the local address,
        // make 127.0.0.2 current at the monitor port and fill the device row.
        if (my_socket_init(link(), QStringLiteral("127.0.0.1"), 0) != 0)
            return QStringLiteral("bind on 127.0.0.1 failed");
        const SetIpPortResult r =
            set_ip_port(link(), {QStringLiteral("127.0.0.2")}, QString::number(g.g_monit_port));
        if (!r.taken || r.bindResult != 0)
            return QStringLiteral("set_ip_port failed: %1").arg(ethErrorText(r.error));
        win->findChild<QLineEdit *>(QStringLiteral("editDeviceIP"))->setText(r.deviceIP);
        win->findChild<QLineEdit *>(QStringLiteral("editDevicePort"))->setText(r.portText);
        win->enableBtns();

        // The identifier list: 0x100-0x1FF shows one frame of eight of the stream.
        auto *edit = win->findChild<QLineEdit *>(QStringLiteral("editPktIdFilter"));
        edit->setText(QStringLiteral("0x100-0x1FF"));
        win->on_editPktIdFilter_editingFinished();
        win->findChild<QCheckBox *>(QStringLiteral("chkPktIdFilter"))->setChecked(true);
        if (win->filter().isId != 1 || win->filter().list.size() != 1)
            return QStringLiteral("the identifier list is not active");
        if (kDbc) {
            // Every identifier once, so that each shown row is there to be expanded.
            CanFrame f;
            f.setData(reinterpret_cast<const quint8 *>("\0\0\0\0\0\0\0\0"), 8);
            for (quint32 id = 0; id <= 0x7FF; ++id) {
                f.id = id;
                win->views()->addFrame(f, 0, 0);
            }
            win->views()->perIdView()->setFilter(win->filter());
            win->views()->perIdView()->refreshNow();
            QTreeView *tree = win->views()->perIdView()->table();
            tree->expandAll();
            std::fprintf(stderr, "udp: %d identifiers shown, each expanded into its signals\n",
                         win->views()->perIdView()->model()->rowCount());
        }
        std::fprintf(stderr, "udp: receive buffer %d bytes, back-off %d ms above %d items\n",
                     link().g_rcvBufSize, g.g_RecvTimeMs.load(), g.g_RecvTimeMs.load() * 5);
        return QString();
    }

    RunResult run(double rate, double seconds)
    {
        RunResult r;
        const qint64 count = qint64(std::llround(rate * seconds));
        win->on_btnRecvStart_pressed();
        const qint64 drops0 = udpRcvbufErrors();
        LoopGapMeter meter(win->dev().queue());
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = threadCpuSeconds();
        auto *app = static_cast<TimedApp *>(QCoreApplication::instance());
        app->ignored = meter.timer();
        app->totals = TimedApp::Totals();
        meter.start();
        const bool started =
            sim.command(QStringLiteral("stream count=%1 rate=%2 per-dgram=100 to=127.0.0.1:%3 id=0 "
                                       "id-step=1 len=8 data=seq")
                            .arg(count)
                            .arg(rate, 0, 'f', 0)
                            .arg(g.g_monit_port));
        const QString done =
            started ? sim.waitFor(QStringLiteral("stream-done"), int(seconds * 1000) + 60000)
                    : QString();
        // Let the queue run empty: no new frame for 300 ms.
        runUntilQuiet(*win, 300, wall, qint64(seconds * 1000) + 90000, &win->dev().queue());
        meter.stop();
        r.gui = app->totals;
        r.guiLoad = (threadCpuSeconds() - cpu0) / (wall.nsecsElapsed() * 1e-9);
        win->on_btnRecvStop_pressed();
        waitSettled(*win);

        r.completed = !done.isEmpty();
        r.sent = Sim::field(done, QStringLiteral("frames")).toLongLong();
        r.counted = win->pkt_counter_rx;
        r.seconds = Sim::field(done, QStringLiteral("ms")).toDouble() / 1000;
        r.maxStallMs = meter.maxGapNs / 1e6;
        r.maxStallCpuMs = meter.maxGapCpuNs / 1e6;
        r.maxTurnCpuMs = meter.maxTurnCpuNs / 1e6;
        r.maxQueue = meter.maxQueue;
        r.socketDrops = udpRcvbufErrors() - drops0;
        std::fprintf(stderr,
                     "  %.0f frames/s asked for %.0f s: %lld sent in %.2f s (%.0f frames/s), "
                     "%lld counted, %lld lost; socket drops %lld datagrams, peak queue %d "
                     "items%s; longest event-loop gap %.1f ms (%.1f ms of it on the GUI "
                     "thread's processor), longest turn %.1f ms of GUI thread time; GUI "
                     "thread busy %.0f %%\n",
                     rate, seconds, r.sent, r.seconds, r.rate(), r.counted, r.lost(), r.socketDrops,
                     r.maxQueue,
                     r.maxQueue > g.g_RecvTimeMs.load() * 5 ? " (worker backed off)" : "",
                     r.maxStallMs, r.maxStallCpuMs, r.maxTurnCpuMs, r.guiLoad * 100);
        std::fprintf(stderr,
                     "    GUI thread: drain %.0f ms (longest %.1f ms), the table's deferred "
                     "re-layout %.0f ms (longest %.1f ms), painting %.0f ms (longest %.1f ms), "
                     "other events %.0f ms (longest %.1f ms)\n",
                     r.gui.ns[TimedApp::Drain] / 1e6, r.gui.maxNs[TimedApp::Drain] / 1e6,
                     r.gui.ns[TimedApp::TableLayout] / 1e6,
                     r.gui.maxNs[TimedApp::TableLayout] / 1e6, r.gui.ns[TimedApp::Paint] / 1e6,
                     r.gui.maxNs[TimedApp::Paint] / 1e6, r.gui.ns[TimedApp::Other] / 1e6,
                     r.gui.maxNs[TimedApp::Other] / 1e6);
        if (!r.completed) std::fprintf(stderr, "  the stream did not complete\n");
        return r;
    }

    GClass g;
    FrontEndStore store;
    Sim sim;
    std::unique_ptr<WinMain> win;
    // The window's gateway link: its socket and current gateway.
    EthLink &link() const { return static_cast<EthFrontEnd &>(win->plug()).dev.link(); }
    std::unique_ptr<QTemporaryFile> dbcFile;
};

int runAll(double probeSeconds, double confirmSeconds)
{
    const double budgetSeconds = 180;
    QElapsedTimer elapsed;
    elapsed.start();
    Bench b;
    const QString error = b.setUp();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "udp: %s\n", qPrintable(error));
        figureFailed(kSustained);
        figureFailed(kStall);
        return 1;
    }

    // Probes: up by half from 213,000 frames/s while they pass, else down by a third; then
    // one step between the last pass and the first failure.
    const double start = 213000, step = 1.5, highest = 3.2e6, lowest = 10000;
    std::map<double, bool> probes;
    RunResult firstLoss; // the lowest rate that lost frames, for what limits the rate
    auto probe = [&](double at) {
        const RunResult r = b.run(at, probeSeconds);
        probes[at] = r.ok();
        if (!r.ok() && (firstLoss.sent == 0 || at < firstLoss.rate())) firstLoss = r;
        return r.ok();
    };
    std::fprintf(stderr, "udp probes of %.0f s:\n", probeSeconds);
    double rate = start;
    const bool up = probe(rate);
    for (;;) {
        rate = up ? rate * step : rate / step;
        if (rate > highest || rate < lowest) break;
        if (probe(rate) != up) break;
    }
    double pass = 0, fail = 0;
    for (const auto &[r, ok] : probes) {
        if (ok)
            pass = std::max(pass, r);
        else if (fail == 0 || r < fail)
            fail = r;
    }
    if (pass > 0 && fail > pass) {
        const double mid = std::round(std::sqrt(pass * fail) / 1000) * 1000;
        if (probe(mid)) pass = mid;
    }
    if (firstLoss.sent > 0) {
        const qint64 atSocket = std::min(firstLoss.lost(), firstLoss.socketDrops * 100);
        std::fprintf(stderr,
                     "udp: what limits the rate: at %.0f frames/s %lld of the %lld frames lost "
                     "were dropped by the socket, whose %d-byte receive buffer filled while the "
                     "worker was off the processor, and %lld in the receive queue; the peak queue "
                     "was %d items (back-off above %d, capacity %d); the GUI thread was busy "
                     "%.0f %% of the time\n",
                     firstLoss.rate(), atSocket, firstLoss.lost(), b.link().g_rcvBufSize,
                     firstLoss.lost() - atSocket, firstLoss.maxQueue, b.g.g_RecvTimeMs.load() * 5,
                     RecvQueue::kCapacity, firstLoss.guiLoad * 100);
    }

    // Confirmation at the best probe, then a quarter lower after each failure (a short probe
    // misses the rarer stalls of a long run), as long as the run stays within its budget.
    std::fprintf(stderr, "udp confirmation of %.0f s:\n", confirmSeconds);
    RunResult best;
    double bestRate = 0;
    for (int attempt = 0; pass >= lowest; ++attempt) {
        if (attempt > 0 && elapsed.elapsed() / 1000.0 + confirmSeconds + 5 > budgetSeconds) {
            std::fprintf(stderr, "udp: out of time for another confirmation\n");
            break;
        }
        const RunResult r = b.run(pass, confirmSeconds);
        if (r.ok()) {
            best = r;
            bestRate = pass;
            break;
        }
        pass = std::round(pass * 0.75 / 1000) * 1000;
    }
    b.win->close();
    if (bestRate == 0) {
        std::fprintf(stderr, "udp: no rate ran %.0f s without loss\n", confirmSeconds);
        figureFailed(kSustained);
        figureFailed(kStall);
        return 1;
    }
    figure(kSustained, QStringLiteral("%1 frames/s").arg(best.rate(), 0, 'f', 0));
    figure(kStall, QStringLiteral("%1 ms").arg(best.maxStallMs, 0, 'f', 1));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    keepStdoutForFigures();
    const QString netns = enterOwnNetworkNamespace();
    if (!netns.isEmpty()) {
        std::fprintf(stderr, "udp: skipped, no network namespace of its own: %s\n",
                     qPrintable(netns));
        figure(kSustained, QStringLiteral("skipped"));
        figure(kStall, QStringLiteral("skipped"));
        return 0;
    }
    const BenchEnvironment environment;
    TimedApp app(argc, argv);
    const double probe = argc > 1 ? std::max(1.0, atof(argv[1])) : 5;
    const double confirm = argc > 2 ? std::max(1.0, atof(argv[2])) : 30;
    return runAll(probe, confirm);
}
