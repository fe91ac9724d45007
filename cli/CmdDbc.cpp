// dbc and decode: signals of DBC databases.
#include "CliDbc.h"
#include "CliSupport.h"
#include "CliTexts.h"

#include "core/capture/CandumpLine.h"
#include "core/capture/CaptureFormat.h"
#include "core/capture/CaptureText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cli
{

namespace
{

const char kDbcHelp[] =
    "Usage: tvr-can-cli dbc FILE... [--json]\n"
    "Lists the messages and signals of DBC databases, one message per line and its signals\n"
    "indented below it in the DBC's own notation (start|length@order sign (factor,offset)\n"
    "[min|max] \"unit\"). --json prints one JSON document instead, for scripts.\n"
    "A line the reader cannot read ends the command with status 1 and names the line.\n";

const char kDecodeHelp[] =
    "Usage: tvr-can-cli decode --dbc FILE [--dbc FILE...] CAPTURE\n"
    "Prints each frame of a capture file (any format the tool reads) as a candump log line,\n"
    "followed by the signals of the databases' message of that identifier:\n"
    "  (1765900000.123456) can0 123#40 :: Engine(Speed: 1250.5 rpm, Gear: 3 \"Drive\")\n"
    "Signals in the database's order; each value is the physical value (raw * factor +\n"
    "offset) as the shortest decimal that reads back exactly, then the unit and the value\n"
    "table's text when there are any; multiplexed signals only when their multiplexer value\n"
    "matches. Frames the databases do not know print their candump line alone.\n";

// The position reads "file:line" when the issue has a line and the bare file name otherwise, e.g.
// "a.dbc:42: expected ...". An unlisted kind returns that position alone.
QString issueText(const DbcIssue &i)
{
    const QString where = i.line > 0 ? QStringLiteral("%1:%2").arg(i.file).arg(i.line) : i.file;
    switch (i.kind) {
    case DbcIssue::FileUnreadable:
        return QStringLiteral("%1: cannot read: %2").arg(where, i.detail);
    case DbcIssue::BadLine:
        return QStringLiteral("%1: expected %2: %3").arg(where, i.detail, i.text);
    case DbcIssue::DuplicateMessage:
        return QStringLiteral("%1: message %2 is defined twice; the first definition is kept")
            .arg(where, i.detail);
    case DbcIssue::DuplicateSignal:
        return QStringLiteral("%1: signal %2 is defined twice in its message; both are decoded")
            .arg(where, i.detail);
    case DbcIssue::UnknownMessage:
        return QStringLiteral("%1: no message of that identifier: %2").arg(where, i.text);
    case DbcIssue::UnknownSignal:
        return QStringLiteral("%1: no signal of that name in the message: %2").arg(where, i.text);
    case DbcIssue::BadSignalBits:
        return QStringLiteral("%1: %2: %3").arg(where, i.detail, i.text);
    }
    return where;
}

// Upper-case hex padded to 3 digits for a standard identifier and 8 for an extended one: 0x1A
// prints "01A" or "0000001A".
QString idText(const DbcMessage &m)
{
    return QString::number(m.id, 16).toUpper().rightJustified(m.ext ? 8 : 3, QLatin1Char('0'));
}

QString num(double v)
{
    return QString::fromLatin1(dbcNumberText(v));
}

// Rebuilds the signal in DBC notation: @1 for little endian and @0 otherwise, '-' for signed, " M"
// for a multiplexer and " mN" for a signal multiplexed on value N; float types and value-table
// entries are appended after the unit.
QString signalLine(const DbcSignal &s)
{
    QString mux;
    if (s.mux == DbcSignal::Multiplexer)
        mux = QStringLiteral(" M");
    else if (s.mux == DbcSignal::Multiplexed)
        mux = QStringLiteral(" m%1").arg(s.muxValue);
    // The last arg call fills %7 through %11 in a single pass, so a '%' and a digit inside the
    // unit are not taken as placeholders.
    QString line = QStringLiteral("  %1%2 : %3|%4@%5%6 (%7,%8) [%9|%10] \"%11\"")
                       .arg(s.name, mux)
                       .arg(s.startBit)
                       .arg(s.length)
                       .arg(s.littleEndian ? 1 : 0)
                       .arg(QLatin1Char(s.isSigned ? '-' : '+'))
                       .arg(num(s.factor), num(s.offset), num(s.minimum), num(s.maximum), s.unit);
    if (s.valueType == DbcSignal::Float32) line += QStringLiteral(" float");
    if (s.valueType == DbcSignal::Float64) line += QStringLiteral(" double");
    for (const auto &v : s.values)
        line += QStringLiteral(" %1 \"%2\"").arg(v.first).arg(v.second);
    return line;
}

// Optional keys appear only when present: "multiplexer" only on the multiplexer signal,
// "multiplexer_value" only on multiplexed ones. Value-table keys are the raw values as decimal
// strings, since JSON object keys must be strings.
QJsonObject signalJson(const DbcSignal &s)
{
    QJsonObject o;
    o[QStringLiteral("name")] = s.name;
    o[QStringLiteral("start_bit")] = s.startBit;
    o[QStringLiteral("length")] = s.length;
    o[QStringLiteral("byte_order")] =
        s.littleEndian ? QStringLiteral("intel") : QStringLiteral("motorola");
    o[QStringLiteral("signed")] = s.isSigned;
    o[QStringLiteral("type")] = s.valueType == DbcSignal::Float32   ? QStringLiteral("float")
                                : s.valueType == DbcSignal::Float64 ? QStringLiteral("double")
                                                                    : QStringLiteral("integer");
    o[QStringLiteral("factor")] = s.factor;
    o[QStringLiteral("offset")] = s.offset;
    o[QStringLiteral("minimum")] = s.minimum;
    o[QStringLiteral("maximum")] = s.maximum;
    o[QStringLiteral("unit")] = s.unit;
    o[QStringLiteral("receivers")] = QJsonArray::fromStringList(s.receivers);
    if (s.mux == DbcSignal::Multiplexer) o[QStringLiteral("multiplexer")] = true;
    if (s.mux == DbcSignal::Multiplexed)
        o[QStringLiteral("multiplexer_value")] = qint64(s.muxValue);
    if (!s.comment.isEmpty()) o[QStringLiteral("comment")] = s.comment;
    if (!s.values.empty()) {
        QJsonObject vt;
        for (const auto &v : s.values)
            vt[QString::number(v.first)] = v.second;
        o[QStringLiteral("values")] = vt;
    }
    return o;
}

bool helpAsked(const Args &a, const char *text)
{
    if (!a.has(QStringLiteral("--help"))) return false;
    std::fputs(text, out());
    return true;
}

} // namespace

// Every file is loaded before any issue is judged. Duplicate messages, duplicate signals and bad
// signal bits are only warnings; every other kind is an error. All issues except the first error
// go to stderr in their order, and that first error becomes the Failure's message, e.g. with three
// errors it ends "(and 2 more lines not read)". With warnings alone it returns normally.
void loadDbcFiles(DbcDatabase &db, const QStringList &paths)
{
    for (const QString &p : paths)
        db.loadFile(p);
    const DbcIssue *firstError = nullptr;
    int errors = 0;
    for (const DbcIssue &i : db.issues()) {
        const bool warning = i.kind == DbcIssue::DuplicateMessage ||
                             i.kind == DbcIssue::DuplicateSignal ||
                             i.kind == DbcIssue::BadSignalBits;
        if (!warning) {
            ++errors;
            if (!firstError) firstError = &i;
        }
        // The first error is the failure's own line; the rest are listed before it.
        if (&i != firstError)
            note(QStringLiteral("tvr-can-cli: %1%2")
                     .arg(warning ? QStringLiteral("warning: ") : QString(), issueText(i)));
    }
    if (firstError) {
        QString msg = issueText(*firstError);
        if (errors > 1) msg += QStringLiteral(" (and %1 more lines not read)").arg(errors - 1);
        throw Failure{msg};
    }
}

// The value buffer is sized to the largest signal count of any message, so decorate can decode any
// message into it without resizing.
DbcLineDecoder::DbcLineDecoder(const DbcDatabase &db) : m_db(db)
{
    size_t most = 0;
    for (const DbcMessage &m : db.messages())
        most = std::max(most, m.signalList.size());
    m_values.resize(most);
}

// Remote frames and identifiers the database does not know leave the line unchanged. The decoded
// text goes before a trailing newline, so the line stays one line.
void DbcLineDecoder::decorate(QByteArray &line, const CanFrame &frame)
{
    if (frame.rmt) return;
    const DbcMessage *m = m_db.find(frame.id, frame.ext);
    if (!m) return;
    DbcDatabase::decode(*m, frame, m_values.data());
    const bool newline = line.endsWith('\n');
    if (newline) line.chop(1);
    appendDbcDecoded(line, *m, m_values.data());
    if (newline) line += '\n';
}

int runDbc(const QStringList &args)
{
    const Args a(args, {}, {"--json"});
    if (helpAsked(a, kDbcHelp)) return 0;
    if (a.positional().isEmpty()) throw UsageError{QStringLiteral("dbc takes one or more FILEs")};
    DbcDatabase db;
    loadDbcFiles(db, a.positional());
    if (a.has(QStringLiteral("--json"))) {
        QJsonArray files;
        for (const DbcFileInfo &f : db.files()) {
            QJsonObject o;
            o[QStringLiteral("path")] = f.path;
            o[QStringLiteral("encoding")] = f.encoding;
            o[QStringLiteral("version")] = f.version;
            files.append(o);
        }
        QJsonArray messages;
        for (const DbcMessage &m : db.messages()) {
            QJsonObject o;
            // The identifier is stored as qint64, the integer type a QJsonValue takes.
            o[QStringLiteral("id")] = qint64(m.id);
            o[QStringLiteral("extended")] = m.ext;
            o[QStringLiteral("name")] = m.name;
            o[QStringLiteral("length")] = m.length;
            o[QStringLiteral("sender")] = m.sender;
            // fileIndex is the message's position in db.files(), used to name the file that
            // defines it.
            o[QStringLiteral("file")] = db.files()[size_t(m.fileIndex)].path;
            // The JSON carries a cycle time of 0, while the text listing below shows only positive
            // cycle times.
            if (m.cycleTimeMs >= 0) o[QStringLiteral("cycle_time_ms")] = m.cycleTimeMs;
            if (!m.frameFormat.isEmpty()) o[QStringLiteral("frame_format")] = m.frameFormat;
            if (!m.comment.isEmpty()) o[QStringLiteral("comment")] = m.comment;
            QJsonArray sigs;
            for (const DbcSignal &s : m.signalList)
                sigs.append(signalJson(s));
            o[QStringLiteral("signals")] = sigs;
            messages.append(o);
        }
        QJsonObject root;
        root[QStringLiteral("files")] = files;
        root[QStringLiteral("messages")] = messages;
        const QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Indented);
        std::fwrite(json.constData(), 1, size_t(json.size()), out());
        return 0;
    }
    QByteArray text;
    // The text listing starts with one summary line per file, then each message followed by its
    // indented signal lines.
    for (const DbcFileInfo &f : db.files())
        text += QStringLiteral("%1: %2, %3 messages, %4 signals\n")
                    .arg(f.path, f.encoding)
                    .arg(f.messages)
                    .arg(f.signalCount)
                    .toUtf8();
    for (const DbcMessage &m : db.messages()) {
        QString line =
            QStringLiteral("%1 %2: %3 %4").arg(idText(m), m.name).arg(m.length).arg(m.sender);
        if (m.cycleTimeMs > 0) line += QStringLiteral(" cycle %1 ms").arg(m.cycleTimeMs);
        text += line.toUtf8() + '\n';
        for (const DbcSignal &s : m.signalList)
            text += signalLine(s).toUtf8() + '\n';
    }
    std::fwrite(text.constData(), 1, size_t(text.size()), out());
    return 0;
}

