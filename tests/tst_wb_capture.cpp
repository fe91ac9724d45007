/*
 * Tests the capture-file format: how rows are written as text lines, how those lines are read
 * back, and the messages shown for both. The helpers build FrameRow values, run readCapture on
 * bytes held in memory while keeping every batch the sink receives, and read or write whole files.
 * The round-trip tests save rows with saveCaptureFile, compare the file with kTitle plus the
 * expected lines, then load those bytes and compare each row's texts from frameRowTexts. Other
 * slots feed hand-made bytes to check field splitting, identifier rewriting, line ends, error
 * texts and batch cadence, and they check that a failed save leaves the target file as it was.
 */
#include "core/capture/CaptureFile.h"
#include "gui/CoreTexts.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#ifndef Q_OS_WIN
#include <sys/resource.h>
#endif

namespace
{

// Builds a FrameRow field by field; the bool picks TX or RX, and the payload is copied in through
// setData with its byte count. idDecimal marks the identifier for decimal output, so row 3 of
// saveAndLoadThreeRows writes 0x123 as "291" rather than "123h".
FrameRow makeRow(quint64 counter, double time, bool tx, quint32 id, bool ext, bool rmt,
                 const QByteArray &data, bool idDecimal = false)
{
    FrameRow r;
    r.counter = counter;
    r.time = time;
    r.dir = tx ? FrameRow::TX : FrameRow::RX;
    r.id = id;
    r.ext = ext;
    r.rmt = rmt;
    r.idDecimal = idDecimal;
    r.setData(reinterpret_cast<const quint8 *>(data.constData()), int(data.size()));
    return r;
}

// Holds everything one readCapture call produces: the result, each row's texts in arrival order,
// the rows moved out of each batch, and one line number per sink call, which lets batchCadence
// count the calls.
struct Loaded {
    CaptureLoadResult res;
    QList<QStringList> texts;
    std::vector<FrameRow> rows;
    QList<qint64> handLines; // line numbers of the sink calls
};

Loaded load(const QByteArray &bytes, bool idDecimal = false, qint64 batchLines = 0)
{
    Loaded l;
    CaptureLoadOptions o;
    o.idDecimal = idDecimal;
    o.batchLines = batchLines;
    // The sink takes each row's texts before moving the row out, because a moved-from row is not
    // guaranteed to still give the same texts.
    l.res = readCapture(bytes, o, [&](std::vector<FrameRow> &rows, qint64 lineNo) {
        for (FrameRow &r : rows) {
            l.texts << frameRowTexts(r);
            l.rows.push_back(std::move(r));
        }
        // One entry per sink call, not per row, holding the line number that the loader passes
        // with the batch.
        l.handLines << lineNo;
    });
    return l;
}

QByteArray u8(const char *s)
{
    return QByteArray(s);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened yields a marker text, so a comparison with the expected bytes
    // fails instead of matching an empty read.
    if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
    return f.readAll();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Succeeds only when the file opens and every byte is written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The exact title line the writer puts first: it starts with ';' and ends with CRLF, and titleLine
// compares captureTitleLine's UTF-8 with it.
const QByteArray kTitle = u8(";序号 时间(s) 方向 帧ID  帧类型   帧格式  数据长度 数据(HEX) \r\n");

} // namespace

class TstWbCapture : public QObject
{
    Q_OBJECT
private slots:
    void titleLine();
    void saveAndLoadThreeRows();
    void fastLineMatchesTexts();
    void idRewrite_data();
    void idRewrite();
    void fieldSplitting_data();
    void fieldSplitting();
    void verbatimTexts();
    void lineEnds();
    void failures_data();
    void failures();
    void directionCounts();
    void batchCadence();
    void fileName_data();
    void fileName();
    void failedSaveKeepsOldFile();
    void saveOpenFailure();
    void loadMissingFile();
};

void TstWbCapture::titleLine()
{
    QCOMPARE(captureTitleLine().toUtf8(), kTitle);
    // captureLine puts one space after every field, empty ones included, then CRLF: {"a","","b"}
    // becomes "a" + " " + "" + " " + "b" + " " + "\r\n" = "a  b \r\n".
    QCOMPARE(captureLine({"a", "", "b"}), QStringLiteral("a  b \r\n"));
}

void TstWbCapture::saveAndLoadThreeRows()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The rows cover a TX standard data frame with three bytes, an RX extended remote frame with
    // no data, and an RX standard frame whose identifier 291 (0x123) is marked decimal.
    const std::vector<FrameRow> rows = {
        makeRow(1, 0.0, true, 0x123, false, false, QByteArray::fromHex("112233")),
        makeRow(2, 0.984, false, 0x12345, true, true, {}),
        makeRow(3, 12.5, false, 291, false, false, QByteArray::fromHex("0A"), true),
    };
    const QString path = dir.filePath("three.cdf");
    QList<qint64> progress;
    // The getter hands rows out by index and the progress callback collects counts; only the last
    // report is checked, and it must equal the row count, 3.
    const CaptureSaveResult s = saveCaptureFile(
        path, qint64(rows.size()), [&](qint64 i) { return rows[size_t(i)]; },
        [&](qint64 n) { progress << n; });
    QVERIFY2(s.ok, qPrintable(s.error));
    QCOMPARE(captureSaveMessage(s.ok, s.error), QStringLiteral("保存到文件OK!"));
    QCOMPARE(progress.last(), qint64(3));

