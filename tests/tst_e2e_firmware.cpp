// The real firmware dialog, offscreen, against the simulator's boot loader and against the
// Debian TFTP server (tftpd-hpa), across a veth pair (tests/support/netns-run.sh): uploads
// checked by what arrived, the boot probe, ping, and the refusals.
#include "frontend/EthFrontEnd.h"
#include "gui/WinBoot.h"
#include "gui/WinScan.h"
#include "gui/widgets/TableWidget.h"
#include "gui/widgets/TextEdit.h"
#include "platform/Diag.h"
#include "platform/UdpSocket.h"
#include "core/settings/FrontEndStore.h"
#include "core/eth/EthLink.h"
#include "core/settings/GClass.h"
#include "support/GwSim.h"
#include "support/WidgetDriver.h"
#include "support/netns.h"
#include "gui/WinMain.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>

namespace
{

using drive::bar;
using drive::own;
using drive::press;

const QString kBroadcast = QStringLiteral("255.255.255.255");
const QString kDone = QStringLiteral("固件升级: 文件发送完成!");

// Builds deterministic pseudo-random content: the same size and seed always give the same bytes,
// so a test can hash its own copy and compare it with what the receiver reports or stored.
QByteArray firmwareBytes(int size, quint32 seed)
{
    QRandomGenerator rng(seed);
    // Uninitialized skips the zero fill, because the loop below overwrites every byte anyway.
    QByteArray out(size, Qt::Uninitialized);
    for (char &c : out)
        c = char(rng.bounded(256));
    return out;
}

// Writes a firmware file and returns its path.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    // An empty path means the file could not be written in full; upload and tftpdHpaUpload check
    // for it with isEmpty.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return QString();
    return path;
}

// The Debian TFTP server in the gateway namespace, stopped by its process id.
class TftpdHpa
{
public:
    // Stopping in the destructor keeps a failed QVERIFY, which returns early from the test, from
    // leaving the server running in the gateway namespace.
    ~TftpdHpa() { stop(); }

    // Starts in.tftpd under the gateway-namespace prefix and returns true only once the server is
    // really listening. If the server exits, for example because the address is taken, the poll
    // below stays false, start returns false after 5 s, and errors() holds its stderr.
    bool start(const QString &address, const QString &dir)
    {
        const QStringList all = netns::inGateway() + QStringList{QStringLiteral("in.tftpd"),
                                                                 QStringLiteral("-L"),
                                                                 QStringLiteral("-c"),
                                                                 QStringLiteral("-s"),
                                                                 QStringLiteral("-a"),
                                                                 address + QStringLiteral(":69"),
                                                                 dir};
        // The first list entry is the program (the namespace prefix); the rest, the tftpd flags
        // included, are its arguments.
        m_proc.start(all.first(), all.mid(1));
        if (!m_proc.waitForStarted(5000)) return false;
        // Bound once port 69 (hex 0045) shows in the gateway namespace's UDP table.
        return QTest::qWaitFor(
            [&] {
                QByteArray table;
                return m_proc.state() == QProcess::Running &&
                       netns::runInGateway({QStringLiteral("cat"), QStringLiteral("/proc/net/udp")},
                                           &table) &&
                       table.contains(":0045 ");
            },
            5000);
    }

    void stop()
    {
        // NotRunning covers both never started and already exited, so calling stop again from the
        // destructor does nothing.
        if (m_proc.state() == QProcess::NotRunning) return;
        // Asks the server to end first and only kills it if it has not exited within 3 s.
        m_proc.terminate();
        if (!m_proc.waitForFinished(3000)) {
            m_proc.kill();
            m_proc.waitForFinished(1000);
        }
    }

    // Reading stderr consumes it, so a second call returns only output written since the first.
    QString errors() { return QString::fromLocal8Bit(m_proc.readAllStandardError()); }

private:
    QProcess m_proc;
};

} // namespace

// Each test builds its own simulator, settings, link, dialogs and temporary directory, through
// startBoot or inline, and cleanup drops them all after every test.
class TstE2eFirmware : public QObject
{
    Q_OBJECT

