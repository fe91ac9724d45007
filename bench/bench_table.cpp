// Append rate of the frame table once its ring is full, with a real view attached, as the
// receive drain does it: repainting off, one batch, each row shown or hidden, repainting on,
// then the event loop paints. Rates are taken over the process's CPU time, so that other
// load on a shared machine does not show up as a slower table.
#include "gui/widgets/TableView.h"
#include "gui/widgets/TextCellDelegate.h"
#include "gui/TabViewModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace
{

FrameRow frame(quint64 counter)
{
    FrameRow r;
    r.counter = counter;
    r.time = counter * 0.001;
    r.id = quint32(counter & 0x7FF);
    const quint8 bytes[8] = {1, 2, 3, 4, 5, 6, 7, quint8(counter)};
    r.setData(bytes, 8);
    return r;
}

// Rows per second over about 'seconds' of appends of 'batchSize' rows into a full ring.
double appendRate(int capacity, int batchSize, double seconds, bool withView,
                  const std::function<bool(quint64)> &shown)
{
    TableView view;
    TabViewModel model(withView ? &view : nullptr, capacity, frameColumnTitles());
    if (withView) {
        view.setModel(&model);
        view.setItemDelegate(new TextCellDelegate(&view)); // as the window's table
        view.verticalHeader()->hide();
        view.resize(1000, 600);
        view.show();
    }
    QCoreApplication::processEvents();

    quint64 next = 1;
    auto appendBatch = [&](int n) {
        std::vector<FrameRow> rows;
        std::vector<char> flags;
        rows.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            flags.push_back(!shown || shown(next) ? 1 : 0);
            rows.push_back(frame(next++));
        }
        view.setUpdatesEnabled(false);
        model.add_row_data(std::move(rows), &flags);
        view.setUpdatesEnabled(true);
        QCoreApplication::processEvents();
    };
    while (model.tableRowCount() < capacity)
        appendBatch(std::min(10000, capacity - model.tableRowCount()));

    QElapsedTimer wall;
    wall.start();
    const std::clock_t cpu0 = std::clock();
    qint64 rows = 0;
    while (wall.elapsed() < qint64(seconds * 1000)) {
        appendBatch(batchSize);
        rows += batchSize;
    }
    const double cpuSeconds = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    std::fprintf(stderr, "capacity %d: %lld rows in %.3f s CPU, %.3f s wall\n", capacity, rows,
                 cpuSeconds, wall.nsecsElapsed() / 1e9);
    return rows / std::max(cpuSeconds, 1e-9);
}

void report(const char *name, double value)
{
    std::printf("%s: %.0f rows/s\n", name, value);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    report("table_append_full_ring_rows_per_s", appendRate(10000, 100, 2.0, true, nullptr));
    // Every third frame hidden: the view's row list moves with the frames on every append.
    report("table_append_full_ring_third_hidden_rows_per_s",
           appendRate(10000, 100, 2.0, true, [](quint64 c) { return c % 3 != 0; }));
    // A hundred times the capacity: with nothing hidden the cost must not grow with it.
    report("table_append_full_ring_1m_rows_per_s", appendRate(1000000, 100, 2.0, true, nullptr));
    // The model alone, without painting: what the ring itself costs.
    report("table_append_full_ring_model_only_rows_per_s",
           appendRate(10000, 100, 1.0, false, nullptr));
    return 0;
}
