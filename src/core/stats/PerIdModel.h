#pragma once

#include "core/stats/IdStats.h"
#include "core/filter/PktFilter.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

// The per-identifier view's model: one row per identifier and kind, over statistics that
// frames are folded into as they arrive. Frames go in at any rate; the model tells its views
// about them only in refresh(), which the view calls from a timer, so painting costs nothing
// per frame. Rows are shown when at least one of their frames passes the display filter;
// the figures of a shown row count all its frames.
class PerIdModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        ColId = 0,
        ColType,
        ColCount,
        ColLength,
        ColData,
        ColDir,
        ColCycleLast,
        ColCycleMin,
        ColCycleMean,
        ColCycleMax,
        ColFirst,
        ColLast,
        ColumnCount
    };
    enum Role {
        // quint32, on the data column: bit i set when data byte i changed within the
        // highlight window before the time of the last refresh.
        ChangedBytesRole = Qt::UserRole + 1,
    };

    explicit PerIdModel(QObject *parent = nullptr);

    void addFrame(const CanFrame &frame) { m_stats.add(frame); }
    void addFrames(const CanFrame *frames, qsizetype n) { m_stats.add(frames, n); }
    // Forgets every identifier (the table's clear and a load).
    void clear();
    const IdStats &stats() const { return m_stats; }

    // Brings the views up to date: rows for new identifiers, the sort order, every cell.
    // 'now' is the frames' clock; bytes changed less than highlightWindow() before it are
    // flagged.
    void refresh(double now);
    void setHighlightWindow(double seconds) { m_highlight = seconds; }
    double highlightWindow() const { return m_highlight; }

    void setFilter(const PktFilterState &filter);
    // Identifier text in decimal instead of the table's hexadecimal form.
    void setIdDecimal(bool decimal);

    // The statistics of a view row.
    const IdStatsEntry &entryAt(int row) const { return m_stats.at(m_rows[size_t(row)]); }
    // The view row of an identifier, or -1 when it has none (unknown, filtered or not yet
    // refreshed).
    int rowOf(quint32 id, bool ext) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Kept and applied again on every refresh; a column of -1 restores first-seen order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The header texts, ColumnCount of them; the view gives them (they are the window's).
    void setColumnTitles(const QStringList &titles);
    QString columnTitle(int column) const;
    // "RX", "TX" or "RX/TX" of a direction mask.
    static QString directionsText(quint8 dirs);

private:
    bool passesFilter(const IdStatsEntry &e) const;
    bool lessThan(int a, int b) const;
    void rebuildRows();
    void applySort();

    IdStats m_stats;
    QStringList m_titles;
    PktFilterState m_filter;
    bool m_idDecimal = false;
    double m_now = 0;
    double m_highlight = 1.0;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    std::vector<int> m_rows;  // entry index of each view row
    std::vector<int> m_rowOf; // view row of each entry, -1 when not shown
};
