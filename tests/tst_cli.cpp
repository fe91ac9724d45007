// The command-line tool end to end on the USB gateway simulator (a pseudo-terminal), plus the
// commands that need no gateway: convert and the usage errors.
#include "support/CliRun.h"
#include "support/GwSim.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <csignal>

namespace
{

// What the simulator sends for "stream count=N id=100 id-step=1 ext=alt rmt=alt len=L
// data=seq": frame k has identifier 0x100+k, is extended and remote when k is odd, and
// carries k big-endian over L bytes.
QStringList expectedPythonCan(int count, int len)
{
    // Builds the python-can line for each frame k as identifier, extended flag, remote flag,
    // length and data. For len 6 and k 38 this gives "126 0 0 6 000000000026". An odd k such as 1
    // gives "101 1 1 6", because a remote frame carries no bytes and trimmed() removes the space
    // left by the empty data field.
    QStringList out;
    for (int k = 0; k < count; ++k) {
        const bool odd = k & 1;
        QByteArray data;
        // Even frames get len bytes, most significant first. Only the lowest four bytes can hold
        // k, and any bytes above them stay zero, so k 38 over 6 bytes is 00 00 00 00 00 26.
        if (!odd)
            for (int i = len - 1; i >= 0; --i)
                data.append(char(i < 4 ? (k >> (8 * i)) & 0xFF : 0));
        out << QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(0x100 + k, 0, 16)
                   .toUpper()
                   .arg(odd)
                   .arg(odd)
                   .arg(len)
                   .arg(QString::fromLatin1(data.toHex().toUpper()))
                   .trimmed();
    }
    return out;
}

// Splits text into trimmed, non-empty lines, so a final newline, blank lines and a \r before each
// \n never count as lines.
QStringList lines(const QByteArray &text)
{
    QStringList out;
    for (const QByteArray &l : text.split('\n'))
        if (!l.trimmed().isEmpty()) out << QString::fromUtf8(l.trimmed());
    return out;
}

} // namespace

// Each test that needs a gateway starts its own simulator through startUsb and reaches it through
// the pseudo-terminal path held in pty. cleanup destroys the simulator after every test, so no bus
// or stream state carries over.
class TstCli : public QObject
{
    Q_OBJECT

    std::unique_ptr<GwSim> sim;
    QString pty;

    // Starts a fresh simulator in USB mode with a --max-time of 120. The pseudo-terminal path is
    // the text after the first space of the line starting "pty ". Returns false if the simulator
    // fails to start or no path arrives within 2 s.
    bool startUsb()
    {
        sim = std::make_unique<GwSim>();
        if (!sim->start(
                {QStringLiteral("--usb"), QStringLiteral("--max-time"), QStringLiteral("120")}))
            return false;
        // "pty" comes before "ready", which start() consumed; it is still in the lines.
        pty = sim->waitFor(QStringLiteral("pty "), 2000).section(QLatin1Char(' '), 1);
        return !pty.isEmpty();
    }

    // Starts the tool without waiting for it.
    static void startCli(QProcess &p, const QStringList &args)
    {
        p.start(clirun::program(), args);
        QVERIFY(p.waitForStarted(5000));
    }

private slots:
    // Every test runs the tool named by clirun::program(), so an empty name stops the whole run
    // here.
    void initTestCase() { QVERIFY2(!clirun::program().isEmpty(), "TVR_CLI names the tool"); }

    // Destroying the simulator frees its pseudo-terminal, so the next startUsb gets a new one.
    void cleanup() { sim.reset(); }

