// Drives tvr-can-gwsim as the program would, with byte sequences written out by hand, so a
// fault in the simulator's own codecs shows here and not as a puzzling end-to-end failure.
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace
{

// The simulator process: start options, control lines, event lines.
class Sim
{
public:
    // Closes the simulator's stdin first and waits up to 3 s for it to exit on its own; only if it
    // is still running after that is it killed, with a further second to reap it.
    ~Sim()
    {
        m_p.closeWriteChannel();
        if (!m_p.waitForFinished(3000)) {
            m_p.kill();
            m_p.waitForFinished(1000);
        }
    }
    // Runs the executable named by TVR_GWSIM with stderr passed through to the test's own, so
    // simulator diagnostics show in the test log. Succeeds only once the process has started and a
    // line beginning "ready" has been read within 5 s; every line read up to that one stays in
    // m_seen for seen().
    bool start(const QStringList &args)
    {
        m_p.setProgram(qEnvironmentVariable("TVR_GWSIM"));
        m_p.setArguments(args);
        m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_p.start();
        return m_p.waitForStarted(5000) && !waitFor("ready", 5000).isEmpty();
    }
    // Control commands are one text line each on the simulator's stdin; the newline ends the
    // command.
    void send(const QByteArray &line) { m_p.write(line + '\n'); }
    // The first event line starting with prefix; lines before it are consumed.
    QByteArray waitFor(const QByteArray &prefix, int ms = 3000)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            while (m_p.canReadLine()) {
                const QByteArray line = m_p.readLine().trimmed();
                m_seen.append(line);
                if (line.startsWith(prefix)) return line;
            }
            // The remaining budget is recomputed after each wait, so several partial reads still
            // add up to at most ms overall.
            const qint64 left = ms - t.elapsed();
            if (left <= 0 || !m_p.waitForReadyRead(int(left))) return {};
        }
    }
    // An event line already read (start() reads up to "ready").
    QByteArray seen(const QByteArray &prefix) const
    {
        for (const QByteArray &line : m_seen) {
            if (line.startsWith(prefix)) return line;
        }
        return {};
    }
    // Value of key= in an event line.
    static QByteArray field(const QByteArray &line, const QByteArray &key)
    {
        for (const QByteArray &f : line.split(' ')) {
            if (f.startsWith(key + '=')) return f.mid(key.size() + 1);
        }
        return {};
    }

private:
    // Holds the simulator's stdin, stdout and exit state for the lifetime of one test row.
    QProcess m_p;
    // Every trimmed stdout line read by waitFor(), kept so seen() can look back at them.
    QList<QByteArray> m_seen;
};

// The program's end of the pty.
class Port
{
public:
    ~Port()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    // O_NONBLOCK makes read() return EAGAIN instead of blocking, so read() can enforce its own
    // deadline with poll(); O_NOCTTY keeps the pty from becoming the test's controlling terminal.
    bool open(const QByteArray &path)
    {
        m_fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t;
        // If open() failed, the || stops before tcgetattr is called on a negative descriptor.
        if (m_fd < 0 || ::tcgetattr(m_fd, &t) != 0) return false;
        ::cfmakeraw(&t);
        // Raw mode turns off echo, line buffering and newline translation, so every byte written
        // arrives unchanged and binary gateway messages containing 0x0A or 0x0D are not altered.
        return ::tcsetattr(m_fd, TCSANOW, &t) == 0;
    }
    void write(const QByteArray &bytes)
    {
        // The whole buffer must go out in one write(); a short write fails the test row.
        QCOMPARE(::write(m_fd, bytes.constData(), bytes.size()), bytes.size());
    }
    // Reads until 'want' bytes arrived or ms passed; *failed tells a read error or EOF.
    // arrivalMs gets the time of each chunk read, in ms since the call.
    QByteArray read(int ms, int want = 1 << 30, bool *failed = nullptr,
                    QList<qint64> *arrivalMs = nullptr)
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        // With the default want of 1 << 30 the loop practically always runs until ms has passed,
        // which is how callers check that nothing more arrives.
        while (got.size() < want && t.elapsed() < ms) {
            pollfd p = {m_fd, POLLIN, 0};
            ::poll(&p, 1, int(ms - t.elapsed()));
            char buf[4096];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, n);
                if (arrivalMs) arrivalMs->append(t.elapsed());
            } else if (n == 0 || errno != EAGAIN) {
                // *failed is only ever set, never cleared, so callers must set it to false
                // beforehand.
                if (failed) *failed = true;
                break;
            }
        }
        return got;
    }

private:
    int m_fd = -1;
};

// A received frame as the program's decoder should see it, with the raw timestamp field.
struct RxRecord {
    // Set for records with status bit 0x40; such records carry no identifier or data worth
    // checking and only their presence is recorded.
    bool internal = false;
    bool ext = false, rmt = false;
    quint32 id = 0;
    // Stays -1 for internal records.
    int ts = -1; // 16-bit value in the first frame record, else the 8-bit delta
    // True only for the first non-internal record of a message, the only one with a 2-byte
    // timestamp.
    bool ts16 = false;
    // Exactly d_len bytes, the low four bits of the status byte.
    QByteArray data;
};

// Gateway record messages, decoded by the layout alone: 02 n, then per record status,
// identifier word (id*32 / id*8, little-endian), timestamp (2 bytes first, then 1), d_len bytes.
QList<QList<RxRecord>> decodeGatewayMessages(const QByteArray &b, bool *ok)
{
    // One inner list per 0x02 message, records in the order they appear.
    QList<QList<RxRecord>> msgs;
    int p = 0;
    *ok = true;
    // Bounds check for the next n bytes; every read of an identifier, timestamp or data goes
    // through it first.
    auto need = [&](int n) { return p + n <= b.size(); };
    while (p < b.size()) {
        // Each message must begin with 0x02 followed by a record count; anything else, including a
        // lone trailing byte, stops decoding with *ok false and the messages decoded up to then.
        if (!need(2) || quint8(b[p]) != 0x02) {
            *ok = false;
            return msgs;
        }
        const int n = quint8(b[p + 1]);
        p += 2;
        QList<RxRecord> recs;
        // Internal records leave first set, so a message opening with them still gives its first
        // frame record the 2-byte timestamp.
        bool first = true;
        for (int i = 0; i < n; ++i) {
            if (!need(1)) {
                *ok = false;
                return msgs;
            }
            const quint8 st = quint8(b[p++]);
            RxRecord r;
            const int dlen = st & 0x0F;
            if (st & 0x40) {
                r.internal = true;
                // An internal record is stepped over as 2 bytes plus its data length, without
                // reading an identifier or timestamp.
                p += 2 + dlen;
                recs.append(r);
                continue;
            }
            r.ext = st & 0x20;
            r.rmt = st & 0x10;
            const int idSize = r.ext ? 4 : 2;
            // The record needs its identifier, a 2- or 1-byte timestamp and its data to be present
            // in full; a message cut short fails decoding instead of reading past the buffer.
            if (!need(idSize + (first ? 2 : 1) + dlen)) {
                *ok = false;
                return msgs;
            }
            quint32 w = 0;
            // Little-endian assembly: byte k adds bits 8k..8k+7. For a standard identifier 0x7FF
            // the word is 0x7FF * 32 = 0xFFE0, sent as E0 FF, and w >> 5 gives 0x7FF back;
            // extended identifiers use four bytes and a shift of 3.
            for (int k = 0; k < idSize; ++k)
                w |= quint32(quint8(b[p + k])) << (8 * k);
            p += idSize;
            r.id = r.ext ? w >> 3 : w >> 5;
            r.ts16 = first;
            // The first frame record takes two little-endian bytes (bytes 34 12 give 0x1234),
            // later records one byte, the step from the frame before.
            r.ts = first ? quint8(b[p]) | (quint8(b[p + 1]) << 8) : quint8(b[p]);
            p += first ? 2 : 1;
            first = false;
            r.data = b.mid(p, dlen);
            p += dlen;
            recs.append(r);
        }
        msgs.append(recs);
    }
    return msgs;
}

