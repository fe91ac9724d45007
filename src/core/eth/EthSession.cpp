/*
 * Runs a frame session with one Ethernet gateway. open finds the gateway and local addresses,
 * binds the link's socket through my_socket_init and arms the receive state. poll pulls a batch
 * through read_from_net, splits it into datagrams and decodes each into frames. send encodes
 * frames into one datagram to the gateway's monitor port. The GClass link m_g holds the socket,
 * the device address and the receive queue that all three share, and m_rx carries drop and failure
 * state from one poll to the next. poll and send do nothing until open has succeeded; close, also
 * run by the destructor, drops the socket.
 */
#include "core/eth/EthSession.h"

#include "core/eth/EthAddress.h"
#include "core/eth/EthFrameCodec.h"

#include "platform/UdpSocket.h"

// Finds the source address by connecting a throwaway UDP socket and reading back its local
// address. A target that ipv4FromText cannot parse (result 0) fails before any socket is opened.
// Port 9 only serves as the destination for the route lookup.
QString localAddressForRoute(const QString &target, QString *error)
{
    const quint32 addr = ipv4FromText(target);
    if (addr == 0) {
        if (error) *error = QStringLiteral("invalid address %1").arg(target);
        return QString();
    }
    UdpSocket probe;
    QString reason;
    if (!probe.open(&reason)) {
        if (error) *error = reason;
        return QString();
    }
    // Connecting a datagram socket only asks the routing table.
    if (!probe.connectTo(addr, 9, &reason)) {
        if (error) *error = QStringLiteral("no route to %1: %2").arg(target, reason);
        return QString();
    }
    const QString local = probe.localAddress();
    // A connect that succeeded can still leave the local address empty; the caller then gets an
    // empty string together with the error text.
    if (local.isEmpty() && error) *error = QStringLiteral("no route to %1").arg(target);
    return local;
}

EthSession::EthSession(QObject *parent) : QObject(parent) {}

EthSession::~EthSession()
{
    close();
}

bool EthSession::open(const QString &gateway, const QString &adapter, quint16 monitorPort)
{
    // Reopening starts from Closed, so a socket that was open is released and stateChanged reports
    // the close before the new open.
    close();
    // simplifyIpStr yields an empty text for an address it cannot parse; that is the only validity
    // test applied to the gateway.
    const QString gw = simplifyIpStr(gateway, false);
    if (gw.isEmpty()) {
        emit errorOccurred(QStringLiteral("invalid gateway address: %1").arg(gateway));
        return false;
    }
    QString local = adapter;
    QString error;
    if (local.isEmpty()) {
        local = localAddressForRoute(gw, &error);
        if (local.isEmpty()) {
            emit errorOccurred(error);
            return false;
        }
    } else if (!is_valid_ip(local)) {
        emit errorOccurred(QStringLiteral("invalid adapter address: %1").arg(adapter));
        return false;
    }
    // send takes its destination port from m_g.g_monit_port, so the port is stored here as well as
    // passed to the bind.
    m_g.g_monit_port = monitorPort;
    const int r = my_socket_init(m_g, local, monitorPort, UdpEndpoint::kBufSizeMin,
                                 UdpEndpoint::kBufSizeMin, &error);
    // my_socket_init returns -3 when the socket could not be created or set up, and -1 or -2 when
    // binding to the monitor port failed. The session keeps no socket in any of these cases, so it
    // is reset below.
    if (r != 0) {
        emit errorOccurred(r == -3 ? QStringLiteral("cannot create the socket: %1").arg(error)
                                   : QStringLiteral("cannot bind %1:%2 (address missing or "
                                                    "port in use)")
                                         .arg(local)
                                         .arg(monitorPort));
        m_g.g_udpSocket.reset();
        return false;
    }
    raiseReceiveBufferForReceiving(m_g.g_udpSocket.get());
    // Sets both the address send uses and the filter that read_from_net applies to datagram
    // sources.
    setDeviceIP(m_g, gw);
    // No flush: the socket is new, so whatever it holds arrived after the bind and is traffic.
    m_g.g_queue_recv.clear();
    m_g.g_queue_recv.resetLosses();
    // Records the socket's current kernel drop count as the base and flags the receive state, so
    // the next read_from_net forgets the datagram size and failures of the last session; drops
    // before this point are not reported.
    m_rx.restart(m_g.g_udpSocket.get());
    m_state = Open;
    emit stateChanged(m_state);
    return true;
}

