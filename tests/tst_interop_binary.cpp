// The binary capture formats against the other tools' own code: BLF against python-can's
// BLFReader and BLFWriter, pcapng against tshark (and classic pcap as editcap writes it).
#include "gui/CoreTexts.h"
#include "core/capture/BlfFormat.h"
#include "core/capture/PcapFormat.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>

// Registers CanFrame with Qt's meta-type system, which the QList<CanFrame> columns of the
// data-driven tests need for addColumn and QFETCH.
Q_DECLARE_METATYPE(CanFrame)

namespace
{

// Wall-clock start with a sub-millisecond part: BLF's header holds whole milliseconds only.
constexpr double kStart = 1765900800.2505;

// For a remote frame the data argument is ignored and only rtrDlc sets the length code; for a data
// frame setData takes the bytes and rtrDlc is unused.
CanFrame makeFrame(double t, quint32 id, bool ext, bool rmt, const QByteArray &data, bool tx,
                   quint8 channel = 0, int rtrDlc = 0)
{
    CanFrame f;
    f.time = t;
    f.id = id;
    f.ext = ext;
    f.rmt = rmt;
    f.dir = tx ? CanFrame::Tx : CanFrame::Rx;
    f.channel = channel;
    if (rmt)
        f.dlc = quint8(rtrDlc);
    else
        f.setData(reinterpret_cast<const quint8 *>(data.constData()), int(data.size()));
    return f;
}

// Standard and extended, data and remote, lengths 0 and 8, RX and TX, two channels, across a
// minute.
QList<CanFrame> frameTable()
{
    return {
        makeFrame(0.0, 0x123, false, false, QByteArray::fromHex("1122334455667788"), false),
        makeFrame(0.000417, 0x1ABCDEF0, true, false, {}, true),
        makeFrame(1.500001, 0x7FF, false, true, {}, false, 0, 4),
        makeFrame(12.345678, 0x1, true, true, {}, true, 0, 0),
        makeFrame(30.000001, 0x0, false, false, QByteArray::fromHex("A0B1C2"), true, 1),
        makeFrame(59.999999, 0x1FFFFFFF, true, false, QByteArray::fromHex("FFFFFFFFFFFFFFFF"),
                  false, 1),
        makeFrame(60.5, 0x555, false, false, QByteArray::fromHex("5A"), false),
    };
}

// Enough frames for several 128 KiB containers, so objects cross container ends.
QList<CanFrame> manyFrames(int n)
{
    QList<CanFrame> out;
    for (int i = 0; i < n; ++i) {
        QByteArray data;
        for (int k = 0; k < i % 9; ++k)
            data.append(char(i + k * 31));
        const bool ext = i % 3 == 0;
        // Every third frame is extended, every odd one TX, every fourth (i % 4 == 3) on channel 1,
        // and i % 13 == 5 makes it remote with length code i % 9. Frames are 10.1 ms apart. A
        // standard id is reduced modulo 0x800 to stay within 11 bits. An extended id stays within
        // 29 bits for the counts used: 6999 * 40503 = 283480497 < 0x1FFFFFFF.
        out << makeFrame(i * 0.0101, ext ? quint32(i) * 40503u : quint32(i * 7) % 0x800, ext,
                         i % 13 == 5, data, i % 2, quint8(i % 4 == 3), i % 9);
    }
    return out;
}

// Everything a read produced. The defaults (begun false, last Error) are what a file that cannot
// be opened returns.
struct Loaded {
    bool begun = false;
    CaptureHeader header;
    QList<CanFrame> frames;
    CaptureReader::Step last = CaptureReader::Error;
    QString error;
};

// begin() must succeed before header() and next() are used. On failure only the error text is
// filled in.
Loaded readAll(CaptureReader &r, QIODevice *dev)
{
    Loaded l;
    l.begun = r.begin(dev);
    if (!l.begun) {
        l.error = captureErrorText(r.error());
        return l;
    }
    l.header = r.header();
    CanFrame f;
    // The guard bounds the loop so that a reader which never reports End or Error cannot hang the
    // test. If the guard runs out, last stays Frame, and every check for End then fails.
    for (int guard = 0; guard < 10000000; ++guard) {
        l.last = r.next(f);
        if (l.last != CaptureReader::Frame) break;
        l.frames << f;
    }
    l.error = captureErrorText(r.error());
    return l;
}

Loaded readBytes(CaptureReader &r, const QByteArray &bytes)
{
    // The buffer gets its own copy of the bytes, so the reader works on the buffer alone and the
    // caller's array is never read during the test.
    QBuffer b;
    b.setData(bytes);
    b.open(QIODevice::ReadOnly);
    return readAll(r, &b);
}

Loaded readPath(CaptureReader &r, const QString &path)
{
    QFile f(path);
    // An unopenable path gives a default Loaded with an empty error text, so the caller's check on
    // 'last' fails.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return readAll(r, &f);
}

// Returns false at the first writer call that fails; a frame's data can only be trusted once
// finish() has succeeded.
bool writePath(CaptureWriter &w, const QString &path, double start, const QList<CanFrame> &frames)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    CaptureHeader h;
    h.startEpoch = start;
    if (!w.begin(&f, h)) return false;
    for (const CanFrame &fr : frames)
        if (!w.write(fr)) return false;
    return w.finish();
}

