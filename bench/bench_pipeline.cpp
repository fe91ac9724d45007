// The receive drain and the re-filter of the real USB main window, offscreen.
//
// drain_frames_per_s: record-message chunks of 8-byte standard frames are put into
// the device's queue and the window's own on_recvTimer_timerout takes them (decode, row building,
// filter test, append into a full 10000-row ring), 1000 frames a drain. The rate is taken
// over the GUI thread's time spent inside the drain, so other load on a shared machine does
// not show up as a slower drain; the event processing (painting) between drains is reported
// apart, and so are other batch sizes, an identifier list that hides most rows and a console
// attached (the figure itself is taken without one, as the window runs from the desktop).
//
// refilter_1M_s: onFilterChanged over a table of 1,000,000 rows after a filter flip, as the
// user waits for it (its 100 ms traffic test included): the slower of ticking an identifier
// list that hides 7 of 8 rows and unticking it again, best of two rounds each.
//
// Figures on standard output ("name: value unit"); details and the stage split of the drain
// on standard error.
// Arguments: "drain", "refilter" (default: both); "drain-profile" runs drains alone for a
// sampling profiler (pipeline_perf.bench.sh; TVR_DRAIN_ITEMS sets the reads a drain).
#include "frontend/UsbFrontEnd.h"
#include "core/usb/UsbProtocol.h"
#include "core/settings/FrontEndStore.h"
#include "core/settings/GClass.h"
#include "core/filter/PktFilter.h"
#include "gui/TabViewModel.h"
#include "gui/WinMain.h"

#include "PipelineSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <vector>

using namespace bench;

namespace
{

// A USB window without a gateway; nothing but the drain and the filter are driven.
struct Window {
    explicit Window(qint64 capacity) : g(FrontEndKind::Usb), store(g)
    {
        g.g_max_pkt_num = capacity;
        win = std::make_unique<WinMain>(g, std::make_unique<UsbFrontEnd>(g));
        win->resize(1200, 800);
        if (!QTest::qWaitForWindowExposed(win.get())) std::fprintf(stderr, "window not exposed\n");
    }
    ~Window() { win->close(); }

