/*
 * Backs a tree view: each top-level row is one IdStats entry, reached through m_rows (view row to
 * entry index) and m_rowOf (entry index to view row). With a database, each identifier row gets
 * one child row per signal, and a child's internal id is its entry index plus one. refresh() runs
 * in a fixed order: it appends rows for entries that newly pass the filter, looks up messages for
 * the entries not looked up yet, sorts again, reports every cell as changed, and then decodes.
 * decodeSignals() only walks the entries findMessages() has covered, up to m_looked, because it
 * reads their m_msgIndex slots. adoptStats(), setDatabase() and setFilter() each reset the model
 * and rebuild the tables that depend on entry indices.
 */
#include "core/stats/PerIdModel.h"

#include "core/FrameRow.h"

#include <algorithm>
#include <cstring>

namespace
{

QString msText(double seconds)
{
    // Seconds to milliseconds with three decimals: 0.0125 becomes "12.500".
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
        // Reached by ColCycleMax; lessThan passes only the four cycle columns.
        return e.cycleMax;
    }
}

} // namespace

PerIdModel::PerIdModel(QObject *parent) : QAbstractItemModel(parent) {}

void PerIdModel::setColumnTitles(const QStringList &titles)
{
    m_titles = titles;
    // Covers all ColumnCountDbc titles, including the database columns, whatever columnCount() is
    // at the moment.
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCountDbc - 1);
}

void PerIdModel::setTypeTexts(const QString &standard, const QString &extended)
{
    // Slot 0 is for standard and slot 1 for extended, as data() indexes them with e.ext. No signal
    // is emitted; the words show at the next dataChanged, which refresh() emits for every cell.
    m_typeTexts[0] = standard;
    m_typeTexts[1] = extended;
}

QString PerIdModel::columnTitle(int column) const
{
    // QStringList::value gives an empty string when fewer titles were set.
    return column >= 0 && column < ColumnCountDbc ? m_titles.value(column) : QString();
}

QString PerIdModel::directionsText(quint8 dirs)
{
    // Bit 0 is received and bit 1 sent; a mask of neither gives an empty text.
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
    IdStats none;
    // The old statistics end up in 'none' and are freed when it goes out of scope.
    adoptStats(none);
}

void PerIdModel::adoptStats(IdStats &stats)
{
    beginResetModel();
    m_stats.swap(stats);
    // Every table below holds entry indices of the old statistics, so all are emptied. Rows come
    // back at the next refresh(), and m_looked at 0 makes findMessages() start over.
    m_rows.clear();
    m_rowOf.clear();
    m_msgIndex.clear();
    m_decoded.clear();
    m_looked = 0;
    endResetModel();
}

void PerIdModel::setDatabase(std::shared_ptr<const DbcDatabase> db)
{
    beginResetModel();
    // An empty database counts as none, so columnCount() stays at ColumnCount.
    m_db = db && !db->isEmpty() ? std::move(db) : nullptr;
    m_msgIndex.clear();
    m_decoded.clear();
    m_looked = 0;
    // Runs inside the reset so names and signal values are there when the views rebuild.
    findMessages();
    decodeSignals();
    endResetModel();
}

void PerIdModel::findMessages()
{
    if (!m_db) return;
    // Keeps the slots already filled and gives -1 to new entries. Each entry is looked up once per
    // database because m_looked resumes where the last lookup stopped.
    m_msgIndex.resize(size_t(m_stats.size()), -1);
    for (; m_looked < m_stats.size(); ++m_looked) {
        const IdStatsEntry &e = m_stats.at(m_looked);
        if (const DbcMessage *msg = m_db->find(e.id, e.ext)) {
            // m_decoded grows in lookup order, so this is the position the push_back below takes.
            m_msgIndex[size_t(m_looked)] = int(m_decoded.size());
            Decoded d;
            d.msg = msg;
            // One value per signal, so decode() can write into values.data() by signal index.
            d.values.resize(msg->signalList.size());
            m_decoded.push_back(std::move(d));
        }
    }
}

// Each known identifier whose frames came since its last decoding, from the last data kept
// for it; its signal rows are told about the new values.
void PerIdModel::decodeSignals()
{
    if (!m_db) return;
    for (int i = 0; i < m_looked; ++i) {
        const int k = m_msgIndex[size_t(i)];
        if (k < 0) continue;
        const IdStatsEntry &e = m_stats.at(i);
        Decoded &d = m_decoded[size_t(k)];
        // Remote frames carry no data: until a data frame comes there is nothing to decode.
        if (d.count == e.count || !(e.kinds & 0b101)) continue;
        // For example, 5 frames at the last decoding and 7 now means new data to decode; equal
        // counts skip the work.
        d.count = e.count;
        CanFrame f;
        f.id = e.id;
        f.ext = e.ext;
        // The frame is rebuilt from the last data frame kept for the entry.
        f.setData(e.data, e.len);
        DbcDatabase::decode(*d.msg, f, d.values.data());
        // m_rowOf can be shorter than m_looked, as after a new database before any refresh. An
        // entry without a row has no child rows to report.
        const int row = size_t(i) < m_rowOf.size() ? m_rowOf[size_t(i)] : -1;
        if (row < 0 || d.values.empty()) continue;
        const QModelIndex parent = index(row, 0);
        // All signal rows of the identifier, across every database column.
        emit dataChanged(index(0, 0, parent),
                         index(int(d.values.size()) - 1, ColumnCountDbc - 1, parent));
    }
}