    const QByteArray expected = kTitle + u8("1 0.000 TX 123h 标准帧 数据帧 3 11 22 33 \r\n"
                                            "2 0.984 RX 00012345h 扩展帧 远程帧 0  \r\n"
                                            "3 12.500 RX 291 标准帧 数据帧 1 0A \r\n");
    QCOMPARE(readFile(path), expected);

    // Loaded in hexadecimal format: the third identifier comes back as 123h.
    const Loaded l = load(expected);
    QVERIFY2(l.res.ok, qPrintable(captureErrorText(l.res.error)));
    QCOMPARE(captureLoadMessage(l.res), QStringLiteral("加载数据文件OK!"));
    // lineCount includes the title, so the file has 4 lines but only 3 rows.
    QCOMPARE(l.res.lineCount, qint64(4));
    QCOMPARE(l.res.rowCount, qint64(3));
    QCOMPARE(l.texts.size(), 3);
    QCOMPARE(l.texts[0], frameRowTexts(rows[0]));
    QCOMPARE(l.texts[1], frameRowTexts(rows[1]));
    // With the default hex option the loader rewrites the third identifier, turning the file's
    // "291" into "123h"; the other two rows match the texts of the rows that were saved.
    QCOMPARE(l.texts[2], QStringList({"3", "12.500", "RX", "123h", "标准帧", "数据帧", "1", "0A"}));
    for (const FrameRow &r : l.rows)
        QVERIFY(!r.texts); // canonical lines load as compact rows

    // The loaded rows save to the same bytes, except the rewritten identifier.
    QByteArray again;
    for (const FrameRow &r : l.rows)
        appendCaptureLine(again, r);
    // The only difference from the saved file is that rewritten identifier cell.
    QCOMPARE(kTitle + again, QByteArray(expected).replace(" 291 ", " 123h "));

    // The text-source writer gives the same file.
    const QString path2 = dir.filePath("texts.cdf");
    // saveCaptureFileTexts takes a getter that returns texts instead of rows, and must write the
    // same bytes as the row writer.
    QVERIFY(saveCaptureFileTexts(path2, 3, [&](qint64 i) {
                return frameRowTexts(rows[size_t(i)]);
            }).ok);
    QCOMPARE(readFile(path2), expected);
}

