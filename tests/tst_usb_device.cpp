/*
 * Tests the USB gateway device against a pseudo-terminal whose other end a thread in the test
 * plays as the gateway, answering each command through a callback that each test can replace.
 * Fixture turns the device's message and openFinished signals into a list of shown texts and the
 * final open state, which the tests compare. Covered are the port rows built from serial-port
 * descriptions, the bit-rate label, the staged open and close with their pauses and answer waits,
 * debouncing, writes on a closed port, and the receive path: read_from_net filling a RecvQueue,
 * reports of a hang-up or a vanished port, and the decoder's handling of a message split across
 * reads. It needs a POSIX system with openpty.
 */
#include "core/device/UsbGatewayDevice.h"
#include "gui/CoreTexts.h"
#include "core/usb/UsbProtocol.h"
#include "platform/SerialPort.h"
#include "core/settings/GClass.h"
#include "core/recv/RecvQueue.h"
#include "support/LoopWatch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QtTest>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace
{

// Spaces are stripped before decoding, so test bytes can be written in readable groups.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The gateway's side of a pseudo-terminal: collects what the host writes and answers each
// 18-byte command with what 'answer' returns for it.
class FakeGateway
{
public:
    using Answer = std::function<QByteArray(const QByteArray &command)>;

    // Opens the pty pair, puts the slave side in raw mode and starts the reader thread only after
    // m_path and both descriptors are set, since run() reads m_master at once.
    FakeGateway()
    {
        char name[128] = {};
        int master = -1;
        // Without a pty no test in the file can run, so this aborts.
        if (::openpty(&master, &m_slave, name, nullptr, nullptr) != 0) qFatal("openpty failed");
        // The master descriptor is atomic because closeMaster() may swap it to -1 from the test
        // thread while run() polls it.
        m_master.store(master);
        // cfmakeraw turns off echo, line editing and CR/NL translation, so the host's bytes pass
        // through the terminal unchanged.
        termios tio{};
        ::tcgetattr(m_slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slave, TCSANOW, &tio);
        // The slave's name is the device path that the host side opens.
        m_path = QString::fromLocal8Bit(name);
        m_thread = std::thread([this] { run(); });
    }
    // The thread is stopped and joined before any descriptor is closed, so run() never polls a
    // closed or reused descriptor.
    ~FakeGateway()
    {
        m_stop = true;
        m_thread.join();
        closeMaster();
        ::close(m_slave);
    }

    QString path() const { return m_path; }
    // Takes the same lock that run() holds while calling the answer, so a replacement never
    // overlaps a call in progress.
    void setAnswer(Answer answer)
    {
        QMutexLocker lock(&m_mutex);
        m_answer = std::move(answer);
    }
    // A deep copy: a shared buffer's count is checked inside Qt, unseen by the thread sanitizer.
    QByteArray received() const
    {
        QMutexLocker lock(&m_mutex);
        return QByteArray(m_received.constData(), m_received.size());
    }
    // Writes on the master side, sleeping 1 ms whenever write makes no progress, for example while
    // the pty's buffer is full, until every byte is out.
    void send(const QByteArray &bytes)
    {
        const int fd = m_master.load();
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += n;
            else
                QThread::msleep(1);
        }
    }
    // Hangs up the host's side.
    void closeMaster()
    {
        // exchange makes a second close a no-op: the destructor, after an earlier hang-up, gets -1
        // and closes nothing.
        const int fd = m_master.exchange(-1);
        if (fd >= 0) ::close(fd);
    }

private:
    void run()
    {
        QByteArray pending;
        char buf[4096];
        while (!m_stop) {
            const int fd = m_master.load();
            // After a hang-up the thread ends, and the destructor's join returns at once.
            if (fd < 0) return;
            pollfd pfd{fd, POLLIN, 0};
            // The 10 ms poll timeout lets the loop notice m_stop and a closed master promptly.
            if (::poll(&pfd, 1, 10) <= 0 || !(pfd.revents & POLLIN)) continue;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) continue;
            QByteArray reply;
            {
                QMutexLocker lock(&m_mutex);
                m_received.append(buf, n);
                pending.append(buf, n);
                // A command split across reads waits in pending until kUsbDevMsgSize bytes
                // starting 0A 01 are there; several complete commands in one read are each
                // answered.
                while (pending.size() >= kUsbDevMsgSize && pending.startsWith("\x0A\x01")) {
                    const QByteArray command = pending.left(kUsbDevMsgSize);
                    pending.remove(0, kUsbDevMsgSize);
                    // Answers to all commands in one read are joined and sent as a single write.
                    if (m_answer) reply += m_answer(command);
                }
                // Bytes not starting 0x0A are dropped, so data records the host writes (as in
                // readWhileWriting) never block the command parser, while received() still holds
                // them.
                if (!pending.startsWith('\x0A'))
                    pending.clear(); // record messages are only collected
            }
            // Sending after the lock is released keeps a slow write from holding up received() or
            // setAnswer().
            if (!reply.isEmpty()) send(reply);
        }
    }

    std::atomic<int> m_master{-1};
    int m_slave = -1;
    QString m_path;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    // mutable so that received() can lock inside a const method; it guards m_received and
    // m_answer.
    mutable QMutex m_mutex;
    QByteArray m_received;
    Answer m_answer;
};

