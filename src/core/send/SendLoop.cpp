#include "core/send/SendLoop.h"

#include "core/SteadyClock.h"
#include "platform/PreciseWait.h"

#include <chrono>

SendLoop::SendLoop(QObject *parent) : QObject(parent) {}

SendLoop::~SendLoop()
{
    stop();
}

qint64 SendLoop::nowNs()
{
    return steadyNowNs();
}

void SendLoop::start(SendSource *source, FrameWriter *writer)
{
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
    if (!m_thread.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SendLoop::sendNow(int row)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_nowRows.push_back(row);
    }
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
    if (first) emit written();
}

void SendLoop::run()
{
    requestPreciseWakeups();
    std::vector<TxDue> due;
    std::vector<int> nowRows;
    m_source->begin(nowNs());
    End end = End::Done;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_stop) {
            end = End::Stopped;
            break;
        }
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
                lock.lock();
                break;
            }
            publish(at, due);
        }
        const bool failed = m_source->failed();
        const qint64 next = m_source->nextDueNs();

        lock.lock();
        if (failed) {
            end = End::SourceFailed;
            break;
        }
        if (m_stop || !m_nowRows.empty()) continue;
        if (next < 0) {
            end = End::Done;
            break;
        }
        const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(next));
        m_wake.wait_until(lock, deadline, [this] { return m_stop || !m_nowRows.empty(); });
    }
    lock.unlock();
    releasePreciseWakeups();
    m_end = end;
    m_running = false;
    if (end != End::Stopped) emit finished();
}
