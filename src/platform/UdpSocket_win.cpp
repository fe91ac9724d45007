#include "platform/UdpSocket.h"

#include "platform/WinError.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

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

bool fail(QString *error, int code)
{
    if (error) *error = socketErrorText(code);
    return false;
}

SOCKET sock(qintptr value)
{
    return value == -1 ? INVALID_SOCKET : SOCKET(value);
}

bool toSockAddr(const QString &address, quint16 port, sockaddr_in *sa)
{
    std::memset(sa, 0, sizeof(*sa));
    sa->sin_family = AF_INET;
    sa->sin_port = htons(port);
    const QByteArray text = address.isEmpty() ? QByteArray("0.0.0.0") : address.toLatin1();
    return inet_pton(AF_INET, text.constData(), &sa->sin_addr) == 1;
}

bool setIntOption(qintptr s, int level, int name, int value, QString *error)
{
    if (::setsockopt(sock(s), level, name, reinterpret_cast<const char *>(&value), sizeof(value)) !=
        0)
        return fail(error, WSAGetLastError());
    return true;
}

int getIntOption(qintptr s, int level, int name, QString *error)
{
    int value = 0;
    int len = sizeof(value);
    if (::getsockopt(sock(s), level, name, reinterpret_cast<char *>(&value), &len) != 0) {
        fail(error, WSAGetLastError());
        return -1;
    }
    return value;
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

QString socketErrorText(int err)
{
    const int code = wsaCodeOf(err);
    if (code >= WSABASEERR) return windowsErrorText(static_cast<unsigned long>(code));
    return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(std::strerror(err))).arg(err);
}

UdpSocket::UdpSocket() = default;

UdpSocket::~UdpSocket()
{
    close();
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
    if (m_fd != -1) ::closesocket(sock(m_fd));
    m_fd = -1;
    m_bound = false;
    m_nonBlocking = false;
}

bool UdpSocket::bind(const QString &address, quint16 port, QString *error)
{
    sockaddr_in sa;
    if (!toSockAddr(address, port, &sa)) return fail(error, WSAEINVAL);
    if (::bind(sock(m_fd), reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0)
        return fail(error, WSAGetLastError());
    m_bound = true;
    return true;
}

bool UdpSocket::connectTo(quint32 address, quint16 port, QString *error)
{
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    if (::connect(sock(m_fd), reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0)
        return fail(error, WSAGetLastError());
    return true;
}

quint16 UdpSocket::localPort() const
{
    sockaddr_in sa;
    int len = sizeof(sa);
    if (m_fd == -1 || ::getsockname(sock(m_fd), reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

QString UdpSocket::localAddress() const
{
    sockaddr_in sa;
    int len = sizeof(sa);
    if (m_fd == -1 || ::getsockname(sock(m_fd), reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return QString();
    Datagram d;
    d.address = ntohl(sa.sin_addr.s_addr);
    return d.addressText();
}

bool UdpSocket::setNonBlocking(bool on, QString *error)
{
    u_long mode = on ? 1 : 0;
    if (::ioctlsocket(sock(m_fd), FIONBIO, &mode) != 0) return fail(error, WSAGetLastError());
    m_nonBlocking = on;
    return true;
}

bool UdpSocket::setBroadcast(bool on, QString *error)
{
    return setIntOption(m_fd, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0, error);
}

bool UdpSocket::setReuseAddress(bool on, QString *error)
{
    return setIntOption(m_fd, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0, error);
}

int UdpSocket::sendBufferSize(QString *error) const
{
    return getIntOption(m_fd, SOL_SOCKET, SO_SNDBUF, error);
}

int UdpSocket::receiveBufferSize(QString *error) const
{
    return getIntOption(m_fd, SOL_SOCKET, SO_RCVBUF, error);
}

bool UdpSocket::setSendBufferSize(int bytes, QString *error)
{
    return setIntOption(m_fd, SOL_SOCKET, SO_SNDBUF, bytes, error);
}

bool UdpSocket::setReceiveBufferSize(int bytes, QString *error)
{
    return setIntOption(m_fd, SOL_SOCKET, SO_RCVBUF, bytes, error);
}

int UdpSocket::waitReadable(int timeoutMs, QString *error) const
{
    if (m_fd == -1) {
        fail(error, WSAENOTSOCK);
        return -1;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(sock(m_fd), &readable);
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
        const int n = ::recvfrom(sock(m_fd), scratch.data(), maxLen, 0,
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
        const int n = ::recv(sock(m_fd), &byte, 1, 0);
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

UdpSocket::Status UdpSocket::sendTo(const QByteArray &data, const QString &address, quint16 port,
                                    QString *error)
{
    sockaddr_in sa;
    if (address.isEmpty() || !toSockAddr(address, port, &sa)) {
        fail(error, address.isEmpty() ? WSAEDESTADDRREQ : WSAEINVAL);
        return Status::Error;
    }
    return sendTo(data, ntohl(sa.sin_addr.s_addr), port, error);
}

UdpSocket::Status UdpSocket::sendTo(const QByteArray &data, quint32 address, quint16 port,
                                    QString *error)
{
    if (m_fd == -1) {
        fail(error, WSAENOTSOCK);
        return Status::Error;
    }
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    const int n = ::sendto(sock(m_fd), data.constData(), int(data.size()), 0,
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
    if (WSAIoctl(sock(m_fd), SIO_FLUSH, nullptr, 0, nullptr, 0, &returned, nullptr, nullptr) != 0)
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
            ::recvfrom(sock(m_fd), slot, maxLen, 0, reinterpret_cast<sockaddr *>(&sa), &len);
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
