#pragma once

#include "core/replay/ReplayEngine.h"
#include "core/send/SendSource.h"

#include <atomic>
#include <functional>

// A capture file as a send schedule: the engine's frames at their due times, counted from the
// run's time zero, so the file's first frame leaves when the run starts and every later gap is
// kept. Frames the 'keep' test refuses are read and skipped. One write takes at most
// kMaxPerWrite frames, so a long late stretch still leaves in bounded writes (100 records are
// one datagram within an Ethernet frame).
class ReplaySource : public SendSource
{
public:
    static constexpr size_t kMaxPerWrite = 100;

    // Opens the file and reads its first frame; false with error() (also for a file without
    // frames: error() is then None).
    bool open(const QString &path, const ReplayEngine::Options &options,
              std::function<bool(const CanFrame &)> keep = {});

    void begin(qint64 nowNs) override;
    void collectDue(qint64 nowNs, std::vector<TxDue> &out) override;
    qint64 nextDueNs() const override;
    bool failed() const override { return bool(m_error); }
    CaptureError error() const { return m_error; }

    // Safe from any thread while a loop runs the source.
    qint64 framesRead() const { return m_read.load(); }
    // Time zero of the run on the loop's clock; -1 before it started.
    qint64 startNs() const { return m_startNs.load(); }

private:
    void readAhead();

    ReplayEngine m_engine;
    std::function<bool(const CanFrame &)> m_keep;
    CanFrame m_next;
    qint64 m_nextDue = -1; // of the frame read ahead, from time zero; -1 when none
    CaptureError m_error;
    std::atomic<qint64> m_read{0};
    std::atomic<qint64> m_startNs{-1};
};
