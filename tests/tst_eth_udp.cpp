#include "core/eth/UdpEndpoint.h"
#include "gui/CoreTexts.h"
#include "platform/AdapterList.h"
#include "platform/Diag.h"
#include "platform/UdpSocket.h"
#include "core/settings/GClass.h"
#include "core/recv/RecvQueue.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

#include "support/Wine.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <unistd.h>
#endif

namespace
{

// A plain socket on loopback, as a gateway or another program would have it.
std::unique_ptr<UdpSocket> boundSocket(const QString &address, quint16 port = 0)
{
    auto s = std::make_unique<UdpSocket>();
    // Either failure gives nullptr, so callers check the pointer before use. Port 0 lets the
    // system choose a free port, which the tests read back with localPort().
    if (!s->open() || !s->bind(address, port)) return nullptr;
    return s;
}

// Collects the diagnostic lines written while it lives.
struct DiagCapture {
    QStringList lines;
    DiagCapture()
    {
        // setDiagSink replaces a single sink, so every line logged while this object lives lands
        // in its list.
        setDiagSink([this](const QString &l) { lines << l; });
    }
    // An empty sink is installed rather than any earlier one, so captures must not nest and later
    // tests never write into a destroyed list.
    ~DiagCapture() { setDiagSink({}); }
};

bool waitForData(UdpSocket &s)
{
    // Only a return of 1 counts as data. Anything else, including the 2000 ms timeout, gives
    // false, so the caller's check fails instead of hanging.
    return s.waitReadable(2000) == 1;
}

} // namespace

class TstEthUdp : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void socketInitBindsAsAsked();
    void socketInitWildcardKeepsNoLocalIp();
    void socketInitPortInUse();
    void socketInitUnknownAddress_data();
    void socketInitUnknownAddress();
    void socketInitClosesOldSocket();

    void readFiltersBySender();
    void readTakesEverySenderWithoutGateway();
    void readWaitsBoundedWhenIdle();
    void readReportsSocketError();
    void clearRecvBuffer();
    void receiveWhileSending();

    void sendToNet();
    void sendToNetWithoutGateway();
    void setIpPort();
    void setIpPortRejectsBadRecord_data();
    void setIpPortRejectsBadRecord();
    void setIpPortPortInUse();
    void selectNic_data();
    void selectNic();
    void slicedWait();
    void adapterListHasLoopback();

private:
    // EthLink is built on a reference to GClass, so m_g must outlive m_link.
    std::unique_ptr<GClass> m_g;
    std::unique_ptr<EthLink> m_link;
};

void TstEthUdp::init()
{
    // The old link goes first because it still refers to the old GClass, which the next line
    // destroys.
    m_link.reset();
    m_g = std::make_unique<GClass>(FrontEndKind::Eth);
    m_link = std::make_unique<EthLink>(*m_g);
}

void TstEthUdp::socketInitBindsAsAsked()
{
    DiagCapture diag;
    GClass &g = *m_g;
    EthLink &link = *m_link;
    // Port 0 asks the system for a free port, so success shows up as a non-zero localPort() below.
    QCOMPARE(my_socket_init(link, QStringLiteral("127.0.0.1"), 0), 0);
    QVERIFY(link.g_udpSocket && link.g_udpSocket->isBound());
    QCOMPARE(link.g_udpSocket->localAddress(), QStringLiteral("127.0.0.1"));
    QVERIFY(link.g_udpSocket->localPort() != 0);
    QCOMPARE(link.g_connected, 1);
    QCOMPARE(g.g_local_ip, QStringLiteral("127.0.0.1"));
    QVERIFY(link.g_rcvBufSize >= UdpEndpoint::kBufSizeMin);
    QVERIFY(link.g_udpSocket->sendBufferSize() >= UdpEndpoint::kBufSizeMin);
    // The first diagnostic line echoes the address and port as asked, here port 0 rather than the
    // port actually chosen.
    QCOMPARE(diag.lines.value(0), QStringLiteral("my_socket_init: 127.0.0.1:0"));

    // Non-blocking: a receive with nothing waiting comes back at once.
    UdpSocket::Datagram d;
    QCOMPARE(link.g_udpSocket->recvFrom(100, &d), UdpSocket::Status::WouldBlock);

    // A receive minimum above the system's default is applied and reported.
    QVERIFY(my_socket_init(link, QStringLiteral("127.0.0.1"), 0, 40960, 4000000) == 0);
    // g_rcvBufSize holds the size actually applied, so the requested 4000000 must come back
    // exactly.
    QCOMPARE(link.g_rcvBufSize, 4000000);
}

