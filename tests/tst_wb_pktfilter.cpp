/*
 * Tests the packet filter. It covers isShowPkt's masks for direction, frame type and frame format;
 * parsing identifier-list text with PktIdFilter_str2PktIdFilter_list; normalizing that text;
 * matching ids with isInPktFilterList; the echo text; and the FrameRow form of isShowPkt. The
 * isShowPkt overloads take cell texts, a numeric id, plain bools or a row, and the tests expect
 * all of them to agree for the same inputs.
 */
#include "core/filter/PktFilter.h"

#include <QTest>

Q_DECLARE_METATYPE(PktIdFilterList)

namespace
{

PktIdFilterItem one(qint64 id)
{
    // A single id is stored as lo == hi with the range flag off.
    return PktIdFilterItem{id, id, false};
}

PktIdFilterItem range(qint64 lo, qint64 hi)
{
    // A range keeps lo and hi as given, even when lo > hi, with the range flag on.
    return PktIdFilterItem{lo, hi, true};
}

// These are the exact cell words isShowPkt matches for direction, type and format.
const QString RX = QStringLiteral("RX");
const QString TX = QStringLiteral("TX");
const QString STD = QStringLiteral("标准帧");
const QString EXT = QStringLiteral("扩展帧");
const QString DATA = QStringLiteral("数据帧");
const QString RMT = QStringLiteral("远程帧");

} // namespace

class TstWbPktFilter : public QObject
{
    Q_OBJECT
private slots:
    void masks_data();
    void masks();
    void parseList_data();
    void parseList();
    void normalise_data();
    void normalise();
    void idList_data();
    void idList();
    void echoText();
    void frameRows();
};

// Each mask is two bits: 1 lets the first word through (RX, standard, data), 2 the second (TX,
// extended, remote), 3 both and 0 neither. In "last step decides", RX passes rt 1 and EXT passes
// ext 2, but RMT fails rmt 1, so the row is hidden.
void TstWbPktFilter::masks_data()
{
    QTest::addColumn<int>("rt");
    QTest::addColumn<int>("ext");
    QTest::addColumn<int>("rmt");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("shown");

    QTest::newRow("all on") << 3 << 3 << 3 << RX << EXT << RMT << true;
    QTest::newRow("RX and TX off") << 0 << 3 << 3 << TX << STD << DATA << false;
    QTest::newRow("only TX: RX hidden") << 2 << 3 << 3 << RX << STD << DATA << false;
    QTest::newRow("only TX: TX shown") << 2 << 3 << 3 << TX << STD << DATA << true;
    QTest::newRow("only RX: RX shown") << 1 << 3 << 3 << RX << STD << DATA << true;
    QTest::newRow("only std: ext hidden") << 3 << 1 << 3 << RX << EXT << DATA << false;
    QTest::newRow("only ext: ext shown") << 3 << 2 << 3 << RX << EXT << DATA << true;
    QTest::newRow("types off") << 3 << 0 << 3 << RX << STD << DATA << false;
    QTest::newRow("only data: remote hidden") << 3 << 3 << 1 << TX << STD << RMT << false;
    QTest::newRow("only remote: remote shown") << 3 << 3 << 2 << TX << STD << RMT << true;
    QTest::newRow("formats off") << 3 << 3 << 0 << TX << STD << DATA << false;
    QTest::newRow("last step decides") << 1 << 2 << 1 << RX << EXT << RMT << false;
}

void TstWbPktFilter::masks()
{
    QFETCH(int, rt);
    QFETCH(int, ext);
    QFETCH(int, rmt);
    QFETCH(QString, dir);
    QFETCH(QString, type);
    QFETCH(QString, format);
    QFETCH(bool, shown);
    PktFilterState f;
    f.rt = rt;
    f.ext = ext;
    f.rmt = rmt;
    // The id list is off by default, so neither the numeric id nor an unreadable id cell changes
    // the result.
    QCOMPARE(isShowPkt(f, dir, qint64(5), type, format), shown);
    QCOMPARE(isShowPkt(f, dir, QStringLiteral("garbage"), type, format), shown);
    // In the bool overload, true means TX, extended and remote.
    QCOMPARE(isShowPkt(f, dir == TX, 5, type == EXT, format == RMT), shown);

    // A cell that is none of the words passes only the full mask.
    f = PktFilterState();
    f.rt = rt;
    QCOMPARE(isShowPkt(f, QStringLiteral("??"), qint64(5), STD, DATA), rt == 3);
}

