/*
 * Runs the firmware dialog's network work on the GUI thread. A TFTP read request probes for a
 * gateway in boot mode, an ICMP echo pings the chosen address, and a TFTP write uploads a file.
 * The TFTP waits go through udp_wait_sliced, whose callback runs pending events after each empty
 * slice, so the dialog keeps painting and Escape or closing can set is_busy to 2 and end the wait.
 * TftpUpload decides each step of the upload from the datagrams, and tftp_write only carries its
 * packets, moves the progress bar and shows the final text.
 */
#include "gui/WinBoot.h"
#include "gui/UiLanguage.h"

#include "core/eth/EthAddress.h"
#include "gui/CoreTexts.h"
#include "core/eth/TftpProtocol.h"
#include "core/eth/TftpUpload.h"
#include "core/eth/UdpEndpoint.h"
#include "platform/Diag.h"
#include "platform/IcmpEcho.h"
#include "platform/UdpSocket.h"
#include "core/settings/GClass.h"
#include "ui_WinBoot.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>

#include <cerrno>

namespace
{

// The upload button's enabling and the upload itself both require the path to end in this exact,
// case-sensitive suffix.
const QString kFirmwareSuffix = QStringLiteral(".bin");

// Shows the busy cursor for the object's lifetime; copying is deleted so each override is followed
// by exactly one restore.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// One TFTP packet to the command address.
UdpSocket::Status sendTftp(EthLink &link, const QByteArray &packet, quint16 port, QString *error)
{
    // DATA blocks are logged by their header only: a firmware image would flood the channel.
    const QByteArray shown = packet.size() > 64 ? packet.left(4) : packet;
    // A packet over 64 bytes shows only its first 4 bytes plus the count of the rest: a 516-byte
    // packet logs 4 bytes and " (+512)".
    diagLine(
        QStringLiteral("tftp send %1:%2 %3%4")
            .arg(link.MQTT_IOT_BCIP)
            .arg(port)
            .arg(QString::fromLatin1(shown.toHex(' ')))
            .arg(packet.size() > 64 ? QStringLiteral(" (+%1)").arg(packet.size() - 4) : QString()));
    // Every TFTP packet goes to the address in the link's MQTT_IOT_BCIP field; only the port
    // varies between calls.
    return udp_send(link, packet, link.MQTT_IOT_BCIP, port, error);
}

UdpSocket::Status receiveTftp(EthLink &link, UdpSocket::Datagram *datagram, QString *error)
{
    UdpSocket *socket = link.g_udpSocket.get();
    // Without a socket the receive fails with EBADF's text, so callers report it like any other
    // socket error.
    if (!socket) {
        *error = socketErrorText(EBADF);
        return UdpSocket::Status::Error;
    }
    // The receive length is the link's buffer size, or the endpoint's minimum when that size is 0
    // or negative.
    const int maxLen = link.g_rcvBufSize > 0 ? link.g_rcvBufSize : UdpEndpoint::kBufSizeMin;
    const UdpSocket::Status status = socket->recvFrom(maxLen, datagram, error);
    // Only the first 64 bytes of a received datagram are logged.
    if (status == UdpSocket::Status::Ok)
        diagLine(QStringLiteral("tftp recv %1:%2 %3")
                     .arg(datagram->addressText())
                     .arg(datagram->port)
                     .arg(QString::fromLatin1(datagram->data.left(64).toHex(' '))));
    return status;
}

} // namespace

WinBoot::WinBoot(EthLink &l, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::WinBoot>()), link(l)
{
    ui->setupUi(this);
    giveTextsRoom(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
    // Return and Enter do nothing in this dialog; no button may take them.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Upload stays disabled until the file field holds a name ending in the firmware suffix.
    ui->btnUpg->setEnabled(false);
    ui->progressBar->setRange(0, 100);
    ui->progressBar->setValue(0);
    ui->progressBar->setTextVisible(false);
}

WinBoot::~WinBoot() = default;

void WinBoot::showMessage(const QString &msg, bool just)
{
    // An empty message clears the bar without writing a log line.
    if (!msg.isEmpty()) diagLine(msg);
    ui->msgBar->setText(msg);
    // Painted now: the command that follows may hold the thread before the next turn.
    if (just) ui->msgBar->repaint();
}

void WinBoot::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only a show made by the program resets the message and is_busy; a show sent by the window
    // system does not.
    if (event->spontaneous()) return;
    showMessage(tr("请确保设备当前处于BOOT升级模式!"));
    is_busy = 0;
}