void TstEthUdp::socketInitWildcardKeepsNoLocalIp()
{
    GClass &g = *m_g;
    EthLink &link = *m_link;
    // A stale address is set first so the test shows that a wildcard bind clears g_local_ip rather
    // than leaving it as it was.
    g.g_local_ip = QStringLiteral("10.9.9.9");
    QCOMPARE(my_socket_init(link, QString(), 0), 0);
    QCOMPARE(link.g_connected, 1);
    QCOMPARE(g.g_local_ip, QString());
    // An empty address string binds the wildcard 0.0.0.0.
    QCOMPARE(link.g_udpSocket->localAddress(), QStringLiteral("0.0.0.0"));
}

void TstEthUdp::socketInitPortInUse()
{
    DiagCapture diag;
    auto holder = boundSocket(QStringLiteral("127.0.0.1"));
    QVERIFY(holder);
    // The holder allows sharing; ours must still not share, since it sets the option late.
    QVERIFY(holder->setReuseAddress(true));
    const quint16 port = holder->localPort();
    GClass &g = *m_g;
    EthLink &link = *m_link;
    g.g_local_ip = QStringLiteral("127.0.0.1");
    // Preset to 1 so the test can see the failed bind drop it to 0.
    link.g_connected = 1;

    // Port in use on a known local address gives -1.
    QCOMPARE(my_socket_init(link, QStringLiteral("127.0.0.1"), port), -1);
    QVERIFY(link.g_udpSocket && link.g_udpSocket->isBound());
    // The link still ends up with a socket bound to some other, non-zero port, so g_udpSocket is
    // usable even though the result is -1.
    QVERIFY(link.g_udpSocket->localPort() != port);
    QVERIFY(link.g_udpSocket->localPort() != 0);
    QCOMPARE(link.g_connected, 0);
    QCOMPARE(g.g_local_ip, QString());
    // Set-up, the failed bind, and what the receive buffer was raised to.
    QCOMPARE(diag.lines.size(), 3);
    QVERIFY(diag.lines.at(2).startsWith(QStringLiteral("receive buffer: ")));
    QVERIFY2(
        diag.lines.at(1).startsWith(QStringLiteral("网络初始化错误1: 127.0.0.1(%1): ").arg(port)),
        qPrintable(diag.lines.at(1)));
    // The error line must carry a reason after the prefix, not just the prefix.
    QVERIFY(diag.lines.at(1).size() >
            QStringLiteral("网络初始化错误1: 127.0.0.1(%1): ").arg(port).size());
}

void TstEthUdp::socketInitUnknownAddress_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("diagLines");
    // Binding only: nothing is sent to the documentation address.
    QTest::newRow("free port asked") << 0 << -1 << 3;
    // A fixed port gives -2 and one line more, whose third line names the address and port.
    QTest::newRow("fixed port asked") << 55556 << -2 << 4;
}

void TstEthUdp::socketInitUnknownAddress()
{
    TVR_SKIP_UNDER_WINE_ADDRESS_BIND();
    QFETCH(int, port);
    QFETCH(int, result);
    QFETCH(int, diagLines);
    DiagCapture diag;
    GClass &g = *m_g;
    EthLink &link = *m_link;
    QCOMPARE(my_socket_init(link, QStringLiteral("192.0.2.1"), port), result);
    QVERIFY(link.g_udpSocket);
    // The socket object is kept even though no bind succeeded, so g_udpSocket is non-null but
    // unbound.
    QVERIFY(!link.g_udpSocket->isBound());
    QCOMPARE(link.g_connected, 0);
    QCOMPARE(diag.lines.size(), diagLines);
    if (result == -2)
        QVERIFY(diag.lines.at(2).startsWith(QStringLiteral("网络初始化错误2: 192.0.2.1(55556)")));
}

