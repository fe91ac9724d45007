// Saves and loads a capture of 1,000,000 realistic rows through the real writer and reader
// in a temporary folder. Figures on standard output, details on standard error.
#include "core/capture/CaptureFile.h"
#include "gui/CoreTexts.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <vector>

namespace
{

constexpr qint64 kRows = 1000000;

// A mixed trace: mostly received standard data frames at about 2 kHz, some sent bursts,
// extended and remote frames, every data length.
std::vector<FrameRow> makeRows()
{
    QRandomGenerator rng(12345);
    std::vector<FrameRow> rows(static_cast<size_t>(kRows));
    quint64 rx = 0, tx = 0;
    double t = 0;
    for (FrameRow &r : rows) {
        t += 0.0005 * (0.5 + rng.generateDouble());
        r.dir = rng.bounded(8) == 0 ? FrameRow::TX : FrameRow::RX;
        r.counter = r.dir == FrameRow::TX ? ++tx : ++rx;
        r.time = t;
        r.timeDecimals = 3;
        r.ext = rng.bounded(4) == 0;
        r.rmt = rng.bounded(16) == 0;
        r.id = r.ext ? rng.bounded(0x20000000u) : rng.bounded(0x800u);
        quint8 data[8];
        for (quint8 &b : data)
            b = quint8(rng.bounded(256));
        r.setData(data, r.rmt ? 0 : int(rng.bounded(9)));
    }
    return rows;
}

} // namespace

int main()
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::vector<FrameRow> rows = makeRows();
    const QString path = dir.filePath("bench.cdf");

    QElapsedTimer timer;
    timer.start();
    std::clock_t cpu = std::clock();
    const CaptureSaveResult saved =
        saveCaptureFile(path, kRows, [&](qint64 i) { return rows[size_t(i)]; });
    const double saveS = double(timer.nsecsElapsed()) / 1e9;
    const double saveCpuS = double(std::clock() - cpu) / CLOCKS_PER_SEC;
    if (!saved.ok) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(saved.error));
        return 1;
    }

    std::vector<FrameRow> loaded;
    loaded.reserve(size_t(kRows));
    timer.restart();
    cpu = std::clock();
    const CaptureLoadResult res =
        loadCaptureFile(path, {}, [&](std::vector<FrameRow> &batch, qint64) {
            loaded.insert(loaded.end(), std::make_move_iterator(batch.begin()),
                          std::make_move_iterator(batch.end()));
        });
    const double loadS = double(timer.nsecsElapsed()) / 1e9;
    const double loadCpuS = double(std::clock() - cpu) / CLOCKS_PER_SEC;
    if (!res.ok || qint64(loaded.size()) != kRows) {
        std::fprintf(stderr, "load failed: %s (%zu rows)\n",
                     qPrintable(captureErrorText(res.error)), loaded.size());
        return 1;
    }
    qint64 verbatim = 0;
    for (size_t i = 0; i < loaded.size(); i += 997) {
        if (frameRowTexts(loaded[i]) != frameRowTexts(rows[i])) {
            std::fprintf(stderr, "row %zu differs after the round trip\n", i);
            return 1;
        }
        verbatim += loaded[i].texts ? 1 : 0;
    }
    std::fprintf(stderr, "file %.1f MiB, %lld RX, %lld TX, %lld sampled rows kept verbatim\n",
                 double(QFileInfo(path).size()) / (1 << 20), res.rxCount, res.txCount, verbatim);
    // The machine is shared: processor time shows what the code costs when wall time is
    // stretched by other load.
    std::fprintf(stderr, "processor time: save %.3f s, load %.3f s\n", saveCpuS, loadCpuS);
    std::printf("capture_save_1M_s: %.3f s\n", saveS);
    std::printf("capture_load_1M_s: %.3f s\n", loadS);
    return 0;
}
