/*
 * Runs a SendSource's schedule on a thread of its own and writes each turn's frames through a
 * FrameWriter. start() hands over the source and writer and launches run(). sendNow() and stop()
 * reach the thread only through m_mutex, m_wake and m_poked, so callers never wait behind a write.
 * Each turn writes queued on-demand rows and then due frames in one write, and queues the result
 * for takeWritten(). It then sleeps until shortly before the next due time and spins the rest.
 */
#include "core/send/SendLoop.h"

#include "core/SteadyClock.h"
#include "core/send/WakeMargin.h"
#include "platform/PreciseWait.h"

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace
{
// On x86 a pause hint eases each step of the spin in run(); elsewhere the spin just polls the
// clock.
inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}
} // namespace

SendLoop::SendLoop(QObject *parent) : QObject(parent) {}

SendLoop::~SendLoop()
{
    // Joins the thread before the members it uses are destroyed.
    stop();
}

qint64 SendLoop::nowNs()
{
    return steadyNowNs();
}

void SendLoop::start(SendSource *source, FrameWriter *writer)
{
    // Joins any earlier thread first: assigning to a joinable std::thread terminates the program.
    stop();
    m_source = source;
    m_writer = writer;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = false;
        m_nowRows.clear();
    }
    m_end = End::None;
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

void SendLoop::stop()
{
    // Never started, or already joined: nothing to do.
    if (!m_thread.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    // m_poked ends a spin and the notify ends a sleep; the thread then sees m_stop at the top of
    // its loop.
    m_poked.store(true);
    m_wake.notify_all();
    m_thread.join();
}

void SendLoop::sendNow(int row)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_nowRows.push_back(row);
    }
    m_poked.store(true);
    m_wake.notify_all();
}

void SendLoop::takeWritten(std::vector<Written> &out)
{
    const std::lock_guard<std::mutex> lock(m_writtenMutex);
    for (Written &w : m_written)
        out.push_back(std::move(w));
    m_written.clear();
}

void SendLoop::publish(qint64 atNs, const std::vector<TxDue> &frames)
{
    bool first;
    {
        const std::lock_guard<std::mutex> lock(m_writtenMutex);
        first = m_written.empty();
        m_written.push_back({atNs, frames});
    }
    // Only the write that finds the queue empty signals, so a reader that empties the queue on
    // each signal misses none.
    if (first) emit written();
}

void SendLoop::run()
{
    requestPreciseWakeups();
    std::vector<TxDue> due;
    std::vector<int> nowRows;
    WakeMargin margin;
    qint64 lastWriteNs = nowNs();
    m_source->begin(lastWriteNs);
    End end = End::Done;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_stop) {
            end = End::Stopped;
            break;
        }
        // Rows are taken under the lock and the rest of the turn runs unlocked, so sendNow() and
        // stop() never wait on the source or a write.
        nowRows.swap(m_nowRows);
        m_nowRows.clear();
        lock.unlock();

        due.clear();
        for (int row : nowRows) {
            TxDue d;
            d.row = row;
            d.onDemand = true;
            if (m_source->frameNow(row, &d.frame)) due.push_back(d);
        }
        nowRows.clear();
        m_source->collectDue(nowNs(), due);
        if (!due.empty()) {
            const qint64 at = nowNs();
            if (!m_writer->writeFrames(due)) {
                end = End::WriteFailed;
                // Relocked because the exit path after the loop unlocks.
                lock.lock();
                break;
            }
            publish(at, due);
            lastWriteNs = at;
        }
        const bool failed = m_source->failed();
        const qint64 next = m_source->nextDueNs();

        lock.lock();
        if (failed) {
            end = End::SourceFailed;
            break;
        }
        // A stop or row that arrived during the unlocked work is handled before any sleep.
        if (m_stop || !m_nowRows.empty()) continue;
        if (next < 0) {
            end = End::Done;
            break;
        }
        // Sleep to shortly before the due time, then spin to it: the sleep's own lateness
        // then does not reach the send.
        m_poked.store(false);
        // E.g. a worst recent lateness of 400 µs gives a margin of 400 + 100 + 50 = 550 µs; 100 ms
        // after the last write the quarter bound is 25 ms, so the sleep ends 550 µs before the due
        // time.
        const qint64 wakeNs = next - margin.marginNs(next - lastWriteNs);
        const auto wakeAt = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(wakeNs));
        // True only when woken for a stop or a row; a timeout falls through to the spin.
        if (m_wake.wait_until(lock, wakeAt, [this] { return m_stop || !m_nowRows.empty(); }))
            continue;
        lock.unlock();
        qint64 now = nowNs();
        margin.sleptLate(now - wakeNs);
        while (now < next && !m_poked.load(std::memory_order_relaxed)) {
            cpuRelax();
            now = nowNs();
        }
        lock.lock();
    }
    lock.unlock();
    releasePreciseWakeups();
    m_end = end;
    m_running = false;
    // A run ended by stop() emits nothing, since its caller asked for the end.
    if (end != End::Stopped) emit finished();
}
