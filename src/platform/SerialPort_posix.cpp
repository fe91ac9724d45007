/*
 * Implements the serial port on POSIX with a non-blocking file descriptor kept in an atomic; each
 * method loads it once, and close() swaps in -1. open() configures raw 8N1 at 115200 baud and
 * records the device and inode of the opened path. When poll reports nothing, waitReadable()
 * compares them through deviceGone() to notice an unplugged device. readAll and write loop over
 * partial transfers, retry on EINTR, and treat EAGAIN as the end of input or as a reason to poll
 * for room.
 */
#include "platform/SerialPort.h"

#include <QFile>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace
{

// How long a write waits for room in the driver's buffer before it gives up.
constexpr int kWriteStallMs = 2000;
// An idle port's path is looked at this often; gone for this long, the device is taken as
// unplugged (a link being renamed over is gone only for an instant).
constexpr qint64 kPathCheckMs = 100;
// The path is checked at most every 100 ms and must stay missing for 150 ms, so two checks at
// least 100 ms apart must both miss the device before it counts as gone.
constexpr qint64 kPathGoneMs = 150;

qint64 monotonicMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // The monotonic clock keeps wall-clock changes from triggering or delaying unplug detection.
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool fail(QString *error, int code)
{
    if (error) *error = qt_error_string(code);
    return false;
}

} // namespace

SerialPort::~SerialPort()
{
    close();
}

bool SerialPort::open(QString *error)
{
    // Any earlier descriptor is closed first. The new one is stored only after it is fully
    // configured, so no other thread sees a half-set-up port.
    close();
    if (m_portName.isEmpty()) return fail(error, ENOENT);
    const QByteArray path = QFile::encodeName(m_portName);
    // O_NOCTTY keeps the device from becoming the controlling terminal; O_NONBLOCK makes read and
    // write return EAGAIN instead of blocking, which readAll and write rely on.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(error, errno);

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        const int code = errno;
        ::close(fd);
        return fail(error, code);
    }
    ::cfmakeraw(&tio);
    // cfmakeraw already turns off echo and line processing; this also forces 8 data bits, one stop
    // bit, no parity and no hardware flow control, and CLOCAL makes the port ignore the modem
    // control lines.
    tio.c_cflag &= ~tcflag_t(CSIZE | CSTOPB | PARENB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    // Software flow control is off, so the XON and XOFF byte values pass through as data.
    tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    // VMIN 1 with O_NONBLOCK: an empty read says EAGAIN, so a read of 0 means a hang-up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, B115200) != 0 || ::cfsetospeed(&tio, B115200) != 0 ||
        ::tcsetattr(fd, TCSANOW, &tio) != 0) {
        const int code = errno;
        ::close(fd);
        return fail(error, code);
    }
    struct stat st {
    };
    ::fstat(fd, &st);
    m_openedPath = path;
    m_device = quint64(st.st_dev);
    m_inode = quint64(st.st_ino);
    m_goneSinceMs = -1;
    m_lastCheckMs = -1;
    m_fd.store(fd);
    return true;
}

void SerialPort::close()
{
    // exchange lets exactly one caller take the descriptor and close it, so the destructor does
    // nothing after an explicit close().
    const int fd = m_fd.exchange(-1);
    if (fd >= 0) ::close(fd);
}

bool SerialPort::isOpen() const
{
    return m_fd.load() >= 0;
}

qint64 SerialPort::bytesAvailable(QString *error) const
{
    const int fd = m_fd.load();
    if (fd < 0) {
        fail(error, EBADF);
        return -1;
    }
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0) {
        fail(error, errno);
        return -1;
    }
    return n;
}