void TstEthUdp::socketInitClosesOldSocket()
{
    GClass &g = *m_g;
    EthLink &link = *m_link;
    QCOMPARE(my_socket_init(link, QStringLiteral("127.0.0.1"), 0), 0);
    const quint16 port = link.g_udpSocket->localPort();
    // Rebinding the very port works only when the old socket was closed first.
    QCOMPARE(my_socket_init(link, QStringLiteral("127.0.0.1"), port), 0);
    QCOMPARE(link.g_udpSocket->localPort(), port);
}

void TstEthUdp::readFiltersBySender()
{
    TVR_SKIP_UNDER_WINE_ADDRESS_BIND();
    GClass &g = *m_g;
    EthLink &link = *m_link;
    QCOMPARE(my_socket_init(link, QStringLiteral("127.0.0.1"), 0), 0);
    const quint16 port = link.g_udpSocket->localPort();
    auto other = boundSocket(QStringLiteral("127.0.0.2"));
    auto gateway = boundSocket(QStringLiteral("127.0.0.3"));
    QVERIFY(other && gateway);
    setDeviceIP(link, QStringLiteral("127.0.0.3"));
    QCOMPARE(link.g_deviceIP, QStringLiteral("127.0.0.3"));

    QCOMPARE(other->sendTo("from-2", QStringLiteral("127.0.0.1"), port), UdpSocket::Status::Ok);
    QCOMPARE(gateway->sendTo("from-3", QStringLiteral("127.0.0.1"), port), UdpSocket::Status::Ok);
    QCOMPARE(other->sendTo("from-2 again", QStringLiteral("127.0.0.1"), port),
             UdpSocket::Status::Ok);
    QVERIFY(waitForData(*link.g_udpSocket));

    RecvQueue queue;
    // The first datagram is dropped and the gateway's is read in the same step.
    QCOMPARE(read_from_net(link, queue), 1);
    // Nothing from the gateway is left, so the trailing "from-2 again" is dropped and the call
    // reports 0.
    QCOMPARE(read_from_net(link, queue), 0);
    std::vector<RecvItem> items;
    QCOMPARE(queue.takeUpTo(10, items), 1);
    QCOMPARE(items.at(0).bytes, QByteArray("from-3"));
    QVERIFY(items.at(0).error.isEmpty());
}

void TstEthUdp::readTakesEverySenderWithoutGateway()
{
    GClass &g = *m_g;
    EthLink &link = *m_link;
    QCOMPARE(my_socket_init(link, QStringLiteral("127.0.0.1"), 0), 0);
    const quint16 port = link.g_udpSocket->localPort();
    auto a = boundSocket(QStringLiteral("127.0.0.2"));
    auto b = boundSocket(QStringLiteral("127.0.0.3"));
    QVERIFY(a && b);
    // The large second datagram shows that one item can join datagrams of very different sizes.
    const QByteArray big(30000, 'x');
    QCOMPARE(a->sendTo("a", QStringLiteral("127.0.0.1"), port), UdpSocket::Status::Ok);
    QCOMPARE(b->sendTo(big, QStringLiteral("127.0.0.1"), port), UdpSocket::Status::Ok);
    QVERIFY(waitForData(*link.g_udpSocket));

    // Both wait, so one read step takes both into one item, with the datagram bounds.
#ifdef Q_OS_WIN
    QCOMPARE(link.g_udpSocket->dropCount(), qint64(-1)); // Winsock keeps no drop count
#else
    // Elsewhere the drop count must become readable (non-negative) within the QTRY timeout.
    QTRY_VERIFY(link.g_udpSocket->dropCount() >= 0);
#endif
    RecvQueue queue;
    QCOMPARE(read_from_net(link, queue), 1);
    QCOMPARE(read_from_net(link, queue), 0);
    std::vector<RecvItem> items;
    QCOMPARE(queue.takeUpTo(10, items), 1);
    QCOMPARE(items.at(0).bytes, QByteArray("a") + big);
    // ends holds the running end offset of each datagram: "a" ends at 1 and the 30000-byte one at
    // 1 + 30000 = 30001.
    QCOMPARE(items.at(0).ends, (std::vector<int>{1, 1 + int(big.size())}));
}

