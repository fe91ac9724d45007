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
    ui->editDeviceIP->setReadOnly(true);
}

EthDeviceRow::~EthDeviceRow()
{
    delete m_winScan;
}

bool EthDeviceRow::hasGateway() const
{
    return !ui->editDeviceIP->text().isEmpty() && !ui->editDevicePort->text().isEmpty();
}

void EthDeviceRow::enableBtns(bool receiving, bool sending)
{
    ui->btnDeviceScan->setEnabled(!receiving && !sending);
    ui->editDevicePort->setEnabled(false);
}

void EthDeviceRow::on_btnDeviceScan_pressed()
{
    QWidget *mainWin = window();
    emit m_fe.message(QString(), false);
    mainWin->setEnabled(false);
    if (!m_winScan) m_winScan = new WinScan(m_fe.g, mainWin);
    m_winScan->setEnabled(true);
    const int result = m_winScan->exec();
    if (result == QDialog::Accepted && m_winScan && !m_winScan->serverAddr_selected.isEmpty()) {
        const SetIpPortResult r =
            set_ip_port(m_fe.g, m_winScan->serverAddr_selected, m_winScan->portText().trimmed());
        if (r.taken) {
            {
                const QSignalBlocker block(ui->editDeviceIP);
                ui->editDeviceIP->setText(r.deviceIP);
            }
            ui->editDevicePort->setText(r.portText);
        }
        if (r.error) emit m_fe.message(ethErrorText(r.error), false);
        emit m_fe.connectionChanged();
    }
    MQTT_IOT_BCIP = commandAddressAfterScan(m_fe.g.g_deviceIP,
                                            m_winScan ? int(m_winScan->serverAddr_list.size()) : 0);
    mainWin->setEnabled(true);
}

EthFrontEnd::EthFrontEnd(GClass &gc) : g(gc) {}
EthFrontEnd::~EthFrontEnd() = default;

QWidget *EthFrontEnd::createCommandRow(QWidget *parent)
{
    m_row = new EthDeviceRow(*this, parent);
    return m_row;
}

bool EthFrontEnd::isConnected() const
{
    return m_row && m_row->hasGateway();
}

void EthFrontEnd::enableCommandRow(bool receiving, bool sending)
{
    if (m_row) m_row->enableBtns(receiving, sending);
}

int EthFrontEnd::read_from_net(RecvQueue &queue, const std::atomic<int> &, const std::atomic<int> &)
{
    return ::read_from_net(g, queue, &m_recvState);
}

void EthFrontEnd::discardInput()
{
    udp_clear_recv_buffer(g.g_udpSocket.get());
    m_recvState.restart(g.g_udpSocket.get());
}

void EthFrontEnd::decode(const RecvItem &item, std::vector<CanFrame> &out)
{
    // Datagrams one by one: a malformed one is reported as a whole and cannot shift the
    // records of the next.
    int begin = 0;
    const int count = item.ends.empty() ? 1 : int(item.ends.size());
    for (int k = 0; k < count; ++k) {
        const int end = item.ends.empty() ? int(item.bytes.size()) : item.ends[size_t(k)];
        decodeDatagram(item.bytes.constData() + begin, end - begin, out);
        begin = end;
    }
}

void EthFrontEnd::decodeDatagram(const char *data, int size, std::vector<CanFrame> &out)
{
    EthDatagramReader reader(data, size);
    CanFrame f;
    bool reported = false;
    for (;;) {
        const EthDatagramReader::Step step = reader.next(f);
        if (step == EthDatagramReader::End) break;
        if (step == EthDatagramReader::Malformed) {
            // The text names the whole datagram, so the bar shows it once per datagram; a
            // flood of bad bytes must not stall the window with one bar update per byte.
            const QString msg = ethMalformedMessage(QByteArray::fromRawData(data, size));
            if (!reported)
                emit message(msg, false);
            else
                diagLine(msg);
            reported = true;
            continue;
        }
        out.push_back(f);
    }
}

void EthFrontEnd::flushSend()
{
    udp_clear_send_buffer(g.g_udpSocket.get()); // its result is of no use here
}

void EthFrontEnd::encodeBurst(QByteArray &out, const SendCfg_t &cfg, const quint32 *ids, int n,
                              int *firstFrameEnd)
{
    const int start = out.size();
    appendEthBurst(out, cfg.pkt_hdr,
                   QByteArray::fromRawData(reinterpret_cast<const char *>(cfg.pkt_data), 8), ids,
                   n);
    if (firstFrameEnd) *firstFrameEnd = start + kEthRecordSize;
}

int EthFrontEnd::send_to_net(const QByteArray &bytes)
{
    return ::send_to_net(g, bytes,
                         [this](const EthError &e) { emit message(ethSendFailedText(e), false); });
}
