#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <deque>
#include <vector>

// One item from the receive worker: received bytes, or an error text.
struct RecvItem {
    QByteArray bytes;
    QString error;
};

// Bounded FIFO between the receive worker and the GUI thread.
// Internally locked; safe to call from any thread.
class RecvQueue
{
public:
    static constexpr int kCapacity = 10000;

    // Puts without waiting; a full queue drops the item and returns false.
    bool tryPush(RecvItem &&item);
    int size() const;
    // Moves up to 'max' items to 'out' (appended) and returns how many were taken.
    int takeUpTo(int max, std::vector<RecvItem> &out);
    // Takes the oldest item; false when the queue is empty.
    bool tryPop(RecvItem &out);
    void clear();

private:
    mutable QMutex m_mutex;
    std::deque<RecvItem> m_items;
};