    GClass g;
    FrontEndStore store;
    std::unique_ptr<WinMain> win;
};

// Worker reads as the gateway sends them: record messages of 'perMsg' 8-byte standard frames
// (identifiers counting through 0..0x7FF, 1.07 ms apart on the gateway clock), 'msgsPerItem'
// whole messages a read.
struct Feed {
    std::vector<QByteArray> items;
    int framesPerItem = 0;
    int framesPerMsg = 0;
};

Feed makeFeed(int perMsg, int msgsPerItem, int itemCount)
{
    Feed f;
    f.framesPerItem = perMsg * msgsPerItem;
    f.framesPerMsg = perMsg;
    quint32 k = 0;
    quint16 tick = 0;
    for (int i = 0; i < itemCount; ++i) {
        QByteArray item;
        for (int m = 0; m < msgsPerItem; ++m) {
            item += char(HDR_TYPE_REC);
            item += char(perMsg);
            for (int r = 0; r < perMsg; ++r, ++k) {
                item += char(pkt_sl_t::make(8, false, false).v);
                const quint16 w = pkt_std_id_t::make(k & 0x7FF, false).word;
                item += char(w & 0xFF);
                item += char(w >> 8);
                tick = quint16(tick + 25);
                if (r == 0) {
                    item += char(tick & 0xFF);
                    item += char(tick >> 8);
                } else {
                    item += char(25);
                }
                for (int d = 0; d < 8; ++d)
                    item += char((k >> (8 * (d % 4))) + d);
            }
        }
        f.items.push_back(item);
    }
    return f;
}

struct DrainResult {
    double framesPerCpuSecond = 0;
    double paintCpuPerDrain = 0; // event processing after each drain
    double cpuPerDrain = 0;
    qint64 frames = 0;
    bool ok = true;
};

// Drains of 'itemsPerDrain' items each, for about 'cpuSeconds' of drain time, after the ring
// has been filled.
DrainResult measureDrain(Window &w, const Feed &feed, int itemsPerDrain, double cpuSeconds,
                         bool paint)
{
    RecvQueue &q = w.win->dev().queue();
    size_t next = 0;
    auto feedDrain = [&] {
        for (int i = 0; i < itemsPerDrain; ++i) {
            q.tryPush(RecvItem{feed.items[next], QString()});
            next = (next + 1) % feed.items.size();
        }
    };
    const int capacity = w.win->model()->capacity();
    while (w.win->model()->tableRowCount() < capacity) {
        feedDrain();
        w.win->on_recvTimer_timerout();
        QCoreApplication::processEvents();
    }

    DrainResult r;
    double drainCpu = 0;
    double paintCpu = 0;
    qint64 drains = 0;
    const qint64 counter0 = w.win->pkt_counter_rx;
    while (drainCpu < cpuSeconds) {
        feedDrain();
        const double t0 = threadCpuSeconds();
        w.win->on_recvTimer_timerout();
        const double t1 = threadCpuSeconds();
        drainCpu += t1 - t0;
        ++drains;
        if (paint) {
            QCoreApplication::processEvents();
            paintCpu += threadCpuSeconds() - t1;
        }
    }
    r.frames = w.win->pkt_counter_rx - counter0;
    // The decoder may hold the last message of a read until the next read shows where the
    // message after it starts, so one message can move across the start and the end.
    const qint64 expected = drains * itemsPerDrain * feed.framesPerItem;
    r.ok = std::abs(r.frames - expected) <= feed.framesPerMsg && q.size() == 0 &&
           w.win->model()->tableRowCount() == capacity;
    if (!r.ok)
        std::fprintf(stderr, "drain check: %lld frames of %lld, queue %d, rows %d of %d\n",
                     r.frames, drains * itemsPerDrain * feed.framesPerItem, q.size(),
                     w.win->model()->tableRowCount(), capacity);
    r.framesPerCpuSecond = double(r.frames) / std::max(drainCpu, 1e-9);
    r.cpuPerDrain = drainCpu / double(drains);
    r.paintCpuPerDrain = paint ? paintCpu / double(drains) : 0;
    return r;
}

// Stage split of the drain's work on the same chunks, outside the window: the decoder, the
// row building with the filter test, and the append into a full ring with a view.
void stageSplit(Window &w, const Feed &feed, int itemsPerDrain)
{
    GClass &g = w.g;
    UsbGatewayDevice plug(g);
    std::vector<CanFrame> frames;
    std::vector<FrameRow> rows;
    std::vector<char> shown;
    const int drains = 400;
    double decodeCpu = 0, rowCpu = 0, appendCpu = 0;
    qint64 n = 0;
    size_t next = 0;
    TabViewModel *model = w.win->model();
    for (int d = 0; d < drains; ++d) {
        frames.clear();
        double t0 = threadCpuSeconds();
        for (int i = 0; i < itemsPerDrain; ++i) {
            plug.decode(RecvItem{feed.items[next], QString()}, frames);
            next = (next + 1) % feed.items.size();
        }
        double t1 = threadCpuSeconds();
        rows.clear();
        shown.clear();
        for (const CanFrame &f : frames) {
            shown.push_back(isShowPkt(w.win->filter(), false, f.id, f.ext, f.rmt));
            rows.push_back(rowFromFrame(f, quint64(++n), false));
        }
        double t2 = threadCpuSeconds();
        model->add_row_data(std::move(rows), &shown);
        double t3 = threadCpuSeconds();
        decodeCpu += t1 - t0;
        rowCpu += t2 - t1;
        appendCpu += t3 - t2;
        QCoreApplication::processEvents();
    }
    const double frameNs = 1e9 / double(n);
    std::fprintf(stderr,
                 "  stage split per frame: decode %.0f ns, row + filter test %.0f ns, "
                 "append into the full ring %.0f ns\n",
                 decodeCpu * frameNs, rowCpu * frameNs, appendCpu * frameNs);
}

int benchDrain()
{
    Window w(10000);
    // 20 frames a message, one message a read (242 bytes), 50 reads a drain: 1000 frames.
    const Feed feed = makeFeed(20, 1, 512);
    // The window as started from the desktop: no console, so no "recv" line per read. The
    // figure with a console attached comes last.
    const DrainResult main = measureDrain(w, feed, 50, 2.0, true);
    std::fprintf(stderr,
                 "drain: %lld frames, 1000 a drain, %.1f us CPU a drain, then %.1f us of event "
                 "processing (painting) a drain%s\n",
                 main.frames, main.cpuPerDrain * 1e6, main.paintCpuPerDrain * 1e6,
                 main.ok ? "" : "  ** FRAMES MISSING **");
    if (!main.ok) {
        figureFailed("drain_frames_per_s");
        return 1;
    }
    figure("drain_frames_per_s", main.framesPerCpuSecond, "frames/s");
    std::fprintf(stderr, "  including the painting between drains: %.0f frames/s\n",
                 1000.0 / (main.cpuPerDrain + main.paintCpuPerDrain));
    stageSplit(w, feed, 50);

    // The same stream in other batch sizes, and with an identifier list hiding 7 of 8 frames.
    auto batches = [&](const char *setting, std::initializer_list<int> sizes) {
        for (int items : sizes) {
            const DrainResult r = measureDrain(w, feed, items, 1.0, true);
            std::fprintf(stderr,
                         "  %s%d frames a drain: %.0f frames/s (%.1f us a drain + %.1f us "
                         "painting)%s\n",
                         setting, items * feed.framesPerItem, r.framesPerCpuSecond,
                         r.cpuPerDrain * 1e6, r.paintCpuPerDrain * 1e6,
                         r.ok ? "" : "  ** FRAMES MISSING **");
        }
    };
    batches("", {5, 500});
    w.win->filter().list = *PktIdFilter_str2PktIdFilter_list(QStringLiteral("0x100-0x1FF"));
    w.win->filter().isId = 1;
    batches("identifier list 0x100-0x1FF (7 of 8 rows hidden), ", {5, 50, 500, 800});
    w.win->filter().isId = 0;

    if (FILE *console = std::tmpfile()) {
        const DiagRedirect to(fileno(console));
        const DrainResult r = measureDrain(w, feed, 50, 1.0, true);
        std::fprintf(stderr,
                     "  with a console attached (a diagnostic line per read): %.0f frames/s\n",
                     r.framesPerCpuSecond);
        std::fclose(console);
    }
    return 0;
}

// Drains alone, no painting between them, for a sampling profiler: no figure.
int profileDrain()
{
    Window w(10000);
    const Feed feed = makeFeed(20, 1, 512);
    const char *items = std::getenv("TVR_DRAIN_ITEMS"); // reads a drain, 50 by default
    const DrainResult r =
        measureDrain(w, feed, items ? std::max(1, std::atoi(items)) : 50, 3.0, false);
    std::fprintf(stderr, "profiled drains: %.0f frames/s\n", r.framesPerCpuSecond);
    return r.ok ? 0 : 1;
}

// ------------------------------------------------------------------------------ re-filter

void fillRows(TabViewModel &model, int count)
{
    const int batch = 100000;
    for (int base = 0; base < count; base += batch) {
        std::vector<FrameRow> rows;
        rows.reserve(size_t(batch));
        for (int i = base; i < std::min(count, base + batch); ++i) {
            FrameRow r;
            r.counter = quint64(i + 1);
            r.time = i * 0.001;
            r.id = quint32(i & 0x7FF);
            const quint8 bytes[8] = {1, 2, 3, 4, 5, 6, quint8(i >> 8), quint8(i)};
            r.setData(bytes, 8);
            rows.push_back(r);
        }
        model.add_row_data(std::move(rows));
    }
}

// Ticks or unticks "帧ID过滤" as its handler does, without starting the debounce timer: the
// benchmark calls the re-filter itself.
void setIdFilter(Window &w, bool on)
{
    auto *box = w.win->findChild<QCheckBox *>(QStringLiteral("chkPktIdFilter"));
    const QSignalBlocker block(box);
    box->setChecked(on);
    w.win->filter().isId = on ? 1 : 0;
}

// Wall time (what the user waits) and the GUI thread's own time of one call.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

template <typename F> Timing timed(F &&f)
{
    QElapsedTimer t;
    t.start();
    const double cpu0 = threadCpuSeconds();
    f();
    return Timing{t.nsecsElapsed() * 1e-9, threadCpuSeconds() - cpu0};
}

// The walk of the re-filter alone, set up as there (repainting suspended, one filter pass
// with its single layout change at the end), with or without the event processing every
// 100th row.
Timing walk(Window &w, bool events)
{
    TabViewModel *model = w.win->model();
    auto *table = w.win->findChild<QTableView *>(QStringLiteral("pktTable"));
    table->setUpdatesEnabled(false);
    const Timing t = timed([&] {
        model->beginFilterPass();
        const int rows = model->tableRowCount();
        for (int r = 0; r < rows; ++r) {
            model->setRowShown(r, isShowPkt(w.win->filter(), model->rowAt(r)));
            if (events && r % 100 == 0) QApplication::processEvents();
        }
        model->endFilterPass();
    });
    table->setUpdatesEnabled(true);
    QApplication::processEvents();
    return t;
}

int benchRefilter()
{
    const int count = 1000000;
    Window w(count);
    fillRows(*w.win->model(), count);
    QApplication::processEvents();
    if (w.win->model()->tableRowCount() != count) {
        std::fprintf(stderr, "refilter: the table holds %d rows\n",
                     w.win->model()->tableRowCount());
        figureFailed("refilter_1M_s");
        return 1;
    }
    auto *edit = w.win->findChild<QLineEdit *>(QStringLiteral("editPktIdFilter"));
    edit->setText(QStringLiteral("0x100-0x1FF"));
    w.win->on_editPktIdFilter_editingFinished();
    int expectHidden = 0;
    for (int i = 0; i < count; ++i)
        expectHidden += (i & 0x7FF) < 0x100 || (i & 0x7FF) > 0x1FF;

    // Ticking the list hides 7 of every 8 rows; unticking shows them all again. Afterwards the
    // table must be laid out for the rows left: its scroll range (one step a row) ends a
    // screenful short of the shown rows.
    auto *table = w.win->findChild<QTableView *>(QStringLiteral("pktTable"));
    auto laidOutFor = [&](int shownRows) {
        const int max = table->verticalScrollBar()->maximum();
        return max <= shownRows && max > shownRows - 200;
    };
    Timing hide{1e9, 1e9}, show{1e9, 1e9};
    bool ok = true;
    for (int round = 0; round < 2; ++round) {
        setIdFilter(w, true);
        const Timing h = timed([&] {
            w.win->onFilterChanged();
            waitSettled(*w.win);
        });
        ok = ok && w.win->model()->hiddenRowCount() == expectHidden &&
             laidOutFor(count - expectHidden);
        setIdFilter(w, false);
        const Timing s = timed([&] {
            w.win->onFilterChanged();
            waitSettled(*w.win);
        });
        ok = ok && w.win->model()->hiddenRowCount() == 0 && laidOutFor(count);
        hide = Timing{std::min(hide.wall, h.wall), std::min(hide.cpu, h.cpu)};
        show = Timing{std::min(show.wall, s.wall), std::min(show.cpu, s.cpu)};
    }
    std::fprintf(stderr,
                 "refilter of %d rows: ticking the list (%d rows hidden) %.3f s (%.3f s of GUI "
                 "thread time), unticking %.3f s (%.3f s)%s\n",
                 count, expectHidden, hide.wall, hide.cpu, show.wall, show.cpu,
                 ok ? "" : "  ** WRONG ROWS HIDDEN OR TABLE NOT LAID OUT **");
    if (ok)
        figure("refilter_1M_s", std::max(hide.wall, show.wall), "s", 3);
    else
        figureFailed("refilter_1M_s");

    // Where the time goes, in GUI thread time: the walk with and without the event
    // processing of every 100th row; the rest of the call besides its 100 ms traffic test.
    setIdFilter(w, true);
    const Timing hideEvents = walk(w, true);
    setIdFilter(w, false);
    const Timing showEvents = walk(w, true);
    setIdFilter(w, true);
    const Timing hideBare = walk(w, false);
    setIdFilter(w, false);
    const Timing showBare = walk(w, false);
    const double events = hideEvents.cpu + showEvents.cpu - hideBare.cpu - showBare.cpu;
    std::fprintf(stderr,
                 "  the walk alone %.3f s ticking, %.3f s unticking (%.2f us a row); event "
                 "processing every 100th row %.3f s a walk (%.1f us a turn); the rest %.3f s "
                 "and %.3f s\n",
                 hideBare.cpu, showBare.cpu, (hideBare.cpu + showBare.cpu) / (2.0 * count) * 1e6,
                 events / 2, events / (2.0 * count / 100) * 1e6,
                 std::max(0.0, hide.cpu - hideEvents.cpu),
                 std::max(0.0, show.cpu - showEvents.cpu));
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    keepStdoutForFigures();
    const BenchEnvironment environment;
    QApplication app(argc, argv);

    QStringList which = app.arguments().mid(1);
    if (which.isEmpty()) which = QStringList{QStringLiteral("drain"), QStringLiteral("refilter")};
    int rc = 0;
    if (which.contains(QLatin1String("drain"))) rc |= benchDrain();
    if (which.contains(QLatin1String("refilter"))) rc |= benchRefilter();
    if (which.contains(QLatin1String("drain-profile"))) rc |= profileDrain();
    return rc;
}