void TstEthUdp::readWaitsBoundedWhenIdle()
{
    GClass &g = *m_g;
    EthLink &link = *m_link;
    RecvQueue queue;
    QElapsedTimer t;
    t.start();
    // With no socket the call returns 0 and queues nothing.
    QCOMPARE(read_from_net(link, queue), 0); // no socket at all
    QVERIFY(my_socket_init(link, QStringLiteral("127.0.0.1"), 0) == 0);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(read_from_net(link, queue), 0);
    const qint64 ms = t.elapsed();
    // Ten idle reads must take some time in total (at least 5 ms), so an idle read does wait. They
    // must still finish under 500 ms, so each wait is short.
    QVERIFY2(ms >= 5 && ms < 500, qPrintable(QString::number(ms)));
    QCOMPARE(queue.size(), 0);
}

void TstEthUdp::readReportsSocketError()
{
    GClass &g = *m_g;
    EthLink &link = *m_link;
    QVERIFY(my_socket_init(link, QStringLiteral("127.0.0.1"), 0) == 0);
#ifdef Q_OS_WIN
    // Winsock: the handle closed behind the object is no socket any more.
    QCOMPARE(::closesocket(SOCKET(link.g_udpSocket->descriptor())), 0);
#else
    // Put a pipe behind the socket's descriptor: it polls readable but is not a socket.
    int fds[2];
    // The byte written into the pipe makes the descriptor readable, so read_from_net goes on to a
    // receive that fails.
    QCOMPARE(::pipe(fds), 0);
    QVERIFY(::write(fds[1], "x", 1) == 1);
    QVERIFY(::dup2(fds[0], link.g_udpSocket->descriptor()) >= 0);
    ::close(fds[0]);
#endif

    RecvQueue queue;
    // A failed receive still produces one item, so the error reaches the queue's reader instead of
    // being lost.
    QCOMPARE(read_from_net(link, queue), 1);
    std::vector<RecvItem> items;
    queue.takeUpTo(1, items);
    QVERIFY(items.at(0).bytes.isEmpty());
    // The item carries the reason; the window shows it after "接收数据包失败: ".
    QVERIFY(!items.at(0).error.isEmpty());
    QVERIFY2(recvFailedText(items.at(0).error).startsWith(QStringLiteral("接收数据包失败: ")),
             qPrintable(items.at(0).error));
#ifndef Q_OS_WIN
    ::close(fds[1]);
#endif
}