// Debian's python3-can lives in the system interpreter, whatever else is on PATH.
QString python()
{
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

// The result of one child process. 'ok' is true only for a normal exit with code 0.
struct Run {
    bool ok = false;
    QByteArray out;
    QByteArray err;
};

// Waits up to 10 s for the start and 120 s for the end. A process that does not finish in time is
// killed, and its output is discarded.
Run run(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    Run r;
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        r.err = p.errorString().toUtf8();
        return r;
    }
    // Closing the write channel after the input gives the child end-of-file on stdin. Without it,
    // the python writer's loop over sys.stdin would wait until the timeout.
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = "timed out";
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return r;
}

// One line per frame, as the python scripts below print and parse it:
// absolute-time id ext rmt tx dlc data-hex channel
QByteArray frameLine(const CanFrame &f, double start)
{
    // Times get nine decimals, so microsecond parts survive the text round trip. Empty data is
    // written as "-" so the line always splits into eight fields.
    return QByteArray::number(start + f.time, 'f', 9) + ' ' + QByteArray::number(f.id, 16) + ' ' +
           QByteArray::number(int(f.ext)) + ' ' + QByteArray::number(int(f.rmt)) + ' ' +
           QByteArray::number(int(f.dir == CanFrame::Tx)) + ' ' + QByteArray::number(f.dlc) + ' ' +
           (f.len ? QByteArray(reinterpret_cast<const char *>(f.data), f.len).toHex() : "-") + ' ' +
           QByteArray::number(f.channel) + '\n';
}

struct Peer {
    double time = 0;
    CanFrame frame;
};

// Lines without exactly eight fields, such as the empty one after the final newline, are skipped.
QList<Peer> parseLines(const QByteArray &text)
{
    QList<Peer> out;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(' ');
        if (f.size() != 8) continue;
        Peer p;
        p.time = f[0].toDouble();
        p.frame.id = f[1].toUInt(nullptr, 16);
        p.frame.ext = f[2] == "1";
        p.frame.rmt = f[3] == "1";
        p.frame.dir = f[4] == "1" ? CanFrame::Tx : CanFrame::Rx;
        const QByteArray data = f[6] == "-" ? QByteArray() : QByteArray::fromHex(f[6]);
        p.frame.setData(reinterpret_cast<const quint8 *>(data.constData()), int(data.size()));
        // The length code is assigned after setData, so the peer's own value stands even for
        // remote frames, whose data is empty.
        p.frame.dlc = quint8(f[5].toInt());
        p.frame.channel = quint8(f[7].toInt());
        out << p;
    }
    return out;
}

// Prints each message in frameLine's layout. The tx column is derived from is_rx, and empty data
// becomes "-".
const char *kPyBlfRead = R"(
import sys, can
for m in can.BLFReader(sys.argv[1]):
    print("%.9f %x %d %d %d %d %s %s" % (m.timestamp, m.arbitration_id, m.is_extended_id,
          m.is_remote_frame, 0 if m.is_rx else 1, m.dlc, m.data.hex() or "-", m.channel))
)";

// Reads frameLine lines from stdin, turns each into a python-can Message, and stop() finishes the
// file.
const char *kPyBlfWrite = R"(
import sys, can
w = can.BLFWriter(sys.argv[1])
for line in sys.stdin:
    t, i, ext, rmt, tx, dlc, data, ch = line.split()
    w.on_message_received(can.Message(timestamp=float(t), arbitration_id=int(i, 16),
        is_extended_id=ext == "1", is_remote_frame=rmt == "1", is_rx=tx == "0", dlc=int(dlc),
        data=b"" if data == "-" else bytes.fromhex(data), channel=int(ch)))
w.stop()
)";

// Field by field; times absolute, within 'tol' seconds.
void compareFrames(const QList<CanFrame> &got, double gotStart, const QList<CanFrame> &want,
                   double wantStart, double tol)
{
    // Times are compared as start plus frame time on both sides, so files with different header
    // starts still match. For example, a start of 1765900800.250 with a frame at 0.0005 equals a
    // kStart-based frame at 0.
    QCOMPARE(got.size(), want.size());
    for (int i = 0; i < got.size(); ++i) {
        const CanFrame &g = got[i];
        const CanFrame &w = want[i];
        const QByteArray where = "frame " + QByteArray::number(i);
        QVERIFY2(std::abs((gotStart + g.time) - (wantStart + w.time)) <= tol,
                 where + ": " + QByteArray::number(gotStart + g.time, 'f', 9) + " vs " +
                     QByteArray::number(wantStart + w.time, 'f', 9));
        QVERIFY2(g.sameContent(w), where + ": " + frameLine(g, 0) + " vs " + frameLine(w, 0));
        // The length code and channel are compared on their own, in addition to sameContent.
        QCOMPARE(g.dlc, w.dlc);
        QCOMPARE(g.channel, w.channel);
    }
}

