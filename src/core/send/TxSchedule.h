#pragma once

#include "core/CanFrame.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

// One row of the transmit list.
struct TxRow {
    enum class Gen : quint8 { None = 0, Counter = 1, Xor = 2 };

    quint32 id = 0x100;
    bool ext = false;
    bool rmt = false;
    int len = 8;
    QByteArray data = QByteArray(8, '\0'); // 'len' bytes are sent; missing ones are 0
    quint32 cycleMs = 100;                 // 0: only on demand
    quint32 count = 0;                     // sends per start; 0: endless
    bool enabled = true;
    Gen gen = Gen::None;
    int genByte = 0; // the byte the counter or checksum goes into
    QString comment;

    bool operator==(const TxRow &o) const;
};

// Why a row cannot be sent (window text), or an empty text when it can.
QString txRowError(const TxRow &row);

// The small JSON file of the list (also the stored setting).
QByteArray txRowsToJson(const QList<TxRow> &rows);
// False with a reason in 'error' when the text is no list file; rows that fail txRowError
// are still returned, so they can be shown with their reason.
bool txRowsFromJson(const QByteArray &json, QList<TxRow> *rows, QString *error);

// Achieved cycle of a row, from the intervals between its scheduled sends.
struct TxCycleStats {
    quint64 intervals = 0;
    double meanMs = 0;
    double jitterMs = 0; // standard deviation of the interval
};

// A frame to send now, and the row it came from.
struct TxDue {
    int row = 0;
    CanFrame frame;
};

// The periodic sender: all rows on one precise timer that wakes for the earliest due row
// (a heap ordered by due time), not one timer per row. collectDue() is the whole schedule
// logic with the clock passed in; start() runs it on the timer and hands every wake's frames
// to the sink at once, so frames due together leave in one write.
class TxSchedule : public QObject
{
    Q_OBJECT

public:
    // Returns false when the write failed: the schedule then stops.
    using Sink = std::function<bool(const std::vector<TxDue> &)>;

    explicit TxSchedule(QObject *parent = nullptr);

    void setRows(const QList<TxRow> &rows); // stops a running schedule
    const QList<TxRow> &rows() const { return m_rows; }
    void setSink(Sink sink) { m_sink = std::move(sink); }
    // Called with each measured interval of a row (benchmarks).
    void setIntervalHook(std::function<void(int row, qint64 ns)> hook) { m_hook = std::move(hook); }

    // Clock-free core, for tests and start(). begin() makes every enabled, valid row with a
    // cycle due at 'nowNs' and clears the counts; collectDue() takes what is due by 'nowNs'.
    void begin(qint64 nowNs);
    void collectDue(qint64 nowNs, std::vector<TxDue> &out);
    // Next due time, or -1 when nothing is scheduled.
    qint64 nextDueNs() const;
    // The row's frame once, outside its cycle ("send now"); false for an invalid row.
    bool frameNow(int row, CanFrame *frame);

    void start();
    void stop();
    bool isRunning() const { return m_running; }
    bool sendNow(int row);

    quint64 sentCount(int row) const { return m_state.value(row).sent; }
    TxCycleStats cycleStats(int row) const;

signals:
    void stopped();     // the schedule ran out of rows or the write failed
    void sentChanged(); // counters moved (at most once per wake)

private:
    struct State {
        quint64 sent = 0;
        quint64 left = 0; // sends still to go in this run; 0 with 'endless'
        bool endless = false;
        bool active = false;
        qint64 dueNs = 0;
        qint64 lastNs = -1;
        quint8 counter = 0;
        quint64 n = 0;
        double sum = 0, sumSq = 0;
    };
    struct HeapItem {
        qint64 due;
        int row;
        bool operator>(const HeapItem &o) const { return due > o.due; }
    };

    CanFrame makeFrame(int row);
    void onTimer();
    void arm();

    QList<TxRow> m_rows;
    QList<State> m_state;
    std::vector<HeapItem> m_heap;
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_running = false;
    Sink m_sink;
    std::function<void(int, qint64)> m_hook;
    std::vector<TxDue> m_due;
};
