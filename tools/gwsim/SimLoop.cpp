/*
 * Runs a single-threaded ppoll loop over watched descriptors, one-shot timers, standard input, and
 * a self-pipe that turns stop signals into readable bytes. Each pass first runs the due timers,
 * then rebuilds the poll list from the watches and waits no longer than the earliest timer. It
 * then dispatches the ready descriptors in list order. quit() only clears m_running, which the
 * loop checks between steps. Timers are keyed by (due time, id) so the earliest is first, and
 * m_timerDue lets cancel find a timer by its id alone.
 */
#include "SimLoop.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

// This is the write end of the self-pipe. It is global because the signal handler can reach only
// static state, and it is -1 when there is no pipe.
static int g_signalWriteFd = -1;

// The handler only writes one byte, because write can be called from a signal handler. A failed
// write on a full pipe still leaves a byte pending, so the stop is seen either way.
static void onStopSignal(int sig)
{
    const char c = char(sig);
    if (g_signalWriteFd >= 0) {
        const ssize_t r = ::write(g_signalWriteFd, &c, 1);
        (void)r;
    }
}

SimLoop::SimLoop()
{
    // Both ends are non-blocking: the handler never blocks, and the drain loop in run() ends once
    // the pipe is empty. If pipe() fails, the write end stays -1 and the handler writes nothing.
    if (::pipe(m_sigPipe) == 0) {
        for (int fd : m_sigPipe) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        g_signalWriteFd = m_sigPipe[1];
    }
    struct sigaction sa = {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
    // The kernel may defer a timed wake-up by the timer slack (50 us by default); paced
    // streams want their wake-ups where they asked for them.
    ::prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
    // A peer that went away must show as a failed write, not kill the simulator.
    ::signal(SIGPIPE, SIG_IGN);
}

SimLoop::~SimLoop()
{
    // The global is cleared before closing, so a late signal cannot write into a closed descriptor
    // or one whose number has been reused.
    g_signalWriteFd = -1;
    for (int fd : m_sigPipe) {
        if (fd >= 0) ::close(fd);
    }
}

int64_t SimLoop::nowNs()
{
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SimLoop::watchFd(int fd, short events, FdHandler handler)
{
    // Watching an fd again replaces its handler and gives it a new serial. A dispatch still
    // pending for the old watch is then skipped in run().
    m_watches[fd] = Watch{events, m_nextSerial++, std::move(handler)};
}

void SimLoop::setFdEvents(int fd, short events)
{
    auto it = m_watches.find(fd);
    if (it != m_watches.end()) it->second.events = events;
}

void SimLoop::unwatchFd(int fd)
{
    m_watches.erase(fd);
}

int SimLoop::at(int64_t dueNs, Task task)
{
    const int id = m_nextTimerId++;
    // Two timers with the same due time run in the order of their ids, which is the order of the
    // at() calls.
    m_timers.emplace(std::make_pair(dueNs, id), std::move(task));
    m_timerDue[id] = dueNs;
    return id;
}

void SimLoop::cancel(int timerId)
{
    auto it = m_timerDue.find(timerId);
    if (it == m_timerDue.end()) return;
    // An unknown id, or one whose timer already ran, is ignored.
    m_timers.erase(std::make_pair(it->second, timerId));
    m_timerDue.erase(it);
}

void SimLoop::quit(int code, const QByteArray &reason)
{
    if (!reason.isEmpty()) m_stopReason = reason;
    m_exitCode = code;
    m_running = false;
}

void SimLoop::runDueTimers()
{
    const int64_t now = nowNs();
    // now is read once per call, so a task that schedules a timer already due relative to it runs
    // in this same pass. The m_running check stops the remaining timers once a task calls quit.
    while (m_running && !m_timers.empty() && m_timers.begin()->first.first <= now) {
        auto it = m_timers.begin();
        // The task is moved out and erased before it runs. It can then call at() or cancel()
        // without touching the entry being run; cancelling its own id is a no-op.
        Task task = std::move(it->second);
        m_timerDue.erase(it->first.second);
        m_timers.erase(it);
        task();
    }
}

void SimLoop::readStdin()
{
    char buf[4096];
    const ssize_t n = ::read(0, buf, sizeof buf);
    // An interrupted or empty read is retried on the next poll.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // On EOF or a read error, a last line without a newline is still delivered. Standard input
    // then leaves the poll list.
    if (n <= 0) {
        m_stdinOpen = false;
        if (!m_stdinBuf.isEmpty() && m_onLine) m_onLine(m_stdinBuf);
        m_stdinBuf.clear();
        if (!m_ignoreEof) {
            m_stopReason = "stdin-eof";
            quit(0);
        }
        return;
    }
    m_stdinBuf.append(buf, n);
    qsizetype nl;
    // Checking m_running means lines that arrive after a "quit" in the same read are not handled.
    while (m_running && (nl = m_stdinBuf.indexOf('\n')) >= 0) {
        QByteArray line = m_stdinBuf.left(nl);
        m_stdinBuf.remove(0, nl + 1);
        // Lines ending in CRLF are accepted as well.
        if (line.endsWith('\r')) line.chop(1);
        if (m_onLine) m_onLine(line);
    }
}

int SimLoop::run()
{
    m_running = true;
    std::vector<pollfd> fds;
    std::vector<uint64_t> serials;
    while (m_running) {
        runDueTimers();
        if (!m_running) break;
        fds.clear();
        serials.clear();
        // The signal pipe is always first, with serial 0. Watch serials start at 1, so serial 0
        // marks the loop's own entries.
        fds.push_back(pollfd{m_sigPipe[0], POLLIN, 0});
        serials.push_back(0);
        for (const auto &w : m_watches) {
            fds.push_back(pollfd{w.first, w.second.events, 0});
            serials.push_back(w.second.serial);
        }
        // Standard input last: a datagram a test sent before its command is handled first.
        if (m_stdinOpen) {
            fds.push_back(pollfd{0, POLLIN, 0});
            serials.push_back(0);
        }
        // ppoll takes the wait in nanoseconds: with poll's milliseconds a paced stream
        // would leave in one lump per millisecond.
        timespec timeout = {0, 0};
        // With no timers the timeout stays null and ppoll waits indefinitely.
        timespec *timeoutP = nullptr;
        if (!m_timers.empty()) {
            // An overdue timer clamps to 0 and ppoll returns at once. A timer due in 1.5 ms gives
            // tv_sec 0 and tv_nsec 1500000.
            const int64_t wait = std::max<int64_t>(0, m_timers.begin()->first.first - nowNs());
            timeout.tv_sec = time_t(wait / 1000000000);
            timeout.tv_nsec = long(wait % 1000000000);
            timeoutP = &timeout;
        }
        const int r = ::ppoll(fds.data(), fds.size(), timeoutP, nullptr);
        if (r < 0) {
            // A signal interrupted the wait; its pipe byte shows up on the next pass.
            if (errno == EINTR) continue;
            m_stopReason = "poll-failed";
            quit(1);
            break;
        }
        for (size_t i = 0; i < fds.size() && m_running; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == m_sigPipe[0] && serials[i] == 0) {
                char c = 0;
                // All pending bytes are drained, so several signals count as one stop.
                while (::read(m_sigPipe[0], &c, 1) == 1) {
                }
                m_stopReason = "signal";
                quit(0);
                break;
            }
            if (fds[i].fd == 0 && serials[i] == 0) {
                readStdin();
                continue;
            }
            // A handler may have closed this descriptor and another may have reused its
            // number; the serial tells the two apart.
            auto it = m_watches.find(fds[i].fd);
            if (it == m_watches.end() || it->second.serial != serials[i]) continue;
            // The handler is copied because it may unwatch its own fd, which would destroy the
            // std::function stored in the map while it is still running.
            FdHandler h = it->second.handler;
            h(fds[i].revents);
        }
    }
    return m_exitCode;
}
