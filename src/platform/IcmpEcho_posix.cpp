/*
 * Sends ICMP echo requests over a POSIX socket and counts the matching replies. icmpEcho parses
 * the addresses, opens a kernel ICMP datagram socket or, if that fails, a raw one, and optionally
 * binds the source. For each sequence number it builds an 8-byte header plus a fixed 32-byte
 * payload, checksums it and waits up to a second for a reply. isReply filters what arrives: a raw
 * socket delivers every ICMP packet with its IP header, so it must skip that header and also match
 * the identifier. Fd closes the socket on every return path.
 */
#include "platform/IcmpEcho.h"

#include "platform/UdpSocket.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

constexpr int kReplyTimeoutMs = 1000; // per request
constexpr int kPayloadSize = 32;

// Internet checksum: big-endian 16-bit words are summed into 32 bits, the carries are folded back
// and the result is complemented. It is computed while the checksum field is still zero and then
// stored in bytes 2 and 3.
quint16 checksum(const quint8 *data, size_t len)
{
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < len; i += 2)
        sum += quint32(data[i] << 8 | data[i + 1]);
    if (len & 1) sum += quint32(data[len - 1] << 8);
    // E.g. a sum of 0x1FFFE folds to 0xFFFE + 0x1 = 0xFFFF, whose complement is 0.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

// Distinguishes the runs of this process when several ping at once.
quint16 nextIdentifier()
{
    static std::atomic<quint16> counter{0};
    // The low 16 bits of the process id are XORed with a per-call counter times an odd multiplier,
    // so 65536 successive calls in one process get distinct identifiers.
    return quint16((getpid() & 0xFFFF) ^ (counter.fetch_add(1) * 0x9E37u));
}

class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Checks one received packet against the request; 'raw' packets start with the IP header.
bool isReply(const quint8 *p, ssize_t n, bool raw, quint16 id, quint16 seq, const quint8 *payload)
{
    if (raw) {
        if (n < 20) return false;
        // IHL is the low nibble of the first byte, counted in 32-bit words: 0x45 gives 5 * 4 = 20
        // bytes.
        const int ihl = (p[0] & 0x0F) * 4;
        if (ihl < 20 || n < ihl) return false;
        p += ihl;
        n -= ihl;
    }
    // A reply must carry the 8-byte header and the whole 32-byte payload; anything shorter cannot
    // match.
    if (n < 8 + kPayloadSize) return false;
    if (p[0] != ICMP_ECHOREPLY || p[1] != 0) return false;
    const quint16 rid = quint16(p[4] << 8 | p[5]);
    const quint16 rseq = quint16(p[6] << 8 | p[7]);
    // A datagram socket's identifier is chosen by the kernel, which also routes replies to it.
    if ((raw && rid != id) || rseq != seq) return false;
    return std::memcmp(p + 8, payload, kPayloadSize) == 0;
}

} // namespace

IcmpEchoResult icmpEcho(const QString &target, int count, const QString &source)
{
    IcmpEchoResult result;
    sockaddr_in to;
    std::memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    if (inet_pton(AF_INET, target.toLatin1().constData(), &to.sin_addr) != 1) {
        result.error = socketErrorText(EINVAL);
        return result;
    }

    bool raw = false;
    // The datagram socket is tried first, and only if it fails is a raw socket opened; 'raw' then
    // tells isReply to expect IP headers.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        raw = true;
        fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    }
    if (fd < 0) {
        result.error = socketErrorText(errno);
        return result;
    }
    Fd socket(fd);

    if (!source.isEmpty() && source != QLatin1String("0.0.0.0")) {
        sockaddr_in from;
        std::memset(&from, 0, sizeof(from));
        from.sin_family = AF_INET;
        if (inet_pton(AF_INET, source.toLatin1().constData(), &from.sin_addr) != 1) {
            result.error = socketErrorText(EINVAL);
            return result;
        }
        if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof(from)) != 0) {
            result.error = socketErrorText(errno);
            return result;
        }
    }

    const quint16 id = nextIdentifier();
    quint8 payload[kPayloadSize];
    for (int i = 0; i < kPayloadSize; ++i)
        payload[i] = quint8(0x20 + i);

    QString lastSendError;
    int sent = 0;
    // Sequence numbers start at 1 and go into the header as 16 bits. A failed send is remembered,
    // and the loop moves on without waiting for a reply.
    for (int seq = 1; seq <= count; ++seq) {
        quint8 packet[8 + kPayloadSize] = {};
        packet[0] = ICMP_ECHO;
        packet[4] = quint8(id >> 8);
        packet[5] = quint8(id);
        packet[6] = quint8(seq >> 8);
        packet[7] = quint8(seq);
        std::memcpy(packet + 8, payload, kPayloadSize);
        const quint16 sum = checksum(packet, sizeof(packet));
        packet[2] = quint8(sum >> 8);
        packet[3] = quint8(sum);

        if (::sendto(fd, packet, sizeof(packet), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)) <
            0) {
            lastSendError = socketErrorText(errno);
            continue;
        }
        ++sent;

        QElapsedTimer timer;
        timer.start();
        for (;;) {
            // The remaining time is recomputed after each unrelated packet, so stray traffic
            // cannot stretch the one-second wait.
            const qint64 left = kReplyTimeoutMs - timer.elapsed();
            if (left <= 0) break;
            pollfd pfd{fd, POLLIN, 0};
            const int n = ::poll(&pfd, 1, int(left));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            quint8 buf[1500];
            sockaddr_in peer;
            socklen_t plen = sizeof(peer);
            const ssize_t got = ::recvfrom(fd, buf, sizeof(buf), MSG_DONTWAIT,
                                           reinterpret_cast<sockaddr *>(&peer), &plen);
            if (got < 0) continue;
            // Packets from other hosts are dropped, since a raw socket receives all the ICMP the
            // host gets.
            if (peer.sin_addr.s_addr != to.sin_addr.s_addr) continue;
            if (isReply(buf, got, raw, id, quint16(seq), payload)) {
                ++result.replies;
                break;
            }
        }
    }
    // error is set only when not one request went out; otherwise the reply count alone decides ok.
    if (sent == 0 && !lastSendError.isEmpty()) result.error = lastSendError;
    result.ok = result.replies > 0;
    return result;
}