    // dump's lines are read by log2asc and python3-can as exactly the frames sent; the bus is
    // opened with the bit rate asked for and closed at the end.
    void dumpUsbInterop()
    {
        QVERIFY(startUsb());
        QProcess cli;
        // -n 40 matches the 40 frames streamed below, and the tool is expected to end by itself
        // once it has them.
        startCli(cli, {QStringLiteral("dump"), QStringLiteral("usb:") + pty, QStringLiteral("-b"),
                       QStringLiteral("250k"), QStringLiteral("-n"), QStringLiteral("40")});
        // The first wait only sees that the tool has begun sending commands. The second waits for
        // the exact command the test expects for opening the bus, and the stream starts only after
        // it, so every frame finds the tool listening.
        QVERIFY(!sim->waitFor(QStringLiteral("cmd hex=")).isEmpty());
        QVERIFY(!sim->waitFor(QStringLiteral("cmd hex=0A0103020100")).isEmpty());
        QVERIFY(sim->command(QStringLiteral("stream count=40 rate=2000 per-msg=3 id=100 id-step=1 "
                                            "ext=alt rmt=alt len=6 data=seq")));
        QVERIFY(clirun::finished(cli, 15000));
        QCOMPARE(cli.exitCode(), 0);
        // stdout holds the candump log; stderr holds the summary.
        const QByteArray log = cli.readAllStandardOutput();
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        // The summary must count all 40 frames and report none lost.
        QVERIFY2(err.contains(QLatin1String("40 frames")) &&
                     err.contains(QLatin1String("frames lost: 0")),
                 qPrintable(err));
        QVERIFY(!sim->waitFor(QStringLiteral("cmd hex=0A0103020000")).isEmpty()); // bus close
        QCOMPARE(lines(log).size(), 40);
        QVERIFY(log.startsWith('('));
        // Frame 0 is standard identifier 100 with six zero bytes, written after the timestamp and
        // interface.
        QVERIFY(log.contains(" can0 100#000000000000\n"));
        QVERIFY(log.contains(" can0 00000101#R6\n")); // candump writes a remote frame's length

        int code = -1;
        // python-can must read the log back as exactly the frames expectedPythonCan predicts, and
        // its reader must exit with 0.
        QCOMPARE(lines(clirun::pythonCanFrames(log, &code)), expectedPythonCan(40, 6));
        QCOMPARE(code, 0);
        const QStringList asc =
            lines(clirun::pipe(QStringLiteral("log2asc"), {QStringLiteral("can0")}, log));
        QStringList frames;
        // Only lines containing " Rx " are frames. section(' ', 1) drops the leading timestamp and
        // simplified() folds ASC's column padding, giving lines such as "1 100 Rx d 6 ...".
        for (const QString &l : asc)
            if (l.contains(QLatin1String(" Rx ")))
                frames << l.section(QLatin1Char(' '), 1).simplified();
        QCOMPARE(frames.size(), 40);
        QCOMPARE(frames[0], QStringLiteral("1 100 Rx d 6 00 00 00 00 00 00"));
        // Odd frames are extended, marked by the x after the identifier, and remote, shown as r
        // with only the length.
        QCOMPARE(frames[1], QStringLiteral("1 101x Rx r 6"));
        // Frame 38 has identifier 0x126, and its last byte is 38, that is 0x26.
        QCOMPARE(frames[38], QStringLiteral("1 126 Rx d 6 00 00 00 00 00 26"));
    }

