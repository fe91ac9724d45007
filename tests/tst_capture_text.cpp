// The capture formats through the factory: damaged text input (a clear message naming the
// line, the frames before it kept), round trips through every format's writer and reader,
// what a format cannot carry, and how the dialogs' choice picks a format.
#include "gui/CoreTexts.h"
#include "core/capture/CaptureFormat.h"
#include "gui/CaptureChoice.h"
#include "core/capture/CaptureReadAhead.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{

// Outcome of one read: begun is false when begin() refused the input, frames holds what next()
// gave before it stopped, error is the message text (empty on a clean end), and startEpoch is the
// header's start, left at 0 when begin() failed.
struct ReadResult {
    bool begun = false;
    std::vector<CanFrame> frames;
    QString error;
    double startEpoch = 0;
};

// Wraps the bytes in a read-only QBuffer, builds the format's reader through the factory and
// drains it. When begin() fails, only error is filled and frames stays empty, which is how rows
// with framesBefore 0 and a header error are checked.
ReadResult readAll(CaptureFormat format, const QByteArray &bytes)
{
    ReadResult res;
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    const std::unique_ptr<CaptureReader> r = makeCaptureReader(format);
    res.begun = r->begin(&buf);
    if (!res.begun) {
        res.error = captureErrorText(r->error());
        return res;
    }
    res.startEpoch = r->header().startEpoch;
    CanFrame f;
    CaptureReader::Step s;
    // Bounded: a reader that never ends is a fault of its own.
    for (int i = 0; i < 100000 && (s = r->next(f)) == CaptureReader::Frame; ++i)
        res.frames.push_back(f);
    // Only an Error step fills error; End leaves it empty, so the tests read an empty error as a
    // clean read. Hitting the 100000 cap also leaves it empty.
    if (s == CaptureReader::Error) res.error = captureErrorText(r->error());
    return res;
}

// The header carries only startEpoch. ok chains by short-circuit, so after the first failure no
// further write() or finish() is called. Any failure returns an empty array rather than partial
// output.
QByteArray writeAll(CaptureFormat format, const std::vector<CanFrame> &frames, double epoch)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    const std::unique_ptr<CaptureWriter> w = makeCaptureWriter(format);
    CaptureHeader h;
    h.startEpoch = epoch;
    bool ok = w->begin(&buf, h);
    for (const CanFrame &f : frames)
        ok = ok && w->write(f);
    ok = ok && w->finish();
    return ok ? buf.data() : QByteArray();
}

// Builds a test frame. A remote frame gets length 0 whatever data is passed. A dlc of 0 or more is
// applied after setData(), so it overrides whatever setData() left there.
CanFrame frame(double t, quint32 id, bool ext, bool rmt, QByteArray data, bool tx = false,
               int dlc = -1)
{
    CanFrame f;
    f.time = t;
    f.id = id;
    f.ext = ext;
    f.rmt = rmt;
    f.dir = tx ? CanFrame::Tx : CanFrame::Rx;
    f.setData(reinterpret_cast<const quint8 *>(data.constData()), rmt ? 0 : int(data.size()));
    if (dlc >= 0) f.dlc = quint8(dlc);
    return f;
}

} // namespace