// A peer's time is already absolute, so the peer frames are given start 0.
void comparePeers(const QList<Peer> &got, const QList<CanFrame> &want, double wantStart, double tol)
{
    QList<CanFrame> frames;
    for (const Peer &p : got) {
        CanFrame f = p.frame;
        f.time = p.time;
        frames << f;
    }
    compareFrames(frames, 0, want, wantStart, tol);
}

// Byte offsets of the top-level objects of a BLF file (after its 144-byte header).
QList<qint64> blfObjects(const QByteArray &file)
{
    QList<qint64> out;
    // The offset of the first object is the header length stored at byte 4. Each object's size
    // sits at its byte 8.
    qint64 at = qFromLittleEndian<quint32>(file.constData() + 4);
    while (at + 16 <= file.size()) {
        out << at;
        const quint32 size = qFromLittleEndian<quint32>(file.constData() + at + 8);
        // Advances by the size plus size % 4, the same padding the hand-built objects in
        // blfObjectVariants use. The walk stops when fewer than 16 bytes remain.
        at += size + size % 4;
    }
    return out;
}

// A classic pcap file, big-endian, microsecond times, link type 227, built by hand: no tool
// here writes that byte order.
QByteArray bigEndianPcap(const QList<CanFrame> &frames, double start)
{
    // The classic header holds the magic, version 2.4, a zero zone and sigfigs, a 262144-byte
    // snapshot length at 16, and the link type at 20.
    QByteArray out(24, '\0');
    char *h = out.data();
    qToBigEndian<quint32>(0xA1B2C3D4, h);
    qToBigEndian<quint16>(2, h + 4);
    qToBigEndian<quint16>(4, h + 6);
    qToBigEndian<quint32>(262144, h + 16);
    qToBigEndian<quint32>(227, h + 20);
    for (const CanFrame &f : frames) {
        // Rounded to whole microseconds and split. For example, kStart + 0.000417 gives
        // 1765900800250917 µs, stored as 1765900800 s and 250917 µs.
        const qint64 us = std::llround((start + f.time) * 1e6);
        QByteArray rec(32, '\0');
        char *r = rec.data();
        qToBigEndian<quint32>(quint32(us / 1000000), r);
        qToBigEndian<quint32>(quint32(us % 1000000), r + 4);
        qToBigEndian<quint32>(16, r + 8);
        qToBigEndian<quint32>(16, r + 12);
        // Each record is a 16-byte record header followed by a 16-byte SocketCAN frame. The id
        // carries the extended flag in bit 31 and the remote flag in bit 30.
        qToBigEndian<quint32>(f.id | (f.ext ? 0x80000000u : 0) | (f.rmt ? 0x40000000u : 0), r + 16);
        // The length byte holds the length code for a remote frame and the data length otherwise.
        // Data starts 8 bytes into the CAN frame.
        r[20] = char(f.rmt ? f.dlc : f.len);
        std::memcpy(r + 24, f.data, f.len);
        out += rec;
    }
    return out;
}

} // namespace

class TstInteropBinary : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void blfReadByPythonCan_data();
    void blfReadByPythonCan();
    void blfWrittenByPythonCan_data();
    void blfWrittenByPythonCan();
    void blfObjectVariants();
    void pcapngReadByTshark();
    void pcapFilesRead_data();
    void pcapFilesRead();
    void longLengthKeepsItsDlc();
    void damagedInput_data();
    void damagedInput();

private:
    // Every file a test writes lives here and is removed with the test object. Tests reuse fixed
    // names, so each run overwrites the previous one.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

void TstInteropBinary::initTestCase()
{
    // A failed check here skips every other test. This covers a missing python-can or tshark as
    // well as a missing temporary directory.
    QVERIFY(m_dir.isValid());
    const Run py = run(python(), {QStringLiteral("-c"), QStringLiteral("import can")});
    QVERIFY2(py.ok, "python3-can is needed (tools/setup.sh installs it): " + py.err);
    const Run ts = run(QStringLiteral("tshark"), {QStringLiteral("--version")});
    QVERIFY2(ts.ok, "tshark is needed (tools/setup.sh installs it): " + ts.err);
}

void TstInteropBinary::blfReadByPythonCan_data()
{
    QTest::addColumn<QList<CanFrame>>("frames");
    QTest::newRow("table") << frameTable();
    // 7000 frames need several containers, so the reading side has to join objects split across
    // container ends.
    QTest::newRow("several containers") << manyFrames(7000);
}

