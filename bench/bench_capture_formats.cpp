// Capture formats on a 1,000,000-line candump log made in a temporary folder: our reader
// against python-can's on the same file, candump to ASC against can-utils' log2asc, and the
// window's load of the file into the table (offscreen). Figures on standard output, details
// on standard error.
#include "DiagRedirect.h"
#include "frontend/UsbFrontEnd.h"
#include "core/capture/CaptureFormat.h"
#include "core/settings/FrontEndStore.h"
#include "core/settings/GClass.h"
#include "gui/TabViewModel.h"
#include "gui/WinMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace
{

constexpr int kLines = 1000000;

// A mixed trace as a bus gives it: mostly standard data frames at about 2 kHz, some
// extended and remote frames, every data length, both directions, two channels.
bool makeLog(const QString &path)
{
    // The file goes through the candump writer, so every later step reads the format the program
    // itself produces; only the result of finish() decides success.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const std::unique_ptr<CaptureWriter> w = makeCaptureWriter(CaptureFormat::Candump);
    CaptureHeader h;
    // A fixed start epoch and the fixed seed below make the same file on every run, so figures
    // from different runs compare.
    h.startEpoch = 1765000000.0;
    w->begin(&file, h);
    QRandomGenerator rng(4321);
    double t = 0;
    for (int i = 0; i < kLines; ++i) {
        CanFrame f;
        // generateDouble() lies in [0, 1), so each step is 0.25 to 0.75 ms with a mean of 0.5 ms,
        // which gives about 2000 frames per second.
        t += 0.0005 * (0.5 + rng.generateDouble());
        f.time = t;
        // About one frame in eight is sent and the rest received; the channel is 0 or 1.
        f.dir = rng.bounded(8) == 0 ? CanFrame::Tx : CanFrame::Rx;
        f.channel = quint8(rng.bounded(2));
        f.ext = rng.bounded(4) == 0;
        f.rmt = rng.bounded(16) == 0;
        // Extended frames (one in four) take a 29-bit identifier, standard frames an 11-bit one.
        f.id = f.ext ? rng.bounded(0x20000000u) : rng.bounded(0x800u);
        quint8 data[8];
        for (quint8 &b : data)
            b = quint8(rng.bounded(256));
        // Remote frames carry no data; data frames get 0 to 8 bytes, since bounded(9) never
        // returns 9.
        f.setData(data, f.rmt ? 0 : int(rng.bounded(9)));
        w->write(f);
    }
    return w->finish();
}

// Seconds to read every frame; -1 on failure.
double readLog(const QString &path, qint64 *count)
{
    QElapsedTimer t;
    t.start();
    const std::clock_t cpu = std::clock();
    // The destructor prints the processor time as the function leaves, so the early -1 return
    // reports it too.
    struct Report {
        std::clock_t cpu;
        ~Report()
        {
            std::fprintf(stderr, "candump read: processor time %.3f s\n",
                         double(std::clock() - cpu) / CLOCKS_PER_SEC);
        }
    } report{cpu};
    QFile file(path);
    const std::unique_ptr<CaptureReader> r = makeCaptureReader(CaptureFormat::Candump);
    if (!file.open(QIODevice::ReadOnly) || !r->begin(&file)) return -1;
    CanFrame f;
    *count = 0;
    // Counting stops at the first step that is not a frame, whether the end or an error; the
    // caller tells a short read by comparing the count with kLines.
    while (r->next(f) == CaptureReader::Frame)
        ++*count;
    return double(t.nsecsElapsed()) / 1e9;
}

double logToAsc(const QString &in, const QString &out)
{
    QElapsedTimer t;
    t.start();
    const std::clock_t cpu = std::clock();
    struct Report {
        std::clock_t cpu;
        ~Report()
        {
            std::fprintf(stderr, "candump to ASC: processor time %.3f s\n",
                         double(std::clock() - cpu) / CLOCKS_PER_SEC);
        }
    } report{cpu};
    QFile src(in);
    QFile dst(out);
    const std::unique_ptr<CaptureReader> r = makeCaptureReader(CaptureFormat::Candump);
    const std::unique_ptr<CaptureWriter> w = makeCaptureWriter(CaptureFormat::Asc);
    // The reader's header is handed to the ASC writer, so the reader must have begun before the
    // writer does.
    if (!src.open(QIODevice::ReadOnly) || !dst.open(QIODevice::WriteOnly) || !r->begin(&src) ||
        !w->begin(&dst, r->header()))
        return -1;
    CanFrame f;
    CaptureReader::Step s;
    while ((s = r->next(f)) == CaptureReader::Frame)
        w->write(f);
    // Only an Error step counts as failure; any other non-frame step ends the loop normally.
    if (s == CaptureReader::Error || !w->finish()) return -1;
    // Closing before the clock is read puts the final write-out into the measured time.
    dst.close();
    return double(t.nsecsElapsed()) / 1e9;
}

QString python()
{
    // /usr/bin/python3 is taken when present, else whatever python3 the search path finds.
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

// python-can's reader over the file, timed inside the interpreter; -1 when it cannot run.
double pycanRead(const QString &path, qint64 *count)
{
    QProcess p;
    // The script prints "count seconds". Its clock starts after the import, so interpreter
    // start-up and the import are not in its figure.
    p.start(python(), {"-c",
                       "import sys, time\n"
                       "from can.io.canutils import CanutilsLogReader\n"
                       "t = time.perf_counter()\n"
                       "n = sum(1 for _ in CanutilsLogReader(sys.argv[1]))\n"
                       "print(n, time.perf_counter() - t)\n",
                       path});
    // A failure to start, ten minutes without finishing, or a non-zero exit (python-can absent,
    // say) all give -1.
    if (!p.waitForFinished(600000) || p.exitCode() != 0) return -1;
    const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
    if (out.size() != 2) return -1;
    *count = out[0].toLongLong();
    return out[1].toDouble();
}

double log2asc(const QString &in, const QString &out)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    // Unlike our figures, this time includes the process's start-up, because it is measured from
    // outside.
    p.start(QStringLiteral("/usr/bin/log2asc"), {"-I", in, "-O", out, "can0", "can1"});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) return -1;
    return double(t.nsecsElapsed()) / 1e9;
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double loadIntoTable(const QString &path, const QString &settingsDir, int *rows, QString *msg)
{
    // The settings folder must be set before the window and store are made.
    qputenv("TVR_SETTINGS_DIR", settingsDir.toUtf8());
    GClass g(FrontEndKind::Usb);
    FrontEndStore store(g);
    // The table's capacity equals the line count, so a full load keeps every row and main() can
    // require exactly kLines.
    g.g_max_pkt_num = kLines;
    auto *win = new WinMain(g, std::make_unique<UsbFrontEnd>(g));
    // Work queued while the window was built runs here, outside the timed part.
    QApplication::processEvents();
    // The window's diagnostic lines go to standard output, which holds the figures: they go
    // to standard error meanwhile.
    auto toStderr = std::make_unique<DiagRedirect>(STDERR_FILENO);
    QElapsedTimer t;
    t.start();
    const std::clock_t cpu = std::clock();
    const double ownCpu = threadCpuSeconds();
    win->loadCapture(path);
    // The wall time covers the loadCapture() call only.
    const double s = double(t.nsecsElapsed()) / 1e9;
    // The file is parsed on a second thread: on a busy machine the window's thread alone
    // shows what the load costs where the rows are made.
    std::fprintf(stderr, "table load: processor time %.3f s, of it the window's thread %.3f s\n",
                 double(std::clock() - cpu) / CLOCKS_PER_SEC, threadCpuSeconds() - ownCpu);
    // Standard output is restored before the results are read and the window is deleted.
    toStderr.reset();
    *rows = win->model()->tableRowCount();
    *msg = win->findChild<QWidget *>(QStringLiteral("msgBar"))->property("text").toString();
    // The worker is stopped before the window is deleted.
    win->stopWorker();
    delete win;
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    const QString log = dir.filePath(QStringLiteral("bench.log"));
    if (!makeLog(log)) {
        std::fprintf(stderr, "cannot write the log\n");
        return 1;
    }
    std::fprintf(stderr, "candump log: %d lines, %.1f MiB\n", kLines,
                 double(QFileInfo(log).size()) / (1 << 20));

    qint64 ours = 0, theirs = 0;
    const double readS = readLog(log, &ours);
    const double pyS = pycanRead(log, &theirs);
    // A failure of our own reader ends the run; a missing python-can only skips its two figures.
    if (readS < 0 || ours != kLines) {
        std::fprintf(stderr, "our reader failed (%lld frames)\n", ours);
        return 1;
    }
    std::printf("candump_read_1M_s: %.3f s\n", readS);
    // The speed-up is printed only when python-can read the same number of frames.
    if (pyS > 0 && theirs == kLines) {
        std::printf("pycan_candump_read_1M_s: %.3f s\n", pyS);
        std::printf("candump_read_speedup_vs_pycan: %.1f x\n", pyS / readS);
    } else {
        std::fprintf(stderr, "python-can's reader did not run (%lld frames)\n", theirs);
    }

    const double convS = logToAsc(log, dir.filePath(QStringLiteral("ours.asc")));
    const double cuS = log2asc(log, dir.filePath(QStringLiteral("log2asc.asc")));
    // Likewise, only our conversion is required; log2asc may be missing.
    if (convS < 0) {
        std::fprintf(stderr, "conversion failed\n");
        return 1;
    }
    std::printf("candump_to_asc_1M_s: %.3f s\n", convS);
    if (cuS > 0) {
        std::printf("log2asc_1M_s: %.3f s\n", cuS);
        std::printf("candump_to_asc_speedup_vs_log2asc: %.1f x\n", cuS / convS);
    } else {
        std::fprintf(stderr, "log2asc did not run\n");
    }

    int rows = 0;
    QString msg;
    const double loadS = loadIntoTable(log, dir.filePath(QStringLiteral("settings")), &rows, &msg);
    std::fprintf(stderr, "table: %d rows, message %s\n", rows, qPrintable(msg));
    // A table short of rows exits with 1 and prints no table figure.
    if (rows != kLines) return 1;
    std::printf("load_candump_1M_into_table_s: %.3f s\n", loadS);
    return 0;
}
