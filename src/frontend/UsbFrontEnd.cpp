#include "frontend/UsbFrontEnd.h"

#include "core/settings/GClass.h"
#include "gui/CoreTexts.h"
#include "ui_UsbDeviceRow.h"

#include <cstring>

UsbDeviceRow::UsbDeviceRow(UsbFrontEnd &fe, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::UsbDeviceRow>()), m_fe(fe)
{
    ui->setupUi(this);
    connect(&m_fe.conn, &UsbConnection::openFinished, this,
            [this](const UsbConnection::OpenState &state) {
                ui->btnOpen->setText(state.portOpen ? tr("关闭") : tr("打开"));
                emit m_fe.connectionChanged();
            });
}

UsbDeviceRow::~UsbDeviceRow() = default;

void UsbDeviceRow::on_btnRfrshSerPort_pressed()
{
    const UsbConnection::PortRows rows = m_fe.conn.listPorts();
    const QSignalBlocker block(ui->comboSerPort);
    ui->comboSerPort->clear();
    for (const UsbConnection::PortRow &row : rows.rows)
        ui->comboSerPort->addItem(row.text, row.deviceName);
    ui->comboSerPort->setCurrentIndex(rows.selected);
    showPortTip();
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
    const UsbConnection::OpenState state = m_fe.conn.on_btnOpen_pressed(
        ui->comboSerPort->currentText(), ui->comboSerPort->currentData().toString());
    if (!state.accepted) emit m_fe.connectionChanged();
}

void UsbDeviceRow::enableBtns(bool receiving, bool sending)
{
    const bool portOpen = m_fe.g.g_serialPort && m_fe.g.g_serialPort->isOpen();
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

UsbFrontEnd::UsbFrontEnd(GClass &gc) : g(gc), conn(gc)
{
    connect(&conn, &UsbConnection::message, this,
            [this](const UsbMessage &m, bool just) { emit message(usbMessageText(m), just); });
    // A new port object for each window, closed and unnamed; 115200 8N1 is its setting.
    g.g_serialPort = std::make_unique<SerialPort>();
}

UsbFrontEnd::~UsbFrontEnd() = default;

QWidget *UsbFrontEnd::createCommandRow(QWidget *parent)
{
    m_row = new UsbDeviceRow(*this, parent);
    m_row->on_btnRfrshSerPort_pressed();
    return m_row;
}

bool UsbFrontEnd::isConnected() const
{
    return !g.g_deviceIP.isEmpty();
}

void UsbFrontEnd::enableCommandRow(bool receiving, bool sending)
{
    if (m_row) m_row->enableBtns(receiving, sending);
}

void UsbFrontEnd::showEventLater()
{
    if (m_row) m_row->showBitRate();
}

void UsbFrontEnd::onWindowClose()
{
    conn.abortOpen();
    conn.on_btnBusClose_pressed();
}

int UsbFrontEnd::read_from_net(RecvQueue &queue, const std::atomic<int> &run_flag,
                               const std::atomic<int> &exit_flag)
{
    return conn.read_from_net(queue, run_flag, exit_flag);
}

void UsbFrontEnd::discardInput()
{
    conn.clearRecvBuffer();
    // A message cut off by the discarded bytes must not swallow the next one.
    m_timeBase.clearCarry();
}

void UsbFrontEnd::resetDecoder()
{
    m_timeBase.reset();
}

void UsbFrontEnd::decode(const RecvItem &item, std::vector<CanFrame> &out)
{
    rec_msg_parse(item.bytes, m_timeBase, out, item.arrivalNs);
}

void UsbFrontEnd::flushSend()
{
    conn.clearSendBuffer();
}

void UsbFrontEnd::encodeBurst(QByteArray &out, const SendCfg_t &cfg, const quint32 *ids, int n,
                              int *firstFrameEnd)
{
    const bool ext = pktHdrExt(cfg.pkt_hdr, SendCfgLayout::Usb);
    const bool rmt = pktHdrRmt(cfg.pkt_hdr, SendCfgLayout::Usb);
    const int len = rmt ? 0 : std::min(pktHdrLen(cfg.pkt_hdr), 8);
    const int start = out.size();
    rec_msg_gen(out, n, ext, rmt, len, cfg.pkt_data, cfg.echo != 0, ids);
    if (firstFrameEnd) *firstFrameEnd = start + 2 + 1 + (ext ? 4 : 2) + len;
}

int UsbFrontEnd::send_to_net(const QByteArray &bytes)
{
    return conn.send_to_net(bytes);
}
