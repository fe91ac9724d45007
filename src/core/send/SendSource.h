#pragma once

#include "core/CanFrame.h"

#include <QString>

#include <vector>

// A frame to send now, and the row of its schedule it came from.
struct TxDue {
    int row = 0;
    CanFrame frame;
    bool onDemand = false; // sent outside the row's cycle ("send now")
};

// What the sending loop runs: which frames are due when. Used by one thread at a time.
class SendSource
{
public:
    virtual ~SendSource() = default;
    // Time zero of a run, on the loop's clock (ns); the first frames are due then.
    virtual void begin(qint64 nowNs) = 0;
    // Appends the frames due by 'nowNs' that one write should carry.
    virtual void collectDue(qint64 nowNs, std::vector<TxDue> &out) = 0;
    // The next due time, or -1 when the run is over.
    virtual qint64 nextDueNs() const = 0;
    // A row's frame once, outside its schedule; false when there is no such row.
    virtual bool frameNow(int row, CanFrame *frame)
    {
        Q_UNUSED(row);
        Q_UNUSED(frame);
        return false;
    }
    // The run cannot go on (the file went bad).
    virtual bool failed() const { return false; }
};

// The transport the sending loop writes to. Safe to call from any thread: writes never
// interleave.
class FrameWriter
{
public:
    virtual ~FrameWriter() = default;
    // All frames in one write; false when it failed (the transport tells why).
    virtual bool writeFrames(const std::vector<TxDue> &frames) = 0;
};
