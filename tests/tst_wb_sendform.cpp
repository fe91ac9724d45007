/*
 * Tests the send form's conversion layer. sendCfgFromForm reads the form's texts and options into
 * a SendCfg_t for one layout, or instead returns a bar message for an identifier out of range or a
 * diagnostic for text that does not parse. sendFormFromCfg fills the form back from a stored
 * record and clamps counts and intervals. Helper functions reformat the identifier field when its
 * format or frame type changes, and compute the identifiers of one send burst. formRoundTrip ties
 * the two directions together.
 */
#include "gui/CoreTexts.h"
#include "core/send/SendForm.h"

#include <QTest>

// Both types serve as QTest columns, so they must be registered as metatypes.
Q_DECLARE_METATYPE(SendCfgLayout)
Q_DECLARE_METATYPE(SendFormValues)

namespace
{

// Only the identifier, format, type and data are set; the counts, intervals and flags keep
// SendFormValues' defaults.
SendFormValues form(const QString &id, int fmt, bool ext, bool rmt, const QString &data)
{
    SendFormValues v;
    v.idText = id;
    v.idFmt = fmt;
    v.ext = ext;
    v.rmt = rmt;
    v.dataText = data;
    return v;
}

// Maps an empty optional to a marker text, so that QCOMPARE can show "field left as it is" next to
// a real result.
QString orNone(const std::optional<QString> &s)
{
    return s ? *s : QStringLiteral("<unchanged>");
}

// The two range messages, standard and extended, that the rows below expect in the bar; they are
// compared through inputErrorText.
const QString kStdRange = QStringLiteral("标准帧ID非法! (最大7FF)");
const QString kExtRange = QStringLiteral("扩展帧ID非法! (最大1FFF_FFFF)");

} // namespace

class TstWbSendForm : public QObject
{
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void readAllFields();
    void fill_data();
    void fill();
    void formRoundTrip();
    void idFieldConversions();
    void burst_data();
    void burst();
};

void TstWbSendForm::read_data()
{
    QTest::addColumn<SendFormValues>("values");
    // Expected: a configuration's id / length / data hex, or the bar message, or a diag.
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("diag");

    // Each row fills exactly one of three outcomes: a configuration (ok true), a bar message, or a
    // diagnostic. The other two are left empty, so read() can check that they stay unset.
    auto ok = [](const char *name, const SendFormValues &v, qint64 id, const QByteArray &data) {
        QTest::newRow(name) << v << true << id << data << QString() << QString();
    };
    auto msg = [](const char *name, const SendFormValues &v, const QString &m) {
        QTest::newRow(name) << v << false << qint64(0) << QByteArray() << m << QString();
    };
    auto diag = [](const char *name, const SendFormValues &v, const QString &d) {
        QTest::newRow(name) << v << false << qint64(0) << QByteArray() << QString() << d;
    };

    // idFmt 0 is hexadecimal and 1 is decimal. The "decimal 7FF" and "7FFh" rows show that decimal
    // format still accepts a hexadecimal number.
    ok("std 7FF", form("7FF", 0, false, false, "11 22 33"), 0x7FF, "112233");
    msg("std 800", form("800", 0, false, false, ""), kStdRange);
    ok("ext 1FFFFFFF", form("1FFFFFFF", 0, true, false, ""), 0x1FFFFFFF, "");
    msg("ext 20000000", form("20000000", 0, true, false, ""), kExtRange);
    // A negative identifier counts as out of range and gets the range message, not a parse
    // diagnostic.
    msg("negative std", form("-1", 0, false, false, ""), kStdRange);
    msg("negative ext", form("-1", 1, true, false, ""), kExtRange);
    ok("decimal 7FF -> 2047", form("7FF", 1, false, false, ""), 2047, "");
    ok("decimal 2047", form("2047", 1, false, false, ""), 2047, "");
    // In hexadecimal, "2047" is 0x2047 = 8263, which is above 0x7FF.
    msg("hex 2047 is 0x2047", form("2047", 0, false, false, ""), kStdRange);
    ok("7FFh in decimal format", form("7FFh", 1, false, false, ""), 2047, "");
    ok("empty identifier is 0", form("", 0, false, false, ""), 0, "");
    diag("identifier not a number", form("zz", 0, false, false, ""),
         QStringLiteral("整数转换时格式非法: zz"));
    diag("odd digit count", form("1", 0, false, false, "1 22"),
         QStringLiteral("发送数据格式非法: 1 22"));
    diag("not hexadecimal", form("1", 0, false, false, "1G"),
         QStringLiteral("发送数据格式非法: 1G"));
    // When both fields are bad, only the data diagnostic appears, so the data text is checked
    // before the identifier.
    diag("data checked first", form("zz", 0, false, false, "1"),
         QStringLiteral("发送数据格式非法: 1"));
    diag("data read for a remote frame too", form("1", 0, false, true, "123"),
         QStringLiteral("发送数据格式非法: 123"));
    // Blanks may split a byte ("1 1 22" reads as 11 22), but a tab may not; a tab or newline is
    // accepted only between whole pairs.
    diag("tab inside a pair", form("1", 0, false, false, "1\t1"),
         QStringLiteral("发送数据格式非法: 1\t1"));
    ok("blanks inside a pair", form("1", 0, false, false, "1 1 22"), 1, "1122");
    ok("tab between pairs", form("1", 0, false, false, "11\t22\n"), 1, "1122");
    ok("lower case", form("1", 0, false, false, "ab cd"), 1, "abcd");
    // Only the first eight bytes are kept, and the header length is 8.
    ok("ten bytes -> eight", form("1", 0, false, false, "01 02 03 04 05 06 07 08 09 0A"), 1,
       "0102030405060708");
    // For a remote frame the data text is still checked (see the row above), but the length is 0
    // and no bytes are stored.
    ok("remote frame: length 0", form("1", 0, true, true, "11 22"), 1, "");
}

