// The text capture formats against the other tools' own code: files we write are read by
// python-can's readers and by can-utils' log2asc/asc2log, files they write are read by us,
// and the frames are compared field by field at each format's time resolution.
#include "gui/CoreTexts.h"
#include "core/capture/CaptureFormat.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <vector>

namespace
{

// A frame with its absolute time in microseconds, as the peers exchange them.
struct Peer {
    qint64 us = 0;
    quint32 id = 0;
    bool ext = false;
    bool rmt = false;
    int dlc = 0;
    char dir = 'R';
    int channel = 0;
    QByteArray data;
};

// Whole milliseconds, so that formats whose header dates carry milliseconds stay exact.
constexpr qint64 kEpochUs = 1700000000250000;

// Standard and extended, data and remote, lengths 0 and 8, both directions, two channels,
// times across a minute.
std::vector<Peer> table()
{
    return {
        {0, 0x123, false, false, 8, 'R', 0, QByteArray::fromHex("1122334455667788")},
        {250001, 0x12345678, true, false, 0, 'T', 0, {}},
        {1500000, 0x7FF, false, true, 0, 'R', 0, {}},
        {12345678, 0x1, true, true, 4, 'T', 0, {}},
        {30000500, 0x0, false, false, 3, 'T', 1, QByteArray::fromHex("00FF80")},
        {59999999, 0x1FFFFFFF, true, false, 8, 'R', 0, QByteArray::fromHex("FFFEFDFCFBFAF9F8")},
        {60500000, 0x100, false, false, 1, 'R', 1, QByteArray::fromHex("5A")},
    };
}

CanFrame toFrame(const Peer &p)
{
    CanFrame f;
    f.time = double(p.us) / 1e6;
    f.id = p.id;
    f.ext = p.ext;
    f.rmt = p.rmt;
    f.dir = p.dir == 'T' ? CanFrame::Tx : CanFrame::Rx;
    f.channel = quint8(p.channel);
    f.setData(reinterpret_cast<const quint8 *>(p.data.constData()), p.data.size());
    f.dlc = quint8(p.dlc);
    return f;
}

QString python()
{
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

QString peerScript()
{
    return QStringLiteral(TVR_TESTS_DIR "/support/pycan_peer.py");
}

// Runs a program to its end; its standard output, or a failed check.
QByteArray run(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        qWarning("cannot start %s", qPrintable(program));
        return QByteArray("<no start>");
    }
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        qWarning("%s did not finish", qPrintable(program));
        return QByteArray("<no finish>");
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s %s failed: %s", qPrintable(program), qPrintable(args.join(' ')),
                 p.readAllStandardError().constData());
        return QByteArray("<failed>");
    }
    return p.readAllStandardOutput();
}

std::vector<Peer> parsePeerLines(const QByteArray &text, bool *ok)
{
    std::vector<Peer> out;
    *ok = true;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (line.trimmed().isEmpty()) continue;
        if (f.size() != 8) {
            *ok = false;
            return out;
        }
        Peer p;
        p.us = f[0].toLongLong();
        p.id = f[1].toUInt(nullptr, 16);
        p.ext = f[2] == "1";
        p.rmt = f[3] == "1";
        p.dlc = f[4].toInt();
        p.dir = f[5][0];
        QByteArray ch = f[6];
        if (ch.startsWith("can")) ch = ch.mid(3);
        p.channel = ch == "-" ? -1 : ch.toInt();
        p.data = f[7] == "-" ? QByteArray() : QByteArray::fromHex(f[7]);
        out.push_back(p);
    }
    return out;
}

QByteArray peerLines(const std::vector<Peer> &frames)
{
    QByteArray out;
    for (const Peer &p : frames) {
        out += QByteArray::number(p.us) + ' ' + QByteArray::number(p.id, 16) + ' ' +
               (p.ext ? "1 " : "0 ") + (p.rmt ? "1 " : "0 ") + QByteArray::number(p.dlc) + ' ' +
               p.dir + ' ' + QByteArray::number(p.channel) + ' ' +
               (p.data.isEmpty() ? QByteArray("-") : p.data.toHex()) + '\n';
    }
    return out;
}

std::vector<Peer> pycanRead(const QString &format, const QString &path, bool *ok)
{
    return parsePeerLines(run(python(), {peerScript(), "read", format, path}), ok);
}