void EthSession::close()
{
    // A second close does nothing and emits nothing.
    if (m_state == Closed) return;
    m_g.g_udpSocket.reset();
    setDeviceIP(m_g, QString());
    m_state = Closed;
    emit stateChanged(m_state);
}

QString EthSession::localAddress() const
{
    return m_g.g_udpSocket ? m_g.g_udpSocket->localAddress() : QString();
}

int EthSession::poll()
{
    // -1 here tells a closed session apart from an open one that received nothing (0).
    if (m_state != Open) return -1;
    // read_from_net returns 0 when it queued nothing; it waits up to its idle time for a datagram
    // first.
    if (!read_from_net(m_g, m_g.g_queue_recv, &m_rx)) return 0;
    m_items.clear();
    m_g.g_queue_recv.takeUpTo(RecvQueue::kCapacity, m_items);
    m_frames.clear();
    int result = 0;
    // Error items hold no bytes. Each one is reported and the loop keeps decoding the rest, so a
    // single poll can both emit frames and return -1.
    for (const RecvItem &item : m_items) {
        if (!item.error.isEmpty()) {
            emit errorOccurred(QStringLiteral("receive failed: %1").arg(item.error));
            result = -1;
            continue;
        }
        m_lastArrivalNs = item.arrivalNs;
        int begin = 0;
        const int count = item.datagramCount();
        for (int d = 0; d < count; ++d) {
            // An empty ends list means the item is one datagram; otherwise ends[d] is the end
            // offset of datagram d. Example: ends {16, 48} gives datagrams at bytes 0 to 16 and 16
            // to 48.
            const int end = item.ends.empty() ? int(item.bytes.size()) : item.ends[size_t(d)];
            EthDatagramReader reader(item.bytes.constData() + begin, end - begin);
            CanFrame f;
            for (;;) {
                const EthDatagramReader::Step s = reader.next(f);
                if (s == EthDatagramReader::End) break;
                // A malformed record is counted and skipped, and the reader goes on with the next
                // record of the same datagram.
                if (s == EthDatagramReader::Malformed) {
                    ++m_malformed;
                    continue;
                }
                m_frames.push_back(f);
            }
            begin = end;
        }
    }
    if (!m_frames.empty()) emit framesReceived(m_frames);
    return result < 0 ? -1 : int(m_frames.size());
}

bool EthSession::send(const std::vector<CanFrame> &frames)
{
    if (m_state != Open) return false;
    QByteArray out;
    out.reserve(int(frames.size()) * kEthRecordSize);
    for (const CanFrame &f : frames) {
        // Remote frames carry no data bytes, and data frames are capped at 8, so len 12 sends 8
        // bytes. The header packs bit 7 for extended, bit 6 for remote and the length below; an
        // extended data frame of 8 bytes gives 0x88.
        const int len = f.rmt ? 0 : std::min<int>(f.len, 8);
        const quint8 hdr = quint8((f.ext ? 0x80 : 0) | (f.rmt ? 0x40 : 0) | len);
        const quint32 id = f.id;
        // Each frame becomes a burst of one ID, appended to the single output buffer.
        appendEthBurst(out, hdr, QByteArray(reinterpret_cast<const char *>(f.data), len), &id, 1);
    }
    QString error;
    // All frames of the call go out in one datagram to the device address at the monitor port.
    const UdpSocket::Status s =
        udp_send(m_g, out, m_g.g_deviceIP, quint16(m_g.g_monit_port), &error);
    if (s != UdpSocket::Status::Ok) {
        emit errorOccurred(s == UdpSocket::Status::WouldBlock
                               ? QStringLiteral("send failed: the socket is busy")
                               : QStringLiteral("send failed: %1").arg(error));
        return false;
    }
    return true;
}
