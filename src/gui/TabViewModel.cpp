/*
 * A Qt table model over a fixed ring of FrameRow slots: row_n counts held rows and row_w is the
 * next write slot, so once full, table row r sits in slot (row_w + r) mod row_N. Per-slot shown
 * flags and a hidden count back an optional view list of slots in table order, read from
 * m_viewHead for m_viewRows entries; when mapped, view rows go through the list, otherwise view
 * rows are table rows. appendRows writes in place when all frames are shown, else appendFiltered
 * keeps the list; setRowShown edits it one row at a time, and a filter pass rebuilds it at once. A
 * mutex guards slots and list for readers.
 */
#include "gui/TabViewModel.h"

#include <QBrush>
#include <QMutexLocker>

#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>

// The capacity is clamped to 1..kMaxPktNumLimit, and every slot starts flagged shown, which
// appendFiltered relies on when it reads the flag of a slot it overwrites.
TabViewModel::TabViewModel(TableView *view, int capacity, const QStringList &titles,
                           QObject *parent)
    : QAbstractTableModel(parent), tabView(view), row_N(std::clamp(capacity, 1, kMaxPktNumLimit)),
      col_N(int(titles.size())), m_baseCols(col_N), col_name_list(titles), m_slots(size_t(row_N)),
      m_shown(size_t(row_N), quint8(1))
{
}

int TabViewModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid()) return 0;
    // Mapped, the view has as many rows as the list; otherwise every held row is shown.
    return m_mapped ? m_viewRows : row_n;
}

int TabViewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : col_N;
}

int TabViewModel::slotOf(int row) const
{
    // Before the ring is full, slots fill from 0, so slot equals row; once full, the oldest row is
    // at row_w. Example: row_N 5, row_w 3, row 3 gives slot 1.
    if (row_n < row_N) return row;
    const qint64 s = qint64(row_w) + row;
    return int(s >= row_N ? s - row_N : s);
}

int TabViewModel::tableRowOfSlot(int slot) const
{
    // Inverse of slotOf. Example: row_N 5, row_w 3, slot 1 gives row 1 + 2 = 3.
    if (row_n < row_N) return slot;
    return slot >= row_w ? slot - row_w : slot + (row_N - row_w);
}

int TabViewModel::slotOfView(int viewRow) const
{
    // The caller keeps viewRow below rowCount; there is no bounds check here.
    return m_mapped ? m_view[m_viewHead + size_t(viewRow)] : slotOf(viewRow);
}

// Binary search over count list entries from head, which are in table order; returns the first
// position whose table row is not below row, i.e. where that row is or would be inserted.
int TabViewModel::lowerBound(const std::vector<int> &list, size_t head, int count, int row) const
{
    int lo = 0;
    int hi = count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (tableRowOfSlot(list[head + size_t(mid)]) < row)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void TabViewModel::setFrameWords(const QString &std, const QString &ext, const QString &data,
                                 const QString &rmt)
{
    m_words[0] = std;
    m_words[1] = ext;
    m_words[2] = data;
    m_words[3] = rmt;
    // Own words are used only when one differs from the default texts; otherwise data leaves the
    // type and format cells to frameRowText.
    m_ownWords = std != frameTypeText(false) || ext != frameTypeText(true) ||
                 data != frameFormatText(false) || rmt != frameFormatText(true);
}

QVariant TabViewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= col_N) return QVariant();
    const bool last = index.column() == ColData;
    switch (role) {
    case Qt::DisplayRole: {
        // timeText takes the mutex itself, so it is called before this method locks.
        if (index.column() == ColTime && m_timeMode != TimeMode::Relative)
            return timeText(index.row());
        QMutexLocker lock(&mutex);
        const FrameRow &row = m_slots[size_t(slotOfView(index.row()))];
        // The column after the base columns exists only while a DBC database is set.
        if (index.column() == m_baseCols) return messageName(row);
        if (m_ownWords && index.column() == ColType) return m_words[row.ext ? 1 : 0];
        if (m_ownWords && index.column() == ColFormat) return m_words[row.rmt ? 3 : 2];
        return frameRowText(row, index.column());
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(last ? Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter)
                                        : Qt::Alignment(Qt::AlignCenter));
    case Qt::ForegroundRole:
        return last ? QVariant(QBrush(Qt::blue)) : QVariant();
    default:
        return QVariant();
    }
}

