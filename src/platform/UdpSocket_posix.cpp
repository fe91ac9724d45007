/*
 * Implements UdpSocket on Linux sockets. Every blocking call is retried when a signal interrupts
 * it, and failedCall maps EAGAIN to WouldBlock, so callers see Ok, WouldBlock or Error only.
 * Single datagrams go through recvFrom, sendTo and discardOne; receiveMany fetches many at once
 * with recvmmsg into buffers the Batch keeps between calls. dropCount reads the kernel's
 * per-socket drop counter through SO_MEMINFO, and raiseReceiveBuffer tries the privileged buffer
 * size before the ordinary one.
 */
#include "platform/UdpSocketCalls.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <linux/sock_diag.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

using namespace udp_calls;

namespace
{

bool isWouldBlock(int err)
{
    // The two codes may be the same value or differ; both mean nothing to do now.
    return err == EAGAIN || err == EWOULDBLOCK;
}

// The result of a socket call that failed with errno set: nothing to read or no room to send
// is no error.
UdpSocket::Status failedCall(QString *error)
{
    // Captured before fail, whose text lookup could change errno.
    const int err = errno;
    if (isWouldBlock(err)) return UdpSocket::Status::WouldBlock;
    fail(error, err);
    return UdpSocket::Status::Error;
}

} // namespace

Handle udp_calls::handleOf(qintptr fd)
{
    return int(fd);
}

int udp_calls::lastError()
{
    return errno;
}

QString socketErrorText(int err)
{
    char buf[256];
    // GNU strerror_r returns the text, which may not be in 'buf'.
    const char *text = strerror_r(err, buf, sizeof(buf));
    // Text then code, for example "Bad file descriptor (9)".
    return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(text)).arg(err);
}

bool UdpSocket::open(QString *error)
{
    // Any earlier socket is closed so reopening leaks nothing; SOCK_CLOEXEC keeps the socket out
    // of programs started by exec.
    close();
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    // socket returns -1 on failure, so m_fd is left at -1 and isOpen stays false.
    if (m_fd < 0) return fail(error, errno);
    return true;
}

void UdpSocket::close()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_bound = false;
}

bool UdpSocket::flushSendQueue(QString *error)
{
    Q_UNUSED(error);
    return true; // a datagram leaves at once; nothing waits to be discarded
}

bool UdpSocket::setNonBlocking(bool on, QString *error)
{
    // Read, change, write keeps the other status flags; on a closed socket fcntl fails with EBADF.
    const int flags = ::fcntl(m_fd, F_GETFL, 0);
    if (flags < 0) return fail(error, errno);
    const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (::fcntl(m_fd, F_SETFL, wanted) != 0) return fail(error, errno);
    return true;
}

int UdpSocket::waitReadable(int timeoutMs, QString *error) const
{
    if (m_fd < 0) {
        fail(error, EBADF);
        return -1;
    }
    pollfd pfd{int(m_fd), POLLIN, 0};
    for (;;) {
        // A negative timeout is made 0, an immediate test, instead of poll's endless wait.
        const int n = ::poll(&pfd, 1, timeoutMs < 0 ? 0 : timeoutMs);
        if (n < 0 && errno == EINTR)
            continue; // a signal cut the wait short; wait again rather than report it
        if (n < 0) {
            fail(error, errno);
            return -1;
        }
        return n > 0 ? 1 : 0;
    }
}

