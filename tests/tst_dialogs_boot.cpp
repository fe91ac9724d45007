// The firmware dialog against a TFTP boot loader played on loopback: the upload on the wire,
// the boot probe, the ping, Escape and the refusals.
#include "support/Wine.h"
#include "tst_dialogs_peer.h"

#include "core/eth/UdpEndpoint.h"
#include "gui/WinBoot.h"
#include "gui/widgets/MyLabel.h"
#include "gui/widgets/TextEdit.h"
#include "platform/IcmpEcho.h"
#include "core/eth/EthLink.h"
#include "core/settings/GClass.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <thread>

namespace
{

// The boot loader's address: a loopback address of its own, so port 69 is free there.
const QString kBootLoader = QStringLiteral("127.0.74.1");

// Encodes v as two bytes, high byte first, the order TFTP uses for its opcode and block fields;
// u16(3) gives 0x00 0x03, and u16(0x0104) gives 0x01 0x04.
QByteArray u16(quint16 v)
{
    QByteArray b;
    b.append(char(v >> 8));
    b.append(char(v & 0xFF));
    return b;
}

// Byte i is (i*7+3) mod 256, so bytes 0, 1 and 37 are 3, 10 and 6 (262 & 0xFF). A byte lost or
// shifted inside a block then changes the reassembled content that upload() compares.
QByteArray pattern(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + 3) & 0xFF);
    return b;
}

// A boot loader serving one write request: it answers from a new port, as TFTP servers do.
class TftpPeer
{
public:
    // Accept acknowledges the request and each DATA packet. Error answers the request with an
    // ERROR packet. Silent reads the request and never answers, so the dialog is left waiting.
    enum Mode { Accept, Error, Silent };

    // serve runs on its own thread because tftp_write and the upgrade button block the GUI thread
    // until the transfer ends. bind must have succeeded before this call, and join must come
    // before request or data are read, since serve writes both without a lock.
    void run(Mode mode)
    {
        m_thread = std::thread([this, mode] { serve(mode); });
    }
    void join()
    {
        if (m_thread.joinable()) m_thread.join();
    }
    // Binds port 69 on kBootLoader. It fails and fills error when that port is taken or cannot be
    // bound without privileges.
    bool bind(QString *error)
    {
        return m_listen.open(error) && m_listen.bind(kBootLoader, 69, error);
    }

    QByteArray request;
    QList<QByteArray> data; // DATA packets in order of arrival

private:
    // Waits up to 3 s for one write request and stores it. It then opens a transfer socket on a
    // free port of the same address and answers from there, as the mode says. A timeout or a
    // failed receive ends the thread quietly, and the test then sees fewer packets than it
    // expects.
    void serve(Mode mode)
    {
        UdpSocket::Datagram wrq;
        if (m_listen.waitReadable(3000) <= 0 ||
            m_listen.recvFrom(65507, &wrq) != UdpSocket::Status::Ok)
            return;
        request = wrq.data;
        UdpSocket transfer;
        if (!transfer.open() || !transfer.bind(kBootLoader, 0)) return;
        // The transfer socket is opened and then dropped without sending anything, so the dialog
        // never gets an answer.
        if (mode == Silent) return;
        if (mode == Error) {
            // The ERROR packet is opcode 5 and error code 1, then the 14 characters of the text
            // plus their terminating zero, 15 bytes in all. The upload test expects that zero to
            // show up in the bar.
            transfer.sendTo(u16(5) + u16(1) + QByteArray("File not found", 15), wrq.address,
                            wrq.port);
            return;
        }
        // An ACK of block 0 accepts the write. It comes from the transfer socket, so the client
        // has to send its DATA packets to the new port.
        transfer.sendTo(u16(4) + u16(0), wrq.address, wrq.port);
        for (quint16 block = 1;; ++block) {
            UdpSocket::Datagram d;
            if (transfer.waitReadable(3000) <= 0 ||
                transfer.recvFrom(65507, &d) != UdpSocket::Status::Ok)
                return;
            data.append(d.data);
            // The ACK carries the block number counted by this loop, not the one in the packet.
            // upload() checks the packet numbers on its own.
            transfer.sendTo(u16(4) + u16(block), d.address, d.port);
            // A payload shorter than 512 bytes after the 4-byte header ends the transfer. 1000
            // bytes therefore end with the 488-byte block, while 1024 bytes need a third, empty
            // block.
            if (d.data.size() < 4 + 512) return;
        }
    }

    UdpSocket m_listen;
    std::thread m_thread;
};

} // namespace

