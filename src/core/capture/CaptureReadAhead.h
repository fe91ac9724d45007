#pragma once

#include "core/capture/CaptureFormat.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs a reader on a thread of its own, a few batches of frames ahead of the caller, so that
// parsing a file and what the caller does with its frames (rows, statistics) share the
// machine's cores. Give it a reader whose begin() on 'device' has succeeded; from then until
// the end is reached (or this object is gone) the reader and the device belong to the thread.
class CaptureReadAhead
{
public:
    struct Batch {
        std::vector<CanFrame> frames;
        std::vector<quint32> values; // perFrame of each frame, when given
        qint64 devicePos = 0;        // the device's position after the batch, for progress
    };
    // Work on each frame that needs nothing but the frame, done on the reading thread too.
    using PerFrame = std::function<quint32(const CanFrame &)>;
    // Work on each batch that needs nothing from the caller, done in file order on a thread
    // of its own beside the caller's; a batch is refilled once both are done with it.
    using BatchWork = std::function<void(const Batch &)>;

    CaptureReadAhead(CaptureReader &reader, QIODevice &device, int batchFrames = 4096,
                     PerFrame perFrame = {}, BatchWork batchWork = {});
    ~CaptureReadAhead(); // stops the threads without reading or working on
    CaptureReadAhead(const CaptureReadAhead &) = delete;
    CaptureReadAhead &operator=(const CaptureReadAhead &) = delete;

    // The next frames in file order; null once every frame has been handed out. The batch
    // stays valid until the next call.
    const Batch *next();
    // After next() gave null: End, or Error with the reader's error().
    CaptureReader::Step result() const { return m_result; }
    // After next() gave null: returns once batchWork has been through every batch.
    void finishWork();

private:
    static constexpr int kSlots = 4;
    void run();
    void work();
    // Frees slot 's' for the reader when the caller and the batch work are done with it.
    void release(int s);

    CaptureReader &m_reader;
    QIODevice &m_device;
    const int m_batchFrames;
    const PerFrame m_perFrame;
    const BatchWork m_batchWork;
    Batch m_slots[kSlots];
    bool m_full[kSlots] = {};
    bool m_taken[kSlots] = {};  // the caller has had the batch
    bool m_worked[kSlots] = {}; // the batch work has been through it
    int m_readAt = 0;           // the slot the caller takes next
    bool m_holding = false;     // the caller holds slot m_readAt - 1
    bool m_done = false;
    bool m_stop = false;
    CaptureReader::Step m_result = CaptureReader::End;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
    std::thread m_worker;
};
