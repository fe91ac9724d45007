#include "platform/UdpSocketCalls.h"

#include "platform/WinError.h"

#include <mswsock.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

using namespace udp_calls;

namespace
{

// Winsock is started once for the process and left running until it ends.
bool winsockReady(int *code)
{
    static const int startup = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    *code = startup;
    return startup == 0;
}

// A datagram longer than the buffer arrives cut, with WSAEMSGSIZE: the cut datagram is
// delivered and gone from the queue, as a cut datagram is elsewhere.
enum class Got { Data, Cut, Empty, Failed };
Got classify(int n, int *code)
{
    if (n != SOCKET_ERROR) return Got::Data;
    *code = WSAGetLastError();
    if (*code == WSAEMSGSIZE) return Got::Cut;
    // A reset report left by an unreachable peer is no receive failure (SIO_UDP_CONNRESET is
    // off; this is the fallback where the system ignores that).
    if (*code == WSAEWOULDBLOCK || *code == WSAECONNRESET) return Got::Empty;
    return Got::Failed;
}

int wsaCodeOf(int err)
{
    switch (err) {
    case EBADF:
        return WSAEBADF;
    case EAGAIN:
        return WSAEWOULDBLOCK;
    case EINVAL:
        return WSAEINVAL;
    case EINTR:
        return WSAEINTR;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    default:
        return err;
    }
}

} // namespace

Handle udp_calls::handleOf(qintptr fd)
{
    return fd == -1 ? INVALID_SOCKET : SOCKET(fd);
}

int udp_calls::lastError()
{
    return WSAGetLastError();
}

QString socketErrorText(int err)
{
    const int code = wsaCodeOf(err);
    if (code >= WSABASEERR) return windowsErrorText(static_cast<unsigned long>(code));
    return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(std::strerror(err))).arg(err);
}

bool UdpSocket::open(QString *error)
{
    close();
    int code = 0;
    if (!winsockReady(&code)) return fail(error, code);
    const SOCKET s =
        WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return fail(error, WSAGetLastError());
    // Without this an ICMP port-unreachable for an earlier send makes the next receive fail
    // with WSAECONNRESET: a gateway that is off would break the receive loop.
    BOOL reportReset = FALSE;
    DWORD returned = 0;
    WSAIoctl(s, SIO_UDP_CONNRESET, &reportReset, sizeof(reportReset), nullptr, 0, &returned,
             nullptr, nullptr);
    m_fd = qintptr(s);
    return true;
}

void UdpSocket::close()
{
    if (m_fd != -1) ::closesocket(handleOf(m_fd));
    m_fd = -1;
    m_bound = false;
    m_nonBlocking = false;
}

bool UdpSocket::setNonBlocking(bool on, QString *error)
{
    u_long mode = on ? 1 : 0;
    if (::ioctlsocket(handleOf(m_fd), FIONBIO, &mode) != 0) return fail(error, WSAGetLastError());
    m_nonBlocking = on;
    return true;
}