// The fast writer must give exactly what the row's texts give, including time values where
// a plain fixed conversion rounds differently from the table's text.
void TstWbCapture::fastLineMatchesTexts()
{
    // The fixed seed gives the same random rows on every run, so a failure can be reproduced.
    QRandomGenerator rng(20240521);
    std::vector<FrameRow> rows;
    // The values include halfway cases for three decimals (0.0005, 0.9995), negative zero, very
    // large and very small magnitudes, and a long repeating fraction; each is tried with 0, 1, 3
    // and 20 decimals.
    const double specials[] = {0.0625, 0.125,  2.5,          0.0005,
                               -0.0,   -1.25,  1e15 + 0.5,   3e17,
                               1e-9,   0.9995, 1234567.8915, 4.266666666666667e-05};
    for (double t : specials) {
        for (quint8 d : {quint8(0), quint8(1), quint8(3), quint8(20)}) {
            FrameRow r = makeRow(7, t, false, 0x7FF, false, false, {});
            r.timeDecimals = d;
            rows.push_back(r);
        }
    }
    // There are 20000 random rows with 0 to 15 payload bytes, any 64-bit counter and 32-bit id,
    // random flags, and times in [0, 100000) divided by 1 to 1000.
    for (int i = 0; i < 20000; ++i) {
        QByteArray data(int(rng.bounded(16)), '\0');
        for (char &c : data)
            c = char(rng.bounded(256));
        FrameRow r = makeRow(rng.generate64(), rng.bounded(100000.0) / (1 + rng.bounded(1000)),
                             rng.bounded(2), rng.generate(), rng.bounded(2), rng.bounded(2), data,
                             rng.bounded(2));
        r.timeDecimals = quint8(rng.bounded(2) ? 3 : 1);
        rows.push_back(r);
    }
    // This row carries its own texts, including a field with an inner space and lower-case data,
    // so appendCaptureLine must write the stored texts and ignore the fields.
    FrameRow verbatim = makeRow(1, 0, false, 1, false, false, {});
    verbatim.texts =
        std::make_shared<QStringList>(QStringList{"a b", "", "XX", "7FF", "?", "帧", "9", "aa bb"});
    rows.push_back(verbatim);

    for (const FrameRow &r : rows) {
        QByteArray fast;
        appendCaptureLine(fast, r);
        // The reference path joins frameRowTexts with captureLine and encodes the result as UTF-8;
        // the fast writer must match it byte for byte.
        const QByteArray slow = captureLine(frameRowTexts(r)).toUtf8();
        if (fast != slow)
            QFAIL(qPrintable(QStringLiteral("fast '%1' != texts '%2'")
                                 .arg(QString::fromUtf8(fast), QString::fromUtf8(slow))));
    }
}

// Each row is a single row line with no title, the idDecimal load option, and the identifier cell
// the load must produce. A trailing 'h' or a 0x prefix reads as hex and a bare number as decimal;
// standard and unknown type words pad to 3 digits and extended ones to 8; values past 32 bits and
// negative values keep their digits and sign.
void TstWbCapture::idRewrite_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("idDecimal");
    QTest::addColumn<QString>("idText");

    QTest::newRow("hex file, decimal shown")
        << u8("1 0.000 TX 123h 标准帧 数据帧 0") << true << "291";
    QTest::newRow("decimal file, hex shown")
        << u8("1 0.000 TX 291 标准帧 数据帧 0") << false << "123h";
    QTest::newRow("0x form, extended pads 8")
        << u8("1 0.000 TX 0x12345 扩展帧 数据帧 0") << false << "00012345h";
    QTest::newRow("standard pads 3") << u8("1 0.000 TX 5 标准帧 数据帧 0") << false << "005h";
    QTest::newRow("other type word pads 3") << u8("1 0.000 TX 5 ext 数据帧 0") << false << "005h";
    QTest::newRow("lower-case h") << u8("1 0.000 TX 7ffh 标准帧 数据帧 0") << true << "2047";
    QTest::newRow("beyond 32 bits kept")
        << u8("1 0.000 TX 0x123456789 扩展帧 数据帧 0") << false << "123456789h";
    QTest::newRow("negative kept") << u8("1 0.000 TX -5 标准帧 数据帧 0") << false << "-005h";
}

