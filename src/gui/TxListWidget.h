#pragma once

#include "core/send/SendLoop.h"
#include "core/send/TxSchedule.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QWidget>

#include <vector>

class GatewayDevice;
class QPushButton;
class QTableWidget;

// The transmit list tab: rows of periodic frames in a table, their buttons, and the
// schedule that a sending thread of its own runs through the front end's writer. The tab
// only edits the rows, starts and stops, and shows what was written.
class TxListWidget : public QWidget
{
    Q_OBJECT

public:
    enum Column {
        ColEnabled = 0,
        ColId,
        ColType,
        ColFormat,
        ColLen,
        ColData,
        ColCycle,
        ColCount,
        ColGen,
        ColGenByte,
        ColSent,
        ColMeasured,
        ColStatus,
        ColComment,
        ColumnCount
    };

    TxListWidget(GatewayDevice &dev, QWidget *parent = nullptr);

    // The rows as the table holds them (a row whose texts do not parse is disabled in the
    // copy and keeps its reason in the status column).
    QList<TxRow> rows() const;
    void setRows(const QList<TxRow> &rows);
    QByteArray toJson() const { return txRowsToJson(rows()); }

    bool isRunning() const { return m_loop.isRunning(); }
    QTableWidget *table() const { return m_table; }

    void startAll();
    void stopAll();
    void sendNow(int row);
    // The rows' counters take one write made at 'atNs' (the sending thread's writes go
    // through here).
    void countWritten(const std::vector<TxDue> &frames, qint64 atNs);
    bool exportTo(const QString &fileName, QString *error) const;
    bool importFrom(const QString &fileName, QString *error);

signals:
    // The frames one write carried and when it was made (SendLoop::nowNs()), for the
    // window's table, counters and views.
    void framesSent(const std::vector<TxDue> &frames, qint64 atNs);
    void runningChanged(bool running);
    void rowsChanged();
    void message(const QString &text);

private:
    void addRow(const TxRow &row, int at = -1);
    TxRow readRow(int r, QString *error) const;
    // Marks every row valid or with its reason; returns the number of invalid enabled rows.
    int validate();
    void takeWritten();
    void runEnded();
    void resetMeters();
    void refreshCounters();
    void updateButtons();
    void moveRow(int delta);
    int currentRow() const;

    GatewayDevice &m_dev;
    QTableWidget *m_table = nullptr;
    QPushButton *m_btnStart = nullptr;
    QPushButton *m_btnStop = nullptr;
    QList<QPushButton *> m_editButtons;
    TxSchedule m_sched;         // the sending thread's while it runs
    SendLoop m_loop;            // declared after the schedule: stopped before it goes
    QList<TxRowMeter> m_meters; // per row, from the writes made
    std::vector<SendLoop::Written> m_written;
    QElapsedTimer m_refreshed;
    bool m_runActive = false; // started and not yet stopped, as the window was told
    bool m_loading = false;
};
