#pragma once

// Watches the GUI thread's event loop through a short repeating timer: how often it turned,
// and the longest gap between two turns. A handler that sleeps or waits on the GUI thread
// shows as a gap as long as its wait.

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <functional>

class LoopWatch
{
public:
    explicit LoopWatch(int intervalMs = 5)
    {
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            longestGapMs = std::max(longestGapMs, now - m_last);
            m_last = now;
            ++turns;
            if (onTurn) onTurn();
        });
    }
    void start()
    {
        turns = 0;
        longestGapMs = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }

    int turns = 0;
    qint64 longestGapMs = 0;
    std::function<void()> onTurn; // runs on every turn seen

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
};