void pycanWrite(const QString &format, const QString &path, const std::vector<Peer> &frames)
{
    run(python(), {peerScript(), "write", format, path}, peerLines(frames));
}

bool writeOurs(CaptureFormat format, const QString &path, const std::vector<Peer> &frames,
               qint64 epochUs)
{
    QFile file(path);
    const std::unique_ptr<CaptureWriter> w = makeCaptureWriter(format);
    if (!w || !file.open(QIODevice::WriteOnly)) return false;
    CaptureHeader h;
    h.startEpoch = double(epochUs) / 1e6;
    if (!w->begin(&file, h)) return false;
    for (const Peer &p : frames) {
        if (!w->write(toFrame(p))) return false;
    }
    return w->finish();
}

// Our reader's frames with absolute times (start of the file plus the frame's time).
std::vector<Peer> readOurs(CaptureFormat format, const QString &path, QString *error)
{
    std::vector<Peer> out;
    QFile file(path);
    const std::unique_ptr<CaptureReader> r = makeCaptureReader(format);
    if (!file.open(QIODevice::ReadOnly) || !r->begin(&file)) {
        *error = captureErrorText(r->error()) + file.errorString();
        return out;
    }
    const qint64 startUs = std::llround(r->header().startEpoch * 1e6);
    CanFrame f;
    CaptureReader::Step s;
    while ((s = r->next(f)) == CaptureReader::Frame) {
        Peer p;
        p.us = startUs + std::llround(f.time * 1e6);
        p.id = f.id;
        p.ext = f.ext;
        p.rmt = f.rmt;
        p.dlc = f.dlc;
        p.dir = f.dir == CanFrame::Tx ? 'T' : 'R';
        p.channel = f.channel;
        p.data = QByteArray(reinterpret_cast<const char *>(f.data), f.len);
        out.push_back(p);
    }
    if (s == CaptureReader::Error) *error = captureErrorText(r->error());
    return out;
}

// What a path of tools carries.
enum Carry : unsigned {
    Dir = 1,          // direction
    Channel = 2,      // channel number
    Remote = 4,       // remote frames at all
    RemoteDlc = 8,    // a remote frame's length code
    Absolute = 16,    // dates; otherwise times are compared relative to the first frame
    ChannelPlus1 = 32 // the reader gives the written bus number (channel + 1)
};

void compareFrames(const std::vector<Peer> &got, std::vector<Peer> want, unsigned carry,
                   qint64 resolutionUs, qint64 wantEpochUs)
{
    if (!(carry & Remote))
        want.erase(std::remove_if(want.begin(), want.end(), [](const Peer &p) { return p.rmt; }),
                   want.end());
    QCOMPARE(got.size(), want.size());
    if (got.empty()) return;
    const qint64 gotBase = (carry & Absolute) ? 0 : got.front().us;
    const qint64 wantBase = (carry & Absolute) ? -wantEpochUs : want.front().us;
    for (size_t i = 0; i < got.size(); ++i) {
        const Peer &g = got[i];
        const Peer &w = want[i];
        const QByteArray at = "frame " + QByteArray::number(qulonglong(i));
        const qint64 wantUs = w.us - wantBase;
        QVERIFY2(std::llabs((g.us - gotBase) - wantUs) <= resolutionUs / 2,
                 at + ": time " + QByteArray::number(g.us - gotBase) + " want " +
                     QByteArray::number(wantUs));
        QVERIFY2(g.id == w.id, at + " id");
        QVERIFY2(g.ext == w.ext, at + " ext");
        QVERIFY2(g.rmt == w.rmt, at + " rmt");
        QVERIFY2(g.data == w.data, at + " data " + g.data.toHex());
        if (!w.rmt)
            QVERIFY2(g.dlc == w.data.size(), at + " dlc");
        else if (carry & RemoteDlc)
            QVERIFY2(g.dlc == w.dlc, at + " remote dlc " + QByteArray::number(g.dlc));
        if (carry & Dir) QVERIFY2(g.dir == w.dir, at + " dir");
        if (carry & Channel)
            QVERIFY2(g.channel == w.channel + ((carry & ChannelPlus1) ? 1 : 0),
                     at + " channel " + QByteArray::number(g.channel));
    }
}

