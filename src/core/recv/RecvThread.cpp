#include "core/recv/RecvThread.h"

#include "core/recv/ReceiveSource.h"
#include "core/recv/RecvQueue.h"

RecvThread::RecvThread(ReceiveSource &source, RecvQueue &queue) : m_source(source), m_queue(queue)
{
    // The worker belongs to no window: it deletes itself once its loop has ended.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void RecvThread::run()
{
    while (!exit_flag.load()) {
        if (run_flag.load()) {
            // The transport's read waits a few milliseconds at most when nothing arrives. It
            // never pauses while the queue has room: a gateway does not wait for us, so an
            // unread socket or port loses frames. A consumer that falls behind gets larger
            // items instead (see RecvQueue::pushOrMerge and recvMergeAbove).
            m_source.read_from_net(m_queue, run_flag, exit_flag);
        } else {
            QThread::msleep(10);
        }
    }
}