namespace
{

// A row's time in seconds: the Ethernet receive path keeps milliseconds.
double rowSeconds(const FrameRow &row)
{
    // Example: 1500 with one time decimal gives 1.5 s.
    return row.timeDecimals == 1 ? row.time / 1000.0 : row.time;
}

} // namespace

void TabViewModel::setTimeMode(TimeMode mode)
{
    if (mode == m_timeMode) return;
    m_timeMode = mode;
    // Only the same-identifier mode needs per-slot deltas; the other modes free them and reset the
    // tracker.
    if (mode == TimeMode::DeltaId) {
        rebuildSameIdDeltas();
    } else {
        m_sameIdDelta = std::vector<double>();
        m_deltas.clear();
    }
    // Only the time column and its header change with the mode.
    if (rowCount() > 0) emit dataChanged(index(0, ColTime), index(rowCount() - 1, ColTime));
    emit headerDataChanged(Qt::Horizontal, ColTime, ColTime);
}

void TabViewModel::rebuildSameIdDeltas()
{
    // Slots without a delta read NaN; rows are pushed oldest first, so each delta refers to the
    // previous held frame of the same identifier.
    m_sameIdDelta.assign(size_t(row_N), std::numeric_limits<double>::quiet_NaN());
    m_deltas.clear();
    for (int r = 0; r < row_n; ++r) {
        const FrameRow &row = m_slots[size_t(slotOf(r))];
        CanFrame f;
        f.id = row.id;
        f.ext = row.ext;
        f.time = rowSeconds(row);
        m_sameIdDelta[size_t(slotOf(r))] = m_deltas.push(f).sameId;
    }
}

void TabViewModel::pushSameIdDeltas(const std::vector<FrameRow> &rows, qint64 first)
{
    // Batch row i lands in slot (row_w + i) % row_N, before the append moves row_w.
    qint64 slot = (row_w + first) % row_N;
    // Rows before first are never written, so they get no delta.
    for (size_t i = size_t(first); i < rows.size(); ++i) {
        CanFrame f;
        f.id = rows[i].id;
        f.ext = rows[i].ext;
        f.time = rowSeconds(rows[i]);
        m_sameIdDelta[size_t(slot)] = m_deltas.push(f).sameId;
        if (++slot == row_N) slot = 0;
    }
}

QString TabViewModel::timeText(int viewRow) const
{
    QMutexLocker lock(&mutex);
    if (viewRow < 0 || viewRow >= rowCount()) return QString();
    const int slot = slotOfView(viewRow);
    const FrameRow &row = m_slots[size_t(slot)];
    switch (m_timeMode) {
    case TimeMode::Absolute: {
        // With no epoch callback or a zero epoch, the absolute mode falls back to the row's own
        // time text.
        const double epoch = m_epoch ? m_epoch() : 0.0;
        if (epoch == 0) break;
        return absoluteTimeText(epoch + rowSeconds(row));
    }
    case TimeMode::DeltaRow: {
        // The previous row shown: hidden frames are not rows.
        if (viewRow == 0) return QString();
        const FrameRow &previous = m_slots[size_t(slotOfView(viewRow - 1))];
        return timeColumnText(TimeMode::DeltaRow, rowSeconds(row) - rowSeconds(previous));
    }
    case TimeMode::DeltaId:
        // The vector is empty unless the same-identifier mode built it.
        return size_t(slot) < m_sameIdDelta.size()
                   ? timeColumnText(TimeMode::DeltaId, m_sameIdDelta[size_t(slot)])
                   : QString();
    case TimeMode::Relative:
        break;
    }
    return frameRowText(row, ColTime);
}