void TstWbSendForm::read()
{
    QFETCH(SendFormValues, values);
    QFETCH(bool, ok);
    QFETCH(qint64, id);
    QFETCH(QByteArray, data);
    QFETCH(QString, message);
    QFETCH(QString, diag);

    // Every row runs under both layouts: reading the form does not depend on the layout, while the
    // header flag bits do, so each check below decodes them with the same layout.
    for (SendCfgLayout layout : {SendCfgLayout::Usb, SendCfgLayout::Eth}) {
        const SendFormRead r = sendCfgFromForm(values, layout);
        QCOMPARE(r.cfg.has_value(), ok);
        // inputErrorText renders a message or diagnostic as text; an empty string means none was
        // set, which the ok rows expect for both.
        QCOMPARE(inputErrorText(r.message), message);
        QCOMPARE(inputErrorText(r.diag), diag);
        if (!ok) continue;
        const QByteArray bytes = QByteArray::fromHex(data);
        QCOMPARE(qint64(r.cfg->pkt_id), id);
        // The header length must equal the number of data bytes read, for example 3 for "11 22
        // 33".
        QCOMPARE(pktHdrLen(r.cfg->pkt_hdr), int(bytes.size()));
        QCOMPARE(pktHdrExt(r.cfg->pkt_hdr, layout), values.ext);
        QCOMPARE(pktHdrRmt(r.cfg->pkt_hdr, layout), values.rmt);
        // Bytes beyond the length stay 0.
        QByteArray expect = bytes + QByteArray(8 - bytes.size(), '\0');
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(r.cfg->pkt_data), 8).toHex(),
                 expect.toHex());
    }
}

void TstWbSendForm::readAllFields()
{
    SendFormValues v = form("123", 0, true, false, "11 22 33");
    v.autoInc = true;
    v.echo = true;
    v.sendCount = 10;
    v.sendIntval = 1000;
    v.oncePktCount = 3;
    v.oncePktIntval = 1000;
    // The USB example record of the send configuration.
    QCOMPARE(packSendCfg(*sendCfgFromForm(v, SendCfgLayout::Usb).cfg, SendCfgLayout::Usb)
                 .toHex(' ')
                 .toUpper(),
             QByteArray("23 23 01 00 00 00 01 01 11 22 33 00 00 00 00 00 0A 00 00 00 E8 03 "
                        "00 00 03 00 00 00 E8 03 00 00"));
    // On Ethernet the header is 0x83 (extended 0x80 plus length 3), and echo is dropped although
    // the form asks for it, since that layout has no echo byte.
    const SendCfg_t eth = *sendCfgFromForm(v, SendCfgLayout::Eth).cfg;
    QCOMPARE(int(eth.pkt_hdr), 0x83);
    QCOMPARE(int(eth.echo), 0);

    // Decimal "291" is 0x123, the same identifier as in hexadecimal above; the format byte records
    // 1 and auto-increment is now off.
    v.idFmt = 1;
    v.idText = "291";
    v.autoInc = false;
    const SendCfg_t dec = *sendCfgFromForm(v, SendCfgLayout::Usb).cfg;
    QCOMPARE(int(dec.pkt_id_fmt), 1);
    QCOMPARE(int(dec.pkt_id_autoinc), 0);
    QCOMPARE(dec.pkt_id, 291u);
}