// Blanks are removed first so byte sequences in the tests can be written in spaced pairs.
QByteArray fromHex(const char *s)
{
    return QByteArray::fromHex(QByteArray(s).replace(' ', ""));
}

// A loopback UDP receiver with a large buffer that keeps the kernel's arrival time of each
// datagram, so timing checks do not depend on when this process got around to reading.
class StampedRx
{
public:
    // One datagram's payload and its kernel receive time in nanoseconds, 0 if no timestamp came
    // with it.
    struct Dgram {
        QByteArray data;
        qint64 ns = 0;
    };
    ~StampedRx()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    // Binds to an ephemeral loopback port, read back with getsockname() so address() can hand it
    // to the simulator as a to= target. Setting options on a failed socket simply fails; the m_fd
    // check below still reports the failure.
    bool open()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // 16 MiB lets hundreds of back-to-back datagrams queue in the kernel while receive() is
        // not yet reading, so a burst is not lost.
        const int buf = 16 * 1024 * 1024, one = 1;
        // FORCE passes the system's cap when running as root.
        if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &buf, sizeof buf) != 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
        ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return false;
        m_port = ntohs(a.sin_port);
        return true;
    }
    QByteArray address() const { return "127.0.0.1:" + QByteArray::number(m_port); }
    // Datagrams until 'want' have come or ms passed.
    QList<Dgram> receive(int want, int ms)
    {
        QList<Dgram> got;
        QElapsedTimer t;
        t.start();
        while (got.size() < want && t.elapsed() < ms) {
            pollfd p = {m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(ms - t.elapsed())) <= 0) continue;
            // Large enough for every datagram in these tests, the largest being a 100-record
            // stream datagram of 1300 bytes.
            char buf[2048];
            char ctrl[256];
            iovec iov = {buf, sizeof buf};
            msghdr mh = {};
            mh.msg_iov = &iov;
            mh.msg_iovlen = 1;
            mh.msg_control = ctrl;
            mh.msg_controllen = sizeof ctrl;
            const ssize_t n = ::recvmsg(m_fd, &mh, 0);
            if (n < 0) continue;
            Dgram d;
            d.data = QByteArray(buf, qsizetype(n));
            for (cmsghdr *c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec ts;
                    std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                    // A timespec turns into one nanosecond count, so differences between datagrams
                    // are plain subtraction; 60 ms is 60 000 000.
                    d.ns = qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
                }
            }
            got.append(d);
        }
        return got;
    }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

// The frame numbers carried by 13-byte records made with data=seq len=8 (the low 32 bits
// of the big-endian number); false on a record that is not such a record.
bool seqNumbers(const QByteArray &dgram, QList<quint32> *out)
{
    // A datagram must consist of whole 13-byte records; an empty one or a leftover partial record
    // fails at once.
    if (dgram.isEmpty() || dgram.size() % 13) return false;
    for (int p = 0; p < dgram.size(); p += 13) {
        // Byte 0 must be 0x08, the value these records carry when made with len=8.
        if (quint8(dgram[p]) != 0x08) return false;
        quint32 v = 0;
        // Bytes 9..12 are read big-endian: 00 00 01 2C gives 300. Numbers from records before a
        // failing one have already been appended to *out.
        for (int k = 9; k < 13; ++k)
            v = (v << 8) | quint8(dgram[p + k]);
        out->append(v);
    }
    return true;
}

// A fixed command the USB simulator reports as kind=bus-open and, without other answer rules,
// echoes back byte for byte; the reopen and stall tests rely on that echo.
const QByteArray kBusOpen = fromHex("0A 01 03 02 01 00 00 00 00 00 00 00 00 00 00 00 00 00");

} // namespace

// QtTest runs each private slot as a test; a slot with a matching _data slot runs once per row
// added there, the row's values taken with QFETCH.
class TstSimGwsim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void usbCommandAnswer_data();
    void usbCommandAnswer();
    void usbBurstDecode_data();
    void usbBurstDecode();
    void usbLoopbackOnlyEchoFrames();
    void usbStreamLayoutAndTimestamps();
    void usbClosePtyWhileStreaming();
    void usbClosePtyWays_data();
    void usbClosePtyWays();
    void usbStreamStrayBytes();
    void usbReopenPty_data();
    void usbReopenPty();
    void usbStallHoldsAnswer();
    void usbStallHoldsStream();
    void commandErrors_data();
    void commandErrors();
    void ethDiscovery_data();
    void ethDiscovery();
    void ethManagement_data();
    void ethManagement();
    void ethFrames();
    void ethBurstShape_data();
    void ethBurstShape();
    void ethStallPausesStream();
    void tftpWrite_data();
    void tftpWrite();
    void tftpProbe();
};

void TstSimGwsim::initTestCase()
{
    // Every test starts the simulator from this variable, so a wrong path fails here once instead
    // of in each test.
    QVERIFY2(QFile::exists(qEnvironmentVariable("TVR_GWSIM")), "TVR_GWSIM must name the simulator");
}

// ---- USB ----------------------------------------------------------------------------

// Starts the USB simulator and opens its pty as the program would.
static bool startUsb(Sim &sim, Port &port, const QStringList &extra = {})
{
    // The pty's path comes from the "pty <path>" line, which start() has already read on its way
    // to "ready", hence seen() rather than waitFor(); mid(4) drops the "pty " prefix.
    return sim.start(QStringList{"--usb"} + extra) && port.open(sim.seen("pty ").mid(4));
}

void TstSimGwsim::usbCommandAnswer_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QByteArray>("expected");
    // A non-zero value makes the test first check that the port stays silent for that many
    // milliseconds.
    QTest::addColumn<int>("quietMs"); // nothing may arrive before this

    // The command the test sends; the rows say what the simulator should answer to it, depending
    // on --answer.
    const QByteArray cmd = fromHex("0A 01 01 02 1C 00 00 00 00 00 00 00 00 00 00 00 00 00");
    QTest::newRow("echo") << "mode=echo" << cmd << 0;
    QTest::newRow("17 of 18") << "mode=short" << cmd.left(17) << 0;
    QTest::newRow("junk first") << "mode=junk junk=FF00" << fromHex("FF00") + cmd << 0;
    QTest::newRow("other bytes") << "mode=other bytes=0A01030201" << fromHex("0A01030201") << 0;
    QTest::newRow("silent") << "mode=none" << QByteArray() << 0;
    QTest::newRow("late") << "mode=echo delay=400" << cmd << 250;
    // The rule applies only to bus-open commands, so this bitrate command still gets the default
    // echo.
    QTest::newRow("other kind untouched") << "kind=bus-open mode=none" << cmd << 0;
}

