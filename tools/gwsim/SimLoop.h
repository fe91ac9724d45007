#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

// A poll(2) loop: file descriptors, one-shot timers on the monotonic clock, the control
// lines of standard input, and SIGTERM/SIGINT/SIGHUP turned into a clean stop. The simulator
// is single-threaded, so pacing and the order of events never depend on thread scheduling.
class SimLoop
{
public:
    using FdHandler = std::function<void(short revents)>;
    using Task = std::function<void()>;

    SimLoop();
    ~SimLoop();

    static int64_t nowNs();

    void watchFd(int fd, short events, FdHandler handler);
    void setFdEvents(int fd, short events);
    void unwatchFd(int fd);

    int at(int64_t dueNs, Task task);
    int after(double ms, Task task) { return at(nowNs() + int64_t(ms * 1e6), std::move(task)); }
    void cancel(int timerId);

    // Control lines without their line end. EOF ends the loop unless ignoreEof is set.
    void setLineHandler(std::function<void(const QByteArray &)> handler)
    {
        m_onLine = std::move(handler);
    }
    void setIgnoreEof(bool ignore) { m_ignoreEof = ignore; }

    // Runs until quit(), stdin EOF or a stop signal; returns the exit code.
    int run();
    void quit(int code, const QByteArray &reason = {});
    QByteArray stopReason() const { return m_stopReason; }

private:
    struct Watch {
        short events;
        uint64_t serial;
        FdHandler handler;
    };
    void readStdin();
    void runDueTimers();

    std::map<int, Watch> m_watches;
    uint64_t m_nextSerial = 1;
    std::map<std::pair<int64_t, int>, Task> m_timers;
    std::map<int, int64_t> m_timerDue;
    int m_nextTimerId = 1;
    std::function<void(const QByteArray &)> m_onLine;
    QByteArray m_stdinBuf;
    bool m_stdinOpen = true;
    bool m_ignoreEof = false;
    bool m_running = false;
    int m_exitCode = 0;
    QByteArray m_stopReason;
    int m_sigPipe[2] = {-1, -1};
};
