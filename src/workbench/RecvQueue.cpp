/*
 * Implements the bounded FIFO's operations. Each one holds the single mutex for its whole body, so
 * pushes and takes from different threads never interleave on the deque.
 */
#include "workbench/RecvQueue.h"

bool RecvQueue::tryPush(RecvItem &&item)
{
    QMutexLocker lock(&m_mutex);
    // At kCapacity items the new item is refused at once, so the pushing thread never blocks
    // waiting for a reader.
    if (int(m_items.size()) >= kCapacity)
        return false;
    m_items.push_back(std::move(item));
    return true;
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
    if (m_items.empty())
        return false;
    out = std::move(m_items.front());
    m_items.pop_front();
    return true;
}

void RecvQueue::clear()
{
    QMutexLocker lock(&m_mutex);
    m_items.clear();
}