// Drives every capture format through makeCaptureReader and makeCaptureWriter, and the dialog
// helpers through their filter lists, with no widgets involved.
class TstCaptureText : public QObject
{
    Q_OBJECT

private slots:
    void damagedInput_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("framesBefore");
        QTest::addColumn<QString>("error");
        // The formats are stored as int because the column is an int; damagedInput casts them back
        // to CaptureFormat.
        const int log = int(CaptureFormat::Candump), asc = int(CaptureFormat::Asc),
                  csv = int(CaptureFormat::Csv), trc = int(CaptureFormat::Trc),
                  cdf = int(CaptureFormat::Cdf);
        const QByteArray ascHead =
            "date Tue Nov 14 10:13:20.250 pm 2023\nbase hex  timestamps absolute\n";
        const QByteArray csvHead = "timestamp,arbitration_id,extended,remote,error,dlc,data\n";
        QTest::newRow("log empty") << log << QByteArray() << 0 << "文件为空";
        QTest::newRow("log odd digits")
            << log << QByteArray("(1.0) can0 123#11\n(2.0) can0 123#112\n") << 1
            << "文件第2行格式错误: ((2.0) can0 123#112)";
        QTest::newRow("log 9 bytes")
            << log << QByteArray("(1.0) can0 123#11\n(2.0) can0 123#112233445566778899\n") << 1
            << "文件第2行格式错误";
        QTest::newRow("log std id too big")
            << log << QByteArray("(1.0) can0 800#11\n") << 0 << "文件第1行格式错误";
        QTest::newRow("log no time")
            << log << QByteArray("(1.0) can0 1#\ncan0 123#11\n") << 1 << "文件第2行格式错误";
        QTest::newRow("log fd") << log << QByteArray("(1.0) can0 1#\n(2.0) can0 123##1112233\n")
                                << 1 << "文件第2行是CAN FD帧";
        QTest::newRow("log garbage after")
            << log << QByteArray("(1.0) can0 1#\n(2.0) can0 1# X\n") << 1 << "文件第2行格式错误";
        QTest::newRow("log long line")
            << log << QByteArray("(1.0) can0 1#\n(2.0) can0 1#" + QByteArray(70000, '1') + "\n")
            << 1 << "文件第2行过长";
        QTest::newRow("log binary")
            << log << QByteArray("\x00\x01\x02\xff\n", 5) << 0 << "文件第1行格式错误";
        QTest::newRow("asc no header") << asc << QByteArray("   0.000000 1  123  Rx   d 1 00\n")
                                       << 0 << "文件第1行不是ASC文件头";
        QTest::newRow("asc bad date")
            << asc << QByteArray("date Someday\n") << 0 << "文件第1行格式错误";
        QTest::newRow("asc short data")
            << asc << ascHead + "   0.1 1  123  Rx   d 1 00\n   0.2 1  123  Rx   d 8 00 11 22\n"
            << 1 << "文件第4行格式错误";
        QTest::newRow("asc bad id") << asc << ascHead + "   0.2 1  12G  Rx   d 1 00\n"
                                    << 0 << "文件第3行格式错误";
        QTest::newRow("asc fd") << asc
                                << ascHead +
                                       "   0.2 CANFD 1 Rx 123 1 0 8 8 00 11 22 33 44 55 66 77\n"
                                << 0 << "文件第3行是CAN FD帧";
        QTest::newRow("csv title")
            << csv << QByteArray("time,id\n1,2\n") << 0 << "文件第1行不是CSV文件";
        QTest::newRow("csv base64")
            << csv << csvHead + "1.0,0x1,0,0,0,1,AA==\n2.0,0x1,0,0,0,1,A*==\n"
            << 1 << "文件第3行格式错误";
        QTest::newRow("csv 9 bytes") << csv << csvHead + "1.0,0x1,0,0,0,9,AAAAAAAAAAAA\n"
                                     << 0 << "文件第2行格式错误";
        QTest::newRow("csv fields") << csv << csvHead + "1.0,0x1,0,0,0,1\n"
                                    << 0 << "文件第2行格式错误";
        QTest::newRow("trc version")
            << trc << QByteArray(";$FILEVERSION=3.0\n") << 0 << "文件第1行的TRC版本3.0不支持";
        QTest::newRow("trc dlc")
            << trc
            << QByteArray(";$FILEVERSION=2.1\n      1   1.000 DT  1     0123 Rx -  2    11 22\n"
                          "      2   2.000 DT  1     0123 Rx -  99   11 22\n")
            << 1 << "文件第3行格式错误";
        QTest::newRow("trc fd")
            << trc
            << QByteArray(";$FILEVERSION=2.1\n      1   1.000 FD  1     0123 Rx -  2    11 22\n")
            << 0 << "文件第2行是CAN FD帧";
        QTest::newRow("trc missing bytes")
            << trc << QByteArray(";$FILEVERSION=2.0\n 1 1.0 DT 0123 Rx 4 11 22\n") << 0
            << "文件第2行格式错误";
        QTest::newRow("cdf fields")
            << cdf << QByteArray(";t\r\n1 0.000 RX 123h 标准帧 数据帧 1 01 \r\n2 0.1 RX 1 2\r\n")
            << 1 << "文件第3行格式错误";
        QTest::newRow("cdf empty") << cdf << QByteArray() << 0 << "文件为空";
    }
    // startsWith lets the row give only the start of the message. For example, "文件第2行格式错误" matches
    // the full text that also quotes the line. On a mismatch, QVERIFY2 prints the actual message.
    void damagedInput()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, text);
        QFETCH(int, framesBefore);
        QFETCH(QString, error);
        const ReadResult r = readAll(CaptureFormat(format), text);
        QVERIFY2(r.error.startsWith(error), qPrintable(r.error));
        QCOMPARE(int(r.frames.size()), framesBefore);
    }

    // Rows give the file's modified time, the latest frame time and the start expected. With
    // 1765000000 and 12.5 the start is 1765000000 - 12.5 = 1764999987.5. A modified time of 0, of
    // 1970, or later than now falls back to now - latest = 1765999998.
    void undatedStart_data()
    {
        QTest::addColumn<double>("modified");
        QTest::addColumn<double>("latest");
        QTest::addColumn<double>("expected");
        // Must equal the literal that undatedStart passes as now, or the fallback rows would not
        // match.
        const double now = 1766000000.0;
        QTest::newRow("latest frame at the file's time") << 1765000000.0 << 12.5 << 1764999987.5;
        QTest::newRow("no frames") << 1765000000.0 << 0.0 << 1765000000.0;
        QTest::newRow("file time unknown: now") << 0.0 << 2.0 << now - 2.0;
        QTest::newRow("file dated 1970: now") << 86400.0 << 2.0 << now - 2.0;
        QTest::newRow("file dated later than now: now") << now + 3600 << 2.0 << now - 2.0;
        // 1765000000 - 1.7e9 = 65000000, a time before 1990, so the expected start is the modified
        // time itself.
        QTest::newRow("times reaching before 1990") << 1765000000.0 << 1.7e9 << 1765000000.0;
    }
    void undatedStart()
    {
        QFETCH(double, modified);
        QFETCH(double, latest);
        QFETCH(double, expected);
        QCOMPARE(undatedCaptureStart(modified, latest, 1766000000.0), expected);
    }

    // batch is the read-ahead's batch size. With 4 and 10 good frames the batches are 4, 4 and 2.
    // With 3 and 6 the damaged line comes right after a full batch.
    void readAhead_data()
    {
        QTest::addColumn<int>("batch");
        QTest::addColumn<int>("good");     // frames before the end or the damaged line
        QTest::addColumn<bool>("damaged"); // a bad line follows them
        QTest::newRow("whole batches") << 4 << 8 << false;
        QTest::newRow("a short last batch") << 4 << 10 << false;
        QTest::newRow("damage after a short batch") << 4 << 6 << true;
        QTest::newRow("damage at a batch's end") << 3 << 6 << true;
        QTest::newRow("damage after one frame, batches of one") << 1 << 1 << true;
    }
    // Frames read on the other thread arrive as the reader gives them, in order, with the
    // work done on each there, and a damaged line ends them with the reader's own message
    // after the frames before it. The batch work sees the same batches in the same order, each
    // left as it is until the work is done with it, whichever side is slower.
    void readAhead()
    {
        QFETCH(int, batch);
        QFETCH(int, good);
        QFETCH(bool, damaged);
        QByteArray text;
        // Line i has time 1700000000+i, id 0x100+i in three hex digits and one data byte i. For
        // example, i = 10 gives "(1700000010.000000) can0 10a#0a", so each frame's data[0] equals
        // its index.
        for (int i = 0; i < good; ++i)
            text += QStringLiteral("(%1.000000) can0 %2#%3\n")
                        .arg(1700000000 + i)
                        .arg(0x100 + i, 3, 16)
                        .arg(i, 2, 16, QLatin1Char('0'))
                        .toLatin1();
        // A single hex digit of data, the same damage as the "log odd digits" row, so the error
        // falls on line good+1.
        if (damaged) text += "(1800000000.000000) can0 123#1\n";
        // A plain read of the same text is the reference that the read-ahead's frames, count and
        // error text must match.
        const ReadResult plain = readAll(CaptureFormat::Candump, text);

        QBuffer buf;
        buf.setData(text);
        buf.open(QIODevice::ReadOnly);
        const std::unique_ptr<CaptureReader> reader = makeCaptureReader(CaptureFormat::Candump);
        QVERIFY(reader->begin(&buf));
        std::vector<CanFrame> got;
        std::vector<CanFrame> worked;
        // Set when a batch's frames differ, after the 2 ms sleep, from the copy taken at the
        // work's start. That would mean the batch was refilled while the work still held it.
        bool workSawChange = false;
        qint64 lastPos = 0;
        {
            // Arguments are the reader, the buffer, the batch size, a per-frame value (id plus
            // first data byte, checked against b->values below) and the batch work. The work
            // copies each batch into worked, sleeps, then compares the batch with that copy.
            CaptureReadAhead ahead(
                *reader, buf, batch, [](const CanFrame &f) { return f.id + f.data[0]; },
                [&](const CaptureReadAhead::Batch &b) {
                    const size_t from = worked.size();
                    worked.insert(worked.end(), b.frames.begin(), b.frames.end());
                    // A batch refilled under the work would show here.
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    workSawChange |= b.frames.size() != worked.size() - from ||
                                     !std::equal(b.frames.begin(), b.frames.end(),
                                                 worked.begin() + qsizetype(from),
                                                 [](const CanFrame &x, const CanFrame &y) {
                                                     return x.time == y.time && x.sameContent(y);
                                                 });
                });
            // next() returns null once reading has ended. Each batch must be non-empty and at most
            // batch frames long. devicePos must never move backwards.
            while (const CaptureReadAhead::Batch *b = ahead.next()) {
                QVERIFY(!b->frames.empty() && int(b->frames.size()) <= batch);
                QCOMPARE(b->values.size(), b->frames.size());
                for (size_t i = 0; i < b->frames.size(); ++i)
                    QCOMPARE(b->values[i], b->frames[i].id + b->frames[i].data[0]);
                QVERIFY(b->devicePos >= lastPos);
                lastPos = b->devicePos;
                got.insert(got.end(), b->frames.begin(), b->frames.end());
            }
            // Error when the damaged line ended the reading, End when the text ran out.
            QCOMPARE(ahead.result(), damaged ? CaptureReader::Error : CaptureReader::End);
            // Called before the block closes. worked is only read after this call and after the
            // read-ahead is destroyed at the brace.
            ahead.finishWork();
        }
        QVERIFY(!workSawChange);
        QCOMPARE(worked.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i)
            QVERIFY(worked[i].time == got[i].time && worked[i].sameContent(got[i]));
        QCOMPARE(int(got.size()), good);
        QCOMPARE(got.size(), plain.frames.size());
        for (size_t i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].id, plain.frames[i].id);
            QCOMPARE(got[i].time, plain.frames[i].time);
            // Line i carries data byte i, so this checks that order is kept across batches.
            QCOMPARE(got[i].data[0], quint8(i));
        }
        // The reader's own message, as the plain read gave it. For 6 good frames it starts with
        // "文件第7行".
        QCOMPARE(captureErrorText(reader->error()), plain.error);
        if (damaged)
            QVERIFY(captureErrorText(reader->error())
                        .startsWith(QStringLiteral("文件第%1行").arg(good + 1)));
    }

    // Dropping the read-ahead before the end stops its threads wherever they are, also with
    // batch work still to do.
    void readAheadDroppedEarly_data()
    {
        QTest::addColumn<bool>("withWork");
        QTest::newRow("reading only") << false;
        QTest::newRow("with batch work") << true;
    }
    // 100000 identical lines, so reading to the end would take far longer than one batch. The test
    // takes one batch of 16 and then drops the read-ahead, passing an empty value function.
    void readAheadDroppedEarly()
    {
        QFETCH(bool, withWork);
        QByteArray text;
        for (int i = 0; i < 100000; ++i)
            text += "(1700000000.000000) can0 123#11\n";
        QBuffer buf;
        buf.setData(text);
        buf.open(QIODevice::ReadOnly);
        const std::unique_ptr<CaptureReader> reader = makeCaptureReader(CaptureFormat::Candump);
        QVERIFY(reader->begin(&buf));
        QElapsedTimer clock;
        clock.start();
        // Atomic because the batch work runs off the test's thread.
        std::atomic<int> worked{0};
        {
            // Left empty unless withWork, so the "reading only" row has no batch work at all.
            CaptureReadAhead::BatchWork work;
            if (withWork) {
                work = [&worked](const CaptureReadAhead::Batch &) {
                    ++worked;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                };
            }
            CaptureReadAhead ahead(*reader, buf, 16, {}, work);
            const CaptureReadAhead::Batch *b = ahead.next();
            QVERIFY(b);
            QCOMPARE(int(b->frames.size()), 16);
        }
        // Stopped, not read nor worked to the end: the slots hold a few batches.
        QVERIFY(worked < 100);
        // Less than half the buffer consumed shows the reader stopped rather than reading on after
        // the drop.
        QVERIFY(buf.pos() < text.size() / 2);
        QVERIFY(clock.elapsed() < 5000);
    }

    // Lines the formats allow besides frames, and frames written by other producers' hands.
    void tolerated_data()
    {
        // Each row gives the text, the count of frames kept and the last kept frame's time.
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("frames");
        QTest::addColumn<double>("lastTime");
        // The error frame (id 20000080) is not counted, leaving two frames. Times count from the
        // first frame: 1700000002.25 - 1700000000.5 = 1.75.
        QTest::newRow("log crlf, no end, dots, error frame")
            << int(CaptureFormat::Candump)
            << QByteArray("(1700000000.5) vcan0 123#11.22\r\n\r\n(1700000001.000000) can0 "
                          "20000080#0000000000000000\n(1700000002.25) can0 7FF#R")
            << 2 << 1.75;
        // Small times like these stay as written: the last frame reads as 2.0.
        QTest::newRow("log offsets") << int(CaptureFormat::Candump)
                                     << QByteArray("(0.5) can0 1#\n(2.0) can0 2#\n") << 2 << 2.0;
        QTest::newRow("asc events")
            << int(CaptureFormat::Asc)
            << QByteArray("date Tue Nov 14 22:13:20 2023\n// comment\nbase dec\n"
                          "no internal events logged\n"
                          "   0.0000 Start of measurement\n"
                          "   0.5000 1 Statistic: D 0 R 0\n"
                          "   0.7500 1 ErrorFrame\n"
                          "   1.0000 1  291  Rx   d 2 10 255 Length = 0\n"
                          "End TriggerBlock\n")
            << 1 << 1.0;
        // TRC offsets are in milliseconds: 1.500 reads as 0.0015 s. The EV line is not a frame.
        QTest::newRow("trc columns reordered")
            << int(CaptureFormat::Trc)
            << QByteArray(";$FILEVERSION=2.1\n;$COLUMNS=N,O,T,I,d,l,D\n"
                          "   1  1.500 DT 0123 Rx 2 11 22\n   2  2500.000 EV  Rx 0\n")
            << 1 << 0.0015;
        // The error-flagged row and the blank line are skipped, leaving the remote frame at 0.5.
        QTest::newRow("csv error frame and blank")
            << int(CaptureFormat::Csv)
            << QByteArray("timestamp,arbitration_id,extended,remote,error,dlc,data\n"
                          "1e-05,0x20000080,1,0,1,8,AAAAAAAAAAA=\n\n0.5,7FF,0,1,0,3,\n")
            << 1 << 0.5;
    }
    void tolerated()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, text);
        QFETCH(int, frames);
        QFETCH(double, lastTime);
        const ReadResult r = readAll(CaptureFormat(format), text);
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QCOMPARE(int(r.frames.size()), frames);
        // Compared in rounded microseconds, so floating error in parsing cannot fail the row.
        // back() needs a frame, and every row expects at least one.
        QCOMPARE(std::round(r.frames.back().time * 1e6), std::round(lastTime * 1e6));
    }

    // resolution is the time step the format keeps (milliseconds for .cdf). dir and channel say
    // whether the format carries direction and channel, so CSV is checked for neither.
    void roundTrip_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<double>("resolution");
        QTest::addColumn<bool>("dir");
        QTest::addColumn<bool>("channel");
        QTest::newRow("cdf") << int(CaptureFormat::Cdf) << 1e-3 << true << false;
        QTest::newRow("log") << int(CaptureFormat::Candump) << 1e-6 << true << true;
        QTest::newRow("asc") << int(CaptureFormat::Asc) << 1e-6 << true << true;
        QTest::newRow("csv") << int(CaptureFormat::Csv) << 1e-6 << false << false;
        QTest::newRow("trc") << int(CaptureFormat::Trc) << 1e-6 << true << true;
        QTest::newRow("blf") << int(CaptureFormat::Blf) << 1e-6 << true << true;
        QTest::newRow("pcapng") << int(CaptureFormat::Pcapng) << 1e-6 << true << true;
    }
    void roundTrip()
    {
        QFETCH(int, format);
        QFETCH(double, resolution);
        QFETCH(bool, dir);
        QFETCH(bool, channel);
        // Covers standard and extended ids at their limits, remote frames, Tx direction and an
        // 11-byte payload.
        std::vector<CanFrame> in = {
            frame(0.0, 0x123, false, false, QByteArray::fromHex("0102030405060708")),
            frame(0.000001, 0x1FFFFFFF, true, false, {}, true),
            frame(0.5, 0x7FF, false, true, {}, false),
            frame(59.999999, 0x0, true, true, {}, true),
            // More than classic CAN holds: written cut to 8 bytes.
            frame(61.25, 0x55, false, false, QByteArray::fromHex("112233445566778899AABB")),
        };
        // A channel unlike the other frames', so formats that keep channels must write it per
        // frame.
        in[1].channel = 2;
        const double epoch = 1700000000.123456;
        const ReadResult r =
            readAll(CaptureFormat(format), writeAll(CaptureFormat(format), in, epoch));
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QCOMPARE(r.frames.size(), in.size());
        // Formats holding dates give times from their first frame; TRC and .cdf offsets.
        const bool offsets = format == int(CaptureFormat::Cdf) || format == int(CaptureFormat::Trc);
        // For dated formats the reader's startEpoch may differ from the epoch written. The shift
        // moves the written times onto the reader's start before comparing.
        const double shift = offsets ? 0 : epoch - r.startEpoch;
        for (size_t i = 0; i < in.size(); ++i) {
            const CanFrame &g = r.frames[i];
            CanFrame w = in[i];
            // Other formats cut the 11 bytes to 8. .cdf must give all 11 back.
            if (format != int(CaptureFormat::Cdf)) // .cdf holds what the table shows
                w.len = std::min<quint8>(w.len, 8);
            // Half the format's step plus 1e-7. For .cdf that is 0.0005001 s, so 59.999999 must
            // come back as the nearest millisecond.
            QVERIFY2(std::fabs(g.time - (w.time + shift)) < resolution / 2 + 1e-7,
                     qPrintable(QString::number(g.time, 'f', 7)));
            QVERIFY(g.id == w.id && g.ext == w.ext && g.rmt == w.rmt && g.len == w.len);
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(g.data), g.len),
                     QByteArray(reinterpret_cast<const char *>(w.data), w.len));
            if (dir) QCOMPARE(g.dir, w.dir);
            if (channel) QCOMPARE(g.channel, w.channel);
        }
    }

    // Absolute times survive to the microsecond where the format holds dates.
    void datesKept_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("log") << int(CaptureFormat::Candump);
        QTest::newRow("asc") << int(CaptureFormat::Asc);
        QTest::newRow("csv") << int(CaptureFormat::Csv);
    }
    // The absolute time, startEpoch plus the frame's time, must survive to the microsecond. For
    // example, 1765000000.654321 + 90.000001 gives 1765000090654322 µs.
    void datesKept()
    {
        QFETCH(int, format);
        const double epoch = 1765000000.654321;
        const std::vector<CanFrame> in = {frame(0.5, 1, false, false, {}),
                                          frame(90.000001, 2, false, false, {})};
        const ReadResult r =
            readAll(CaptureFormat(format), writeAll(CaptureFormat(format), in, epoch));
        QCOMPARE(r.frames.size(), size_t(2));
        for (size_t i = 0; i < 2; ++i)
            QCOMPARE(std::llround((r.startEpoch + r.frames[i].time) * 1e6),
                     std::llround((epoch + in[i].time) * 1e6));
    }

    void trcStartDate()
    {
        const std::vector<CanFrame> in = {frame(0.25, 1, false, false, {})};
        const ReadResult r =
            readAll(CaptureFormat::Trc, writeAll(CaptureFormat::Trc, in, 1765000000.5));
        // Ten decimals of a day: within ten microseconds.
        QVERIFY2(std::fabs(r.startEpoch - 1765000000.5) < 1e-5,
                 qPrintable(QString::number(r.startEpoch, 'f', 6)));
        // The frame's offset is read back exactly, independent of the start date's precision.
        QCOMPARE(r.frames.at(0).time, 0.25);
    }

    // Rows give the typed name, the chosen filter's index, the resulting file name and the format.
    // " capture " is trimmed before ".cdf" is added.
    void saveChoice_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("format");
        QTest::newRow("cdf default")
            << " capture " << 0 << "capture.cdf" << int(CaptureFormat::Cdf);
        QTest::newRow("cdf case") << "capture.CDF" << 0 << "capture.CDF.cdf"
                                  << int(CaptureFormat::Cdf);
        QTest::newRow("filter adds suffix")
            << "capture" << 1 << "capture.log" << int(CaptureFormat::Candump);
        // A known typed suffix wins over the filter: .asc is kept although filter 4 is the CSV
        // one.
        QTest::newRow("typed wins")
            << "capture.asc" << 4 << "capture.asc" << int(CaptureFormat::Asc);
        QTest::newRow("typed upper")
            << "CAPTURE.TRC" << 0 << "CAPTURE.TRC" << int(CaptureFormat::Trc);
        // An unknown suffix is kept, and the filter's suffix is appended after it.
        QTest::newRow("unknown suffix, csv")
            << "a.txt" << 4 << "a.txt.csv" << int(CaptureFormat::Csv);
        QTest::newRow("pcapng") << "a" << 6 << "a.pcapng" << int(CaptureFormat::Pcapng);
    }
    void saveChoice()
    {
        QFETCH(QString, typed);
        QFETCH(int, filter);
        QFETCH(QString, fileName);
        QFETCH(int, format);
        const QStringList filters = captureSaveFilters();
        QCOMPARE(filters.first(), QStringLiteral("Cdf Files (*.cdf)"));
        QCOMPARE(filters.size(), 7); // classic pcap is only read
        const CaptureSaveChoice c = captureSaveChoice(typed, filters.at(filter));
        QCOMPARE(c.fileName, fileName);
        QCOMPARE(int(c.format), format);
    }

    // Index 3 is the BLF filter and 0 the .cdf one. A name without a capture suffix, like
    // notes.txt, keeps its name.
    void renamedForFilter()
    {
        const QStringList f = captureSaveFilters();
        QCOMPARE(captureRenamedForFilter("/a/can-1.cdf", f[3]), QStringLiteral("/a/can-1.blf"));
        QCOMPARE(captureRenamedForFilter("/a/can-1.log", f[0]), QStringLiteral("/a/can-1.cdf"));
        QCOMPARE(captureRenamedForFilter("/a/notes.txt", f[2]), QStringLiteral("/a/notes.txt"));
    }

    // A known suffix decides first, whatever the filter: x.LOG gives Candump under the .cdf
    // filter. With an unknown suffix, the first bytes pick BLF and pcapng by their signatures.
    // Candump-looking text under the .cdf filter still gives Cdf.
    void openFormat()
    {
        const QStringList f = captureOpenFilters();
        QCOMPARE(f.first(), QStringLiteral("cdf Files (*.cdf)"));
        QCOMPARE(f.size(), 8);
        QCOMPARE(captureOpenFormat("x.LOG", f[0], {}), CaptureFormat::Candump);
        QCOMPARE(captureOpenFormat("x.dat", f[0], QByteArray("LOGG\x90", 5)), CaptureFormat::Blf);
        QCOMPARE(captureOpenFormat("x.dat", f[0], QByteArray("\x0a\x0d\x0d\x0a", 4)),
                 CaptureFormat::Pcapng);
        QCOMPARE(captureOpenFormat("x.dat", f[4], "timestamp,"), CaptureFormat::Csv);
        QCOMPARE(captureOpenFormat("x.dat", f[0], "(1.0) can0"), CaptureFormat::Cdf);
    }
};

// QTEST_GUILESS_MAIN runs the tests with a QCoreApplication, since no widget is built here.
QTEST_GUILESS_MAIN(TstCaptureText)
#include "tst_capture_text.moc"
