#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Serial-port facility (see the USB connection). One thread may read while another writes.
class SerialPort
{
public:
    struct Info {
        QString deviceName;  // "COM3" on Windows; the device path on Linux
        QString description;
    };
    static QList<Info> availablePorts();

    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;
};