// Returns each command unchanged, which the device accepts as a good answer, as
// openAndCloseSequence shows.
FakeGateway::Answer echo()
{
    return [](const QByteArray &c) { return c; };
}

struct Message {
    QString text;
    bool just;
};

// Settings holder and device as the USB main window sets them up.
struct Fixture {
    // USB front-end settings; tests set g_CanBitRate here before opening.
    GClass g{FrontEndKind::Usb};
    QList<Message> messages;
    // Declared after g, which it takes by reference, so g is built first.
    UsbGatewayDevice conn{g};
    std::optional<UsbGatewayDevice::OpenState> finished; // the end of the last accepted press

    Fixture()
    {
        // Each report is stored as its final shown text, so tests compare the exact strings a user
        // would see.
        QObject::connect(&conn, &GatewayDevice::message, [this](const DeviceReport &r) {
            messages.append({deviceReportText(r), r.just});
        });
        QObject::connect(&conn, &UsbGatewayDevice::openFinished,
                         [this](const UsbGatewayDevice::OpenState &s) { finished = s; });
    }
    // One accepted press of the open/close button, run to its end.
    UsbGatewayDevice::OpenState press(const QString &row, const QString &device)
    {
        // Cleared first, so a state left by an earlier press cannot satisfy the wait below.
        finished.reset();
        const UsbGatewayDevice::OpenState now = conn.on_btnOpen_pressed(row, device);
        // A press that is not accepted returns at once, with no openFinished to wait for.
        if (!now.accepted) return now;
        // On a 10 s timeout a default-constructed state is returned.
        if (!QTest::qWaitFor([this] { return finished.has_value(); }, 10000)) return {};
        return *finished;
    }
    QStringList texts() const
    {
        QStringList t;
        for (const Message &m : messages)
            t << m.text;
        return t;
    }
};

} // namespace

class TstUsbDevice : public QObject
{
    Q_OBJECT

private slots:
    void portRows_data();
    void portRows();
    void portListFromEnvironment();
    void bitRateLabel_data();
    void bitRateLabel();
    void openAndCloseSequence();
    void openFailures_data();
    void openFailures();
    void framesInTheEchoReadAreKept();
    void portStepFailures_data();
    void portStepFailures();
    void debounce();
    void writesFailOnClosedPort();
    void readQueuesChunksAndHonoursFlags();
    void readReportsHangUp();
    void readReportsPortGoneFromItsPath_data();
    void readReportsPortGoneFromItsPath();
    void readWhileWriting();
    void lateReadKeepsMessageWhole_data();
    void lateReadKeepsMessageWhole();
    void mergedItemKeepsIdleTimeBeforeItsFirstBytes();
};

void TstUsbDevice::portRows_data()
{
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QStringList>("descriptions");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("selected");

    // Whitespace is removed, then one space is put back before an upper-case COM: "USB-SERIAL
    // CH340 (COM3)" becomes "USB-SERIALCH340 (COM3)".
    QTest::newRow("compacted, COM spaced")
        << QStringList{"/dev/ttyS0", "/dev/ttyUSB0"} << QStringList{"", "USB-SERIAL CH340 (COM3)"}
        << QStringList{"/dev/ttyS0", "USB-SERIALCH340 (COM3)"} << 1;
    // A row is selected only if its description mentions USB; otherwise selected is -1.
    QTest::newRow("no usb: nothing selected")
        << QStringList{"COM1", "COM2"} << QStringList{"Communications Port", "Printer Port"}
        << QStringList{"COM1", "COM2"} << -1;
    // The match ignores case ("Usb") and the first match wins, even though row 2 matches too; tabs
    // and double spaces go, and a bare COM4 also gets its space back.
    QTest::newRow("first usb selected, any case")
        << QStringList{"a", "b", "c"}
        << QStringList{"Standard port", "my Usb  bridge\tCOM4 x", "USB other"}
        << QStringList{"a", "myUsbbridge COM4x", "USBother"} << 1;
    QTest::newRow("lower-case com gets no space")
        << QStringList{"d"} << QStringList{"usb serial (com7)"} << QStringList{"usbserial(com7)"}
        << 0;
    // GBK bytes delivered one per character: "USB 串口 (COM5)".
    QTest::newRow("gbk decoded") << QStringList{"e"}
                                 << QStringList{QString::fromLatin1("USB \xB4\xAE\xBF\xDA (COM5)")}
                                 << QStringList{QStringLiteral("USB串口 (COM5)")} << 0;
    // A byte that is not valid GBK leaves the string undecoded; it is only compacted.
    QTest::newRow("not gbk: as delivered")
        << QStringList{"f"} << QStringList{QString::fromLatin1("USB \x81 (COM6)")}
        << QStringList{QString::fromLatin1("USB\x81 (COM6)")} << 0;
    QTest::newRow("wide characters: as delivered")
        << QStringList{"g"} << QStringList{QStringLiteral("USB 串行 设备 (COM8)")}
        << QStringList{QStringLiteral("USB串行设备 (COM8)")} << 0;
}

void TstUsbDevice::portRows()
{
    QFETCH(QStringList, devices);
    QFETCH(QStringList, descriptions);
    QFETCH(QStringList, rows);
    QFETCH(int, selected);

    QList<SerialPort::Info> ports;
    for (int i = 0; i < devices.size(); ++i)
        ports.append({devices[i], descriptions[i]});
    // buildPortRows is static, so no device object or open port is needed.
    const UsbGatewayDevice::PortRows built = UsbGatewayDevice::buildPortRows(ports);
    QStringList texts;
    for (const UsbGatewayDevice::PortRow &r : built.rows)
        texts << r.text;
    QCOMPARE(texts, rows);
    QCOMPARE(built.selected, selected);
    // Rows keep the input order and device names; only the shown text is rewritten.
    for (int i = 0; i < devices.size(); ++i)
        QCOMPARE(built.rows[i].deviceName, devices[i]);
}

