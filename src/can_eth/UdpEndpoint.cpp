/*
 * Owns the one UDP socket kept in GClass. my_socket_init opens, binds and tunes it, then records
 * the outcome in g_udpSocket, g_rcvBufSize, g_connected and g_local_ip, which the other functions
 * read. read_from_net is one step of the receive worker: it waits up to an idle pause, reads
 * datagrams, drops those not from the device address that setDeviceIP stored, and pushes at most
 * one item into RecvQueue per call. send_to_net and udp_send go through the same socket, while
 * set_ip_port, selectNic and bindOnFirstShow rebind it from the user's choices. udp_wait_sliced
 * waits in one-second slices so that a caller can stop between them.
 */
#include "can_eth/UdpEndpoint.h"

#include "can_eth/EthAddress.h"
#include "platform/Diag.h"
#include "shell/GClass.h"
#include "workbench/RecvQueue.h"

#include <QThread>

#include <atomic>
#include <cerrno>
#include <memory>

namespace {

// Written by the GUI thread in setDeviceIP, read by the receive worker for every datagram.
std::atomic<quint32> g_deviceFilter{0};

// A flood from other senders must not keep the worker inside one read step.
constexpr int kMaxDropsPerRead = 1024;

// The any-address: my_socket_init binds it when no local address is given and records it in
// g_local_ip as an empty string.
const QString kWildcard = QStringLiteral("0.0.0.0");

// Binds 'socket' and describes a failure the way the diagnostic lines want it.
bool bindChecked(UdpSocket &socket, const QString &address, int port, QString *error)
{
    // The range is checked before the quint16 cast, which would otherwise wrap, for example
    // turning 65536 into port 0.
    if (port < 0 || port > 65535) {
        *error = QStringLiteral("port %1 out of range 0-65535").arg(port);
        return false;
    }
    return socket.bind(address, quint16(port), error);
}

} // namespace

// Shared by set_ip_port and selectNic whenever a rebind returns a negative result.
QString bindFailedMessage()
{
    return QStringLiteral("网口初始化失败!(请检查ip是否连接或端口是否已占用...)");
}

// Returns 0 when the requested port is bound. It returns -1 when that bind failed and either the
// fallback to port 0 worked or port 0 was the one asked for, and -2 when the fallback failed too.
// On -1 and -2 the socket is still kept, but not marked connected. It returns -3 when opening,
// setting options or sizing buffers failed; in that case no socket is kept.
int my_socket_init(GClass &g, const QString &local_ip, int port, int sndBufSizeMin,
                   int rcvBufSizeMin, QString *setupError)
{
    diagLine(QStringLiteral("my_socket_init: %1:%2").arg(local_ip).arg(port));
    // The old socket is released first, so a rebind to the same port does not collide with it.
    g.g_udpSocket.reset();
    const QString address = local_ip.isEmpty() ? kWildcard : local_ip;

    // Leaves GClass with no socket, a zero buffer size and g_connected at 0, and returns -3;
    // setupError may be null.
    auto setupFailed = [&](const QString &error) {
        diagLine(QStringLiteral("my_socket_init: %1").arg(error));
        if (setupError)
            *setupError = error;
        g.g_udpSocket.reset();
        g.g_rcvBufSize = 0;
        g.g_connected = 0;
        return -3;
    };

    auto socket = std::make_unique<UdpSocket>();
    QString error;
    if (!socket->open(&error))
        return setupFailed(error);

    int result = 0;
    if (!bindChecked(*socket, address, port, &error)) {
        result = -1;
        diagLine(QStringLiteral("网络初始化错误1: %1(%2): ").arg(address).arg(port) + error);
        // A system-chosen port is tried only when a fixed port was asked for and refused.
        if (port != 0 && !bindChecked(*socket, address, 0, &error)) {
            diagLine(QStringLiteral("网络初始化错误2: %1(%2)").arg(address).arg(port) + error);
            result = -2;
        }
    }

    // Options after the bind, so a new socket never shares a port that another one holds.
    if (!socket->setNonBlocking(true, &error) || !socket->setBroadcast(true, &error)
        || !socket->setReuseAddress(true, &error))
        return setupFailed(error);

    // Buffers are only ever raised: with a minimum of 65536 and a current size of 212992, the
    // larger size stays.
    const int sndBuf = socket->sendBufferSize(&error);
    if (sndBuf < 0)
        return setupFailed(error);
    if (sndBuf < sndBufSizeMin && !socket->setSendBufferSize(sndBufSizeMin, &error))
        return setupFailed(error);
    int rcvBuf = socket->receiveBufferSize(&error);
    if (rcvBuf < 0)
        return setupFailed(error);
    if (rcvBuf < rcvBufSizeMin) {
        if (!socket->setReceiveBufferSize(rcvBufSizeMin, &error))
            return setupFailed(error);
        // The requested minimum is recorded, not a value read back from the socket.
        rcvBuf = rcvBufSizeMin;
    }

    // The socket is stored even after a failed bind, so sending can still work while g_connected
    // stays 0.
    g.g_udpSocket = std::move(socket);
    g.g_rcvBufSize = rcvBuf;
    if (result == 0) {
        g.g_connected = 1;
        // The wildcard is stored as empty, so a later rebind maps it back to kWildcard.
        g.g_local_ip = address == kWildcard ? QString() : address;
    } else {
        g.g_connected = 0;
        g.g_local_ip.clear();
    }
    return result;
}