// Each row gives the first seven bytes of a stored record and the form fields expected from it.
void TstWbSendForm::fill_data()
{
    QTest::addColumn<SendCfgLayout>("layout");
    QTest::addColumn<QByteArray>("hdr_id_fmt_inc"); // hdr, id, fmt, autoinc as hex bytes
    QTest::addColumn<QString>("idText");
    QTest::addColumn<bool>("ext");
    QTest::addColumn<bool>("rmt");
    QTest::addColumn<int>("idFmt");
    QTest::addColumn<QString>("dataText");

    // hdr | pkt_id (LE) | fmt | autoinc
    QTest::newRow("USB std data hex") << SendCfgLayout::Usb << QByteArray("03 23010000 00 00")
                                      << "123" << false << false << 0 << "11 22 33";
    // The extended identifier is shown with eight hexadecimal digits and the standard one with
    // three, as in "123" above.
    QTest::newRow("USB ext hex") << SendCfgLayout::Usb << QByteArray("23 23010000 00 00")
                                 << "00000123" << true << false << 0 << "11 22 33";
    QTest::newRow("USB decimal") << SendCfgLayout::Usb << QByteArray("02 23010000 01 00") << "291"
                                 << false << false << 1 << "11 22";
    // With auto-increment on, the field shows zero in the current format's width, whatever
    // identifier is stored.
    QTest::newRow("auto-increment: std 0") << SendCfgLayout::Usb << QByteArray("03 23010000 00 01")
                                           << "000" << false << false << 0 << "11 22 33";
    QTest::newRow("auto-increment: ext 0") << SendCfgLayout::Eth << QByteArray("81 23010000 00 01")
                                           << "00000000" << true << false << 0 << "11";
    QTest::newRow("auto-increment: decimal 0")
        << SendCfgLayout::Eth << QByteArray("00 23010000 01 01") << "0" << false << false << 1
        << "";
    QTest::newRow("Eth remote") << SendCfgLayout::Eth << QByteArray("C0 FFFFFF1F 00 00")
                                << "1FFFFFFF" << true << true << 0 << "";
    // 0xC0 holds only the Ethernet flags; read as USB, those bits are neither extended nor remote,
    // and the length is 0.
    QTest::newRow("USB bits read as USB") << SendCfgLayout::Usb << QByteArray("C0 05000000 00 00")
                                          << "005" << false << false << 0 << "";
    // The form offers two formats, and a stored value of 2 is shown as decimal.
    QTest::newRow("stored format 2 shows decimal")
        << SendCfgLayout::Eth << QByteArray("00 05000000 02 00") << "5" << false << false << 1
        << "";
    // A length of 15 is shown as the eight data bytes the record holds.
    QTest::newRow("length above 8 shows 8")
        << SendCfgLayout::Eth << QByteArray("0F 05000000 00 00") << "005" << false << false << 0
        << "11 22 33 00 00 00 00 00";
}

void TstWbSendForm::fill()
{
    QFETCH(SendCfgLayout, layout);
    QFETCH(QByteArray, hdr_id_fmt_inc);
    QFETCH(QString, idText);
    QFETCH(bool, ext);
    QFETCH(bool, rmt);
    QFETCH(int, idFmt);
    QFETCH(QString, dataText);

    // The fetched copy is changed in place to remove spaces before it is converted from hex.
    QByteArray rec = QByteArray::fromHex(hdr_id_fmt_inc.replace(' ', ""));
    if (layout == SendCfgLayout::Usb) rec += '\x01'; // echo
    rec += QByteArray::fromHex("1122330000000000");
    // The four 32-bit counts and intervals are stored outside what the form accepts; the last four
    // comparisons show each value pulled back into its range.
    rec += QByteArray::fromHex("FFFFFFFF 00000000 F4010000 05000000"); // spins out of range
    // The record is built to its layout's full size, so unpack returns a value and dereferencing
    // it is sound.
    const SendCfg_t cfg = *unpackSendCfg(rec, layout);

    const SendFormValues v = sendFormFromCfg(cfg, layout);
    QCOMPARE(v.idText, idText);
    QCOMPARE(v.ext, ext);
    QCOMPARE(v.rmt, rmt);
    QCOMPARE(v.idFmt, idFmt);
    QCOMPARE(v.dataText, dataText);
    QCOMPARE(v.echo, layout == SendCfgLayout::Usb);
    // The unsigned all-ones count is clamped to the largest int.
    QCOMPARE(v.sendCount, 2147483647);
    QCOMPARE(v.sendIntval, 1);
    QCOMPARE(v.oncePktCount, 100);
    QCOMPARE(v.oncePktIntval, 1000);
}

