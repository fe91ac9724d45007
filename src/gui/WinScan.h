#pragma once

#include "core/eth/EthError.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace Ui
{
class WinScan;
}
struct EthLink;
struct GatewayCommand;
struct GatewayFields;
class QAbstractButton;
class WinBoot;

// The gateway dialog: local adapter choice, gateway discovery, the device table and the
// management commands. The rules live in UdpEndpoint, GatewayProtocol and DiscoveryScan; this
// class reads the form, calls them, waits on the socket and shows the outcome.
class WinScan : public QDialog
{
    Q_OBJECT

public:
    WinScan(EthLink &link, QWidget *parent = nullptr);
    ~WinScan() override;

    // Text of the monitor-port field, for set_ip_port after the dialog closed accepted.
    QString portText() const;

    void showMessage(const QString &msg, bool just = false);

    // Records of the last scan that got an accepted reply; row r of the table shows record r.
    QList<QStringList> serverAddr_list;
    // The record chosen as the current gateway; empty before the first choice.
    QStringList serverAddr_selected;
    // 0 idle, 1 while a scan runs, 2 when Escape asked the running scan to stop.
    int is_busy = 0;

public slots:
    void on_btnRefreshComboNic_pressed();
    void on_comboNic_currentIndexChanged(int index);
    void on_btnRefreshDevList_pressed();
    void on_tableDevList_itemSelectionChanged();
    void on_tableDevList_cellDoubleClicked(int row, int column);
    void on_btnSetToCurrDev_pressed();
    void on_btnSignalLED_pressed();
    void on_btnModifyDevIP_pressed();
    void on_btnModifyDevName_pressed();
    void on_btnReboot_pressed();
    void on_editPort_editingFinished();
    void on_btnBootMode_pressed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void tableDevList_init();
    void tableDevList_refresh();
    void clearDeviceTable();
    void enableRecordButtons(bool on);
    // Index into serverAddr_list of the row of the first selected cell, or -1.
    int selectedRecord() const;
    // Makes the table's current row the current gateway; false when it has no record.
    bool chooseCurrentGateway();
    // Sends one management message and waits 'seconds' for one reply; on failure 'failure'
    // tells why (shown after the command's prefix).
    bool runCommand(const QByteArray &message, int seconds, EthError *failure);
    // runCommand with the button disabled and the wait cursor up; shows 'done' (nothing when
    // empty) or 'failed' followed by the reason.
    void sendCommand(QAbstractButton *button, const QByteArray &message, int seconds,
                     const QString &done, const QString &failed);
    GatewayFields formFields() const;
    // Builds a command for the selected gateway from the form; shows why and returns false
    // when there is no selection or the form is wrong, shows the builder's notice if any.
    bool formCommand(GatewayCommand (*build)(const GatewayFields &, const QString &),
                     GatewayCommand *cmd);
    bool sendToGateways(const QByteArray &message, EthError *failure);

    std::unique_ptr<Ui::WinScan> ui;
    EthLink &link;
    QPointer<WinBoot> m_winBoot;
    bool m_shownBefore = false;
    static constexpr int kNicRefillPauseMs = 100;
    int m_nicRefresh = 0; // the adapter refresh whose refill is due
};