void TstUsbDevice::portListFromEnvironment()
{
    FakeGateway gw;
    // Entries are separated by ':' and may carry "=description". Here they are the gateway's path
    // with no description, "/dev/tvr-test-b=Bench adapter", an empty entry and a repeat of
    // /dev/tvr-test-b; only two ports result.
    qputenv("TVR_SERIAL_PORTS",
            (gw.path() + ":/dev/tvr-test-b=Bench adapter::/dev/tvr-test-b").toLocal8Bit());
    const QList<SerialPort::Info> ports = SerialPort::availablePorts();
    // Unset straight away, so later code sees the normal port list.
    qunsetenv("TVR_SERIAL_PORTS");

    QList<SerialPort::Info> mine;
    for (const SerialPort::Info &p : ports) {
        if (p.deviceName == gw.path() || p.deviceName == "/dev/tvr-test-b") mine.append(p);
    }
    QCOMPARE(mine.size(), 2);
    // An entry with no description gets a generated one that names its path and counts as a USB
    // row.
    QCOMPARE(mine[0].description, QStringLiteral("USB-CAN gateway (%1)").arg(gw.path()));
    QCOMPARE(mine[1].description, QStringLiteral("Bench adapter"));

    // The listed gateway is a USB row; refreshing names the port object after the selection.
    Fixture f;
    // Set again only around listPorts, which reads the environment itself.
    qputenv("TVR_SERIAL_PORTS", gw.path().toLocal8Bit());
    const UsbGatewayDevice::PortRows rows = f.conn.listPorts();
    qunsetenv("TVR_SERIAL_PORTS");
    QVERIFY(rows.selected >= 0);
    // listPorts also names the port object after the selected row's device.
    QCOMPARE(f.conn.port().portName(), rows.rows[rows.selected].deviceName);
    QVERIFY(
        std::any_of(rows.rows.cbegin(), rows.rows.cend(), [&](const UsbGatewayDevice::PortRow &r) {
            return r.usb && r.deviceName == gw.path();
        }));
}

void TstUsbDevice::bitRateLabel_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("label");
    QTest::newRow("default") << "1M"
                             << "1M (1400)";
    QTest::newRow("200K") << "200K"
                          << "200K (4DC1)";
    // A rate missing from the table, and the empty rate, both fall back to a generic label with a
    // zero code.
    QTest::newRow("not in table") << "33K" << QStringLiteral("比特率 (0000)");
    QTest::newRow("empty") << "" << QStringLiteral("比特率 (0000)");
}

void TstUsbDevice::bitRateLabel()
{
    QFETCH(QString, rate);
    QFETCH(QString, label);
    QCOMPARE(usbBitRateLabel(rate), label);
}

