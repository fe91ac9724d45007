#pragma once

#include "core/SteadyClock.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <vector>

// One item from the receive worker: received bytes, or a failed read.
struct RecvItem {
    QByteArray bytes;
    QString error; // the system's text of a failed read; empty for bytes
    // Datagram transports: the end offset in 'bytes' of each datagram, in order. Empty for a
    // byte stream, and for a single datagram.
    std::vector<int> ends;
    // Monotonic time (ns, steadyNowNs) of the read that brought the first bytes;
    // -1 when unknown.
    qint64 arrivalNs = -1;
    // Frames the producer knows the bytes hold (datagram records); 0 when unknown. Counted as
    // lost when the item cannot be queued.
    int frameHint = 0;
    // Byte streams: how long the reader saw the port idle before these bytes, from the end of
    // its previous read (or flush) to the last moment it found nothing waiting; 0 when the
    // bytes were already waiting when it came back. Unlike the gap between read times this does
    // not grow while the reader is kept off the processor. -1 when unknown.
    qint64 idleNs = -1;

    int datagramCount() const
    {
        return ends.empty() ? (bytes.isEmpty() ? 0 : 1) : int(ends.size());
    }
};

// Now on the clock of RecvItem::arrivalNs.
inline qint64 recvClockNs()
{
    return steadyNowNs();
}

// Frames lost before the table, by cause; counts since the last reset(). Written by the
// worker, read by the GUI thread.
struct RecvLosses {
    qint64 kernelDatagrams = 0;     // dropped by the socket's full receive buffer
    qint64 kernelFrames = 0;        // the same in frames; equals kernelDatagrams when unknown
    bool kernelFramesKnown = false; // every datagram of the run had the same record count
    bool kernelUncounted =
        false;              // the system keeps no drop count (Winsock): the two above say nothing
    qint64 queueItems = 0;  // items the full queue could not take
    qint64 queueFrames = 0; // frames known to be in them
    qint64 queueBytes = 0;
};

// The queue length above which the worker merges what it reads into the last item: the
// receive back-off setting (ms) times 5 items, the level at which it once paused reading.
inline int recvMergeAbove(int recvTimeMs)
{
    return (recvTimeMs > 0 ? recvTimeMs : 1) * 5;
}

// Bounded FIFO between the receive worker and the GUI thread.
// Internally locked; safe to call from any thread. itemsWaiting() is emitted (from the
// pushing thread) when a push finds the queue empty, so a consumer sleeps while nothing comes.
class RecvQueue : public QObject
{
    Q_OBJECT

public:
    static constexpr int kCapacity = 10000;
    // Bytes one merged item may grow to.
    static constexpr int kMergeLimit = 4 * 1024 * 1024;

    // Puts without waiting; a full queue drops the item, counts it and returns false.
    bool tryPush(RecvItem &&item);
    // As tryPush, but when more than 'mergeAbove' items wait, the bytes are appended to the
    // last data item instead (up to kMergeLimit), so a slow consumer gets fewer, larger items
    // rather than a worker that stops reading.
    bool pushOrMerge(RecvItem &&item, int mergeAbove);
    int size() const;
    // Moves up to 'max' items to 'out' (appended) and returns how many were taken.
    int takeUpTo(int max, std::vector<RecvItem> &out);
    // Takes the oldest item; false when the queue is empty.
    bool tryPop(RecvItem &out);
    void clear();
    // Largest number of items waiting since the last clear().
    int peak() const;

    RecvLosses losses() const;
    void resetLosses();
    // The worker's report of the socket's drops since receiving started.
    void setKernelDrops(qint64 datagrams, qint64 frames, bool framesKnown);
    void setKernelDropsUncounted();

signals:
    void itemsWaiting();

private:
    bool pushLocked(RecvItem &&item, bool &wasEmpty);

    mutable QMutex m_mutex;
    std::deque<RecvItem> m_items;
    int m_peak = 0;
    RecvLosses m_losses;
};
