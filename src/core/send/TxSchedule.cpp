/*
 * Keeps the transmit list: checks rows, converts them to and from a small JSON text, and runs them
 * as the SendSource of a SendLoop. begin() resets every row's State and puts each runnable row in
 * a min-heap keyed by due time. collectDue() pops each entry due by the given time, builds its
 * frame with makeFrame() and pushes the row back one cycle later. Each State holds the remaining
 * count, due time, generated counter and a TxRowMeter, which collectDue() and frameNow() both
 * feed.
 */
#include "core/send/TxSchedule.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace
{

// A row due within this much is sent now rather than after another turn of the loop.
constexpr qint64 kEarlyNs = 50'000;
// Sends missed by at most this much are made up at once.
constexpr qint64 kCatchUpNs = 100'000'000;

// Gives the JSON text of a generator. None and any other value give "none", the text
// txRowsFromJson reads as no generator.
const char *genName(TxRow::Gen g)
{
    switch (g) {
    case TxRow::Gen::Counter:
        return "counter";
    case TxRow::Gen::Xor:
        return "xor";
    case TxRow::Gen::None:
        break;
    }
    return "none";
}

} // namespace

bool TxRow::operator==(const TxRow &o) const
{
    // Compares every field, comment included, so two rows differing only in their comment are
    // unequal.
    return id == o.id && ext == o.ext && rmt == o.rmt && len == o.len && data == o.data &&
           cycleMs == o.cycleMs && count == o.count && enabled == o.enabled && gen == o.gen &&
           genByte == o.genByte && comment == o.comment;
}

InputError txRowError(const TxRow &row)
{
    // Checks run in order and the first failure is returned. The data length is checked against 8
    // on its own, not against 'len'.
    if (!row.ext && row.id > CanFrame::kStdIdMask) return InputError{InputErrc::TxStdIdRange};
    if (row.ext && row.id > CanFrame::kExtIdMask) return InputError{InputErrc::TxExtIdRange};
    if (row.len < 0 || row.len > 8) return InputError{InputErrc::TxLength};
    if (row.data.size() > 8) return InputError{InputErrc::TxDataTooLong};
    // Generator rules apply only with a generator: e.g. len 8 with genByte 8 fails, because the
    // byte must lie inside the sent bytes.
    if (row.gen != TxRow::Gen::None) {
        if (row.rmt) return InputError{InputErrc::TxRemoteCounter};
        if (row.genByte < 0 || row.genByte >= row.len) return InputError{InputErrc::TxByteOutside};
    }
    return InputError{};
}