QByteArray SerialPort::readAll(QString *error)
{
    const int fd = m_fd.load();
    if (fd < 0) {
        fail(error, EBADF);
        return {};
    }
    QByteArray out;
    for (;;) {
        int waiting = 0;
        if (::ioctl(fd, FIONREAD, &waiting) != 0) {
            if (out.isEmpty()) fail(error, errno);
            return out;
        }
        // Each round reads into at least 512 bytes of room. A full read means more may be waiting,
        // so the loop repeats; a short read ends it. E.g. FIONREAD says 0 while 3 bytes arrive:
        // room 512, read 3, return.
        const qsizetype room = std::max(waiting, 512);
        const qsizetype start = out.size();
        out.resize(start + room);
        const ssize_t n = ::read(fd, out.data() + start, size_t(room));
        if (n > 0) {
            out.resize(start + n);
            if (n < room) return out;
            continue;
        }
        // The unused room is dropped first. Bytes already gathered are returned, and an error is
        // reported only when nothing was read.
        out.resize(start);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return out;
        if (out.isEmpty())
            fail(error, n == 0 ? EIO : errno); // 0 without O_NONBLOCK's EAGAIN: hung up
        return out;
    }
}

bool SerialPort::write(const QByteArray &bytes, QString *error)
{
    const int fd = m_fd.load();
    if (fd < 0) return fail(error, EBADF);
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    // Partial writes advance the pointer. When the driver's buffer is full, the loop polls up to
    // 2000 ms for room; a time-out fails with ETIMEDOUT even if part of the data was already
    // written.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n > 0) {
            p += n;
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return fail(error, errno);
        pollfd pfd{fd, POLLOUT, 0};
        const int r = ::poll(&pfd, 1, kWriteStallMs);
        if (r == 0) return fail(error, ETIMEDOUT);
        // An EINTR from poll simply retries the write.
        if (r < 0 && errno != EINTR) return fail(error, errno);
        if (r > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return fail(error, (pfd.revents & POLLNVAL) ? EBADF : EIO);
    }
    return true;
}

bool SerialPort::clearInput(QString *error)
{
    const int fd = m_fd.load();
    if (fd < 0) return fail(error, EBADF);
    if (::tcflush(fd, TCIFLUSH) != 0) return fail(error, errno);
    return true;
}

bool SerialPort::clearOutput(QString *error)
{
    const int fd = m_fd.load();
    if (fd < 0) return fail(error, EBADF);
    if (::tcflush(fd, TCOFLUSH) != 0) return fail(error, errno);
    return true;
}

bool SerialPort::deviceGone() const
{
    const qint64 now = monotonicMs();
    // Between checks the last result is reused, but the time gone is still measured against the
    // current time.
    if (m_lastCheckMs >= 0 && now - m_lastCheckMs < kPathCheckMs)
        return m_goneSinceMs >= 0 && now - m_goneSinceMs >= kPathGoneMs;
    m_lastCheckMs = now;
    struct stat st {
    };
    // The path counts as present if it leads to the same device and inode. A stat that fails for a
    // reason other than absence, such as permissions, does not count as gone.
    const bool there = ::stat(m_openedPath.constData(), &st) == 0
                           ? quint64(st.st_dev) == m_device && quint64(st.st_ino) == m_inode
                           : errno != ENOENT && errno != ENOTDIR && errno != ENXIO;
    if (there)
        m_goneSinceMs = -1;
    else if (m_goneSinceMs < 0)
        m_goneSinceMs = now;
    return m_goneSinceMs >= 0 && now - m_goneSinceMs >= kPathGoneMs;
}

int SerialPort::waitReadable(int timeoutMs, QString *error) const
{
    const int fd = m_fd.load();
    if (fd < 0) {
        fail(error, EBADF);
        return -1;
    }
    pollfd pfd{fd, POLLIN, 0};
    const int r = ::poll(&pfd, 1, timeoutMs);
    // An EINTR is handled like a time-out: 0 is returned after the gone check.
    if (r == 0 || (r < 0 && errno == EINTR)) {
        // A pulled cable hangs the port up, but a pseudo-terminal whose other side is still
        // held open somewhere never is: its path going away is then all there is to see.
        if (deviceGone()) {
            fail(error, ENODEV);
            return -1;
        }
        return 0;
    }
    if (r < 0) {
        fail(error, errno);
        return -1;
    }
    // POLLHUP and POLLERR still return 1, so the next readAll reports them.
    if (pfd.revents & POLLNVAL) {
        fail(error, EBADF);
        return -1;
    }
    return 1;
}