const DbcMessage *PerIdModel::messageAt(int row) const
{
    if (!m_db || row < 0 || row >= int(m_rows.size())) return nullptr;
    const int entry = m_rows[size_t(row)];
    // An entry added since the last lookup has no slot yet and counts as having no message.
    const int k = size_t(entry) < m_msgIndex.size() ? m_msgIndex[size_t(entry)] : -1;
    return k < 0 ? nullptr : m_decoded[size_t(k)].msg;
}

const DbcMessage *PerIdModel::messageOfSignal(const QModelIndex &index) const
{
    if (!isSignalIndex(index)) return nullptr;
    // The internal id minus one is the entry index; see index().
    const int k = m_msgIndex[size_t(index.internalId() - 1)];
    return k < 0 ? nullptr : m_decoded[size_t(k)].msg;
}

bool PerIdModel::passesFilter(const IdStatsEntry &e) const
{
    for (int kind = 0; kind < 4; ++kind) {
        // Bit 'kind' is 2 * direction + remote, as IdStats::add sets it: kind 3 is a sent remote
        // frame, so direction 1, remote true. The row passes if any combination seen passes.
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
        // New rows always go at the end; applySort() then moves them into place.
        beginInsertRows(QModelIndex(), first, first + int(added.size()) - 1);
        for (int i : added) {
            m_rowOf[size_t(i)] = int(m_rows.size());
            m_rows.push_back(i);
        }
        endInsertRows();
    }
    // Runs after the rows exist so that every entry has a slot before sorting by name and
    // decoding.
    findMessages();
    if (m_sortColumn >= 0) applySort();
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, columnCount() - 1));
    decodeSignals();
}

void PerIdModel::rebuildRows()
{
    m_rows.clear();
    // Every entry starts unshown, including those shown under the old filter.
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
    // Rows start in first-seen order. The sort runs inside the reset, so no persistent index needs
    // remapping.
    if (m_sortColumn >= 0)
        std::stable_sort(m_rows.begin(), m_rows.end(),
                         [this](int a, int b) { return lessThan(a, b); });
    // rebuildRows() numbered the rows before the sort; this renumbers them.
    for (size_t r = 0; r < m_rows.size(); ++r)
        m_rowOf[size_t(m_rows[r])] = int(r);
    endResetModel();
}

void PerIdModel::setIdDecimal(bool decimal)
{
    if (decimal == m_idDecimal) return;
    m_idDecimal = decimal;
    // Only the identifier column's text depends on this setting.
    if (!m_rows.empty()) emit dataChanged(index(0, ColId), index(int(m_rows.size()) - 1, ColId));
}

QModelIndex PerIdModel::index(int row, int column, const QModelIndex &parent) const
{
    // columnCount() depends on whether a database is set.
    if (row < 0 || column < 0 || column >= columnCount()) return QModelIndex();
    if (!parent.isValid())
        return row < int(m_rows.size()) ? createIndex(row, column, quintptr(0)) : QModelIndex();
    // rowCount() gives the message's signal count, and 0 under a signal, so signal rows have no
    // children.
    if (row >= rowCount(parent)) return QModelIndex();
    // A signal's row: its identifier's entry, plus one, as the internal id.
    return createIndex(row, column, quintptr(m_rows[size_t(parent.row())]) + 1);
}

QModelIndex PerIdModel::parent(const QModelIndex &child) const
{
    if (!isSignalIndex(child)) return QModelIndex();
    const int row = m_rowOf[size_t(child.internalId() - 1)];
    // The parent row follows the entry through m_rowOf; -1 means the entry is not shown.
    return row < 0 ? QModelIndex() : createIndex(row, 0, quintptr(0));
}

