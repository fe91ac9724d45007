#pragma once

#include "core/eth/EthFrameCodec.h"
#include "core/eth/UdpEndpoint.h"
#include "gui/WinScan.h"
#include "gui/FrontEndPlug.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace Ui
{
class EthDeviceRow;
}
struct GClass;
class EthFrontEnd;
class WinScan;

// The Ethernet command row: current gateway address and port, and the connect button.
class EthDeviceRow : public QWidget
{
    Q_OBJECT

public:
    EthDeviceRow(EthFrontEnd &fe, QWidget *parent);
    ~EthDeviceRow() override;

    bool hasGateway() const;
    void enableBtns(bool receiving, bool sending);
    // The gateway dialog, kept from its first use to the end of the window.
    WinScan *winScan() const { return m_winScan; }

public slots:
    void on_btnDeviceScan_pressed();

private:
    std::unique_ptr<Ui::EthDeviceRow> ui;
    EthFrontEnd &m_fe;
    QPointer<WinScan> m_winScan;
};

// The Ethernet gateway plugged into the main window.
class EthFrontEnd : public FrontEndPlug
{
public:
    explicit EthFrontEnd(GClass &g);
    ~EthFrontEnd() override;

    QWidget *createCommandRow(QWidget *parent) override;
    bool isConnected() const override;
    void enableCommandRow(bool receiving, bool sending) override;

    int read_from_net(RecvQueue &queue, const std::atomic<int> &run_flag,
                      const std::atomic<int> &exit_flag) override;
    void discardInput() override;
    void resetDecoder() override {}
    void decode(const RecvItem &item, std::vector<CanFrame> &out) override;
    bool hasDeviceTime() const override { return false; }

    SendCfgLayout sendLayout() const override { return SendCfgLayout::Eth; }
    void flushSend() override;
    void encodeBurst(QByteArray &out, const SendCfg_t &cfg, const quint32 *ids, int n,
                     int *firstFrameEnd) override;
    int send_to_net(const QByteArray &bytes) override;

    GClass &g;

private:
    void decodeDatagram(const char *data, int size, std::vector<CanFrame> &out);

    EthDeviceRow *m_row = nullptr;
    UdpReceiveState m_recvState;
};
