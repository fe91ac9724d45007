/*
 * Implements the UdpSocket parts that are alike on every system: socket options, IPv4 address
 * conversion and error reporting, plus the text-address form of sendTo. Per-system calls come
 * through udp_calls::handleOf, which turns the stored descriptor into the native handle, and
 * lastError, which gives the failing call's code; fail turns such a code into text. Operations
 * need a socket created by open first; bind marks the socket bound only after success.
 */
#include "platform/UdpSocketCalls.h"

#include <cerrno>
#include <cstring>

using namespace udp_calls;

namespace
{

// Winsock takes option values as char pointers; elsewhere any pointer converts.
bool setIntOption(qintptr fd, int name, int value, QString *error)
{
    // The int goes by address with its size; a failure leaves the system's error text via
    // lastError.
    if (::setsockopt(handleOf(fd), SOL_SOCKET, name, reinterpret_cast<const char *>(&value),
                     sizeof(value)) != 0)
        return fail(error, lastError());
    return true;
}

// Returns -1 on failure, otherwise the value as the system reports it.
int getIntOption(qintptr fd, int name, QString *error)
{
    int value = 0;
    socklen_t len = sizeof(value);
    if (::getsockopt(handleOf(fd), SOL_SOCKET, name, reinterpret_cast<char *>(&value), &len) != 0) {
        fail(error, lastError());
        return -1;
    }
    return value;
}

} // namespace

// Always returns false so callers can write "return fail(...)".
bool udp_calls::fail(QString *error, int code)
{
    if (error) *error = socketErrorText(code);
    return false;
}

sockaddr_in udp_calls::sockAddr(quint32 address, quint16 port)
{
    sockaddr_in sa;
    // Zeroing clears the padding that sockaddr_in carries besides family, port and address.
    std::memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    return sa;
}

bool udp_calls::toSockAddr(const QString &address, quint16 port, sockaddr_in *sa)
{
    *sa = sockAddr(0, port);
    const QByteArray text = address.isEmpty() ? QByteArray("0.0.0.0") : address.toLatin1();
    return inet_pton(AF_INET, text.constData(), &sa->sin_addr) == 1;
}

UdpSocket::UdpSocket() = default;

UdpSocket::~UdpSocket()
{
    close();
}

bool UdpSocket::bind(const QString &address, quint16 port, QString *error)
{
    sockaddr_in sa;
    // Unparsable text is reported as EINVAL; the socket stays unbound.
    if (!toSockAddr(address, port, &sa)) return fail(error, EINVAL);
    if (::bind(handleOf(m_fd), reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0)
        return fail(error, lastError());
    m_bound = true;
    return true;
}

bool UdpSocket::connectTo(quint32 address, quint16 port, QString *error)
{
    const sockaddr_in sa = sockAddr(address, port);
    // On a datagram socket this only records the peer; localAddress then reports the source
    // address the route chooses.
    if (::connect(handleOf(m_fd), reinterpret_cast<const sockaddr *>(&sa), sizeof(sa)) != 0)
        return fail(error, lastError());
    return true;
}

quint16 UdpSocket::localPort() const
{
    sockaddr_in sa;
    socklen_t len = sizeof(sa);
    // 0 when the socket is closed or the query fails; after a bind to port 0 it gives the port the
    // system chose.
    if (m_fd == -1 || ::getsockname(handleOf(m_fd), reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

QString UdpSocket::localAddress() const
{
    sockaddr_in sa;
    socklen_t len = sizeof(sa);
    if (m_fd == -1 || ::getsockname(handleOf(m_fd), reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return QString();
    // Reuses the Datagram formatter, which expects host byte order.
    Datagram d;
    d.address = ntohl(sa.sin_addr.s_addr);
    return d.addressText();
}

bool UdpSocket::setBroadcast(bool on, QString *error)
{
    return setIntOption(m_fd, SO_BROADCAST, on ? 1 : 0, error);
}

bool UdpSocket::setReuseAddress(bool on, QString *error)
{
    return setIntOption(m_fd, SO_REUSEADDR, on ? 1 : 0, error);
}

int UdpSocket::sendBufferSize(QString *error) const
{
    return getIntOption(m_fd, SO_SNDBUF, error);
}

int UdpSocket::receiveBufferSize(QString *error) const
{
    return getIntOption(m_fd, SO_RCVBUF, error);
}

bool UdpSocket::setSendBufferSize(int bytes, QString *error)
{
    return setIntOption(m_fd, SO_SNDBUF, bytes, error);
}

bool UdpSocket::setReceiveBufferSize(int bytes, QString *error)
{
    return setIntOption(m_fd, SO_RCVBUF, bytes, error);
}

UdpSocket::Status UdpSocket::sendTo(const QByteArray &data, const QString &address, quint16 port,
                                    QString *error)
{
    // Unlike a bind, a send never takes an empty address as the wildcard.
    sockaddr_in sa;
    if (address.isEmpty() || !toSockAddr(address, port, &sa)) {
        // An empty address reports EDESTADDRREQ, unparsable text EINVAL.
        fail(error, address.isEmpty() ? EDESTADDRREQ : EINVAL);
        return Status::Error;
    }
    // toSockAddr left the address in network order; it is turned back to host order for the
    // numeric overload.
    return sendTo(data, ntohl(sa.sin_addr.s_addr), port, error);
}
