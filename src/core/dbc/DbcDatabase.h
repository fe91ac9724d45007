#pragma once

#include "core/CanFrame.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// Signals of DBC databases: the parsed messages, each signal compiled into a few shifts and
// masks when it is added, and a decoder that allocates nothing per frame.

struct DbcSignal {
    enum ValueType : quint8 { Integer, Float32, Float64 };
    enum MuxRole : quint8 { Plain, Multiplexer, Multiplexed };

    QString name;
    int startBit = 0; // as the file gives it (Motorola: the most significant bit)
    int length = 1;
    bool littleEndian = true; // @1 Intel, @0 Motorola
    bool isSigned = false;
    ValueType valueType = Integer;
    MuxRole mux = Plain;
    quint64 muxValue = 0; // for Multiplexed: the multiplexer's raw value that selects it
    double factor = 1.0;
    double offset = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    QString unit;
    QStringList receivers;
    QString comment;
    // Value table, sorted by raw value.
    std::vector<std::pair<qint64, QString>> values;

    // Compiled extraction, set by compile().
    quint16 byteIndex = 0; // first byte loaded
    quint8 shift = 0;      // Intel: right shift of the little-endian word; Motorola: left shift
    quint64 mask = 0;

    // False when the bits do not fit in 64 bytes; such a signal is listed, never decoded.
    bool compile();
    bool decodable() const { return fits && length <= 64; }
    bool fits = true;
    // The signal's bits from a zero-padded buffer of at least byteIndex + 9 bytes.
    quint64 extract(const quint8 *bytes) const;
    // Integer value of the raw bits (two's complement when signed).
    qint64 rawInteger(quint64 bits) const;
    // The raw value as a number: the integer, or the IEEE float the bits hold.
    double rawValue(quint64 bits) const;
    double physical(quint64 bits) const { return rawValue(bits) * factor + offset; }
    // The value table's text for a raw value, or null.
    const QString *valueText(qint64 raw) const;
    // Highest byte index the signal touches, plus one.
    int bytesSpanned() const;
};

struct DbcMessage {
    quint32 id = 0;
    bool ext = false;
    QString name;
    int length = 8;
    QString sender;
    QString comment;
    int cycleTimeMs = -1; // GenMsgCycleTime; -1 when not given
    QString frameFormat;  // VFrameFormat's value text, when given
    std::vector<DbcSignal> signalList;
    int muxIndex = -1; // index of the multiplexer signal, or -1
    int fileIndex = 0; // which loaded file defined it
    int line = 0;      // where
};

// One decoded signal value.
struct DbcValue {
    quint64 bits = 0;
    double physical = 0.0;
    bool present = false; // false for a multiplexed signal whose multiplexer value differs
};

// A problem found while loading: the kind, where, and the words it concerns. Texts for the
// user are made by the caller from these values.
struct DbcIssue {
    enum Kind {
        FileUnreadable,   // detail: the system's reason
        BadLine,          // detail: what was expected
        DuplicateMessage, // a warning; detail: the message name; line of the second definition
        DuplicateSignal,  // a warning: a message with two signals of one name keeps both
        UnknownMessage,   // a CM_/BA_/VAL_/SIG_VALTYPE_ line names an undefined message
        UnknownSignal,    // ... or an undefined signal
        BadSignalBits,    // a warning: a signal reaching past 64 bytes is kept but not decoded
    };
    Kind kind = BadLine;
    QString file;
    int line = 0;
    QString text; // the line as read (trimmed, at most 200 characters)
    QString detail;
};

struct DbcFileInfo {
    QString path;
    QString encoding; // "UTF-8", "GBK" or "ISO-8859-1"
    QString version;
    int messages = 0;
    int signalCount = 0;
    int skippedLines = 0; // errors; warnings (duplicates, signals not decoded) not counted
};

class DbcDatabase
{
public:
    // Adds a file's messages; false only when the file cannot be read at all. Problems go to
    // issues(); a message already known keeps its first definition.
    bool loadFile(const QString &path);
    // The same from bytes already in memory ('name' only labels issues).
    void loadBytes(const QByteArray &bytes, const QString &name);

    void clear();
    bool isEmpty() const { return m_messages.empty(); }

    const std::vector<DbcMessage> &messages() const { return m_messages; }
    const std::vector<DbcIssue> &issues() const { return m_issues; }
    const std::vector<DbcFileInfo> &files() const { return m_files; }

    const DbcMessage *find(quint32 id, bool ext) const
    {
        const auto it = m_byKey.constFind(key(id, ext));
        return it == m_byKey.constEnd() ? nullptr : &m_messages[size_t(it.value())];
    }
    const DbcMessage *findByName(const QString &name) const;

    // Decodes 'frame' as 'msg' into out[0 .. msg.signalList.size()). Allocates nothing.
    static void decode(const DbcMessage &msg, const CanFrame &frame, DbcValue *out);

    // Used by the parser.
    DbcMessage *addMessage(DbcMessage &&msg, const QString &file, int line, const QString &text);
    DbcMessage *findMutable(quint32 id, bool ext);
    void addIssue(DbcIssue &&issue) { m_issues.push_back(std::move(issue)); }
    DbcFileInfo &beginFile(const QString &path);

private:
    static quint32 key(quint32 id, bool ext) { return ext ? (id | 0x80000000u) : id; }

    std::vector<DbcMessage> m_messages;
    QHash<quint32, int> m_byKey;
    std::vector<DbcIssue> m_issues;
    std::vector<DbcFileInfo> m_files;
};

// One signal decoded on its own, with its multiplexer when it has one: a copy, so it outlives
// a reload of the database (a plot's series).
struct DbcSignalProbe {
    DbcSignal signal;
    bool muxed = false;
    DbcSignal mux;

    static DbcSignalProbe of(const DbcMessage &msg, int signalIndex);
    // The physical value; nullopt for a remote frame, a frame too short for the signal or its
    // multiplexer, a signal that cannot be decoded, or a multiplexer selecting another signal.
    std::optional<double> value(const CanFrame &frame) const;
};

// Shortest decimal text that reads back to the same double ("1250.5", "3", "-4", "1e+20").
QByteArray dbcNumberText(double v);

// " :: Name(Sig1: 1250.5 rpm, Sig2: 3 \"Drive\")" for a decoded frame.
void appendDbcDecoded(QByteArray &out, const DbcMessage &msg, const DbcValue *values);