void TstWbCapture::idRewrite()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, idDecimal);
    QFETCH(QString, idText);
    // The test adds a CRLF ending, and a file made of one row line loads without a title.
    const Loaded l = load(line + "\r\n", idDecimal);
    QVERIFY2(l.res.ok, qPrintable(captureErrorText(l.res.error)));
    QCOMPARE(l.texts.size(), 1);
    QCOMPARE(l.texts[0][ColId], idText);
}

// Spaces, commas and tabs separate fields in any mix and run length. The fields after the seventh
// join into one data field with single spaces, and a line with seven fields gets an empty data
// field.
void TstWbCapture::fieldSplitting_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("texts");

    const QStringList std3 = {"1", "0.000", "TX", "123h", "标准帧", "数据帧", "3", "11 22 33"};
    QTest::newRow("spaces") << u8("1 0.000 TX 123h 标准帧 数据帧 3 11 22 33 ") << std3;
    QTest::newRow("commas") << u8("1,0.000,TX,123h,标准帧,数据帧,3,11,22,33") << std3;
    QTest::newRow("tabs") << u8("1\t0.000\tTX\t123h\t标准帧\t数据帧\t3\t11\t22\t33") << std3;
    QTest::newRow("mixed runs") << u8("  1 ,\t0.000,, TX 123h 标准帧 数据帧 3 11 ,22\t33  ")
                                << std3;
    QTest::newRow("seven fields: empty data")
        << u8("2 0.984 RX 00012345h 扩展帧 远程帧 0")
        << QStringList{"2", "0.984", "RX", "00012345h", "扩展帧", "远程帧", "0", ""};
    QTest::newRow("eight fields: data as is")
        << u8("2 0.984 RX 1h 标准帧 数据帧 1 AB")
        << QStringList{"2", "0.984", "RX", "001h", "标准帧", "数据帧", "1", "AB"};
    // The leading and trailing non-ASCII white space count as blanks and are trimmed, not kept
    // inside the first or last field.
    QTest::newRow("non-ASCII white space trimmed")
        << u8("\xE3\x80\x80"
              "1 0.000 TX 123h 标准帧 数据帧 0\xC2\xA0")
        << QStringList{"1", "0.000", "TX", "123h", "标准帧", "数据帧", "0", ""};
}

void TstWbCapture::fieldSplitting()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, texts);
    // The test ends each line with LF alone, so plain LF endings must load as well.
    const Loaded l = load(line + "\n");
    QVERIFY2(l.res.ok, qPrintable(captureErrorText(l.res.error)));
    QCOMPARE(l.texts.size(), 1);
    QCOMPARE(l.texts[0], texts);
}

// Texts that the compact row cannot give back are shown exactly as read.
void TstWbCapture::verbatimTexts()
{
    // Each case breaks the canonical form in one field, so the compact row could not reproduce it,
    // and the loader must keep the texts as read; the check on rows[0].texts confirms this.
    const QList<QStringList> cases = {
        {"007", "0.000", "TX", "123h", "标准帧", "数据帧", "0", ""},            // leading zero
        {"1", "1e3", "TX", "123h", "标准帧", "数据帧", "0", ""},                // time form
        {"1", "0.1234567890123456", "TX", "123h", "标准帧", "数据帧", "0", ""}, // >15 digits
        {"1", "-1.000", "TX", "123h", "标准帧", "数据帧", "0", ""},             // sign
        {"1", "0.000", "tx", "123h", "标准帧", "数据帧", "0", ""},              // direction word
        {"1", "0.000", "TX", "123h", "Std", "数据帧", "0", ""},                 // type word
        {"1", "0.000", "TX", "123h", "标准帧", "Data", "0", ""},                // format word
        {"1", "0.000", "TX", "123h", "标准帧", "数据帧", "2", "aa bb"},         // lower-case data
        {"1", "0.000", "TX", "123h", "标准帧", "数据帧", "5", "AA BB"},         // length mismatch
        {"1", "0.000", "TX", "123h", "标准帧", "数据帧", "02", "AA BB"},        // length form
        {"1", "0.000", "TX", "123h", "标准帧", "数据帧", "1", "ABC"},           // odd digits
        {"1", "0.000", "TX", "123h", "标准帧", "数据帧", "16",
         "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"}, // 16 bytes
        {"99999999999999999999", "0.000", "TX", "123h", "标准帧", "数据帧", "0", ""},
        // A U+FEFF starting a field (not the file) is a character of the line, not a mark.
        {"1", QString(QChar(0xFEFF)) + "0.000", "TX", "123h", "标准帧", "数据帧", "0",
         QString(QChar(0xFEFF))},
    };
    for (const QStringList &texts : cases) {
        // captureLine builds the line with a space after each field, and loading it must give back
        // the exact list, the empty data field included.
        const Loaded l = load(captureLine(texts).toUtf8());
        QVERIFY2(l.res.ok, qPrintable(captureErrorText(l.res.error)));
        QCOMPARE(l.texts.size(), 1);
        QCOMPARE(l.texts[0], texts);
        QVERIFY(l.rows[0].texts);
    }
}