void TstInteropBinary::blfReadByPythonCan()
{
    QFETCH(QList<CanFrame>, frames);
    const QString file = path(QStringLiteral("ours.blf"));
    BlfWriter w;
    QVERIFY2(writePath(w, file, kStart, frames), qPrintable(captureErrorText(w.error())));
    const Run r = run(python(), {QStringLiteral("-c"), QString::fromLatin1(kPyBlfRead), file});
    QVERIFY2(r.ok, r.err);
    comparePeers(parseLines(r.out), frames, kStart, 1e-6);
    // Stops at the first peer mismatch; otherwise our reader's results would be compared as well
    // and add noise.
    if (QTest::currentTestFailed()) return;

    // And our own reader agrees, start time included.
    BlfReader reader;
    const Loaded l = readPath(reader, file);
    QVERIFY2(l.last == CaptureReader::End, qPrintable(l.error));
    // The header keeps only whole milliseconds: 1765900800.2505 becomes 1765900800.250. The 0.5 ms
    // remainder must then appear in the frame times for the absolute comparison to hold.
    QCOMPARE(l.header.startEpoch, std::floor(kStart * 1000) / 1000);
    compareFrames(l.frames, l.header.startEpoch, frames, kStart, 1e-6);
}

void TstInteropBinary::blfWrittenByPythonCan_data()
{
    // Reuses the same two rows, so each frame list is checked in both directions.
    blfReadByPythonCan_data();
}

void TstInteropBinary::blfWrittenByPythonCan()
{
    QFETCH(QList<CanFrame>, frames);
    const QString file = path(QStringLiteral("theirs.blf"));
    QByteArray lines;
    for (const CanFrame &f : frames)
        lines += frameLine(f, kStart);
    // Times are sent as absolute, kStart plus the frame time, and python-can decides the file's
    // start itself.
    const Run w =
        run(python(), {QStringLiteral("-c"), QString::fromLatin1(kPyBlfWrite), file}, lines);
    QVERIFY2(w.ok, w.err);

    BlfReader reader;
    const Loaded l = readPath(reader, file);
    QVERIFY2(l.last == CaptureReader::End, qPrintable(l.error));
    // python-can keeps the first frame's time as the start, to the millisecond in the header:
    // absolute times agree to that, times relative to the first frame to the microsecond.
    compareFrames(l.frames, l.header.startEpoch, frames, kStart, 0.0005 + 1e-6);
    if (QTest::currentTestFailed()) return;
    // Subtracting the first frame's time removes the header's millisecond rounding, which allows
    // the tighter 1 µs tolerance. The test's first frame is at 0, so both lists start from zero.
    QList<CanFrame> shifted = l.frames;
    for (CanFrame &f : shifted)
        f.time -= l.frames.first().time;
    compareFrames(shifted, 0, frames, 0, 1e-6);
    if (QTest::currentTestFailed()) return;

    // python-can's own reader gives the same absolute times.
    const Run r = run(python(), {QStringLiteral("-c"), QString::fromLatin1(kPyBlfRead), file});
    QVERIFY2(r.ok, r.err);
    // Our reader's frames and start serve as the reference here, so python-can has to agree with
    // what we read.
    comparePeers(parseLines(r.out), l.frames, l.header.startEpoch, 1e-6);
}

