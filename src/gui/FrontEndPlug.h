#pragma once

#include "core/device/GatewayDevice.h"

#include <QObject>
#include <QString>

class QWidget;

// What a front end adds to the shared main window beside its gateway device: the command
// row's widgets and the window's view of the connection.
class FrontEndPlug : public QObject
{
    Q_OBJECT

public:
    explicit FrontEndPlug(GatewayDevice &device) : m_device(device) {}
    ~FrontEndPlug() override = default;

    GatewayDevice &device() const { return m_device; }

    // Widget placed at the left of the command row; it binds its own handlers.
    virtual QWidget *createCommandRow(QWidget *parent) = 0;
    virtual bool isConnected() const = 0;
    virtual void enableCommandRow(bool receiving, bool sending) = 0;
    virtual void showEventLater() {}
    // The main window's close sequence, after receiving stopped.
    virtual void onWindowClose() {}

signals:
    // A text for the window's message bar.
    void message(const QString &msg, bool just);
    // The connection state may have changed: the window re-evaluates its controls.
    void connectionChanged();

private:
    GatewayDevice &m_device;
};