QVariant TabViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0) return QVariant();
    if (orientation == Qt::Horizontal) {
        if (section == ColTime && section < col_N && m_timeMode != TimeMode::Relative) {
            switch (m_timeMode) {
            case TimeMode::Absolute:
                return tr("时刻");
            case TimeMode::DeltaRow:
                return tr("行间隔(s)");
            default:
                return tr("同ID间隔(s)");
            }
        }
        // The name column's header; sections past the base columns have no title of their own.
        if (section == m_baseCols && section < col_N) return tr("报文名");
        return section < m_baseCols ? QVariant(col_name_list.at(section)) : QVariant();
    }
    // Vertical headers count view rows from 1.
    return QString::number(qint64(section) + 1);
}

QStringList TabViewModel::get_row_data(int row) const
{
    QMutexLocker lock(&mutex);
    // Takes a table row, not a view row.
    if (row < 0 || row >= row_n) return QStringList();
    return frameRowTexts(m_slots[size_t(slotOf(row))]);
}

const FrameRow &TabViewModel::rowAt(int row) const
{
    // Out-of-range rows get a shared empty row; no lock is taken here.
    static const FrameRow empty;
    if (row < 0 || row >= row_n) return empty;
    return m_slots[size_t(slotOf(row))];
}

int TabViewModel::tableRowOfView(int viewRow) const
{
    // -1 for view rows outside the view.
    if (viewRow < 0 || viewRow >= rowCount()) return -1;
    return tableRowOfSlot(slotOfView(viewRow));
}

QString TabViewModel::tableText(int row, int column) const
{
    QMutexLocker lock(&mutex);
    if (row < 0 || row >= row_n || column < 0 || column >= col_N) return QString();
    const FrameRow &r = m_slots[size_t(slotOf(row))];
    return column == m_baseCols ? messageName(r) : frameRowText(r, column);
}

QString TabViewModel::messageName(const FrameRow &row) const
{
    const DbcMessage *msg = m_dbc ? m_dbc->find(row.id, row.ext) : nullptr;
    return msg ? msg->name : QString();
}

void TabViewModel::setMessageNames(std::shared_ptr<const DbcDatabase> db)
{
    // An empty database counts as none, so no name column appears for it.
    if (db && db->isEmpty()) db.reset();
    const bool had = hasNameColumn();
    // The column is inserted or removed only when its presence changes; otherwise the names are
    // only re-read.
    if (db && !had) {
        beginInsertColumns(QModelIndex(), m_baseCols, m_baseCols);
        m_dbc = std::move(db);
        col_N = m_baseCols + 1;
        endInsertColumns();
    } else if (!db && had) {
        beginRemoveColumns(QModelIndex(), m_baseCols, m_baseCols);
        m_dbc.reset();
        col_N = m_baseCols;
        endRemoveColumns();
    } else {
        m_dbc = std::move(db);
        if (had && rowCount() > 0)
            emit dataChanged(index(0, m_baseCols), index(rowCount() - 1, m_baseCols));
    }
}

QVector<int> TabViewModel::add_row_data(const std::vector<FrameRow> &rows,
                                        const std::vector<char> *shown)
{
    return appendRows(rows, shown, false);
}

QVector<int> TabViewModel::add_row_data(std::vector<FrameRow> &&rows,
                                        const std::vector<char> *shown)
{
    return appendRows(rows, shown, true);
}

namespace
{

// Const batches are always copied; others are moved only when the rvalue overload asked for it.
template <typename Rows> void putRow(FrameRow &dst, Rows &rows, qint64 i, bool move)
{
    if constexpr (std::is_const_v<Rows>) {
        dst = rows[size_t(i)];
    } else {
        if (move)
            dst = std::move(rows[size_t(i)]);
        else
            dst = rows[size_t(i)];
    }
}

} // namespace