void TstUsbDevice::openAndCloseSequence()
{
    FakeGateway gw;
    gw.setAnswer(echo());
    Fixture f;
    // The rate chosen here decides the bytes of the first command checked at the end.
    f.g.g_CanBitRate = QStringLiteral("500K");

    // Every step lands in order, each after its pause or answer wait, while the event loop
    // keeps turning: the bit-rate command after the port's pause, the bus-open command after
    // the bit-rate answer's wait and pause, the connected marker after the last pause.
    QElapsedTimer t;
    t.start();
    QList<qint64> commandAt;
    qint64 messagesAt[3] = {-1, -1, -1};
    // Tracks event-loop turns and the longest gap between them, which shows the open never blocks
    // the GUI thread.
    LoopWatch watch;
    watch.onTurn = [&] {
        // Timestamps each command as it completes at the gateway, counting whole commands received
        // so far.
        while (commandAt.size() < gw.received().size() / kUsbDevMsgSize)
            commandAt << t.elapsed();
        // Records when the first, second and third messages arrive; -1 means not yet.
        for (int i = 0; i < 3; ++i)
            if (messagesAt[i] < 0 && f.messages.size() > i) messagesAt[i] = t.elapsed();
    };
    watch.start();
    // The press returns at once with the port open but the bus steps still to come; the end is
    // reported through openFinished.
    const UsbGatewayDevice::OpenState started = f.conn.on_btnOpen_pressed("USB-CAN", gw.path());
    QVERIFY(started.accepted);
    QVERIFY(started.portOpen);
    QVERIFY(!started.connected);
    QVERIFY(f.conn.isOpening());
    // openPortName stays empty until the whole sequence has succeeded.
    QVERIFY(f.conn.openPortName().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(f.finished.has_value(), 10000);
    const qint64 total = t.elapsed();
    watch.stop();
    const UsbGatewayDevice::OpenState opened = *f.finished;
    // 3 × 250 + 2 × 1000 = 2750 ms at least; 2700 leaves 50 ms of slack.
    QVERIFY(total >= 2700); // 3 pauses of 0.25 s and 2 answer waits of 1 s
    // No gap reaches half an answer wait, so the waits run on timers and do not block the loop.
    QVERIFY2(watch.longestGapMs < UsbGatewayDevice::kAnswerWaitMs / 2,
             qPrintable(QString::number(watch.longestGapMs)));
    QCOMPARE(commandAt.size(), 2);
    // Each lower bound gives up 20 to 200 ms for timer coarseness and for the fake gateway's 10 ms
    // poll.
    QVERIFY2(commandAt[0] >= UsbGatewayDevice::kPauseMs - 20,
             qPrintable(QString::number(commandAt[0])));
    QVERIFY2(messagesAt[1] >= commandAt[0] + UsbGatewayDevice::kAnswerWaitMs - 200,
             qPrintable(QString::number(messagesAt[1])));
    QVERIFY2(commandAt[1] >= messagesAt[1] + UsbGatewayDevice::kPauseMs - 150,
             qPrintable(QString::number(commandAt[1])));
    QVERIFY2(messagesAt[2] >= commandAt[1] + UsbGatewayDevice::kAnswerWaitMs - 200,
             qPrintable(QString::number(messagesAt[2])));
    QVERIFY(!f.conn.isOpening());
    QVERIFY(opened.accepted);
    QVERIFY(opened.portOpen);
    QVERIFY(opened.connected);
    QCOMPARE(f.conn.openPortName(), gw.path());
    QCOMPARE(f.texts(), (QStringList{"串口打开成功, 开始设置总线..",
                                     "总线设置成功, 正在打开总线...", "总线打开成功!"}));
    QCOMPARE(f.messages[0].just, true);
    QCOMPARE(f.messages[1].just, true);
    QCOMPARE(f.messages[2].just, false);
    // Compared as spaced hex, so a failure prints readable bytes.
    QCOMPARE(gw.received().toHex(' '),
             (hex("0A 01 01 02 1C 00 00 00 00 00 00 00 00 00 00 00 00 00") +
              hex("0A 01 03 02 01 00 00 00 00 00 00 00 00 00 00 00 00 00"))
                 .toHex(' '));

    // Waits out the debounce, so the close press is accepted.
    QTest::qWait(UsbGatewayDevice::kDebounceMs + 20);
    f.messages.clear();
    // With the bus open, a press closes it: the bus close is reported first, then the port.
    const UsbGatewayDevice::OpenState closed = f.press("USB-CAN", gw.path());
    QVERIFY(closed.accepted);
    QVERIFY(!closed.portOpen);
    QVERIFY(!closed.connected);
    QVERIFY(f.conn.openPortName().isEmpty());
    QVERIFY(!f.conn.port().isOpen());
    QCOMPARE(f.texts(), (QStringList{"关闭总线: 成功!", "串口已关闭!"}));
    // Retried because the close command may reach the gateway's thread after press() returns.
    QTRY_COMPARE(gw.received().size(), 3 * kUsbDevMsgSize);
    QVERIFY(gw.received().endsWith(busCloseCommand()));
}

void TstUsbDevice::openFailures_data()
{
    QTest::addColumn<bool>("prompt");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QByteArray>("cfgAnswer");
    QTest::addColumn<QByteArray>("openAnswer");
    QTest::addColumn<QString>("lastMessage");
    QTest::addColumn<int>("commandsSent");
    QTest::addColumn<bool>("connected");

    // "=" stands for the echo of the command, "-" for one byte less. The window's timing
    // judges each answer after its whole wait; the prompt one as soon as the echo is in.
    for (const bool prompt : {false, true}) {
        const char *mode = prompt ? "prompt" : "window";
        auto row = [&](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", mode, name) << prompt;
        };
        // An unknown rate fails before anything is written, so no command is sent.
        row("illegal bit rate") << "33K" << QByteArray("=") << QByteArray("=")
                                << QStringLiteral("比特率设置非法: (33K)") << 0 << false;
        // An empty answer leaves the gateway silent, and the step times out after one command.
        row("bit rate: no answer") << "1M" << QByteArray() << QByteArray("=")
                                   << QStringLiteral("总线设置超时!") << 1 << false;
        // One byte short is a mismatch, not a timeout.
        row("bit rate: 17 of 18 bytes") << "1M" << QByteArray("-") << QByteArray("=")
                                        << QStringLiteral("总线设置不一致!") << 1 << false;
        // Different bytes shorter than a command are also a mismatch.
        row("bit rate: other bytes") << "1M" << hex("0A 01 01 02 14 01") << QByteArray("=")
                                     << QStringLiteral("总线设置不一致!") << 1 << false;
        row("bus open: no answer") << "1M" << QByteArray("=") << QByteArray()
                                   << QStringLiteral("打开总线超时!") << 2 << false;
        row("bus open: wrong answer") << "1M" << QByteArray("=") << QByteArray("-")
                                      << QStringLiteral("总线打开失败!") << 2 << false;
        // Bytes ahead of each echo are skipped, including a stray 0A that looks like the start of
        // a command, and the open still succeeds.
        row("junk before the echoes") << "1M" << hex("FF 00 0A") + "=" << hex("55") + "="
                                      << QStringLiteral("总线打开成功!") << 2 << true;
    }
}

void TstUsbDevice::openFailures()
{
    QFETCH(bool, prompt);
    QFETCH(QString, rate);
    QFETCH(QByteArray, cfgAnswer);
    QFETCH(QByteArray, openAnswer);
    QFETCH(QString, lastMessage);
    QFETCH(int, commandsSent);
    QFETCH(bool, connected);

    FakeGateway gw;
    gw.setAnswer([=](const QByteArray &c) -> QByteArray {
        // Byte 2 of the command tells the bit-rate command from the bus-open one. A plan ending in
        // '=' returns its prefix and then the echo: hex("55") + "=" gives 55 followed by the
        // command.
        const QByteArray plan = c[2] == char(FUNC_SUB_BITRATE) ? cfgAnswer : openAnswer;
        if (plan.endsWith('=')) return plan.chopped(1) + c;
        if (plan == "-") return c.left(c.size() - 1);
        return plan;
    });
    Fixture f;
    f.g.g_CanBitRate = rate;
    QElapsedTimer t;
    t.start();
    UsbGatewayDevice::OpenState state;
    if (prompt) {
        f.conn.setTiming(UsbGatewayDevice::Timing{0, true});
        // open() starts the sequence without a button press and reports through the same
        // openFinished signal.
        f.conn.open(gw.path());
        QTRY_VERIFY_WITH_TIMEOUT(f.finished.has_value(), 10000);
        state = *f.finished;
        QCOMPARE(f.conn.state(), connected ? GatewayDevice::Open : GatewayDevice::Closed);
        // Two echoed commands without pauses: well inside one answer wait.
        if (connected)
            QVERIFY2(t.elapsed() < UsbGatewayDevice::kAnswerWaitMs,
                     qPrintable(QString::number(t.elapsed())));
    } else {
        // Window mode goes through the button, with an empty row text.
        state = f.press("", gw.path());
    }
    QVERIFY(state.accepted);
    // value() gives an empty string, instead of asserting, when no message was shown.
    QCOMPARE(f.texts().value(f.texts().size() - 1), lastMessage);
    QCOMPARE(state.connected, connected);
    // Every failure also closes the port again, so portOpen matches connected.
    QCOMPARE(state.portOpen, connected);
    QCOMPARE(f.conn.port().isOpen(), connected);
    QCOMPARE(f.conn.openPortName().isEmpty(), !connected);
    // Counts the whole commands that reached the gateway, so no step after a failure was sent.
    QCOMPARE(gw.received().size(), commandsSent * kUsbDevMsgSize);
}

// A program's open judges the echo at once; frames the gateway sent right behind it, in the
// same read, are traffic for the first poll.
void TstUsbDevice::framesInTheEchoReadAreKept()
{
    FakeGateway gw;
    // Two received records: length 8, the identifier, the data, the gateway's time.
    QByteArray frames = hex("02 02");
    for (const quint32 id : {0x11u, 0x12u}) {
        // The identifier's 16-bit word is written low byte first.
        const quint16 w = pkt_std_id_t::make(id, false).word;
        frames += char(8) + QByteArray(1, char(w)) + char(w >> 8) + "ABCDEFGH" + hex("00 01");
    }
    gw.setAnswer(
        [=](const QByteArray &c) { return c[2] == char(FUNC_SUB_BITRATE) ? c : c + frames; });
    Fixture f;
    f.g.g_CanBitRate = QStringLiteral("1M");
    f.conn.setTiming(UsbGatewayDevice::Timing{0, true});
    std::vector<CanFrame> got;
    QObject::connect(&f.conn, &GatewayDevice::framesReceived, [&](const std::vector<CanFrame> &v) {
        got.insert(got.end(), v.begin(), v.end());
    });
    f.conn.open(gw.path());
    QTRY_VERIFY(f.finished.has_value());
    QVERIFY(f.finished->connected);
    // poll() runs on each retry; the comma operator makes the frame count the condition.
    QTRY_VERIFY((f.conn.poll(), got.size() >= 2));
    QCOMPARE(got.size(), size_t(2));
    QCOMPARE(got[0].id, 0x11u);
    QCOMPARE(got[1].id, 0x12u);
}

void TstUsbDevice::portStepFailures_data()
{
    QTest::addColumn<QString>("device");
    // The serial step fails three ways: no device, a path that does not exist, and a device that
    // opens but is not a terminal.
    QTest::newRow("row without device") << QString();
    QTest::newRow("missing device") << QStringLiteral("/dev/tvr-no-such-port");
    QTest::newRow("not a terminal") << QStringLiteral("/dev/null");
}

void TstUsbDevice::portStepFailures()
{
    QFETCH(QString, device);
    Fixture f;
    // Each failure returns 0 and shows exactly one message.
    QCOMPARE(f.conn.on_btnSerialOpen_pressed("USB (COM3)", device), 0);
    QCOMPARE(f.texts(), QStringList{"串口打开失败..."});
    QVERIFY(f.messages[0].just);
    QVERIFY(!f.conn.port().isOpen());
}

void TstUsbDevice::debounce()
{
    Fixture f;
    // With no device the press is accepted but fails, leaving one message.
    QVERIFY(f.conn.on_btnOpen_pressed("x", QString()).accepted);
    // A second press within kDebounceMs is dropped silently: the message count stays at 1.
    QVERIFY(!f.conn.on_btnOpen_pressed("x", QString()).accepted);
    QCOMPARE(f.messages.size(), 1);
    QTest::qWait(UsbGatewayDevice::kDebounceMs + 20);
    QVERIFY(f.conn.on_btnOpen_pressed("x", QString()).accepted);
    QCOMPARE(f.messages.size(), 2);
}

void TstUsbDevice::writesFailOnClosedPort()
{
    Fixture f;
    // Window close while not connected: the bus-close command is still written to the
    // closed port, and fails.
    QCOMPARE(f.conn.on_btnBusClose_pressed(), -1);
    QCOMPARE(f.texts().size(), 2);
    QVERIFY(f.texts()[0].startsWith(QStringLiteral("发送数据包失败: ")));
    // Longer than the prefix alone, so a reason text follows it.
    QVERIFY(f.texts()[0].size() > QStringLiteral("发送数据包失败: ").size());
    QCOMPARE(f.texts()[1], QStringLiteral("关闭总线: 失败!"));

    f.messages.clear();
    QCOMPARE(f.conn.on_btnBusOpen_pressed(), -1);
    QVERIFY(f.texts().value(0).startsWith(QStringLiteral("打开总线失败: ")));
    f.messages.clear();
    f.g.g_CanBitRate = QStringLiteral("1M");
    // A valid rate lets the configure step get as far as writing, so it fails on the port and not
    // on the rate.
    QCOMPARE(f.conn.on_btnBusCfg_pressed(), -1);
    QVERIFY(f.texts().value(0).startsWith(QStringLiteral("总线设置异常: ")));
}

void TstUsbDevice::readQueuesChunksAndHonoursFlags()
{
    FakeGateway gw;
    Fixture f;
    // Opened directly, without the staged open, so read_from_net sees raw bytes and no bus
    // commands are sent.
    f.conn.port().setPortName(gw.path());
    QVERIFY(f.conn.port().open());
    RecvQueue queue;
    // run and exitFlag are the flags read_from_net watches; calls counts how often it returned.
    std::atomic<int> run{1};
    std::atomic<int> exitFlag{0};
    std::atomic<int> calls{0};

    std::thread worker([&] {
        while (!exitFlag.load()) {
            if (run.load()) {
                f.conn.read_from_net(queue, run, exitFlag);
                ++calls;
            } else {
                QThread::msleep(10);
            }
        }
    });

    // Idle: the bounded wait keeps the thread from spinning.
    QTest::qWait(200);
    QCOMPARE(queue.size(), 0);
    // Fewer than 100 calls in 200 ms means each idle call takes 2 ms or more on average.
    QVERIFY2(calls.load() < 100, qPrintable(QString::number(calls.load())));

    QByteArray sent;
    for (int i = 0; i < 20; ++i) {
        // Twenty records 2 ms apart, so the worker picks them up in several chunks.
        const QByteArray block = rec_msg_gen(2, false, false, 8, "ABCDEFGH", false, {1, 2});
        gw.send(block);
        sent += block;
        QThread::msleep(2);
    }
    QByteArray got;
    // Drains the queue on each retry; an error item fails at once, since the bytes must arrive
    // whole and in order.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 std::vector<RecvItem> items;
                                 queue.takeUpTo(RecvQueue::kCapacity, items);
                                 for (const RecvItem &it : items) {
                                     if (!it.error.isEmpty()) return false;
                                     got += it.bytes;
                                 }
                                 return got.size() >= sent.size();
                             }()),
                             3000);
    // However the bytes were split into items, joined they equal what was sent.
    QCOMPARE(got, sent);

    // Flags dropped: the worker leaves within a few milliseconds.
    QElapsedTimer t;
    t.start();
    // The flags are cleared while the worker may be inside read_from_net, which must notice them
    // and return.
    run = 0;
    exitFlag = 1;
    worker.join();
    QVERIFY2(t.elapsed() < 50, qPrintable(QString::number(t.elapsed())));
    // With run cleared, a direct call reads nothing and returns 0.
    QCOMPARE(f.conn.read_from_net(queue, run, exitFlag), 0);
}

