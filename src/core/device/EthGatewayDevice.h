#pragma once

#include "core/device/GatewayDevice.h"
#include "core/eth/UdpEndpoint.h"

#include <QString>

#include <vector>

struct GClass;

// The local address through which the system routes to 'target' (no packet is sent); empty
// with 'error' (IpInvalid or System) when there is no route.
QString localAddressForRoute(const QString &target, EthError *error = nullptr);

// The Ethernet gateway on its own UDP socket (the link): the worker's read step (datagrams
// from the current gateway only), the 13-byte record decoder and encoder, and the send to the
// gateway's monitor port. The window binds the socket and chooses the gateway through the
// gateway dialog; a program opens one with open(). Closing the device closes the socket.
class EthGatewayDevice : public GatewayDevice
{
    Q_OBJECT
public:
    explicit EthGatewayDevice(GClass &settings, QObject *parent = nullptr);
    ~EthGatewayDevice() override;

    // Binds on 'adapter' (empty: the address the system routes to the gateway from) at the
    // monitor port and makes 'gateway' current. False (errorOccurred emitted, EthOpen) when
    // an address is invalid or the socket cannot be bound.
    bool open(const QString &gateway, const QString &adapter, quint16 monitorPort = 55556);
    void close();
    QString localAddress() const;
    // Records of datagrams the decoder refused since the device was made.
    qint64 malformedRecords() const { return m_malformed; }
    // The socket and the current gateway, shared with the gateway and firmware dialogs.
    EthLink &link() { return m_link; }
    const EthLink &link() const { return m_link; }

    // GatewayDevice
    State state() const override;
    bool isConnected() const override;
    int read_from_net(RecvQueue &queue, const std::atomic<int> &run_flag,
                      const std::atomic<int> &exit_flag) override;
    void discardInput() override;
    void resetDecoder() override {}
    // Frames carry time 0: the owner stamps them by their arrival.
    void decode(const RecvItem &item, std::vector<CanFrame> &out) override;
    bool hasDeviceTime() const override { return false; }
    SendCfgLayout sendLayout() const override { return SendCfgLayout::Eth; }
    void flushSend() override;
    void encodeBurst(QByteArray &out, const SendCfg_t &cfg, const quint32 *ids, int n,
                     int *firstFrameEnd) override;
    // 0 sent; -1 the send would block; -2 any other failure (both reported as EthSend).
    int send_to_net(const QByteArray &bytes) override;

private:
    void decodeDatagram(const char *data, int size, std::vector<CanFrame> &out);
    bool openFailed(const EthError &e);

    EthLink m_link;
    UdpReceiveState m_recvState;
    State m_lastState = Closed;
    qint64 m_malformed = 0;
};
