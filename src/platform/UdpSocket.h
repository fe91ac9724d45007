#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// IPv4 UDP socket over the platform's sockets (BSD sockets, or Winsock on Windows: one
// implementation per system). One thread may receive while another sends; opening, binding
// and closing belong to one thread while no other uses the socket.
class UdpSocket
{
public:
    enum class Status { Ok, WouldBlock, Error };

    struct Datagram {
        QByteArray data;
        quint32 address = 0; // source, host byte order
        quint16 port = 0;
        QString addressText() const
        {
            return QStringLiteral("%1.%2.%3.%4")
                .arg(address >> 24)
                .arg((address >> 16) & 0xFF)
                .arg((address >> 8) & 0xFF)
                .arg(address & 0xFF);
        }
    };

    UdpSocket();
    ~UdpSocket();
    UdpSocket(const UdpSocket &) = delete;
    UdpSocket &operator=(const UdpSocket &) = delete;

    // Creates the IPv4 datagram socket. Each failing call leaves the platform's error text
    // in 'error' (when given).
    bool open(QString *error = nullptr);
    bool isOpen() const { return m_fd != -1; }
    void close();

    // 'address' is dotted IPv4 text; empty stands for "0.0.0.0". Port 0 lets the system choose.
    bool bind(const QString &address, quint16 port, QString *error = nullptr);
    bool isBound() const { return m_bound; }
    // Fixes the peer ('address' host byte order), which makes the system pick the local
    // address its routes use for it; nothing is sent.
    bool connectTo(quint32 address, quint16 port, QString *error = nullptr);
    quint16 localPort() const;
    QString localAddress() const;

    bool setNonBlocking(bool on, QString *error = nullptr);
    bool setBroadcast(bool on, QString *error = nullptr);
    bool setReuseAddress(bool on, QString *error = nullptr);
    // Sizes as the system reports them; -1 on failure.
    int sendBufferSize(QString *error = nullptr) const;
    int receiveBufferSize(QString *error = nullptr) const;
    bool setSendBufferSize(int bytes, QString *error = nullptr);
    bool setReceiveBufferSize(int bytes, QString *error = nullptr);

    // 1 readable, 0 not within 'timeoutMs' (0 tests without waiting), -1 error.
    int waitReadable(int timeoutMs, QString *error = nullptr) const;

    // One datagram of at most 'maxLen' bytes (a longer one is cut). WouldBlock when nothing
    // waits on a non-blocking socket.
    Status recvFrom(int maxLen, Datagram *out, QString *error = nullptr);
    // Receives and drops one datagram without copying it out.
    Status discardOne(QString *error = nullptr);
    Status sendTo(const QByteArray &data, const QString &address, quint16 port,
                  QString *error = nullptr);
    Status sendTo(const QByteArray &data, quint32 address, quint16 port, QString *error = nullptr);

    // Discards the datagrams still queued for sending. Winsock: SIO_FLUSH; where the system
    // has no such request, nothing to do and true.
    bool flushSendQueue(QString *error = nullptr);

    // Many datagrams in one call (recvmmsg; a loop of receives on Winsock): up to 'maxCount' of at
    // most 'maxLen' bytes each (longer ones are cut), into 'batch', which keeps its buffers for the
    // next call.
    struct Batch {
        struct Entry {
            const char *data = nullptr;
            int size = 0;
            quint32 address = 0; // source, host byte order
            quint16 port = 0;
        };
        std::vector<Entry> entries;
        std::vector<char> storage;
        std::vector<char> aux; // the platform's per-message headers
    };
    // Ok with at least one datagram in batch.entries; WouldBlock when none waits.
    Status receiveMany(int maxLen, int maxCount, Batch *batch, QString *error = nullptr);

    // Datagrams the socket dropped for want of buffer space since it was created; -1 when the
    // platform does not tell (Winsock keeps no such count).
    qint64 dropCount() const;
    // Asks for a receive buffer of 'bytes', beyond the system's limit where the process may;
    // returns the size granted (as the system reports it) or -1.
    int raiseReceiveBuffer(int bytes, QString *error = nullptr);

    qintptr descriptor() const { return m_fd; }

private:
    qintptr m_fd = -1; // the file descriptor; on Windows the SOCKET (INVALID_SOCKET is -1 here)
    bool m_bound = false;
    bool m_nonBlocking = false; // Winsock cannot ask a socket for its mode
};

// The platform's text for an error number: an errno value (EBADF, EAGAIN, ...), or on Windows
// also a Winsock code (WSAE...).
QString socketErrorText(int err);
