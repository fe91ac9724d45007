// DBC databases: the reader's statements and its reports on lines it cannot read, the
// encodings, the decoder on hand-made layouts, and the command line's output.
#include "core/dbc/DbcDatabase.h"
#include "support/CliRun.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// A database used by several cases: Intel and Motorola, signed, scaled, a value table, a
// multiplexed message, floats, an extended identifier, attributes and comments.
const char kDbc[] = R"(VERSION "1.0"

NS_ :
	NS_DESC_
	CM_
	BA_DEF_
	VAL_

BS_:

BU_: ECU Dash

BO_ 291 Engine: 8 ECU
 SG_ Speed : 0|16@1+ (0.5,0) [0|32767.5] "rpm" Dash
 SG_ Temp : 16|8@1- (1,-40) [-168|87] "degC" Dash
 SG_ Gear : 31|4@0+ (1,0) [0|15] "" Dash
 SG_ Torque : 39|12@0- (0.25,0) [-512|511.75] "Nm" Dash,ECU

BO_ 2147484672 Ext: 8 ECU
 SG_ Whole : 7|64@0+ (1,0) [0|0] "" Dash

BO_ 512 Mux: 8 ECU
 SG_ Sel M : 0|4@1+ (1,0) [0|15] "" Dash
 SG_ A m1 : 8|8@1+ (1,0) [0|255] "" Dash
 SG_ B m2 : 8|16@1+ (1,0) [0|65535] "" Dash

BO_ 768 Floats: 8 ECU
 SG_ F : 0|32@1- (1,0) [0|0] "" Dash
 SG_ D : 32|32@1+ (2,1) [0|0] "" Dash

BU_SG_REL_ SG_ "x" ECU Engine Speed : 1;
EV_ Unused: 0 [0|0] "" 0 1 DUMMY_NODE_VECTOR0
 Vector__XXX;

CM_ BO_ 291 "Engine data,
over two lines";
CM_ SG_ 291 Speed "Crankshaft speed";
BA_DEF_ BO_ "GenMsgCycleTime" INT 0 65535;
BA_DEF_ BO_ "VFrameFormat" ENUM "StandardCAN","ExtendedCAN","J1939PG";
BA_DEF_DEF_ "GenMsgCycleTime" 0;
BA_ "GenMsgCycleTime" BO_ 291 100;
BA_ "VFrameFormat" BO_ 2147484672 1;
VAL_ 291 Gear 0 "Neutral" 3 "Drive" 15 "Invalid" ;
SIG_VALTYPE_ 768 F : 1;
)";

// Builds a frame from hex text: QByteArray::fromHex turns each pair of digits into one byte, so
// "3412f6" gives a three-byte frame with bytes 0x34, 0x12 and 0xF6.
CanFrame frame(quint32 id, bool ext, const QByteArray &hex)
{
    CanFrame f;
    f.id = id;
    f.ext = ext;
    const QByteArray b = QByteArray::fromHex(hex);
    f.setData(reinterpret_cast<const quint8 *>(b.constData()), int(b.size()));
    return f;
}

// Returns the path of the written file, or an empty string when it cannot be opened for writing;
// the file lives only as long as dir, which removes its contents when destroyed.
QString fixturePath(QTemporaryDir &dir, const char *name, const QByteArray &bytes)
{
    const QString p = dir.filePath(QString::fromLatin1(name));
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly)) return QString();
    f.write(bytes);
    return p;
}

} // namespace

// QTest runs the private slots in declaration order, and each slot whose name ends in _data fills
// the rows that the slot of the same name without it runs once per row.
class TestDbc : public QObject
{
    Q_OBJECT

private slots:
    void readsStatements();
    void decodes_data();
    void decodes();
    void formatsLine();
    void reportsBadLines_data();
    void reportsBadLines();
    void encodings();
    void severalFiles();
    void commandLine();
};

