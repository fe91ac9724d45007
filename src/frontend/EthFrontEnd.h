#pragma once

#include "core/device/EthGatewayDevice.h"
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

    GClass &g;
    EthGatewayDevice dev;

private:
    EthDeviceRow *m_row = nullptr;
};