void TstSimGwsim::usbCommandAnswer()
{
    QFETCH(QString, answer);
    QFETCH(QByteArray, expected);
    QFETCH(int, quietMs);
    Sim sim;
    Port port;
    QVERIFY(startUsb(sim, port, {"--answer", answer}));
    const QByteArray cmd = fromHex("0A 01 01 02 1C 00 00 00 00 00 00 00 00 00 00 00 00 00");
    port.write(cmd);
    // The simulator must have decoded the command, not just received it, before the answer is
    // checked.
    QCOMPARE(sim.waitFor("cmd"), "cmd hex=" + cmd.toHex().toUpper() + " kind=bitrate rate=500K");
    if (quietMs) QCOMPARE(port.read(quietMs), QByteArray());
    // Reading up to one byte more than expected means the full wait runs and any extra byte makes
    // the comparison fail. When no answer is expected, 300 ms of silence is checked; otherwise up
    // to 1500 ms are allowed.
    QCOMPARE(port.read(expected.isEmpty() ? 300 : 1500, int(expected.size()) + 1), expected);
}

void TstSimGwsim::usbBurstDecode_data()
{
    QTest::addColumn<QByteArray>("burst");
    QTest::addColumn<QByteArray>("event");

    // The simulator reports what it decoded; the ids, flags and data here are the values that the
    // hand-written bytes should decode to.
    QTest::newRow("std data") << fromHex("02 01 03 60 24 11 22 33")
                              << QByteArray(
                                     "burst n=1 ext=0 rmt=0 len=3 echo=0 ids=123 data=112233");
    QTest::newRow("std echo") << fromHex("02 01 03 61 24 11 22 33")
                              << QByteArray(
                                     "burst n=1 ext=0 rmt=0 len=3 echo=1 ids=123 data=112233");
    QTest::newRow("ext remote") << fromHex("02 01 30 28 1A 09 00")
                                << QByteArray(
                                       "burst n=1 ext=1 rmt=1 len=0 echo=0 ids=00012345 data=");
    QTest::newRow("two, no data") << fromHex("02 02 00 E1 FF 00 01 00")
                                  << QByteArray(
                                         "burst n=2 ext=0 rmt=0 len=0 echo=1 ids=7FF,000 data=");
    QTest::newRow("mixed records")
        << fromHex("02 02 03 60 24 11 22 33 30 28 1A 09 00")
        << QByteArray("burst n=2 ext=0,1 rmt=0,1 len=3,0 echo=0 ids=123,00012345 data=112233,");
}

// Each burst arrives in two writes cut inside a record, as a serial driver may deliver it.
void TstSimGwsim::usbBurstDecode()
{
    QFETCH(QByteArray, burst);
    QFETCH(QByteArray, event);
    Sim sim;
    Port port;
    QVERIFY(startUsb(sim, port));
    // Cutting after three bytes splits the first record, so the simulator must keep a partial
    // record across reads.
    port.write(burst.left(3));
    QTest::qWait(50);
    port.write(burst.mid(3));
    QCOMPARE(sim.waitFor("burst"), event);
    sim.send("stats");
    const QByteArray stats = sim.waitFor("stats");
    // Zero junk bytes and exactly one burst show that the two writes were joined into one burst,
    // with nothing thrown away.
    QCOMPARE(Sim::field(stats, "junk-rx"), "0");
    QCOMPARE(Sim::field(stats, "bursts-rx"), "1");
}

void TstSimGwsim::usbLoopbackOnlyEchoFrames()
{
    Sim sim;
    Port port;
    QVERIFY(startUsb(sim, port, {"--loopback", "mode=echo"}));
    port.write(fromHex("02 01 03 60 24 11 22 33")); // echo bit clear: not looped
    // Waiting for the burst event means the simulator has handled this burst before the 200 ms
    // silence check, so a late loopback would not be missed.
    QVERIFY(!sim.waitFor("burst").isEmpty());
    QCOMPARE(port.read(200), QByteArray());

    port.write(fromHex("02 02 00 E1 FF 00 01 00")); // two frames with the echo bit
    // 2 header bytes, then 5 for the first record (status, 2-byte identifier, 2-byte timestamp)
    // and 4 for the second (1-byte timestamp), neither having data.
    const QByteArray back = port.read(1500, 2 + 5 + 4);
    bool ok = false;
    const auto msgs = decodeGatewayMessages(back, &ok);
    QVERIFY2(ok, back.toHex().constData());
    QCOMPARE(msgs.size(), 1);
    QCOMPARE(msgs[0].size(), 2);
    QCOMPARE(msgs[0][0].id, 0x7FFu);
    QCOMPARE(msgs[0][1].id, 0x000u);
    QVERIFY(msgs[0][0].ts16 && !msgs[0][1].ts16);
    // The second record's timestamp is a delta; zero would mean both frames were stamped at the
    // same instant.
    QVERIFY(msgs[0][1].ts > 0); // the second frame follows the first on the bus
}

// Internal records open every message here, the counter wraps between messages, and the
// writes are cut at random places: the bytes must still form exactly these messages.
void TstSimGwsim::usbStreamLayoutAndTimestamps()
{
    Sim sim;
    Port port;
    QVERIFY(startUsb(sim, port));
    // Ten frames starting at identifier 0x7FE with a timestamp counter 36 ticks short of wrapping
    // at 65536, sent in pieces split at random points with a seeded generator so any failure can
    // be reproduced.
    sim.send("stream count=10 rate=max per-msg=4 inner=4 inner-len=2 tick=65500 ts-step=20 "
             "id=7FE id-step=1 len=3 data=seq split=random pieces=4 pause=3 seed=7");
    QCOMPARE(sim.waitFor("ok"), "ok stream");
    const QByteArray done = sim.waitFor("stream-done");
    QCOMPARE(Sim::field(done, "frames"), "10");
    // Four frames per message give 4 + 4 + 2 frames, hence three messages.
    QCOMPARE(Sim::field(done, "msgs"), "3");
    // The simulator reports the total it wrote, so the read can stop as soon as all bytes are in
    // and the size check shows nothing is missing.
    const QByteArray bytes = port.read(2000, Sim::field(done, "bytes").toInt());
    QCOMPARE(bytes.size(), Sim::field(done, "bytes").toInt());

    bool ok = false;
    const auto msgs = decodeGatewayMessages(bytes, &ok);
    QVERIFY2(ok, bytes.toHex().constData());
    QCOMPARE(msgs.size(), 3);
    int k = 0;
    for (int m = 0; m < msgs.size(); ++m) {
        QVERIFY(msgs[m].first().internal);
        bool first = true;
        for (const RxRecord &r : msgs[m]) {
            if (r.internal) continue;
            // 11-bit identifiers wrap: at k = 2, 0x7FE + 2 = 0x800 is masked to 0x000.
            QCOMPARE(r.id, quint32((0x7FE + k) & 0x7FF));
            // data=seq with len=3 puts the low bytes of the big-endian frame number in the record:
            // 00 00 k.
            QCOMPARE(r.data, QByteArray(1, 0) + QByteArray(1, 0) + QByteArray(1, char(k)));
            QCOMPARE(r.ts16, first);
            // A message's first frame carries the absolute counter, wrapped to 16 bits; a message
            // opening with k = 4 gives 65500 + 80 = 65580, expected as 65580 & 0xFFFF = 44. Later
            // frames carry the step, 20.
            QCOMPARE(r.ts, first ? (65500 + 20 * k) & 0xFFFF : 20);
            first = false;
            ++k;
        }
    }
    QCOMPARE(k, 10);
}