    void dumpFilterAndTime_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("ids");
        // The stream carries identifiers 100..10B, with the odd ones extended. 104:7FC matches 104
        // to 107 whatever their kind.
        QTest::newRow("id:mask without the extended flag in the mask passes both kinds")
            << QStringList{"-f", "104:7FC"} << QStringList{"104", "00000105", "106", "00000107"};
        // With the extended flag in the mask, the kind becomes part of the match, so the extended
        // 105 and 107 drop out.
        QTest::newRow("the extended flag in the mask keeps standard frames only")
            << QStringList{"-f", "104:800007FC"} << QStringList{"104", "106"};
        // Any matching filter passes a frame: the standard 102 matches the first filter, and the
        // extended 103, written with eight digits, matches the second.
        QTest::newRow("several filters: any passes; 8 digits mean extended")
            << QStringList{"-f", "102:7FF", "-f", "00000103:1FFFFFFF"}
            << QStringList{"102", "00000103"};
        // With ~ a frame passes when it does not match. 100~7F8 matches 100..107, so only 108..10B
        // remain.
        QTest::newRow("id~mask inverts")
            << QStringList{"-f", "100~7F8"} << QStringList{"108", "00000109", "10A", "0000010B"};
    }
    // Frames 0x100..0x10B, odd ones extended; with -t z the first line is at zero.
    void dumpFilterAndTime()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, ids);
        QVERIFY(startUsb());
        QProcess cli;
        startCli(cli, QStringList{QStringLiteral("dump"), QStringLiteral("usb:") + pty,
                                  QStringLiteral("-t"), QStringLiteral("z"), QStringLiteral("-T"),
                                  QStringLiteral("3")} +
                          options);
        QVERIFY(!sim->waitFor(QStringLiteral("cmd hex=0A0103020100")).isEmpty());
        QVERIFY(sim->command(
            QStringLiteral("stream count=12 rate=500 id=100 id-step=1 ext=alt len=1 data=seq")));
        QVERIFY(clirun::finished(cli, 10000));
        QCOMPARE(cli.exitCode(), 0);
        const QStringList got = lines(cli.readAllStandardOutput());
        QStringList gotIds;
        // The third space-separated field is identifier#data, and keeping the part before '#'
        // yields identifiers such as "00000105".
        for (const QString &l : got)
            gotIds << l.section(QLatin1Char(' '), 2).section(QLatin1Char('#'), 0, 0);
        QCOMPARE(gotIds, ids);
        // The first printed line must read zero. In the 100~7F8 row that line is frame 108, not
        // the first frame streamed.
        QVERIFY(got.first().startsWith(QLatin1String("(0000000000.000000) ")));
    }

    // Ctrl-C ends dump cleanly: bus closed, the capture finished and readable, summary given.
    void dumpInterruptWritesCapture()
    {
        QVERIFY(startUsb());
        QTemporaryDir dir;
        // The capture lives in a temporary directory that is removed only when dir leaves scope,
        // after the convert check below.
        const QString blf = dir.filePath(QStringLiteral("run.blf"));
        QProcess cli;
        startCli(cli,
                 {QStringLiteral("dump"), QStringLiteral("usb:") + pty, QStringLiteral("-w"), blf});
        QVERIFY(!sim->waitFor(QStringLiteral("cmd hex=0A0103020100")).isEmpty());
        // 25 frames with identifier 7FF and eight bytes each, the data counting up from 0.
        QVERIFY(sim->command(QStringLiteral("stream count=25 rate=1000 id=7FF len=8 data=seq")));
        // stream-done means the simulator has sent everything; the tool may still be printing.
        QVERIFY(!sim->waitFor(QStringLiteral("stream-done")).isEmpty());
        QByteArray printed;
        // Appends stdout until 25 non-empty lines are seen, retrying up to QTRY's time-out. SIGINT
        // is therefore sent only after every frame has reached the tool.
        QTRY_COMPARE((printed += cli.readAllStandardOutput(), lines(printed).size()), 25);
        ::kill(pid_t(cli.processId()), SIGINT);
        // SIGINT must lead to a normal exit with status 0 rather than death by the signal, which
        // the NormalExit check tells apart.
        QVERIFY(clirun::finished(cli, 5000));
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 0);
        QVERIFY(cli.readAllStandardError().contains("25 frames"));
        QVERIFY(!sim->waitFor(QStringLiteral("cmd hex=0A0103020000")).isEmpty());
        const QString back = dir.filePath(QStringLiteral("back.log"));
        // Converting the BLF back to candump shows the capture was completed. All 25 frames must
        // come back, the last being k 24, which is 0x18 over eight bytes.
        const clirun::Result r = clirun::run({QStringLiteral("convert"), blf, back});
        QCOMPARE(r.code, 0);
        QFile f(back);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList got = lines(f.readAll());
        QCOMPARE(got.size(), 25);
        QVERIFY(got.last().contains(QLatin1String("7FF#0000000000000018")));
    }

    // The bytes at the gateway: one record message per repetition, identifiers counted up.
    void sendUsb()
    {
        QVERIFY(startUsb());
        // Two frames per repetition and three repetitions. --inc adds one to each identifier
        // between repetitions.
        const clirun::Result r = clirun::run(
            {QStringLiteral("send"), QStringLiteral("usb:") + pty, QStringLiteral("123#11.22.33"),
             QStringLiteral("1FFFFFFE#R"), QStringLiteral("-n"), QStringLiteral("3"),
             QStringLiteral("-i"), QStringLiteral("20"), QStringLiteral("--inc")});
        QCOMPARE(r.code, 0);
        // send prints nothing on stdout.
        QVERIFY(r.out.isEmpty());
        // Identifiers per repetition: 123 counts up to 125, while the extended 1FFFFFFE goes to
        // 1FFFFFFF and then wraps to 00000000 within 29 bits.
        const QStringList want = {QStringLiteral("123,1FFFFFFE"), QStringLiteral("124,1FFFFFFF"),
                                  QStringLiteral("125,00000000")};
        for (const QString &ids : want) {
            // Each repetition must arrive as one burst record holding both frames.
            const QString burst = sim->waitFor(QStringLiteral("burst "));
            QVERIFY2(!burst.isEmpty(), "burst missing");
            QCOMPARE(GwSim::field(burst, QStringLiteral("n")), QStringLiteral("2"));
            QCOMPARE(GwSim::field(burst, QStringLiteral("ids")).toUpper(), ids.toUpper());
            // In every burst the first frame is standard with data, and the second is extended and
            // remote.
            QCOMPARE(GwSim::field(burst, QStringLiteral("ext")), QStringLiteral("0,1"));
            QCOMPARE(GwSim::field(burst, QStringLiteral("rmt")), QStringLiteral("0,1"));
            QVERIFY(
                GwSim::field(burst, QStringLiteral("data")).startsWith(QLatin1String("112233")));
        }
    }

    void replayTiming_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("expectMs");
        // Eleven frames 100 ms apart span 1000 ms, and --speed 2 halves that to 500 ms.
        QTest::newRow("own timing") << QStringList{} << 1000;
        QTest::newRow("--speed 2") << QStringList{"--speed", "2"} << 500;
        QTest::newRow("--rate 20: ten gaps of 50 ms") << QStringList{"--rate", "20"} << 500;
    }
    // An 11-frame capture over 1 s, measured at the gateway between the first and last burst.
    void replayTiming()
    {
        QFETCH(QStringList, options);
        QFETCH(int, expectMs);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("second.log"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Frame k is stamped k/10 s after the base: whole seconds k/10 and microseconds
        // k%10*100000, padded to six digits. So k 3 gives .300000 and k 10 gives base+1.000000;
        // the identifiers run 200..20A.
        for (int k = 0; k <= 10; ++k)
            f.write(QStringLiteral("(%1.%2) can0 %3#0102\n")
                        .arg(1700000000 + k / 10)
                        .arg(k % 10 * 100000, 6, 10, QLatin1Char('0'))
                        .arg(0x200 + k, 3, 16)
                        .toUtf8());
        f.close();
        QVERIFY(startUsb());
        QProcess cli;
        startCli(cli, QStringList{QStringLiteral("replay"), QStringLiteral("usb:") + pty, path} +
                          options);
        // Stamp each burst line as it arrives.
        QProcess &sp = sim->process();
        QElapsedTimer clock;
        clock.start();
        QList<qint64> at;
        QByteArray buf;
        // Stops after 11 bursts or 15 s, whichever comes first.
        while (at.size() < 11 && clock.elapsed() < 15000) {
            sp.waitForReadyRead(1);
            buf += sp.readAllStandardOutput();
            int nl;
            // Only complete lines are examined; a partial line stays in buf until its newline
            // arrives. Stamps are kept in microseconds.
            while ((nl = buf.indexOf('\n')) >= 0) {
                if (buf.startsWith("burst ")) at << clock.nsecsElapsed() / 1000;
                buf.remove(0, nl + 1);
            }
        }
        QVERIFY(clirun::finished(cli, 5000));
        QCOMPARE(cli.exitCode(), 0);
        QCOMPARE(at.size(), 11);
        // Spread between the first and last burst, in milliseconds. It must lie within 5 % of the
        // expected figure, so 500 ms allows 475 to 525.
        const double ms = double(at.last() - at.first()) / 1000.0;
        QVERIFY2(std::abs(ms - expectMs) <= expectMs * 0.05, qPrintable(QString::number(ms)));
    }

    // A capture survives log -> blf -> asc -> pcapng -> csv -> log unchanged.
    void convertRoundTrip()
    {
        QTemporaryDir dir;
        // Covers a full eight-byte frame, an extended frame with no data, a standard remote frame,
        // a fraction of .500001 s and an eight-digit extended identifier with value 1.
        const QByteArray original = "(1700000000.000000) can0 123#1122334455667788\n"
                                    "(1700000000.250000) can0 1ABCDEF0#\n"
                                    "(1700000001.500001) can0 7FF#R\n"
                                    "(1700000002.000000) can0 00000001#00\n";
        QFile in(dir.filePath(QStringLiteral("a.log")));
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write(original);
        in.close();
        QString prev = in.fileName();
        // Each step converts the previous step's output, so a loss in any format shows in the
        // final candump file.
        for (const char *ext : {"blf", "asc", "pcapng", "csv", "log"}) {
            const QString next = dir.filePath(QStringLiteral("b.") + QLatin1String(ext));
            const clirun::Result r = clirun::run({QStringLiteral("convert"), prev, next});
            // On failure the message gives the exit code and the tool's stderr.
            QVERIFY2(r.code == 0,
                     qPrintable(QStringLiteral("exit %1 (-1: killed after the time-out): %2")
                                    .arg(r.code)
                                    .arg(QString::fromLocal8Bit(r.err))));
            QVERIFY(r.out.isEmpty());
            prev = next;
        }
        QFile back(prev);
        QVERIFY(back.open(QIODevice::ReadOnly));
        QStringList got = lines(back.readAll());
        for (QString &l : got)
            l = l.section(QLatin1Char(' '), 0, 2); // direction column dropped
        QCOMPARE(got, lines(original));
    }

    void convertUndatedCapture_data()
    {
        QTest::addColumn<QString>("via");  // the dated format converted to, then to candump
        QTest::addColumn<double>("mtime"); // the .cdf file's modification time
        QTest::addColumn<double>("tol");
        // One modification time serves every dated format. tol is the precision each row allows,
        // such as 1e-3 s for ASC and 1e-4 s for TRC.
        const double t = 1765000000.0;
        // An empty via converts the .cdf straight to candump.
        QTest::newRow("candump") << QString() << t << 1e-6;
        QTest::newRow("ASC") << QStringLiteral("asc") << t << 1e-3;
        QTest::newRow("TRC") << QStringLiteral("trc") << t << 1e-4;
        QTest::newRow("BLF") << QStringLiteral("blf") << t << 1e-6;
        QTest::newRow("pcapng") << QStringLiteral("pcapng") << t << 1e-6;
        QTest::newRow("CSV") << QStringLiteral("csv") << t << 1e-6;
        // A file dated 1970 (as some copies leave it): the moment of conversion stands in.
        QTest::newRow("file time unusable") << QString() << 86400.0 << 60.0;
    }
    // A .cdf holds times without a date: its latest frame is put at the file's modification
    // time, so every dated format gets real dates, never 1970.
    void convertUndatedCapture()
    {
        QFETCH(QString, via);
        QFETCH(double, mtime);
        QFETCH(double, tol);
        QTemporaryDir dir;
        const QString cdf = dir.filePath(QStringLiteral("rt.cdf"));
        QFile in(cdf);
        QVERIFY(in.open(QIODevice::WriteOnly));
        // Three frames at 0, 0.25 and 2.5 s with CRLF line ends; the one at 2.5 s is the latest.
        in.write(QStringLiteral(";title\r\n"
                                "1 0.000 RX 100h 标准帧 数据帧 1 00 \r\n"
                                "2 0.250 RX 101h 标准帧 数据帧 1 01 \r\n"
                                "1 2.500 TX 102h 标准帧 数据帧 1 02 \r\n")
                     .toUtf8());
        in.close();
        // The file is closed after writing and reopened only to set the time, so the write cannot
        // move the modification time set here.
        QVERIFY(in.open(QIODevice::ReadWrite));
        QVERIFY(in.setFileTime(QDateTime::fromMSecsSinceEpoch(qint64(mtime * 1000)),
                               QFileDevice::FileModificationTime));
        in.close();
        // Expected time of the latest frame: mtime itself when above this threshold, otherwise the
        // current clock. With mtime 1765000000 the frames should land at 1764999997.5,
        // 1764999997.75 and 1765000000.0.
        const double written =
            mtime > 631152000.0 ? mtime : double(QDateTime::currentMSecsSinceEpoch()) / 1000;
        QString prev = cdf;
        // Converts through via when one is given, then always to candump, which the checks below
        // parse.
        for (const QString &ext : QStringList{via, QStringLiteral("log")}) {
            if (ext.isEmpty()) continue;
            const QString next = dir.filePath(QStringLiteral("rt.") + ext);
            const clirun::Result r = clirun::run({QStringLiteral("convert"), prev, next});
            QVERIFY2(r.code == 0,
                     qPrintable(QStringLiteral("exit %1 (-1: killed after the time-out): %2")
                                    .arg(r.code)
                                    .arg(QString::fromLocal8Bit(r.err))));
            prev = next;
        }
        QFile back(prev);
        QVERIFY(back.open(QIODevice::ReadOnly));
        const QStringList got = lines(back.readAll());
        QCOMPARE(got.size(), 3);
        const double offsets[] = {0.0, 0.25, 2.5};
        for (int i = 0; i < 3; ++i) {
            // Takes the timestamp between '(' and ')'. It must equal the latest-frame time minus
            // 2.5 plus the frame's offset, within tol.
            const double at = got[i].section(QLatin1Char(')'), 0, 0).mid(1).toDouble();
            QVERIFY2(std::abs(at - (written - 2.5 + offsets[i])) <= tol, qPrintable(got[i]));
        }
    }

    void convertDamagedKeepsFramesBefore_data()
    {
        QTest::addColumn<int>(
            "cut"); // 0: after the header; 1: between the containers; 2: inside the second
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing after the header")
            << 0 << QStringLiteral("the file ends at byte 144");
        QTest::newRow("ends between two containers")
            << 1 << QStringLiteral("its header announces 3000 objects");
        QTest::newRow("ends inside a container") << 2 << QStringLiteral("container incomplete");
    }
    // A BLF file cut short fails with status 1 and the byte offset; the frames before the
    // cut are converted and kept.
    void convertDamagedKeepsFramesBefore()
    {
        QFETCH(int, cut);
        QFETCH(QString, text);
        QTemporaryDir dir;
        QByteArray log;
        // 3000 frames 1 ms apart, each with one data byte and a trailing R field. For i 1234:
        // 0x100 + 1234 % 0x600 is 0x5D2 and 1234 % 256 is 0xD2, giving "(1700000001.234000) can0
        // 5D2#D2 R".
        for (int i = 0; i < 3000; ++i)
            log += QStringLiteral("(%1.%2) can0 %3#%4 R\n")
                       .arg(1700000000 + i / 1000)
                       .arg(i % 1000 * 1000, 6, 10, QLatin1Char('0'))
                       .arg(QString::number(0x100 + i % 0x600, 16).toUpper())
                       .arg(QStringLiteral("%1").arg(i % 256, 2, 16, QLatin1Char('0')).toUpper())
                       .toUtf8();
        const QString logPath = dir.filePath(QStringLiteral("a.log"));
        const QString blf = dir.filePath(QStringLiteral("a.blf"));
        QFile f(logPath);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(log) == log.size());
        f.close();
        // The BLF is first written whole, and then cut below.
        QCOMPARE(clirun::run({QStringLiteral("convert"), logPath, blf}).code, 0);
        QFile b(blf);
        QVERIFY(b.open(QIODevice::ReadOnly));
        QByteArray bytes = b.readAll();
        b.close();
        // The top-level objects after the 144-byte header: two containers.
        QList<qint64> objects;
        // Walks the top-level objects from offset 144. Each object needs 16 bytes to be read, and
        // its size is the little-endian 32-bit value at its offset 8. The next object starts size
        // plus size % 4 bytes later, and the walk stops when fewer than 16 bytes remain.
        for (qint64 at = 144; at + 16 <= bytes.size();) {
            objects << at;
            const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 8);
            at += size + size % 4;
        }
        // The test depends on the 3000 frames filling exactly two top-level objects.
        QCOMPARE(objects.size(), 2);
        // cut 0 keeps only the header, cut 1 ends exactly where the second object starts, and cut
        // 2 keeps 100 bytes of that object.
        const qint64 end = cut == 0 ? 144 : cut == 1 ? objects[1] : objects[1] + 100;
        bytes.truncate(end);
        QVERIFY(b.open(QIODevice::WriteOnly) && b.write(bytes) == bytes.size());
        b.close();

        const QString out = dir.filePath(QStringLiteral("b.log"));
        const clirun::Result r = clirun::run({QStringLiteral("convert"), blf, out});
        // A damaged file gives status 1 with exactly one line on stderr.
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err.count('\n'), 1);
        const QString err = QString::fromUtf8(r.err);
        QVERIFY2(err.contains(text), qPrintable(err));
        // When the cut falls on an object boundary, the message names that offset, such as "byte
        // 144" for cut 0.
        if (cut < 2) QVERIFY2(err.contains(QStringLiteral("byte %1").arg(end)), qPrintable(err));
        QFile kept(out);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        const QStringList got = lines(kept.readAll());
        // The frame count in the message must match the lines actually written.
        QVERIFY2(err.contains(QStringLiteral("the %1 frames before it").arg(got.size())),
                 qPrintable(err));
        if (cut == 0) QCOMPARE(got.size(), 0);
        // The first object holds 2730 frames. A cut inside the second object may keep some of its
        // frames, but never all 3000.
        if (cut == 1) QCOMPARE(got.size(), 2730);
        if (cut == 2) QVERIFY(got.size() >= 2730 && got.size() < 3000);
        const QStringList original = lines(log);
        // The kept frames are the first ones of the capture, in order and unchanged, with the R
        // field.
        QCOMPARE(got, original.mid(0, got.size()));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no command") << QStringList{};
        QTest::newRow("unknown command") << QStringList{"frobnicate"};
        QTest::newRow("dump without channel") << QStringList{"dump"};
        QTest::newRow("bad channel") << QStringList{"dump", "can:0"};
        // Past "dump without channel" and "bad channel", rows give a channel of the usb: form, so
        // each error comes from a later argument.
        QTest::newRow("bad time mode") << QStringList{"dump", "usb:/dev/null", "-t", "q"};
        QTest::newRow("bad filter") << QStringList{"dump", "usb:/dev/null", "-f", "12G:7FF"};
        QTest::newRow("unknown bit rate") << QStringList{"dump", "usb:/dev/null", "-b", "33K"};
        QTest::newRow("bad frame") << QStringList{"send", "usb:/dev/null", "1234#11"};
        QTest::newRow("nine data bytes")
            << QStringList{"send", "usb:/dev/null", "123#112233445566778899"};
        QTest::newRow("speed and rate")
            << QStringList{"replay", "usb:/dev/null", "x.log", "--speed", "2", "--rate", "5"};
        QTest::newRow("unknown option") << QStringList{"scan", "--bogus"};
        // A zero timeout counts as a usage error, like an unknown option.
        QTest::newRow("scan timeout 0") << QStringList{"scan", "--timeout", "0"};
        QTest::newRow("unknown gw command") << QStringList{"gw", "10.0.0.2", "dance"};
        QTest::newRow("gw bad address") << QStringList{"gw", "10.0.0.255", "led"};
        QTest::newRow("convert unknown format") << QStringList{"convert", "a.log", "b.xyz"};
        // Naming pcap as the output must fail as a usage error.
        QTest::newRow("convert to a read-only format") << QStringList{"convert", "a.log", "b.pcap"};
    }
    // Status 2, nothing on stdout, the reason and a hint on stderr; no gateway is touched.
    void usageErrors()
    {
        QFETCH(QStringList, args);
        // A usage error must come back within 5 s.
        const clirun::Result r = clirun::run(args, 5000);
        QCOMPARE(r.code, 2);
        QVERIFY(r.out.isEmpty());
        // stderr starts with the tool's name and points to --help.
        QVERIFY2(r.err.startsWith("tvr-can-cli: ") && r.err.contains("--help"), r.err.constData());
    }

    void failures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing port")
            << QStringList{"dump", "usb:/dev/tvr-no-such-port"} << "cannot open serial port";
        // The message must name the missing input path.
        QTest::newRow("missing input")
            << QStringList{"convert", "/nonexistent/a.log", "/tmp/x.asc"} << "/nonexistent/a.log";
        // An upper-case .BIN suffix is refused, so the suffix check is case-sensitive.
        QTest::newRow("firmware not .bin")
            << QStringList{"upgrade", "127.0.0.2", "fw.BIN"} << ".bin";
    }
    // Status 1 with one line on stderr.
    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, text);
        const clirun::Result r = clirun::run(args, 10000);
        QCOMPARE(r.code, 1);
        QVERIFY(r.out.isEmpty());
        // Exactly one newline on stderr means exactly one line.
        QCOMPARE(r.err.count('\n'), 1);
        QVERIFY2(r.err.contains(text.toUtf8()), r.err.constData());
    }

    void englishFailures_data()
    {
        QTest::addColumn<QString>("name"); // of the input file, written with 'bytes'
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("args"); // IN stands for the file
        QTest::addColumn<QString>("text");
        const QStringList convert{"convert", "IN", "OUT.asc"};
        // The candump reader and the .cdf reader report an empty file the same way.
        QTest::newRow("empty log")
            << "empty.log" << QByteArray() << convert << "empty.log: the file is empty";
        QTest::newRow("empty cdf")
            << "empty.cdf" << QByteArray() << convert << "empty.cdf: the file is empty";
        // 12G is not hexadecimal, and the message quotes the whole line.
        QTest::newRow("candump line") << "bad.log" << QByteArray("(1.0) can0 12G#00\n") << convert
                                      << "bad.log: line 1: malformed ((1.0) can0 12G#00)";
        QTest::newRow("CAN FD line") << "fd.log" << QByteArray("(1.0) can0 123##1112233\n")
                                     << convert << "fd.log: line 1: CAN FD frame, not supported";
        // The .cdf in convertUndatedCapture writes identifiers with an h suffix; this one gives
        // 7FF bare and must be refused.
        QTest::newRow("cdf identifier")
            << "id.cdf"
            << QByteArray("1 0.000 RX 7FF \xE6\xA0\x87\xE5\x87\x86\xE5\xB8\xA7 "
                          "\xE6\x95\xB0\xE6\x8D\xAE\xE5\xB8\xA7 0 \r\n")
            << convert << "id.cdf: line 1: identifier: not a number: 7FF";
        // This row converts ASC to .log; the other convert rows write .asc.
        QTest::newRow("ASC without header")
            << "a.asc" << QByteArray("   1.000 1 123 Rx d 1 00\n")
            << QStringList{"convert", "IN", "OUT.log"}
            << "a.asc: line 1: not an ASC header (date or base expected)";
        QTest::newRow("TRC version") << "v.trc" << QByteArray(";$FILEVERSION=9.9\n") << convert
                                     << "v.trc: line 1: TRC version 9.9 not supported";
        // A 144-byte header cut after 100 bytes.
        QTest::newRow("truncated BLF")
            << "t.blf" << QByteArray("LOGG\x90\x00\x00\x00", 8) + QByteArray(92, '\0') << convert
            << "t.blf: BLF header incomplete";
        // 200 bytes of x are long enough for the header but have the wrong signature.
        QTest::newRow("not BLF") << "n.blf" << QByteArray(200, 'x') << convert
                                 << "n.blf: not a BLF file: the header is not LOGG";
        QTest::newRow("pcapng magic") << "m.pcapng" << QByteArray("abcdefgh") << convert
                                      << "m.pcapng: not a pcapng or pcap file: wrong magic number";
        QTest::newRow("replay empty file")
            << "r.log" << QByteArray() << QStringList{"replay", "usb:/dev/null", "IN"}
            << "r.log: the file is empty";
        // DBC errors use the file:line form.
        QTest::newRow("broken DBC") << "b.dbc" << QByteArray("BO_ 12x Engine: 8 ECU\n")
                                    << QStringList{"dbc", "IN"} << "b.dbc:1: expected";
        // The gateway rows write no file; their errors come from the argument checks alone.
        QTest::newRow("gateway IP")
            << "" << QByteArray()
            << QStringList{"gw",      "10.0.0.2", "set-ip", "1.2.3", "255.255.255.0",
                           "1.2.3.1", "1.2.3.1"}
            << "invalid IP address";
        QTest::newRow("gateway name")
            << "" << QByteArray() << QStringList{"gw", "10.0.0.2", "set-name", "a\tb"}
            << "the name holds control characters";
    }
    // Errors the core reports reach the shell in English: status 1, one line, the text, and
    // no character of the window's language.
    void englishFailures()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, args);
        QFETCH(QString, text);
        QTemporaryDir dir;
        // The file is closed when f leaves this block, before the tool reads it.
        if (!name.isEmpty()) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        }
        // IN becomes the written file's path, and any OUT.* argument moves into the temporary
        // directory.
        for (QString &arg : args) {
            if (arg == QLatin1String("IN")) arg = dir.filePath(name);
            if (arg.startsWith(QLatin1String("OUT."))) arg = dir.filePath(arg);
        }
        const clirun::Result r = clirun::run(args, 10000);
        const QString err = QString::fromUtf8(r.err);
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err.count('\n'), 1);
        QVERIFY2(err.contains(text), qPrintable(err));
        // These ranges cover CJK punctuation, the unified ideographs and the half- and full-width
        // forms. A match would mean part of the message came out in the window's language.
        static const QRegularExpression cjk(QStringLiteral("[\\x{3000}-\\x{303f}\\x{4e00}-"
                                                           "\\x{9fff}\\x{ff00}-\\x{ffef}]"));
        QVERIFY2(!err.contains(cjk), qPrintable(err));
    }

    // --help of every command: status 0, text on stdout.
    void help()
    {
        // Each command's --help must exit 0 and start stdout with its own usage line.
        for (const char *cmd :
             {"ports", "scan", "gw", "dump", "send", "replay", "convert", "upgrade"}) {
            const clirun::Result r = clirun::run({QLatin1String(cmd), QStringLiteral("--help")});
            QCOMPARE(r.code, 0);
            QVERIFY(r.out.startsWith("Usage: tvr-can-cli " + QByteArray(cmd)));
        }
    }

    // The pseudo-terminal named in TVR_SERIAL_PORTS is listed.
    void ports()
    {
        // Each entry has the form path=description. The variable is removed right after the run so
        // it cannot affect later tests.
        qputenv("TVR_SERIAL_PORTS", "/dev/tvr-test-port=Test gateway");
        const clirun::Result r = clirun::run({QStringLiteral("ports")});
        qunsetenv("TVR_SERIAL_PORTS");
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains("serial /dev/tvr-test-port Test gateway\n"), r.out.constData());
        // A line for the loopback adapter is also expected.
        QVERIFY(r.out.contains("adapter 127.0.0.1 "));
    }
};

QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