void WinBoot::closeEvent(QCloseEvent *event)
{
    // A running probe or upload stops at the end of its current second.
    if (is_busy == 1) is_busy = 2;
    // The close is accepted even while busy; the running loop then ends on its own once it sees
    // is_busy at 2.
    QDialog::closeEvent(event);
    event->accept();
}

void WinBoot::keyPressEvent(QKeyEvent *event)
{
    // Escape while idle closes the dialog, while busy it only asks the loop to stop, and during a
    // stop already asked it does nothing. Every key is accepted, so none reaches QDialog's own
    // handling.
    if (event->key() == Qt::Key_Escape) {
        if (is_busy == 1)
            is_busy = 2;
        else if (is_busy == 0)
            reject();
    }
    event->accept();
}

QString WinBoot::afterEmptySlice(const QString &stopText)
{
    // Pending events run here, which is where Escape and close set is_busy to 2; a non-empty
    // return ends the sliced wait.
    QApplication::processEvents();
    return is_busy == 2 ? stopText : QString();
}

// ---------------------------------------------------------------- file and addresses

void WinBoot::on_btnFileSel_pressed()
{
    showMessage(QString());
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Select a firmware file..."), QStringLiteral("./"),
        QStringLiteral("firmware Files (*.bin)"));
    // Cancelling the file dialog leaves the current path; a chosen path is set trimmed, which
    // re-checks the upload button through textChanged.
    if (!path.isEmpty()) ui->editFileSel->setPlainText(path.trimmed());
}

void WinBoot::on_editFileSel_textChanged()
{
    ui->btnUpg->setEnabled(ui->editFileSel->toPlainText().trimmed().endsWith(kFirmwareSuffix));
}

QString WinBoot::bootAddress() const
{
    const QLineEdit *edit = ui->radioIP0->isChecked() ? ui->editIP0 : ui->editIP1;
    return simplifyIpStr(edit->text().trimmed(), false);
}

void WinBoot::checkBootAddress(bool rowChecked, const QString &text)
{
    // The message always follows validity, but the ping button does so only for the checked row,
    // so editing the unused row never disables ping.
    const bool valid = !simplifyIpStr(text.trimmed(), false).isEmpty();
    showMessage(valid ? QString() : tr("设备IP地址非法!"));
    if (rowChecked) ui->btnPing->setEnabled(valid);
}

void WinBoot::on_editIP0_editingFinished()
{
    checkBootAddress(ui->radioIP0->isChecked(), ui->editIP0->text());
}

void WinBoot::on_editIP1_editingFinished()
{
    checkBootAddress(ui->radioIP1->isChecked(), ui->editIP1->text());
}

// ---------------------------------------------------------------- upload

void WinBoot::on_btnUpg_pressed()
{
    const QString strCMD = tr("固件升级");
    showMessage(QString(), true);
    const QString path = ui->editFileSel->toPlainText().trimmed();
    if (!path.endsWith(kFirmwareSuffix)) {
        showMessage(tr("%1: 固件文件名非法!").arg(strCMD));
        return;
    }
    // Only validated: the upload goes to the command address, not to this one.
    if (bootAddress().isEmpty()) {
        showMessage(tr("设备IP地址非法!"));
        return;
    }
    if (link.g_connected == 0) {
        showMessage(tr("请先ping一下是否连接正常!"));
        return;
    }
    // Both buttons stay disabled during the blocking upload because its waits process events, and
    // a press would otherwise start a second run.
    ui->btnPing->setEnabled(false);
    ui->btnUpg->setEnabled(false);
    is_busy = 1;
    // An empty deviceIP accepts replies from any address; the result code is unused here because
    // tftp_write shows its own final message.
    tftp_write(QString(), path, strCMD);
    is_busy = 0;
    ui->btnUpg->setEnabled(true);
    ui->btnPing->setEnabled(true);
}

