#pragma once

#include "platform/UdpSocket.h"

#include <QString>

#include <atomic>
#include <memory>

struct GClass;

// The runtime state of the Ethernet front end's gateway link: its one UDP socket, the current
// gateway and where commands go. The gateway device owns it; the gateway dialog and the
// firmware dialog use it through the device, the command line makes its own. The stored
// settings it reads and updates (g_local_ip, g_monit_port) stay in 'settings'. Everything but
// the receive worker's reads runs on the GUI thread.
struct EthLink {
    explicit EthLink(GClass &s) : settings(s) {}
    EthLink(const EthLink &) = delete;
    EthLink &operator=(const EthLink &) = delete;

    GClass &settings;
    std::unique_ptr<UdpSocket> g_udpSocket;
    int g_rcvBufSize = 0;
    int g_connected = 0;                    // the last bind was made as asked
    QString g_deviceIP;                     // the current gateway; set through setDeviceIP
    std::atomic<quint32> g_deviceFilter{0}; // its address for the receive worker
    // Where management commands and the firmware transfer go: broadcast, or the current
    // gateway once a scan found several.
    QString MQTT_IOT_BCIP = QStringLiteral("255.255.255.255");
};