void TstUsbDevice::readReportsHangUp()
{
    FakeGateway gw;
    Fixture f;
    f.conn.port().setPortName(gw.path());
    QVERIFY(f.conn.port().open());
    RecvQueue queue;
    std::atomic<int> run{1};
    std::atomic<int> exitFlag{0};

    // Closing the master hangs up the host's side, which the next reads must detect.
    gw.closeMaster();
    QElapsedTimer t;
    t.start();
    int r = 0;
    while ((r = f.conn.read_from_net(queue, run, exitFlag)) == 0 && t.elapsed() < 2000) {
    }
    // 1 means a failure was queued.
    QCOMPARE(r, 1);
    std::vector<RecvItem> items;
    queue.takeUpTo(10, items);
    QCOMPARE(items.size(), size_t(1));
    // The failure is an item with no bytes and a non-empty error.
    QVERIFY(items[0].bytes.isEmpty());
    QVERIFY(!items[0].error.isEmpty());
    QVERIFY(recvFailedText(items[0].error).startsWith(QStringLiteral("接收数据包失败: ")));

    // The failure is queued once: later calls idle instead of reading a dead port in a loop.
    t.restart();
    QCOMPARE(f.conn.read_from_net(queue, run, exitFlag), 0);
    // Half of kFailedIdleMs allows for timers that fire early.
    QVERIFY(t.elapsed() >= UsbGatewayDevice::kFailedIdleMs / 2);
    QCOMPARE(queue.size(), 0);

    // A receive restart reads again; a closed port is an error too, not silence.
    f.conn.port().close();
    // After clearRecvBuffer the closed port is reported again, returning 1.
    f.conn.clearRecvBuffer();
    QCOMPARE(f.conn.read_from_net(queue, run, exitFlag), 1);
    QString error;
    // On a closed port bytesAvailable returns -1 and fills in an error text.
    QCOMPARE(f.conn.port().bytesAvailable(&error), qint64(-1));
    QVERIFY(!error.isEmpty());
}