// The link and its socket persist for the whole run, but init builds a new dialog for each test,
// so no dialog state passes from one test to the next.
class TstDialogsBoot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsIdle();
    void upgradeButtonFollowsFileName_data();
    void upgradeButtonFollowsFileName();
    void refusals_data();
    void refusals();
    void upload_data();
    void upload();
    void escapeStopsUpload();
    void escapeClosesWhenIdle();
    void bootProbe_data();
    void bootProbe();
    void pingLoopback();

private:
    template <typename T> T *child(const char *name) const
    {
        return m_dlg->findChild<T *>(QLatin1String(name));
    }
    QPushButton *button(const char *name) const { return child<QPushButton>(name); }
    QString bar() const { return child<MyLabel>("msgBar")->message(); }
    void press(const char *name)
    {
        QTest::mousePress(button(name), Qt::LeftButton);
        QTest::mouseRelease(button(name), Qt::LeftButton);
    }
    QString writeFile(const QString &name, const QByteArray &content);

    // m_link is built from m_g, so m_g must stay declared before it.
    GClass m_g{FrontEndKind::Eth};
    EthLink m_link{m_g};
    // Port 69 is privileged: a run without the right to bind it skips the loader's tests.
    QString m_loaderPortError;
    std::unique_ptr<WinBoot> m_dlg;
    QTemporaryDir m_dir;
};

void TstDialogsBoot::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QCOMPARE(my_socket_init(m_link, QStringLiteral("127.0.0.1"), 0), 0);
    QCOMPARE(m_link.g_connected, 1);
    m_link.MQTT_IOT_BCIP = kBootLoader;
    UdpSocket probe;
    QString error;
    if (!probe.open(&error) || !probe.bind(kBootLoader, 69, &error))
        m_loaderPortError = QStringLiteral("cannot bind the boot loader's port 69: ") + error;
}

// Restores the connected flag, which a refusal row may have set to 0. The block size is 512, the
// size that TftpPeer's end rule assumes.
void TstDialogsBoot::init()
{
    m_link.g_connected = 1;
    m_g.g_tftp_timeout_s = 0;
    m_g.g_tftp_blksize = 512;
    m_dlg = std::make_unique<WinBoot>(m_link, nullptr);
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
}

// The dialog goes first. Datagrams still queued on the shared socket are then dropped, so a late
// reply cannot be read by the next test.
void TstDialogsBoot::cleanup()
{
    m_dlg.reset();
    udp_clear_recv_buffer(m_link.g_udpSocket.get());
}

QString TstDialogsBoot::writeFile(const QString &name, const QByteArray &content)
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    // Returns an empty path when the file cannot be written in full; callers test this with
    // isEmpty.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) return QString();
    return path;
}

void TstDialogsBoot::startsIdle()
{
    QCOMPARE(m_dlg->windowTitle(), QStringLiteral("固件升级"));
    QVERIFY(!(m_dlg->windowFlags() & Qt::WindowContextHelpButtonHint));
    QCOMPARE(bar(), QStringLiteral("请确保设备当前处于BOOT升级模式!"));
    QVERIFY(!button("btnUpg")->isEnabled());
    QVERIFY(child<QRadioButton>("radioIP0")->isChecked());
    QVERIFY(!child<QCheckBox>("chkBcMode")->isChecked());
    QCOMPARE(child<QLineEdit>("editIP0")->text(), QStringLiteral("192.168.0.1"));
    QCOMPARE(child<QLineEdit>("editIP1")->text(), QStringLiteral("192.168.1.12"));
    auto *progress = child<QProgressBar>("progressBar");
    QCOMPARE(progress->value(), 0);
    QCOMPARE(progress->maximum(), 100);
    QVERIFY(!progress->isTextVisible());
    // autoDefault must be off for every push button, so Return presses none of them.
    // escapeClosesWhenIdle checks the same thing from the keyboard.
    for (QPushButton *b : m_dlg->findChildren<QPushButton *>())
        QVERIFY2(!b->autoDefault(), qPrintable(b->objectName()));
}

// The rows show that the button is enabled only for a name ending in lower-case ".bin" once the
// blanks around it are trimmed.
void TstDialogsBoot::upgradeButtonFollowsFileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("enabled");
    QTest::newRow(".bin") << QStringLiteral("/tmp/fw/app.bin") << true;
    QTest::newRow("blanks around") << QStringLiteral("  app.bin \n") << true;
    QTest::newRow("upper-case suffix") << QStringLiteral("APP.BIN") << false;
    QTest::newRow("other suffix") << QStringLiteral("app.bin.txt") << false;
    QTest::newRow("empty") << QString() << false;
}