void TstEthUdp::clearRecvBuffer()
{
    // A null socket is accepted and ignored.
    udp_clear_recv_buffer(nullptr); // no socket: nothing happens
    GClass &g = *m_g;
    EthLink &link = *m_link;
    QCOMPARE(my_socket_init(link, QStringLiteral("127.0.0.1"), 0), 0);
    const quint16 port = link.g_udpSocket->localPort();
    auto sender = boundSocket(QStringLiteral("127.0.0.1"));
    QVERIFY(sender);
    // The third datagram is 60000 bytes, so the flush must drain a large datagram as well as small
    // ones.
    for (int i = 0; i < 5; ++i)
        QVERIFY(sender->sendTo(QByteArray(i == 2 ? 60000 : 10, 'a'), QStringLiteral("127.0.0.1"),
                               port) == UdpSocket::Status::Ok);
    QVERIFY(waitForData(*link.g_udpSocket));
    udp_clear_recv_buffer(link.g_udpSocket.get());
    // A zero-timeout wait returning 0 shows the flush left nothing queued.
    QCOMPARE(link.g_udpSocket->waitReadable(0), 0);

    // What arrives afterwards is received normally.
    QVERIFY(sender->sendTo("after", QStringLiteral("127.0.0.1"), port) == UdpSocket::Status::Ok);
    QVERIFY(waitForData(*link.g_udpSocket));
    UdpSocket::Datagram d;
    // After the flush the socket still receives normally and reports the sender's address and
    // port.
    QCOMPARE(link.g_udpSocket->recvFrom(100, &d), UdpSocket::Status::Ok);
    QCOMPARE(d.data, QByteArray("after"));
    QCOMPARE(d.addressText(), QStringLiteral("127.0.0.1"));
    QCOMPARE(d.port, sender->localPort());
    if (underWine()) {
        // Wine answers SIO_FLUSH with WSAEOPNOTSUPP; the failure is reported, not hidden.
        QStringList diag;
        setDiagSink([&](const QString &line) { diag << line; });
        QVERIFY(!udp_clear_send_buffer(link.g_udpSocket.get()));
        setDiagSink({});
        // Exactly one diagnostic line, carrying the function name and the system error code.
        QCOMPARE(diag.size(), 1);
        QVERIFY2(diag.at(0).startsWith(QStringLiteral("udp_clear_send_buffer: ")) &&
                     diag.at(0).endsWith(QStringLiteral("(10045)")),
                 qPrintable(diag.at(0)));
    } else {
        QVERIFY(udp_clear_send_buffer(link.g_udpSocket.get()));
    }
}

void TstEthUdp::receiveWhileSending()
{
    TVR_SKIP_UNDER_WINE_ADDRESS_BIND(); // the replies come from the gateway's own address
    // The worker receives on the socket while the GUI thread sends on it.
    GClass &g = *m_g;
    EthLink &link = *m_link;
    QCOMPARE(my_socket_init(link, QStringLiteral("127.0.0.1"), 0), 0);
    const quint16 port = link.g_udpSocket->localPort();
    auto gateway = boundSocket(QStringLiteral("127.0.0.3"));
    QVERIFY(gateway);
    setDeviceIP(link, QStringLiteral("127.0.0.3"));
    // g_monit_port is the gateway port that send_to_net sends to.
    g.g_monit_port = gateway->localPort();

    constexpr int kCount = 300;
    // At most this many echoes in flight, so a worker starved of CPU on a loaded machine
    // cannot let the receive buffer overflow (UDP would drop, which is not what is tested).
    constexpr int kWindow = 32;
    RecvQueue queue;
    std::atomic<bool> stop{false};
    // Runs until stop is set. Each call is one read step that may queue one item.
    std::thread worker([&] {
        while (!stop.load())
            read_from_net(link, queue);
    });
    // QCOMPARE returns from the test on failure. The Joiner, declared after worker, is destroyed
    // first, so it stops and joins the thread on every exit path. Otherwise a still-joinable
    // std::thread would terminate the process when destroyed.
    struct Joiner {
        std::atomic<bool> &stop;
        std::thread &t;
        ~Joiner()
        {
            stop = true;
            t.join();
        }
    } joiner{stop, worker};

    // An item may hold several datagrams; split them back out by their bounds.
    QList<QByteArray> got;
    // got accumulates across calls, so the returned size is the total number of datagrams received
    // so far.
    auto collect = [&] {
        std::vector<RecvItem> items;
        queue.takeUpTo(RecvQueue::kCapacity, items);
        for (const RecvItem &it : items) {
            // An item without bounds holds a single datagram.
            if (it.ends.empty()) {
                got << it.bytes;
                continue;
            }
            int begin = 0;
            for (int end : it.ends) {
                // For example, bytes "712" with ends {1, 3} give "7" and then "12".
                got << it.bytes.mid(begin, end - begin);
                begin = end;
            }
        }
        return int(got.size());
    };

    int sentBack = 0;
    QElapsedTimer t;
    t.start();
    // The whole exchange is capped at 10 s, so a stuck worker makes the count check fail rather
    // than hang.
    for (int i = 0; i < kCount && t.elapsed() < 10000; ++i) {
        // i minus the datagrams collected is the number of echoes still in flight.
        while (i - collect() >= kWindow && t.elapsed() < 10000)
            QThread::usleep(100);
        // The empty callback means no failure text is shown. A 0 result is still required for
        // every send.
        QCOMPARE(send_to_net(link, QByteArray::number(i), {}), 0);
        UdpSocket::Datagram d;
        // The gateway echoes each datagram back to the link's port, so every one must pass the
        // sender filter on the worker side.
        if (gateway->waitReadable(1000) == 1 &&
            gateway->recvFrom(100, &d) == UdpSocket::Status::Ok) {
            gateway->sendTo(d.data, QStringLiteral("127.0.0.1"), port);
            ++sentBack;
        }
    }
    // Every send must have reached the gateway and been echoed.
    QCOMPARE(sentBack, kCount);
    QTRY_COMPARE_WITH_TIMEOUT(collect(), kCount, 5000);
    // Order must survive the threads and the splitting of items.
    for (int i = 0; i < kCount; ++i)
        QCOMPARE(got.at(i), QByteArray::number(i));
}

