#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>

// Serial-port facility: 115200 baud, 8 data bits, no parity, 1 stop bit, raw and
// non-blocking. One thread may read (waitReadable, bytesAvailable, readAll) while another
// writes; open and close happen only while nobody else uses the port. Error texts are the
// operating system's. One implementation per system (SerialPort_posix.cpp, _win.cpp); the
// port list is shared (SerialPortList.cpp).
class SerialPort
{
public:
    struct Info {
        QString deviceName; // "COM3" on Windows (what open() takes); the device path on Linux
        QString description;
    };
    // The system's serial ports, then the device paths named in TVR_SERIAL_PORTS
    // ("PATH" or "PATH=DESCRIPTION", colon-separated), which also covers pseudo-terminals.
    static QList<Info> availablePorts();

    static constexpr int kBaudRate = 115200;

    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    void setPortName(const QString &name) { m_portName = name; }
    QString portName() const { return m_portName; }
    int baudRate() const { return kBaudRate; }

    // Opens and configures the port named by portName(); false with 'error' on failure.
    bool open(QString *error = nullptr);
    void close();
    bool isOpen() const;

    // Bytes waiting to be read; -1 with 'error' when the port is closed or gone.
    qint64 bytesAvailable(QString *error = nullptr) const;
    // Everything waiting, at once. A read that would block is no error; a hang-up is.
    QByteArray readAll(QString *error = nullptr);
    // Writes all bytes (waiting for room when the driver's buffer is full); false on failure.
    bool write(const QByteArray &bytes, QString *error = nullptr);
    // Discard bytes not yet read / not yet sent.
    bool clearInput(QString *error = nullptr);
    bool clearOutput(QString *error = nullptr);
    // Waits at most timeoutMs for something to read: 1 readable (or hung up, which the
    // next read reports), 0 time-out, -1 error. While nothing comes it also notices a port
    // whose device is no longer at the path it was opened by (unplugged): an error then.
    int waitReadable(int timeoutMs, QString *error = nullptr) const;

private:
    bool deviceGone() const;

    QString m_portName;
    std::atomic<qintptr> m_fd{-1}; // the file descriptor; on Windows the HANDLE
    struct Native;                 // what a system needs beyond the handle (Windows: events)
    Native *m_native = nullptr;
    // POSIX: the opened device, and when the path was last found not to lead to it.
    QByteArray m_openedPath;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    mutable qint64 m_goneSinceMs = -1;
    mutable qint64 m_lastCheckMs = -1;
};
