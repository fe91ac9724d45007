#pragma once

#include <QByteArray>

#include <cstdint>

// Plain BSD UDP sockets for the Ethernet gateways and the boot server.
struct SockAddr {
    uint32_t ip = 0; // host byte order
    uint16_t port = 0;
    QByteArray text() const;   // "127.0.0.2:55555"
    QByteArray ipText() const; // "127.0.0.2"
    bool operator==(const SockAddr &o) const { return ip == o.ip && port == o.port; }
    bool operator!=(const SockAddr &o) const { return !(*this == o); }
};

bool parseIp(const QByteArray &text, uint32_t *ip);
// "IP:PORT", or "IP" with defPort.
bool parseHostPort(const QByteArray &text, uint16_t defPort, SockAddr *out);

// Non-blocking socket bound to addr with SO_REUSEADDR and the arrival address reported
// (IP_PKTINFO); port 0 picks a free port. Returns -1 and sets error on failure.
int udpBind(const SockAddr &addr, QByteArray *error);
SockAddr udpLocal(int fd);
// One datagram; false when none is waiting. 'to' is the address it was sent to; 'rxNs' (when
// given) the kernel's receive time on CLOCK_MONOTONIC.
bool udpRecv(int fd, QByteArray *data, SockAddr *from, SockAddr *to, int64_t *rxNs = nullptr);
// Sends only where the simulator may send (see destinationAllowed); false with a reason.
bool udpSend(int fd, const QByteArray &data, const SockAddr &to, QByteArray *error);

// One attempt without waiting, for paced streams that must neither block the loop nor lose
// a datagram: Busy (EAGAIN, ENOBUFS) means nothing was sent and the same datagram is to be
// sent again; errnoOut tells which.
enum class UdpTry { Sent, Busy, Failed };
UdpTry udpTrySend(int fd, const QByteArray &data, const SockAddr &to, int *errnoOut,
                  QByteArray *error);

// Loopback always; any other address only inside a network namespace without a default
// route, which is what a test that made its own namespace has. So a simulator started by
// mistake on a real network answers nobody there.
bool destinationAllowed(uint32_t ip);
