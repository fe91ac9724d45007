// The command-line tool against the Ethernet gateway simulator across a veth pair
// (tests/support/netns-run.sh): scan, management, dump, send and firmware upload, the last
// also to the Debian TFTP server (tftpd-hpa).
#include "support/CliRun.h"
#include "support/GwSim.h"
#include "support/netns.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// Gateway MAC addresses as the simulator takes them: decimal bytes of three digits each. scan
// prints them in hex, so 151 shows as 97 and 003 as 03.
const QString kMac1 = QStringLiteral("004.124.022.014.002.151");
const QString kMac2 = QStringLiteral("004.124.022.014.002.003");

// Trimmed, non-empty lines of text; blank lines and a final newline are dropped.
QStringList lines(const QByteArray &text)
{
    QStringList out;
    for (const QByteArray &l : text.split('\n'))
        if (!l.trimmed().isEmpty()) out << QString::fromUtf8(l.trimmed());
    return out;
}

} // namespace

// Each test starts its own simulator inside the gateway namespace, two gateways unless told
// otherwise. cleanup destroys it after every test.
class TstCliEth : public QObject
{
    Q_OBJECT

    std::unique_ptr<GwSim> sim;

    // Gateway 1 in full; gateway 2 on DHCP with eight fields, a little later.
    bool startGateways(const QStringList &extra = {})
    {
        // Gateway 1 is static, with the host as gateway and DNS, version V2.1 and name gw-a.
        // Gateway 2 uses DHCP, has an empty version and is given disc-delay=200. extra is appended
        // for tests that change the simulator's behaviour.
        sim = std::make_unique<GwSim>();
        const QStringList args =
            QStringList{QStringLiteral("--eth"), QStringLiteral("--gw"),
                        QStringLiteral("ip=%1,mask=255.255.255.0,gw=%2,dns=%2,mac=%3,dhcp=STATIC,"
                                       "ver=V2.1,name=gw-a")
                            .arg(netns::gw1(), netns::host(), kMac1),
                        QStringLiteral("--gw"),
                        QStringLiteral("ip=%1,mac=%2,dhcp=DHCP_ON,ver=,disc-delay=200")
                            .arg(netns::gw2(), kMac2)} +
            extra;
        // Runs the simulator through netns::inGateway() and waits until it is ready; returns false
        // if either step fails.
        return sim->startWrapped(netns::inGateway(), args) && sim->waitReady();
    }

    // Points scan and the management commands at the host side of the veth pair.
    QStringList adapter() const { return {QStringLiteral("--adapter"), netns::host()}; }

private slots:
    void initTestCase()
    {
        // Outside the namespace every test here is skipped.
        const QString why = netns::whyNotInside();
        if (!why.isEmpty()) QSKIP(qPrintable(why));
        QVERIFY2(!clirun::program().isEmpty(), "TVR_CLI names the tool");
    }

    void cleanup() { sim.reset(); }

