#pragma once

#include <QThread>

#include <atomic>

class ReceiveSource;
class RecvQueue;

// The receive worker: reads raw blocks from the transport into the queue, nothing else.
class RecvThread : public QThread
{
    Q_OBJECT

public:
    RecvThread(ReceiveSource &source, RecvQueue &queue);

    std::atomic<int> run_flag{0};
    std::atomic<int> exit_flag{0};

protected:
    void run() override;

private:
    ReceiveSource &m_source;
    RecvQueue &m_queue;
};