int runDecode(const QStringList &args)
{
    const Args a(args, {"--dbc"}, {});
    if (helpAsked(a, kDecodeHelp)) return 0;
    if (a.positional().size() != 1) throw UsageError{QStringLiteral("decode takes one CAPTURE")};
    const QStringList dbcs = a.values(QStringLiteral("--dbc"));
    if (dbcs.isEmpty()) throw UsageError{QStringLiteral("decode needs --dbc FILE")};
    const QString path = a.positional().first();
    CaptureFormat format = captureFormatForFileName(path);
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw Failure{QStringLiteral("%1: %2").arg(path, in.errorString())};
    // Unlike formatOf, the magic is probed with peek on the file already open, so the reader later
    // starts from its first byte.
    if (format == CaptureFormat::Unknown) {
        format = captureFormatForMagic(in.peek(64));
        if (format == CaptureFormat::Unknown)
            throw UsageError{QStringLiteral("%1: unknown capture format (use .log, .asc, .blf, "
                                            ".csv, .trc, .pcapng, .pcap or .cdf)")
                                 .arg(path)};
    }
    DbcDatabase db;
    // The databases load only after the capture opens, so an unreadable capture fails before any
    // DBC issue is reported.
    loadDbcFiles(db, dbcs);
    auto reader = makeCaptureReader(format);
    if (!reader->begin(&in))
        throw Failure{QStringLiteral("%1: %2").arg(path, captureErrorText(reader->error()))};
    // Each line's time is the header's start epoch plus the frame's own time, both in
    // microseconds; the interface name is "can" followed by the frame's channel number.
    const qint64 startUs = capture_text::toUs(reader->header().startEpoch);
    DbcLineDecoder decoder(db);
    QByteArray buf;
    QByteArray line;
    CanFrame f;
    for (;;) {
        // A stop ends quietly: the lines so far are written and the status is 0.
        if (g_stop) break;
        const CaptureReader::Step s = reader->next(f);
        if (s == CaptureReader::End) break;
        // The buffered lines are written before the Failure, so the output holds every frame read
        // before the damage.
        if (s == CaptureReader::Error) {
            std::fwrite(buf.constData(), 1, size_t(buf.size()), out());
            throw Failure{QStringLiteral("%1: %2").arg(path, captureErrorText(reader->error()))};
        }
        line.clear();
        appendCandumpLogLine(line, f, startUs + capture_text::toUs(f.time),
                             QByteArrayLiteral("can") + QByteArray::number(f.channel));
        decoder.decorate(line, f);
        buf += line;
        // The buffer is written out once it passes 64 KiB, which bounds memory on long captures.
        if (buf.size() > 1 << 16) {
            std::fwrite(buf.constData(), 1, size_t(buf.size()), out());
            buf.clear();
        }
    }
    std::fwrite(buf.constData(), 1, size_t(buf.size()), out());
    return 0;
}

} // namespace cli