void TstDialogsBoot::upgradeButtonFollowsFileName()
{
    QFETCH(QString, path);
    QFETCH(bool, enabled);
    // A valid name is set first, so every row starts with an enabled button and the row's own text
    // has to change the state, the empty row included.
    child<TextEdit>("editFileSel")->setPlainText(QStringLiteral("x.bin"));
    child<TextEdit>("editFileSel")->setPlainText(path);
    QCOMPARE(button("btnUpg")->isEnabled(), enabled);
}

// Each action must be refused before anything is sent; the peer on the loader's port checks that
// it received nothing. "probe" means broadcast mode plus the ping button.
void TstDialogsBoot::refusals_data()
{
    QTest::addColumn<QString>("action"); // "probe", "upgrade" or "ping"
    QTest::addColumn<int>("connected");
    QTest::addColumn<QString>("bootIp");
    QTest::addColumn<QString>("file"); // name in the test folder; "-" for an empty file
    QTest::addColumn<QString>("message");

    QTest::newRow("probe without adapter") << "probe" << 0 << "127.0.0.1"
                                           << "" << QStringLiteral("请先选择合适的网卡!");
    QTest::newRow("upload without adapter")
        << "upgrade" << 0 << "127.0.0.1"
        << "fw.bin" << QStringLiteral("请先ping一下是否连接正常!");
    QTest::newRow("upload with bad boot address") << "upgrade" << 1 << "1.2.3"
                                                  << "fw.bin" << QStringLiteral("设备IP地址非法!");
    QTest::newRow("ping a bad boot address") << "ping" << 1 << "10.1.1.255"
                                             << "" << QStringLiteral("设备IP地址非法!");
    QTest::newRow("file missing") << "upgrade" << 1 << "127.0.0.1"
                                  << "missing.bin" << QStringLiteral("固件升级: 文件无法打开!");
    QTest::newRow("file empty") << "upgrade" << 1 << "127.0.0.1"
                                << "-" << QStringLiteral("固件升级: 文件长度为零!");
}

void TstDialogsBoot::refusals()
{
    if (!m_loaderPortError.isEmpty()) QSKIP(qPrintable(m_loaderPortError));
    QFETCH(QString, action);
    QFETCH(int, connected);
    QFETCH(QString, bootIp);
    QFETCH(QString, file);
    QFETCH(QString, message);

    // A peer without a script only records what arrives, so refusals can prove that no datagram
    // reached the loader.
    LoopbackPeer loader;
    QString error;
    QVERIFY2(loader.start(kBootLoader, 69, &error), qPrintable(error));

    m_link.g_connected = connected;
    child<QLineEdit>("editIP0")->setText(bootIp);
    // "-" writes an empty file and keeps only its name, because the path is rebuilt from m_dir a
    // few lines below.
    if (file == QLatin1String("-"))
        file = QFileInfo(writeFile(QStringLiteral("empty.bin"), QByteArray())).fileName();
    else if (file == QLatin1String("fw.bin"))
        QVERIFY(!writeFile(file, pattern(100)).isEmpty());
    // Rows with no file leave the field as init left it, empty.
    if (!file.isEmpty()) child<TextEdit>("editFileSel")->setPlainText(m_dir.filePath(file));

    if (action == QLatin1String("probe")) {
        child<QCheckBox>("chkBcMode")->setChecked(true);
        press("btnPing");
    } else if (action == QLatin1String("ping")) {
        press("btnPing");
    } else {
        press("btnUpg");
    }
    // The 100 ms wait gives any stray datagram time to reach the loader thread before received()
    // is read.
    QTest::qWait(100);
    QCOMPARE(bar(), message);
    QVERIFY(loader.received().isEmpty());
    QVERIFY(button("btnPing")->isEnabled());
}

void TstDialogsBoot::upload_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("result");
    QTest::addColumn<QList<int>>("blockSizes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("progress");

    // 1000 bytes split into 512 and 488. 1024 bytes are exactly two full blocks, so an empty third
    // block marks the end. On an ERROR reply the result is -4, no DATA is sent, the progress stays
    // 0, and the bar quotes the 15 bytes of the error text, zero included, after the block number.
    QTest::newRow("1000 bytes") << int(TftpPeer::Accept) << 1000 << 0 << QList<int>{512, 488}
                                << QStringLiteral("固件升级: 文件发送完成!") << 100;
    QTest::newRow("1024 bytes end with an empty block")
        << int(TftpPeer::Accept) << 1024 << 0 << QList<int>{512, 512, 0}
        << QStringLiteral("固件升级: 文件发送完成!") << 100;
    QTest::newRow("ERROR packet") << int(TftpPeer::Error) << 1000 << -4 << QList<int>{}
                                  << QStringLiteral("固件升级失败: (blk-1, File not found") +
                                         QChar(0) + QLatin1Char(')')
                                  << 0;
}