void TstUsbDevice::readReportsPortGoneFromItsPath_data()
{
    // What happens to the link the port was opened by while the gateway's side of the pty
    // stays open (nothing hangs the port up): only a link that no longer leads to the opened
    // device means it is gone. A link renamed over by one to the same device is still it.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("gone");
    QTest::newRow("link removed") << "remove" << true;
    QTest::newRow("link to another pty") << "other" << true;
    QTest::newRow("link renewed, same pty") << "same" << false;
}

void TstUsbDevice::readReportsPortGoneFromItsPath()
{
    QFETCH(QString, change);
    QFETCH(bool, gone);
    FakeGateway gw;
    FakeGateway other;
    // A name unique to the process in the temp directory keeps parallel runs apart.
    const QByteArray link =
        QDir::temp()
            .filePath(QStringLiteral("tvr-usb-conn-%1").arg(QCoreApplication::applicationPid()))
            .toLocal8Bit();
    const QByteArray fresh = link + ".new";
    ::unlink(link.constData());
    // The port is opened through a symlink to the gateway's pty, so only the path changes below
    // and the device never does.
    QCOMPARE(::symlink(gw.path().toLocal8Bit().constData(), link.constData()), 0);
    Fixture f;
    f.conn.port().setPortName(QString::fromLocal8Bit(link));
    QVERIFY(f.conn.port().open());
    RecvQueue queue;
    std::atomic<int> run{1};
    std::atomic<int> exitFlag{0};
    // A first read with nothing pending returns 0, so the port is known healthy before the change.
    QCOMPARE(f.conn.read_from_net(queue, run, exitFlag), 0);

    if (change == QLatin1String("remove")) {
        QCOMPARE(::unlink(link.constData()), 0);
    } else {
        const QString target = change == QLatin1String("same") ? gw.path() : other.path();
        // The new link is made under another name and renamed over the old one, which replaces it
        // atomically, so the path is never missing in between.
        QCOMPARE(::symlink(target.toLocal8Bit().constData(), fresh.constData()), 0);
        QCOMPARE(::rename(fresh.constData(), link.constData()), 0);
    }
    QElapsedTimer t;
    t.start();
    int r = 0;
    // For the "same" row this runs the full second, with every call returning 0.
    while ((r = f.conn.read_from_net(queue, run, exitFlag)) == 0 && t.elapsed() < 1000) {
    }
    ::unlink(link.constData());
    QCOMPARE(r, gone ? 1 : 0);
    if (!gone) return;
    std::vector<RecvItem> items;
    queue.takeUpTo(10, items);
    QCOMPARE(items.size(), size_t(1));
    // The error is the system's text for ENODEV.
    QCOMPARE(items[0].error, qt_error_string(ENODEV));
    QCOMPARE(recvFailedText(items[0].error),
             QStringLiteral("接收数据包失败: ") + qt_error_string(ENODEV));
    // Reported once.
    QCOMPARE(f.conn.read_from_net(queue, run, exitFlag), 0);
    QCOMPARE(queue.size(), 0);
}