void TestDbc::readsStatements()
{
    DbcDatabase db;
    db.loadBytes(QByteArray(kDbc), QStringLiteral("a.dbc"));
    // QVERIFY2 evaluates its message even when the check passes, so issues()[0] is only read when
    // the list is not empty.
    QVERIFY2(db.issues().empty(), db.issues().empty() ? "" : qPrintable(db.issues()[0].text));
    QCOMPARE(db.files().front().version, QStringLiteral("1.0"));
    // The four BO_ blocks hold 4, 1, 3 and 2 signals, which gives the total of 10.
    QCOMPARE(db.files().front().messages, 4);
    QCOMPARE(db.files().front().signalCount, 10);

    const DbcMessage *engine = db.find(291, false);
    QVERIFY(engine);
    QCOMPARE(engine->name, QStringLiteral("Engine"));
    // The CM_ string spans two physical lines, and the line break inside the quotes is kept.
    QCOMPARE(engine->comment, QStringLiteral("Engine data,\nover two lines"));
    // Taken from BA_ "GenMsgCycleTime" BO_ 291 100, not from the attribute's default of 0.
    QCOMPARE(engine->cycleTimeMs, 100);
    QCOMPARE(engine->signalList[0].comment, QStringLiteral("Crankshaft speed"));
    // Torque is Engine's fourth signal, and its receiver text "Dash,ECU" is split at the comma.
    QCOMPARE(engine->signalList[3].receivers, (QStringList{"Dash", "ECU"}));
    QCOMPARE(engine->signalList[2].values.size(), size_t(3));

    // 2147484672 is 0x80000400; bit 31 marks the identifier as extended, so the message is found
    // as 0x400 with ext true and is not found with ext false.
    const DbcMessage *ext = db.find(0x400, true);
    QVERIFY(ext);
    QVERIFY(!db.find(0x400, false));
    // The BA_ value 1 indexes the ENUM list from zero, which gives its second entry.
    QCOMPARE(ext->frameFormat, QStringLiteral("ExtendedCAN"));
    QCOMPARE(ext->cycleTimeMs, 0); // the attribute's default
    // Sel, the M signal, is the first signal of Mux, so its index is 0.
    QCOMPARE(db.find(512, false)->muxIndex, 0);
    // SIG_VALTYPE_ 768 F : 1 marks F, signal 0 of Floats, as a 32-bit IEEE float.
    QCOMPARE(db.find(768, false)->signalList[0].valueType, DbcSignal::Float32);
    QCOMPARE(db.findByName(QStringLiteral("Mux")), db.find(512, false));
}

void TestDbc::decodes_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<bool>("ext");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("expected"); // "name=physical", absent signals left out

    // Speed 0x1234 * 0.5; Temp 0xF6 = -10, -40; Gear: bits 31..28 = byte 3's high nibble;
    // Torque: Motorola 12 bits from bit 39 = byte 4 and byte 5's high nibble, 0xFFF = -1.
    QTest::newRow("intel, motorola, signed, scaled")
        << 291u << false << QByteArray("3412f630fff0")
        << QStringList{"Speed=2330", "Temp=-50", "Gear=3", "Torque=-0.25"};
    // Whole's Motorola start bit 7 is the top bit of byte 0, so all eight bytes read big-endian:
    // 0x0305 = 773.
    QTest::newRow("motorola 64 bits")
        << 0x400u << true << QByteArray("0000000000000305") << QStringList{"Whole=773"};
    // Sel is the low nibble of byte 0; A (m1) is byte 1 and is only present when Sel is 1.
    QTest::newRow("multiplexer selects A")
        << 512u << false << QByteArray("0107ff") << QStringList{"Sel=1", "A=7"};
    // B (m2) is bytes 1 and 2 read little-endian: 0x07 then 0xFF gives 0xFF07 = 65287.
    QTest::newRow("multiplexer selects B")
        << 512u << false << QByteArray("0207ff") << QStringList{"Sel=2", "B=65287"};
    // No signal carries m3, so only the multiplexer itself is present.
    QTest::newRow("multiplexer selects neither")
        << 512u << false << QByteArray("0307ff") << QStringList{"Sel=3"};
    // 1.5f = 0x3FC00000 little-endian; D is an unsigned integer scaled (2,1).
    QTest::newRow("float and integer")
        << 768u << false << QByteArray("0000c03f05000000") << QStringList{"F=1.5", "D=11"};
    // A frame shorter than the message reads zeros beyond its end.
    QTest::newRow("short frame") << 291u << false << QByteArray("02")
                                 << QStringList{"Speed=1", "Temp=-40", "Gear=0", "Torque=0"};
}

void TestDbc::decodes()
{
    QFETCH(quint32, id);
    QFETCH(bool, ext);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, expected);
    DbcDatabase db;
    db.loadBytes(QByteArray(kDbc), QStringLiteral("a.dbc"));
    const DbcMessage *m = db.find(id, ext);
    QVERIFY(m);
    // decode fills one DbcValue for each signal of the message, so the array is sized to the
    // signal count.
    std::vector<DbcValue> v(m->signalList.size());
    DbcDatabase::decode(*m, frame(id, ext, data), v.data());
    QStringList got;
    // Signals that are not present, such as a multiplexed signal that its selector does not
    // choose, are left out; the rest are listed in signal order.
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i].present)
            got << m->signalList[i].name + QLatin1Char('=') +
                       QString::fromLatin1(dbcNumberText(v[i].physical));
    QCOMPARE(got, expected);
}

