/*
 * Runs a gateway over a UDP socket held in the link. open() checks the gateway and adapter
 * addresses, finds a local address by route when no adapter is given, binds at the monitor port
 * and records the gateway in the link; close() drops the socket and clears the gateway. Reading
 * goes through the shared read_from_net with a receive state tied to the current socket. decode
 * splits each received item at its datagram ends and decodes each datagram on its own. Sends go
 * through the shared send_to_net, and its failures become EthSend reports.
 */
#include "core/device/EthGatewayDevice.h"

#include "core/eth/EthAddress.h"
#include "core/eth/EthFrameCodec.h"
#include "core/settings/GClass.h"
#include "platform/Diag.h"
#include "platform/UdpSocket.h"

QString localAddressForRoute(const QString &target, EthError *error)
{
    // A zero parse result counts as invalid, so the caller gets IpInvalid quoting the raw text
    // before any socket is made.
    const quint32 addr = ipv4FromText(target);
    if (addr == 0) {
        if (error) *error = EthError{EthErrc::IpInvalid, 0, 0, 0, target};
        return QString();
    }
    UdpSocket probe;
    QString reason;
    // Connecting a datagram socket only asks the routing table.
    if (!probe.open(&reason) || !probe.connectTo(addr, 9, &reason)) {
        if (error) *error = ethSystemError(reason);
        return QString();
    }
    const QString local = probe.localAddress();
    // A connect that succeeds but leaves no local address is reported as network unreachable;
    // without an error pointer the caller sees only the empty string.
    if (local.isEmpty() && error) *error = ethSystemError(socketErrorText(ENETUNREACH));
    return local;
}

EthGatewayDevice::EthGatewayDevice(GClass &g, QObject *parent) : GatewayDevice(parent), m_link(g) {}

EthGatewayDevice::~EthGatewayDevice() = default;

bool EthGatewayDevice::openFailed(const EthError &e)
{
    // EthOpen counts as an error in isError(), so both message and errorOccurred fire; returning
    // false lets open() return this call directly.
    DeviceReport r;
    r.kind = DeviceReport::EthOpen;
    r.eth = e;
    report(r);
    return false;
}

bool EthGatewayDevice::open(const QString &gateway, const QString &adapter, quint16 monitorPort)
{
    // Closing first means a failed open leaves the device Closed, and a successful one never keeps
    // the previous socket.
    close();
    const QString gw = simplifyIpStr(gateway, false);
    if (gw.isEmpty()) return openFailed(EthError{EthErrc::GatewayInvalid, 0, 0, 0, gateway});
    QString local = adapter;
    if (local.isEmpty()) {
        EthError e;
        local = localAddressForRoute(gw, &e);
        if (local.isEmpty()) return openFailed(e);
    } else if (!is_valid_ip(local)) {
        return openFailed(EthError{EthErrc::IpInvalid, 0, 0, 0, adapter});
    }
    // The port is written to the link's settings before the bind, so it stays there even when the
    // bind fails.
    m_link.settings.g_monit_port = monitorPort;
    QString error;
    const int r = my_socket_init(m_link, local, monitorPort, UdpEndpoint::kBufSizeMin,
                                 UdpEndpoint::kBufSizeMin, &error);
    // A result of -3 carries a system error text; any other nonzero result is reported as a bind
    // failure naming the local address and port. The socket is dropped so state() stays Closed.
    if (r != 0) {
        m_link.g_udpSocket.reset();
        return openFailed(r == -3 ? ethSystemError(error)
                                  : EthError{EthErrc::BindFailed, 0, monitorPort, 0, local});
    }
    raiseReceiveBufferForReceiving(m_link.g_udpSocket.get());
    // Recording the gateway is what makes isConnected() true.
    setDeviceIP(m_link, gw);
    // No flush: the socket is new, so whatever it holds arrived after the bind and is traffic.
    queue().clear();
    queue().resetLosses();
    // The receive state is restarted against the new socket, so nothing from an earlier socket
    // carries over.
    m_recvState.restart(m_link.g_udpSocket.get());
    m_lastState = Open;
    emit stateChanged(Open);
    return true;
}