struct Fmt {
    const char *name;
    CaptureFormat format;
    const char *suffix;
};
const Fmt kFormats[] = {{"candump", CaptureFormat::Candump, "log"},
                        {"asc", CaptureFormat::Asc, "asc"},
                        {"csv", CaptureFormat::Csv, "csv"},
                        {"trc", CaptureFormat::Trc, "trc"}};

} // namespace

class TstInteropText : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;

    QString path(const QString &name) const { return tmp.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        QVERIFY2(run(python(), {"-c", "import can; print(can.__version__)"}).startsWith("4."),
                 "python3-can is needed");
        QVERIFY2(QFile::exists("/usr/bin/log2asc") && QFile::exists("/usr/bin/asc2log"),
                 "can-utils is needed");
    }

    // Written by us, read by python-can.
    void oursReadByPycan_data()
    {
        QTest::addColumn<int>("fmt");
        QTest::addColumn<unsigned>("carry");
        QTest::addColumn<qint64>("epochUs"); // python-can's time of our frame time 0
        // candump and CSV hold dates; python-can's ASC reader gives times from the trigger
        // block's start; its TRC reader gives offsets, skips remote frames and reports the
        // bus number.
        QTest::newRow("candump") << 0 << unsigned(Dir | Channel | Remote | RemoteDlc | Absolute)
                                 << kEpochUs;
        QTest::newRow("asc") << 1 << unsigned(Dir | Channel | Remote | RemoteDlc | Absolute)
                             << qint64(0);
        QTest::newRow("csv") << 2 << unsigned(Remote | RemoteDlc | Absolute) << kEpochUs;
        QTest::newRow("trc") << 3 << unsigned(Dir | Channel | ChannelPlus1 | Absolute) << qint64(0);
    }
    void oursReadByPycan()
    {
        QFETCH(int, fmt);
        QFETCH(unsigned, carry);
        QFETCH(qint64, epochUs);
        const Fmt &f = kFormats[fmt];
        const QString file = path(QStringLiteral("ours.") + f.suffix);
        QVERIFY(writeOurs(f.format, file, table(), kEpochUs));
        bool ok = false;
        const std::vector<Peer> got = pycanRead(f.name, file, &ok);
        QVERIFY(ok);
        compareFrames(got, table(), carry, 1, epochUs);
    }

    // Written by python-can, read by us.
    void pycanReadByOurs_data()
    {
        QTest::addColumn<int>("fmt");
        QTest::addColumn<unsigned>("carry");
        // python-can's candump writer drops a remote frame's length; its CSV has no direction
        // or channel; its TRC writer skips remote frames and writes a start date that is not
        // one (days and milliseconds), so only offsets are compared there.
        QTest::newRow("candump") << 0 << unsigned(Dir | Channel | Remote | Absolute);
        QTest::newRow("asc") << 1 << unsigned(Dir | Channel | Remote | RemoteDlc | Absolute);
        QTest::newRow("csv") << 2 << unsigned(Remote | RemoteDlc | Absolute);
        QTest::newRow("trc") << 3 << unsigned(Dir | Channel);
    }
    void pycanReadByOurs()
    {
        QFETCH(int, fmt);
        QFETCH(unsigned, carry);
        const Fmt &f = kFormats[fmt];
        const QString file = path(QStringLiteral("pycan.") + f.suffix);
        std::vector<Peer> frames = table();
        for (Peer &p : frames)
            p.us += kEpochUs;
        pycanWrite(f.name, file, frames);
        QString error;
        const std::vector<Peer> got = readOurs(f.format, file, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        compareFrames(got, frames, carry, 1, 0);
    }

    // can-utils: our candump log through log2asc, our ASC through asc2log, each result read
    // by python-can. asc2log cannot read dates without an en_US locale, so times are compared
    // from the first frame.
    void oursReadByCanutils()
    {
        const QString log = path("ours-cu.log");
        QVERIFY(writeOurs(CaptureFormat::Candump, log, table(), kEpochUs));
        const QString asc = path("log2asc.asc");
        QCOMPARE(run("/usr/bin/log2asc", {"-I", log, "-O", asc, "can0", "can1"}), QByteArray());
        bool ok = false;
        compareFrames(pycanRead("asc", asc, &ok), table(), Dir | Channel | Remote | RemoteDlc, 1,
                      0);
        QVERIFY(ok);

        const QString ascOurs = path("ours-cu.asc");
        QVERIFY(writeOurs(CaptureFormat::Asc, ascOurs, table(), kEpochUs));
        const QString log2 = path("asc2log.log");
        QCOMPARE(run("/usr/bin/asc2log", {"-I", ascOurs, "-O", log2}), QByteArray());
        compareFrames(pycanRead("candump", log2, &ok), table(), Dir | Channel | Remote | RemoteDlc,
                      1, 0);
        QVERIFY(ok);
    }

    // can-utils' output read by us: log2asc on a python-can log, asc2log on a python-can ASC.
    void canutilsReadByOurs()
    {
        std::vector<Peer> frames = table();
        for (Peer &p : frames)
            p.us += kEpochUs;
        const QString pyLog = path("py-cu.log");
        pycanWrite("candump", pyLog, frames);
        const QString asc = path("cu.asc");
        QCOMPARE(run("/usr/bin/log2asc", {"-I", pyLog, "-O", asc, "can0", "can1"}), QByteArray());
        QString error;
        // python-can's log drops the remote length, so log2asc has none to pass on.
        compareFrames(readOurs(CaptureFormat::Asc, asc, &error), frames, Dir | Channel | Remote, 1,
                      0);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        const QString pyAsc = path("py-cu.asc");
        pycanWrite("asc", pyAsc, frames);
        const QString log = path("cu.log");
        QCOMPARE(run("/usr/bin/asc2log", {"-I", pyAsc, "-O", log}), QByteArray());
        compareFrames(readOurs(CaptureFormat::Candump, log, &error), frames,
                      Dir | Channel | Remote | RemoteDlc, 1, 0);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // PEAK's earlier layouts, written by hand after the published column descriptions.
    void trcVersions_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("resolutionUs");
        QTest::newRow("1.1")
            << QByteArray(";$FILEVERSION=1.1\r\n"
                          ";$STARTTIME=45244.4258218750\r\n"
                          ";   Message Number\r\n"
                          ";---+--   ----+----  --+--  ----+---  +  -+ -- -- --\r\n"
                          "     1)         0.0  Rx         0123  8  11 22 33 44 55 66 77 88 \r\n"
                          "     2)       250.0  Tx     12345678  0  \r\n"
                          "     3)      1500.0  Rx         07FF  0  RTR \r\n"
                          "     4)     12345.7  Tx     00000001  4  RTR \r\n"
                          "     5)     30000.5  Tx         0000  3  00 FF 80 \r\n"
                          "     6)     59999.9  Warng  FFFFFFFF  4  00 00 00 08 BUSHEAVY \r\n"
                          "     7)     60000.0  Rx     1FFFFFFF  8  FF FE FD FC FB FA F9 F8 \r\n"
                          "     8)     60500.0  Rx         0100  1  5A \r\n")
            << qint64(100);
        QTest::newRow("2.0")
            << QByteArray(";$FILEVERSION=2.0\r\n"
                          ";$STARTTIME=45244.4258218750\r\n"
                          ";---+-- ------+------ +- --+----- +- +- +- -- -- --\r\n"
                          "     1         0.000 DT     0123 Rx 8  11 22 33 44 55 66 77 88\r\n"
                          "     2       250.001 DT 12345678 Tx 0\r\n"
                          "     3      1500.000 RR     07FF Rx 0\r\n"
                          "     4     12345.678 RR 00000001 Tx 4\r\n"
                          "     5     30000.500 DT     0000 Tx 3  00 FF 80\r\n"
                          "     6     59999.000 ST          Rx    00 00 00 08\r\n"
                          "     7     59999.999 DT 1FFFFFFF Rx 8  FF FE FD FC FB FA F9 F8\r\n"
                          "     8     60500.000 DT     0100 Rx 1  5A\r\n")
            << qint64(1);
    }
    void trcVersions()
    {
        QFETCH(QByteArray, text);
        QFETCH(qint64, resolutionUs);
        const QString file = path("old.trc");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        QString error;
        const std::vector<Peer> got = readOurs(CaptureFormat::Trc, file, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The remote length code is the line's length column in both layouts.
        compareFrames(got, table(), Dir | Remote | RemoteDlc, resolutionUs, 0);
    }
};

QTEST_GUILESS_MAIN(TstInteropText)
#include "tst_interop_text.moc"
