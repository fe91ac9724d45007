#pragma once

#include "core/FrameRow.h"
#include "core/dbc/DbcDatabase.h"
#include "core/filter/PktFilter.h"
#include "core/stats/IdStats.h"

#include <QAbstractItemModel>
#include <QStringList>

#include <memory>
#include <vector>

// The per-identifier view's model: one row per identifier and kind, over statistics that
// frames are folded into as they arrive. Frames go in at any rate; the model tells its views
// about them only in refresh(), which the view calls from a timer, so painting costs nothing
// per frame. Rows are shown when at least one of their frames passes the display filter;
// the figures of a shown row count all its frames.
//
// With a DBC database the model gains a name column and the signal columns, and the row of
// each identifier a database knows gets one child row per signal of its message. The signals
// are decoded in refresh() from the last data kept for the identifier, and only for those
// whose frames came since, so decoding costs nothing per frame.
class PerIdModel : public QAbstractItemModel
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
        ColumnCount,
        // With a database only: the message's name (on a signal's row, the signal's) and the
        // signal's physical value, unit, value-table text and raw value.
        ColName = ColumnCount,
        ColValue,
        ColUnit,
        ColValueText,
        ColRaw,
        ColumnCountDbc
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
    // Holds the frames folded into 'stats' (elsewhere, as a load does on a thread of its own)
    // in place of its own, which 'stats' gets.
    void adoptStats(IdStats &stats);
    const IdStats &stats() const { return m_stats; }
    // The database whose messages name the rows and whose signals become child rows; null
    // for none. Resets the model.
    void setDatabase(std::shared_ptr<const DbcDatabase> db);
    const DbcDatabase *database() const { return m_db.get(); }
    // The message of a view row, or null.
    const DbcMessage *messageAt(int row) const;
    // For a signal's child row: its identifier's row's message and the signal's index.
    bool isSignalIndex(const QModelIndex &index) const
    {
        return index.isValid() && index.internalId() != 0;
    }
    const DbcMessage *messageOfSignal(const QModelIndex &index) const;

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

    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Kept and applied again on every refresh; a column of -1 restores first-seen order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The header texts, ColumnCountDbc of them; the view gives them (they are the window's).
    void setColumnTitles(const QStringList &titles);
    // The type column's words for standard and extended identifiers (the window's).
    void setTypeTexts(const QString &standard, const QString &extended);
    QString columnTitle(int column) const;
    // "RX", "TX" or "RX/TX" of a direction mask.
    static QString directionsText(quint8 dirs);

private:
    // The signal values of an entry whose message the database holds.
    struct Decoded {
        const DbcMessage *msg = nullptr;
        quint64 count = 0; // frames of the entry when last decoded; 0: not yet
        std::vector<DbcValue> values;
    };
    void findMessages();
    void decodeSignals();
    QVariant signalData(const QModelIndex &index) const;

    bool passesFilter(const IdStatsEntry &e) const;
    bool lessThan(int a, int b) const;
    void rebuildRows();
    void applySort();

    IdStats m_stats;
    QStringList m_titles;
    QString m_typeTexts[2] = {frameTypeText(false), frameTypeText(true)};
    PktFilterState m_filter;
    bool m_idDecimal = false;
    double m_now = 0;
    double m_highlight = 1.0;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    std::vector<int> m_rows;  // entry index of each view row
    std::vector<int> m_rowOf; // view row of each entry, -1 when not shown
    std::shared_ptr<const DbcDatabase> m_db;
    std::vector<int> m_msgIndex; // per entry: index into m_decoded, -1 for none
    std::vector<Decoded> m_decoded;
    int m_looked = 0; // entries whose message was looked up
};
