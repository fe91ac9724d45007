// The USB gateway at the line's limit into the real USB window, offscreen: the simulator
// streams 8-byte standard frames paced at 115200 baud (about 950 frames/s, 20 records a
// message) for 30 s through a pseudo-terminal; the window opens the port and the bus and
// receives with its own worker, queue and drain under a running event loop.
//
// usb_line_rate_lost_frames: the simulator's frames-sent minus the window's pkt_counter_rx.
// Details (rate, longest event-loop gap, largest queue) on standard error.
// Arguments: the stream length in seconds (default 30).
#include "frontend/UsbFrontEnd.h"
#include "core/settings/FrontEndStore.h"
#include "core/settings/GClass.h"
#include "gui/TabViewModel.h"
#include "gui/WinMain.h"

#include "PipelineSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace bench;

namespace
{

void press(QWidget &w, const char *name)
{
    auto *b = w.findChild<QAbstractButton *>(QLatin1String(name));
    if (!b || !b->isEnabled()) {
        std::fprintf(stderr, "%s missing or disabled\n", name);
        return;
    }
    QTest::mousePress(b, Qt::LeftButton);
    QTest::mouseRelease(b, Qt::LeftButton);
}

int failed(const QString &why)
{
    std::fprintf(stderr, "usb line rate: %s\n", qPrintable(why));
    figureFailed("usb_line_rate_lost_frames");
    return 1;
}

int run(int seconds)
{
    Sim sim;
    if (!sim.start({QStringLiteral("--usb")}))
        return failed(QStringLiteral("the simulator did not start (%1)").arg(simProgram()));
    const QString pty = sim.waitFor(QStringLiteral("pty "), 5000).section(QLatin1Char(' '), 1);
    qputenv("TVR_SERIAL_PORTS", pty.toLocal8Bit());

    GClass g(FrontEndKind::Usb);
    FrontEndStore store(g);
    auto win = std::make_unique<WinMain>(g, std::make_unique<UsbFrontEnd>(g));
    if (!QTest::qWaitForWindowExposed(win.get()))
        return failed(QStringLiteral("the window was not exposed"));
    auto *combo = win->findChild<QComboBox *>(QStringLiteral("comboSerPort"));
    if (!combo || combo->currentData().toString() != pty)
        return failed(QStringLiteral("the simulator's port %1 is not selected").arg(pty));
    press(*win, "btnOpen");
    waitSettled(*win);
    if (!win->plug().device().isConnected()) return failed(QStringLiteral("the bus did not open"));
    combo = win->findChild<QComboBox *>(QStringLiteral("comboPktIdfmt"));
    if (combo) combo->setCurrentIndex(0); // hexadecimal identifiers, checked on the newest row
    press(*win, "btnRecvStart");
    if (!win->isReceiving()) return failed(QStringLiteral("receiving did not start"));

    // 243 bytes carry 20 frames at 11520 bytes/s: about 948 frames/s.
    const qint64 count = qint64(seconds) * 948;
    LoopGapMeter meter(win->dev().queue());
    meter.start();
    if (!sim.command(QStringLiteral("stream count=%1 rate=line per-msg=20 id=0x100 id-step=1 "
                                    "len=8 data=seq")
                         .arg(count)))
        return failed(QStringLiteral("the stream did not start"));
    const QString done = sim.waitFor(QStringLiteral("stream-done"), seconds * 1000 + 30000);
    runUntilQuiet(*win, 500, 10000);
    meter.stop();
    if (!sim.command(QStringLiteral("stats")))
        return failed(QStringLiteral("the simulator did not answer"));
    const QString stats = sim.waitFor(QStringLiteral("stats "), 5000);
    const qint64 sent = Sim::field(stats, QStringLiteral("frames-sent")).toLongLong();
    const qint64 counted = win->pkt_counter_rx;
    const double ms = Sim::field(done, QStringLiteral("ms")).toDouble();

    // The newest row must be the last frame sent: its counter, identifier and data line up.
    const QStringList last = win->model()->get_row_data(win->model()->tableRowCount() - 1);
    const QString lastId = QString::number((0x100 + sent - 1) & 0x7FF, 16)
                               .toUpper()
                               .rightJustified(3, QLatin1Char('0')) +
                           QLatin1Char('h');
    QString lastData;
    for (int i = 7; i >= 0; --i)
        lastData +=
            QStringLiteral("%1 ").arg(((sent - 1) >> (8 * i)) & 0xFF, 2, 16, QLatin1Char('0'));
    lastData = lastData.trimmed().toUpper();
    const bool rowsRight = last.size() == 8 && last[0] == QString::number(counted) &&
                           last[3] == lastId && last[7] == lastData;

    std::fprintf(stderr,
                 "usb line rate: %lld frames sent in %.1f s (%.0f frames/s), %lld counted by "
                 "the window; longest event-loop gap %.1f ms (%.1f ms of it on the GUI "
                 "thread's processor), largest queue %d items%s\n",
                 sent, ms / 1000, ms > 0 ? sent / (ms / 1000) : 0.0, counted, meter.maxGapNs / 1e6,
                 meter.maxGapCpuNs / 1e6, meter.maxQueue,
                 rowsRight ? "" : "  ** NEWEST ROW DOES NOT MATCH THE LAST FRAME **");
    if (!rowsRight)
        std::fprintf(stderr, "newest row: %s; expected %lld, %s, %s\n",
                     qPrintable(last.join(QLatin1Char('|'))), counted, qPrintable(lastId),
                     qPrintable(lastData));
    if (done.isEmpty() || sent != count)
        return failed(QStringLiteral("the stream did not complete as asked (%1)").arg(done));
    figure("usb_line_rate_lost_frames",
           QString::number(sent - counted) + QStringLiteral(" frames"));

    press(*win, "btnRecvStop");
    waitSettled(*win);
    win->close();
    return sent == counted && rowsRight ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    keepStdoutForFigures();
    const BenchEnvironment environment;
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    return run(seconds);
}