// Objects other writers produce: an uncompressed container, CAN_MESSAGE2 objects with the
// longer version 2 object header, times in 10 µs units, and objects of other types between.
void TstInteropBinary::blfObjectVariants()
{
    // Builds one object. Version 1 has a 32-byte header and version 2 a 40-byte one. The stored
    // size excludes padding, and the time flags at 16 select the stamp's unit.
    auto object = [](quint32 type, int version, quint32 timeFlags, quint64 stamp,
                     const QByteArray &body) {
        const int headerLen = version == 1 ? 32 : 40;
        QByteArray o(headerLen, '\0');
        char *p = o.data();
        std::memcpy(p, "LOBJ", 4);
        qToLittleEndian<quint16>(quint16(headerLen), p + 4);
        qToLittleEndian<quint16>(quint16(version), p + 6);
        qToLittleEndian<quint32>(quint32(headerLen + body.size()), p + 8);
        qToLittleEndian<quint32>(type, p + 12);
        qToLittleEndian<quint32>(timeFlags, p + 16);
        qToLittleEndian<quint64>(stamp, p + 24);
        o += body;
        // Padding is body.size() % 4, which matches blfObjects. For the 7-byte text object the
        // size is 39, and 3 zero bytes follow, for 42 in all.
        o += QByteArray(body.size() % 4, '\0');
        return o;
    };
    // Body layout: channel at 0, flags at 2, length code at 3, id at 4, eight data bytes at 8,
    // then 'extra' further bytes for the longer message type.
    auto canBody = [](quint16 channel, quint8 flags, quint8 dlc, quint32 id, const char *hex,
                      int extra) {
        QByteArray b(16 + extra, '\0');
        qToLittleEndian<quint16>(channel, b.data());
        b[2] = char(flags);
        b[3] = char(dlc);
        qToLittleEndian<quint32>(id, b.data() + 4);
        const QByteArray d = QByteArray::fromHex(hex);
        std::memcpy(b.data() + 8, d.constData(), size_t(d.size()));
        return b;
    };
    QByteArray stream;
    // Time unit flag 1 is 10 µs, so stamp 150 gives 0.0015 s. BLF channel 2 reads as channel 1,
    // flag 0x01 as TX, and id bit 31 as extended.
    stream += object(86, 2, 1, 150, canBody(2, 0x01, 2, 0x80000123, "BEEF", 8));
    // A non-CAN object with time flag 2 between the two messages; the reader must skip it, padding
    // included.
    stream += object(65, 1, 2, 0, QByteArray(7, 'x')); // text object, padded
    // Stamp 6000100 in 10 µs units is 60.001 s. Flag 0x80 marks it remote with length code 5, and
    // BLF channel 1 reads as channel 0.
    stream += object(1, 1, 1, 6000100, canBody(1, 0x80, 5, 0x321, "", 0));

    // The header has no start date set, which is why the start reads back as 0.
    QByteArray file(144, '\0');
    std::memcpy(file.data(), "LOGG", 4);
    qToLittleEndian<quint32>(144, file.data() + 4);
    // A container whose header is the 16-byte base only. The field at 16 stays zero, so its data
    // is stored as is, and 24 gives the length of that data.
    QByteArray container(32, '\0');
    std::memcpy(container.data(), "LOBJ", 4);
    qToLittleEndian<quint16>(16, container.data() + 4);
    qToLittleEndian<quint16>(1, container.data() + 6);
    qToLittleEndian<quint32>(quint32(32 + stream.size()), container.data() + 8);
    qToLittleEndian<quint32>(10, container.data() + 12);
    qToLittleEndian<quint32>(quint32(stream.size()), container.data() + 24);
    file += container + stream;

    BlfReader reader;
    const Loaded l = readBytes(reader, file);
    QVERIFY2(l.last == CaptureReader::End, qPrintable(l.error));
    QCOMPARE(l.header.startEpoch, 0.0);
    // The text object produces no frame, so exactly two are expected, at the exact times the
    // stamps give.
    compareFrames(l.frames, 0,
                  {makeFrame(0.0015, 0x123, true, false, QByteArray::fromHex("BEEF"), true, 1),
                   makeFrame(60.001, 0x321, false, true, {}, false, 0, 5)},
                  0, 1e-9);
}

void TstInteropBinary::pcapngReadByTshark()
{
    const QList<CanFrame> frames = frameTable();
    const QString file = path(QStringLiteral("ours.pcapng"));
    PcapngWriter w;
    QVERIFY2(writePath(w, file, kStart, frames), qPrintable(captureErrorText(w.error())));

    // Heuristic dissectors would claim some payloads (an identifier 0 looks like AUTOSAR
    // network management) and hide them from data.data; only the CAN dissector is wanted.
    QStringList args{QStringLiteral("-r"), file};
    // tshark lists each heuristic dissector as tab-separated fields, the first being the protocol
    // it hangs under.
    const Run heur =
        run(QStringLiteral("tshark"), {QStringLiteral("-G"), QStringLiteral("heuristic-decodes")});
    QVERIFY2(heur.ok, heur.err);
    for (const QByteArray &line : heur.out.split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        // Disables every heuristic registered under "can", whatever this tshark version has.
        if (f.size() >= 2 && f[0] == "can")
            args << QStringLiteral("--disable-protocol") << QString::fromLatin1(f[1]);
    }
    // Field output with ';' as separator, one line per packet, nine fields in the order below.
    args << QStringLiteral("-T") << QStringLiteral("fields") << QStringLiteral("-E")
         << QStringLiteral("separator=;");
    for (const char *field :
         {"frame.time_epoch", "frame.protocols", "can.id", "can.flags.xtd", "can.flags.rtr",
          "can.len", "data.data", "frame.packet_flags_direction", "frame.interface_id"})
        args << QStringLiteral("-e") << QString::fromLatin1(field);
    const Run r = run(QStringLiteral("tshark"), args);
    QVERIFY2(r.ok, r.err);

    QList<Peer> got;
    // tshark prints can.id in decimal, so no base is given. Directions 1 (inbound) and 2
    // (outbound) become Rx and Tx; any other value fails.
    for (const QByteArray &line : r.out.trimmed().split('\n')) {
        const QList<QByteArray> f = line.split(';');
        QCOMPARE(f.size(), 9);
        QVERIFY2(f[1] == "can" || f[1].startsWith("can:"), line);
        Peer p;
        p.time = f[0].toDouble();
        p.frame.id = f[2].toUInt();
        p.frame.ext = f[3] == "1";
        p.frame.rmt = f[4] == "1";
        const int len = f[5].toInt();
        // A remote frame has no data; tshark shows the unused bytes its length covers.
        const QByteArray data = p.frame.rmt ? QByteArray() : QByteArray::fromHex(f[6]);
        if (!p.frame.rmt) QCOMPARE(data.size(), len);
        p.frame.setData(reinterpret_cast<const quint8 *>(data.constData()), int(data.size()));
        p.frame.dlc = quint8(len);
        QVERIFY2(f[7] == "0x00000001" || f[7] == "0x00000002", line);
        p.frame.dir = f[7] == "0x00000002" ? CanFrame::Tx : CanFrame::Rx;
        p.frame.channel = quint8(f[8].toInt());
        got << p;
    }
    comparePeers(got, frames, kStart, 1e-6);
}

