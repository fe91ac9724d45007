// Feeds arbitrary bytes to the capture reader. Besides memory errors it checks the reader
// against a plain reference built on QString operations (same rows, texts, counts and
// outcome), and that the fast line writer agrees with the texts of every row read.
#include "core/capture/CaptureFile.h"
#include "core/filter/Int2.h"

#include <QStringDecoder>

#include <cstdio>
#include <cstdlib>

namespace
{

// Prints the broken rule and aborts, so the fuzzer keeps the input as a crash.
void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Decimal identifiers are written as is. Hexadecimal ones are uppercase, zero-padded to 8 digits
// for extended or 3 for standard, with an 'h' suffix and a leading '-' when negative, so 0x1A
// standard gives "01Ah". The magnitude is taken in unsigned arithmetic so the smallest qint64 has
// one too.
QString refIdText(qint64 id, bool ext, bool decimal)
{
    if (decimal) return QString::number(id);
    QString digits = QString::number(id < 0 ? 0 - quint64(id) : quint64(id), 16).toUpper();
    digits = digits.rightJustified(ext ? 8 : 3, QLatin1Char('0'));
    return (id < 0 ? QStringLiteral("-") : QString()) + digits + QLatin1Char('h');
}

// Expected outcome: success, the row texts, the RX and TX counts and how many lines were taken.
struct Ref {
    bool ok = false;
    QList<QStringList> rows;
    qint64 rx = 0;
    qint64 tx = 0;
    // Counts every line taken, including skipped comments and the line that ends reading.
    qint64 lines = 0;
};

Ref reference(QByteArray bytes, bool idDecimal)
{
    Ref r;
    // A leading UTF-8 byte-order mark is dropped before anything else.
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    // Input that is empty after the mark is a failure, since ok stays false.
    if (bytes.isEmpty()) return r;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        qsizetype end = pos;
        // A line ends at either '\n' or '\r'.
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        const QByteArray raw = bytes.mid(pos, end - pos);
        pos = end;
        if (pos < bytes.size())
            pos += (bytes[pos] == '\r' && pos + 1 < bytes.size() && bytes[pos + 1] == '\n') ? 2 : 1;
        ++r.lines;
        // A fresh stateless decoder per line keeps a bad sequence in one line from affecting the
        // next.
        QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
        const QString text = QString(dec(raw)).trimmed();
        // Invalid UTF-8 or a blank line ends reading as a failure.
        if (dec.hasError() || text.isEmpty()) return r;
        // Lines starting with ';' or '#' are skipped but still counted.
        if (text.startsWith(QLatin1Char(';')) || text.startsWith(QLatin1Char('#'))) continue;
        QStringList f;
        QString cur;
        for (QChar c : text) {
            // Spaces, commas and tabs all separate fields, and runs of them give no empty fields.
            if (c == QLatin1Char(' ') || c == QLatin1Char(',') || c == QLatin1Char('\t')) {
                if (!cur.isEmpty()) f << cur;
                cur.clear();
            } else {
                cur += c;
            }
        }
        if (!cur.isEmpty()) f << cur;
        // A row needs at least 7 fields.
        if (f.size() < 7) return r;
        // The direction is counted before the identifier is parsed, so a row that then fails on
        // its identifier is still counted.
        if (f[2] == QLatin1String("RX"))
            ++r.rx;
        else if (f[2] == QLatin1String("TX"))
            ++r.tx;
        const std::optional<qint64> id = int2(f[3]);
        if (!id) return r;
        // Fields 0 to 2 and 4 to 6 are kept as read, the identifier is rewritten, field 4 decides
        // the padding width, and fields from 8 on are joined by single spaces.
        r.rows << QStringList{
            f[0], f[1], f[2], refIdText(*id, f[4] == QStringLiteral("扩展帧"), idDecimal),
            f[4], f[5], f[6], f.mid(7).join(QLatin1Char(' '))};
    }
    // Success only after every line has been read.
    r.ok = true;
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // The low bit of byte 0 picks decimal identifier texts for both the reader and the reference.
    const bool idDecimal = size > 0 && (data[0] & 1);

    QList<QStringList> texts;
    qint64 lastLine = 0;
    const CaptureLoadResult res =
        readCapture(bytes, {idDecimal, 0}, [&](std::vector<FrameRow> &rows, qint64 lineNo) {
            // Rows come in batches tagged with a line number, which must grow between batches.
            check(lineNo > lastLine, "line numbers grow");
            lastLine = lineNo;
            for (const FrameRow &r : rows) {
                const QStringList t = frameRowTexts(r);
                QByteArray fast;
                appendCaptureLine(fast, r);
                // The fast line writer must give the same bytes as the line built from the row's
                // texts.
                check(fast == captureLine(t).toUtf8(), "fast line equals the row's texts");
                texts << t;
            }
        });

    const Ref ref = reference(bytes, idDecimal);
    check(res.ok == ref.ok, "same outcome as the reference");
    check(res.ok || bool(res.error), "a failure has a reason");
    // On a mismatch both row lists are printed percent-encoded, fields joined by '|', before the
    // check fails.
    if (texts != ref.rows) {
        for (const QStringList &t : texts)
            std::fprintf(stderr, "reader:    %s\n",
                         t.join(QLatin1Char(0x7C)).toUtf8().toPercentEncoding(" |").constData());
        for (const QStringList &t : ref.rows)
            std::fprintf(stderr, "reference: %s\n",
                         t.join(QLatin1Char(0x7C)).toUtf8().toPercentEncoding(" |").constData());
        check(false, "same rows as the reference");
    }
    check(res.rowCount == texts.size(), "row count");
    check(res.rxCount == ref.rx && res.txCount == ref.tx, "direction counts");
    check(res.lineCount == captureLineCount(bytes), "line count");
    // On success, the reference must have taken exactly as many lines as the reader reports.
    if (res.ok) check(ref.lines == res.lineCount, "all lines read");
    return 0;
}
