// The Windows side of the platform layer, run under wine: the registry store (key names,
// value types, clear-all), ICMP echo, the adapter list, UDP specifics of Winsock, and the
// serial port on a COM port mapped to the gateway simulator's pseudo-terminal.
#include "support/WineSim.h"

#include "core/settings/FrontEndStore.h"
#include "core/settings/GClass.h"
#include "core/settings/SettingsKeys.h"
#include "core/device/UsbGatewayDevice.h"
#include "core/usb/UsbProtocol.h"
#include "platform/AdapterList.h"
#include "platform/IcmpEcho.h"
#include "platform/SerialPort.h"
#include "platform/SettingsBackend.h"
#include "platform/UdpSocket.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

namespace K = SettingsKeys;

namespace
{

// "reg query" as the system's own tool shows the key: value name -> (type, data).
QMap<QString, QPair<QString, QString>> regQuery(const QString &key, int *code = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("reg.exe"), {QStringLiteral("query"), QStringLiteral("HKCU\\") + key});
    p.waitForFinished(20000);
    if (code) *code = p.exitCode();
    QMap<QString, QPair<QString, QString>> out;
    static const QRegularExpression line(QStringLiteral("^\\s+(\\S+)\\s+(REG_\\w+)\\s*(.*)$"));
    const QString text = QString::fromLocal8Bit(p.readAllStandardOutput());
    for (const QString &l : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(l.trimmed().isEmpty() ? QString() : l);
        if (m.hasMatch()) out.insert(m.captured(1), {m.captured(2), m.captured(3).trimmed()});
    }
    return out;
}

QString keyOf(const char *app)
{
    return QStringLiteral("Software\\%1\\%2")
        .arg(QLatin1String(K::Organisation), QLatin1String(app));
}

void deleteKey(const char *app)
{
    auto s = openSettingsStore(QString::fromLatin1(K::Organisation), QString::fromLatin1(app));
    QString ignored;
    deleteSettingsStore(*s, &ignored);
}

} // namespace

