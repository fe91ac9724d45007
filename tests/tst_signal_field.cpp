// Fields of a frame's data as the plot reads them: bytes, little- and big-endian bit fields,
// sign, scale and offset, and fields the frame does not hold.
#include "core/stats/SignalField.h"

#include <QTest>

#include <optional>

Q_DECLARE_METATYPE(SignalField)

class TstSignalField : public QObject
{
    Q_OBJECT

    static CanFrame frame(int len)
    {
        // A frame of length len takes the first len of these bytes.
        static const quint8 bytes[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
        CanFrame f;
        f.setData(bytes, len);
        return f;
    }
    // Start bits count from bit 0 of byte 0 across the whole data.
    static SignalField bits(int start, int length, bool big, bool isSigned = false)
    {
        SignalField f;
        f.startBit = start;
        f.length = length;
        f.bigEndian = big;
        f.isSigned = isSigned;
        return f;
    }

private slots:
    void value_data()
    {
        QTest::addColumn<SignalField>("field");
        QTest::addColumn<int>("len");
        QTest::addColumn<bool>("present");
        QTest::addColumn<double>("expected");
        // Byte 0 is 0x12, which is 18; byte 7 is 0xF0, which is 240.
        QTest::newRow("byte 0") << SignalField::byte(0) << 8 << true << 18.0;
        QTest::newRow("byte 7") << SignalField::byte(7) << 8 << true << 240.0;
        // Bits 4..11: high nibble of byte 0 below low nibble of byte 1.
        QTest::newRow("intel across bytes") << bits(4, 8, false) << 8 << true << 65.0;
        // Little-endian: byte 0 is the low byte, so 0x12 and 0x34 read as 0x3412.
        QTest::newRow("intel word") << bits(0, 16, false) << 8 << true << double(0x3412);
        // From bit 7 of byte 0 down, then bit 7 of byte 1 down.
        QTest::newRow("motorola word") << bits(7, 16, true) << 8 << true << double(0x1234);
        // Bits 3..0 of 0x12 give 2, then bits 7..4 of 0x34 give 3, making 0x23.
        QTest::newRow("motorola across bytes") << bits(3, 8, true) << 8 << true << double(0x23);
        // Bit 56 starts byte 7, 0xF0, which as a signed byte is -16; the nibble at bit 4 is 1 and
        // stays positive.
        QTest::newRow("signed byte") << bits(56, 8, false, true) << 8 << true << -16.0;
        QTest::newRow("signed positive") << bits(4, 4, false, true) << 8 << true << 1.0;
        // Bit 63 is the top bit of byte 7; its high nibble 0xF, read as signed, is -1.
        QTest::newRow("signed motorola nibble") << bits(63, 4, true, true) << 8 << true << -1.0;
        QTest::newRow("unsigned 64 bits")
            << bits(0, 64, false) << 8 << true << double(0xF0DEBC9A78563412ull);
        SignalField scaled = SignalField::byte(1);
        scaled.scale = 0.5;
        scaled.offset = -10;
        // Byte 1 is 0x34, which is 52; 52 × 0.5 − 10 = 16.
        QTest::newRow("scale and offset") << scaled << 8 << true << 16.0;
        // A field that needs any byte past the frame's length gives no value: bits 28..35 reach
        // byte 4, and 40 Motorola bits from bit 7 need five bytes.
        QTest::newRow("byte beyond length") << SignalField::byte(4) << 4 << false << 0.0;
        QTest::newRow("intel beyond length") << bits(28, 8, false) << 4 << false << 0.0;
        QTest::newRow("motorola beyond length") << bits(7, 40, true) << 4 << false << 0.0;
        QTest::newRow("empty frame") << SignalField::byte(0) << 0 << false << 0.0;
    }
    void value()
    {
        QFETCH(SignalField, field);
        QFETCH(int, len);
        QFETCH(bool, present);
        QFETCH(double, expected);
        const std::optional<double> v = field.value(frame(len));
        QCOMPARE(v.has_value(), present);
        if (present) QCOMPARE(*v, expected);
    }

    // A remote frame gives no value, even with eight bytes of data set.
    void remoteFrameHoldsNothing()
    {
        CanFrame f = frame(8);
        f.rmt = true;
        QVERIFY(!SignalField::byte(0).value(f));
    }
};

QTEST_MAIN(TstSignalField)
#include "tst_signal_field.moc"
