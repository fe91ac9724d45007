/*
 * Holds the messages read from DBC files and turns CAN frame payloads into signal values. The
 * parser fills a DbcDatabase through addMessage, addIssue and beginFile, and compiles each signal
 * into a byte index, a shift and a mask, so extract reads a signal with one 64-bit load plus at
 * most one more byte. decode and DbcSignalProbe::value first copy the payload into a zeroed
 * kDecodeBuffer-byte buffer, so loads past the frame's end read zeros. Messages are found through
 * a hash from identifier and extended flag to their index in the message vector.
 */
#include "core/dbc/DbcDatabase.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace
{

quint64 loadLe64(const quint8 *p)
{
    return qFromLittleEndian<quint64>(p);
}

quint64 loadBe64(const quint8 *p)
{
    return qFromBigEndian<quint64>(p);
}

// Frames carry at most 15 bytes and a database message at most 64; one byte more is read
// past a signal's first 8 bytes.
constexpr int kDecodeBuffer = 80;

} // namespace

bool DbcSignal::compile()
{
    if (length < 1 || startBit < 0) return false;
    // DBC numbers Motorola bits within each byte from 7 (most significant) down to 0; the
    // signal runs from its most significant bit towards higher bytes.
    const int first = littleEndian ? startBit : (startBit / 8) * 8 + (7 - startBit % 8);
    // first is the signal's first bit in one linear count: from bit 0 for Intel, and from the most
    // significant bit of byte 0 for Motorola. For example, Motorola start bit 12 (byte 1, bit 4)
    // gives 8 + 3 = 11. The signal's last bit must lie below 512.
    fits = first + length <= 64 * 8;
    if (!fits) return false;
    byteIndex = quint16(startBit / 8);
    // For Motorola the left shift drops the bits above the signal's top bit from the big-endian
    // word: start bit 12 gives 7 - 4 = 3.
    shift = quint8(littleEndian ? startBit % 8 : 7 - startBit % 8);
    // Longer signals (texts, blobs) are listed but not decoded.
    mask = length > 64 ? 0 : length == 64 ? ~quint64(0) : (quint64(1) << length) - 1;
    return true;
}

int DbcSignal::bytesSpanned() const
{
    if (littleEndian) return (startBit + length - 1) / 8 + 1;
    // msb equals compile()'s linear first bit. For example, Motorola start bit 12 with length 8
    // gives 11, ends at linear bit 18, covers bytes 0 to 2, and returns 3.
    const int msb = byteIndex * 8 + shift;
    return (msb + length - 1) / 8 + 1;
}

quint64 DbcSignal::extract(const quint8 *bytes) const
{
    const quint8 *p = bytes + byteIndex;
    if (littleEndian) {
        quint64 v = loadLe64(p) >> shift;
        // When the signal runs past the loaded word (shift + length > 64, e.g. shift 3 and length
        // 62), its missing high bits come from the ninth byte.
        if (shift + length > 64) v |= quint64(p[8]) << (64 - shift);
        return v & mask;
    }
    // The left shift drops the bits above the top bit and the right shift keeps the top length
    // bits, so no mask is applied; for lengths 1 to 64 neither shift reaches 64.
    quint64 v = (loadBe64(p) << shift) >> (64 - length);
    const int spill = shift + length - 64;
    // Leftover bits are the top bits of the ninth byte: shift 3 with length 63 takes 61 bits from
    // the word and the top 2 bits of p[8].
    if (spill > 0) v |= quint64(p[8]) >> (8 - spill);
    return v;
}

qint64 DbcSignal::rawInteger(quint64 bits) const
{
    if (!isSigned || length == 64) return qint64(bits);
    const int up = 64 - length;
    // The sign bit is moved to bit 63 and shifted back arithmetically: 4 bits of 0xF give -1, and
    // 0x7 gives 7.
    return qint64(bits << up) >> up;
}

double DbcSignal::rawValue(quint64 bits) const
{
    double raw;
    switch (valueType) {
    case Float32: {
        const quint32 b = quint32(bits);
        float f;
        std::memcpy(&f, &b, 4);
        raw = f;
        break;
    }
    case Float64:
        std::memcpy(&raw, &bits, 8);
        break;
    default:
        raw = isSigned ? double(rawInteger(bits)) : double(bits);
        break;
    }
    return raw;
}

const QString *DbcSignal::valueText(qint64 raw) const
{
    // The binary search relies on the table being sorted by raw value; when a raw value repeats,
    // it finds the first entry.
    const auto it = std::lower_bound(values.begin(), values.end(), raw,
                                     [](const auto &e, qint64 r) { return e.first < r; });
    return it != values.end() && it->first == raw ? &it->second : nullptr;
}