// Returns, for each batch row, its table row after the append, or -1 for a row that did not
// survive. Example: R 4 and a batch of 6 give -1, -1, 0, 1, 2, 3.
template <typename Rows>
QVector<int> TabViewModel::appendRows(Rows &rows, const std::vector<char> *shown, bool move)
{
    const qint64 n = qint64(rows.size());
    if (n == 0) return QVector<int>();
    const int R = row_N;
    const int c = row_n;
    const qint64 total = c + n;
    // Only the last R rows of an oversized batch survive; the others are never written.
    const qint64 first = n > R ? n - R : 0;
    // Deltas are pushed before writing, since pushSameIdDeltas places rows by the current row_w.
    if (m_timeMode == TimeMode::DeltaId) pushSameIdDeltas(rows, first);
    bool allShown = true;
    if (shown) {
        // Only rows that survive decide whether the filtered path is needed.
        for (qint64 i = first; i < n && allShown; ++i)
            allShown = (*shown)[size_t(i)] != 0;
    }

    if (m_mapped || !allShown) {
        appendFiltered(rows, shown, move);
    } else {
        // Every frame is shown and stays so: view rows are table rows.
        auto put = [&](qint64 i, qint64 slot) { putRow(m_slots[size_t(slot)], rows, i, move); };
        // While the ring fills, the slots below c still hold the rows the view shows; they
        // are rewritten only after the insert notice, so each notice sees a consistent table.
        const qint64 keepBelow = c < R ? c : 0;
        // The slot the first surviving row goes to, counted from the write position before it
        // moves.
        const qint64 firstSlot = (row_w + first) % R;
        for (qint64 i = first, slot = firstSlot; i < n; ++i) {
            if (slot >= keepBelow) put(i, slot);
            if (++slot == R) slot = 0;
        }
        const int finalW = int((row_w + n) % R);

        // The batch fits: a plain insert at the end, with the new slots already written.
        if (total <= R) {
            row_w = finalW;
            beginInsertRows(QModelIndex(), c, int(total - 1));
            row_n = int(total);
            endInsertRows();
        } else {
            // Example: R 4, c 2, row_w 2, n 3: batch rows go to slots 2, 3, 0; slot 0 is held
            // back, rows 2..3 are inserted, slot 0 is written, and finalW 1 makes table rows slots
            // 1, 2, 3, 0.
            if (c < R) {
                // Full with row_w 0 maps table row r to slot r: the old rows stay in place.
                beginInsertRows(QModelIndex(), c, R - 1);
                row_n = R;
                row_w = 0;
                endInsertRows();
                // Writes the slots held back in the first loop, now that the view has its full row
                // count.
                for (qint64 i = first, slot = firstSlot; i < n; ++i) {
                    if (slot < keepBelow) put(i, slot);
                    if (++slot == R) slot = 0;
                }
            }
            row_w = finalW;
            // Slots were rewritten in place; the view only needs to re-read its cells.
            emit dataChanged(index(0, 0), index(R - 1, col_N - 1));
        }
    }
    // rowCountChanged fires only when the number of held rows changed, not when a full ring only
    // turns over.
    if (row_n != c) emit rowCountChanged(row_n);
    scrollToLast();

    QVector<int> out;
    out.reserve(n);
    for (qint64 i = 0; i < n; ++i) {
        // Table rows of the batch counted back from the newest; rows past the front were dropped.
        const qint64 r = row_n - n + i;
        out << (r < 0 ? -1 : int(r));
    }
    return out;
}

