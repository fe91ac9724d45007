#pragma once

#include "core/dbc/DbcDatabase.h"
#include "core/settings/SettingsKeys.h"

#include "gui/widgets/TableView.h"
#include "core/FrameRow.h"
#include "core/stats/TimeColumn.h"

#include <QAbstractTableModel>
#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

// The frame table: a ring of row_N compact frame rows allocated once. While it is not full,
// table row r is slot r; once full, table row r is slot (row_w + r) % row_N, so table row 0 is
// the oldest frame and the last table row the newest. Lives on the GUI thread.
//
// Every public row number below is a table row, hidden frames included. The view sees only
// the frames shown: while none is hidden its rows are the table rows; otherwise the model
// keeps the ring slots of the shown frames in table order and the view's rows are that list.
// Hiding a frame this way costs a flag, where hiding a view row costs the view a section
// update; a whole-table pass (the re-filter) re-lays the view out once at its end.
class TabViewModel : public QAbstractTableModel, public FilteredRows
{
    Q_OBJECT
public:
    // 'view' may be null (tests); 'capacity' is clamped to 1..kMaxPktNumLimit.
    TabViewModel(TableView *view, int capacity, const QStringList &titles,
                 QObject *parent = nullptr);

    // The view's rows: the frames shown.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    int capacity() const { return row_N; }
    // Frames held, shown or hidden.
    int tableRowCount() const { return row_n; }

    // The eight texts of a table row; empty beyond the rows held.
    QStringList get_row_data(int row) const;
    // The compact row behind a table row, for code that needs fields rather than texts;
    // an empty row beyond the rows held.
    const FrameRow &rowAt(int row) const;

    // Appends a batch; returns each row's table row, or -1 for a row that a later row of the
    // same batch overwrote (a batch larger than the capacity). An empty batch does nothing.
    // 'shown' (one flag per row, non-zero shown) sets each frame's visibility as it is added;
    // without it every frame starts shown.
    QVector<int> add_row_data(const std::vector<FrameRow> &rows,
                              const std::vector<char> *shown = nullptr);
    QVector<int> add_row_data(std::vector<FrameRow> &&rows,
                              const std::vector<char> *shown = nullptr);

    // Empties the table (a model reset) and emits rowCountChanged(0); nothing when empty.
    void clear_all_data();

    // Shows or hides the frame at a table row; the state stays with the frame when a full
    // ring moves it to another table row.
    void setRowShown(int row, bool shown);
    bool isRowShown(int row) const;
    int hiddenRowCount() const { return m_hiddenCount; }

    // A pass over many rows: between the two calls setRowShown only records each frame's
    // state and the view keeps what it showed (appended frames still follow their flags);
    // endFilterPass brings the view to the recorded states with one layout change, keeping
    // selected cells on frames that stay shown.
    void beginFilterPass();
    void endFilterPass();
    bool inFilterPass() const { return m_pass; }

    // FilteredRows: lets the view copy hidden frames inside a selected range.
    int tableRowOfView(int viewRow) const override;
    QString tableText(int row, int column) const override;

    // What the time column shows; only its text changes, rows keep their times. Absolute
    // needs the wall-clock seconds of table time 0 from 'epoch' (0: unknown, and the column
    // then shows the relative time).
    void setTimeMode(TimeMode mode);
    TimeMode timeMode() const { return m_timeMode; }
    void setEpochSource(std::function<double()> epoch) { m_epoch = std::move(epoch); }
    // The time column's text of a view row in the current mode.
    QString timeText(int viewRow) const;

    // The "报文名" column after the frame's columns: each row's message name, looked up by
    // identifier in 'db' as the cell is shown. Null (or an empty database) removes it.
    void setMessageNames(std::shared_ptr<const DbcDatabase> db);
    bool hasNameColumn() const { return col_N > m_baseCols; }
    int nameColumn() const { return m_baseCols; }

    // Appends scroll the view to the newest row unless held: a load appends in batches and
    // scrolls once at its end, since every scroll lays out the view's rows again.
    void setFollowNewest(bool follow) { m_followNewest = follow; }

    // Guards cell reads and row copies.
    mutable QMutex mutex;

    // The type and format words the cells show; the rows keep the core's own (a window in
    // another language than the captures').
    void setFrameWords(const QString &std, const QString &ext, const QString &data,
                       const QString &rmt);

signals:
    // The number of table rows (frames held) changed.
    void rowCountChanged(int count);

private:
    int slotOf(int row) const;
    int tableRowOfSlot(int slot) const;
    int slotOfView(int viewRow) const;
    // Position of table row 'row' in a slot list in table order: its index when listed,
    // otherwise where it would be inserted.
    int lowerBound(const std::vector<int> &list, size_t head, int count, int row) const;
    std::vector<int> shownSlots() const;
    void mapAllRows();
    void unmapIfAllShown();
    template <typename Rows>
    QVector<int> appendRows(Rows &rows, const std::vector<char> *shown, bool move);
    template <typename Rows>
    void appendFiltered(Rows &rows, const std::vector<char> *shown, bool move);
    void rewindView();
    QString messageName(const FrameRow &row) const;
    void scrollToLast();

    void pushSameIdDeltas(const std::vector<FrameRow> &rows, qint64 first);
    void rebuildSameIdDeltas();

    QPointer<TableView> tabView;
    int row_N = 1;
    int row_n = 0;
    int row_w = 0;
    int col_N = 0;
    int m_baseCols = 0; // the columns of 'titles'; col_N has the name column too
    QStringList col_name_list;
    QString m_words[4];      // standard, extended, data, remote
    bool m_ownWords = false; // m_words differ from the rows' words
    std::shared_ptr<const DbcDatabase> m_dbc;
    std::vector<FrameRow> m_slots;
    std::vector<quint8> m_shown; // per slot: 1 shown, 0 hidden
    int m_hiddenCount = 0;       // slots with m_shown 0 among the rows held
    bool m_followNewest = true;

    // The view's rows while mapped: slots m_view[m_viewHead ..] of m_viewRows frames.
    bool m_mapped = false;
    bool m_pass = false;
    std::vector<int> m_view;
    size_t m_viewHead = 0;
    int m_viewRows = 0;

    TimeMode m_timeMode = TimeMode::Relative;
    std::function<double()> m_epoch;
    // Per slot, seconds since the previous frame of the same identifier (NaN for none); kept
    // only in that mode, filled as rows are appended.
    std::vector<double> m_sameIdDelta;
    FrameTimeDeltas m_deltas;
};