void TstSimGwsim::usbClosePtyWhileStreaming()
{
    Sim sim;
    Port port;
    QVERIFY(startUsb(sim, port));
    // The stream is long enough, at 2000 frames per second, to still be running when close-after
    // stops it at the 20th frame.
    sim.send("stream count=100000 rate=2000 close-after=20");
    const QByteArray stopped = sim.waitFor("stream-stopped");
    // bytes and ms vary between runs and are copied from the line itself, so only frames, msgs,
    // reason and the field order are checked exactly.
    QCOMPARE(stopped, "stream-stopped frames=20 msgs=20 bytes=" + Sim::field(stopped, "bytes") +
                          " ms=" + Sim::field(stopped, "ms") + " reason=close-after");
    QCOMPARE(sim.waitFor("pty-closed"), "pty-closed frames-sent=20");
    bool failed = false;
    // The simulator has closed its end, so the read must end with an error or end of file well
    // before 1000 ms; received bytes are not examined here.
    port.read(1000, 1 << 30, &failed);
    QVERIFY(failed); // the program's read must see the port go away
}

void TstSimGwsim::usbClosePtyWays_data()
{
    QTest::addColumn<QByteArray>("close");
    QTest::addColumn<bool>("hungUp"); // the program's reads fail
    // Whether the --link symlink still exists after the close.
    QTest::addColumn<bool>("linked"); // the link is still there

    QTest::newRow("everything") << QByteArray("close-pty") << true << false;
    QTest::newRow("slave kept") << QByteArray("close-pty slave=keep") << true << true;
    QTest::newRow("master held") << QByteArray("close-pty master=held") << false << false;
}

// The ways a gateway's side goes away: a pulled cable, a peer that closes only its master,
// and one whose master stays open elsewhere, which never hangs the port up.
void TstSimGwsim::usbClosePtyWays()
{
    QFETCH(QByteArray, close);
    QFETCH(bool, hungUp);
    QFETCH(bool, linked);
    // The symlink is made in a fresh temporary directory, so rows never share or reuse a path.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray link = QFile::encodeName(dir.filePath("gw-usb"));
    Sim sim;
    QVERIFY(sim.start({"--usb", "--link", link}));
    Port port;
    QVERIFY(port.open(link));
    sim.send(close);
    QCOMPARE(sim.waitFor("ok"), "ok close-pty");
    QVERIFY(!sim.waitFor("pty-closed").isEmpty());
    bool failed = false;
    // No bytes may arrive in either case; failed then tells a hung-up port from one that just
    // stays quiet.
    QVERIFY(port.read(300, 1 << 30, &failed).isEmpty());
    QCOMPARE(failed, hungUp);
    QCOMPARE(QFileInfo(QString::fromLocal8Bit(link)).isSymLink(), linked);

    // Each way of closing must leave a pty that reopen-pty accepts.
    sim.send("reopen-pty");
    QCOMPARE(sim.waitFor("ok"), "ok reopen-pty");
}

void TstSimGwsim::usbStreamStrayBytes()
{
    Sim sim;
    Port port;
    QVERIFY(startUsb(sim, port));
    // Each frame is its own 8-byte message (2 header, status, 2-byte id, 2-byte timestamp, 1 data
    // byte); two stray bytes FF FE are written after every second message.
    sim.send("stream count=4 rate=max id=100 id-step=1 len=1 data=seq stray=FFFE stray-every=2");
    const QByteArray done = sim.waitFor("stream-done");
    QCOMPARE(Sim::field(done, "frames"), "4");
    const QByteArray bytes = port.read(2000, Sim::field(done, "bytes").toInt());
    QCOMPARE(bytes.size(), Sim::field(done, "bytes").toInt());
    // Messages of 8 bytes; the stray bytes follow every second one in its write.
    QCOMPARE(bytes.size(), 4 * 8 + 2 * 2);
    // The first stray pair follows messages 1 and 2 (offset 2 * 8 = 16); the second follows
    // messages 3 and 4, at 16 + 2 + 16 = 34.
    QCOMPARE(bytes.mid(16, 2), QByteArray::fromHex("FFFE"));
    QCOMPARE(bytes.mid(34, 2), QByteArray::fromHex("FFFE"));
    bool ok = false;
    // With both stray pairs cut out, the remaining 32 bytes must decode as four clean messages.
    const auto msgs = decodeGatewayMessages(bytes.left(16) + bytes.mid(18, 16), &ok);
    QVERIFY(ok);
    QCOMPARE(msgs.size(), 4);
    QCOMPARE(msgs[3][0].id, quint32(0x103));
}

void TstSimGwsim::usbReopenPty_data()
{
    QTest::addColumn<QByteArray>("close"); // how the first pty goes away

    QTest::newRow("close-pty") << QByteArray("close-pty");
    // Closing through a running stream must leave the same state as an explicit close-pty.
    QTest::newRow("stream close-after") << QByteArray("stream count=1000 rate=500 close-after=5");
}

// A replugged cable: the old port stays dead, the link names a new pty that answers and
// streams like the first one.
void TstSimGwsim::usbReopenPty()
{
    QFETCH(QByteArray, close);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray link = QFile::encodeName(dir.filePath("gw-usb"));
    Sim sim;
    QVERIFY(sim.start({"--usb", "--link", link}));
    Port oldPort;
    QVERIFY(oldPort.open(link));
    sim.send("reopen-pty");
    // A reopen with no closed pty must be refused without disturbing the open one.
    QVERIFY(sim.waitFor("error").startsWith("error reopen-pty no pty was closed"));
    sim.send(close);
    QVERIFY(!sim.waitFor("pty-closed").isEmpty());
    bool failed = false;
    oldPort.read(1000, 1 << 30, &failed);
    QVERIFY(failed);

    sim.send("reopen-pty");
    QCOMPARE(sim.waitFor("ok"), "ok reopen-pty");
    // After a reopen the simulator reports the new pty and then the updated link, in that order.
    const QByteArray pty = sim.waitFor("pty ").mid(4);
    QCOMPARE(sim.waitFor("link "), "link " + link);
    // The symlink must now point at the new pty, so opening the same path reaches it.
    QCOMPARE(QFile::symLinkTarget(link), QString::fromUtf8(pty));
    Port port;
    QVERIFY(port.open(link));
    port.write(kBusOpen);
    QCOMPARE(sim.waitFor("cmd"), "cmd hex=" + kBusOpen.toHex().toUpper() + " kind=bus-open");
    // The new pty answers commands like the first, here the default echo of bus-open.
    QCOMPARE(port.read(1500, int(kBusOpen.size())), kBusOpen);

    // Without per-msg= every frame is its own message, as the loop below expects.
    sim.send("stream count=10 rate=max id=100 id-step=1 len=2 data=seq");
    const QByteArray done = sim.waitFor("stream-done");
    QCOMPARE(Sim::field(done, "frames"), "10");
    const QByteArray bytes = port.read(2000, Sim::field(done, "bytes").toInt());
    bool ok = false;
    const auto msgs = decodeGatewayMessages(bytes, &ok);
    QVERIFY2(ok, bytes.toHex().constData());
    QCOMPARE(msgs.size(), 10);
    for (int k = 0; k < msgs.size(); ++k) {
        QCOMPARE(msgs[k].size(), 1);
        QCOMPARE(msgs[k][0].id, quint32(0x100 + k));
        // len=2 with data=seq gives the low two bytes of the frame number: 00 k.
        QCOMPARE(msgs[k][0].data, QByteArray(1, 0) + QByteArray(1, char(k)));
    }

    sim.send("reopen-pty");
    // A second reopen while the new pty is open must be refused and name the pty in use.
    QCOMPARE(sim.waitFor("error"), "error reopen-pty pty " + pty + " is still open");
    failed = false;
    oldPort.read(200, 1 << 30, &failed);
    QVERIFY(failed); // the old descriptor does not come back, even if the number is reused
}

