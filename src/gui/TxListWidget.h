#pragma once

#include "core/send/TxSchedule.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QWidget>

#include <vector>

class FrontEndPlug;
class QPushButton;
class QTableWidget;

// The transmit list tab: rows of periodic frames in a table, their buttons, and the
// schedule that sends them through the front end's burst encoder.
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

    TxListWidget(FrontEndPlug &plug, QWidget *parent = nullptr);

    // The rows as the table holds them (a row whose texts do not parse is disabled in the
    // copy and keeps its reason in the status column).
    QList<TxRow> rows() const;
    void setRows(const QList<TxRow> &rows);
    QByteArray toJson() const { return txRowsToJson(rows()); }

    TxSchedule &schedule() { return m_sched; }
    bool isRunning() const { return m_sched.isRunning(); }
    QTableWidget *table() const { return m_table; }

    void startAll();
    void stopAll();
    void sendNow(int row);
    bool exportTo(const QString &fileName, QString *error) const;
    bool importFrom(const QString &fileName, QString *error);

signals:
    // The frames one write carried, for the window's table and counters.
    void framesSent(const std::vector<TxDue> &frames);
    void rowsChanged();
    void message(const QString &text);

private:
    void addRow(const TxRow &row, int at = -1);
    TxRow readRow(int r, QString *error) const;
    // Marks every row valid or with its reason; returns the number of invalid enabled rows.
    int validate();
    bool sendFrames(const std::vector<TxDue> &due);
    void refreshCounters();
    void updateButtons();
    void moveRow(int delta);
    int currentRow() const;

    FrontEndPlug &m_plug;
    QTableWidget *m_table = nullptr;
    QPushButton *m_btnStart = nullptr;
    QPushButton *m_btnStop = nullptr;
    QList<QPushButton *> m_editButtons;
    TxSchedule m_sched;
    QElapsedTimer m_refreshed;
    QByteArray m_buf;
    bool m_loading = false;
};