int WinBoot::tftp_write(const QString &deviceIP, const QString &fileName, const QString &strCMD)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        showMessage(tr("%1: 文件无法打开!").arg(strCMD));
        return TftpUpload::OpenFailed;
    }
    const QByteArray content = file.readAll();
    file.close();
    // An empty file sends nothing and returns Ok after its own message.
    if (content.isEmpty()) {
        showMessage(tr("%1: 文件长度为零!").arg(strCMD));
        return TftpUpload::Ok;
    }

    // The upload holds the file content and the block size from the settings, and builds every
    // later packet from them.
    TftpUpload upload(content, int(link.settings.g_tftp_blksize), deviceIP);
    TftpUpload::Action action;
    QString error;
    // The write request goes to the TFTP port; a failed send is handed to the upload as a socket
    // error, with WouldBlock told apart.
    const UdpSocket::Status sent =
        sendTftp(link, tftpWriteRequest(fileName, content.size()), Tftp::kPort, &error);
    if (sent != UdpSocket::Status::Ok) {
        action = upload.onSocketError(error, sent == UdpSocket::Status::WouldBlock);
    } else {
        showMessage(tr("正在进行%1...").arg(strCMD));
        ui->progressBar->setValue(0);
    }

    // The wait's callback returns this text once is_busy reaches 2, which ends the wait.
    const QString stopText = tr("用户中断!");
    while (!upload.done()) {
        // Each wait lasts as long as the upload allows for the configured timeout.
        const SlicedWait w = udp_wait_sliced(link.g_udpSocket.get(),
                                             upload.waitSeconds(link.settings.g_tftp_timeout_s),
                                             [&] { return afterEmptySlice(stopText); });
        // Time-out, stop and socket errors each let the upload choose the final action, then leave
        // the loop with it.
        if (w.kind == SlicedWait::TimedOut) {
            action = upload.onTimeout();
            break;
        }
        if (w.kind == SlicedWait::Aborted) {
            action = upload.onUserAbort();
            break;
        }
        if (w.kind == SlicedWait::Error) {
            action = upload.onSocketError(w.text, false);
            break;
        }

        UdpSocket::Datagram datagram;
        // A wait that saw data but a read that fails, WouldBlock included, still counts as a
        // socket error.
        const UdpSocket::Status received = receiveTftp(link, &datagram, &error);
        if (received != UdpSocket::Status::Ok) {
            action = upload.onSocketError(error, received == UdpSocket::Status::WouldBlock);
            break;
        }
        action = upload.onDatagram(datagram.addressText(), datagram.port, datagram.data);
        if (action.kind != TftpUpload::ActionKind::SendData)
            continue; // Ignore goes on waiting; Finished and Failed leave through done()

        // Each DATA packet goes to the port the upload's action names, not to the TFTP port.
        const UdpSocket::Status dataSent = sendTftp(link, action.packet, action.port, &error);
        if (dataSent != UdpSocket::Status::Ok) {
            action = upload.onSocketError(error, dataSent == UdpSocket::Status::WouldBlock);
            break;
        }
        // The bar follows each block sent, and pending events run again so it is painted before
        // the next wait.
        ui->progressBar->setValue(upload.progress());
        QApplication::processEvents();
    }

    // Only a finished upload fills the bar; a failure leaves it where the last block put it.
    if (action.kind == TftpUpload::ActionKind::Finished) ui->progressBar->setValue(100);
    showMessage(tftpActionText(strCMD, action));
    return action.result;
}

// ---------------------------------------------------------------- boot probe and ping