void TstSimGwsim::usbStallHoldsAnswer()
{
    Sim sim;
    Port port;
    QVERIFY(startUsb(sim, port));
    // A stall holds back output for the given time; commands are still received and answered
    // meanwhile.
    sim.send("stall ms=800");
    QCOMPARE(sim.waitFor("ok"), "ok stall");
    port.write(kBusOpen);
    // The answer event shows the echo was produced; the silent read that follows shows it was held
    // back.
    QVERIFY(!sim.waitFor("answer kind=bus-open mode=echo").isEmpty()); // answered, but held
    // 400 ms, half the stall, must pass with no bytes on the port.
    QCOMPARE(port.read(400), QByteArray());
    QCOMPARE(port.read(2000, int(kBusOpen.size())), kBusOpen);
    const QByteArray done = sim.waitFor("stall-done");
    QVERIFY2(Sim::field(done, "ms").toDouble() >= 800, done.constData());
    // queued counts the bytes held back during the stall, here the 18-byte echo.
    QCOMPARE(Sim::field(done, "queued"), QByteArray::number(kBusOpen.size()));
}

// A stall in the middle of a paced stream: one quiet stretch, then the queued messages, and
// every frame still arrives once and in order.
void TstSimGwsim::usbStallHoldsStream()
{
    Sim sim;
    Port port;
    QVERIFY(startUsb(sim, port));
    // 100 frames per second puts about 10 ms between messages, so 60 frames take about 600 ms
    // without a stall.
    sim.send("stream count=60 rate=100 len=1 data=seq");
    QCOMPARE(sim.waitFor("ok"), "ok stream");
    const int msgSize = 2 + 1 + 2 + 2 + 1; // header, status, id, 16-bit time, one data byte
    // Reading the first message before sending the stall makes the stall start with the stream
    // already running.
    QByteArray bytes = port.read(2000, msgSize);
    QCOMPARE(bytes.size(), msgSize);
    sim.send("stall ms=500");
    QCOMPARE(sim.waitFor("ok stall"), "ok stall");
    // Seeding the list with 0 makes the wait from the start of the read to the first chunk count
    // as a gap too.
    QList<qint64> arrivals{0};
    bytes += port.read(4000, 60 * msgSize - int(bytes.size()), nullptr, &arrivals);
    QCOMPARE(bytes.size(), 60 * msgSize);
    qint64 longest = 0;
    for (int i = 1; i < arrivals.size(); ++i)
        longest = std::max(longest, arrivals[i] - arrivals[i - 1]);
    // The longest quiet stretch must be at least 300 ms, allowing for a stall of 500 ms that began
    // before the read.
    QVERIFY2(longest >= 300, QByteArray::number(longest).constData());
    QVERIFY(Sim::field(sim.waitFor("stall-done"), "ms").toDouble() >= 500);
    QCOMPARE(Sim::field(sim.waitFor("stream-done"), "frames"), "60");

    bool ok = false;
    const auto msgs = decodeGatewayMessages(bytes, &ok);
    QVERIFY2(ok, bytes.toHex().constData());
    QCOMPARE(msgs.size(), 60);
    // data=seq with len=1 puts the low byte of the frame number in each single-record message.
    for (int k = 0; k < msgs.size(); ++k)
        QCOMPARE(msgs[k][0].data, QByteArray(1, char(k)));
}

// ---- Ethernet -----------------------------------------------------------------------

struct EthRig {
    Sim sim;
    QUdpSocket host;
    quint16 discPort = 0, monPort = 0;

    // Port 0 for discovery and monitoring lets the simulator pick free ports, which it reports on
    // its ready line as disc= and mon= values ending in :port. Each gwOpts entry adds one
    // simulated gateway.
    bool start(const QStringList &gwOpts, const QStringList &extra = {})
    {
        QStringList args{"--eth", "--port", "0", "--mon-port", "0", "--listen", "none"};
        for (const QString &g : gwOpts)
            args << "--gw" << g;
        if (!sim.start(args + extra)) return false;
        const QByteArray ready = sim.seen("ready gw=");
        discPort = quint16(Sim::field(ready, "disc").split(':').last().toUInt());
        monPort = quint16(Sim::field(ready, "mon").split(':').last().toUInt());
        // A zero port means the ready line lacked that field; the host socket gets an ephemeral
        // port of its own.
        return discPort && monPort && host.bind(QHostAddress("127.0.0.1"), 0);
    }
    // Datagrams arriving within ms, stopping early once 'want' have come.
    QList<QNetworkDatagram> receive(int ms, int want = 1 << 30)
    {
        QList<QNetworkDatagram> got;
        QElapsedTimer t;
        t.start();
        // With want 0 the loop does not run and the call returns at once with nothing.
        while (got.size() < want && t.elapsed() < ms) {
            // A timed-out wait goes round to the deadline check.
            if (!host.hasPendingDatagrams() && !host.waitForReadyRead(int(ms - t.elapsed())))
                continue;
            while (host.hasPendingDatagrams())
                got.append(host.receiveDatagram());
        }
        return got;
    }
};

void TstSimGwsim::ethDiscovery_data()
{
    QTest::addColumn<QString>("gw");
    QTest::addColumn<QList<QByteArray>>("replies");

    // Every value the gateway reports on discovery, as one comma-separated --gw option.
    const QString base = "ip=127.0.0.2,mask=255.255.255.0,gw=192.168.1.1,dns=192.168.1.1,"
                         "mac=004.124.022.014.002.151,ver=V2.1,name=gw-a";
    // The reply keeps the address fields in order, adds STATIC for this configuration, and closes
    // with END.
    const QByteArray full = "HELLO_PN-127.0.0.2-255.255.255.0-192.168.1.1-192.168.1.1-STATIC-"
                            "004.124.022.014.002.151-V2.1-gw-a-END";
    QTest::newRow("normal") << base << QList<QByteArray>{full};
    QTest::newRow("twice") << base + ",disc=twice" << QList<QByteArray>{full, full};
    QTest::newRow("silent") << base + ",disc=silent" << QList<QByteArray>{};
    QTest::newRow("HELLO") << base + ",disc=hello" << QList<QByteArray>{"HELLO"};
    QTest::newRow("seven fields")
        << base + ",disc=seven"
        << QList<QByteArray>{"HELLO_PN-127.0.0.2-255.255.255.0-192.168.1.1-192.168.1.1-STATIC-END"};
    // The gateway is configured with DHCP and an empty version, so the reply must show DHCP_ON in
    // place of STATIC and leave the version out, with the other fields at the values in the
    // expected line.
    QTest::newRow("no version, DHCP")
        << "ip=127.0.0.2,dhcp=DHCP_ON,ver="
        << QList<QByteArray>{"HELLO_PN-127.0.0.2-255.255.255.0-127.0.0.1-127.0.0.1-DHCP_ON-"
                             "004.124.022.014.002.002-END"};
}

