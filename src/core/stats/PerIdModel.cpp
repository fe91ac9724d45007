#include "core/stats/PerIdModel.h"

#include "core/FrameRow.h"

#include <algorithm>
#include <cstring>

namespace
{

QString msText(double seconds)
{
    return QString::number(seconds * 1000.0, 'f', 3);
}

QString secondsText(double seconds)
{
    return QString::number(seconds, 'f', 3);
}

// Sort keys of the cycle columns: identifiers seen once sort before all others.
double cycleKey(const IdStatsEntry &e, int column)
{
    if (!e.hasCycle()) return -1.0;
    switch (column) {
    case PerIdModel::ColCycleLast:
        return e.cycleLast;
    case PerIdModel::ColCycleMin:
        return e.cycleMin;
    case PerIdModel::ColCycleMean:
        return e.cycleMean();
    default:
        return e.cycleMax;
    }
}

} // namespace

PerIdModel::PerIdModel(QObject *parent) : QAbstractTableModel(parent) {}

void PerIdModel::setColumnTitles(const QStringList &titles)
{
    m_titles = titles;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

QString PerIdModel::columnTitle(int column) const
{
    return column >= 0 && column < ColumnCount ? m_titles.value(column) : QString();
}

QString PerIdModel::directionsText(quint8 dirs)
{
    switch (dirs & 3) {
    case 1:
        return QStringLiteral("RX");
    case 2:
        return QStringLiteral("TX");
    case 3:
        return QStringLiteral("RX/TX");
    default:
        return QString();
    }
}

void PerIdModel::clear()
{
    beginResetModel();
    m_stats.clear();
    m_rows.clear();
    m_rowOf.clear();
    endResetModel();
}

bool PerIdModel::passesFilter(const IdStatsEntry &e) const
{
    for (int kind = 0; kind < 4; ++kind) {
        if ((e.kinds >> kind & 1) && isShowPkt(m_filter, kind >> 1, qint64(e.id), e.ext, kind & 1))
            return true;
    }
    return false;
}

void PerIdModel::refresh(double now)
{
    m_now = now;
    // A row never leaves before the filter changes: its kinds only grow. So only entries
    // not shown yet need the test.
    m_rowOf.resize(size_t(m_stats.size()), -1);
    std::vector<int> added;
    for (int i = 0; i < m_stats.size(); ++i) {
        if (m_rowOf[size_t(i)] < 0 && passesFilter(m_stats.at(i))) added.push_back(i);
    }
    if (!added.empty()) {
        const int first = int(m_rows.size());
        beginInsertRows(QModelIndex(), first, first + int(added.size()) - 1);
        for (int i : added) {
            m_rowOf[size_t(i)] = int(m_rows.size());
            m_rows.push_back(i);
        }
        endInsertRows();
    }
    if (m_sortColumn >= 0) applySort();
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, ColumnCount - 1));
}

void PerIdModel::rebuildRows()
{
    m_rows.clear();
    m_rowOf.assign(size_t(m_stats.size()), -1);
    for (int i = 0; i < m_stats.size(); ++i) {
        if (passesFilter(m_stats.at(i))) {
            m_rowOf[size_t(i)] = int(m_rows.size());
            m_rows.push_back(i);
        }
    }
}

void PerIdModel::setFilter(const PktFilterState &filter)
{
    beginResetModel();
    m_filter = filter;
    rebuildRows();
    if (m_sortColumn >= 0)
        std::stable_sort(m_rows.begin(), m_rows.end(),
                         [this](int a, int b) { return lessThan(a, b); });
    for (size_t r = 0; r < m_rows.size(); ++r)
        m_rowOf[size_t(m_rows[r])] = int(r);
    endResetModel();
}

void PerIdModel::setIdDecimal(bool decimal)
{
    if (decimal == m_idDecimal) return;
    m_idDecimal = decimal;
    if (!m_rows.empty()) emit dataChanged(index(0, ColId), index(int(m_rows.size()) - 1, ColId));
}

int PerIdModel::rowOf(quint32 id, bool ext) const
{
    const int i = m_stats.find(id, ext);
    return i >= 0 && size_t(i) < m_rowOf.size() ? m_rowOf[size_t(i)] : -1;
}

