/*
 * Reads frames ahead on a background thread into a ring of kSlots batches, optionally computing
 * one value per frame. An optional worker thread runs batchWork on each filled batch in slot
 * order, while the consumer pulls batches with next(). A slot is refilled only after release sees
 * both that the consumer has moved past it and that the worker has finished it. All slot flags are
 * guarded by m_mutex and signalled through one condition variable, m_changed.
 */
#include "core/capture/CaptureReadAhead.h"

#include <QIODevice>

#include <algorithm>

// batchFrames is raised to at least 1. The threads start last, because run and work use every
// member set before them.
CaptureReadAhead::CaptureReadAhead(CaptureReader &reader, QIODevice &device, int batchFrames,
                                   PerFrame perFrame, BatchWork batchWork)
    : m_reader(reader), m_device(device), m_batchFrames(std::max(1, batchFrames)),
      m_perFrame(std::move(perFrame)), m_batchWork(std::move(batchWork))
{
    for (Batch &b : m_slots) {
        b.frames.reserve(size_t(m_batchFrames));
        if (m_perFrame) b.values.reserve(size_t(m_batchFrames));
    }
    m_thread = std::thread([this] { run(); });
    if (m_batchWork) m_worker = std::thread([this] { work(); });
}

CaptureReadAhead::~CaptureReadAhead()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    // run checks m_stop only between batches, so the join waits for the batch being read to
    // finish.
    m_changed.notify_all();
    m_thread.join();
    if (m_worker.joinable()) m_worker.join();
}

void CaptureReadAhead::release(int s)
{
    // The slot is freed only once both the consumer has let go of it and batchWork is done with
    // it.
    if (m_taken[s] && m_worked[s]) m_full[s] = false;
}

void CaptureReadAhead::run()
{
    int writeAt = 0;
    CanFrame frame;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stop || !m_full[writeAt]; });
            if (m_stop) return;
        }
        // The slot is ours until it is marked full.
        Batch &b = m_slots[writeAt];
        b.frames.clear();
        b.values.clear();
        CaptureReader::Step step = CaptureReader::Frame;
        while (int(b.frames.size()) < m_batchFrames) {
            step = m_reader.next(frame);
            if (step != CaptureReader::Frame) break;
            b.frames.push_back(frame);
            if (m_perFrame) b.values.push_back(m_perFrame(frame));
        }
        // The device position just after the batch's last frame.
        b.devicePos = m_device.pos();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // An empty batch is not published; with m_done set, next() then returns null instead
            // of waiting.
            if (!b.frames.empty()) {
                m_full[writeAt] = true;
                m_taken[writeAt] = false;
                // Without batchWork the slot counts as worked at once, so only the consumer's
                // release is needed.
                m_worked[writeAt] = !m_batchWork;
                writeAt = (writeAt + 1) % kSlots;
            }
            if (step != CaptureReader::Frame) {
                m_result = step;
                m_done = true;
            }
        }
        m_changed.notify_all();
        if (step != CaptureReader::Frame) return;
    }
}

void CaptureReadAhead::work()
{
    for (int at = 0;; at = (at + 1) % kSlots) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            auto ready = [&] { return m_full[at] && !m_worked[at]; };
            m_changed.wait(lock, [&] { return m_stop || ready() || m_done; });
            // Slots fill in order: once reading is done, a slot not ready is past the last.
            if (m_stop || !ready()) return;
        }
        // Runs unlocked: the slot cannot be refilled until release frees it, and the consumer may
        // be reading the same batch at the same time.
        m_batchWork(m_slots[at]);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_worked[at] = true;
            release(at);
        }
        m_changed.notify_all();
    }
}

const CaptureReadAhead::Batch *CaptureReadAhead::next()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The batch returned by the previous call is given back here, so its pointer is invalid from
    // now on.
    if (m_holding) {
        const int held = (m_readAt + kSlots - 1) % kSlots;
        m_taken[held] = true;
        release(held);
        m_holding = false;
        m_changed.notify_all();
    }
    auto ready = [&] { return m_full[m_readAt] && !m_taken[m_readAt]; };
    // Returns null only once reading has ended and no filled, untaken slot remains.
    m_changed.wait(lock, [&] { return ready() || m_done; });
    if (!ready()) return nullptr;
    const Batch *b = &m_slots[m_readAt];
    m_readAt = (m_readAt + 1) % kSlots;
    m_holding = true;
    return b;
}

void CaptureReadAhead::finishWork()
{
    // Blocks until the worker returns, which happens on stop or after reading has ended and every
    // filled slot has been processed.
    if (m_worker.joinable()) m_worker.join();
}