QByteArray txRowsToJson(const QList<TxRow> &rows)
{
    QJsonArray list;
    for (const TxRow &r : rows) {
        QJsonObject o;
        o.insert(QStringLiteral("id"), qint64(r.id));
        o.insert(QStringLiteral("ext"), r.ext);
        o.insert(QStringLiteral("rmt"), r.rmt);
        o.insert(QStringLiteral("len"), r.len);
        // Data is written as upper-case hex bytes separated by spaces, e.g. bytes 0x01 and 0xab
        // give "01 AB".
        o.insert(QStringLiteral("data"), QString::fromLatin1(r.data.toHex(' ').toUpper()));
        o.insert(QStringLiteral("cycle_ms"), qint64(r.cycleMs));
        o.insert(QStringLiteral("count"), qint64(r.count));
        o.insert(QStringLiteral("enabled"), r.enabled);
        o.insert(QStringLiteral("gen"), QLatin1String(genName(r.gen)));
        o.insert(QStringLiteral("gen_byte"), r.genByte);
        o.insert(QStringLiteral("comment"), r.comment);
        list.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("version"), 1);
    root.insert(QStringLiteral("rows"), list);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool txRowsFromJson(const QByteArray &json, QList<TxRow> *rows, InputError *error)
{
    // 'error' may be null. On any failure 'rows' is left as it was; it is assigned only after
    // every row has parsed.
    auto fail = [error](const InputError &why) {
        if (error) *error = why;
        return false;
    };
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError)
        return fail(InputError{InputErrc::TxJsonFormat, 0, 0, 0, pe.errorString()});
    const QJsonValue list = doc.object().value(QStringLiteral("rows"));
    // Both a non-object document and a missing or non-array "rows" give the same error.
    if (!doc.isObject() || !list.isArray()) return fail(InputError{InputErrc::TxNotList});

    QList<TxRow> out;
    const QJsonArray arr = list.toArray();
    for (int i = 0; i < arr.size(); ++i) {
        const QJsonObject o = arr.at(i).toObject();
        const int where = i + 1;
        // An absent key takes 'fallback'. A present one must be a JSON number that is a whole
        // value from 0 to 'max': 2.5, -1 and "5" are all rejected.
        auto number = [&](const char *key, qint64 fallback, qint64 max, qint64 *v) {
            const QJsonValue jv = o.value(QLatin1String(key));
            if (jv.isUndefined()) {
                *v = fallback;
                return true;
            }
            const double d = jv.toDouble(-1);
            if (!jv.isDouble() || d < 0 || d > double(max) || d != std::floor(d)) return false;
            *v = qint64(d);
            return true;
        };
        TxRow r;
        qint64 id = 0, len = 0, cycle = 0, count = 0, genByte = 0;
        // "id" must be present: without the explicit check, an absent id would take fallback 0.
        // "len" and "gen_byte" accept up to 15, so rows that txRowError rejects still load.
        if (!o.value(QStringLiteral("id")).isDouble() || !number("id", 0, 0xFFFFFFFFLL, &id) ||
            !number("len", 8, 15, &len) || !number("cycle_ms", 100, 3'600'000, &cycle) ||
            !number("count", 0, 0xFFFFFFFFLL, &count) || !number("gen_byte", 0, 15, &genByte))
            return fail(InputError{InputErrc::TxRowValue, where});
        // simplified() collapses runs of whitespace, so "01  AB" splits like "01 AB". Each token
        // must be one or two hex digits, so "1FF" is rejected.
        const QString dataText = o.value(QStringLiteral("data")).toString().simplified();
        QByteArray data;
        for (const QString &b : dataText.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            bool ok = false;
            const uint v = b.toUInt(&ok, 16);
            if (!ok || v > 0xFF || b.size() > 2)
                return fail(InputError{InputErrc::TxRowData, where});
            data.append(char(v));
        }
        const QString gen = o.value(QStringLiteral("gen")).toString(QStringLiteral("none"));
        if (gen == QLatin1String("counter"))
            r.gen = TxRow::Gen::Counter;
        else if (gen == QLatin1String("xor"))
            r.gen = TxRow::Gen::Xor;
        else if (gen != QLatin1String("none"))
            return fail(InputError{InputErrc::TxRowGen, where, 0, 0, gen});
        r.id = quint32(id);
        // Absent "ext" and "rmt" read as false, and an absent "enabled" as true.
        r.ext = o.value(QStringLiteral("ext")).toBool();
        r.rmt = o.value(QStringLiteral("rmt")).toBool();
        r.len = int(len);
        r.data = data;
        r.cycleMs = quint32(cycle);
        r.count = quint32(count);
        r.enabled = o.value(QStringLiteral("enabled")).toBool(true);
        r.genByte = int(genByte);
        r.comment = o.value(QStringLiteral("comment")).toString();
        out.append(r);
    }
    *rows = out;
    return true;
}

// ---------------------------------------------------------------- schedule

void TxSchedule::setRows(const QList<TxRow> &rows)
{
    // Clears the run state and every row's meter; the new rows are sent only after begin().
    m_heap.clear();
    m_rows = rows;
    m_state = QList<State>(rows.size());
}

void TxSchedule::begin(qint64 nowNs)
{
    m_heap.clear();
    m_state = QList<State>(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i) {
        const TxRow &r = m_rows[i];
        // Skipped: disabled rows, rows with cycle 0 (these are sent only through frameNow()) and
        // rows txRowError rejects. Every other row is first due at 'nowNs'.
        if (!r.enabled || r.cycleMs == 0 || txRowError(r)) continue;
        State &s = m_state[i];
        s.active = true;
        s.endless = r.count == 0;
        s.left = r.count;
        s.dueNs = nowNs;
        m_heap.push_back({nowNs, i});
    }
    // std::greater makes the heap a min-heap: the front is the earliest due time.
    std::make_heap(m_heap.begin(), m_heap.end(), std::greater<>());
}