// Drops datagrams that are already waiting, without blocking, and stops at the first discard that
// does not succeed.
void udp_clear_recv_buffer(UdpSocket *socket)
{
    if (!socket)
        return;
    while (socket->waitReadable(0) > 0) {
        if (socket->discardOne() != UdpSocket::Status::Ok)
            break;
    }
}

bool udp_clear_send_buffer(UdpSocket *socket)
{
    Q_UNUSED(socket);
    return true;
}

// The release store pairs with the worker's acquire load, so the worker applies the new filter
// from its next datagram on.
void setDeviceIP(GClass &g, const QString &deviceIP)
{
    g.g_deviceIP = deviceIP;
    g_deviceFilter.store(ipv4FromText(deviceIP), std::memory_order_release);
}

quint32 deviceIPFilter()
{
    return g_deviceFilter.load(std::memory_order_acquire);
}

// Returns 1 when an item was queued. It returns 0 when there is no open socket, nothing is
// waiting, the queue is full, or all 1024 datagrams read were filtered out.
int read_from_net(GClass &g, RecvQueue &queue)
{
    UdpSocket *socket = g.g_udpSocket.get();
    if (!socket || !socket->isOpen()) {
        QThread::msleep(UdpEndpoint::kIdleWaitMs);
        return 0;
    }
    // Falls back to kBufSizeMin when my_socket_init has recorded no buffer size.
    const int maxLen = g.g_rcvBufSize > 0 ? g.g_rcvBufSize : UdpEndpoint::kBufSizeMin;
    // Returns at once when a datagram waits; otherwise this is the worker's idle pause.
    socket->waitReadable(UdpEndpoint::kIdleWaitMs);
    for (int drops = 0; drops < kMaxDropsPerRead; ++drops) {
        UdpSocket::Datagram datagram;
        QString error;
        switch (socket->recvFrom(maxLen, &datagram, &error)) {
        case UdpSocket::Status::WouldBlock:
            return 0;
        case UdpSocket::Status::Error: {
            const bool queued =
                queue.tryPush(RecvItem{QByteArray(), QStringLiteral("接收数据包失败: ") + error});
            // A lasting failure would otherwise fill the queue at full speed.
            QThread::msleep(UdpEndpoint::kIdleWaitMs);
            // A receive error becomes a queue item with empty data whose text carries the reason.
            return queued ? 1 : 0;
        }
        case UdpSocket::Status::Ok:
            break;
        }
        const quint32 filter = g_deviceFilter.load(std::memory_order_acquire);
        // A filter of 0 accepts every sender; a datagram from any other sender is dropped and the
        // loop reads the next one.
        if (filter != 0 && datagram.address != filter)
            continue;
        // When the queue is full the datagram is lost and the call returns 0.
        return queue.tryPush(RecvItem{std::move(datagram.data), QString()}) ? 1 : 0;
    }
    return 0;
}

// A missing or closed socket is reported with the EBADF text, the same way send_to_net does.
UdpSocket::Status udp_send(GClass &g, const QByteArray &data, const QString &address, quint16 port,
                           QString *error)
{
    UdpSocket *socket = g.g_udpSocket.get();
    if (!socket || !socket->isOpen()) {
        if (error)
            *error = socketErrorText(EBADF);
        return UdpSocket::Status::Error;
    }
    return socket->sendTo(data, address, port, error);
}