void TestDbc::formatsLine()
{
    DbcDatabase db;
    db.loadBytes(QByteArray(kDbc), QStringLiteral("a.dbc"));
    const DbcMessage *m = db.find(291, false);
    std::vector<DbcValue> v(m->signalList.size());
    // Speed is 0x0005 * 0.5 = 2.5; Temp is 0xD8 = -40 signed, plus the offset -40, giving -80;
    // Gear is byte 3's high nibble, 3, which the value table names "Drive"; Torque lies in bytes 4
    // and 5, past this four-byte frame, so it reads 0.
    DbcDatabase::decode(*m, frame(291, false, "0500d830"), v.data());
    QByteArray line;
    // Appends the text " :: " followed by the message name and each signal's value, unit and
    // value-table text.
    appendDbcDecoded(line, *m, v.data());
    QCOMPARE(line, QByteArray(" :: Engine(Speed: 2.5 rpm, Temp: -80 degC, Gear: 3 \"Drive\", "
                              "Torque: 0 Nm)"));
    // Shortest texts that read back to the same double.
    QCOMPARE(dbcNumberText(0.1 + 0.2), QByteArray("0.30000000000000004"));
    // A whole number is printed with no decimal point.
    QCOMPARE(dbcNumberText(-4), QByteArray("-4"));
    // A large value is printed in exponent form.
    QCOMPARE(dbcNumberText(1e21), QByteArray("1e+21"));
}

void TestDbc::reportsBadLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("skipped"); // 0 for warnings

    // DuplicateMessage, BadSignalBits and DuplicateSignal are warnings, whose lines are kept, so
    // those rows expect 0 skipped lines; every other kind expects its one line to be skipped.
    const auto row = [](const char *name, const char *line, DbcIssue::Kind kind,
                        const char *detail) {
        const bool warning = kind == DbcIssue::DuplicateMessage ||
                             kind == DbcIssue::BadSignalBits || kind == DbcIssue::DuplicateSignal;
        QTest::newRow(name) << QByteArray(line) << int(kind) << QString::fromUtf8(detail)
                            << (warning ? 0 : 1);
    };
    row("identifier", "BO_ 12x Bad: 8 ECU", DbcIssue::BadLine, "a message identifier");
    row("colon", "BO_ 300 Bad 8 ECU", DbcIssue::BadLine, "':'");
    row("byte order", " SG_ X : 0|8@2+ (1,0) [0|0] \"\" ECU", DbcIssue::BadLine,
        "a byte order and sign (e.g. 1+)");
    row("start bit", " SG_ X : a|8@1+ (1,0) [0|0] \"\" ECU", DbcIssue::BadLine, "a start bit");
    row("factor", " SG_ X : 0|8@1+ (x,0) [0|0] \"\" ECU", DbcIssue::BadLine, "a factor");
    row("unit", " SG_ X : 0|8@1+ (1,0) [0|0] ECU", DbcIssue::BadLine, "a quoted unit");
    // Start bit 500 plus 16 bits ends at bit 516, past the 512 bits that 64 bytes hold.
    row("bits", " SG_ X : 500|16@1+ (1,0) [0|0] \"\" ECU", DbcIssue::BadSignalBits,
        "bits 500|16 do not fit in 64 bytes; the signal is not decoded");
    row("no bits", " SG_ X : 0|0@1+ (1,0) [0|0] \"\" ECU", DbcIssue::BadLine,
        "a bit length of 1 or more");
    row("mux", " SG_ X mx : 0|8@1+ (1,0) [0|0] \"\" ECU", DbcIssue::BadLine,
        "a multiplexer indicator (M or mN)");
    // Speed already exists in Engine, the message that the line is inserted into.
    row("signal twice", " SG_ Speed : 0|8@1+ (1,0) [0|0] \"\" ECU", DbcIssue::DuplicateSignal,
        "Speed");
    // No message has identifier 999.
    row("unknown message", "CM_ BO_ 999 \"x\";", DbcIssue::UnknownMessage, "");
    // Engine has no signal named Nope.
    row("unknown signal", "VAL_ 291 Nope 1 \"a\" ;", DbcIssue::UnknownSignal, "");
    // Gear is 4 bits long, not 32.
    row("float length", "SIG_VALTYPE_ 291 Gear : 1;", DbcIssue::BadLine,
        "a 32-bit signal for an IEEE float");
    row("missing semicolon", "CM_ BO_ 291 \"no end\"", DbcIssue::BadLine, "';' at the end");
    row("duplicate", "BO_ 291 Again: 8 ECU", DbcIssue::DuplicateMessage, "Again");
    // The BA_ line ends without a value before its semicolon.
    row("value", "BA_ \"GenMsgCycleTime\" BO_ 291 ;", DbcIssue::BadLine, "a value");
}