void TstSimGwsim::ethDiscovery()
{
    QFETCH(QString, gw);
    QFETCH(QList<QByteArray>, replies);
    EthRig rig;
    QVERIFY(rig.start({gw}));
    rig.host.writeDatagram("HELLO_MODBUS_MQTT_GATEWAY-END", QHostAddress("127.0.0.2"),
                           rig.discPort);
    const QByteArray ev = rig.sim.waitFor("discovery");
    // The simulator must see the request as coming from the host socket's own port.
    QCOMPARE(Sim::field(ev, "from"), "127.0.0.1:" + QByteArray::number(rig.host.localPort()));
    // All expected replies, then a short look for any extra one.
    auto got = rig.receive(2000, int(replies.size()));
    // Stopping at the expected count keeps the test short; then 150 ms, or 400 ms when no reply is
    // expected, catch any extra datagram.
    got += rig.receive(replies.isEmpty() ? 400 : 150);
    QCOMPARE(got.size(), replies.size());
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].data(), replies[i]);
        // The reply must come from the gateway's address and the discovery port, not from another
        // socket.
        QCOMPARE(got[i].senderAddress(), QHostAddress("127.0.0.2")); // from its own address
        QCOMPARE(got[i].senderPort(), int(rig.discPort));
    }
}

void TstSimGwsim::ethManagement_data()
{
    QTest::addColumn<QString>("gwExtra");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("kind");

    // Address fields written with three-digit octets, the form the LED row below expects to
    // succeed.
    const QByteArray addrs = "192.168.001.023-255.255.255.000-192.168.001.001-192.168.001.001-";
    const QByteArray mac = "004.124.022.014.002.151";
    QTest::newRow("LED with name") << ""
                                   << "SIGNAL_LED-" + addrs + mac + "-gw-a-END"
                                   << QByteArray("SIGNAL_LED-OK-END") << QByteArray("led");
    QTest::newRow("LED without name") << ""
                                      << "SIGNAL_LED-" + addrs + mac + "-END"
                                      << QByteArray("SIGNAL_LED-OK-END") << QByteArray("led");
    // The same request with one address not in three-digit form; the row expects an ERROR reply
    // without a trailing -END.
    QTest::newRow("LED plain address form")
        << ""
        << "SIGNAL_LED-192.168.1.23-255.255.255.000-192.168.001.001-192.168.001.001-" + mac + "-END"
        << QByteArray("SIGNAL_LED-ERROR") << QByteArray("led");
    // A MAC that is not this gateway's must get no reply at all.
    QTest::newRow("LED for another MAC") << ""
                                         << "SIGNAL_LED-" + addrs + "004.124.022.014.002.152-END"
                                         << QByteArray() << QByteArray("led");
    QTest::newRow("modify IP") << ""
                               << "MODIFY_IP_ADDRESS-" + addrs + mac + "-END"
                               << QByteArray("MODIFY_IP_ADDRESS-OK-END") << QByteArray("ip");
    QTest::newRow("modify IP refused") << "reply-ip=fail"
                                       << "MODIFY_IP_ADDRESS-" + addrs + mac + "-END"
                                       << QByteArray("MODIFY_IP_ADDRESS-ERROR") << QByteArray("ip");
    // The new name contains a blank, which must reach the simulator unchanged.
    QTest::newRow("name with blank") << ""
                                     << "MODIFY_DEV_NAME-" + mac + "-my gw-END"
                                     << QByteArray("MODIFY_DEV_NAME-OK-END") << QByteArray("name");
    QTest::newRow("reboot") << ""
                            << "REBOOT-" + mac + "-END" << QByteArray("REBOOT-OK-END")
                            << QByteArray("reboot");
    QTest::newRow("reboot silent")
        << "reply=none"
        << "REBOOT-" + mac + "-END" << QByteArray() << QByteArray("reboot");
}

void TstSimGwsim::ethManagement()
{
    QFETCH(QString, gwExtra);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, kind);
    EthRig rig;
    // The extra option, if any, is added after a comma to the same --gw value.
    QVERIFY(rig.start({"ip=127.0.0.2,mac=004.124.022.014.002.151" +
                       (gwExtra.isEmpty() ? QString() : "," + gwExtra)}));
    rig.host.writeDatagram(message, QHostAddress("127.0.0.2"), rig.discPort);
    const QByteArray ev = rig.sim.waitFor("msg");
    QCOMPARE(Sim::field(ev, "kind"), kind);
    // Taken by hand instead of with field(), which would stop at the first blank of the name "my
    // gw".
    QCOMPARE(ev.mid(ev.indexOf(" text=") + 6), message); // byte for byte, blanks included
    // Waits 300 ms when silence is expected, otherwise up to 1500 ms for the single reply.
    const auto got = rig.receive(reply.isEmpty() ? 300 : 1500, 1);
    QCOMPARE(got.size(), reply.isEmpty() ? 0 : 1);
    if (!reply.isEmpty()) {
        QCOMPARE(got[0].data(), reply);
        // An ERROR reply must contain neither OK nor END.
        QVERIFY(!reply.contains("ERROR") || !(reply.contains("OK") || reply.contains("END")));
    }
}

void TstSimGwsim::ethFrames()
{
    EthRig rig;
    QVERIFY(rig.start({"ip=127.0.0.2"}));
    // Three standard frames 0x7FF, 0x000, 0x001 with eight data bytes: one 39-byte datagram.
    const QByteArray dgram = fromHex("08 00 00 07 FF 01 02 03 04 05 06 07 08"
                                     "08 00 00 00 00 01 02 03 04 05 06 07 08"
                                     "08 00 00 00 01 01 02 03 04 05 06 07 08");
    rig.host.writeDatagram(dgram, QHostAddress("127.0.0.2"), rig.monPort);
    // One datagram of three 13-byte records gives one burst; the simulator prints one data= value
    // for the three identical payloads.
    QCOMPARE(rig.sim.waitFor("burst"),
             "burst gw=127.0.0.2 from=127.0.0.1:" + QByteArray::number(rig.host.localPort()) +
                 " n=3 hdr=08 ext=0 rmt=0 len=8 ids=7FF,000,001 data=0102030405060708");

    // The reply stream goes to the sender of that datagram: 250 records, 100 per datagram.
    rig.sim.send("stream count=250 rate=max per-dgram=100 id=123 len=4 data=seq");
    const QByteArray done = rig.sim.waitFor("stream-done");
    QCOMPARE(Sim::field(done, "to"), "127.0.0.1:" + QByteArray::number(rig.host.localPort()));
    QCOMPARE(Sim::field(done, "frames"), "250");
    QCOMPARE(Sim::field(done, "dgrams"), "3");
    const auto got = rig.receive(2000, 3);
    QCOMPARE(got.size(), 3);
    int k = 0;
    for (const QNetworkDatagram &d : got) {
        // Stream datagrams come from the gateway's address and its monitoring port.
        QCOMPARE(d.senderAddress(), QHostAddress("127.0.0.2"));
        QCOMPARE(d.senderPort(), int(rig.monPort));
        const QByteArray b = d.data();
        QCOMPARE(b.size() % 13, 0);
        for (int p = 0; p < b.size(); p += 13, ++k) {
            // Each record: 04 matching len=4, the identifier 0x123 as 00 00 01 23, the frame
            // number big-endian in four bytes (k < 65536, so the top two are 0), then four zero
            // bytes filling out eight data bytes.
            const QByteArray want = fromHex("04 00 00 01 23") + QByteArray(2, 0) +
                                    QByteArray(1, char(k >> 8)) + QByteArray(1, char(k & 0xFF)) +
                                    QByteArray(4, 0);
            QCOMPARE(b.mid(p, 13).toHex(), want.toHex());
        }
    }
    QCOMPARE(k, 250);
}