void TstEthUdp::sendToNet()
{
    GClass &g = *m_g;
    EthLink &link = *m_link;
    QCOMPARE(my_socket_init(link, QStringLiteral("127.0.0.1"), 0), 0);
    auto gateway = boundSocket(QStringLiteral("127.0.0.3"));
    QVERIFY(gateway);
    setDeviceIP(link, QStringLiteral("127.0.0.3"));
    g.g_monit_port = gateway->localPort();
    QStringList shown;
    // The explicit length 5 keeps the payload's zero bytes, which a plain C string would cut off
    // at the first one.
    QCOMPARE(send_to_net(link, QByteArray("\x08\x00\x00\x07\xFF", 5),
                         [&](const EthError &e) { shown << ethSendFailedText(e); }),
             0);
    // On success the failure callback is never called.
    QVERIFY(shown.isEmpty());
    QVERIFY(waitForData(*gateway));
    UdpSocket::Datagram d;
    QCOMPARE(gateway->recvFrom(100, &d), UdpSocket::Status::Ok);
    QCOMPARE(d.data, QByteArray("\x08\x00\x00\x07\xFF", 5));
    // The datagram leaves from the link's own socket, so the gateway's replies come back to that
    // port.
    QCOMPARE(d.port, link.g_udpSocket->localPort());
}

void TstEthUdp::sendToNetWithoutGateway()
{
    GClass &g = *m_g;
    EthLink &link = *m_link;
    QStringList shown;
    auto show = [&](const EthError &e) { shown << ethSendFailedText(e); };
    // Each -2 calls show once, which is why two messages are expected below.
    QCOMPARE(send_to_net(link, "x", show), -2); // neither socket nor gateway
    QCOMPARE(my_socket_init(link, QStringLiteral("127.0.0.1"), 0), 0);
    QCOMPARE(send_to_net(link, "x", show), -2); // no gateway chosen
    // An empty destination is refused rather than taken as this host.
    QString error;
    // udp_send takes no callback, so it adds nothing to shown and reports through error instead.
    QCOMPARE(udp_send(link, "x", QString(), 55556, &error), UdpSocket::Status::Error);
    QVERIFY(!error.isEmpty());
    QCOMPARE(shown.size(), 2);
    for (const QString &m : shown) {
        QVERIFY2(m.startsWith(QStringLiteral("发送数据包失败: ")), qPrintable(m));
        QVERIFY(m.size() > QStringLiteral("发送数据包失败: ").size());
    }
}

