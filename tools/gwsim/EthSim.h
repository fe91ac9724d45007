#pragma once

#include "EthGateway.h"
#include "SimLoop.h"
#include "SimUdp.h"
#include "TftpServer.h"

#include <QByteArray>

#include <memory>
#include <vector>

// The Ethernet side: any number of gateways, each on its own address, a shared discovery
// listener for broadcasts, and optionally the boot loader's TFTP server.
class EthSim
{
public:
    explicit EthSim(SimLoop &loop);
    ~EthSim();

    // --gw texts in order; ports 0 pick a free port (reused for every gateway).
    bool addGateway(const QByteArray &options, QByteArray *error);
    bool bindAll(uint16_t discPort, uint16_t monPort, const QByteArray &listen,
                 const QByteArray &monitor, QByteArray *error);
    bool startBoot(const QByteArray &options, QByteArray *error);

    bool command(const QByteArray &line);
    void printSummary();

private:
    EthGateway *pick(SimArgs &a, const char *key);
    void onListener(short revents);

    SimLoop &m_loop;
    std::vector<std::unique_ptr<EthGateway>> m_gws;
    std::unique_ptr<TftpServer> m_boot;
    int m_listenFd = -1;
};
