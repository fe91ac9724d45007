#pragma once

#include <QThread>

#include <atomic>

class FrontEndPlug;
class RecvQueue;

// The receive worker: reads raw blocks from the transport into the queue, nothing else.
class RecvThread : public QThread
{
    Q_OBJECT

public:
    RecvThread(FrontEndPlug &plug, RecvQueue &queue);

    std::atomic<int> run_flag{0};
    std::atomic<int> exit_flag{0};

protected:
    void run() override;

private:
    FrontEndPlug &m_plug;
    RecvQueue &m_queue;
};
