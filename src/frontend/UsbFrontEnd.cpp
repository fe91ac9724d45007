/*
 * Links the USB gateway device to the main window. UsbFrontEnd owns the device conn and creates a
 * command row that fills its port list at once. The row starts an open through conn and learns the
 * outcome from conn's openFinished signal, which sets the button text and emits connectionChanged.
 * enableBtns locks the port choice while the port is open and allows the open button only when
 * idle, not opening, with a bit rate set and a port selected. On window close a pending open is
 * aborted and the bus closed.
 */
#include "frontend/UsbFrontEnd.h"

#include "core/settings/GClass.h"
#include "gui/CoreTexts.h"
#include "ui_UsbDeviceRow.h"

#include <cstring>

UsbDeviceRow::UsbDeviceRow(UsbFrontEnd &fe, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::UsbDeviceRow>()), m_fe(fe)
{
    ui->setupUi(this);
    // Connected for the row's lifetime; the button reads "close" while the port is open and "open"
    // otherwise.
    connect(&m_fe.conn, &UsbGatewayDevice::openFinished, this,
            [this](const UsbGatewayDevice::OpenState &state) {
                ui->btnOpen->setText(state.portOpen ? tr("关闭") : tr("打开"));
                emit m_fe.connectionChanged();
            });
}

UsbDeviceRow::~UsbDeviceRow() = default;

void UsbDeviceRow::on_btnRfrshSerPort_pressed()
{
    const UsbGatewayDevice::PortRows rows = m_fe.conn.listPorts();
    // Clearing and refilling the box fire no index-change slot for each row; the tooltip is set
    // once afterwards.
    const QSignalBlocker block(ui->comboSerPort);
    ui->comboSerPort->clear();
    for (const UsbGatewayDevice::PortRow &row : rows.rows)
        ui->comboSerPort->addItem(row.text, row.deviceName);
    // The device chooses the selected row; -1 leaves no row current, which keeps the open button
    // disabled.
    ui->comboSerPort->setCurrentIndex(rows.selected);
    showPortTip();
    // Only while the window is shown, so the first fill from createCommandRow sends no signal.
    if (window()->isVisible()) emit m_fe.connectionChanged();
}

void UsbDeviceRow::on_comboSerPort_currentIndexChanged(int)
{
    showPortTip();
    if (window()->isVisible()) emit m_fe.connectionChanged();
}

void UsbDeviceRow::showPortTip()
{
    // The whole row text, for a box narrowed by a small window.
    ui->comboSerPort->setToolTip(ui->comboSerPort->currentText());
}

// The button stays disabled while the sequence runs; its end sets the text and re-enables it.
void UsbDeviceRow::on_btnOpen_pressed()
{
    ui->btnOpen->setEnabled(false);
    // The shown text and the stored device name of the current row are both handed to the device.
    const UsbGatewayDevice::OpenState state = m_fe.conn.on_btnOpen_pressed(
        ui->comboSerPort->currentText(), ui->comboSerPort->currentData().toString());
    // Only a refused start signals here; an accepted one leaves it to the openFinished handler.
    if (!state.accepted) emit m_fe.connectionChanged();
}

void UsbDeviceRow::enableBtns(bool receiving, bool sending)
{
    // Whether the port is open is read from the device, not from the button.
    const bool portOpen = m_fe.conn.port().isOpen();
    ui->comboSerPort->setEnabled(!portOpen);
    ui->btnRfrshSerPort->setEnabled(!portOpen);
    ui->btnOpen->setEnabled(!receiving && !sending && !m_fe.conn.isOpening() &&
                            !m_fe.g.g_CanBitRate.isEmpty() &&
                            ui->comboSerPort->currentIndex() >= 0);
}

void UsbDeviceRow::showBitRate()
{
    ui->label_BitRate->setText(usbBitRateLabel(m_fe.g.g_CanBitRate));
}

// A new device for each window, its port closed and unnamed; 115200 8N1 is its setting.
UsbFrontEnd::UsbFrontEnd(GClass &gc) : FrontEndPlug(conn), g(gc), conn(gc) {}

UsbFrontEnd::~UsbFrontEnd() = default;

QWidget *UsbFrontEnd::createCommandRow(QWidget *parent)
{
    m_row = new UsbDeviceRow(*this, parent);
    // The port list is filled before the row is handed out.
    m_row->on_btnRfrshSerPort_pressed();
    return m_row;
}

void UsbFrontEnd::enableCommandRow(bool receiving, bool sending)
{
    if (m_row) m_row->enableBtns(receiving, sending);
}

void UsbFrontEnd::showEventLater()
{
    // Does nothing before a row exists.
    if (m_row) m_row->showBitRate();
}

void UsbFrontEnd::onWindowClose()
{
    // A pending open is abandoned first, then the bus is closed.
    conn.abortOpen();
    conn.on_btnBusClose_pressed();
}