void TestDbc::reportsBadLines()
{
    QFETCH(QByteArray, line);
    QFETCH(int, kind);
    QFETCH(QString, detail);
    QFETCH(int, skipped);
    // The bad line ends the first message's signals; messages and statements follow it.
    QByteArray text = QByteArray(kDbc);
    // at points at the newline just before the Ext message, so the inserted line comes straight
    // after Torque's line, inside Engine's block of signals.
    const int at = text.indexOf("\nBO_ 2147484672");
    const int lineNo = text.left(at).count('\n') + 1;
    text.insert(at, line + '\n');
    // The appended message checks that whole messages after the bad line's block still load.
    text += "BO_ 1000 After: 8 ECU\n SG_ Z : 0|8@1+ (1,0) [0|0] \"\" ECU\n";
    DbcDatabase db;
    db.loadBytes(text, QStringLiteral("bad.dbc"));

    // Exactly one issue: a bad line must not lead to further reports on the lines after it.
    QCOMPARE(db.issues().size(), size_t(1));
    const DbcIssue &i = db.issues().front();
    QCOMPARE(int(i.kind), kind);
    QCOMPARE(i.line, lineNo);
    QCOMPARE(i.file, QStringLiteral("bad.dbc"));
    // The stored text is the line with its surrounding whitespace trimmed, so the leading space of
    // SG_ lines is dropped.
    QCOMPARE(i.text, QString::fromUtf8(line).trimmed());
    QCOMPARE(i.detail, detail);
    QCOMPARE(db.files().front().skippedLines, skipped);
    // The rest still loads: the messages and statements after the bad line.
    QCOMPARE(db.find(291, false)->signalList[3].name, QStringLiteral("Torque"));
    QCOMPARE(db.find(0x400, true)->signalList.size(), size_t(1));
    QCOMPARE(db.find(1000, false)->signalList.size(), size_t(1));
    // The cycle time and the value table come from BA_ and VAL_ lines that follow the bad line.
    QCOMPARE(db.find(291, false)->cycleTimeMs, 100);
    QCOMPARE(db.find(291, false)->signalList[2].values.size(), size_t(3));
}

void TestDbc::encodings()
{
    const QString comment = QStringLiteral("发动机转速");
    // Builds a one-message database whose unit and comment bytes are inserted unchanged, so each
    // block below can give it text in a different encoding.
    const auto dbcWith = [](const QByteArray &unit, const QByteArray &comment) {
        return QByteArray("BO_ 1 M: 8 E\n SG_ S : 0|8@1+ (1,0) [0|0] \"") + unit +
               "\" E\nCM_ SG_ 1 S \"" + comment + "\";\n";
    };
    {
        DbcDatabase db;
        db.loadBytes(dbcWith("°C", comment.toUtf8()), QStringLiteral("u.dbc"));
        // The comment's multi-byte UTF-8 text makes the whole file read as UTF-8.
        QCOMPARE(db.files().front().encoding, QStringLiteral("UTF-8"));
        QCOMPARE(db.find(1, false)->signalList[0].unit, QStringLiteral("°C"));
        QCOMPARE(db.find(1, false)->signalList[0].comment, comment);
    }
    // The encoder is invalid when this Qt build has no GBK codec, and then the GBK case is
    // skipped.
    QStringEncoder gbk("GBK");
    if (gbk.isValid()) {
        DbcDatabase db;
        db.loadBytes(dbcWith("rpm", gbk.encode(comment)), QStringLiteral("g.dbc"));
        QCOMPARE(db.files().front().encoding, QStringLiteral("GBK"));
        QCOMPARE(db.find(1, false)->signalList[0].comment, comment);
    }
    {
        // 0xB0 0x22 is neither UTF-8 nor GBK: Latin-1 reads it as "°".
        DbcDatabase db;
        db.loadBytes(dbcWith("\xb0", "x"), QStringLiteral("l.dbc"));
        QCOMPARE(db.files().front().encoding, QStringLiteral("ISO-8859-1"));
        QCOMPARE(db.find(1, false)->signalList[0].unit, QStringLiteral("°"));
    }
}

