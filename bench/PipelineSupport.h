#pragma once

// What the pipeline benchmarks share: their figure lines on standard output, the offscreen
// set-up, the GUI thread's processor clock, the event-loop gap meter, the wait for a quiet
// receive path and, where the build names one (TVR_GWSIM_PATH), the gateway simulator.

#include "DiagRedirect.h"
#include "core/recv/RecvQueue.h"
#include "gui/WinMain.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#ifdef TVR_GWSIM_PATH
#include <QFile>
#include <QProcess>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <QRegularExpression>
#include <QStringList>
#endif

namespace bench
{

// ------------------------------------------------------------------------------ figures

inline FILE *g_figures = stdout;

// The program writes its diagnostic lines to standard output; the figures keep it for
// themselves. The windows run as started from the desktop, with no console: their
// diagnostic lines (one per received block when a console is attached) go to the null
// device, or to standard error with TVR_BENCH_DIAG=1.
inline void keepStdoutForFigures()
{
    std::fflush(stdout);
    const int fd = dup(STDOUT_FILENO);
    if (fd < 0) return;
    g_figures = fdopen(fd, "w");
    const int sink = qEnvironmentVariableIntValue("TVR_BENCH_DIAG") ? dup(STDERR_FILENO)
                                                                    : open("/dev/null", O_WRONLY);
    if (sink >= 0) {
        dup2(sink, STDOUT_FILENO);
        close(sink);
    }
}

// "name: value", the value with its unit (or "failed", "skipped").
inline void figure(const char *name, const QString &value)
{
    std::fprintf(g_figures, "%s: %s\n", name, qPrintable(value));
    std::fflush(g_figures);
}

inline void figure(const char *name, double value, const char *unit, int decimals = 0)
{
    std::fprintf(g_figures, "%s: %.*f %s\n", name, decimals, value, unit);
    std::fflush(g_figures);
}

// A run whose own checks failed has no figure.
inline void figureFailed(const char *name)
{
    figure(name, QStringLiteral("failed"));
}

// Offscreen, with a settings folder of its own, unless the caller chose otherwise. Made before
// the application and kept for as long as it runs.
class BenchEnvironment
{
public:
    BenchEnvironment()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (qEnvironmentVariableIsEmpty("TVR_SETTINGS_DIR"))
            qputenv("TVR_SETTINGS_DIR", m_settings.path().toLocal8Bit());
    }

private:
    QTemporaryDir m_settings;
};

// ------------------------------------------------------------------------------ measuring

// The calling thread's own processor time: other load on a shared machine does not count.
inline timespec threadCpuTime()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts;
}

inline double threadCpuSeconds()
{
    const timespec ts = threadCpuTime();
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

inline qint64 threadCpuNs()
{
    const timespec ts = threadCpuTime();
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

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
    // The meter's own timer, for whoever sorts the loop's timer events.
    const QTimer *timer() const { return &m_timer; }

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

// Runs the event loop until 'quietMs' pass without a new frame (and, given 'queue', with that
// queue empty at each look), or 'clock' reaches 'timeoutMs'.
inline void runUntilQuiet(const WinMain &win, int quietMs, const QElapsedTimer &clock,
                          qint64 timeoutMs, const RecvQueue *queue = nullptr)
{
    QElapsedTimer quiet;
    quiet.start();
    qint64 last = win.pkt_counter_rx;
    while (clock.elapsed() < timeoutMs && quiet.elapsed() < quietMs) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
        if (win.pkt_counter_rx != last || (queue && queue->size() > 0)) {
            last = win.pkt_counter_rx;
            quiet.start();
        }
    }
}

// Runs the event loop until the window's step sequences (the stop pause, a re-filter, the
// connection's open sequence, the close sequence) have ended; false after 'timeoutMs'.
inline bool waitSettled(const WinMain &win, int timeoutMs = 30000)
{
    QElapsedTimer t;
    t.start();
    while (win.isBusy() && t.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return !win.isBusy();
}

// The same, with 'timeoutMs' counted from now.
inline void runUntilQuiet(const WinMain &win, int quietMs, int timeoutMs)
{
    QElapsedTimer total;
    total.start();
    runUntilQuiet(win, quietMs, total, timeoutMs);
}

// ------------------------------------------------------------------------------ simulator
#ifdef TVR_GWSIM_PATH

// TVR_GWSIM, else the simulator built with the benchmarks.
inline QString simProgram()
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

// ------------------------------------------------------------------------------ namespace

// A fresh network namespace for this process and its children, with its loopback up. Must run
// before any thread starts, so that every thread of the program lives in it.
inline QString enterOwnNetworkNamespace()
{
    if (unshare(CLONE_NEWNET) != 0)
        return QStringLiteral("unshare(CLONE_NEWNET): %1")
            .arg(QString::fromLocal8Bit(strerror(errno)));
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return QStringLiteral("socket: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    QString error;
    if (ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) {
        error = QStringLiteral("SIOCGIFFLAGS lo: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    } else {
        ifr.ifr_flags |= IFF_UP;
        if (ioctl(fd, SIOCSIFFLAGS, &ifr) != 0)
            error =
                QStringLiteral("SIOCSIFFLAGS lo: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    }
    close(fd);
    return error;
}

// UDP receive-buffer overflows of this namespace (datagrams dropped at the socket).
inline qint64 udpRcvbufErrors()
{
    QFile f(QStringLiteral("/proc/net/snmp"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    QList<QByteArray> names;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (!line.startsWith("Udp: ")) continue;
        const QList<QByteArray> fields = line.mid(5).split(' ');
        if (names.isEmpty()) {
            names = fields;
            continue;
        }
        const int i = int(names.indexOf("RcvbufErrors"));
        return i >= 0 && i < fields.size() ? fields[i].toLongLong() : -1;
    }
    return -1;
}

#endif // TVR_GWSIM_PATH

} // namespace bench