    std::unique_ptr<GwSim> sim;
    // EthLink is built from *g, so g must outlive link; cleanup resets link before g for that
    // reason.
    std::unique_ptr<GClass> g;
    std::unique_ptr<EthLink> link;
    std::unique_ptr<WinScan> scanDlg;
    WinBoot *boot = nullptr; // child of scanDlg
    std::unique_ptr<QTemporaryDir> dir;

    // The simulator's boot loader on the gateway side; the gateway dialog bound to this
    // side's adapter, and the firmware dialog over it, both shown without a modal loop. False
    // when something did not come up (the failure is recorded).
    bool startBoot(const QString &bootKeys)
    {
        // Runs in a lambda because QVERIFY and QCOMPARE return from the enclosing function on
        // failure, which needs a void function; startBoot then reports the outcome as a bool.
        [&] {
            sim = std::make_unique<GwSim>();
            // The simulator runs inside the gateway namespace; bootKeys such as "wrq=ack
            // drop-ack=2" choose how its boot loader answers.
            QVERIFY(sim->startWrapped(
                netns::inGateway(), {QStringLiteral("--eth"), QStringLiteral("--boot"), bootKeys}));
            QVERIFY(sim->waitReady());
            g = std::make_unique<GClass>(FrontEndKind::Eth);
            // The host-side address of the veth pair, so the link binds the adapter facing the
            // gateway namespace.
            g->g_local_ip = netns::host();
            link = std::make_unique<EthLink>(*g);
            scanDlg = std::make_unique<WinScan>(*link);
            scanDlg->show();
            // The adapter refresh binds the saved adapter at a free port.
            QTRY_VERIFY(link->g_udpSocket && link->g_udpSocket->localAddress() == netns::host() &&
                        link->g_udpSocket->localPort() != 56789);
            QVERIFY(own<QPushButton>(scanDlg.get(), "btnBootMode")->isEnabled());
            // Parented to scanDlg and shown without exec(), so the test keeps control and drives
            // the dialog with press and chooseFile.
            boot = new WinBoot(*link, scanDlg.get());
            boot->show();
            QVERIFY(QTest::qWaitForWindowExposed(boot));
            QCOMPARE(bar(boot), QStringLiteral("请确保设备当前处于BOOT升级模式!"));
            dir = std::make_unique<QTemporaryDir>();
            QVERIFY(dir->isValid());
        }();
        // currentTestFailed also sees failures recorded inside the lambda, which returned early.
        return !QTest::currentTestFailed();
    }

    // The dialog takes the firmware path from this text edit; refusals shows the upgrade button
    // reacting to the name set here.
    void chooseFile(const QString &path) { own<TextEdit>(boot, "editFileSel")->setPlainText(path); }

    QProgressBar *progress() const { return own<QProgressBar>(boot, "progressBar"); }

private slots:
    void initTestCase()
    {
        const QString why = netns::whyNotInside();
        // When the test is not running inside the namespace pair, the whole test case is skipped
        // with the reason given.
        if (!why.isEmpty()) QSKIP(qPrintable(why));
        QVERIFY2(!qEnvironmentVariableIsEmpty("TVR_GWSIM"), "TVR_GWSIM names the simulator");
    }

    void cleanup()
    {
        scanDlg.reset(); // and the firmware dialog with it
        boot = nullptr;
        link.reset();
        g.reset();
        sim.reset();
        // Last, so the temporary firmware files outlive everything that may still read them.
        dir.reset();
    }