// What the form shows reads back into the same configuration.
void TstWbSendForm::formRoundTrip()
{
    // The values stay inside the clamps that sendFormFromCfg applies, so the form can come back
    // equal. "1193046" is 0x123456, the same identifier as "00123456" in hexadecimal.
    for (SendCfgLayout layout : {SendCfgLayout::Usb, SendCfgLayout::Eth}) {
        for (int fmt : {0, 1}) {
            SendFormValues v = form(fmt ? "1193046" : "00123456", fmt, true, false, "0A 0B");
            v.echo = layout == SendCfgLayout::Usb;
            v.sendCount = 0;
            v.sendIntval = 250;
            v.oncePktCount = 100;
            v.oncePktIntval = 5000;
            const SendFormRead r = sendCfgFromForm(v, layout);
            QVERIFY(r.cfg);
            // The configuration is read under the same layout, so the echo value set just above
            // survives on USB and is false on Ethernet, which matches.
            QVERIFY(sendFormFromCfg(*r.cfg, layout) == v);
        }
    }
}

// sendIdFieldForFormat takes the field text, the new format and the frame type. Switching to
// decimal reads the text as hexadecimal; switching to hexadecimal reads it as decimal and pads to
// three digits for standard or eight for extended.
void TstWbSendForm::idFieldConversions()
{
    // comboPktIdfmt switched to decimal reads hex, to hex reads decimal.
    QCOMPARE(orNone(sendIdFieldForFormat("7FF", 1, false)), QString("2047"));
    QCOMPARE(orNone(sendIdFieldForFormat("2047", 0, false)), QString("7FF"));
    QCOMPARE(orNone(sendIdFieldForFormat("2047", 0, true)), QString("000007FF"));
    QCOMPARE(orNone(sendIdFieldForFormat("1", 0, false)), QString("001"));
    // "7FF" is not a decimal number, yet the result keeps it as the hexadecimal text it already
    // was.
    QCOMPARE(orNone(sendIdFieldForFormat("7FF", 0, false)), QString("7FF")); // retry
    QCOMPARE(orNone(sendIdFieldForFormat("zz", 1, false)), QString("<unchanged>"));
    // Text that cannot be read in either way, or a negative value, leaves the field unchanged
    // (nullopt).
    QCOMPARE(orNone(sendIdFieldForFormat("-5", 0, false)), QString("<unchanged>"));
    // The type buttons re-pad in hexadecimal; a longer identifier keeps its digits.
    QCOMPARE(orNone(sendIdFieldForType("7FF", true)), QString("000007FF"));
    QCOMPARE(orNone(sendIdFieldForType("000007FF", false)), QString("7FF"));
    // The width is only a minimum: "12345" has more than three digits and is not cut.
    QCOMPARE(orNone(sendIdFieldForType("12345", false)), QString("12345"));
    QCOMPARE(orNone(sendIdFieldForType("1g", false)), QString("<unchanged>"));
}

// sendBurstIds returns the identifiers a burst sends and the one that follows it; next is what the
// identifier field shows afterwards.
void TstWbSendForm::burst_data()
{
    QTest::addColumn<quint32>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("autoInc");
    QTest::addColumn<bool>("ext");
    QTest::addColumn<QVector<quint32>>("ids");
    QTest::addColumn<QString>("nextText"); // editPktId after the burst, hexadecimal

    // A standard identifier wraps after 0x7FF to 0, so 0x7FE, 0x7FF, 0 are sent and next is 1,
    // shown as "001".
    QTest::newRow("std wraps 7FF -> 0")
        << 0x7FEu << 3 << true << false << QVector<quint32>{0x7FE, 0x7FF, 0} << "001";
    QTest::newRow("ext wraps 1FFFFFFF -> 0")
        << 0x1FFFFFFFu << 2 << true << true << QVector<quint32>{0x1FFFFFFF, 0} << "00000001";
    // An extended identifier passes 0x7FF without wrapping, since it wraps only after 0x1FFFFFFF.
    QTest::newRow("ext passes 7FF")
        << 0x7FFu << 2 << true << true << QVector<quint32>{0x7FF, 0x800} << "00000801";
    // Without auto-increment every frame repeats the start and next stays 0x10.
    QTest::newRow("no auto-increment")
        << 0x10u << 3 << false << false << QVector<quint32>{0x10, 0x10, 0x10} << "010";
}

void TstWbSendForm::burst()
{
    QFETCH(quint32, start);
    QFETCH(int, count);
    QFETCH(bool, autoInc);
    QFETCH(bool, ext);
    QFETCH(QVector<quint32>, ids);
    QFETCH(QString, nextText);
    const SendBurstIds b = sendBurstIds(start, count, autoInc, ext);
    QCOMPARE(b.ids, ids);
    QCOMPARE(sendIdFieldText(b.next, ext, false), nextText);
    // The third argument selects decimal text, which must match QString::number with no padding.
    QCOMPARE(sendIdFieldText(b.next, ext, true), QString::number(b.next));
}

QTEST_GUILESS_MAIN(TstWbSendForm)
#include "tst_wb_sendform.moc"
