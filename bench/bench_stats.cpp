// Per-identifier statistics at the receive rate: frames of 2,000 identifiers (half standard,
// half extended, in shuffled order, one data byte counting) folded into the per-ID model in
// drain-sized batches, with a table view attached and refreshed four times a second as the
// window does. Rates are taken over the process's CPU time, so that other load on a shared
// machine does not show up as a slower fold.
// views_feed_frames_per_s: the same stream through what the window's drain calls per frame
// (FrameViews::addFrame: the per-ID statistics and the bus load meter), with the per-ID tab
// shown and both views redrawn by their own timers.
// Prints "perid_update_frames_per_s", "busload_update_frames_per_s" and
// "views_feed_frames_per_s" on standard output.
#include "core/stats/BusLoad.h"
#include "core/stats/PerIdModel.h"
#include "gui/FrameViews.h"
#include "gui/TabViewModel.h"
#include "core/settings/GClass.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QBoxLayout>
#include <QTabWidget>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

namespace
{

constexpr int kIdentifiers = 2000;
constexpr int kBatch = 1000;

// A long enough shuffled stream that the identifiers' entries do not line up with the
// stream's position; frame times step 1 us.
std::vector<CanFrame> makeFrames()
{
    std::mt19937 rng(11);
    std::vector<CanFrame> frames(1 << 16);
    for (size_t i = 0; i < frames.size(); ++i) {
        CanFrame &f = frames[i];
        const int k = int(i % kIdentifiers);
        f.ext = k % 2;
        f.id = f.ext ? 0x18000000u + quint32(k) * 7919u : quint32(k / 2);
        f.dir = rng() % 8 == 0 ? CanFrame::Tx : CanFrame::Rx;
        const quint8 data[8] = {quint8(k), 0x22, 0x33, quint8(i / kIdentifiers), 0, 0, 0, 0x80};
        f.setData(data, 8);
    }
    std::shuffle(frames.begin(), frames.end(), rng);
    return frames;
}

double cpuSeconds(std::clock_t since)
{
    return double(std::clock() - since) / CLOCKS_PER_SEC;
}

double perIdRate(const std::vector<CanFrame> &stream, double seconds)
{
    PerIdModel model;
    QTableView view;
    view.setModel(&model);
    view.resize(1200, 700);
    view.show();
    QCoreApplication::processEvents();

    std::vector<CanFrame> batch(kBatch);
    double t = 0;
    size_t at = 0;
    qint64 frames = 0;
    QElapsedTimer wall;
    wall.start();
    qint64 nextRefresh = 0;
    const std::clock_t cpu0 = std::clock();
    while (wall.elapsed() < qint64(seconds * 1000)) {
        for (CanFrame &f : batch) {
            f = stream[at];
            f.time = t;
            t += 1e-6;
            at = (at + 1) % stream.size();
        }
        model.addFrames(batch.data(), kBatch);
        frames += kBatch;
        if (wall.elapsed() >= nextRefresh) {
            model.refresh(t);
            QCoreApplication::processEvents();
            nextRefresh += 250;
        }
    }
    const double cpu = cpuSeconds(cpu0);
    std::fprintf(stderr, "per-ID: %lld frames, %d rows, %.3f s CPU, %.3f s wall\n", frames,
                 model.rowCount(), cpu, wall.nsecsElapsed() / 1e9);
    return frames / std::max(cpu, 1e-9);
}

double busLoadRate(const std::vector<CanFrame> &stream, double seconds)
{
    BusLoadMeter meter;
    double t = 0;
    size_t at = 0;
    qint64 frames = 0;
    QElapsedTimer wall;
    wall.start();
    const std::clock_t cpu0 = std::clock();
    while (wall.elapsed() < qint64(seconds * 1000)) {
        for (int i = 0; i < kBatch; ++i) {
            CanFrame f = stream[at];
            f.time = t;
            t += 1e-6;
            at = (at + 1) % stream.size();
            meter.add(f);
        }
        frames += kBatch;
    }
    const double cpu = cpuSeconds(cpu0);
    std::fprintf(stderr, "bus load: %lld frames, %.3f s CPU, load %.1f %%\n", frames, cpu,
                 meter.loadPercent());
    return frames / std::max(cpu, 1e-9);
}

double viewsFeedRate(const std::vector<CanFrame> &stream, double seconds)
{
    GClass g(FrontEndKind::Usb);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *table = new TableView(&window);
    layout->addWidget(table);
    TabViewModel model(table, 1000, frameColumnTitles());
    table->setModel(&model);
    FrameViews views(g, &window, layout, table, table, &model);
    views.tabs()->setCurrentIndex(1);
    views.setClock([&] { return 0.0; });
    views.setLive(true);
    window.resize(1200, 700);
    window.show();
    QCoreApplication::processEvents();

    double t = 0;
    size_t at = 0;
    qint64 frames = 0;
    QElapsedTimer wall;
    wall.start();
    const std::clock_t cpu0 = std::clock();
    while (wall.elapsed() < qint64(seconds * 1000)) {
        for (int i = 0; i < kBatch; ++i) {
            views.addFrame(stream[at], t, t);
            t += 1e-6;
            at = (at + 1) % stream.size();
        }
        frames += kBatch;
        // The drain returns to the event loop after each batch; the views' timers run there.
        QCoreApplication::processEvents();
    }
    const double cpu = cpuSeconds(cpu0);
    std::fprintf(stderr, "views feed: %lld frames, %d rows, %.3f s CPU\n", frames,
                 views.perIdView()->model()->rowCount(), cpu);
    return frames / std::max(cpu, 1e-9);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::vector<CanFrame> stream = makeFrames();
    std::printf("perid_update_frames_per_s: %.0f frames/s\n", perIdRate(stream, 2.0));
    std::fflush(stdout);
    std::printf("busload_update_frames_per_s: %.0f frames/s\n", busLoadRate(stream, 1.0));
    std::fflush(stdout);
    std::printf("views_feed_frames_per_s: %.0f frames/s\n", viewsFeedRate(stream, 2.0));
    return 0;
}
