#pragma once

#include "core/CanFrame.h"
#include "core/send/SendSource.h"

#include <QByteArray>
#include <QList>
#include "core/InputError.h"

#include <QString>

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
InputError txRowError(const TxRow &row);

// The small JSON file of the list (also the stored setting).
QByteArray txRowsToJson(const QList<TxRow> &rows);
// False with a reason in 'error' when the text is no list file; rows that fail txRowError
// are still returned, so they can be shown with their reason.
bool txRowsFromJson(const QByteArray &json, QList<TxRow> *rows, InputError *error);

// Achieved cycle of a row, from the intervals between its scheduled sends.
struct TxCycleStats {
    quint64 intervals = 0;
    double meanMs = 0;
    double jitterMs = 0; // standard deviation of the interval
};

// A row's sends: how many, and the achieved cycle from the times of its scheduled ones.
class TxRowMeter
{
public:
    void add(qint64 atNs, bool onDemand);
    quint64 sent() const { return m_sent; }
    TxCycleStats stats() const;

private:
    quint64 m_sent = 0;
    qint64 m_lastNs = -1;
    quint64 m_n = 0;
    double m_sum = 0, m_sumSq = 0;
};

// The periodic sender's schedule: all rows in a heap ordered by due time, so one wake takes
// every row due then, and frames due together leave in one write. The whole logic runs on a
// clock passed in (tests drive it); a SendLoop runs it on a thread of its own.
class TxSchedule : public SendSource
{
public:
    void setRows(const QList<TxRow> &rows);
    const QList<TxRow> &rows() const { return m_rows; }

    // begin() makes every enabled, valid row with a cycle due at 'nowNs' and clears the
    // counts; collectDue() takes what is due by 'nowNs'.
    void begin(qint64 nowNs) override;
    void collectDue(qint64 nowNs, std::vector<TxDue> &out) override;
    // Next due time, or -1 when nothing is scheduled.
    qint64 nextDueNs() const override;
    // The row's frame once, outside its cycle ("send now"); false for an invalid row.
    bool frameNow(int row, CanFrame *frame) override;

    quint64 sentCount(int row) const { return m_state.value(row).meter.sent(); }
    TxCycleStats cycleStats(int row) const { return m_state.value(row).meter.stats(); }

private:
    struct State {
        TxRowMeter meter;
        quint64 left = 0; // sends still to go in this run; 0 with 'endless'
        bool endless = false;
        bool active = false;
        qint64 dueNs = 0;
        quint8 counter = 0;
    };
    struct HeapItem {
        qint64 due;
        int row;
        bool operator>(const HeapItem &o) const { return due > o.due; }
    };

    CanFrame makeFrame(int row);

    QList<TxRow> m_rows;
    QList<State> m_state;
    std::vector<HeapItem> m_heap;
};
