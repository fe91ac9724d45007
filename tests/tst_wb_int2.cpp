/*
 * Table-driven test of int2, which parses an integer from text with base 0, 10 or 16 and reports
 * the word it could not read through an error out-parameter. Each row gives the input, the base,
 * whether parsing succeeds, the value, and the word the failure names. parse checks the value, or
 * the error word and its message, and for pure-ASCII input it checks that int2Ascii, the
 * byte-range form used by the capture loader, gives the same result and error.
 */
#include "gui/CoreTexts.h"
#include "core/filter/Int2.h"

#include <QTest>

class TstWbInt2 : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void TstWbInt2::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("base");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("word"); // the word named by the failure text

    // Explicit hexadecimal forms win in any base.
    for (int base : {0, 10, 16}) {
        const QByteArray b = "/" + QByteArray::number(base);
        QTest::newRow(("7FFh" + b).constData()) << "7FFh" << base << true << qint64(2047) << "";
        QTest::newRow(("0x7FF" + b).constData()) << "0x7FF" << base << true << qint64(2047) << "";
        QTest::newRow(("#x7FF" + b).constData()) << "#x7FF" << base << true << qint64(2047) << "";
        QTest::newRow(("0X1f" + b).constData()) << "0X1f" << base << true << qint64(31) << "";
    }
    // With base 10, input that fails as decimal is tried again as hex ("7FF" gives 2047, "1e5"
    // gives 0x1E5). Base 0 reads decimal with no retry, so "7FF" fails, and base 16 reads "2047"
    // as 0x2047.
    QTest::newRow("7FF base 10: hex retry") << "7FF" << 10 << true << qint64(2047) << "";
    QTest::newRow("7FF base 16") << "7FF" << 16 << true << qint64(2047) << "";
    QTest::newRow("7FF no base") << "7FF" << 0 << false << qint64(0) << "7FF";
    QTest::newRow("2047 base 10") << "2047" << 10 << true << qint64(2047) << "";
    QTest::newRow("2047 base 16") << "2047" << 16 << true << qint64(0x2047) << "";
    QTest::newRow("2047 no base") << "2047" << 0 << true << qint64(2047) << "";
    // Only the first word is parsed: leading blanks are skipped and white space, a tab included,
    // ends the word.
    QTest::newRow("first word only") << "12 34" << 0 << true << qint64(12) << "";
    QTest::newRow("trimmed, tab") << " \t99\tx" << 0 << true << qint64(99) << "";
    // The words true and false, in any case, give 1 and 0; a near miss such as "tru" fails.
    QTest::newRow("true") << "true" << 0 << true << qint64(1) << "";
    QTest::newRow("True base 16") << "True" << 16 << true << qint64(1) << "";
    QTest::newRow("FALSE") << "FALSE" << 10 << true << qint64(0) << "";
    QTest::newRow("tru is no word") << "tru" << 0 << false << qint64(0) << "tru";
    // Empty or blank input succeeds with 0.
    QTest::newRow("empty") << "" << 0 << true << qint64(0) << "";
    QTest::newRow("blanks") << "   " << 16 << true << qint64(0) << "";
    QTest::newRow("-5") << "-5" << 0 << true << qint64(-5) << "";
    QTest::newRow("+5") << "+5" << 0 << true << qint64(5) << "";
    QTest::newRow("-5 base 16") << "-5" << 16 << true << qint64(-5) << "";
    QTest::newRow("-1F base 16") << "-1F" << 16 << true << qint64(-31) << "";
    // Parsing stops at the 'h', so "12h34" gives 0x12.
    QTest::newRow("part before h") << "12h34" << 0 << true << qint64(0x12) << "";
    QTest::newRow("abc base 10: hex retry") << "abc" << 10 << true << qint64(0xABC) << "";
    QTest::newRow("1e5 base 10: hex retry") << "1e5" << 10 << true << qint64(0x1E5) << "";
    // The full qint64 range is accepted in decimal and hex, and one past the maximum fails as
    // overflow.
    QTest::newRow("int64 max") << "9223372036854775807" << 0 << true
                               << qint64(9223372036854775807LL) << "";
    QTest::newRow("int64 min") << "-9223372036854775808" << 0 << true
                               << qint64(-9223372036854775807LL - 1) << "";
    QTest::newRow("0x7FFFFFFFFFFFFFFF")
        << "0x7FFFFFFFFFFFFFFF" << 0 << true << qint64(9223372036854775807LL) << "";

    // A failure names the first word after trimming, for example "zz" from "  zz yy", or the whole
    // token such as "0x1g" when the hex retry also fails.
    QTest::newRow("abc no base") << "abc" << 0 << false << qint64(0) << "abc";
    QTest::newRow("garbage base 10") << "  zz yy" << 10 << false << qint64(0) << "zz";
    QTest::newRow("garbage base 16") << "xyz" << 16 << false << qint64(0) << "xyz";
    QTest::newRow("0x alone") << "0x" << 0 << false << qint64(0) << "0x";
    QTest::newRow("h alone") << "h" << 10 << false << qint64(0) << "h";
    QTest::newRow("bad after 0x, retry fails") << "0x1g" << 10 << false << qint64(0) << "0x1g";
    QTest::newRow("sign only") << "-" << 0 << false << qint64(0) << "-";
    QTest::newRow("decimal point") << "1.5" << 0 << false << qint64(0) << "1.5";
    QTest::newRow("overflow") << "9223372036854775808" << 0 << false << qint64(0)
                              << "9223372036854775808";
    QTest::newRow("hex overflow") << "FFFFFFFFFFFFFFFF" << 16 << false << qint64(0)
                                  << "FFFFFFFFFFFFFFFF";
    // A non-ASCII digit is rejected, while non-ASCII white space still ends the word ("5", a wide
    // space, then "6" gives 5).
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("\xD9\xA3") << 0 << false << qint64(0)
                                     << QString::fromUtf8("\xD9\xA3");
    QTest::newRow("ideographic space ends the word") << QString::fromUtf8("5\xE3\x80\x80"
                                                                          "6")
                                                     << 0 << true << qint64(5) << "";
}

void TstWbInt2::parse()
{
    QFETCH(QString, text);
    QFETCH(int, base);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    QFETCH(QString, word);

    // The error starts as a marker, so the test can check that a successful parse leaves it
    // untouched.
    QString error = QStringLiteral("untouched");
    const std::optional<qint64> r = int2(text, base, &error);
    QCOMPARE(r.has_value(), ok);
    if (ok) {
        QCOMPARE(*r, value);
        QCOMPARE(error, QStringLiteral("untouched"));
    } else {
        QCOMPARE(error, word);
        QCOMPARE(int2ErrorText(error), QStringLiteral("整数转换时格式非法: ") + word);
    }

    // The byte form used by the capture loader must agree on ASCII input.
    bool ascii = true;
    // int2Ascii is compared only when every character is below 0x80, where toLatin1 keeps the text
    // unchanged.
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        const QByteArray b = text.toLatin1();
        QString errorA;
        const std::optional<qint64> ra =
            int2Ascii(b.constData(), b.constData() + b.size(), base, &errorA);
        QCOMPARE(ra, r);
        // The error word is compared only on failure, since errorA starts empty and a success
        // leaves it so.
        if (!ok) QCOMPARE(errorA, error);
    }
}

QTEST_GUILESS_MAIN(TstWbInt2)
#include "tst_wb_int2.moc"