void TstUsbDevice::readWhileWriting()
{
    // The receive thread reads while the GUI thread writes bursts on the same port.
    FakeGateway gw;
    Fixture f;
    f.conn.port().setPortName(gw.path());
    QVERIFY(f.conn.port().open());
    RecvQueue queue;
    std::atomic<int> run{1};
    std::atomic<int> exitFlag{0};
    std::thread worker([&] {
        while (!exitFlag.load())
            f.conn.read_from_net(queue, run, exitFlag);
    });

    std::vector<quint32> ids(100);
    for (quint32 i = 0; i < 100; ++i)
        ids[i] = i;
    // One burst of 100 records.
    const QByteArray burst = rec_msg_gen(100, false, false, 8, "12345678", false, ids);
    QByteArray echoed;
    for (int i = 0; i < 50; ++i) {
        // Written from this thread while the worker reads the same port; 0 means success.
        QCOMPARE(f.conn.send_to_net(burst), 0);
        // The gateway returns only the first 300 bytes of each burst, so the reads and writes
        // differ in size.
        gw.send(burst.left(300));
        echoed += burst.left(300);
    }
    // All 50 full bursts reach the gateway.
    QTRY_COMPARE(gw.received().size(), 50 * burst.size());
    QByteArray got;
    QTRY_VERIFY(([&] {
        std::vector<RecvItem> items;
        queue.takeUpTo(RecvQueue::kCapacity, items);
        for (const RecvItem &it : items)
            got += it.bytes;
        return got.size() >= echoed.size();
    }()));
    exitFlag = 1;
    worker.join();
    QCOMPARE(got, echoed);
    // No message means neither a write nor a read reported a failure.
    QVERIFY(f.messages.isEmpty());
}

