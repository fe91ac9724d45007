#pragma once

#include "core/CanFrame.h"
#include "core/eth/UdpEndpoint.h"
#include "core/recv/RecvQueue.h"
#include "core/settings/GClass.h"

#include <QObject>
#include <QString>

#include <vector>

// The local address through which the system routes to 'target' (no packet is sent); empty
// with 'error' when there is no route.
QString localAddressForRoute(const QString &target, QString *error = nullptr);

// A frame session with one Ethernet gateway for programs without a window: the socket bound
// on the local adapter at the monitor port, datagrams from other addresses dropped, reads in
// batches through the receive path's read step, frames decoded with the datagram codec and
// sent as one datagram per call. Reports through signals; messages are English. One thread
// drives it.
class EthSession : public QObject
{
    Q_OBJECT
public:
    enum State { Closed, Open };

    explicit EthSession(QObject *parent = nullptr);
    ~EthSession() override;

    // 'adapter' empty: the address the system routes to the gateway from. False
    // (errorOccurred emitted) when an address is invalid or the socket cannot be bound.
    bool open(const QString &gateway, const QString &adapter, quint16 monitorPort = 55556);
    void close();
    State state() const { return m_state; }
    QString localAddress() const;

    // Waits a few milliseconds at most when nothing is there; decodes what arrived and emits
    // framesReceived (frame.time 0: the caller stamps them). Returns the number of frames, or
    // -1 after a socket error.
    int poll();
    // Arrival (steady clock, ns) of the datagrams of the last poll.
    qint64 lastArrivalNs() const { return m_lastArrivalNs; }
    bool send(const std::vector<CanFrame> &frames);

    RecvLosses losses() const { return m_g.g_queue_recv.losses(); }
    qint64 malformedRecords() const { return m_malformed; }

signals:
    void framesReceived(const std::vector<CanFrame> &frames);
    void errorOccurred(const QString &text);
    void stateChanged(EthSession::State state);

private:
    GClass m_g{FrontEndKind::Eth};
    UdpReceiveState m_rx;
    State m_state = Closed;
    std::vector<RecvItem> m_items;
    std::vector<CanFrame> m_frames;
    qint64 m_malformed = 0;
    qint64 m_lastArrivalNs = -1;
};