// Bursts leave back to back and start every gap ms; told apart by the kernel's arrival
// times. Every frame arrives once, in order.
void TstSimGwsim::ethBurstShape_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("perDgram");
    QTest::addColumn<int>("burst");
    QTest::addColumn<QList<int>>("groups"); // datagrams in each burst

    // 1000 frames one per datagram, 200 datagrams per burst: five bursts of 200.
    QTest::newRow("200 single records") << 1000 << 1 << 200 << QList<int>{200, 200, 200, 200, 200};
    // 1001 frames two per datagram need 501 datagrams, the last with one record; at 100 per burst
    // that leaves a sixth burst of one.
    QTest::newRow("pairs, short last burst")
        << 1001 << 2 << 100 << QList<int>{100, 100, 100, 100, 100, 1};
}

void TstSimGwsim::ethBurstShape()
{
    QFETCH(int, count);
    QFETCH(int, perDgram);
    QFETCH(int, burst);
    QFETCH(QList<int>, groups);
    // Bursts should start 60 ms apart.
    const int gapMs = 60;
    EthRig rig;
    QVERIFY(rig.start({"ip=127.0.0.2"}));
    StampedRx rx;
    QVERIFY(rx.open());
    int dgrams = 0;
    for (int g : groups)
        dgrams += g;
    // Datagrams go to the StampedRx socket so their kernel receive times can be compared.
    rig.sim.send(QString("stream count=%1 per-dgram=%2 burst=%3 gap=%4 len=8 data=seq to=")
                     .arg(count)
                     .arg(perDgram)
                     .arg(burst)
                     .arg(gapMs)
                     .toUtf8() +
                 rx.address());
    QCOMPARE(rig.sim.waitFor("ok"), "ok stream");
    // Waits up to 5 s for every datagram the groups add up to.
    const auto got = rx.receive(dgrams, 5000);
    const QByteArray done = rig.sim.waitFor("stream-done");
    QCOMPARE(Sim::field(done, "frames"), QByteArray::number(count));
    QCOMPARE(Sim::field(done, "dgrams"), QByteArray::number(dgrams));
    QCOMPARE(Sim::field(done, "bursts"), QByteArray::number(groups.size()));
    QCOMPARE(got.size(), dgrams);

    QList<quint32> seq;
    for (const auto &d : got) {
        // Every datagram must hold whole len=8 records with a kernel timestamp.
        QVERIFY(seqNumbers(d.data, &seq));
        QVERIFY(d.ns > 0);
    }
    QCOMPARE(seq.size(), count);
    // Frame numbers must run 0, 1, 2 … with no gap, repeat or reordering across datagrams.
    for (int k = 0; k < count; ++k)
        QCOMPARE(seq[k], quint32(k));

    // A new group after half a gap of quiet.
    QList<int> sizes;
    QList<qint64> starts;
    for (int i = 0; i < got.size(); ++i) {
        // gapMs * 500000 ns is 30 ms, half the gap: a longer silence starts a new group, shorter
        // ones inside a burst do not.
        if (i == 0 || got[i].ns - got[i - 1].ns > gapMs * 500000LL) {
            sizes.append(0);
            starts.append(got[i].ns);
        }
        ++sizes.last();
    }
    QCOMPARE(sizes, groups);
    // The bursts keep to their grid, so the last one starts no earlier than its place on it.
    const double spanMs = double(starts.last() - starts.first()) / 1e6;
    // Five bursts give (5 - 1) * 60 = 240 ms, so the last must start between 230 ms and 1240 ms
    // after the first.
    const double gridMs = double(groups.size() - 1) * gapMs;
    QVERIFY2(spanMs >= gridMs - 10 && spanMs < gridMs + 1000,
             QByteArray::number(spanMs).constData());
}

// The stream holds for the stall and then goes on at its pace: no catch-up lump.
void TstSimGwsim::ethStallPausesStream()
{
    EthRig rig;
    QVERIFY(rig.start({"ip=127.0.0.2"}));
    StampedRx rx;
    QVERIFY(rx.open());
    // 200 frames per second, one datagram every 5 ms.
    rig.sim.send("stream count=60 rate=200 len=8 data=seq to=" + rx.address());
    QCOMPARE(rig.sim.waitFor("ok"), "ok stream");
    // Five datagrams first, so the stall falls in a running stream.
    auto got = rx.receive(5, 2000);
    QCOMPARE(got.size(), 5);
    rig.sim.send("stall ms=400");
    QCOMPARE(rig.sim.waitFor("ok stall"), "ok stall");
    // The rest must all arrive, none lost to the stall.
    got += rx.receive(60 - int(got.size()), 4000);
    QCOMPARE(got.size(), 60);
    const QByteArray stalled = rig.sim.waitFor("stall-done");
    // The stall is tied to the gateway whose stream it held.
    QCOMPARE(Sim::field(stalled, "gw"), "127.0.0.2");
    QVERIFY(Sim::field(stalled, "ms").toDouble() >= 400);
    QCOMPARE(Sim::field(rig.sim.waitFor("stream-done"), "frames"), "60");

    QList<quint32> seq;
    for (const auto &d : got)
        QVERIFY(seqNumbers(d.data, &seq));
    for (int k = 0; k < 60; ++k)
        QCOMPARE(seq[k], quint32(k));
    // at becomes the index of the datagram ending the longest silence, i.e. the first one after
    // the stall.
    int at = 1;
    for (int i = 1; i < got.size(); ++i) {
        if (got[i].ns - got[i - 1].ns > got[at].ns - got[at - 1].ns) at = i;
    }
    // That silence must be at least 300 ms of the 400 ms stall.
    QVERIFY(got[at].ns - got[at - 1].ns >= 300 * 1000000LL);
    // 5 ms apart at 200 frames/s; a catch-up would send them all at once.
    const double afterMs = double(got.last().ns - got[at].ns) / 1e6;
    // After the stall the remaining datagrams must keep at least 70% of the 5 ms pace: with at = 6
    // of 60, the 53 remaining steps must span at least 0.7 * 5 * 53 = 185.5 ms.
    QVERIFY2(afterMs >= 0.7 * 5 * double(got.size() - 1 - at),
             QByteArray::number(afterMs).constData());
}

void TstSimGwsim::commandErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("error");

    const QStringList usb{"--usb"};
    // An Ethernet simulator with fixed-free ports, no listener and one gateway, but no stream
    // running.
    const QStringList eth{"--eth",    "--port", "0",    "--mon-port",  "0",
                          "--listen", "none",   "--gw", "ip=127.0.0.2"};
    QTest::newRow("stall without ms")
        << usb << QByteArray("stall") << QByteArray("error stall ms= is missing");
    QTest::newRow("Ethernet stall, no stream")
        << eth << QByteArray("stall ms=10")
        << QByteArray("error stall no stream running on 127.0.0.2");
    // burst= without gap= must be refused before any stream starts.
    QTest::newRow("burst without gap")
        << eth << QByteArray("stream count=10 burst=5 to=127.0.0.1:9")
        << QByteArray("error stream burst= and gap= go together");
    QTest::newRow("burst with rate")
        << eth << QByteArray("stream count=10 burst=5 gap=10 rate=100 to=127.0.0.1:9")
        << QByteArray("error stream burst= paces the stream itself: no rate=");
}