void TstUsbDevice::lateReadKeepsMessageWhole_data()
{
    QTest::addColumn<int>("idleMs"); // the worker polls the empty port this long after piece 1
    QTest::addColumn<int>("lateMs"); // then the next bytes wait this long before it reads them
    QTest::addColumn<QByteArray>("next");
    QTest::addColumn<QList<quint32>>("ids");
    // Records the decoder counts as lost.
    QTest::addColumn<qint64>("lost");

    // One record as the gateway sends it: status, identifier, 2-byte timestamp, one data byte.
    auto msg = [](quint32 id) {
        const quint16 w = pkt_std_id_t::make(id, false).word;
        return hex("02 01 01") + char(w) + char(w >> 8) + hex("00 04 05");
    };
    // The rest of "02 03 01 00 26 00 04 0A ...": records 0x131 and 0x132.
    const QByteArray rest = hex("01 20 26 05 0B 01 40 26 05 0C");
    // Bytes that were waiting when the worker got back are no pause, however late it was.
    QTest::newRow("rest waiting while the worker was held off")
        << 0 << 200 << rest + msg(0x140) << QList<quint32>{0x130, 0x131, 0x132, 0x140} << qint64(0);
    // The port seen idle past the deadline: the gateway cut the message.
    QTest::newRow("message cut, port idle")
        << 200 << 0 << msg(0x140) + msg(0x141) << QList<quint32>{0x130, 0x140, 0x141} << qint64(2);
    // A later read does not undo a cut that was already seen: the same two records are lost as in
    // the row above.
    QTest::newRow("message cut, port idle, then a late read")
        << 200 << 200 << msg(0x140) + msg(0x141) << QList<quint32>{0x130, 0x140, 0x141}
        << qint64(2);
}

void TstUsbDevice::lateReadKeepsMessageWhole()
{
    // A message split in two pieces, the second read well past the time the whole message
    // takes: only the port's observed idle time tells a cut from a receive thread that was
    // kept off the processor.
    QFETCH(int, idleMs);
    QFETCH(int, lateMs);
    QFETCH(QByteArray, next);
    QFETCH(QList<quint32>, ids);
    QFETCH(qint64, lost);

    FakeGateway gw;
    Fixture f;
    f.conn.port().setPortName(gw.path());
    QVERIFY(f.conn.port().open());
    // The receive buffer and the decoder start empty, so no earlier state affects the idle time.
    f.conn.clearRecvBuffer();
    f.conn.resetDecoder();
    RecvQueue queue;
    std::atomic<int> run{1};
    std::atomic<int> exitFlag{0};
    std::vector<CanFrame> frames;
    // Reads until an item is queued or 2 s pass, decodes at most one item, and returns its byte
    // count, or 0 if there was none.
    auto readOne = [&] {
        QElapsedTimer t;
        t.start();
        while (queue.size() == 0 && t.elapsed() < 2000)
            f.conn.read_from_net(queue, run, exitFlag);
        RecvItem item;
        if (queue.tryPop(item)) f.conn.decode(item, frames);
        return item.bytes.size();
    };

    gw.send(hex("02 03 01 00 26 00 04 0A"));
    // The first 8 bytes come in one read, after which the decoder holds an incomplete message.
    QCOMPARE(readOne(), 8);
    QVERIFY(f.conn.holdsInput());
    QElapsedTimer idle;
    idle.start();
    // Each poll of the empty port adds to the idle time that later marks a cut.
    while (idle.elapsed() < idleMs)
        QCOMPARE(f.conn.read_from_net(queue, run, exitFlag), 0);
    gw.send(next);
    // The bytes sit in the pty while the reader is held off; lateMs delays only the read, not the
    // sending.
    QThread::msleep(lateMs);
    QCOMPARE(readOne(), next.size());

    QList<quint32> got;
    for (const CanFrame &fr : frames)
        got << fr.id;
    QCOMPARE(got, ids);
    QCOMPARE(f.conn.decoderLosses().records, lost);
    // Nothing stays held after the second piece, whether the message was completed or dropped.
    QVERIFY(!f.conn.holdsInput());
}

void TstUsbDevice::mergedItemKeepsIdleTimeBeforeItsFirstBytes()
{
    // A backlog merges the rest of a message with the next one, read after a pause. The pause
    // lies between the two inside the item; before the item the rest was already waiting.
    Fixture f;
    RecvQueue queue;
    // Builds an item carrying the given idle time before its bytes.
    auto item = [](const QByteArray &bytes, qint64 idleMs) {
        RecvItem it;
        it.bytes = bytes;
        it.idleNs = idleMs * 1000000;
        return it;
    };
    const QByteArray next = hex("02 01 01 00 28 00 04 05"); // 0x140
    QVERIFY(queue.tryPush(item(hex("02 03 01 00 26 00 04 0A"), 0)));
    QVERIFY(queue.pushOrMerge(item(hex("01 20 26 05 0B 01 40 26 05 0C"), 0), 1));
    QVERIFY(queue.pushOrMerge(item(next, 200), 1));
    // Three pushes leave two items: the first piece, and the rest merged with the next message.
    QCOMPARE(queue.size(), 2);

    std::vector<CanFrame> frames;
    RecvItem it;
    while (queue.tryPop(it))
        f.conn.decode(it, frames);
    QList<quint32> got;
    for (const CanFrame &fr : frames)
        got << fr.id;
    // All four records decode and none is lost: the 200 ms pause lies inside the merged item, not
    // before its first bytes, so the rest is not taken as late.
    QCOMPARE(got, (QList<quint32>{0x130, 0x131, 0x132, 0x140}));
    QCOMPARE(f.conn.decoderLosses().records, qint64(0));
}

QTEST_GUILESS_MAIN(TstUsbDevice)
#include "tst_usb_device.moc"
