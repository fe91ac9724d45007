#pragma once

#include "core/usb/UsbConnection.h"
#include "core/usb/UsbProtocol.h"
#include "gui/FrontEndPlug.h"

#include <QWidget>

#include <memory>

namespace Ui
{
class UsbDeviceRow;
}
struct GClass;
class UsbFrontEnd;

// The USB command row: port list, refresh, bit-rate label and the open/close button.
class UsbDeviceRow : public QWidget
{
    Q_OBJECT

public:
    UsbDeviceRow(UsbFrontEnd &fe, QWidget *parent);
    ~UsbDeviceRow() override;

    void enableBtns(bool receiving, bool sending);
    void showBitRate();

public slots:
    void on_btnRfrshSerPort_pressed();
    void on_comboSerPort_currentIndexChanged(int index);
    void on_btnOpen_pressed();

private:
    void showPortTip();

    std::unique_ptr<Ui::UsbDeviceRow> ui;
    UsbFrontEnd &m_fe;
};

// The USB gateway plugged into the main window.
class UsbFrontEnd : public FrontEndPlug
{
public:
    explicit UsbFrontEnd(GClass &g);
    ~UsbFrontEnd() override;

    QWidget *createCommandRow(QWidget *parent) override;
    bool isConnected() const override;
    void enableCommandRow(bool receiving, bool sending) override;
    void showEventLater() override;
    void onWindowClose() override;
    bool isBusy() const override { return conn.isOpening(); }

    int read_from_net(RecvQueue &queue, const std::atomic<int> &run_flag,
                      const std::atomic<int> &exit_flag) override;
    void discardInput() override;
    void resetDecoder() override;
    void decode(const RecvItem &item, std::vector<CanFrame> &out) override;
    bool hasDeviceTime() const override { return true; }
    bool holdsInput() const override { return !m_timeBase.carry.isEmpty(); }
    DecoderLosses decoderLosses() const override
    {
        return {m_timeBase.discardedBytes, m_timeBase.lostRecords};
    }

    SendCfgLayout sendLayout() const override { return SendCfgLayout::Usb; }
    void flushSend() override;
    void encodeBurst(QByteArray &out, const SendCfg_t &cfg, const quint32 *ids, int n,
                     int *firstFrameEnd) override;
    int send_to_net(const QByteArray &bytes) override;

    GClass &g;
    UsbConnection conn;

private:
    UsbDeviceRow *m_row = nullptr;
    UsbTimeBase m_timeBase;
};
