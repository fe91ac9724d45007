#pragma once

#include <atomic>

class RecvQueue;

// What the receive worker reads from: a transport's read-once step.
class ReceiveSource
{
public:
    virtual ~ReceiveSource() = default;
    // Worker thread: reads what the transport has and queues at most one item; returns
    // whether it queued one. Waits a few milliseconds at most when nothing is there, and
    // notices the flags within that time.
    virtual int read_from_net(RecvQueue &queue, const std::atomic<int> &run_flag,
                              const std::atomic<int> &exit_flag) = 0;
};
