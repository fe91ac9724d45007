#include "workbench/RecvThread.h"

#include "workbench/FrontEndPlug.h"
#include "workbench/RecvQueue.h"

RecvThread::RecvThread(FrontEndPlug &plug, RecvQueue &queue, const std::atomic<int> &recvTimeMs)
    : m_plug(plug), m_queue(queue), m_recvTimeMs(recvTimeMs)
{
    // The worker belongs to no window: it deletes itself once its loop has ended.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void RecvThread::run()
{
    while (!exit_flag.load()) {
        if (run_flag.load()) {
            // The transport's read waits a few milliseconds at most when nothing arrives.
            m_plug.read_from_net(m_queue, run_flag, exit_flag);
            const int backoff = m_recvTimeMs.load();
            if (m_queue.size() > backoff * 5)
                QThread::msleep(ulong(backoff));
        } else {
            QThread::msleep(10);
        }
    }
}
