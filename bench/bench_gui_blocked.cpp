// The longest turn of the USB window's event loop, offscreen, against the gateway simulator on
// a pseudo-terminal, while the window opens the port and the bus, stops receiving, re-filters
// 1,000,000 rows (an identifier list ticked, then unticked), applies the options (a new bit
// rate), closes the port and closes itself.
//
// gui_max_blocked_ms: the longest time between two turns of the event loop over all of these,
// seen by a zero-interval timer. Each step's own longest turn, in wall time and in the GUI
// thread's processor time, on standard error.
#include "core/settings/FrontEndStore.h"
#include "core/settings/GClass.h"
#include "frontend/UsbFrontEnd.h"
#include "gui/TabViewModel.h"
#include "gui/WinDialogs.h"
#include "gui/WinMain.h"

#include "PipelineSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace bench;

namespace
{

constexpr int kRows = 1000000;

bool press(QWidget &w, const char *name)
{
    auto *b = w.findChild<QAbstractButton *>(QLatin1String(name));
    if (!b || !b->isEnabled()) {
        std::fprintf(stderr, "%s missing or disabled\n", name);
        return false;
    }
    QTest::mousePress(b, Qt::LeftButton);
    QTest::mouseRelease(b, Qt::LeftButton);
    return true;
}

// Runs the event loop for 'ms'.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Step {
    const char *name;
    double wallMs = 0;
    double cpuMs = 0;
};

int failed(const QString &why)
{
    std::fprintf(stderr, "gui blocked: %s\n", qPrintable(why));
    figureFailed("gui_max_blocked_ms");
    return 1;
}

int run()
{
    Sim sim;
    if (!sim.start({QStringLiteral("--usb")}))
        return failed(QStringLiteral("the simulator did not start (%1)").arg(simProgram()));
    const QString pty = sim.waitFor(QStringLiteral("pty "), 5000).section(QLatin1Char(' '), 1);
    qputenv("TVR_SERIAL_PORTS", pty.toLocal8Bit());

    GClass g(FrontEndKind::Usb);
    FrontEndStore store(g);
    g.g_max_pkt_num = kRows;
    g.g_CanBitRate = QStringLiteral("500K");
    auto *win = new WinMain(g, std::make_unique<UsbFrontEnd>(g));
    connectWinMainDialogs(*win, g, store);
    win->resize(1200, 800);
    if (!QTest::qWaitForWindowExposed(win))
        return failed(QStringLiteral("the window was not exposed"));

    LoopGapMeter meter(win->dev().queue());
    std::vector<Step> steps;
    // Runs 'action' with the meter on, then the event loop until the window has settled.
    auto measure = [&](const char *name, const std::function<bool()> &action) {
        meter.start();
        const bool ok = action() && waitSettled(*win, 60000);
        spin(50);
        meter.stop();
        steps.push_back({name, meter.maxGapNs / 1e6, meter.maxGapCpuNs / 1e6});
        return ok;
    };

    if (!measure("opening", [&] { return press(*win, "btnOpen"); }) ||
        !win->plug().device().isConnected())
        return failed(QStringLiteral("the bus did not open"));

    if (!press(*win, "btnRecvStart")) return failed(QStringLiteral("receiving did not start"));
    if (!sim.command(QStringLiteral("stream count=2000 rate=max id=0x100 id-step=1 len=8")))
        return failed(QStringLiteral("the stream did not start"));
    sim.waitFor(QStringLiteral("stream-done"), 30000);
    runUntilQuiet(*win, 300, 10000);
    if (!measure("stopping", [&] { return press(*win, "btnRecvStop"); }) || win->isReceiving())
        return failed(QStringLiteral("receiving did not stop"));

    // A full table; the identifier list hides 7 of every 8 rows, unticking shows them again.
    win->findChild<QAbstractButton *>(QStringLiteral("btnPktClear"))->click();
    for (int base = 0; base < kRows; base += 100000) {
        std::vector<FrameRow> rows(100000);
        for (int i = 0; i < 100000; ++i) {
            FrameRow &r = rows[size_t(i)];
            r.counter = quint64(base + i + 1);
            r.time = (base + i) * 0.001;
            r.id = quint32((base + i) & 0x7FF);
            const quint8 bytes[8] = {1, 2, 3, 4, 5, 6, quint8(i >> 8), quint8(i)};
            r.setData(bytes, 8);
        }
        win->model()->add_row_data(std::move(rows));
    }
    spin(200);
    auto *field = win->findChild<QLineEdit *>(QStringLiteral("editPktIdFilter"));
    field->setText(QStringLiteral("0x100-0x1FF"));
    win->on_editPktIdFilter_editingFinished();
    int expectHidden = 0;
    for (int i = 0; i < kRows; ++i)
        expectHidden += (i & 0x7FF) < 0x100 || (i & 0x7FF) > 0x1FF;
    auto *listBox = win->findChild<QCheckBox *>(QStringLiteral("chkPktIdFilter"));
    // The check box starts the debounce timer; its re-filter follows a second later.
    auto refilter = [&](bool on) {
        listBox->setChecked(on);
        spin(1100);
        return win->isRefiltering() || win->model()->hiddenRowCount() == (on ? expectHidden : 0);
    };
    if (!measure("re-filter 1M rows, list ticked", [&] { return refilter(true); }) ||
        win->model()->hiddenRowCount() != expectHidden)
        return failed(
            QStringLiteral("the re-filter hid %1 rows").arg(win->model()->hiddenRowCount()));
    if (!measure("re-filter 1M rows, list unticked", [&] { return refilter(false); }) ||
        win->model()->hiddenRowCount() != 0)
        return failed(QStringLiteral("the re-filter left %1 rows hidden")
                          .arg(win->model()->hiddenRowCount()));

    // The options through the menu, as a user: another bit rate, OK.
    bool chosen = false;
    const bool optionsOk = measure("applying the options", [&] {
        QTimer::singleShot(300, win, [&] {
            QDialog *dialog = win->winOption.data();
            if (!dialog) return;
            auto *rate = dialog->findChild<QComboBox *>(QStringLiteral("comboBitRate"));
            rate->setCurrentIndex(rate->findData(QStringLiteral("800K")));
            chosen = true;
            dialog->findChild<QAbstractButton *>(QStringLiteral("btnOk"))->click();
        });
        win->findChild<QAction *>(QStringLiteral("actionMoreSetting"))->trigger();
        return true;
    });
    if (!optionsOk || !chosen || g.g_CanBitRate != QLatin1String("800K"))
        return failed(QStringLiteral("the options were not applied"));

    spin(150); // the open button ignores presses within 0.1 s of the last
    if (!measure("closing the port", [&] { return press(*win, "btnOpen"); }) ||
        win->plug().device().isConnected())
        return failed(QStringLiteral("the port did not close"));
    if (!measure("closing the window",
                 [&] {
                     win->close();
                     return true;
                 }) ||
        !win->isHidden())
        return failed(QStringLiteral("the window did not close"));
    delete win;

    double worst = 0;
    for (const Step &s : steps) {
        std::fprintf(stderr,
                     "gui blocked: %-34s longest turn %6.1f ms (%5.1f ms on the GUI "
                     "thread's processor)\n",
                     s.name, s.wallMs, s.cpuMs);
        worst = std::max(worst, s.wallMs);
    }
    figure("gui_max_blocked_ms", worst, "ms", 1);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    keepStdoutForFigures();
    const BenchEnvironment environment;
    QApplication app(argc, argv);
    return run();
}
