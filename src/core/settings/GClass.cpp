#include "core/settings/GClass.h"

#include "platform/Diag.h"
#include "platform/SerialPort.h"
#include "platform/UdpSocket.h"

QString MQTT_IOT_BCIP = QStringLiteral("255.255.255.255");
qint64 MQTT_IOT_PORT = 55555;

GClass::GClass(FrontEndKind k) : kind(k) {}
GClass::~GClass() = default;

GClass &usbClass()
{
    static GClass *holder = new GClass(FrontEndKind::Usb); // lives until the process ends
    return *holder;
}

GClass &ethClass()
{
    static GClass *holder = new GClass(FrontEndKind::Eth);
    return *holder;
}

GClass &gClass(FrontEndKind kind)
{
    return kind == FrontEndKind::Usb ? usbClass() : ethClass();
}

void g_showMessage(GClass &g, const QString &msg)
{
    if (!g.g_wm_showMessage) {
        diagLine(QStringLiteral("showMessage hook not set yet, just print: (%1)").arg(msg));
        return;
    }
    g.g_wm_showMessage(msg, false);
}