template <typename Rows>
void TabViewModel::appendFiltered(Rows &rows, const std::vector<char> *shown, bool move)
{
    const qint64 n = qint64(rows.size());
    const int R = row_N;
    const int c = row_n;
    const qint64 total = c + n;
    const qint64 first = n > R ? n - R : 0;
    // Frames held now that leave the table: table rows 0 .. dropped - 1.
    const qint64 dropped = total > R ? std::min<qint64>(total - R, c) : 0;
    auto isShown = [&](qint64 i) { return !shown || (*shown)[size_t(i)] != 0; };

    // Unmapped means every row was shown, so the list is built from all table rows before any can
    // be dropped from it.
    if (!m_mapped) mapAllRows();
    const int v0 = m_viewRows;
    int k = 0; // view rows that leave with the dropped frames: the first ones
    // The list is in table order, so view rows of dropped frames are all at its front.
    while (k < v0 && tableRowOfSlot(m_view[m_viewHead + size_t(k)]) < dropped)
        ++k;
    int added = 0;
    for (qint64 i = first; i < n; ++i)
        added += isShown(i) ? 1 : 0;
    const int v1 = v0 - k + added;

    // The view's row count changes first, with the rows it keeps unchanged (the rows at the
    // end stand in for the new ones); then the cells move and the view re-reads them.
    int standIns = 0;
    // An empty view keeps no rows, so one insert notice wraps the whole write.
    const bool insertAround = v0 == 0 && v1 > 0;
    if (insertAround) {
        beginInsertRows(QModelIndex(), 0, v1 - 1);
    } else if (v1 > v0) {
        beginInsertRows(QModelIndex(), v0, v1 - 1);
        // Copies of the last entry pad the list to v1 so the view reads valid slots until the real
        // entries are written; they are cut off under the lock below.
        standIns = v1 - v0;
        const int last = m_view.back();
        m_view.insert(m_view.end(), size_t(standIns), last);
        m_viewRows = v1;
        endInsertRows();
    } else if (v1 < v0) {
        // Scrolled to the top before rows are removed; the reason is at rewindView.
        rewindView();
        beginRemoveRows(QModelIndex(), v1, v0 - 1);
        m_viewRows = v1;
        endRemoveRows();
    }

    {
        QMutexLocker lock(&mutex);
        m_view.resize(m_view.size() - size_t(standIns));
        // Dropped entries leave by moving the head instead of erasing from the front.
        m_viewHead += size_t(k);
        const qint64 firstSlot = (row_w + first) % R;
        for (qint64 i = first, slot = firstSlot; i < n; ++i) {
            putRow(m_slots[size_t(slot)], rows, i, move);
            // Slots that never held a frame are flagged shown, so a hidden flag here belongs
            // to a frame that leaves now.
            quint8 &flag = m_shown[size_t(slot)];
            if (!flag) --m_hiddenCount;
            const bool on = isShown(i);
            if (!on) ++m_hiddenCount;
            flag = on ? 1 : 0;
            if (on) m_view.push_back(int(slot));
            if (++slot == R) slot = 0;
        }
        // Before the ring is full, the write position is the row count.
        row_n = int(std::min<qint64>(total, R));
        row_w = int((row_w + n) % R);
        if (row_n < R) row_w = row_n;
        m_viewRows = v1;
        // The consumed prefix is erased only when past 4096 entries and over half the list, so
        // erasing stays rare.
        if (m_viewHead > 4096 && m_viewHead * 2 > m_view.size()) {
            m_view.erase(m_view.begin(), m_view.begin() + qptrdiff(m_viewHead));
            m_viewHead = 0;
        }
    }

    if (insertAround) {
        endInsertRows();
    } else if (v1 > 0 && (k > 0 || standIns > 0)) {
        emit dataChanged(index(k > 0 ? 0 : v0, 0), index(v1 - 1, col_N - 1));
    }
    // If this batch left every frame shown, the model goes back to view rows being table rows.
    unmapIfAllShown();
}

std::vector<int> TabViewModel::shownSlots() const
{
    std::vector<int> list;
    // The hidden count gives the exact size of the list.
    list.reserve(size_t(row_n - m_hiddenCount));
    const quint8 *flags = m_shown.data();
    auto scan = [&](int from, int to) {
        for (int s = from; s < to; ++s) {
            if (flags[s]) list.push_back(s);
        }
    };
    // Slots are listed in table order: once full, the oldest is at row_w.
    if (row_n < row_N) {
        scan(0, row_n);
    } else {
        scan(row_w, row_N);
        scan(0, row_w);
    }
    return list;
}

void TabViewModel::mapAllRows()
{
    // The view shows every table row; list them so that single rows can leave it.
    m_view.clear();
    m_view.reserve(size_t(row_n));
    for (int r = 0; r < row_n; ++r)
        m_view.push_back(slotOf(r));
    m_viewHead = 0;
    m_viewRows = row_n;
    m_mapped = true;
}

void TabViewModel::unmapIfAllShown()
{
    // With every frame shown the list is the table itself.
    if (m_mapped && !m_pass && m_hiddenCount == 0 && m_viewRows == row_n) {
        m_mapped = false;
        m_view.clear();
        m_view.shrink_to_fit();
        m_viewHead = 0;
        m_viewRows = 0;
    }
}