void TstWbCapture::lineEnds()
{
    const QByteArray a = u8("1 0.000 TX 1h 标准帧 数据帧 0");
    const QByteArray b = u8("2 0.001 RX 2h 标准帧 数据帧 0");
    const QByteArray c = u8("3 0.002 RX 3h 标准帧 数据帧 0");
    // Each input mixes LF, CR and CRLF, with and without a final ending, and each must give 3
    // lines with counter "3" on the third row.
    for (const QByteArray &bytes : {a + "\n" + b + "\r" + c, a + "\r\n" + b + "\n" + c + "\r",
                                    a + "\r" + b + "\r\n" + c + "\r\n"}) {
        const Loaded l = load(bytes);
        QVERIFY2(l.res.ok, qPrintable(captureErrorText(l.res.error)));
        QCOMPARE(l.res.lineCount, qint64(3));
        QCOMPARE(l.texts.size(), 3);
        QCOMPARE(l.texts[2][ColCounter], QStringLiteral("3"));
    }
    // A byte-order mark from another editor does not spoil the title comment.
    QVERIFY(load("\xEF\xBB\xBF" + kTitle + a).res.ok);
}

// Each row gives the input bytes, the exact error text, and how many rows reached the sink before
// the failure. Line numbers in the messages count from 1 and include the title.
void TstWbCapture::failures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("rowsBefore");

    const QByteArray row = u8("1 0.000 TX 123h 标准帧 数据帧 0\r\n");
    // The message quotes the whole bad line, its CRLF included.
    QTest::newRow("third line has 5 fields")
        << kTitle + row + "1 2 3 4 5\r\n" + row
        << QStringLiteral("文件第3行格式错误: (1 2 3 4 5\r\n)") << 1;
    // A last line with no ending is quoted without one.
    QTest::newRow("last line without end")
        << row + row + "1 2 3" << QStringLiteral("文件第3行格式错误: (1 2 3)") << 2;
    QTest::newRow("// is no comment")
        << u8("// saved by hand\n") + row
        << QStringLiteral("文件第1行格式错误: (// saved by hand\n)") << 0;
    // "7FF" has no 'h' and no 0x, so the decimal read fails; the int2 message is reported in place
    // of the line-format message.
    QTest::newRow("bad identifier") << row + u8("2 0.000 TX 7FF 标准帧 数据帧 0\r\n")
                                    << QStringLiteral("整数转换时格式非法: 7FF") << 1;
    QTest::newRow("blank line") << row + " \t\r\n" + row << QStringLiteral("文件第2行是空行") << 1;
    QTest::newRow("empty line between")
        << kTitle + row + "\n" + row << QStringLiteral("文件第3行是空行") << 1;
    // The type field holds bytes that are not valid UTF-8; the row before it has already been
    // delivered.
    QTest::newRow("not UTF-8") << kTitle + row + "1 0.000 TX 1h \xB1\xEA\xD7\xBC 数据帧 0\r\n"
                               << QStringLiteral("文件第3行不是有效的UTF-8文本") << 1;
    // An encoded surrogate is rejected as invalid UTF-8, just like a sequence cut off at the end
    // of the file.
    QTest::newRow("UTF-8 surrogate") << row + "\xED\xA0\x80\n"
                                     << QStringLiteral("文件第2行不是有效的UTF-8文本") << 1;
    QTest::newRow("truncated sequence")
        << row + "\xE6\xA0" << QStringLiteral("文件第2行不是有效的UTF-8文本") << 1;
    // An empty file and a file holding only a byte-order mark both report an empty file.
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("文件为空") << 0;
    QTest::newRow("byte-order mark only")
        << QByteArray("\xEF\xBB\xBF") << QStringLiteral("文件为空") << 0;
}

