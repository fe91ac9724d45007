#include "core/capture/CaptureReadAhead.h"

#include <QIODevice>

#include <algorithm>

CaptureReadAhead::CaptureReadAhead(CaptureReader &reader, QIODevice &device, int batchFrames,
                                   PerFrame perFrame)
    : m_reader(reader), m_device(device), m_batchFrames(std::max(1, batchFrames)),
      m_perFrame(std::move(perFrame))
{
    for (Batch &b : m_slots) {
        b.frames.reserve(size_t(m_batchFrames));
        if (m_perFrame) b.values.reserve(size_t(m_batchFrames));
    }
    m_thread = std::thread([this] { run(); });
}

CaptureReadAhead::~CaptureReadAhead()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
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
        b.devicePos = m_device.pos();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!b.frames.empty()) {
                m_full[writeAt] = true;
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

const CaptureReadAhead::Batch *CaptureReadAhead::next()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_holding) {
        m_full[(m_readAt + kSlots - 1) % kSlots] = false;
        m_holding = false;
        m_changed.notify_all();
    }
    m_changed.wait(lock, [&] { return m_full[m_readAt] || m_done; });
    if (!m_full[m_readAt]) return nullptr;
    const Batch *b = &m_slots[m_readAt];
    m_readAt = (m_readAt + 1) % kSlots;
    m_holding = true;
    return b;
}