// Where the file under test comes from. Every source starts from the same frameTable contents.
enum class PcapSource { Ours, Tshark, EditcapPcap, EditcapNsec, BigEndian };
Q_DECLARE_METATYPE(PcapSource)

void TstInteropBinary::pcapFilesRead_data()
{
    QTest::addColumn<PcapSource>("source");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("keepsDirection");
    QTest::addColumn<bool>("keepsChannel");
    const int ng = int(CaptureFormat::Pcapng);
    const int classic = int(CaptureFormat::Pcap);
    QTest::newRow("pcapng written by us") << PcapSource::Ours << ng << true << true;
    QTest::newRow("pcapng rewritten by tshark") << PcapSource::Tshark << ng << true << true;
    // Classic pcap has neither direction nor interfaces.
    QTest::newRow("pcap, microseconds") << PcapSource::EditcapPcap << classic << false << false;
    QTest::newRow("pcap, nanoseconds") << PcapSource::EditcapNsec << classic << false << false;
    QTest::newRow("pcap, big-endian") << PcapSource::BigEndian << classic << false << false;
}

void TstInteropBinary::pcapFilesRead()
{
    QFETCH(PcapSource, source);
    QFETCH(int, format);
    QFETCH(bool, keepsDirection);
    QFETCH(bool, keepsChannel);
    const QList<CanFrame> frames = frameTable();
    const QString ours = path(QStringLiteral("ours.pcapng"));
    const QString file = path(QStringLiteral("converted"));
    // QFile::copy does not overwrite an existing target, so the result of an earlier row is
    // removed first.
    QFile::remove(file);
    PcapngWriter w;
    QVERIFY2(writePath(w, ours, kStart, frames), qPrintable(captureErrorText(w.error())));
    // Sources that run no tool keep ok true, so the check after the switch only applies to tshark
    // and editcap.
    Run r;
    r.ok = true;
    switch (source) {
    case PcapSource::Ours:
        QVERIFY(QFile::copy(ours, file));
        break;
    case PcapSource::Tshark:
        r = run(QStringLiteral("tshark"), {QStringLiteral("-r"), ours, QStringLiteral("-F"),
                                           QStringLiteral("pcapng"), QStringLiteral("-w"), file});
        break;
    case PcapSource::EditcapPcap:
    case PcapSource::EditcapNsec:
        r = run(QStringLiteral("editcap"),
                {QStringLiteral("-F"),
                 source == PcapSource::EditcapPcap ? QStringLiteral("pcap")
                                                   : QStringLiteral("nsecpcap"),
                 ours, file});
        break;
    case PcapSource::BigEndian: {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bigEndianPcap(frames, kStart));
        break;
    }
    }
    QVERIFY2(r.ok, r.err);

    PcapngReader reader;
    const Loaded l = readPath(reader, file);
    QVERIFY2(l.last == CaptureReader::End, qPrintable(l.error));
    // One reader accepts both layouts and must report which one it found.
    QCOMPARE(int(reader.fileFormat()), format);
    // The start read back must equal kStart exactly; the first frame of the table is at time 0.
    QCOMPARE(l.header.startEpoch, kStart);
    QList<CanFrame> want = frames;
    for (CanFrame &f : want) {
        // Rows for classic pcap expect every frame as Rx on channel 0, since the format keeps
        // neither field.
        if (!keepsDirection) f.dir = CanFrame::Rx;
        if (!keepsChannel) f.channel = 0;
    }
    compareFrames(l.frames, l.header.startEpoch, want, kStart, 1e-6);
}