UdpSocket::Status UdpSocket::recvFrom(int maxLen, Datagram *out, QString *error)
{
    if (m_fd < 0) {
        fail(error, EBADF);
        return Status::Error;
    }
    // At least one byte of buffer is needed for recvfrom.
    if (maxLen < 1) maxLen = 1;
    // Received into a per-thread scratch buffer and copied at its real size, so a queued
    // datagram does not hold a buffer of the full receive size.
    thread_local std::vector<char> scratch;
    if (scratch.size() < size_t(maxLen)) scratch.resize(size_t(maxLen));
    sockaddr_in sa;
    socklen_t len = sizeof(sa);
    ssize_t n;
    do {
        n = ::recvfrom(m_fd, scratch.data(), size_t(maxLen), 0, reinterpret_cast<sockaddr *>(&sa),
                       &len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return failedCall(error);
    // n is what was copied: a 1500-byte datagram with maxLen 1024 gives 1024 bytes, and the rest
    // is lost.
    out->data = QByteArray(scratch.data(), qsizetype(n));
    out->address = ntohl(sa.sin_addr.s_addr);
    out->port = ntohs(sa.sin_port);
    return Status::Ok;
}

UdpSocket::Status UdpSocket::discardOne(QString *error)
{
    if (m_fd < 0) {
        fail(error, EBADF);
        return Status::Error;
    }
    char byte;
    ssize_t n;
    do {
        // MSG_TRUNC with a one-byte buffer removes the whole datagram from the queue without
        // copying it.
        n = ::recv(m_fd, &byte, 1, MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? failedCall(error) : Status::Ok;
}

UdpSocket::Status UdpSocket::sendTo(const QByteArray &data, quint32 address, quint16 port,
                                    QString *error)
{
    if (m_fd < 0) {
        fail(error, EBADF);
        return Status::Error;
    }
    const sockaddr_in sa = sockAddr(address, port);
    ssize_t n;
    do {
        // MSG_NOSIGNAL keeps a send from raising SIGPIPE.
        n = ::sendto(m_fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr *>(&sa), sizeof(sa));
    } while (n < 0 && errno == EINTR);
    return n < 0 ? failedCall(error) : Status::Ok;
}

UdpSocket::Status UdpSocket::receiveMany(int maxLen, int maxCount, Batch *batch, QString *error)
{
    // Cleared first, so an error or WouldBlock always leaves an empty batch.
    batch->entries.clear();
    if (m_fd < 0) {
        fail(error, EBADF);
        return Status::Error;
    }
    maxLen = std::max(maxLen, 1);
    maxCount = std::clamp(maxCount, 1, 1024);
    // Pages of the storage are touched only as far as datagrams fill them, so small
    // datagrams keep the resident size small whatever maxLen is.
    const size_t need = size_t(maxLen) * size_t(maxCount);
    if (batch->storage.size() < need) batch->storage.resize(need);
    // One buffer holds maxCount message headers, then as many iovecs, then as many source
    // addresses, laid out one after another.
    const size_t auxNeed =
        size_t(maxCount) * (sizeof(mmsghdr) + sizeof(iovec) + sizeof(sockaddr_in));
    if (batch->aux.size() < auxNeed) batch->aux.resize(auxNeed);
    auto *msgs = reinterpret_cast<mmsghdr *>(batch->aux.data());
    auto *iovs = reinterpret_cast<iovec *>(msgs + maxCount);
    auto *addrs = reinterpret_cast<sockaddr_in *>(iovs + maxCount);
    for (int i = 0; i < maxCount; ++i) {
        iovs[i].iov_base = batch->storage.data() + size_t(i) * size_t(maxLen);
        iovs[i].iov_len = size_t(maxLen);
        // Clears msg_len, flags and the control fields the kernel would otherwise read as set.
        std::memset(&msgs[i], 0, sizeof(mmsghdr));
        msgs[i].msg_hdr.msg_iov = &iovs[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
        msgs[i].msg_hdr.msg_name = &addrs[i];
        msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
    }
    int n;
    do {
        // MSG_DONTWAIT returns at once whatever the socket's mode, so this never blocks.
        n = ::recvmmsg(m_fd, msgs, unsigned(maxCount), MSG_DONTWAIT, nullptr);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return failedCall(error);
    if (n == 0) return Status::WouldBlock;
    batch->entries.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        Batch::Entry &e = batch->entries[size_t(i)];
        e.data = static_cast<const char *>(iovs[i].iov_base);
        // Never more than the slot holds; entries point into storage and stay valid only until the
        // next call.
        e.size = int(std::min<unsigned>(msgs[i].msg_len, unsigned(maxLen)));
        e.address = ntohl(addrs[i].sin_addr.s_addr);
        e.port = ntohs(addrs[i].sin_port);
    }
    return Status::Ok;
}

qint64 UdpSocket::dropCount() const
{
    if (m_fd < 0) return -1;
    quint32 info[SK_MEMINFO_VARS] = {};
    socklen_t len = sizeof(info);
    // SO_MEMINFO fills an array of counters; an answer too short to hold the drop slot counts as
    // unknown.
    if (::getsockopt(m_fd, SOL_SOCKET, SO_MEMINFO, info, &len) != 0 ||
        len < socklen_t((SK_MEMINFO_DROPS + 1) * sizeof(quint32)))
        return -1;
    return qint64(info[SK_MEMINFO_DROPS]);
}

int UdpSocket::raiseReceiveBuffer(int bytes, QString *error)
{
    if (m_fd < 0) {
        fail(error, EBADF);
        return -1;
    }
    // SO_RCVBUFFORCE passes the system's rmem_max for a privileged process; others get what
    // SO_RCVBUF allows.
    if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof(bytes)) != 0 &&
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)) != 0) {
        fail(error, errno);
        return -1;
    }
    // The size read back is what the system granted, which can differ from what was asked.
    return receiveBufferSize(error);
}