void EthGatewayDevice::close()
{
    // Repeated calls emit stateChanged(Closed) only once.
    if (m_lastState == Closed) return;
    m_link.g_udpSocket.reset();
    setDeviceIP(m_link, QString());
    m_lastState = Closed;
    emit stateChanged(Closed);
}

QString EthGatewayDevice::localAddress() const
{
    return m_link.g_udpSocket ? m_link.g_udpSocket->localAddress() : QString();
}

GatewayDevice::State EthGatewayDevice::state() const
{
    // Open needs both a socket and a recorded gateway; either one alone reads as Closed.
    return m_link.g_udpSocket && isConnected() ? Open : Closed;
}

bool EthGatewayDevice::isConnected() const
{
    return !m_link.g_deviceIP.isEmpty();
}

// The run and exit flags are not used; each call is one step of the shared UDP read into the
// queue.
int EthGatewayDevice::read_from_net(RecvQueue &queue, const std::atomic<int> &,
                                    const std::atomic<int> &)
{
    return ::read_from_net(m_link, queue, &m_recvState);
}

void EthGatewayDevice::discardInput()
{
    // Pending datagrams are dropped first, then the receive state is restarted to match the
    // emptied socket.
    udp_clear_recv_buffer(m_link.g_udpSocket.get());
    m_recvState.restart(m_link.g_udpSocket.get());
}

void EthGatewayDevice::decode(const RecvItem &item, std::vector<CanFrame> &out)
{
    // Datagrams one by one: a malformed one is reported as a whole and cannot shift the
    // records of the next.
    int begin = 0;
    // Ends are cumulative offsets: an item without ends is one datagram over all its bytes, and
    // ends {13, 26} decode bytes 0..13 and then 13..26.
    const int count = item.ends.empty() ? 1 : int(item.ends.size());
    for (int k = 0; k < count; ++k) {
        const int end = item.ends.empty() ? int(item.bytes.size()) : item.ends[size_t(k)];
        decodeDatagram(item.bytes.constData() + begin, end - begin, out);
        begin = end;
    }
}

void EthGatewayDevice::decodeDatagram(const char *data, int size, std::vector<CanFrame> &out)
{
    EthDatagramReader reader(data, size);
    CanFrame f;
    // Each Malformed step is counted and the reader goes on, so the good records after it in the
    // same datagram still reach 'out'.
    bool reported = false;
    for (;;) {
        const EthDatagramReader::Step step = reader.next(f);
        if (step == EthDatagramReader::End) break;
        if (step == EthDatagramReader::Malformed) {
            ++m_malformed;
            // Once per datagram: a flood of bad bytes must not stall the owner with one
            // report per byte.
            if (!reported) {
                // The first bad record sends a report with its own copy of the datagram; later
                // ones in the same datagram only reach the diagnostic log, which wraps the bytes
                // without copying them.
                DeviceReport r;
                r.kind = DeviceReport::Malformed;
                r.data = QByteArray(data, size);
                report(r);
            } else {
                diagLine(ethMalformedMessage(QByteArray::fromRawData(data, size)));
            }
            reported = true;
            continue;
        }
        out.push_back(f);
    }
}

void EthGatewayDevice::flushSend()
{
    udp_clear_send_buffer(m_link.g_udpSocket.get()); // its result is of no use here
}

void EthGatewayDevice::encodeBurst(QByteArray &out, const SendCfg_t &cfg, const quint32 *ids, int n,
                                   int *firstFrameEnd)
{
    // The first frame ends one record after where this burst starts in 'out': with 40 bytes
    // already there, it is 40 + kEthRecordSize.
    const int start = out.size();
    // All 8 data bytes are passed whatever length the header gives.
    appendEthBurst(out, cfg.pkt_hdr,
                   QByteArray::fromRawData(reinterpret_cast<const char *>(cfg.pkt_data), 8), ids,
                   n);
    if (firstFrameEnd) *firstFrameEnd = start + kEthRecordSize;
}

int EthGatewayDevice::send_to_net(const QByteArray &bytes)
{
    // The callback reports failures as EthSend; the return code comes straight from the shared
    // send.
    return ::send_to_net(m_link, bytes, [this](const EthError &e) {
        DeviceReport r;
        r.kind = DeviceReport::EthSend;
        r.eth = e;
        report(r);
    });
}
