/*
 * Bounded FIFO of received items between the receive worker and the GUI thread, with every member
 * taking the one mutex. Producers push through tryPush or pushOrMerge, which both end in
 * pushLocked; when the queue is full, the refused item is counted in the loss totals instead.
 * itemsWaiting is emitted after the lock is released, and only when a push found the queue empty,
 * so one signal announces a run of items that the consumer then drains with takeUpTo or tryPop.
 */
#include "core/recv/RecvQueue.h"

#include <algorithm>

bool RecvQueue::pushLocked(RecvItem &&item, bool &wasEmpty)
{
    // At kCapacity (10000) items the new item is dropped, and its frame hint and byte count go
    // into the loss totals so that the loss can be reported.
    if (int(m_items.size()) >= kCapacity) {
        ++m_losses.queueItems;
        m_losses.queueFrames += item.frameHint;
        m_losses.queueBytes += item.bytes.size();
        return false;
    }
    wasEmpty = m_items.empty();
    m_items.push_back(std::move(item));
    m_peak = std::max(m_peak, int(m_items.size()));
    return true;
}

bool RecvQueue::tryPush(RecvItem &&item)
{
    bool wasEmpty = false;
    bool pushed;
    {
        QMutexLocker lock(&m_mutex);
        pushed = pushLocked(std::move(item), wasEmpty);
    }
    // The signal is sent outside the lock, so a directly connected slot that calls back into the
    // queue does not block on the non-recursive mutex.
    if (wasEmpty) emit itemsWaiting();
    return pushed;
}

namespace
{

void appendItem(RecvItem &to, RecvItem &&from)
{
    // A stream item keeps no offsets; a datagram item keeps one per datagram.
    const int base = int(to.bytes.size());
    // When either side carries offsets, the merged item needs one offset per datagram. For
    // example, 'to' with 10 bytes and no offsets plus 'from' with ends {4, 6} gives to.ends {10,
    // 14, 16}.
    if (!from.ends.empty() || !to.ends.empty()) {
        // The base > 0 test keeps an empty 'to' from gaining a zero-length datagram.
        if (to.ends.empty() && base > 0) to.ends.push_back(base);
        if (from.ends.empty()) {
            to.ends.push_back(base + int(from.bytes.size()));
        } else {
            for (int end : from.ends)
                to.ends.push_back(base + end);
        }
    }
    to.bytes.append(from.bytes);
    to.frameHint += from.frameHint;
    // to.idleNs stays: it is the idle time before the first bytes. The idle time between the
    // two reads is lost with the boundary, which the decoder then no longer sees either.
}

} // namespace

bool RecvQueue::pushOrMerge(RecvItem &&item, int mergeAbove)
{
    bool wasEmpty = false;
    bool pushed = true;
    {
        QMutexLocker lock(&m_mutex);
        RecvItem *last = m_items.empty() ? nullptr : &m_items.back();
        // A merge needs more than mergeAbove items waiting, neither item a failed read (an error
        // stays its own item), and a combined size within kMergeLimit (4 MiB); otherwise this is a
        // normal push that may drop.
        const bool merge = int(m_items.size()) > mergeAbove && item.error.isEmpty() && last &&
                           last->error.isEmpty() &&
                           last->bytes.size() + item.bytes.size() <= kMergeLimit;
        // A merge leaves wasEmpty false because the queue already held an item, so it sends no
        // signal and always reports success.
        if (merge)
            appendItem(*last, std::move(item));
        else
            pushed = pushLocked(std::move(item), wasEmpty);
    }
    if (wasEmpty) emit itemsWaiting();
    return pushed;
}

int RecvQueue::size() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_items.size());
}

int RecvQueue::takeUpTo(int max, std::vector<RecvItem> &out)
{
    QMutexLocker lock(&m_mutex);
    int n = 0;
    // A max of zero or less takes nothing and returns 0.
    while (n < max && !m_items.empty()) {
        out.push_back(std::move(m_items.front()));
        m_items.pop_front();
        ++n;
    }
    return n;
}

bool RecvQueue::tryPop(RecvItem &out)
{
    QMutexLocker lock(&m_mutex);
    if (m_items.empty()) return false;
    out = std::move(m_items.front());
    m_items.pop_front();
    return true;
}

void RecvQueue::clear()
{
    QMutexLocker lock(&m_mutex);
    m_items.clear();
    // The peak restarts here, but the loss counts survive until resetLosses.
    m_peak = 0;
}

int RecvQueue::peak() const
{
    QMutexLocker lock(&m_mutex);
    return m_peak;
}

RecvLosses RecvQueue::losses() const
{
    QMutexLocker lock(&m_mutex);
    return m_losses;
}

void RecvQueue::resetLosses()
{
    QMutexLocker lock(&m_mutex);
    m_losses = RecvLosses();
}

void RecvQueue::setKernelDrops(qint64 datagrams, qint64 frames, bool framesKnown)
{
    QMutexLocker lock(&m_mutex);
    // These are overwritten rather than added to, because the worker reports totals since
    // receiving started.
    m_losses.kernelDatagrams = datagrams;
    m_losses.kernelFrames = frames;
    m_losses.kernelFramesKnown = framesKnown;
}

void RecvQueue::setKernelDropsUncounted()
{
    QMutexLocker lock(&m_mutex);
    m_losses.kernelUncounted = true;
}
