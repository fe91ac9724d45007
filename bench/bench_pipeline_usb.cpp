// The USB gateway at the line's limit into the real USB window, offscreen: the simulator
// streams 8-byte standard frames paced at 115200 baud (about 950 frames/s, 20 records a
// message) for 30 s through a pseudo-terminal; the window opens the port and the bus and
// receives with its own worker, queue and drain under a running event loop.
//
// usb_line_rate_lost_frames: the simulator's frames-sent minus the window's pkt_counter_rx.
// Details (rate, longest event-loop gap, largest queue) on standard error.
// Arguments: the stream length in seconds (default 30).
#include "can_usb/UsbFrontEnd.h"
#include "shell/FrontEndStore.h"
#include "shell/GClass.h"
#include "workbench/TabViewModel.h"
#include "workbench/WinMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace
{

FILE *g_figures = stdout;

// The program writes its diagnostic lines to standard output; the figures keep it for
// themselves and everything else goes to standard error.
void keepStdoutForFigures()
{
    std::fflush(stdout);
    const int fd = dup(STDOUT_FILENO);
    if (fd < 0) return;
    g_figures = fdopen(fd, "w");
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

void figure(const char *name, const QString &value)
{
    std::fprintf(g_figures, "%s: %s\n", name, qPrintable(value));
    std::fflush(g_figures);
}

QString simProgram()
{
    const QString env = qEnvironmentVariable("TVR_GWSIM");
    return env.isEmpty() ? QStringLiteral(TVR_GWSIM_PATH) : env;
}

// The simulator, its event lines read from the running event loop: a wait never stops the
// loop (QTest::qWait would sleep between its turns and starve the drain).
class Sim
{
public:
    ~Sim()
    {
        if (m_proc.state() == QProcess::NotRunning) return;
        m_proc.closeWriteChannel();
        if (!m_proc.waitForFinished(3000)) {
            m_proc.kill();
            m_proc.waitForFinished(1000);
        }
    }

    bool start(const QStringList &args)
    {
        m_proc.setProgram(simProgram());
        m_proc.setArguments(args);
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start();
        return m_proc.waitForStarted(5000) && !waitFor(QStringLiteral("ready"), 10000).isEmpty();
    }

    bool command(const QString &line)
    {
        m_proc.write(line.toUtf8() + '\n');
        const QString name = line.section(QLatin1Char(' '), 0, 0);
        return waitFor(QStringLiteral("ok ") + name, 5000, QStringLiteral("error ") + name)
            .startsWith(QLatin1String("ok "));
    }

    // The first unread line starting with 'prefix' (or 'orPrefix'); empty on time-out.
    QString waitFor(const QString &prefix, int timeoutMs, const QString &orPrefix = QString())
    {
        QEventLoop loop;
        QString found;
        auto scan = [&] {
            m_buf += m_proc.readAllStandardOutput();
            int nl;
            while ((nl = m_buf.indexOf('\n')) >= 0) {
                m_lines << QString::fromUtf8(m_buf.left(nl)).trimmed();
                m_buf.remove(0, nl + 1);
            }
            for (int i = 0; i < m_lines.size(); ++i) {
                if (m_lines[i].startsWith(prefix) ||
                    (!orPrefix.isEmpty() && m_lines[i].startsWith(orPrefix))) {
                    found = m_lines.takeAt(i);
                    loop.quit();
                    return;
                }
            }
        };
        const auto c1 = QObject::connect(&m_proc, &QProcess::readyReadStandardOutput, &loop, scan);
        const auto c2 = QObject::connect(&m_proc, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        scan();
        if (found.isEmpty() && m_proc.state() != QProcess::NotRunning) loop.exec();
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        return found;
    }

    static QString field(const QString &line, const QString &key)
    {
        const QRegularExpression re(QStringLiteral("(?:^| )") + QRegularExpression::escape(key) +
                                    QStringLiteral("=(\\S*)"));
        const auto m = re.match(line);
        return m.hasMatch() ? m.captured(1) : QString();
    }

private:
    QProcess m_proc;
    QByteArray m_buf;
    QStringList m_lines;
};

// The longest time between two turns of the event loop, seen by a zero-interval timer, and
// how much of it the GUI thread spent on its processor (the rest it waited for one); also
// the largest receive queue seen at those turns.
class LoopGapMeter
{
public:
    explicit LoopGapMeter(const RecvQueue &queue) : m_queue(queue)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            if (now - m_last > maxGapNs) {
                maxGapNs = now - m_last;
                maxGapCpuNs = cpu - m_lastCpu;
            }
            maxTurnCpuNs = std::max(maxTurnCpuNs, cpu - m_lastCpu);
            m_last = now;
            m_lastCpu = cpu;
            maxQueue = std::max(maxQueue, m_queue.size());
        });
    }
    void start()
    {
        maxGapNs = maxGapCpuNs = maxTurnCpuNs = 0;
        maxQueue = 0;
        m_clock.start();
        m_last = 0;
        m_lastCpu = threadCpuNs();
        m_timer.start(0);
    }
    void stop() { m_timer.stop(); }

    static qint64 threadCpuNs()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }

    qint64 maxGapNs = 0;     // wall time
    qint64 maxGapCpuNs = 0;  // GUI thread time within that gap
    qint64 maxTurnCpuNs = 0; // the longest turn in GUI thread time
    int maxQueue = 0;

private:
    const RecvQueue &m_queue;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
};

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

// Runs the event loop until 'quietMs' pass without a new frame, or 'timeoutMs' end.
void runUntilQuiet(WinMain &win, int quietMs, int timeoutMs)
{
    QElapsedTimer total, quiet;
    total.start();
    quiet.start();
    qint64 last = win.pkt_counter_rx;
    while (total.elapsed() < timeoutMs && quiet.elapsed() < quietMs) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
        if (win.pkt_counter_rx != last) {
            last = win.pkt_counter_rx;
            quiet.start();
        }
    }
}

int failed(const QString &why)
{
    std::fprintf(stderr, "usb line rate: %s\n", qPrintable(why));
    figure("usb_line_rate_lost_frames", QStringLiteral("failed"));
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
    auto win = std::make_unique<WinMain>(g, store, std::make_unique<UsbFrontEnd>(g));
    if (!QTest::qWaitForWindowExposed(win.get()))
        return failed(QStringLiteral("the window was not exposed"));
    auto *combo = win->findChild<QComboBox *>(QStringLiteral("comboSerPort"));
    if (!combo || combo->currentData().toString() != pty)
        return failed(QStringLiteral("the simulator's port %1 is not selected").arg(pty));
    press(*win, "btnOpen");
    if (g.g_deviceIP.isEmpty()) return failed(QStringLiteral("the bus did not open"));
    combo = win->findChild<QComboBox *>(QStringLiteral("comboPktIdfmt"));
    if (combo) combo->setCurrentIndex(0); // hexadecimal identifiers, checked on the newest row
    press(*win, "btnRecvStart");
    if (!win->isReceiving()) return failed(QStringLiteral("receiving did not start"));

    // 243 bytes carry 20 frames at 11520 bytes/s: about 948 frames/s.
    const qint64 count = qint64(seconds) * 948;
    LoopGapMeter meter(g.g_queue_recv);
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
    win->close();
    return sent == counted && rowsRight ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    keepStdoutForFigures();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    if (qEnvironmentVariableIsEmpty("TVR_SETTINGS_DIR"))
        qputenv("TVR_SETTINGS_DIR", settings.path().toLocal8Bit());
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    return run(seconds);
}