void TstDialogsBoot::upload()
{
    if (!m_loaderPortError.isEmpty()) QSKIP(qPrintable(m_loaderPortError));
    QFETCH(int, mode);
    QFETCH(int, size);
    QFETCH(int, result);
    QFETCH(QList<int>, blockSizes);
    QFETCH(QString, message);
    QFETCH(int, progress);

    const QByteArray content = pattern(size);
    const QString path = writeFile(QStringLiteral("app.bin"), content);
    QVERIFY(!path.isEmpty());
    TftpPeer loader;
    QString error;
    // The loader binds port 69 before the write starts, so the request cannot arrive at a closed
    // port.
    QVERIFY2(loader.bind(&error), qPrintable(error));
    loader.run(TftpPeer::Mode(mode));

    // Calls tftp_write directly, with an empty first argument; the call blocks until the transfer
    // ends.
    const int r = m_dlg->tftp_write(QString(), path, QStringLiteral("固件升级"));
    loader.join();

    QCOMPARE(r, result);
    QCOMPARE(bar(), message);
    QCOMPARE(child<QProgressBar>("progressBar")->value(), progress);
    // The request is opcode 2, the file name without its folder, "octet", and "tsize" followed by
    // the size in decimal, each ending in a zero byte. The literal is split after \x02 so that the
    // hex escape does not swallow the hex digit 'a'. Its length is given because of the zeros: 2 +
    // 8 + 6 + 6 = 22.
    QCOMPARE(loader.request, QByteArray("\x00\x02"
                                        "app.bin\0octet\0tsize\0",
                                        22) +
                                 QByteArray::number(size) + QByteArray(1, '\0'));
    QByteArray received;
    QCOMPARE(loader.data.size(), blockSizes.size());
    for (int i = 0; i < loader.data.size(); ++i) {
        const QByteArray &d = loader.data.at(i);
        // Each DATA header is opcode 3 followed by the block number, counting from 1 in arrival
        // order.
        QCOMPARE(d.left(4), u16(3) + u16(quint16(i + 1)));
        QCOMPARE(d.size() - 4, blockSizes.at(i));
        received += d.mid(4);
    }
    // After a failed transfer only the count and headers of the packets are checked.
    if (result == 0) QCOMPARE(received, content);
}

void TstDialogsBoot::escapeStopsUpload()
{
    if (!m_loaderPortError.isEmpty()) QSKIP(qPrintable(m_loaderPortError));
    const QString path = writeFile(QStringLiteral("app.bin"), pattern(1000));
    TftpPeer loader;
    QString error;
    QVERIFY2(loader.bind(&error), qPrintable(error));
    loader.run(TftpPeer::Silent);
    child<TextEdit>("editFileSel")->setPlainText(path);
    child<QLineEdit>("editIP0")->setText(QStringLiteral("127.0.0.1"));

    QElapsedTimer timer;
    timer.start();
    bool busyDuring = false;
    bool buttonsOffDuring = false;
    // The timer fires while press() is still blocked in the upload. It records the busy state and
    // the disabled buttons, then presses Escape, so the dialog must process events while it waits.
    QTimer::singleShot(300, m_dlg.get(), [&] {
        busyDuring = m_dlg->is_busy == 1;
        buttonsOffDuring = !button("btnUpg")->isEnabled() && !button("btnPing")->isEnabled();
        QTest::keyClick(m_dlg.get(), Qt::Key_Escape);
    });
    press("btnUpg");
    // In Silent mode serve returns as soon as the request has arrived, so this join does not wait
    // for the dialog.
    loader.join();

    QCOMPARE(bar(), QStringLiteral("固件升级失败: 用户中断!"));
    // A wait that ignored Escape would run past this 4 s bound and fail here.
    QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(busyDuring);
    QVERIFY(buttonsOffDuring);
    QVERIFY(m_dlg->isVisible()); // Escape stopped the upload, it did not close the dialog
    QCOMPARE(m_dlg->is_busy, 0);
    QVERIFY(button("btnUpg")->isEnabled());
    QVERIFY(button("btnPing")->isEnabled());
}