void TstWbPktFilter::parseList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<PktIdFilterList>("list");

    // The list parser reads ids with int2-style rules, so "7FF" with no 'h' or 0x fails, and one
    // bad id rejects the whole list.
    QTest::newRow("0x7FF") << "0x7FF" << true << PktIdFilterList{one(2047)};
    QTest::newRow("7FFh") << "7FFh" << true << PktIdFilterList{one(2047)};
    QTest::newRow("2047") << "2047" << true << PktIdFilterList{one(2047)};
    QTest::newRow("7FF fails") << "7FF" << false << PktIdFilterList{};
    QTest::newRow("abc in a range fails") << "1-abc" << false << PktIdFilterList{};
    QTest::newRow("empty") << "" << true << PktIdFilterList{};
    QTest::newRow("blanks only") << " \t " << true << PktIdFilterList{};
    // A token with two dashes is dropped silently. A missing range end becomes 0, so "-5" gives
    // 0..5 and "5-" gives the reversed range 5..0.
    QTest::newRow("two dashes skipped") << "1-2-3, 5" << true << PktIdFilterList{one(5)};
    QTest::newRow("-5 is 0..5") << "-5" << true << PktIdFilterList{range(0, 5)};
    QTest::newRow("5- is 5..0") << "5-" << true << PktIdFilterList{range(5, 0)};
    // An empty token before a comma becomes id 0.
    QTest::newRow("leading comma adds 0") << ",5" << true << PktIdFilterList{one(0), one(5)};
    QTest::newRow("mixed, order kept")
        << "0, 99, 1000-0x7FF" << true << PktIdFilterList{one(0), one(99), range(1000, 2047)};
    // Blanks inside a token are removed before parsing, so "1 0 - 2 0" becomes the range 10..20.
    QTest::newRow("blanks removed inside") << "1 0 - 2 0" << true << PktIdFilterList{range(10, 20)};
    // A lone "-" between commas is a range with both ends missing, which gives 0..0.
    QTest::newRow("normalised dash")
        << "1000, -, 0x7FF" << true << PktIdFilterList{one(1000), range(0, 0), one(2047)};
}

void TstWbPktFilter::parseList()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(PktIdFilterList, list);
    const std::optional<PktIdFilterList> r = PktIdFilter_str2PktIdFilter_list(text);
    QCOMPARE(r.has_value(), ok);
    if (ok) QCOMPARE(*r, list);
}

void TstWbPktFilter::normalise_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalised");
    QTest::newRow("example") << "0 99,1000-0x7FF"
                             << "0, 99, 1000-0x7FF";
    QTest::newRow("blanks around a dash") << "1000 - 0x7FF"
                                          << "1000, -, 0x7FF";
    QTest::newRow("trimmed") << "  5\t"
                             << "5";
    QTest::newRow("runs collapse") << "1 ,, \t2"
                                   << "1, 2";
    QTest::newRow("already normal") << "0, 99"
                                    << "0, 99";
    QTest::newRow("empty") << ""
                           << "";
}

// The normalized form separates tokens with ", ", splits out a dash that has blanks around it as
// its own token, and collapses runs of separators. Normalizing again must change nothing.
void TstWbPktFilter::normalise()
{
    QFETCH(QString, text);
    QFETCH(QString, normalised);
    QCOMPARE(normalizePktIdFilterText(text), normalised);
    QCOMPARE(normalizePktIdFilterText(normalised), normalised);
}