bool PerIdModel::lessThan(int a, int b) const
{
    const IdStatsEntry &x = m_stats.at(a);
    const IdStatsEntry &y = m_stats.at(b);
    int c = 0; // -1, 0, 1 as x sorts before, with or after y
    auto cmp = [](auto u, auto v) { return u < v ? -1 : (v < u ? 1 : 0); };
    switch (m_sortColumn) {
    case ColId:
        c = cmp(x.id, y.id);
        if (!c) c = cmp(x.ext, y.ext);
        break;
    case ColType:
        c = cmp(x.ext, y.ext);
        if (!c) c = cmp(x.id, y.id);
        break;
    case ColCount:
        c = cmp(x.count, y.count);
        break;
    case ColLength:
        c = cmp(x.len, y.len);
        break;
    case ColData: {
        const int n = std::min(x.len, y.len);
        const int m = n ? std::memcmp(x.data, y.data, size_t(n)) : 0;
        c = m ? (m < 0 ? -1 : 1) : cmp(x.len, y.len);
        break;
    }
    case ColDir:
        c = cmp(x.dirs, y.dirs);
        break;
    case ColCycleLast:
    case ColCycleMin:
    case ColCycleMean:
    case ColCycleMax:
        c = cmp(cycleKey(x, m_sortColumn), cycleKey(y, m_sortColumn));
        break;
    case ColFirst:
        c = cmp(x.first, y.first);
        break;
    case ColLast:
        c = cmp(x.last, y.last);
        break;
    default:
        break;
    }
    if (m_sortOrder == Qt::DescendingOrder) c = -c;
    // Ties keep first-seen order, so equal rows do not swap from one refresh to the next.
    return c ? c < 0 : a < b;
}

void PerIdModel::applySort()
{
    std::vector<int> order = m_rows;
    if (m_sortColumn < 0)
        std::sort(order.begin(), order.end());
    else
        std::sort(order.begin(), order.end(), [this](int a, int b) { return lessThan(a, b); });
    if (order == m_rows) return;

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    m_rows.swap(order);
    for (size_t r = 0; r < m_rows.size(); ++r)
        m_rowOf[size_t(m_rows[r])] = int(r);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &i : before) {
        // 'order' now holds the old rows: old view row -> entry -> new view row.
        after << index(m_rowOf[size_t(order[size_t(i.row())])], i.column());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void PerIdModel::sort(int column, Qt::SortOrder order)
{
    m_sortColumn = column >= 0 && column < ColumnCount ? column : -1;
    m_sortOrder = order;
    applySort();
}

int PerIdModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PerIdModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PerIdModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return QVariant();
    const IdStatsEntry &e = entryAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        break;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(index.column() == ColData
                                       ? Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter)
                                       : Qt::Alignment(Qt::AlignCenter));
    case ChangedBytesRole:
        return index.column() == ColData ? QVariant(e.changedMask(m_now, m_highlight)) : QVariant();
    default:
        return QVariant();
    }
    switch (index.column()) {
    case ColId:
        return frameIdText(e.id, e.ext, m_idDecimal);
    case ColType:
        return frameTypeText(e.ext);
    case ColCount:
        return QString::number(e.count);
    case ColLength:
        return QString::number(e.len);
    case ColData:
        return frameDataText(e.data, e.len);
    case ColDir:
        return directionsText(e.dirs);
    case ColCycleLast:
        return e.hasCycle() ? msText(e.cycleLast) : QString();
    case ColCycleMin:
        return e.hasCycle() ? msText(e.cycleMin) : QString();
    case ColCycleMean:
        return e.hasCycle() ? msText(e.cycleMean()) : QString();
    case ColCycleMax:
        return e.hasCycle() ? msText(e.cycleMax) : QString();
    case ColFirst:
        return secondsText(e.first);
    case ColLast:
        return secondsText(e.last);
    default:
        return QVariant();
    }
}

QVariant PerIdModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0) return QVariant();
    if (orientation == Qt::Horizontal)
        return section < ColumnCount ? QVariant(columnTitle(section)) : QVariant();
    return QString::number(qint64(section) + 1);
}