// Return must not close the idle dialog, since no button is a default. Escape rejects it exactly
// once.
void TstDialogsBoot::escapeClosesWhenIdle()
{
    QSignalSpy rejected(m_dlg.get(), &QDialog::rejected);
    QTest::keyClick(m_dlg.get(), Qt::Key_Return);
    QVERIFY(m_dlg->isVisible());
    QTest::keyClick(m_dlg.get(), Qt::Key_Escape);
    QCOMPARE(rejected.count(), 1);
    QVERIFY(!m_dlg->isVisible());
}

void TstDialogsBoot::bootProbe_data()
{
    QTest::addColumn<QByteArray>("reply"); // empty: the loader stays silent
    QTest::addColumn<bool>("escape");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QList<QByteArray>>("received");

    // The probe's read request is opcode 1, "read.mac" and "octet", each ending in a zero byte: 2
    // + 9 + 6 = 17 bytes.
    const QByteArray rrq("\x00\x01read.mac\0octet\0", 17);
    // The reply is DATA block 1. The expected bar keeps the 17 characters of the address and drops
    // the trailing "XYZ". The dialog's ACK of block 1 is the second datagram the loader receives.
    QTest::newRow("reply with MAC")
        << u16(3) + u16(1) + "11-22-33-44-55-66XYZ" << false
        << QStringLiteral("查找升级设备..OK! (ip=127.0.74.1 mac=11-22-33-44-55-66)")
        << QList<QByteArray>{rrq, u16(4) + u16(1)};
    // An ERROR reply gets no ACK, and its text appears whole in the bar.
    QTest::newRow("ERROR reply shown whole")
        << u16(5) + u16(2) + "busy" << false
        << QStringLiteral("查找升级设备..OK! (127.0.74.1 busy)") << QList<QByteArray>{rrq};
    QTest::newRow("Escape") << QByteArray() << true << QStringLiteral("已终止ping!")
                            << QList<QByteArray>{rrq};
}

void TstDialogsBoot::bootProbe()
{
    if (!m_loaderPortError.isEmpty()) QSKIP(qPrintable(m_loaderPortError));
    QFETCH(QByteArray, reply);
    QFETCH(bool, escape);
    QFETCH(QString, message);
    QFETCH(QList<QByteArray>, received);
    if (!reply.isEmpty())
        TVR_SKIP_UNDER_WINE_ADDRESS_BIND(); // the loader answers from its own address

    LoopbackPeer loader;
    QString error;
    QVERIFY2(loader.start(kBootLoader, 69, &error), qPrintable(error));
    // The script answers only read requests (opcode 1) and only when the row has a reply, so the
    // dialog's ACK gets no answer.
    loader.setScript([reply](const QByteArray &request) {
        return request.startsWith(u16(1)) && !reply.isEmpty() ? QList<QByteArray>{reply}
                                                              : QList<QByteArray>();
    });
    if (escape)
        QTimer::singleShot(200, m_dlg.get(),
                           [this] { QTest::keyClick(m_dlg.get(), Qt::Key_Escape); });

    child<QCheckBox>("chkBcMode")->setChecked(true);
    QElapsedTimer timer;
    timer.start();
    press("btnPing");
    // The 50 ms wait lets the dialog's ACK reach the loader before received() is compared.
    QTest::qWait(50);

    QCOMPARE(bar(), message);
    QCOMPARE(loader.received(), received);
    QVERIFY(timer.elapsed() < 3000);
    QVERIFY(m_dlg->isVisible());
    QCOMPARE(m_dlg->is_busy, 0);
    QVERIFY(button("btnPing")->isEnabled());
}

void TstDialogsBoot::pingLoopback()
{
    const IcmpEchoResult facility = icmpEcho(QStringLiteral("127.0.0.1"), 1);
    if (!facility.error.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no ICMP echo here: ") + facility.error));
    auto *edit = child<QLineEdit>("editIP0");
    edit->setText(QStringLiteral("127.0.0.1"));
    // setText does not emit editingFinished, so the signal is invoked here to make the dialog
    // check the address again.
    QMetaObject::invokeMethod(edit, "editingFinished");
    QVERIFY(button("btnPing")->isEnabled());
    press("btnPing");
    QCOMPARE(bar(), QStringLiteral("ping设备OK!"));
    QVERIFY(button("btnPing")->isEnabled());

    edit->setText(QStringLiteral("127.0.0"));
    QMetaObject::invokeMethod(edit, "editingFinished");
    QCOMPARE(bar(), QStringLiteral("设备IP地址非法!"));
    // An address the dialog rejects sets the bar and disables the ping button.
    QVERIFY(!button("btnPing")->isEnabled());
}

QTEST_MAIN(TstDialogsBoot)
#include "tst_dialogs_boot.moc"