    // minMs and maxMs bound how long the press of the upgrade button takes, in milliseconds.
    void upload_data()
    {
        QTest::addColumn<QString>("bootKeys");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("blockSize");
        QTest::addColumn<int>("timeoutS");      // g_tftp_timeout_s
        QTest::addColumn<QList<int>>("blocks"); // DATA lengths as the loader received them
        QTest::addColumn<QList<int>>("steps");  // progress bar values, in order
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");

        const QString errorFrom = QStringLiteral("固件升级失败: ");
        // A size that is a multiple of the block size ends with an empty DATA block. Progress
        // steps are sent bytes times 100 over size: 512 gives 50, 1024 gives 100. The empty block
        // leaves the bar at 100, and valueChanged fires only on a change, so only two steps
        // appear.
        QTest::newRow("1024 bytes in blocks of 512: an empty third block")
            << "wrq=ack" << 1024 << 512 << 0 << QList<int>{512, 512, 0} << QList<int>{50, 100}
            << kDone << 0 << 2000;
        // 512 × 100 / 1000 = 51.2, shown as 51, so the step value is truncated, not rounded.
        QTest::newRow("1000 bytes: a short last block")
            << "wrq=ack" << 1000 << 512 << 0 << QList<int>{512, 488} << QList<int>{51, 100} << kDone
            << 0 << 2000;
        // With 300 bytes in blocks of 128: 128 gives 42, 256 gives 85, and 300 gives 100.
        QTest::newRow("blocks of 128") << "wrq=ack" << 300 << 128 << 0 << QList<int>{128, 128, 44}
                                       << QList<int>{42, 85, 100} << kDone << 0 << 2000;
        QTest::newRow("option acknowledgement taken as the go-ahead")
            << "wrq=oack" << 1000 << 512 << 0 << QList<int>{512, 488} << QList<int>{51, 100}
            << kDone << 0 << 2000;
        // The transfer completes unchanged even though the simulator also sent an ACK from another
        // port; the end of upload checks that this ACK was really sent.
        QTest::newRow("ACK from another port ignored")
            << "wrq=ack stray-ack=1" << 1000 << 512 << 0 << QList<int>{512, 488}
            << QList<int>{51, 100} << kDone << 0 << 2000;
        // No DATA and no progress. The expected text keeps the NUL that ends the error string,
        // just before the closing parenthesis.
        QTest::newRow("ERROR 1") << "wrq=error error-code=1 error-text=File not found" << 1000
                                 << 512 << 0 << QList<int>{} << QList<int>{}
                                 << errorFrom + QStringLiteral("(blk-1, File not found") +
                                        QChar(0) + QLatin1Char(')')
                                 << 0 << 2000;
        // With a 2 s timeout and a loader that never answers, the press must take between 1.9 s
        // and 4 s.
        QTest::newRow("no answer: the configured wait")
            << "wrq=none" << 1000 << 512 << 2 << QList<int>{} << QList<int>{}
            << errorFrom + QStringLiteral("等待回复超时!") << 1900 << 4000;
        // The second ACK is dropped, so two DATA blocks arrive and the bar reaches 25 (512 / 2048)
        // and 50 before the wait runs out. The row name gives 3 s here with timeoutS 0.
        QTest::newRow("ACK lost: 3 s after the first reply")
            << "wrq=ack drop-ack=2" << 2048 << 512 << 0 << QList<int>{512, 512}
            << QList<int>{25, 50} << errorFrom + QStringLiteral("等待回复超时!") << 2900 << 5000;
    }

    void upload()
    {
        QFETCH(QString, bootKeys);
        QFETCH(int, size);
        QFETCH(int, blockSize);
        QFETCH(int, timeoutS);
        QFETCH(QList<int>, blocks);
        QFETCH(QList<int>, steps);
        QFETCH(QString, message);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);

        QVERIFY(startBoot(bootKeys));
        // Set after startBoot and before the press, so the upload uses this row's block size and
        // timeout.
        g->g_tftp_blksize = blockSize;
        g->g_tftp_timeout_s = timeoutS;
        // Seeding with the size fixes each row's content.
        const QByteArray firmware = firmwareBytes(size, quint32(size));
        const QString path = writeFile(*dir, QStringLiteral("fw.bin"), firmware);
        QVERIFY(!path.isEmpty());
        chooseFile(path);
        // Attached before the press so every progress change of the transfer is recorded.
        QSignalSpy progressed(progress(), &QProgressBar::valueChanged);