void TstWbPktFilter::idList_data()
{
    QTest::addColumn<QString>("listText");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("idCell");
    QTest::addColumn<bool>("shown");

    QTest::newRow("single hit") << "0x7FF" << qint64(2047) << "7FFh" << true;
    QTest::newRow("decimal cell") << "7FFh" << qint64(2047) << "2047" << true;
    QTest::newRow("single miss") << "0x7FF" << qint64(2046) << "7FEh" << false;
    QTest::newRow("range low end") << "1000-0x7FF" << qint64(1000) << "3E8h" << true;
    QTest::newRow("range high end") << "1000-0x7FF" << qint64(2047) << "2047" << true;
    QTest::newRow("above range") << "1000-0x7FF" << qint64(2048) << "800h" << false;
    // A reversed range such as 5..0 matches nothing, not even its own ends, and an empty list
    // hides every id once the id filter is on.
    QTest::newRow("-5 covers 0") << "-5" << qint64(0) << "000h" << true;
    QTest::newRow("5- matches nothing (5)") << "5-" << qint64(5) << "005h" << false;
    QTest::newRow("5- matches nothing (0)") << "5-" << qint64(0) << "000h" << false;
    QTest::newRow("two dashes: only 5") << "1-2-3, 5" << qint64(2) << "002h" << false;
    QTest::newRow("empty list hides all") << "" << qint64(0) << "000h" << false;
    QTest::newRow("extended cell") << "0x12345" << qint64(0x12345) << "00012345h" << true;
}

void TstWbPktFilter::idList()
{
    QFETCH(QString, listText);
    QFETCH(qint64, id);
    QFETCH(QString, idCell);
    QFETCH(bool, shown);

    PktFilterState f;
    f.list = *PktIdFilter_str2PktIdFilter_list(listText);
    // With isId off the list is ignored and the row is shown.
    QVERIFY(isShowPkt(f, RX, id, STD, DATA)); // list off: shown whatever it holds
    f.isId = 1;
    QCOMPARE(isInPktFilterList(f.list, id), shown);
    QCOMPARE(isShowPkt(f, RX, id, STD, DATA), shown);
    // An id cell is read in hex form ("7FFh") or decimal ("2047"), so both match list entries
    // written either way.
    QCOMPARE(isShowPkt(f, RX, idCell, STD, DATA), shown);
    QCOMPARE(isShowPkt(f, false, id, false, false), shown);
    // A cell the parser rejects never matches.
    QVERIFY(!isShowPkt(f, RX, QStringLiteral("7FF"), STD, DATA));
}

void TstWbPktFilter::echoText()
{
    // The echo shows the normalized text and the parsed list with decimal values; the lone dash
    // prints as 0-0.
    const QString text = normalizePktIdFilterText("1000 - 0x7FF");
    QCOMPARE(pktIdFilterEcho(text, *PktIdFilter_str2PktIdFilter_list(text)),
             QStringLiteral("PktIdFilter = '1000, -, 0x7FF' / [1000, 0-0, 2047]"));
    QCOMPARE(pktIdFilterListText({}), QStringLiteral("[]"));
}

// Compact rows use their fields; rows kept verbatim are judged on their texts.
void TstWbPktFilter::frameRows()
{
    // The filter allows TX only and id 0x123, with the id list on.
    PktFilterState f;
    f.rt = 2; // TX only
    f.isId = 1;
    f.list = {one(0x123)};

    FrameRow compact;
    compact.dir = FrameRow::TX;
    compact.id = 0x123;
    QVERIFY(isShowPkt(f, compact));
    compact.dir = FrameRow::RX;
    QVERIFY(!isShowPkt(f, compact));

    // Once a row has texts, the texts decide: the copy's fields say RX, but its direction cell
    // says TX, so it is shown, and changing the id cell to 124h hides it.
    FrameRow verbatim = compact; // fields say RX, texts say TX: the texts count
    verbatim.texts =
        std::make_shared<QStringList>(QStringList{"007", "1.5", "TX", "123h", STD, DATA, "0", ""});
    QVERIFY(isShowPkt(f, verbatim));
    verbatim.texts =
        std::make_shared<QStringList>(QStringList{"007", "1.5", "TX", "124h", STD, DATA, "0", ""});
    QVERIFY(!isShowPkt(f, verbatim));
}

QTEST_GUILESS_MAIN(TstWbPktFilter)
#include "tst_wb_pktfilter.moc"