class TstWinPlatform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The registry itself, not the file stand-in the other tests use.
        qunsetenv("TVR_SETTINGS_DIR");
        for (const char *app : {K::UsbApp, K::EthApp, K::LauncherApp})
            deleteKey(app);
    }
    void cleanupTestCase()
    {
        for (const char *app : {K::UsbApp, K::EthApp, K::LauncherApp})
            deleteKey(app);
    }

    void storeIsTheRegistryKey()
    {
        auto s =
            openSettingsStore(QString::fromLatin1(K::Organisation), QString::fromLatin1(K::UsbApp));
        QCOMPARE(s->format(), QSettings::NativeFormat);
        QCOMPARE(s->fileName(),
                 QStringLiteral("\\HKEY_CURRENT_USER\\Software\\Telvoro\\tvr-can-usb"));
        QCOMPARE(settingsStoreKeyName(*s), QStringLiteral("Software\\Telvoro\\tvr-can-usb"));
    }

    // Text as REG_SZ, flags and counts as REG_DWORD, the send record as a byte array; read back
    // with the types they were written with.
    void typedValuesInTheRegistry()
    {
        {
            GClass g(FrontEndKind::Usb);
            FrontEndStore store(g);
            store.load();
            g.g_ShowSendData = 1;
            g.g_RecvTimeMs = 350;
            g.g_PktIdFilter_str = QStringLiteral("1, 2");
            g.g_CanBitRate = QStringLiteral("500K");
            SendCfg_t cfg;
            cfg.pkt_id = 0x123;
            g.g_SendCfg = cfg;
            store.writeBack(0);
        }
        int code = -1;
        const auto values = regQuery(keyOf(K::UsbApp), &code);
        QCOMPARE(code, 0);
        QCOMPARE(values.value("ShowSendData"),
                 qMakePair(QStringLiteral("REG_DWORD"), QStringLiteral("0x1")));
        QCOMPARE(values.value("RecvTimeMs"),
                 qMakePair(QStringLiteral("REG_DWORD"), QStringLiteral("0x15e")));
        QCOMPARE(values.value("PktIdFilter"),
                 qMakePair(QStringLiteral("REG_SZ"), QStringLiteral("1, 2")));
        QCOMPARE(values.value("CanBitRate"),
                 qMakePair(QStringLiteral("REG_SZ"), QStringLiteral("500K")));
        // QSettings' own encoding of a byte array holding zero bytes.
        QCOMPARE(values.value("SendCfg").first, QStringLiteral("REG_BINARY"));

        GClass g(FrontEndKind::Usb);
        FrontEndStore store(g);
        store.load();
        QCOMPARE(g.g_ShowSendData, 1);
        QCOMPARE(g.g_RecvTimeMs.load(), 350);
        QCOMPARE(g.g_CanBitRate, QStringLiteral("500K"));
        QVERIFY(g.g_SendCfg.has_value());
        QCOMPARE(g.g_SendCfg->pkt_id, 0x123u);
        QCOMPARE(store.settings()->value(QStringLiteral("ShowSendData")).typeId(),
                 int(QMetaType::Int));
        QCOMPARE(store.settings()->value(QStringLiteral("SendCfg")).typeId(),
                 int(QMetaType::QByteArray));
    }

    // Clear-all deletes the key itself; the launcher's -12345 deletes its own.
    void clearAllDeletesTheKey()
    {
        {
            GClass g(FrontEndKind::Eth);
            FrontEndStore store(g);
            store.load();
            store.writeBack(0);
        }
        int code = -1;
        QVERIFY(!regQuery(keyOf(K::EthApp), &code).isEmpty());
        GClass g(FrontEndKind::Eth);
        FrontEndStore store(g);
        store.load();
        QString error;
        QVERIFY2(store.clearAll(&error), qPrintable(error));
        regQuery(keyOf(K::EthApp), &code);
        QCOMPARE(code, 1); // "unable to find the specified registry key"

        {
            LauncherSettings s;
            LauncherStore launcher(s);
            launcher.load();
            s.g_PortType = QStringLiteral("ETH");
            launcher.writeBack(0);
        }
        const auto launcherValues = regQuery(keyOf(K::LauncherApp), &code);
        QCOMPARE(launcherValues.value("PortType"),
                 qMakePair(QStringLiteral("REG_SZ"), QStringLiteral("ETH")));
        QCOMPARE(launcherValues.value("AutoClose"),
                 qMakePair(QStringLiteral("REG_DWORD"), QStringLiteral("0x0")));
        LauncherSettings s;
        LauncherStore launcher(s);
        launcher.load();
        QCOMPARE(s.g_PortType, QStringLiteral("ETH"));
        launcher.writeBack(FrontEndStore::kClearAllExitCode);
        regQuery(keyOf(K::LauncherApp), &code);
        QCOMPARE(code, 1);
    }

    // A port description delivered as GBK bytes, one per character, is decoded with the
    // system's code page 936 (the static Qt here has no GBK converter of its own).
    void usbRowTextDecodesGbk_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("row");
        QTest::newRow("gbk decoded") << QString::fromLatin1("USB \xB4\xAE\xBF\xDA (COM5)")
                                     << QStringLiteral("USB串口 (COM5)");
        QTest::newRow("not gbk: as delivered")
            << QString::fromLatin1("USB \x81 (COM6)") << QString::fromLatin1("USB\x81 (COM6)");
        QTest::newRow("wide characters: as delivered")
            << QStringLiteral("USB 串行 设备 (COM8)") << QStringLiteral("USB串行设备 (COM8)");
    }
    void usbRowTextDecodesGbk()
    {
        QFETCH(QString, description);
        QFETCH(QString, row);
        QCOMPARE(UsbGatewayDevice::usbRowText(description), row);
    }

    void adaptersListLoopback()
    {
        const QList<AdapterInfo> list = find_ip_list();
        const bool loopback = std::any_of(list.cbegin(), list.cend(), [](const AdapterInfo &a) {
            return a.ip == QLatin1String("127.0.0.1");
        });
        QVERIFY(loopback);
        QVERIFY(hasLocalAddress(0x7F000001));
        QVERIFY(
            !hasLocalAddress(0xC0000263)); // 192.0.2.99: documentation range, never assigned here
    }

    void icmpEchoLoopback()
    {
        const IcmpEchoResult r = icmpEcho(QStringLiteral("127.0.0.1"), 2);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.replies, 2);
        const IcmpEchoResult bad = icmpEcho(QStringLiteral("300.1.1.1"), 1);
        QVERIFY(!bad.ok);
        QVERIFY(!bad.error.isEmpty());
    }

    // A datagram to a port nobody holds brings back an ICMP error; with SIO_UDP_CONNRESET on,
    // Winsock would fail the next receive with WSAECONNRESET.
    void unreachablePeerDoesNotBreakReceive()
    {
        UdpSocket a;
        QVERIFY(a.open());
        QVERIFY(a.bind(QStringLiteral("127.0.0.1"), 0));
        QVERIFY(a.setNonBlocking(true));
        UdpSocket closed;
        QVERIFY(closed.open());
        QVERIFY(closed.bind(QStringLiteral("127.0.0.1"), 0));
        const quint16 gone = closed.localPort();
        closed.close();
        QCOMPARE(a.sendTo("x", QStringLiteral("127.0.0.1"), gone), UdpSocket::Status::Ok);
        QThread::msleep(50);
        UdpSocket::Batch batch;
        QString error;
        QCOMPARE(a.receiveMany(64, 8, &batch, &error), UdpSocket::Status::WouldBlock);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        // Several datagrams per call; a long one arrives cut, as on Linux.
        UdpSocket b;
        QVERIFY(b.open());
        QVERIFY(b.bind(QStringLiteral("127.0.0.1"), 0));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(b.sendTo(QByteArray(i == 4 ? 300 : 13, char('a' + i)),
                              QStringLiteral("127.0.0.1"), a.localPort()),
                     UdpSocket::Status::Ok);
        QTRY_VERIFY(a.waitReadable(0) == 1);
        QThread::msleep(50);
        QCOMPARE(a.receiveMany(100, 8, &batch), UdpSocket::Status::Ok);
        QCOMPARE(int(batch.entries.size()), 5);
        QCOMPARE(QByteArray(batch.entries[1].data, batch.entries[1].size), QByteArray(13, 'b'));
        QCOMPARE(batch.entries[4].size, 100);
        QCOMPARE(batch.entries[4].port, b.localPort());
        QCOMPARE(a.dropCount(), qint64(-1)); // Winsock keeps no drop count
    }

    // The Win32 serial code against the simulated gateway through wine's COM port mapping
    // (support/wine-sim-run.sh runs simulator 1 on TVR_WIN_COM).
    void serialPortOnSimulatedGateway()
    {
        WineSim sim(1);
        const QString com = qEnvironmentVariable("TVR_WIN_COM");
        if (!sim.available() || com.isEmpty())
            QSKIP("no simulator beside the test (run through wine-sim-run.sh)");

        SerialPort port;
        port.setPortName(com);
        QString error;
        QVERIFY2(port.open(&error), qPrintable(error));
        QCOMPARE(port.bytesAvailable(&error), qint64(0));

        // Nothing there: the wait takes its time without spinning and says so.
        QElapsedTimer t;
        t.start();
        QCOMPARE(port.waitReadable(200, &error), 0);
        QVERIFY2(t.elapsed() >= 150 && t.elapsed() < 2000,
                 qPrintable(QString::number(t.elapsed())));

        // A bus-open command is echoed: the byte waitReadable took is part of readAll's answer.
        const QByteArray open = busOpenCommand();
        QVERIFY2(port.write(open, &error), qPrintable(error));
        QByteArray answer;
        t.restart();
        while (answer.size() < open.size() && t.elapsed() < 3000) {
            if (port.waitReadable(100, &error) > 0) answer += port.readAll(&error);
        }
        QCOMPARE(answer, open);
        QVERIFY(!sim.waitFor(QStringLiteral("cmd hex=")).isEmpty());

        // The receive side reads while another thread writes.
        QVERIFY(sim.command(QStringLiteral("loopback mode=all")));
        std::atomic<bool> writing{true};
        std::thread writer([&] {
            const QByteArray burst =
                rec_msg_gen(1, false, false, 8, QByteArray(8, '\x55'), false, {0x123});
            for (int i = 0; i < 20 && writing; ++i) {
                port.write(burst);
                QThread::msleep(10);
            }
        });
        QByteArray got;
        const int want = 20 * 8; // at least the data bytes of every looped frame
        t.restart();
        while (got.count('\x55') < want && t.elapsed() < 5000) {
            if (port.waitReadable(50, &error) > 0) got += port.readAll(&error);
        }
        writing = false;
        writer.join();
        QVERIFY2(got.count('\x55') >= want, qPrintable(QString::number(got.size())));

        // Discarded input is gone, also a byte the wait already took.
        QVERIFY(sim.command(QStringLiteral("raw hex=0102030405")));
        QTRY_VERIFY(port.waitReadable(50) == 1);
        QThread::msleep(100);
        QVERIFY(port.clearInput(&error));
        QCOMPARE(port.bytesAvailable(&error), qint64(0));
        QCOMPARE(port.waitReadable(0), 0);
        QVERIFY(port.clearOutput(&error));

        // The far end goes away: reading fails (as a removed USB adapter does).
        QVERIFY(sim.command(QStringLiteral("close-pty")));
        QString readError;
        t.restart();
        bool failed = false;
        while (!failed && t.elapsed() < 3000) {
            port.waitReadable(50);
            const QByteArray rest = port.readAll(&readError);
            failed = rest.isEmpty() && !readError.isEmpty();
        }
        QVERIFY2(failed, "a read after the far end closed reports an error");
        port.close();
        QVERIFY(!port.isOpen());
        QVERIFY(!port.write("x", &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstWinPlatform)
#include "tst_win_platform.moc"