int UdpSocket::waitReadable(int timeoutMs, QString *error) const
{
    if (m_fd == -1) {
        fail(error, WSAENOTSOCK);
        return -1;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(handleOf(m_fd), &readable);
    const int ms = timeoutMs < 0 ? 0 : timeoutMs;
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    const int n = ::select(0, &readable, nullptr, nullptr, &tv);
    if (n == SOCKET_ERROR) {
        fail(error, WSAGetLastError());
        return -1;
    }
    return n > 0 ? 1 : 0;
}

UdpSocket::Status UdpSocket::recvFrom(int maxLen, Datagram *out, QString *error)
{
    if (m_fd == -1) {
        fail(error, WSAENOTSOCK);
        return Status::Error;
    }
    maxLen = std::max(maxLen, 1);
    thread_local std::vector<char> scratch;
    if (scratch.size() < size_t(maxLen)) scratch.resize(size_t(maxLen));
    for (;;) {
        sockaddr_in sa;
        int len = sizeof(sa);
        const int n = ::recvfrom(handleOf(m_fd), scratch.data(), maxLen, 0,
                                 reinterpret_cast<sockaddr *>(&sa), &len);
        int code = 0;
        switch (classify(n, &code)) {
        case Got::Data:
        case Got::Cut:
            out->data = QByteArray(scratch.data(), n == SOCKET_ERROR ? maxLen : n);
            out->address = ntohl(sa.sin_addr.s_addr);
            out->port = ntohs(sa.sin_port);
            return Status::Ok;
        case Got::Empty:
            if (code == WSAECONNRESET) continue;
            return Status::WouldBlock;
        case Got::Failed:
            fail(error, code);
            return Status::Error;
        }
    }
}

UdpSocket::Status UdpSocket::discardOne(QString *error)
{
    if (m_fd == -1) {
        fail(error, WSAENOTSOCK);
        return Status::Error;
    }
    for (;;) {
        char byte;
        const int n = ::recv(handleOf(m_fd), &byte, 1, 0);
        int code = 0;
        switch (classify(n, &code)) {
        case Got::Data:
        case Got::Cut:
            return Status::Ok;
        case Got::Empty:
            if (code == WSAECONNRESET) continue;
            return Status::WouldBlock;
        case Got::Failed:
            fail(error, code);
            return Status::Error;
        }
    }
}

UdpSocket::Status UdpSocket::sendTo(const QByteArray &data, quint32 address, quint16 port,
                                    QString *error)
{
    if (m_fd == -1) {
        fail(error, WSAENOTSOCK);
        return Status::Error;
    }
    const sockaddr_in sa = sockAddr(address, port);
    const int n = ::sendto(handleOf(m_fd), data.constData(), int(data.size()), 0,
                           reinterpret_cast<const sockaddr *>(&sa), sizeof(sa));
    if (n != SOCKET_ERROR) return Status::Ok;
    const int code = WSAGetLastError();
    if (code == WSAEWOULDBLOCK) return Status::WouldBlock;
    fail(error, code);
    return Status::Error;
}

bool UdpSocket::flushSendQueue(QString *error)
{
    DWORD returned = 0;
    if (WSAIoctl(handleOf(m_fd), SIO_FLUSH, nullptr, 0, nullptr, 0, &returned, nullptr, nullptr) !=
        0)
        return fail(error, WSAGetLastError());
    return true;
}

UdpSocket::Status UdpSocket::receiveMany(int maxLen, int maxCount, Batch *batch, QString *error)
{
    batch->entries.clear();
    if (m_fd == -1) {
        fail(error, WSAENOTSOCK);
        return Status::Error;
    }
    maxLen = std::max(maxLen, 1);
    maxCount = std::clamp(maxCount, 1, 1024);
    const size_t need = size_t(maxLen) * size_t(maxCount);
    if (batch->storage.size() < need) batch->storage.resize(need);
    // Winsock has no call for many datagrams: receive until the queue is empty or the batch
    // full. On a blocking socket each receive is preceded by a readiness test instead.
    while (int(batch->entries.size()) < maxCount) {
        if (!m_nonBlocking && waitReadable(0) <= 0) break;
        char *slot = batch->storage.data() + batch->entries.size() * size_t(maxLen);
        sockaddr_in sa;
        int len = sizeof(sa);
        const int n =
            ::recvfrom(handleOf(m_fd), slot, maxLen, 0, reinterpret_cast<sockaddr *>(&sa), &len);
        int code = 0;
        const Got got = classify(n, &code);
        if (got == Got::Empty && code == WSAECONNRESET) continue;
        if (got == Got::Empty) break;
        if (got == Got::Failed) {
            if (!batch->entries.empty())
                break; // deliver what came; the next call reports the failure
            fail(error, code);
            return Status::Error;
        }
        Batch::Entry e;
        e.data = slot;
        e.size = got == Got::Cut ? maxLen : n;
        e.address = ntohl(sa.sin_addr.s_addr);
        e.port = ntohs(sa.sin_port);
        batch->entries.push_back(e);
    }
    return batch->entries.empty() ? Status::WouldBlock : Status::Ok;
}

qint64 UdpSocket::dropCount() const
{
    return -1; // Winsock keeps no count of datagrams dropped for a full receive buffer
}

int UdpSocket::raiseReceiveBuffer(int bytes, QString *error)
{
    if (m_fd == -1) {
        fail(error, WSAENOTSOCK);
        return -1;
    }
    // Winsock grants what is asked (no system-wide ceiling as on Linux).
    if (!setReceiveBufferSize(bytes, error)) return -1;
    return receiveBufferSize(error);
}