void TstSimGwsim::commandErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, error);
    Sim sim;
    QVERIFY(sim.start(args));
    sim.send(command);
    // The whole error line is compared, so its wording is part of the interface.
    QCOMPARE(sim.waitFor("error"), error);
}

// ---- boot mode ----------------------------------------------------------------------

static QByteArray tftpPacket(int op, const QByteArray &rest)
{
    // A TFTP packet: the opcode as two big-endian bytes, then the rest unchanged.
    return QByteArray(1, char(op >> 8)) + QByteArray(1, char(op & 0xFF)) + rest;
}

static QByteArray u16(int v)
{
    // Two big-endian bytes, as TFTP block numbers and error codes are sent.
    return QByteArray(1, char(v >> 8)) + QByteArray(1, char(v & 0xFF));
}

void TstSimGwsim::tftpWrite_data()
{
    QTest::addColumn<QString>("boot");
    // Opcode 4 is ACK, 5 ERROR and 6 OACK; only the ACK 0 rows go on to send data.
    QTest::addColumn<QByteArray>("firstReply"); // to the write request; empty = none
    QTest::addColumn<bool>("strayAck1");

    QTest::newRow("ack 0") << "" << tftpPacket(4, u16(0)) << false;
    QTest::newRow("stray ack 1") << "stray-ack=1" << tftpPacket(4, u16(0)) << true;
    QTest::newRow("oack") << "wrq=oack"
                          << tftpPacket(6, QByteArray("tsize\0"
                                                      "1000\0",
                                                      11))
                          << false;
    QTest::newRow("error") << "wrq=error"
                           << tftpPacket(5, u16(1) + QByteArray("File not found\0", 15)) << false;
    QTest::newRow("silent") << "wrq=none" << QByteArray() << false;
}

// A 1000-byte upload in 512-byte blocks, as the program sends it; the server answers
// from a new port and must end with the file's length and hash.
void TstSimGwsim::tftpWrite()
{
    QFETCH(QString, boot);
    QFETCH(QByteArray, firstReply);
    QFETCH(bool, strayAck1);
    Sim sim;
    QVERIFY(sim.start({"--eth", "--boot", "addr=127.0.0.2:0 " + boot}));
    const quint16 port = quint16(sim.seen("ready boot").split(':').last().toUInt());
    QUdpSocket host;
    QVERIFY(host.bind(QHostAddress("127.0.0.1"), 0));

    QByteArray file;
    // 1000 bytes of a repeating pattern; the hash at the end proves every byte arrived in place.
    for (int i = 0; i < 1000; ++i)
        file.append(char((i * 7) % 251));
    // A write request (opcode 2) for app.bin in octet mode with the tsize option: 8 + 6 + 6 + 5 =
    // 25 bytes.
    host.writeDatagram(tftpPacket(2, QByteArray("app.bin\0octet\0tsize\0"
                                                "1000\0",
                                                25)),
                       QHostAddress("127.0.0.2"), port);
    QCOMPARE(sim.waitFor("tftp-wrq"),
             "tftp-wrq from=127.0.0.1:" + QByteArray::number(host.localPort()) + " to=127.0.0.2:" +
                 QByteArray::number(port) + " file=app.bin mode=octet tsize=1000 opts=tsize=1000");
    // One datagram or an empty one after ms, without blocking if one is already queued.
    auto next = [&host](int ms) {
        if (!host.hasPendingDatagrams()) host.waitForReadyRead(ms);
        return host.hasPendingDatagrams() ? host.receiveDatagram() : QNetworkDatagram();
    };
    QNetworkDatagram d = next(firstReply.isEmpty() ? 300 : 1500);
    QCOMPARE(d.data(), firstReply);
    // Rows whose first reply is not ACK 0 end here, after checking just that reply.
    if (firstReply.isEmpty() || firstReply != tftpPacket(4, u16(0))) return;
    const int transferPort = d.senderPort();
    // The transfer goes on from a port other than the one the request went to, as TFTP does.
    QVERIFY(transferPort != port);

    // Block 1 carries bytes 0–511, block 2 the remaining 488; a block shorter than 512 ends the
    // transfer.
    for (int block = 1; block <= 2; ++block) {
        host.writeDatagram(tftpPacket(3, u16(block) + file.mid((block - 1) * 512, 512)),
                           QHostAddress("127.0.0.2"), quint16(transferPort));
        d = next(1500);
        if (block == 1 && strayAck1) {
            QCOMPARE(d.data(), tftpPacket(4, u16(1)));
            // The stray ACK 1 must come from a port other than the transfer's, and the real ACK
            // must still follow it.
            QVERIFY(d.senderPort() != transferPort);
            d = next(1500);
        }
        QCOMPARE(d.data(), tftpPacket(4, u16(block)));
        QCOMPARE(d.senderPort(), transferPort);
    }
    // The file as received: its length, its two blocks and its SHA-256 in lowercase hex.
    QCOMPARE(sim.waitFor("tftp-done"),
             "tftp-done file=app.bin bytes=1000 blocks=2 sha256=" +
                 QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex());
}

void TstSimGwsim::tftpProbe()
{
    Sim sim;
    // The configured mac value is served as given, trailing letters included.
    QVERIFY(sim.start({"--eth", "--boot", "addr=127.0.0.2:0 mac=11-22-33-44-55-66xyz"}));
    const quint16 port = quint16(sim.seen("ready boot").split(':').last().toUInt());
    QUdpSocket host;
    QVERIFY(host.bind(QHostAddress("127.0.0.1"), 0));
    // A read request (opcode 1) for read.mac in octet mode: 9 + 6 = 15 bytes.
    host.writeDatagram(tftpPacket(1, QByteArray("read.mac\0octet\0", 15)),
                       QHostAddress("127.0.0.2"), port);
    QVERIFY(host.waitForReadyRead(1500));
    const QNetworkDatagram d = host.receiveDatagram();
    // The whole value fits in one DATA block, block 1.
    QCOMPARE(d.data(), tftpPacket(3, u16(1) + "11-22-33-44-55-66xyz"));
    // The ACK goes to the port the data came from; the simulator must report it as received for
    // block 1.
    host.writeDatagram(tftpPacket(4, u16(1)), QHostAddress("127.0.0.2"), quint16(d.senderPort()));
    QCOMPARE(Sim::field(sim.waitFor("tftp-ack-rx"), "block"), "1");

    // Changes the boot server at run time: the next read request gets an error.
    sim.send("boot rrq=error");
    QCOMPARE(sim.waitFor("ok"), "ok boot");
    host.writeDatagram(tftpPacket(1, QByteArray("read.mac\0octet\0", 15)),
                       QHostAddress("127.0.0.2"), port);
    QVERIFY(host.waitForReadyRead(1500));
    // File not found with code 1 answers the same request that just succeeded.
    QCOMPARE(host.receiveDatagram().data(),
             tftpPacket(5, u16(1) + QByteArray("File not found\0", 15)));
}

// Runs the tests with a QCoreApplication, which QProcess and QUdpSocket need, and no GUI.
QTEST_GUILESS_MAIN(TstSimGwsim)
#include "tst_sim_gwsim.moc"