void TstWbCapture::failures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QFETCH(int, rowsBefore);
    // Rows before the failing line still reach the sink, so both texts.size() and rowCount equal
    // rowsBefore; the load message is the failure prefix followed by the reason.
    const Loaded l = load(bytes);
    QVERIFY(!l.res.ok);
    QCOMPARE(captureErrorText(l.res.error), reason);
    QCOMPARE(captureLoadMessage(l.res), QStringLiteral("加载数据文件失败!:") + reason);
    QCOMPARE(l.texts.size(), rowsBefore);
    QCOMPARE(l.res.rowCount, qint64(rowsBefore));
}

void TstWbCapture::directionCounts()
{
    // A line starting with '#' loads without error and brings no row; rowCount 9 counts only the
    // numbered lines.
    QByteArray bytes = kTitle + "# hand-written note\r\n";
    // i % 3 == 2 holds for i = 2 and 5, giving 2 TX and 6 RX rows.
    for (int i = 0; i < 8; ++i) {
        bytes += QStringLiteral("%1 0.000 %2 1h 标准帧 数据帧 0\r\n")
                     .arg(i + 1)
                     .arg(i % 3 == 2 ? "TX" : "RX")
                     .toUtf8();
    }
    // A row whose direction is "XX" counts as a row but adds to neither rxCount nor txCount.
    bytes += u8("9 0.000 XX 1h 标准帧 数据帧 0\r\n");
    const Loaded l = load(bytes);
    QVERIFY2(l.res.ok, qPrintable(captureErrorText(l.res.error)));
    QCOMPARE(l.res.rxCount, qint64(6));
    QCOMPARE(l.res.txCount, qint64(2));
    QCOMPARE(l.res.rowCount, qint64(9));
}

// The table scrolls after every line of a small file and every 100 lines of a large one.
void TstWbCapture::batchCadence()
{
    // file(n) has the title plus n - 1 row lines, so n lines in all.
    auto file = [](int lines) {
        QByteArray b = kTitle;
        for (int i = 1; i < lines; ++i)
            b += QByteArray::number(i) + u8(" 0.000 RX 1h 标准帧 数据帧 0\r\n");
        return b;
    };
    const Loaded small = load(file(999));
    QCOMPARE(small.handLines.size(), 998); // every row line; the title brings no row
    QCOMPARE(small.handLines.first(), qint64(2));
    QCOMPARE(small.handLines.last(), qint64(999));
    const Loaded large = load(file(2500));
    QCOMPARE(large.handLines.size(), 25);
    QCOMPARE(large.handLines.first(), qint64(100));
    QCOMPARE(large.handLines.last(), qint64(2500));
    QCOMPARE(large.res.rowCount, qint64(2499));
    QCOMPARE(qint64(large.rows.size()), qint64(2499));
}

// captureFileName trims the name and appends ".cdf" unless the name already ends with ".cdf" in
// lower case; an upper-case ending or a ".cdf" inside the name does not count.
void TstWbCapture::fileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::newRow("appended") << "capture"
                              << "capture.cdf";
    QTest::newRow("kept") << "capture.cdf"
                          << "capture.cdf";
    QTest::newRow("trimmed") << "  /tmp/x.cdf \t"
                             << "/tmp/x.cdf";
    QTest::newRow("case counts") << "capture.CDF"
                                 << "capture.CDF.cdf";
    QTest::newRow("inner .cdf") << "a.cdf.txt"
                                << "a.cdf.txt.cdf";
}

