/*
 * Declares the USB command row and the plug that owns the device. UsbFrontEnd holds the settings g
 * and the device conn, creates the row on request, and passes enabling, the bit-rate label and
 * window close on to the row or to conn. The row reaches both through its m_fe reference.
 */
#pragma once

#include "core/device/UsbGatewayDevice.h"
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
    // The row keeps only this reference, so the plug has to outlive it.
    UsbFrontEnd &m_fe;
};

// The USB gateway plugged into the main window.
class UsbFrontEnd : public FrontEndPlug
{
public:
    explicit UsbFrontEnd(GClass &g);
    ~UsbFrontEnd() override;

    QWidget *createCommandRow(QWidget *parent) override;
    // Comes from the device, so it answers even before a row exists.
    bool isConnected() const override { return conn.isConnected(); }
    void enableCommandRow(bool receiving, bool sending) override;
    void showEventLater() override;
    void onWindowClose() override;

    GClass &g;
    UsbGatewayDevice conn;

private:
    // Not owned here: the row is created with the parent widget passed in, and is null until
    // createCommandRow runs.
    UsbDeviceRow *m_row = nullptr;
};