void TestDbc::severalFiles()
{
    DbcDatabase db;
    db.loadBytes(QByteArray(kDbc), QStringLiteral("a.dbc"));
    // A second bus's file: a new message, one that repeats the first file's identifier
    // (reported; the first definition stays) and a comment on it that must not change it.
    db.loadBytes("BO_ 5 Other: 8 X\nBO_ 291 Clash: 8 X\n SG_ Q : 0|8@1+ (1,0) [0|0] \"\" X\n"
                 "CM_ BO_ 291 \"second\";\n",
                 QStringLiteral("b.dbc"));
    // Each loadBytes call adds one file entry, in load order.
    QCOMPARE(db.files().size(), size_t(2));
    QVERIFY(db.find(5, false));
    // The first definition of 291 is kept, and the CM_ in b.dbc does not change its comment.
    QCOMPARE(db.find(291, false)->name, QStringLiteral("Engine"));
    QCOMPARE(db.find(291, false)->comment, QStringLiteral("Engine data,\nover two lines"));
    // Only the clash is reported; the signal Q under it and the CM_ on 291 add no issues.
    QCOMPARE(db.issues().size(), size_t(1));
    QCOMPARE(db.issues()[0].kind, DbcIssue::DuplicateMessage);
    QCOMPARE(db.issues()[0].file, QStringLiteral("b.dbc"));
    QCOMPARE(db.issues()[0].line, 2);
    // fileIndex counts from zero, so 1 is b.dbc.
    QCOMPARE(db.find(5, false)->fileIndex, 1);
}

void TestDbc::commandLine()
{
    // The case is skipped when clirun::program() gives an empty path.
    if (clirun::program().isEmpty()) QSKIP("TVR_CLI is not set");
    QTemporaryDir dir;
    const QString dbc = fixturePath(dir, "a.dbc", QByteArray(kDbc));
    // 123 is hex for 291 (Engine), no message has identifier 7FF, and 200 is hex for 512 (Mux).
    const QString log = fixturePath(dir, "a.log",
                                    "(1700000000.000001) can0 123#0500D830 R\n"
                                    "(1700000000.000002) can0 7FF#01 R\n"
                                    "(1700000000.000003) can1 200#0107 R\n");
    clirun::Result r = clirun::run({"decode", "--dbc", dbc, log});
    QCOMPARE(r.code, 0);
    // A frame that matches no message is printed without the " :: " part, and the trailing R of
    // each input line does not appear in the output.
    QCOMPARE(r.out, QByteArray("(1700000000.000001) can0 123#0500D830 :: Engine(Speed: 2.5 rpm, "
                               "Temp: -80 degC, Gear: 3 \"Drive\", Torque: 0 Nm)\n"
                               "(1700000000.000002) can0 7FF#01\n"
                               "(1700000000.000003) can1 200#0107 :: Mux(Sel: 1, A: 7)\n"));

    // Only two fragments of the JSON description are checked.
    r = clirun::run({"dbc", "--json", dbc});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains("\"name\": \"Torque\""));
    QVERIFY(r.out.contains("\"cycle_time_ms\": 100"));

    // A broken database: status 1 and the line named.
    QByteArray broken(kDbc);
    broken.replace(" SG_ Temp : 16|8@1-", " SG_ Temp : 16|8@3-");
    const QString bad = fixturePath(dir, "bad.dbc", broken);
    r = clirun::run({"decode", "--dbc", bad, log});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("bad.dbc:15: expected a byte order and sign"), r.err.constData());
    // A broken database stops decode before it prints any frame.
    QVERIFY(r.out.isEmpty());
    // dump reads its databases before it opens the gateway.
    r = clirun::run({"dump", "usb:" + dir.filePath(QStringLiteral("no-port")), "--dbc", bad});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("bad.dbc:15: expected a byte order and sign"), r.err.constData());
    // A database that cannot be read also gives status 1 and names the file.
    r = clirun::run({"dbc", dir.filePath(QStringLiteral("missing.dbc"))});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("missing.dbc: cannot read"), r.err.constData());
}

QTEST_GUILESS_MAIN(TestDbc)
#include "tst_dbc.moc"