CanFrame TxSchedule::makeFrame(int row)
{
    const TxRow &r = m_rows[row];
    State &s = m_state[row];
    CanFrame f;
    f.dir = CanFrame::Tx;
    f.id = r.id;
    f.ext = r.ext;
    f.rmt = r.rmt;
    // A remote frame carries no data; the row's length goes out only as its DLC.
    if (r.rmt) {
        f.len = 0;
        f.dlc = quint8(r.len);
    } else {
        // Data shorter than 8 bytes is padded with zeros, so the bytes past it are sent as 0.
        quint8 bytes[8] = {};
        std::copy_n(r.data.constData(), std::min<qsizetype>(r.data.size(), 8),
                    reinterpret_cast<char *>(bytes));
        if (r.gen == TxRow::Gen::Counter) {
            // The counter is per row and wraps from 255 to 0, since it is 8 bits. It also advances
            // for frames sent on demand.
            bytes[r.genByte] = s.counter++;
        } else if (r.gen == TxRow::Gen::Xor) {
            quint8 x = 0;
            // E.g. len 3 and genByte 2 with data 01 02: 01 ^ 02 = 03 goes into byte 2.
            for (int i = 0; i < r.len; ++i)
                if (i != r.genByte) x ^= bytes[i];
            bytes[r.genByte] = x;
        }
        f.setData(bytes, r.len);
    }
    return f;
}

void TxSchedule::collectDue(qint64 nowNs, std::vector<TxDue> &out)
{
    while (!m_heap.empty() && m_heap.front().due <= nowNs + kEarlyNs) {
        std::pop_heap(m_heap.begin(), m_heap.end(), std::greater<>());
        const HeapItem item = m_heap.back();
        m_heap.pop_back();
        State &s = m_state[item.row];
        // Entries of a row that is no longer active, or whose due time no longer matches its
        // State, are dropped without a frame.
        if (!s.active || s.dueNs != item.due) continue;
        out.push_back({item.row, makeFrame(item.row)});
        // The meter records the collect time, not the due time, so the cycle stats show when
        // frames actually went out.
        s.meter.add(nowNs, false);
        if (!s.endless && --s.left == 0) {
            s.active = false;
            continue;
        }
        const qint64 cycle = qint64(m_rows[item.row].cycleMs) * 1'000'000;
        // Keep the phase, and make up sends missed in a short stall (the count over a run
        // stays right); after a long one, go on from now instead of sending a lump.
        s.dueNs = nowNs - item.due > kCatchUpNs ? nowNs + cycle : item.due + cycle;
        m_heap.push_back({s.dueNs, item.row});
        std::push_heap(m_heap.begin(), m_heap.end(), std::greater<>());
    }
}

qint64 TxSchedule::nextDueNs() const
{
    // The front may be an entry that collectDue() will drop; the loop then wakes once for nothing.
    return m_heap.empty() ? -1 : m_heap.front().due;
}

bool TxSchedule::frameNow(int row, CanFrame *frame)
{
    // Enabled state and cycle are not checked, so disabled and cycle-0 rows can be sent this way.
    // It works before begin(), because setRows() sizes the states.
    if (row < 0 || row >= m_rows.size() || txRowError(m_rows[row])) return false;
    *frame = makeFrame(row);
    // Counted as sent, but not timed: an on-demand send leaves the cycle stats as they were.
    m_state[row].meter.add(0, true);
    return true;
}

void TxRowMeter::add(qint64 atNs, bool onDemand)
{
    ++m_sent;
    if (onDemand) return;
    // The first scheduled send only sets the time; each later one adds its interval in ms.
    if (m_lastNs >= 0) {
        const double ms = double(atNs - m_lastNs) * 1e-6;
        ++m_n;
        m_sum += ms;
        m_sumSq += ms * ms;
    }
    m_lastNs = atNs;
}

TxCycleStats TxRowMeter::stats() const
{
    TxCycleStats st;
    if (m_n == 0) return st;
    st.intervals = m_n;
    st.meanMs = m_sum / double(m_n);
    // Population standard deviation from the sums, as E[x²] − mean². E.g. intervals 10 and 12 ms
    // give a mean of 11 and 122 − 121 = 1, so a jitter of 1. The max keeps rounding from giving a
    // negative value under the root.
    st.jitterMs = std::sqrt(std::max(0.0, m_sumSq / double(m_n) - st.meanMs * st.meanMs));
    return st;
}