void TabViewModel::clear_all_data()
{
    if (row_n == 0) return;
    beginResetModel();
    row_n = 0;
    row_w = 0;
    // Flags are reset only if any were cleared, so later appends see every slot as shown.
    if (m_hiddenCount > 0) std::fill(m_shown.begin(), m_shown.end(), quint8(1));
    m_hiddenCount = 0;
    m_view.clear();
    m_viewHead = 0;
    m_viewRows = 0;
    // A pass in progress keeps the model mapped, as beginFilterPass requires.
    m_mapped = m_pass;
    m_deltas.clear();
    endResetModel();
    emit rowCountChanged(0);
}

void TabViewModel::setRowShown(int row, bool shown)
{
    if (row < 0 || row >= row_n) return;
    const int slot = slotOf(row);
    quint8 &flag = m_shown[size_t(slot)];
    if (bool(flag) == shown) return;
    flag = shown ? 1 : 0;
    m_hiddenCount += shown ? -1 : 1;
    // During a filter pass only the flag changes; endFilterPass rebuilds the list from all flags.
    if (m_pass) return;
    if (!m_mapped) mapAllRows(); // the view showed every row, this one included
    // The position where the row is in the list when hidden, or where it goes when shown.
    const int v = lowerBound(m_view, m_viewHead, m_viewRows, row);
    const auto at = m_view.begin() + qptrdiff(m_viewHead) + v;
    if (shown) {
        beginInsertRows(QModelIndex(), v, v);
        m_view.insert(at, slot);
        ++m_viewRows;
        endInsertRows();
        unmapIfAllShown();
    } else {
        beginRemoveRows(QModelIndex(), v, v);
        m_view.erase(at);
        --m_viewRows;
        endRemoveRows();
    }
}

bool TabViewModel::isRowShown(int row) const
{
    if (row < 0 || row >= row_n) return false;
    return m_shown[size_t(slotOf(row))] != 0;
}

void TabViewModel::beginFilterPass()
{
    if (m_pass) return;
    // Mapped first, so view rows stay valid while flags change without notices.
    if (!m_mapped) mapAllRows();
    m_pass = true;
}

void TabViewModel::endFilterPass()
{
    if (!m_pass) return;
    m_pass = false;
    std::vector<int> list = shownSlots();
    // A shorter list gets the view scrolled to the top before its layout changes.
    if (int(list.size()) < rowCount()) rewindView();

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes (selection, current cell) follow their frames; a hidden frame's go.
    const QModelIndexList from = persistentIndexList();
    std::vector<int> fromRows;
    fromRows.reserve(size_t(from.size()));
    // Table rows are read before the list is replaced, since tableRowOfView goes through the
    // current list.
    for (const QModelIndex &idx : from)
        fromRows.push_back(tableRowOfView(idx.row()));
    {
        QMutexLocker lock(&mutex);
        m_view = std::move(list);
        m_viewHead = 0;
        m_viewRows = int(m_view.size());
    }
    // May unmap, in which case a table row is also its view row below.
    unmapIfAllShown();
    QModelIndexList to;
    to.reserve(from.size());
    for (qsizetype i = 0; i < from.size(); ++i) {
        const int row = fromRows[size_t(i)];
        int v = -1;
        if (row >= 0 && isRowShown(row))
            v = m_mapped ? lowerBound(m_view, m_viewHead, m_viewRows, row) : row;
        to << (v >= 0 ? index(v, from[i].column()) : QModelIndex());
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TabViewModel::rewindView()
{
    // A view scrolled further down than its shorter table reaches finds no row at its top,
    // and then sizes its fitted columns by every row of the table; start it from the top.
    // Callers scroll to the newest row afterwards.
    if (tabView && tabView->model() == this) tabView->scrollToTop();
}

void TabViewModel::scrollToLast()
{
    // Only while following the newest row is enabled.
    if (m_followNewest && tabView && tabView->model() == this) tabView->scrollToBottom();
}