void WinBoot::on_btnPing_pressed()
{
    // A checked chkBcMode runs the TFTP boot probe; unchecked, an ICMP echo to the typed address.
    if (ui->chkBcMode->isChecked())
        on_btnPing_pressed1();
    else
        on_btnPing_pressed2();
}

void WinBoot::on_btnPing_pressed1()
{
    showMessage(tr("按ESC可终止PING..."), true);
    if (link.g_connected == 0) {
        showMessage(tr("请先选择合适的网卡!"));
        return;
    }
    ui->btnPing->setEnabled(false);
    QString message;
    bool escaped = false;
    {
        // The cursor and is_busy cover only the probe; the block closes before the button is
        // re-enabled, so the cursor is restored first.
        WaitCursor cursor;
        is_busy = 1;
        // Wraps a reason in the common ping failure text.
        auto failed = [this](const QString &why) { return tr("ping设备IP失败: %1").arg(why); };
        QString error;
        if (sendTftp(link, tftpReadRequest(), Tftp::kPort, &error) != UdpSocket::Status::Ok) {
            // A failed send with no error text is reported with EAGAIN's text.
            message = failed(error.isEmpty() ? socketErrorText(EAGAIN) : error);
        } else {
            // Escape ends the waiting but not the probe: whatever has arrived is still read.
            const SlicedWait w = udp_wait_sliced(link.g_udpSocket.get(), 5, [&] {
                // Records whether the callback returned the stop text, so Escape can decide the
                // final message below.
                const QString stop = afterEmptySlice(QStringLiteral("stop"));
                escaped = !stop.isEmpty();
                return stop;
            });
            // Only a time-out or a socket error ends the probe at this point.
            if (w.kind == SlicedWait::TimedOut || w.kind == SlicedWait::Error) {
                message = failed(ethErrorText(w.error()));
            } else {
                UdpSocket::Datagram datagram;
                switch (receiveTftp(link, &datagram, &error)) {
                // No datagram to read after the wait is reported as not having found a device in
                // boot mode.
                case UdpSocket::Status::WouldBlock:
                    message = tr("查找升级设备超时!");
                    break;
                case UdpSocket::Status::Error:
                    message = failed(error);
                    break;
                case UdpSocket::Status::Ok: {
                    const BootProbeReply reply =
                        handleBootProbeReply(datagram.addressText(), datagram.port, datagram.data);
                    message = bootProbeText(reply);
                    // A reply that calls for an acknowledgement gets it on the reply's port, and a
                    // failed acknowledgement replaces the reply's text.
                    if (!reply.ack.isEmpty()) {
                        const UdpSocket::Status acked =
                            sendTftp(link, reply.ack, reply.ackPort, &error);
                        if (acked != UdpSocket::Status::Ok)
                            message = failed(error.isEmpty() ? socketErrorText(EAGAIN) : error);
                    }
                    break;
                }
                }
            }
        }
        // Escape overrides whatever the probe found, even a reply that was read.
        if (escaped) message = tr("已终止ping!");
        showMessage(message);
        is_busy = 0;
    }
    ui->btnPing->setEnabled(true);
}

void WinBoot::on_btnPing_pressed2()
{
    showMessage(QString(), true);
    // Unlike the probe, the echo needs a valid address in the checked row but no connection on the
    // link.
    const QString address = bootAddress();
    if (address.isEmpty()) {
        showMessage(tr("设备IP地址非法!"));
        return;
    }
    ui->btnPing->setEnabled(false);
    showMessage(tr("正在ping..."), true);
    // Blocks the GUI thread without a sliced wait, so no events, Escape included, run until it
    // returns.
    const IcmpEchoResult r = icmpEcho(address, 3, link.settings.g_local_ip);
    // A transport error goes only to the log, and the bar shows just whether the device answered.
    if (!r.error.isEmpty()) diagLine(QStringLiteral("icmp echo: ") + r.error);
    showMessage(r.ok ? tr("ping设备OK!") : tr("设备没有响应!"));
    ui->btnPing->setEnabled(true);
}