void TstEthUdp::setIpPort()
{
    GClass &g = *m_g;
    EthLink &link = *m_link;
    QCOMPARE(my_socket_init(link, QStringLiteral("127.0.0.1"), 0), 0);
    // Binding and then releasing a probe socket yields a port that was free a moment ago.
    auto probe = boundSocket(QStringLiteral("127.0.0.1"));
    const quint16 port = probe->localPort();
    probe.reset(); // a port known to be free

    const SetIpPortResult r =
        set_ip_port(link, {QStringLiteral("127.000.000.003"), QStringLiteral("255.0.0.0")},
                    QString::number(port));
    QVERIFY(r.taken);
    QCOMPARE(r.deviceIP, QStringLiteral("127.0.0.3"));
    QCOMPARE(r.portText, QString::number(port));
    QCOMPARE(r.bindResult, 0);
    QVERIFY(!r.error);
    QCOMPARE(link.g_deviceIP, QStringLiteral("127.0.0.3"));
    // The filter is the numeric address: 127 << 24 | 3 = 0x7F000003.
    QCOMPARE(deviceIPFilter(link), 0x7F000003u);
    QCOMPARE(link.g_udpSocket->localPort(), port);
    // The link rebinds to the new port but keeps its local address.
    QCOMPARE(link.g_udpSocket->localAddress(), QStringLiteral("127.0.0.1"));
    QCOMPARE(link.g_connected, 1);

    // A port text of 0 chooses the gateway without binding again.
    UdpSocket *before = link.g_udpSocket.get();
    QVERIFY(set_ip_port(link, {QStringLiteral("127.0.0.4")}, QStringLiteral("0")).taken);
    QCOMPARE(link.g_udpSocket.get(), before);
    QCOMPARE(link.g_deviceIP, QStringLiteral("127.0.0.4"));
}

void TstEthUdp::setIpPortRejectsBadRecord_data()
{
    QTest::addColumn<QStringList>("record");
    QTest::newRow("empty record") << QStringList();
    QTest::newRow("empty address") << QStringList{"", "255.0.0.0"};
    QTest::newRow("broadcast address") << QStringList{"192.168.1.255"};
    QTest::newRow("not an address") << QStringList{"gw"};
}

// Each bad record must leave the gateway, its filter and the socket object exactly as they were.
void TstEthUdp::setIpPortRejectsBadRecord()
{
    QFETCH(QStringList, record);
    GClass &g = *m_g;
    EthLink &link = *m_link;
    QCOMPARE(my_socket_init(link, QStringLiteral("127.0.0.1"), 0), 0);
    setDeviceIP(link, QStringLiteral("127.0.0.9"));
    UdpSocket *before = link.g_udpSocket.get();
    QVERIFY(!set_ip_port(link, record, QStringLiteral("55556")).taken);
    QCOMPARE(link.g_deviceIP, QStringLiteral("127.0.0.9"));
    QCOMPARE(deviceIPFilter(link), 0x7F000009u);
    QCOMPARE(link.g_udpSocket.get(), before);
}

void TstEthUdp::setIpPortPortInUse()
{
    GClass &g = *m_g;
    EthLink &link = *m_link;
    QCOMPARE(my_socket_init(link, QStringLiteral("127.0.0.1"), 0), 0);
    auto holder = boundSocket(QStringLiteral("127.0.0.1"));
    const SetIpPortResult r =
        set_ip_port(link, {QStringLiteral("127.0.0.3")}, QString::number(holder->localPort()));
    // The record is taken, so the gateway changes, even though the bind fails with -1.
    QVERIFY(r.taken);
    QCOMPARE(r.bindResult, -1);
    QCOMPARE(ethErrorText(r.error),
             QStringLiteral("网口初始化失败!(请检查ip是否连接或端口是否已占用...)"));
    QCOMPARE(link.g_connected, 0);
    QCOMPARE(g.g_local_ip, QString()); // so the address is not saved at the end of the run
    QCOMPARE(link.g_deviceIP, QStringLiteral("127.0.0.3"));
}

void TstEthUdp::selectNic_data()
{
    // entry is the list text, an address followed by padding and a name. A row with an empty
    // boundTo expects a failed bind.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("boundTo");
    QTest::newRow("loopback entry") << "127.0.0.1       (lo)"
                                    << "127.0.0.1" << true << "127.0.0.1";
    // A placeholder entry with no address gives an empty address, disables commands and binds the
    // wildcard.
    QTest::newRow("first entry") << "请选择合适的网卡..."
                                 << "" << false << "0.0.0.0";
    QTest::newRow("empty text") << ""
                                << "" << false << "0.0.0.0";
    // A well-formed address that this host lacks yields the address but fails to bind.
    QTest::newRow("address not on host") << "192.0.2.1       (x)"
                                         << "192.0.2.1" << false << "";
}

