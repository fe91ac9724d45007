#pragma once

#include <QByteArray>
#include <QString>

// IPv4 UDP socket facility (see the UDP endpoint).
class UdpSocket
{
public:
    UdpSocket();
    ~UdpSocket();
    UdpSocket(const UdpSocket &) = delete;
    UdpSocket &operator=(const UdpSocket &) = delete;
};
