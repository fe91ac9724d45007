/*
 * Links the Ethernet gateway to the main window. EthFrontEnd owns the device and creates the
 * command row, which reports whether an address and port are set and runs the scan dialog. A scan
 * disables the main window, runs the dialog modally, and applies the chosen server and port
 * through set_ip_port. It then signals connectionChanged so the window asks isConnected() again.
 */
#include "frontend/EthFrontEnd.h"

#include "core/eth/GatewayProtocol.h"
#include "core/eth/UdpEndpoint.h"
#include "gui/CoreTexts.h"
#include "gui/WinScan.h"
#include "platform/Diag.h"
#include "core/settings/GClass.h"
#include "ui_EthDeviceRow.h"

#include <QSignalBlocker>

#include <cstring>

EthDeviceRow::EthDeviceRow(EthFrontEnd &fe, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::EthDeviceRow>()), m_fe(fe)
{
    ui->setupUi(this);
    // The address is set only from the scan result, never typed.
    ui->editDeviceIP->setReadOnly(true);
}

EthDeviceRow::~EthDeviceRow()
{
    delete m_winScan;
}

bool EthDeviceRow::hasGateway() const
{
    // Counts as having a gateway as soon as both fields hold text; no link is tested.
    return !ui->editDeviceIP->text().isEmpty() && !ui->editDevicePort->text().isEmpty();
}

void EthDeviceRow::enableBtns(bool receiving, bool sending)
{
    ui->btnDeviceScan->setEnabled(!receiving && !sending);
    // The port field stays disabled whatever the arguments.
    ui->editDevicePort->setEnabled(false);
}

void EthDeviceRow::on_btnDeviceScan_pressed()
{
    QWidget *mainWin = window();
    emit m_fe.message(QString(), false);
    mainWin->setEnabled(false);
    // The dialog is created once and reused. The QPointer becomes null if the dialog is destroyed,
    // hence the checks after exec().
    if (!m_winScan) m_winScan = new WinScan(m_fe.dev.link(), mainWin);
    m_winScan->setEnabled(true);
    const int result = m_winScan->exec();
    if (result == QDialog::Accepted && m_winScan && !m_winScan->serverAddr_selected.isEmpty()) {
        const SetIpPortResult r = set_ip_port(m_fe.dev.link(), m_winScan->serverAddr_selected,
                                              m_winScan->portText().trimmed());
        if (r.taken) {
            {
                // No change signal is sent for the address field; the port field below is set
                // without a blocker.
                const QSignalBlocker block(ui->editDeviceIP);
                ui->editDeviceIP->setText(r.deviceIP);
            }
            ui->editDevicePort->setText(r.portText);
        }
        // An error is reported even when values were taken.
        if (r.error) emit m_fe.message(ethErrorText(r.error), false);
        emit m_fe.connectionChanged();
    }
    EthLink &link = m_fe.dev.link();
    // The command address is recomputed after every scan, accepted or not, from the device address
    // and the number of listed servers (0 without a dialog).
    link.MQTT_IOT_BCIP = commandAddressAfterScan(
        link.g_deviceIP, m_winScan ? int(m_winScan->serverAddr_list.size()) : 0);
    mainWin->setEnabled(true);
}

// The base is given dev, a member that is constructed after the base.
EthFrontEnd::EthFrontEnd(GClass &gc) : FrontEndPlug(dev), g(gc), dev(gc) {}
EthFrontEnd::~EthFrontEnd() = default;

QWidget *EthFrontEnd::createCommandRow(QWidget *parent)
{
    m_row = new EthDeviceRow(*this, parent);
    return m_row;
}

bool EthFrontEnd::isConnected() const
{
    // False until createCommandRow has run.
    return m_row && m_row->hasGateway();
}

void EthFrontEnd::enableCommandRow(bool receiving, bool sending)
{
    if (m_row) m_row->enableBtns(receiving, sending);
}