void TstEthUdp::selectNic()
{
    QFETCH(QString, entry);
    QFETCH(QString, address);
    QFETCH(bool, enabled);
    QFETCH(QString, boundTo);
    // Only the row with an address not on this host needs the skip.
    if (address == QLatin1String("192.0.2.1")) TVR_SKIP_UNDER_WINE_ADDRESS_BIND();
    GClass &g = *m_g;
    EthLink &link = *m_link;
    // The leading :: calls the free function, not the test slot of the same name.
    const NicSelection s = ::selectNic(link, entry);
    QCOMPARE(s.address, address);
    QCOMPARE(s.commandsEnabled, enabled);
    if (boundTo.isEmpty()) {
        QCOMPARE(s.bindResult, -1);
        QCOMPARE(ethErrorText(s.error),
                 QStringLiteral("网口初始化失败!(请检查ip是否连接或端口是否已占用...)"));
    } else {
        QCOMPARE(s.bindResult, 0);
        QVERIFY(!s.error);
        QCOMPARE(link.g_udpSocket->localAddress(), boundTo);
    }
}

void TstEthUdp::slicedWait()
{
    GClass &g = *m_g;
    EthLink &link = *m_link;
    QCOMPARE(my_socket_init(link, QStringLiteral("127.0.0.1"), 0), 0);
    UdpSocket *s = link.g_udpSocket.get();

    int hookCalls = 0;
    QElapsedTimer t;
    t.start();
    // The hook is asked between slices. An empty string means go on, and any text aborts the wait
    // with that text.
    SlicedWait w = udp_wait_sliced(s, 3, [&] {
        ++hookCalls;
        return hookCalls == 1 ? QString() : QStringLiteral("用户按了ESC键!");
    });
    QCOMPARE(w.kind, SlicedWait::Aborted);
    QCOMPARE(w.text, QStringLiteral("用户按了ESC键!"));
    QCOMPARE(ethErrorText(w.error()), QStringLiteral("用户按了ESC键!"));
    QCOMPARE(hookCalls, 2);
    // The hook is asked twice before the abort, and the 1900 ms floor shows each ask comes only
    // after a slice has been waited out.
    QVERIFY(t.elapsed() >= 1900);

    hookCalls = 0;
    w = udp_wait_sliced(s, 1, [&] {
        ++hookCalls;
        return QStringLiteral("never asked after the last slice");
    });
    QCOMPARE(w.kind, SlicedWait::TimedOut);
    QCOMPARE(w.error().code, EthErrc::WaitTimedOut);
    QCOMPARE(ethErrorText(w.error()), QStringLiteral("等待回复超时!"));
    // With a single slice the wait times out without ever asking the hook.
    QCOMPARE(hookCalls, 0);

    auto sender = boundSocket(QStringLiteral("127.0.0.1"));
    sender->sendTo("r", QStringLiteral("127.0.0.1"), s->localPort());
    t.restart();
    // A datagram already queued makes the wait return Readable at once, well before the first
    // slice ends.
    QCOMPARE(udp_wait_sliced(s, 8).kind, SlicedWait::Readable);
    QVERIFY(t.elapsed() < 900);
}

void TstEthUdp::adapterListHasLoopback()
{
    // Every entry must carry an address and a description, and the loopback address must be among
    // them.
    const QList<AdapterInfo> list = find_ip_list();
    bool loopback = false;
    for (const AdapterInfo &a : list) {
        QVERIFY(!a.ip.isEmpty());
        QVERIFY(!a.description.isEmpty());
        loopback = loopback || a.ip == QLatin1String("127.0.0.1");
    }
    QVERIFY(loopback);
}

QTEST_GUILESS_MAIN(TstEthUdp)
#include "tst_eth_udp.moc"