// A gateway may report a length up to 15; classic CAN files carry 8 bytes and keep the rest
// of the length as the DLC.
void TstInteropBinary::longLengthKeepsItsDlc()
{
    const QByteArray data = QByteArray::fromHex("0102030405060708090A0B0C");
    const CanFrame longFrame = makeFrame(0.25, 0x42, false, false, data, true);
    // Twelve bytes of data: setData keeps all of them, which is more than a classic CAN frame
    // holds.
    QCOMPARE(longFrame.len, 12);

    BlfWriter blfWriter;
    PcapngWriter pcapWriter;
    BlfReader blfReader;
    PcapngReader pcapReader;
    const QList<std::pair<CaptureWriter *, CaptureReader *>> formats{{&blfWriter, &blfReader},
                                                                     {&pcapWriter, &pcapReader}};
    // Both formats go through the base-class interfaces, with the same buffer steps for each.
    for (auto [writer, reader] : formats) {
        QBuffer buf;
        buf.open(QIODevice::ReadWrite);
        CaptureHeader h;
        h.startEpoch = kStart;
        QVERIFY(writer->begin(&buf, h) && writer->write(longFrame) && writer->finish());
        const Loaded l = readBytes(*reader, buf.data());
        QVERIFY2(l.last == CaptureReader::End, qPrintable(l.error));
        QCOMPARE(l.frames.size(), 1);
        // Only 8 bytes are stored, but the length code 12 must come back unchanged.
        QCOMPARE(l.frames[0].len, 8);
        QCOMPARE(l.frames[0].dlc, 12);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(l.frames[0].data), 8), data.left(8));
    }
}

void TstInteropBinary::damagedInput_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("keptMin"); // -1: the file is refused at once
    QTest::addColumn<int>("keptMax");
    QTest::addColumn<QString>("message");
    const QString blf = QStringLiteral("blf");
    const QString ng = QStringLiteral("pcapng");

    // BLF: two containers, 2730 frames in the first.
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    BlfWriter bw;
    CaptureHeader h;
    h.startEpoch = kStart;
    // This writer's return values are not checked; the container count asserted below shows the
    // file has the expected shape.
    bw.begin(&buf, h);
    for (const CanFrame &f : manyFrames(3000))
        bw.write(f);
    bw.finish();
    const QByteArray b = buf.data();
    const QList<qint64> objs = blfObjects(b);
    // The file holds two top-level containers, so objs[1] is where the second one starts.
    QCOMPARE(objs.size(), 2);
    const qint64 c2 = objs[1];
    const QString at2 = QStringLiteral("第%1字节处").arg(c2);
    // Takes the bytes by value, so each row patches its own copy and b stays intact.
    auto patched = [](QByteArray bytes, qint64 at, quint32 v) {
        qToLittleEndian<quint32>(v, bytes.data() + at);
        return bytes;
    };
    QTest::newRow("blf: wrong magic")
        << blf << QByteArray("LOGX" + b.mid(4)) << -1 << -1 << QStringLiteral("LOGG");
    QTest::newRow("blf: empty") << blf << QByteArray() << -1 << -1 << QStringLiteral("LOGG");
    const QString cut = QStringLiteral("文件在第%1字节处结束, 文件头记录3000个对象, 只有%2个");
    // Cutting exactly at the second container keeps all 2730 frames of the first. The message
    // reports the end offset, the object count from the header, and how many were read.
    QTest::newRow("blf: ends between two containers")
        << blf << b.left(c2) << 2730 << 2730 << cut.arg(c2).arg(2730);
    QTest::newRow("blf: nothing after the header")
        << blf << b.left(objs[0]) << 0 << 0 << cut.arg(objs[0]).arg(0);
    // Cutting halfway through the second container's data. Between 2730 and 2999 frames may come
    // back, depending on how much of the damaged container is used.
    QTest::newRow("blf: truncated container")
        << blf << b.left(c2 + 32 + (b.size() - c2 - 32) / 2) << 2730 << 2999
        << at2 + QStringLiteral("的容器不完整");
    QByteArray badZlib = b;
    // Zeroing the first two bytes of the second container's compressed data, right after its
    // 32-byte header, breaks the zlib stream.
    badZlib[c2 + 32] = 0;
    badZlib[c2 + 33] = 0;
    QTest::newRow("blf: bad zlib data") << blf << badZlib << 2730 << 2730 << at2 + "的容器解压失败";
    // The size field at byte 8 of the second container is set huge in one row and below its header
    // length in the next.
    QTest::newRow("blf: absurd container length")
        << blf << patched(b, c2 + 8, 0x7FFFFFF0) << 2730 << 2730 << at2 + "的容器长度不合理";
    QTest::newRow("blf: object length below its header")
        << blf << patched(b, c2 + 8, 8) << 2730 << 2730 << at2 + "的对象长度非法";
    QByteArray noSig = b;
    noSig[c2] = 'X';
    QTest::newRow("blf: no object signature")
        << blf << noSig << 2730 << 2730 << at2 + "不是BLF对象";

    // pcapng: section header (28 bytes), interface (40 bytes), then 60-byte packets.
    buf.close();
    // QBuffer::setData does nothing on an open buffer, so the buffer is closed first.
    buf.setData(QByteArray());
    buf.open(QIODevice::ReadWrite);
    PcapngWriter pw;
    pw.begin(&buf, h);
    for (const CanFrame &f : frameTable())
        pw.write(f);
    pw.finish();
    const QByteArray p = buf.data();
    // Offset 248: the 28-byte section header and the 40-byte interface block come before three
    // 60-byte packets, so e3 is the fourth packet block.
    const qint64 e3 = 68 + 60 * 3; // 'can1' is described before the fifth packet, not the fourth
    const QString at3 = QStringLiteral("第%1字节处").arg(e3);
    QTest::newRow("pcapng: wrong magic") << ng << QByteArray("\x01\x02\x03\x04" + p.mid(4)) << -1
                                         << -1 << QStringLiteral("开头标识");
    QTest::newRow("pcapng: truncated packet")
        << ng << p.left(e3 + 30) << 3 << 3 << at3 + "的块不完整";
    QTest::newRow("pcapng: absurd block length")
        << ng << patched(p, e3 + 4, 0x7FFFFFF0) << 3 << 3 << at3 + "的块长度不合理";
    QTest::newRow("pcapng: block length not a multiple of 4")
        << ng << patched(p, e3 + 4, 61) << 3 << 3 << at3 + "的块长度非法";
    // Offset 56 of a 60-byte packet block is the trailing length copy.
    QTest::newRow("pcapng: lengths at both ends differ")
        << ng << patched(p, e3 + 56, 64) << 3 << 3 << at3 + "的块首尾长度不一致";
    // Byte 8 is the interface id; 9 refers to an interface that was never described.
    QTest::newRow("pcapng: unknown interface")
        << ng << patched(p, e3 + 8, 9) << 3 << 3 << at3 + "的包引用了不存在的接口9";
    // Byte 20 is the captured length; 40 exceeds the data room of the 60-byte block.
    QTest::newRow("pcapng: packet longer than its block")
        << ng << patched(p, e3 + 20, 40) << 3 << 3 << at3 + "的包长度超出块长度";

    // Classic pcap: 24-byte header, 32-byte records.
    const QByteArray c = bigEndianPcap(frameTable(), kStart);
    // 120 bytes: the 24-byte header plus three 32-byte records, so r3 is the fourth record.
    const qint64 r3 = 24 + 32 * 3;
    const QString atR3 = QStringLiteral("第%1字节处").arg(r3);
    QByteArray wrongLink = c;
    // Link type 1 replaces the SocketCAN type at byte 20, so begin() must refuse the file.
    qToBigEndian<quint32>(1, wrongLink.data() + 20);
    const QString classic = QStringLiteral("pcap");
    QTest::newRow("pcap: link type not SocketCAN")
        << classic << wrongLink << -1 << -1 << QStringLiteral("链路类型为1");
    QByteArray absurd = c;
    // Byte 8 of the record is the captured length.
    qToBigEndian<quint32>(0x7FFFFFF0, absurd.data() + r3 + 8);
    QTest::newRow("pcap: absurd record length")
        << classic << absurd << 3 << 3 << atR3 + "的包长度不合理";
    // Cutting 20 bytes into the record leaves its header but only part of the CAN frame.
    QTest::newRow("pcap: truncated record")
        << classic << c.left(r3 + 20) << 3 << 3 << atR3 + "的包不完整";
}