void DbcDatabase::decode(const DbcMessage &msg, const CanFrame &frame, DbcValue *out)
{
    // Zero-filled, so a signal reaching past frame.len reads zero bits for the bytes the frame
    // lacks.
    quint8 buf[kDecodeBuffer] = {};
    std::memcpy(buf, frame.data, frame.len);
    quint64 muxBits = 0;
    if (msg.muxIndex >= 0) muxBits = msg.signalList[size_t(msg.muxIndex)].extract(buf);
    const size_t n = msg.signalList.size();
    for (size_t i = 0; i < n; ++i) {
        const DbcSignal &s = msg.signalList[i];
        DbcValue &v = out[i];
        // Without a multiplexer, muxBits stays 0, so a multiplexed signal with muxValue 0 still
        // counts as present. Entries marked absent keep their earlier bits and physical values.
        v.present = s.decodable() && (s.mux != DbcSignal::Multiplexed || s.muxValue == muxBits);
        if (!v.present) continue;
        v.bits = s.extract(buf);
        v.physical = s.physical(v.bits);
    }
}

DbcSignalProbe DbcSignalProbe::of(const DbcMessage &msg, int signalIndex)
{
    DbcSignalProbe p;
    p.signal = msg.signalList[size_t(signalIndex)];
    if (p.signal.mux == DbcSignal::Multiplexed && msg.muxIndex >= 0) {
        p.muxed = true;
        p.mux = msg.signalList[size_t(msg.muxIndex)];
    }
    return p;
}

std::optional<double> DbcSignalProbe::value(const CanFrame &frame) const
{
    // Unlike decode, a frame too short for the signal or its multiplexer gives no value instead of
    // zero-padded bits.
    if (frame.rmt || !signal.decodable() || signal.bytesSpanned() > frame.len) return std::nullopt;
    if (muxed && (!mux.decodable() || mux.bytesSpanned() > frame.len)) return std::nullopt;
    quint8 buf[kDecodeBuffer] = {};
    std::memcpy(buf, frame.data, frame.len);
    if (muxed && mux.extract(buf) != signal.muxValue) return std::nullopt;
    return signal.physical(signal.extract(buf));
}

bool DbcDatabase::loadFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        DbcIssue issue;
        issue.kind = DbcIssue::FileUnreadable;
        issue.file = path;
        issue.detail = f.errorString();
        addIssue(std::move(issue));
        return false;
    }
    loadBytes(f.readAll(), path);
    return true;
}

void DbcDatabase::clear()
{
    m_messages.clear();
    m_byKey.clear();
    m_issues.clear();
    m_files.clear();
}

const DbcMessage *DbcDatabase::findByName(const QString &name) const
{
    for (const DbcMessage &m : m_messages)
        if (m.name == name) return &m;
    return nullptr;
}

DbcMessage *DbcDatabase::addMessage(DbcMessage &&msg, const QString &file, int line,
                                    const QString &text)
{
    // key() sets bit 31 for extended identifiers, so an 11-bit and a 29-bit message with the same
    // number stay apart.
    const quint32 k = key(msg.id, msg.ext);
    if (m_byKey.contains(k)) {
        DbcIssue issue;
        issue.kind = DbcIssue::DuplicateMessage;
        issue.file = file;
        issue.line = line;
        issue.text = text;
        issue.detail = msg.name;
        addIssue(std::move(issue));
        return nullptr;
    }
    // The index is taken before push_back, so it equals the new element's position; the returned
    // pointer lasts only until the vector next grows.
    m_byKey.insert(k, int(m_messages.size()));
    m_messages.push_back(std::move(msg));
    return &m_messages.back();
}

DbcMessage *DbcDatabase::findMutable(quint32 id, bool ext)
{
    const auto it = m_byKey.constFind(key(id, ext));
    return it == m_byKey.constEnd() ? nullptr : &m_messages[size_t(it.value())];
}

DbcFileInfo &DbcDatabase::beginFile(const QString &path)
{
    m_files.push_back(DbcFileInfo{});
    m_files.back().path = path;
    return m_files.back();
}

QByteArray dbcNumberText(double v)
{
    char buf[64];
    // std::to_chars without a precision writes the shortest text that reads back to the same
    // double; no terminator is written, so the length comes from r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QByteArray(buf, int(r.ptr - buf));
}

void appendDbcDecoded(QByteArray &out, const DbcMessage &msg, const DbcValue *values)
{
    out += " :: ";
    out += msg.name.toUtf8();
    out += '(';
    bool first = true;
    for (size_t i = 0; i < msg.signalList.size(); ++i) {
        // Absent values are skipped, so a frame with none present yields the name and empty
        // parentheses.
        if (!values[i].present) continue;
        const DbcSignal &s = msg.signalList[i];
        if (!first) out += ", ";
        first = false;
        out += s.name.toUtf8();
        out += ": ";
        out += dbcNumberText(values[i].physical);
        if (!s.unit.isEmpty()) {
            out += ' ';
            out += s.unit.toUtf8();
        }
        // Value-table text is looked up only for integer signals, by the raw integer (signed or
        // unsigned as the signal is).
        if (s.valueType == DbcSignal::Integer) {
            if (const QString *t = s.valueText(s.rawInteger(values[i].bits))) {
                out += " \"";
                out += t->toUtf8();
                out += '"';
            }
        }
    }
    out += ')';
}
