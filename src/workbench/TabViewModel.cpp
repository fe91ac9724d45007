#include "workbench/TabViewModel.h"

#include "comn/TableView.h"

#include <QBrush>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

TabViewModel::TabViewModel(TableView *view, int capacity, const QStringList &titles,
                           QObject *parent)
    : QAbstractTableModel(parent),
      tabView(view),
      row_N(std::clamp(capacity, 1, kMaxPktNumLimit)),
      col_N(int(titles.size())),
      col_name_list(titles),
      m_slots(size_t(row_N)),
      m_shown(size_t(row_N), quint8(1))
{
}

int TabViewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : row_n;
}

int TabViewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : col_N;
}

int TabViewModel::slotOf(int viewRow) const
{
    if (row_n < row_N)
        return viewRow;
    const qint64 s = qint64(row_w) + viewRow;
    return int(s >= row_N ? s - row_N : s);
}

QVariant TabViewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= row_n || index.column() >= col_N)
        return QVariant();
    const bool last = index.column() == col_N - 1;
    switch (role) {
    case Qt::DisplayRole: {
        QMutexLocker lock(&mutex);
        return frameRowText(m_slots[size_t(slotOf(index.row()))], index.column());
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

QVariant TabViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return section < col_N ? QVariant(col_name_list.at(section)) : QVariant();
    return QString::number(qint64(section) + 1);
}

QStringList TabViewModel::get_row_data(int row) const
{
    QMutexLocker lock(&mutex);
    if (row < 0 || row >= row_n)
        return QStringList();
    return frameRowTexts(m_slots[size_t(slotOf(row))]);
}

const FrameRow &TabViewModel::rowAt(int viewRow) const
{
    static const FrameRow empty;
    if (viewRow < 0 || viewRow >= row_n)
        return empty;
    return m_slots[size_t(slotOf(viewRow))];
}

QVector<int> TabViewModel::add_row_data(const std::vector<FrameRow> &rows)
{
    return appendRows(rows, false);
}

QVector<int> TabViewModel::add_row_data(std::vector<FrameRow> &&rows)
{
    return appendRows(rows, true);
}

template <typename Rows>
QVector<int> TabViewModel::appendRows(Rows &rows, bool move)
{
    const qint64 n = qint64(rows.size());
    if (n == 0)
        return QVector<int>();
    const int R = row_N;
    const int c = row_n;
    const qint64 total = c + n;
    // Rows that leave the top of the view when the ring overflows; the survivors move up by
    // this much, so their hidden state has to move with them.
    const qint64 shift = total > R ? total - R : 0;
    std::vector<int> oldHidden;
    if (shift > 0 && c > 0 && m_hiddenCount > 0)
        oldHidden = hiddenViewRows();

    // Only the last R rows of an oversized batch survive; the others are never written.
    const qint64 first = n > R ? n - R : 0;
    auto put = [&](qint64 i, qint64 slot) {
        FrameRow &dst = m_slots[size_t(slot)];
        if constexpr (std::is_const_v<Rows>) {
            dst = rows[size_t(i)];
        } else {
            if (move)
                dst = std::move(rows[size_t(i)]);
            else
                dst = rows[size_t(i)];
        }
        if (!m_shown[size_t(slot)]) {
            m_shown[size_t(slot)] = 1;
            --m_hiddenCount;
        }
    };
    // While the ring fills, the slots below c still hold the rows the view shows; they are
    // rewritten only after the insert notice, so each notice sees a consistent table.
    const qint64 keepBelow = c < R ? c : 0;
    const qint64 firstSlot = (row_w + first) % R;
    for (qint64 i = first, slot = firstSlot; i < n; ++i) {
        if (slot >= keepBelow)
            put(i, slot);
        if (++slot == R)
            slot = 0;
    }
    const int finalW = int((row_w + n) % R);

    if (total <= R) {
        row_w = finalW;
        beginInsertRows(QModelIndex(), c, int(total - 1));
        row_n = int(total);
        endInsertRows();
        emit rowCountChanged(row_n);
    } else {
        if (c < R) {
            // Full with row_w 0 maps view row r to slot r: the old rows stay in place.
            beginInsertRows(QModelIndex(), c, R - 1);
            row_n = R;
            row_w = 0;
            endInsertRows();
            emit rowCountChanged(R);
            for (qint64 i = first, slot = firstSlot; i < n; ++i) {
                if (slot < keepBelow)
                    put(i, slot);
                if (++slot == R)
                    slot = 0;
            }
        }
        row_w = finalW;
        // Slots were rewritten in place; the view only needs to re-read its cells.
        emit dataChanged(index(0, 0), index(R - 1, col_N - 1));
        if (!oldHidden.empty())
            moveHiddenState(oldHidden, int(std::min<qint64>(shift, R)));
    }
    scrollToLast();

    QVector<int> out;
    out.reserve(n);
    for (qint64 i = 0; i < n; ++i) {
        const qint64 r = row_n - n + i;
        out << (r < 0 ? -1 : int(r));
    }
    return out;
}

std::vector<int> TabViewModel::hiddenViewRows() const
{
    // Scans the flag bytes a run at a time; called only while some frame is hidden.
    std::vector<int> rows;
    rows.reserve(size_t(m_hiddenCount));
    const int start = row_n < row_N ? 0 : row_w;
    auto scan = [&](int from, int to, int viewBase) {
        const quint8 *base = m_shown.data();
        const quint8 *p = base + from;
        const quint8 *end = base + to;
        while (p < end) {
            const void *hit = std::memchr(p, 0, size_t(end - p));
            if (!hit)
                break;
            const quint8 *h = static_cast<const quint8 *>(hit);
            rows.push_back(viewBase + int(h - base - from));
            p = h + 1;
        }
    };
    if (row_n < row_N) {
        scan(0, row_n, 0);
    } else {
        scan(start, row_N, 0);
        scan(0, start, row_N - start);
    }
    return rows;
}

void TabViewModel::moveHiddenState(const std::vector<int> &oldHidden, int shift)
{
    if (!tabView)
        return;
    // The view still hides the rows where the hidden frames were; each survivor now sits
    // 'shift' rows higher. Touch only rows whose state differs from what the view has.
    std::vector<int> newHidden;
    newHidden.reserve(oldHidden.size());
    for (int r : oldHidden) {
        if (r >= shift)
            newHidden.push_back(r - shift);
    }
    std::vector<int> touched;
    touched.reserve(oldHidden.size() + newHidden.size());
    std::set_union(oldHidden.begin(), oldHidden.end(), newHidden.begin(), newHidden.end(),
                   std::back_inserter(touched));
    for (int r : touched) {
        const bool hide = std::binary_search(newHidden.begin(), newHidden.end(), r);
        if (tabView->isRowHidden(r) != hide)
            tabView->setRowHidden(r, hide);
    }
}

void TabViewModel::clear_all_data()
{
    if (row_n == 0)
        return;
    beginResetModel();
    row_n = 0;
    row_w = 0;
    if (m_hiddenCount > 0)
        std::fill(m_shown.begin(), m_shown.end(), quint8(1));
    m_hiddenCount = 0;
    endResetModel();
    emit rowCountChanged(0);
}

void TabViewModel::setRowShown(int viewRow, bool shown)
{
    if (viewRow < 0 || viewRow >= row_n)
        return;
    quint8 &flag = m_shown[size_t(slotOf(viewRow))];
    if (bool(flag) != shown) {
        flag = shown ? 1 : 0;
        m_hiddenCount += shown ? -1 : 1;
    }
    if (tabView && tabView->isRowHidden(viewRow) == shown)
        tabView->setRowHidden(viewRow, !shown);
}

bool TabViewModel::isRowShown(int viewRow) const
{
    if (viewRow < 0 || viewRow >= row_n)
        return false;
    return m_shown[size_t(slotOf(viewRow))] != 0;
}

void TabViewModel::scrollToLast()
{
    if (tabView && tabView->model() == this)
        tabView->scrollToBottom();
}
