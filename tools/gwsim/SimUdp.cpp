/*
 * Provides IPv4 UDP helpers. Addresses are parsed and printed in host byte order. Sockets are
 * bound non-blocking and report each datagram's destination address and kernel receive time.
 * Sending passes through a guard that allows non-loopback destinations only when the machine has
 * no default route. udpSend wraps udpTrySend and waits for room while the socket is busy.
 */
#include "SimUdp.h"

#include <QFile>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

QByteArray SockAddr::ipText() const
{
    return QByteArray::number(ip >> 24) + '.' + QByteArray::number((ip >> 16) & 0xFF) + '.' +
           QByteArray::number((ip >> 8) & 0xFF) + '.' + QByteArray::number(ip & 0xFF);
}

QByteArray SockAddr::text() const
{
    return ipText() + ':' + QByteArray::number(port);
}

bool parseIp(const QByteArray &text, uint32_t *ip)
{
    in_addr a;
    if (::inet_pton(AF_INET, text.constData(), &a) != 1) return false;
    *ip = ntohl(a.s_addr);
    return true;
}

bool parseHostPort(const QByteArray &text, uint16_t defPort, SockAddr *out)
{
    const qsizetype colon = text.lastIndexOf(':');
    QByteArray host = colon < 0 ? text : text.left(colon);
    uint32_t port = defPort;
    if (colon >= 0) {
        bool ok = false;
        port = text.mid(colon + 1).toUInt(&ok);
        if (!ok || port > 65535) return false;
    }
    if (!parseIp(host, &out->ip)) return false;
    out->port = uint16_t(port);
    return true;
}

static sockaddr_in toSockaddr(const SockAddr &a)
{
    sockaddr_in s = {};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(a.ip);
    s.sin_port = htons(a.port);
    return s;
}

int udpBind(const SockAddr &addr, QByteArray *error)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = QByteArray("socket: ") + std::strerror(errno);
        return -1;
    }
    // IP_PKTINFO supplies each datagram's destination address, and SO_TIMESTAMPNS supplies the
    // kernel's receive time; udpRecv reads both. The results of these setsockopt calls are not
    // checked.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
    // Room for long bursts of datagrams while the loop is busy writing events.
    const int buf = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
    // Port 0 binds to a free port, which udpLocal can report afterwards.
    const sockaddr_in s = toSockaddr(addr);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&s), sizeof s) != 0) {
        *error = "bind " + addr.text() + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

SockAddr udpLocal(int fd)
{
    sockaddr_in s = {};
    socklen_t len = sizeof s;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&s), &len);
    SockAddr a;
    a.ip = ntohl(s.sin_addr.s_addr);
    a.port = ntohs(s.sin_port);
    return a;
}

static int64_t clockNs(clockid_t clock)
{
    timespec ts;
    ::clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool udpRecv(int fd, QByteArray *data, SockAddr *from, SockAddr *to, int64_t *rxNs)
{
    // 64 KiB holds the largest possible UDP payload.
    char buf[65536];
    char ctrl[256];
    sockaddr_in src = {};
    iovec iov = {buf, sizeof buf};
    msghdr mh = {};
    mh.msg_name = &src;
    mh.msg_namelen = sizeof src;
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = ctrl;
    mh.msg_controllen = sizeof ctrl;
    const ssize_t n = ::recvmsg(fd, &mh, 0);
    if (n < 0) return false;
    *data = QByteArray(buf, qsizetype(n));
    from->ip = ntohl(src.sin_addr.s_addr);
    from->port = ntohs(src.sin_port);
    *to = udpLocal(fd);
    for (cmsghdr *c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo pi;
            std::memcpy(&pi, CMSG_DATA(c), sizeof pi);
            to->ip = ntohl(pi.ipi_addr.s_addr);
        }
    }
    if (rxNs) {
        // The kernel stamps on the real-time clock: moved onto the monotonic one by the offset
        // between the clocks. The offset comes from two reads close together (a preemption
        // between them would shift the stamp by its length), taken again if they were not.
        int64_t mono = clockNs(CLOCK_MONOTONIC);
        int64_t offset = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            const int64_t real = clockNs(CLOCK_REALTIME);
            const int64_t mono2 = clockNs(CLOCK_MONOTONIC);
            // Example in ns: mono=100000, real=5000000, mono2=105000. The reads are 5 us apart,
            // which counts as close, so offset=5000000-102500=4897500, and a stamp of 4990000
            // becomes 92500.
            offset = real - (mono + mono2) / 2;
            const bool close = mono2 - mono < 20000;
            mono = mono2;
            if (close) break;
        }
        *rxNs = mono;
        for (cmsghdr *c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec ts;
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                const int64_t stamped = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec - offset;
                *rxNs = std::min(mono, stamped);
            }
        }
    }
    return true;
}

static bool hasDefaultRoute()
{
    QFile f("/proc/net/route");
    if (!f.open(QIODevice::ReadOnly)) return true; // cannot tell: assume the real network
    // Skips the header line.
    f.readLine();
    while (!f.atEnd()) {
        const QList<QByteArray> cols = f.readLine().simplified().split(' ');
        // A default route has destination (column 1) and mask (column 7) both zero.
        if (cols.size() > 7 && cols[1] == "00000000" && cols[7] == "00000000") return true;
    }
    return false;
}

bool destinationAllowed(uint32_t ip)
{
    if ((ip >> 24) == 127) return true;
    // The static is evaluated once, at the first non-loopback check, so a route added later is not
    // noticed.
    static const bool isolated = !hasDefaultRoute();
    return isolated;
}

bool udpSend(int fd, const QByteArray &data, const SockAddr &to, QByteArray *error)
{
    for (;;) {
        int err = 0;
        const UdpTry r = udpTrySend(fd, data, to, &err, error);
        if (r == UdpTry::Sent) return true;
        if (r == UdpTry::Failed) return false;
        // Datagrams cannot be split; wait briefly for room rather than drop one.
        pollfd p = {fd, POLLOUT, 0};
        // Waits up to 100 ms for room. A timeout or poll error reports the errno from the busy
        // send. When room appears, the send is tried again, and this can repeat.
        if (::poll(&p, 1, 100) <= 0) {
            *error = QByteArray("sendto ") + to.text() + ": " + std::strerror(err);
            return false;
        }
    }
}

UdpTry udpTrySend(int fd, const QByteArray &data, const SockAddr &to, int *errnoOut,
                  QByteArray *error)
{
    *errnoOut = 0;
    if (!destinationAllowed(to.ip)) {
        *error =
            "refused: " + to.ipText() + " is not loopback and this network has a default route";
        return UdpTry::Failed;
    }
    const sockaddr_in s = toSockaddr(to);
    for (;;) {
        const ssize_t n = ::sendto(fd, data.constData(), size_t(data.size()), 0,
                                   reinterpret_cast<const sockaddr *>(&s), sizeof s);
        if (n >= 0) return UdpTry::Sent;
        if (errno == EINTR) continue;
        *errnoOut = errno;
        // EAGAIN and ENOBUFS mean a full queue and are reported as Busy. Any other errno fails
        // with a message.
        if (errno == EAGAIN || errno == ENOBUFS) return UdpTry::Busy;
        *error = QByteArray("sendto ") + to.text() + ": " + std::strerror(errno);
        return UdpTry::Failed;
    }
}