int PerIdModel::rowOf(quint32 id, bool ext) const
{
    const int i = m_stats.find(id, ext);
    // Before the next refresh() a new entry has no m_rowOf slot and counts as not shown.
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
        // memcmp compares bytes as unsigned; a shared prefix falls back to length, so 01 02 sorts
        // before 01 02 00.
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
    case ColName: {
        // Bounds checked for the same reason as in messageAt().
        const int kx = size_t(a) < m_msgIndex.size() ? m_msgIndex[size_t(a)] : -1;
        const int ky = size_t(b) < m_msgIndex.size() ? m_msgIndex[size_t(b)] : -1;
        // Identifiers no database knows after the named ones.
        c = cmp(kx < 0, ky < 0);
        if (!c && kx >= 0)
            c = m_decoded[size_t(kx)].msg->name.compare(m_decoded[size_t(ky)].msg->name);
        c = c < 0 ? -1 : (c > 0 ? 1 : 0);
        break;
    }
    default:
        break;
    }
    // Only the comparison is negated; ties still go by entry index, so first-seen order holds in
    // both directions.
    if (m_sortOrder == Qt::DescendingOrder) c = -c;
    // Ties keep first-seen order, so equal rows do not swap from one refresh to the next.
    return c ? c < 0 : a < b;
}

void PerIdModel::applySort()
{
    // Sorting a copy lets an unchanged order return without any layout signals.
    std::vector<int> order = m_rows;
    if (m_sortColumn < 0)
        std::sort(order.begin(), order.end());
    else
        std::sort(order.begin(), order.end(), [this](int a, int b) { return lessThan(a, b); });
    if (order == m_rows) return;

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Taken before the swap, while the persistent rows still refer to the old order.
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
    // Any column out of range becomes -1, meaning first-seen order.
    m_sortColumn = column >= 0 && column < columnCount() ? column : -1;
    m_sortOrder = order;
    applySort();
}

int PerIdModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid()) return int(m_rows.size());
    // Only column 0 of an identifier row has children.
    if (isSignalIndex(parent) || parent.column() != 0) return 0;
    const DbcMessage *msg = messageAt(parent.row());
    return msg ? int(msg->signalList.size()) : 0;
}

int PerIdModel::columnCount(const QModelIndex &) const
{
    return m_db ? ColumnCountDbc : ColumnCount;
}

QVariant PerIdModel::signalData(const QModelIndex &index) const
{
    const size_t entry = size_t(index.internalId() - 1);
    const Decoded &d = m_decoded[size_t(m_msgIndex[entry])];
    const DbcSignal &s = d.msg->signalList[size_t(index.row())];
    const DbcValue &v = d.values[size_t(index.row())];
    switch (index.column()) {
    case ColName:
        return s.name;
    case ColUnit:
        return s.unit;
    default:
        break;
    }
    // Name and unit show at once. Values stay blank until the first decoding, or when the decoder
    // marks the signal not present.
    if (!d.count || !v.present) return QString();
    switch (index.column()) {
    case ColValue:
        return QString::fromLatin1(dbcNumberText(v.physical));
    case ColValueText:
        // Value-table text exists only for integer signals and is looked up by the raw integer.
        if (s.valueType == DbcSignal::Integer) {
            if (const QString *t = s.valueText(s.rawInteger(v.bits))) return *t;
        }
        return QString();
    case ColRaw:
        return s.valueType == DbcSignal::Integer
                   ? QString::number(s.rawInteger(v.bits))
                   : QString::fromLatin1(dbcNumberText(s.rawValue(v.bits)));
    default:
        return QString();
    }
}

QVariant PerIdModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= columnCount()) return QVariant();
    if (isSignalIndex(index)) {
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(index.column() == ColName
                                           ? Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter)
                                           : Qt::Alignment(Qt::AlignCenter));
        return role == Qt::DisplayRole ? signalData(index) : QVariant();
    }
    // Identifier rows are bounds checked against the shown rows.
    if (index.row() >= rowCount()) return QVariant();
    const IdStatsEntry &e = entryAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        break;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(index.column() == ColData || index.column() == ColName
                                       ? Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter)
                                       : Qt::Alignment(Qt::AlignCenter));
    case ChangedBytesRole:
        // Uses the time of the last refresh. For example, byte 2 changed at 9.4, now is 10.0 and
        // the window is 1.0: 0.6 is under 1.0, so the mask is 0b100.
        return index.column() == ColData ? QVariant(e.changedMask(m_now, m_highlight)) : QVariant();
    default:
        return QVariant();
    }
    switch (index.column()) {
    case ColId:
        return frameIdText(e.id, e.ext, m_idDecimal);
    case ColType:
        return m_typeTexts[e.ext ? 1 : 0];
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
    case ColName: {
        const DbcMessage *msg = messageAt(index.row());
        return msg ? msg->name : QString();
    }
    default:
        return QString();
    }
}

QVariant PerIdModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0) return QVariant();
    if (orientation == Qt::Horizontal)
        return section < columnCount() ? QVariant(columnTitle(section)) : QVariant();
    // Row numbers are shown from 1; the qint64 keeps the addition from overflowing.
    return QString::number(qint64(section) + 1);
}