        QElapsedTimer t;
        t.start();
        // press returns only once the transfer has ended, so the elapsed time covers the whole
        // upload or failure.
        press(boot, "btnUpg");
        const qint64 ms = t.elapsed();
        QCOMPARE(bar(boot), message);
        QVERIFY2(ms >= minMs && ms <= maxMs, qPrintable(QString::number(ms)));
        QList<int> seen;
        for (const QList<QVariant> &args : progressed)
            seen << args.first().toInt();
        QCOMPARE(seen, steps);
        // Whatever the outcome, both buttons are enabled again and is_busy is back to zero.
        QVERIFY(own<QPushButton>(boot, "btnUpg")->isEnabled());
        QVERIFY(own<QPushButton>(boot, "btnPing")->isEnabled());
        QCOMPARE(boot->is_busy, 0);

        // waitFor gives the simulator up to 1 s to log the write request; field() pulls named
        // values out of that line.
        const QString wrq = sim->waitFor(QStringLiteral("tftp-wrq "), 1000);
        QCOMPARE(GwSim::field(wrq, QStringLiteral("to")), kBroadcast + QStringLiteral(":69"));
        // Only the address part is compared; the port is the free one chosen when the adapter was
        // bound.
        QCOMPARE(GwSim::field(wrq, QStringLiteral("from")).section(':', 0, 0), netns::host());
        QCOMPARE(GwSim::field(wrq, QStringLiteral("file")), QStringLiteral("fw.bin"));
        QCOMPARE(GwSim::field(wrq, QStringLiteral("mode")), QStringLiteral("octet"));
        // The tsize option carries the exact file size.
        QCOMPARE(GwSim::field(wrq, QStringLiteral("tsize")), QString::number(size));
        QTest::qWait(100); // the last ACK's DATA, if any, has arrived
        QList<int> received;
        // takeAll removes the matched lines, so the later checks see only new log output.
        for (const QString &line : sim->takeAll(QStringLiteral("tftp-data ")))
            received << GwSim::field(line, QStringLiteral("len")).toInt();
        QCOMPARE(received, blocks);
        const QStringList done = sim->takeAll(QStringLiteral("tftp-done "));
        // Only a successful upload leaves one tftp-done line. Its sha256 must match the local
        // copy, which proves the content and not just the block lengths.
        if (message == kDone) {
            QCOMPARE(done.size(), 1);
            QCOMPARE(GwSim::field(done.first(), QStringLiteral("sha256")),
                     QString::fromLatin1(
                         QCryptographicHash::hash(firmware, QCryptographicHash::Sha256).toHex()));
            QCOMPARE(progress()->value(), 100);
        } else {
            QVERIFY(done.isEmpty());
        }
        // For the stray-ACK row, the simulator's log must show the ACK for block 1 it sent from
        // the other port.
        if (bootKeys.contains(QLatin1String("stray-ack")))
            QVERIFY(!sim->takeAll(QStringLiteral("tftp-tx op=ack block=1"))
                         .filter("stray=1")
                         .isEmpty());
    }

    void escapeStopsUpload()
    {
        // With wrq=none the upload sits waiting for a reply, so Escape at 1.3 s arrives during the
        // transfer.
        QVERIFY(startBoot(QStringLiteral("wrq=none")));
        chooseFile(writeFile(*dir, QStringLiteral("fw.bin"), firmwareBytes(1000, 1)));
        QElapsedTimer t;
        t.start();
        QTimer::singleShot(1300, boot, [this] { QTest::keyClick(boot, Qt::Key_Escape); });
        press(boot, "btnUpg");
        const qint64 ms = t.elapsed();
        // At the end of the second in which Escape came.
        QCOMPARE(bar(boot), QStringLiteral("固件升级失败: 用户中断!"));
        QVERIFY2(ms >= 1300 && ms < 3500, qPrintable(QString::number(ms)));
        // The first Escape only aborts the upload and leaves the dialog open.
        QVERIFY(boot->isVisible());
        QCOMPARE(boot->is_busy, 0);

        // Idle, Escape closes the dialog.
        QTest::keyClick(boot, Qt::Key_Escape);
        // The second Escape, with nothing running, rejects and closes the dialog.
        QVERIFY(!boot->isVisible());
        QCOMPARE(boot->result(), int(QDialog::Rejected));
    }

    void refusals()
    {
        // An upper-case file name is refused: the button is disabled, and the slot called directly
        // refuses too.
        QVERIFY(startBoot(QStringLiteral("wrq=ack rrq=data")));
        const QString upper = writeFile(*dir, QStringLiteral("FW.BIN"), firmwareBytes(600, 2));
        chooseFile(upper);
        QVERIFY(!own<QPushButton>(boot, "btnUpg")->isEnabled());
        boot->on_btnUpg_pressed(); // the rule holds at the press too
        QCOMPARE(bar(boot), QStringLiteral("固件升级: 固件文件名非法!"));

        // What a failed bind leaves: nothing may be sent.
        chooseFile(writeFile(*dir, QStringLiteral("fw.bin"), firmwareBytes(600, 2)));
        // Clearing g_connected imitates a failed bind. The upload then asks for a ping first, and
        // a broadcast ping asks for an adapter.
        link->g_connected = 0;
        press(boot, "btnUpg");
        QCOMPARE(bar(boot), QStringLiteral("请先ping一下是否连接正常!"));
        own<QCheckBox>(boot, "chkBcMode")->setChecked(true);
        press(boot, "btnPing");
        QCOMPARE(bar(boot), QStringLiteral("请先选择合适的网卡!"));
        // After 200 ms the simulator must have logged no tftp- traffic at all.
        QTest::qWait(200);
        QCOMPARE(sim->takeAll(QStringLiteral("tftp-")), QStringList());
    }

    void bootProbe_data()
    {
        QTest::addColumn<QString>("bootKeys");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("acked");

        // The DATA reply carries 20 characters; only the first 17 (11-22-33-44-55-66) are shown as
        // the MAC, XYZ is dropped, and the reply is acknowledged.
        QTest::newRow("opcode 3, 20 characters: the first 17 are the MAC")
            << "rrq=data rrq-block=1 mac=11-22-33-44-55-66XYZ"
            << QStringLiteral("查找升级设备..OK! (ip=%1 mac=11-22-33-44-55-66)").arg(netns::gw1())
            << true;
        // An ERROR reply's text is shown whole, its trailing NUL included, and no ACK is sent.
        QTest::newRow("opcode 5: the text whole")
            << "rrq=error error-code=1 error-text=File not found"
            << QStringLiteral("查找升级设备..OK! (%1 File not found").arg(netns::gw1()) + QChar(0) +
                   QLatin1Char(')')
            << false;
    }

    void bootProbe()
    {
        QFETCH(QString, bootKeys);
        QFETCH(QString, message);
        QFETCH(bool, acked);

        QVERIFY(startBoot(bootKeys));
        own<QCheckBox>(boot, "chkBcMode")->setChecked(true);
        press(boot, "btnPing");
        QCOMPARE(bar(boot), message);
        QVERIFY(own<QPushButton>(boot, "btnPing")->isEnabled());

        const QString rrq = sim->waitFor(QStringLiteral("tftp-rrq "), 1000);
        QCOMPARE(GwSim::field(rrq, QStringLiteral("to")), kBroadcast + QStringLiteral(":69"));
        QCOMPARE(GwSim::field(rrq, QStringLiteral("file")), QStringLiteral("read.mac"));
        QCOMPARE(GwSim::field(rrq, QStringLiteral("mode")), QStringLiteral("octet"));
        // The simulator's transmit line records the port its reply left from; the ACK must go to
        // that port.
        const QString sent = sim->waitFor(QStringLiteral("tftp-tx "), 1000);
        // When no ACK is expected, 300 ms only confirms its absence; waitFor returns an empty line
        // on timeout.
        const QString ack = sim->waitFor(QStringLiteral("tftp-ack-rx "), acked ? 2000 : 300);
        if (!acked) {
            QVERIFY2(ack.isEmpty(), qPrintable(ack));
            return;
        }
        // The ACK goes to the command address, at the port the reply came from.
        QCOMPARE(GwSim::field(ack, QStringLiteral("block")), QStringLiteral("1"));
        QCOMPARE(GwSim::field(ack, QStringLiteral("to")),
                 kBroadcast + QLatin1Char(':') + GwSim::field(sent, QStringLiteral("port")));
    }

    void bootProbeEscape()
    {
        // With rrq=none the probe never gets an answer, so Escape at 1.3 s must end it well before
        // 3.5 s, with the dialog still open and Ping enabled again.
        QVERIFY(startBoot(QStringLiteral("rrq=none")));
        own<QCheckBox>(boot, "chkBcMode")->setChecked(true);
        QElapsedTimer t;
        t.start();
        QTimer::singleShot(1300, boot, [this] { QTest::keyClick(boot, Qt::Key_Escape); });
        press(boot, "btnPing");
        const qint64 ms = t.elapsed();
        QCOMPARE(bar(boot), QStringLiteral("已终止ping!"));
        QVERIFY2(ms < 3500, qPrintable(QString::number(ms)));
        QVERIFY(boot->isVisible());
        QVERIFY(own<QPushButton>(boot, "btnPing")->isEnabled());
    }

    void ping_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");
        QTest::newRow("gateway side answers") << netns::gw1() << QStringLiteral("ping设备OK!");
        QTest::newRow("nobody there") << netns::unused() << QStringLiteral("设备没有响应!");
    }

    void ping()
    {
        QFETCH(QString, target);
        QFETCH(QString, message);

        QVERIFY(startBoot(QStringLiteral("rrq=none")));
        // Broadcast mode stays off, so the ping goes to the address typed in editIP0.
        QVERIFY(!own<QCheckBox>(boot, "chkBcMode")->isChecked());
        // Every ping of this test stays inside the namespace pair.
        QVERIFY(target.startsWith(QLatin1String("10.77.0.")));
        own<QLineEdit>(boot, "editIP0")->setText(target);
        press(boot, "btnPing");
        QCOMPARE(bar(boot), message);
        QVERIFY(own<QPushButton>(boot, "btnPing")->isEnabled());
    }

    // Through the main window: two gateways listed and one chosen, so the command address is
    // that gateway's and the upload goes to the real TFTP server there by unicast.
    void tftpdHpaUpload()
    {
        // The test is skipped unless in.tftpd is found in /usr/sbin or /sbin.
        if (QStandardPaths::findExecutable(QStringLiteral("in.tftpd"), {"/usr/sbin", "/sbin"})
                .isEmpty())
            QSKIP("in.tftpd (tftpd-hpa) is not installed");
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        const QString root = dir->filePath(QStringLiteral("root"));
        QVERIFY(QDir().mkpath(root));
        // The server drops to an unprivileged user that must write here.
        QVERIFY(QFile::setPermissions(root, QFileDevice::Permissions(0x7777)));
        TftpdHpa server;
        // The server listens only on gw2, the second of the two gateways the simulator serves
        // below.
        QVERIFY2(server.start(netns::gw2(), root), qPrintable(server.errors()));

        sim = std::make_unique<GwSim>();
        QVERIFY(sim->startWrapped(netns::inGateway(),
                                  {QStringLiteral("--eth"), QStringLiteral("--gw"),
                                   QStringLiteral("ip=") + netns::gw1(), QStringLiteral("--gw"),
                                   QStringLiteral("ip=") + netns::gw2()}));
        QVERIFY(sim->waitReady());
        g = std::make_unique<GClass>(FrontEndKind::Eth);
        g->g_local_ip = netns::host();
        FrontEndStore store(*g);
        std::unique_ptr<WinMain> win(new WinMain(*g, std::make_unique<EthFrontEnd>(*g)));
        QVERIFY(QTest::qWaitForWindowExposed(win.get()));
        // The main window was built with an EthFrontEnd, which makes this cast valid; winLink is
        // the link the window actually uses.
        EthLink &winLink = static_cast<EthFrontEnd &>(win->plug()).dev.link();
        // Returns null until the device row and its gateway dialog exist.
        auto scanDialog = [&] { return win->findChild<EthDeviceRow *>()->winScan(); };

        // Runs 'steps' in the modal gateway dialog opened by the connect button, once the
        // adapter refresh after the showing has re-bound the saved adapter.
        auto inScanDialog = [&](const std::function<void(WinScan &)> &steps) {
            // The diagnostic line with port 0 shows that the adapter refresh has re-bound the
            // saved adapter; steps wait for it so they do not run against an unbound socket.
            const QString rebind = QStringLiteral("my_socket_init: %1:0").arg(netns::host());
            std::atomic<bool> refreshed{false};
            setDiagSink([&](const QString &line) {
                if (line == rebind) refreshed = true;
            });
            bool ran = false;
            // Queued with a zero delay so it runs inside the modal loop that the press below
            // enters; press only returns once the dialog closes.
            QTimer::singleShot(0, win.get(), [&] {
                WinScan *d = nullptr;
                const bool up = QTest::qWaitFor(
                    [&] { return (d = scanDialog()) && d->isVisible() && refreshed; }, 5000);
                // The sink is cleared both here and after the press, so a failed wait never leaves
                // it set.
                setDiagSink({});
                if (up) {
                    ran = true;
                    steps(*d);
                }
                // Closing ends the modal loop, which lets press return; ran stays false if the
                // dialog never came up within 5 s.
                if (d && d->isVisible()) d->close();
            });
            press(win.get(), "btnDeviceScan");
            setDiagSink({});
            return ran && !QTest::currentTestFailed();
        };

        const auto chooseSecond = [&](WinScan &d) {
            press(&d, "btnRefreshDevList");
            // Both simulated gateways must be listed after the refresh.
            QCOMPARE(d.serverAddr_list.size(), 2);
            auto *t = own<TableWidget>(&d, "tableDevList");
            // The list order is not fixed, so the row whose second column shows gw2 is chosen.
            const int row = t->item(0, 1)->text() == netns::gw2() ? 0 : 1;
            t->setCurrentCell(row, 1);
            t->selectRow(row);
            press(&d, "btnSetToCurrDev");
        };
        QVERIFY(inScanDialog(chooseSecond));
        // Choosing gw2 sets both the device address and MQTT_IOT_BCIP, so the upload goes to gw2
        // by unicast, where in.tftpd is listening.
        QCOMPARE(winLink.g_deviceIP, netns::gw2());
        QCOMPARE(winLink.MQTT_IOT_BCIP, netns::gw2());

        const QByteArray firmware = firmwareBytes(3000, 3000); // five full blocks and 440 bytes
        const QString path = writeFile(*dir, QStringLiteral("gw-fw.bin"), firmware);
        QVERIFY(!path.isEmpty());
        QString result;
        int progressAtEnd = -1;
        const auto uploadThroughBootMode = [&](WinScan &d) {
            // Uses the same queued pattern one level down: btnBootMode opens the firmware dialog
            // modally, and closing it lets the press return.
            QTimer::singleShot(0, &d, [&] {
                WinBoot *b = nullptr;
                if (!QTest::qWaitFor(
                        [&] { return (b = d.findChild<WinBoot *>()) && b->isVisible(); }, 5000))
                    return;
                own<TextEdit>(b, "editFileSel")->setPlainText(path);
                press(b, "btnUpg");
                result = bar(b);
                progressAtEnd = own<QProgressBar>(b, "progressBar")->value();
                b->close();
            });
            press(&d, "btnBootMode");
            // No WinBoot child may remain once the boot-mode dialog has closed.
            QVERIFY(!d.findChild<WinBoot *>());
        };
        QVERIFY(inScanDialog(uploadThroughBootMode));
        QCOMPARE(result, kDone);
        QCOMPARE(progressAtEnd, 100);

        // The file the real server stored must match the firmware byte for byte; if it cannot be
        // opened, the server's stderr is reported.
        QFile stored(QDir(root).filePath(QStringLiteral("gw-fw.bin")));
        QVERIFY2(stored.open(QIODevice::ReadOnly), qPrintable(server.errors()));
        QCOMPARE(stored.readAll(), firmware);
    }
};

QTEST_MAIN(TstE2eFirmware)
#include "tst_e2e_firmware.moc"