void TstInteropBinary::damagedInput()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, bytes);
    QFETCH(int, keptMin);
    QFETCH(int, keptMax);
    QFETCH(QString, message);
    std::unique_ptr<CaptureReader> reader;
    QList<CanFrame> original;
    if (format == QLatin1String("blf")) {
        reader = std::make_unique<BlfReader>();
        // The same frames the row's bytes were written from, so the kept prefix can be compared.
        original = manyFrames(3000);
    } else {
        reader = std::make_unique<PcapngReader>();
        original = frameTable();
        // Classic pcap carries neither direction nor channel.
        if (format == QLatin1String("pcap")) {
            for (CanFrame &f : original) {
                f.dir = CanFrame::Rx;
                f.channel = 0;
            }
        }
    }
    const Loaded l = readBytes(*reader, bytes);
    // Every row checks the error text for the row's message as a substring, whether the failure
    // came at begin() or later.
    QVERIFY2(l.error.contains(message), qPrintable(l.error));
    if (keptMin < 0) {
        QVERIFY(!l.begun);
        return;
    }
    QVERIFY(l.begun);
    // A file that begins must end in Error, not End, even when no frame was lost.
    QCOMPARE(l.last, CaptureReader::Error);
    // The count is printed on failure, because truncation rows allow a range rather than a single
    // count.
    QVERIFY2(l.frames.size() >= keptMin && l.frames.size() <= keptMax,
             QByteArray::number(l.frames.size()));
    // What was read before the damage is the file's own frames.
    compareFrames(l.frames, l.header.startEpoch, original.first(l.frames.size()), kStart, 1e-6);
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TstInteropBinary)
#include "tst_interop_binary.moc"
