#pragma once

#include "FramePattern.h"
#include "SimArgs.h"
#include "SimLoop.h"
#include "SimUdp.h"

#include <QByteArray>
#include <QList>
#include <QMap>

// One simulated Ethernet gateway: its management socket on ip:discovery-port answers the
// discovery and management texts from its own address; its monitor socket on
// ip:monitor-port exchanges 13-byte frame records with the host.
class EthGateway
{
public:
    struct Identity {
        QByteArray ip, mask, gw, dns, dhcp, mac, ver, name;
    };

    EthGateway(SimLoop &loop, uint32_t ip);
    ~EthGateway();

    static const QList<QByteArray> &configKeys();
    // Identity and behaviour keys (see --help); false with a reason in args on a bad value.
    bool configure(SimArgs &args);
    bool bind(uint16_t discPort, uint16_t monPort, QByteArray *error);
    uint32_t ip() const { return m_ip; }
    SockAddr discAddr() const { return udpLocal(m_mgmtFd); }
    SockAddr monAddr() const { return udpLocal(m_monFd); }
    QByteArray mac() const { return m_id.mac; }

    // A management or discovery datagram, from this gateway's own socket or the shared
    // listener; 'to' is the address it was sent to.
    void handleMgmt(const QByteArray &data, const SockAddr &from, const SockAddr &to);

    void setMonitorOverride(const SockAddr &a) { m_monitorOverride = a; }
    bool startStream(SimArgs &args);
    bool stopStream();
    // Holds the running stream for ms (a new stall replaces a running one); false when no
    // stream runs.
    bool stallStream(double ms);
    bool sendRaw(SimArgs &args);
    QByteArray stats() const;

private:
    struct Stream {
        bool active = false;
        FramePattern pattern;
        SockAddr to;
        uint64_t count = 0, generated = 0, dgrams = 0;
        uint64_t retries = 0; // sends the socket refused for now (EAGAIN, ENOBUFS)
        int perDgram = 1;
        double rate = 0; // frames/s; 0 as fast as possible
        int burst = 0;   // datagrams per burst; 0 no bursts
        double gapMs = 0;
        int64_t beganNs = 0;
        int64_t startNs = 0; // the pacing's origin: moves on by the length of every stall
        int timer = 0;
        bool waitWritable = false; // for POLLOUT on the frame socket
        int stallTimer = 0;
        int64_t stallStartNs = 0;
    };

    void onMgmt(short revents);
    void onMon(short revents);
    void reply(const QByteArray &text, const SockAddr &to, double delayMs);
    void handleManagement(const QByteArray &text, const SockAddr &from, const SockAddr &to);
    QByteArray discoveryReply() const;
    bool monitorDestination(SockAddr *to) const;
    void streamStep();
    int64_t streamDueNs(int frames) const;
    void streamResume();
    void endStall();
    void finishStream(const QByteArray &reason);

    SimLoop &m_loop;
    uint32_t m_ip;
    Identity m_id;
    QByteArray m_disc = "normal";
    double m_discDelayMs = 0;
    QByteArray m_discText;
    QMap<QByteArray, QByteArray> m_replyMode; // kind -> ok|fail|none; "" default
    double m_replyDelayMs = 0;
    bool m_loopback = false;
    int m_mgmtFd = -1;
    int m_monFd = -1;
    SockAddr m_monitorOverride;
    SockAddr m_lastFrameSender;
    SockAddr m_lastMgmtSender;
    uint16_t m_monPort = 0;
    Stream m_stream;
    uint64_t m_framesTx = 0, m_dgramsTx = 0, m_framesRx = 0, m_dgramsRx = 0, m_badRx = 0;
    uint64_t m_mgmtRx = 0;
};
