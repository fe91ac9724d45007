#pragma once

#include <QDialog>

#include <memory>

namespace Ui
{
class WinBoot;
}
struct EthLink;

// The firmware dialog: finds a gateway in boot mode (TFTP probe or ping) and uploads a
// firmware file to it. The packets and the upload's rules live in TftpProtocol and
// TftpUpload; this class owns the waits, the progress bar and the messages.
class WinBoot : public QDialog
{
    Q_OBJECT

public:
    WinBoot(EthLink &link, QWidget *parent = nullptr);
    ~WinBoot() override;

    void showMessage(const QString &msg, bool just = false);

    // Uploads 'fileName' by TFTP through the command address. A non-empty 'deviceIP' makes it
    // ignore replies from any other address. Returns 0 when sent (also for an empty file), -1
    // file not opened, -2 time-out, -3 Escape, -4 ERROR packet, -5 any other failure.
    int tftp_write(const QString &deviceIP, const QString &fileName, const QString &strCMD);

    // The two halves of btnPing; plain functions, so slot auto-connection leaves them alone.
    // The boot probe: a TFTP read request for "read.mac" to the command address.
    void on_btnPing_pressed1();
    // ICMP echo to the boot address in use.
    void on_btnPing_pressed2();

    // 0 idle, 1 while the boot probe or the upload runs, 2 when Escape asked it to stop.
    int is_busy = 0;

public slots:
    void on_editFileSel_textChanged();
    void on_btnFileSel_pressed();
    void on_btnUpg_pressed();
    void on_editIP0_editingFinished();
    void on_editIP1_editingFinished();
    void on_btnPing_pressed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The checked row's address through simplifyIpStr; empty when invalid.
    QString bootAddress() const;
    void checkBootAddress(bool rowChecked, const QString &text);
    // Pending GUI events between wait slices; the text ends the wait when Escape was pressed.
    QString afterEmptySlice(const QString &stopText);

    std::unique_ptr<Ui::WinBoot> ui;
    EthLink &link;
};
