#pragma once

#include "workbench/FrameRow.h"

#include <QAbstractTableModel>
#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include <vector>

class TableView;

// Largest ring capacity the options accept. The slot array takes sizeof(FrameRow) (64) bytes
// a row and the view's row header about 12 more; 50 million rows come to about 3.8 GB, which
// leaves most of a 24 GiB machine to the rest, and keeps the table's total height (rows times
// a row height of up to 40 pixels) inside the view's 32-bit pixel coordinates.
constexpr int kMaxPktNumLimit = 50'000'000;

// The frame table: a ring of row_N compact frame rows allocated once. While it is not full,
// view row r is slot r; once full, view row r is slot (row_w + r) % row_N, so view row 0 is
// the oldest frame and the last view row the newest. Lives on the GUI thread.
class TabViewModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // 'view' may be null (tests); 'capacity' is clamped to 1..kMaxPktNumLimit.
    TabViewModel(TableView *view, int capacity, const QStringList &titles,
                 QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    int capacity() const { return row_N; }

    // The eight texts of a view row; empty beyond the rows held.
    QStringList get_row_data(int row) const;
    // The compact row behind a view row, for code that needs fields rather than texts;
    // an empty row beyond the rows held.
    const FrameRow &rowAt(int viewRow) const;

    // Appends a batch; returns each row's view row, or -1 for a row that a later row of the
    // same batch overwrote (a batch larger than the capacity). An empty batch does nothing.
    QVector<int> add_row_data(const std::vector<FrameRow> &rows);
    QVector<int> add_row_data(std::vector<FrameRow> &&rows);

    // Empties the table (a model reset) and emits rowCountChanged(0); nothing when empty.
    void clear_all_data();

    // Shows or hides the frame at a view row, in the view as well; the state stays with the
    // frame when a full ring moves it to another view row. Appended frames start shown.
    void setRowShown(int viewRow, bool shown);
    bool isRowShown(int viewRow) const;
    int hiddenRowCount() const { return m_hiddenCount; }

    // Guards cell reads and row copies.
    mutable QMutex mutex;

signals:
    void rowCountChanged(int count);

private:
    int slotOf(int viewRow) const;
    template <typename Rows>
    QVector<int> appendRows(Rows &rows, bool move);
    std::vector<int> hiddenViewRows() const;
    void moveHiddenState(const std::vector<int> &oldHidden, int shift);
    void scrollToLast();

    QPointer<TableView> tabView;
    int row_N = 1;
    int row_n = 0;
    int row_w = 0;
    int col_N = 0;
    QStringList col_name_list;
    std::vector<FrameRow> m_slots;
    std::vector<quint8> m_shown; // per slot: 1 shown, 0 hidden
    int m_hiddenCount = 0;       // slots with m_shown 0 among the rows held
};