    void scan()
    {
        QVERIFY(startGateways());
        // Waits 3 s for replies.
        clirun::Result r = clirun::run(
            QStringList{QStringLiteral("scan"), QStringLiteral("--timeout"), QStringLiteral("3")} +
            adapter());
        QVERIFY2(r.code == 0, r.err.constData());
        const QString host = netns::host();
        QCOMPARE(
            lines(r.out),
            (QStringList{QStringLiteral("%1 255.255.255.0 %2 %2 N 04.7C.16.0E.02.97 V2.1 gw-a")
                             .arg(netns::gw1(), host),
                         QStringLiteral("%1 255.255.255.0 %2.1 %2.1 Y 04.7C.16.0E.02.03 ??? ???")
                             .arg(netns::gw2(), netns::gw2().section(QLatin1Char('.'), 0, 2))}));
        // The JSON form lists the same two gateways in the same order, with dhcp as a boolean and
        // the empty version as null.
        r = clirun::run(QStringList{QStringLiteral("scan"), QStringLiteral("--json")} + adapter());
        QCOMPARE(r.code, 0);
        const QJsonArray list = QJsonDocument::fromJson(r.out).array();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].toObject()[QStringLiteral("name")].toString(), QStringLiteral("gw-a"));
        QCOMPARE(list[1].toObject()[QStringLiteral("dhcp")].toBool(), true);
        QVERIFY(list[1].toObject()[QStringLiteral("version")].isNull());
    }

    void scanNobody()
    {
        // With --listen none the simulator stays silent, so scan must time out after 1 s and fail
        // with status 1.
        QVERIFY(startGateways({QStringLiteral("--listen"), QStringLiteral("none")}));
        const clirun::Result r = clirun::run(
            QStringList{QStringLiteral("scan"), QStringLiteral("--timeout"), QStringLiteral("1")} +
            adapter());
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("no gateway found (no reply (timed out))"), r.err.constData());
    }

    // The exact texts at the gateway, sent to the chosen gateway alone since two answered.
    void manage()
    {
        QVERIFY(startGateways());
        clirun::Result r =
            clirun::run(QStringList{QStringLiteral("gw"), netns::gw1(), QStringLiteral("led")});
        QVERIFY2(r.code == 0, r.err.constData());
        QString msg = sim->waitFor(QStringLiteral("msg gw=") + netns::gw1() + QStringLiteral(" "));
        const auto three = [](const QString &ip) {
            QStringList p = ip.split(QLatin1Char('.'));
            for (QString &x : p)
                x = x.rightJustified(3, QLatin1Char('0'));
            return p.join(QLatin1Char('.'));
        };
        // The LED text repeats gateway 1's settings: IP, mask, gateway and DNS (both the host),
        // MAC and name.
        QCOMPARE(GwSim::textField(msg),
                 QStringLiteral("SIGNAL_LED-%1-255.255.255.000-%2-%2-%3-gw-a-END")
                     .arg(three(netns::gw1()), three(netns::host()), kMac1));
        // The datagram goes to gateway 1's port 55555.
        QCOMPARE(GwSim::field(msg, QStringLiteral("to")), netns::gw1() + QStringLiteral(":55555"));

        r = clirun::run({QStringLiteral("gw"), netns::gw1(), QStringLiteral("set-name"),
                         QStringLiteral("line3")});
        QVERIFY2(r.code == 0, r.err.constData());
        // Other messages to gateway 1 may come first. The loop skips them until one of kind name
        // arrives, and stops if waitFor returns an empty line.
        msg = sim->waitFor(QStringLiteral("msg gw=") + netns::gw1() + QStringLiteral(" from="));
        while (GwSim::field(msg, QStringLiteral("kind")) != QLatin1String("name") && !msg.isEmpty())
            msg = sim->waitFor(QStringLiteral("msg gw=") + netns::gw1() + QStringLiteral(" from="));
        QCOMPARE(GwSim::textField(msg), QStringLiteral("MODIFY_DEV_NAME-%1-line3-END").arg(kMac1));

        // set-ip with --name; the simulator logs ip-settings once it accepts the new settings.
        r = clirun::run({QStringLiteral("gw"), netns::gw1(), QStringLiteral("set-ip"),
                         QStringLiteral("10.77.0.20"), QStringLiteral("255.255.255.0"),
                         QStringLiteral("10.77.0.1"), QStringLiteral("10.77.0.1"),
                         QStringLiteral("--name"), QStringLiteral("rack1")});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY(!sim->waitFor(QStringLiteral("ip-settings")).isEmpty());

        r = clirun::run({QStringLiteral("gw"), netns::gw1(), QStringLiteral("reboot")});
        QVERIFY2(r.code == 0, r.err.constData());
        // reboot reports on stderr that the gateway is restarting.
        QVERIFY(r.err.contains("restarting"));
    }

    void manageRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("text");
        // GW1, GW2 and UNUSED are placeholders that manageRefused replaces with the namespace
        // addresses.
        QTest::newRow("DHCP gateway keeps its address")
            << QStringList{"gw",        "GW2",      "set-ip", "10.77.0.21", "255.255.255.0",
                           "10.77.0.1", "10.77.0.1"}
            << "uses DHCP";
        // 256 is out of range for an octet, so the mask must be refused before anything is sent.
        QTest::newRow("bad mask, nothing sent")
            << QStringList{"gw",        "GW1",      "set-ip", "10.77.0.21", "255.255.256.0",
                           "10.77.0.1", "10.77.0.1"}
            << "invalid subnet mask";
        QTest::newRow("control character in the name")
            << QStringList{"gw", "GW1", "set-name", "a\tb"} << "control characters";
        QTest::newRow("nobody at that address")
            << QStringList{"gw", "UNUSED", "led"} << "did not answer";
    }
    void manageRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, text);
        for (QString &a : args)
            a = a == QLatin1String("GW1")      ? netns::gw1()
                : a == QLatin1String("GW2")    ? netns::gw2()
                : a == QLatin1String("UNUSED") ? netns::unused()
                                               : a;
        QVERIFY(startGateways());
        // --adapter is appended to every row's arguments.
        const clirun::Result r = clirun::run(args + adapter());
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err.count('\n'), 1);
        QVERIFY2(r.err.contains(text.toUtf8()), r.err.constData());
        // No row may get as far as the simulator recording new IP settings.
        QVERIFY(sim->takeAll(QStringLiteral("ip-settings")).isEmpty());
    }

    // Frames from the gateway read back by python3-can exactly; frames to it as sent.
    void dumpAndSend()
    {
        QVERIFY(startGateways());
        QProcess cli;
        cli.start(clirun::program(), {QStringLiteral("dump"), QStringLiteral("eth:") + netns::gw1(),
                                      QStringLiteral("-n"), QStringLiteral("30")});
        QVERIFY(cli.waitForStarted());
        // Bound once the monitor port (hex D904) shows in this namespace's UDP table.
        QTRY_VERIFY_WITH_TIMEOUT(
            [] {
                QFile t(QStringLiteral("/proc/net/udp"));
                return t.open(QIODevice::ReadOnly) && t.readAll().contains(":D904 ");
            }(),
            5000);
        // 30 extended frames of eight bytes, identifiers counting up from 1FFFFFF0, sent as
        // datagrams to the host's port 55556.
        QVERIFY(sim->command(
            QStringLiteral("stream gw=%1 count=30 per-dgram=7 id=1FFFFFF0 id-step=1 ext=1 "
                           "len=8 data=seq to=%2:55556")
                .arg(netns::gw1(), netns::host())));
        // On a time-out the tool is stopped, and the failure shows the tool's output and every
        // line the simulator has logged.
        if (!clirun::finished(cli, 10000)) {
            cli.terminate();
            clirun::finished(cli, 3000);
            QFAIL(qPrintable(
                QString::fromUtf8(cli.readAllStandardError() + cli.readAllStandardOutput()) +
                sim->takeAll(QString()).join(QLatin1Char('\n'))));
        }
        QCOMPARE(cli.exitCode(), 0);
        const QByteArray log = cli.readAllStandardOutput();
        QVERIFY(cli.readAllStandardError().contains("frames lost: 0"));
        const QStringList frames = lines(clirun::pythonCanFrames(log));
        QCOMPARE(frames.size(), 30);
        // Each python-can line holds the identifier masked to 29 bits, extended 1, remote 0,
        // length 8 and k as 16 hex digits. k 15 gives 1FFFFFFF, and k 16 wraps to 0.
        for (int k = 0; k < 30; ++k)
            QCOMPARE(
                frames[k],
                QStringLiteral("%1 1 0 8 %2")
                    .arg(QString::number((0x1FFFFFF0u + k) & 0x1FFFFFFFu, 16).toUpper())
                    .arg(QString::number(k, 16).rightJustified(16, QLatin1Char('0')).toUpper()));

        // 7FF with --inc gives 7FF, 000 and 001, wrapping within 11 bits.
        const clirun::Result r =
            clirun::run({QStringLiteral("send"), QStringLiteral("eth:") + netns::gw1(),
                         QStringLiteral("7FF#01.02"), QStringLiteral("-n"), QStringLiteral("3"),
                         QStringLiteral("--inc")});
        QCOMPARE(r.code, 0);
        QStringList ids;
        for (int i = 0; i < 3; ++i) {
            const QString burst = sim->waitFor(QStringLiteral("burst gw=") + netns::gw1());
            // Every datagram to the gateway must carry hdr 02 and data starting with 01 02.
            QCOMPARE(GwSim::field(burst, QStringLiteral("hdr")), QStringLiteral("02"));
            QVERIFY(GwSim::field(burst, QStringLiteral("data")).startsWith(QLatin1String("0102")));
            ids << GwSim::field(burst, QStringLiteral("ids"));
        }
        QCOMPARE(ids.join(QLatin1Char(',')).toUpper(), QStringLiteral("7FF,000,001"));
    }

    // The simulator's boot loader gets every byte; progress ends in one line off a terminal.
    void upgradeSim()
    {
        sim = std::make_unique<GwSim>();
        // With --boot wrq=oack, the simulator's boot loader answers the TFTP write request with an
        // option acknowledgement.
        QVERIFY(sim->startWrapped(
            netns::inGateway(),
            {QStringLiteral("--eth"), QStringLiteral("--boot"), QStringLiteral("wrq=oack")}));
        QVERIFY(sim->waitReady());
        QTemporaryDir dir;
        QByteArray fw;
        // 3000 bytes of i*7, each truncated to eight bits.
        for (int i = 0; i < 3000; ++i)
            fw.append(char(i * 7));
        const QString path = dir.filePath(QStringLiteral("gw-fw.bin"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(fw);
        f.close();
        const clirun::Result r = clirun::run({QStringLiteral("upgrade"), netns::gw1(), path});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY(r.out.isEmpty());
        // The run reads stderr through a pipe rather than a terminal, so the progress output must
        // be a single line.
        QCOMPARE(r.err.count('\n'), 1);
        // The simulator reports the byte count and SHA-256 of what it received, and both must
        // match the file.
        const QString done = sim->waitFor(QStringLiteral("tftp-done"));
        QCOMPARE(GwSim::field(done, QStringLiteral("bytes")), QStringLiteral("3000"));
        QCOMPARE(
            GwSim::field(done, QStringLiteral("sha256")),
            QString::fromLatin1(QCryptographicHash::hash(fw, QCryptographicHash::Sha256).toHex()));
    }

    void upgradeRefused()
    {
        sim = std::make_unique<GwSim>();
        // Here the boot loader answers the write request with an error carrying the text "Disk
        // full".
        QVERIFY(sim->startWrapped(netns::inGateway(),
                                  {QStringLiteral("--eth"), QStringLiteral("--boot"),
                                   QStringLiteral("wrq=error error-text=Disk full")}));
        QVERIFY(sim->waitReady());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gw-fw.bin"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100, 'x'));
        f.close();
        const clirun::Result r = clirun::run({QStringLiteral("upgrade"), netns::gw1(), path});
        QCOMPARE(r.code, 1);
        // The message must pass on the gateway's error code and text.
        QVERIFY2(r.err.contains("the gateway sent error 1: Disk full"), r.err.constData());
    }

    void upgradeTftpdHpa()
    {
        // Skipped when in.tftpd is in neither /usr/sbin nor /sbin.
        if (QStandardPaths::findExecutable(QStringLiteral("in.tftpd"), {"/usr/sbin", "/sbin"})
                .isEmpty())
            QSKIP("in.tftpd (tftpd-hpa) is not installed");
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("root"));
        QVERIFY(QDir().mkpath(root));
        // 0x7777 sets every read, write and execute flag of QFileDevice::Permissions, so the
        // server can create the upload in root.
        QVERIFY(QFile::setPermissions(root, QFileDevice::Permissions(0x7777)));
        QProcess server;
        // in.tftpd runs inside the gateway namespace, bound to gateway 2's address on port 69 and
        // serving root. Its -c option allows it to create files it receives.
        const QStringList all =
            netns::inGateway() + QStringList{QStringLiteral("in.tftpd"),
                                             QStringLiteral("-L"),
                                             QStringLiteral("-c"),
                                             QStringLiteral("-s"),
                                             QStringLiteral("-a"),
                                             netns::gw2() + QStringLiteral(":69"),
                                             root};
        server.start(all.first(), all.mid(1));
        QVERIFY(server.waitForStarted());
        // Waits until the server is bound: 69 is 0x45, so ":0045 " appears in the gateway
        // namespace's UDP table.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QByteArray t;
                return netns::runInGateway({QStringLiteral("cat"), QStringLiteral("/proc/net/udp")},
                                           &t) &&
                       t.contains(":0045 ");
            }(),
            5000);
        // 5000 bytes of i*13+1, each truncated to eight bits.
        QByteArray fw;
        for (int i = 0; i < 5000; ++i)
            fw.append(char(i * 13 + 1));
        const QString path = dir.filePath(QStringLiteral("rack-fw.bin"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(fw);
        f.close();
        const clirun::Result r = clirun::run({QStringLiteral("upgrade"), netns::gw2(), path});
        // The server is stopped before any check, so a failed check cannot leave it running.
        server.terminate();
        server.waitForFinished(3000);
        QVERIFY2(r.code == 0, r.err.constData());
        // The upload is stored under root with the source file's name.
        QFile got(root + QStringLiteral("/rack-fw.bin"));
        QVERIFY(got.open(QIODevice::ReadOnly));
        QCOMPARE(got.readAll(), fw);
    }
};

QTEST_GUILESS_MAIN(TstCliEth)
#include "tst_cli_eth.moc"