// Sends to g_deviceIP on g_monit_port and returns 0 when sent, -1 when the socket would block and
// -2 on error. showMessage may be empty.
int send_to_net(GClass &g, const QByteArray &sendData,
                const std::function<void(const QString &)> &showMessage)
{
    const QString strCMD = QStringLiteral("发送数据包");
    auto show = [&](const QString &msg) {
        if (showMessage)
            showMessage(msg);
    };
    QString error;
    UdpSocket::Status status;
    const quint32 address = ipv4FromText(g.g_deviceIP);
    // A device address of 0 or a port out of range fails with the EDESTADDRREQ text before the
    // socket is touched.
    if (address == 0 || g.g_monit_port < 0 || g.g_monit_port > 65535) {
        error = socketErrorText(EDESTADDRREQ);
        status = UdpSocket::Status::Error;
    } else if (!g.g_udpSocket || !g.g_udpSocket->isOpen()) {
        error = socketErrorText(EBADF);
        status = UdpSocket::Status::Error;
    } else {
        status = g.g_udpSocket->sendTo(sendData, address, quint16(g.g_monit_port), &error);
    }
    switch (status) {
    case UdpSocket::Status::Ok:
        return 0;
    case UdpSocket::Status::WouldBlock:
        show(strCMD + QStringLiteral(": 网络连接超时!"));
        return -1;
    case UdpSocket::Status::Error:
        break;
    }
    show(strCMD + QStringLiteral("失败: ") + error);
    return -2;
}

// Only the first list entry counts. If it is empty or simplifies to nothing, the result is
// returned with taken unset and nothing changes. The socket is rebound only when the port text
// parses to a nonzero number; otherwise only the device address is updated.
SetIpPortResult set_ip_port(GClass &g, const QStringList &serverAddr_list, const QString &strPort)
{
    SetIpPortResult r;
    if (serverAddr_list.isEmpty() || serverAddr_list.first().isEmpty())
        return r;
    const QString deviceIP = simplifyIpStr(serverAddr_list.first(), false);
    if (deviceIP.isEmpty())
        return r;
    r.taken = true;
    r.deviceIP = deviceIP;
    r.portText = strPort;
    setDeviceIP(g, deviceIP);
    if (!strPort.isEmpty()) {
        bool ok = false;
        const int port = strPort.toInt(&ok);
        if (ok && port != 0) {
            // The rebind keeps the current local address and changes only the port.
            r.bindResult = my_socket_init(g, g.g_local_ip, port);
            if (r.bindResult < 0)
                r.message = bindFailedMessage();
        }
    }
    return r;
}

// Takes the first word of a space-separated entry and reduces it to a simplified address, or
// returns empty.
QString nicEntryAddress(const QString &entryText)
{
    const QStringList words = entryText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QString();
    return simplifyIpStr(words.first(), false);
}

NicSelection selectNic(GClass &g, const QString &entryText)
{
    NicSelection s;
    s.address = nicEntryAddress(entryText);
    // Port 0 lets the system choose; an entry with no usable address binds the any-address.
    s.bindResult = my_socket_init(g, s.address.isEmpty() ? kWildcard : s.address, 0);
    if (s.bindResult < 0)
        s.message = bindFailedMessage();
    // Commands are allowed only after a clean bind to a specific local address.
    s.commandsEnabled = g.g_connected == 1 && !s.address.isEmpty();
    return s;
}

void bindOnFirstShow(GClass &g)
{
    my_socket_init(g, g.g_local_ip.isEmpty() ? kWildcard : g.g_local_ip,
                   UdpEndpoint::kFirstShowPort);
}

// Waits up to 'seconds' one-second slices. When seconds is below 1, or data becomes readable, w is
// returned unchanged. An empty socket pointer yields an Error carrying the EBADF text.
SlicedWait udp_wait_sliced(UdpSocket *socket, int seconds,
                           const std::function<QString()> &afterEmptySlice)
{
    SlicedWait w;
    if (seconds < 1)
        return w;
    if (!socket) {
        w.kind = SlicedWait::Error;
        w.text = socketErrorText(EBADF);
        return w;
    }
    for (int slice = 1; slice <= seconds; ++slice) {
        QString error;
        const int r = socket->waitReadable(1000, &error);
        if (r > 0)
            return w;
        if (r < 0) {
            w.kind = SlicedWait::Error;
            w.text = error;
            return w;
        }
        // The callback is not asked after the last slice; a non-empty reply from it aborts the
        // wait and becomes the text.
        if (slice < seconds && afterEmptySlice) {
            const QString stop = afterEmptySlice();
            if (!stop.isEmpty()) {
                w.kind = SlicedWait::Aborted;
                w.text = stop;
                return w;
            }
        }
    }
    // Reached only after every slice passed with nothing readable and no abort.
    w.kind = SlicedWait::TimedOut;
    w.text = QStringLiteral("等待回复超时!");
    return w;
}