void TstWbCapture::fileName()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QCOMPARE(captureFileName(name), file);
}

// A save that fails part-way (here: a file size limit, which binds root too) must leave
// the file it was to replace as it was.
void TstWbCapture::failedSaveKeepsOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("old.cdf");
    const QByteArray old = kTitle + u8("1 0.000 TX 123h 标准帧 数据帧 0 \r\n");
    QVERIFY(writeFile(path, old));

#ifdef Q_OS_WIN
    QSKIP("a full disk is played with a file-size limit (setrlimit), which Windows lacks");
#else
    // The soft RLIMIT_FSIZE is lowered to 64 KiB so writes past it fail. SIGXFSZ is ignored so the
    // write returns an error and the process is not killed.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const FrameRow row = makeRow(1, 0.5, true, 0x123, false, false, QByteArray(8, '\x55'));
    // 100000 rows with 8 data bytes each are far more than 64 KiB, so the save fails part-way
    // through.
    const CaptureSaveResult s = saveCaptureFile(path, 100000, [&](qint64) { return row; });
    // The limit and the handler are restored before any check, because a failed QVERIFY returns at
    // once and would leave the process limited.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!s.ok);
    QVERIFY(!s.error.isEmpty());
    QCOMPARE(captureSaveMessage(s.ok, s.error), QStringLiteral("保存到文件失败!:") + s.error);
    QCOMPARE(readFile(path), old);
    // Only old.cdf remains in the directory, so the failed save leaves no other file behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.cdf"});
#endif
}

void TstWbCapture::saveOpenFailure()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A plain file is used as a directory in the path, so the save cannot open its output; the
    // test also checks that the plain file is left unchanged.
    const QString notADir = dir.filePath("plain");
    QVERIFY(writeFile(notADir, "x"));
    const CaptureSaveResult s =
        saveCaptureFile(notADir + "/cap.cdf", 1, [](qint64) { return FrameRow(); });
    QVERIFY(!s.ok);
    QVERIFY(!s.error.isEmpty());
    QVERIFY(captureSaveMessage(s.ok, s.error).startsWith(QStringLiteral("保存到文件失败!:")));
    QCOMPARE(readFile(notADir), QByteArray("x"));
}

void TstWbCapture::loadMissingFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    bool counted = false;
    // For a missing file the load fails, sets an error, and never calls the line-count callback.
    const CaptureLoadResult r = loadCaptureFile(
        dir.filePath("none.cdf"), {}, [](std::vector<FrameRow> &, qint64) {},
        [&](qint64) { counted = true; });
    QVERIFY(!r.ok);
    QVERIFY(bool(r.error));
    QVERIFY(!counted);

    // An existing file: the line count comes first, then the rows.
    const QString path = dir.filePath("two.cdf");
    QVERIFY(writeFile(path, kTitle + u8("1 0.000 TX 1h 标准帧 数据帧 0\r\n")));
    // The line-count callback must run before any rows are delivered: it sees 0 rows and a count
    // of 2 (title plus one row), and 1 row arrives after it.
    qint64 lineCount = -1;
    qint64 rowsSeenAtCount = -1;
    qint64 rows = 0;
    const CaptureLoadResult ok = loadCaptureFile(
        path, {}, [&](std::vector<FrameRow> &b, qint64) { rows += qint64(b.size()); },
        [&](qint64 n) {
            lineCount = n;
            rowsSeenAtCount = rows;
        });
    QVERIFY2(ok.ok, qPrintable(captureErrorText(ok.error)));
    QCOMPARE(lineCount, qint64(2));
    QCOMPARE(rowsSeenAtCount, qint64(0));
    QCOMPARE(rows, qint64(1));
}

QTEST_GUILESS_MAIN(TstWbCapture)
#include "tst_wb_capture.moc"
