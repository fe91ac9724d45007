#include "core/settings/GClass.h"

#include "platform/Diag.h"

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

ShowMessageHook &g_wm_showMessage(FrontEndKind kind)
{
    // Like the holders, one per front end for the rest of the process.
    static ShowMessageHook *hooks = new ShowMessageHook[2];
    return hooks[kind == FrontEndKind::Usb ? 0 : 1];
}

void g_showMessage(FrontEndKind kind, const QString &msg)
{
    const ShowMessageHook &hook = g_wm_showMessage(kind);
    if (!hook) {
        diagLine(QStringLiteral("showMessage hook not set yet, just print: (%1)").arg(msg));
        return;
    }
    hook(msg, false);
}
