#pragma once

#include "core/send/SendSource.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Runs a send schedule on a thread of its own: waits for the next due time (a sleep, then a
// short spin; see WakeMargin), takes every frame due then and writes them in one write.
// Whatever the window is doing, a send is never held up behind it. The thread hands back what it
// wrote through a guarded queue (takeWritten), announced with a queued signal; the window only
// edits, starts, stops and shows.
class SendLoop : public QObject
{
    Q_OBJECT

public:
    // The frames of one write and when it was made (steady clock, ns).
    struct Written {
        qint64 atNs = 0;
        std::vector<TxDue> frames;
    };
    enum class End { None, Stopped, Done, WriteFailed, SourceFailed };

    explicit SendLoop(QObject *parent = nullptr);
    ~SendLoop() override;

    // Starts a run of 'source' through 'writer'. Both belong to the thread until the run has
    // ended (isRunning() false, or stop() returned); its time zero is when the thread starts.
    void start(SendSource *source, FrameWriter *writer);
    // Ends the run after the write in progress (a write is never cut) and waits for the
    // thread. Safe to call when not running.
    void stop();
    bool isRunning() const { return m_running.load(); }
    // A row's frame outside its schedule, in the run's next write.
    void sendNow(int row);
    // Appends what was written since the last call, in order.
    void takeWritten(std::vector<Written> &out);
    // How the last run ended (None while running).
    End end() const { return m_end.load(); }

    // The loop's clock: the steady clock in ns.
    static qint64 nowNs();

signals:
    // Writes wait in takeWritten(); not repeated until they are taken.
    void written();
    // The run ended by itself: its schedule is over, or a write or the source failed.
    void finished();

private:
    void run();
    void publish(qint64 atNs, const std::vector<TxDue> &frames);

    SendSource *m_source = nullptr;
    FrameWriter *m_writer = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<End> m_end{End::None};

    std::mutex m_mutex; // guards m_stop and m_nowRows, and the thread's waits
    std::condition_variable m_wake;
    bool m_stop = false;
    std::vector<int> m_nowRows;
    std::atomic<bool> m_poked{false}; // m_stop or m_nowRows changed: ends a spin early

    std::mutex m_writtenMutex;
    std::vector<Written> m_written;
};
