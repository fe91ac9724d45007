#include "launcher/Titles.h"

#include "build_time_value.h"

QString build_time()
{
    return QStringLiteral(TVR_BUILD_TIME);
}

QString shownVersion(const g_version_t &v)
{
    return QStringLiteral("%1.%2.%3").arg(v[2]).arg(v[1]).arg(v[0]);
}

QString launcherTitle()
{
    return QStringLiteral("Telvoro-CAN调试助手-V") + shownVersion(g_version_launcher) +
           build_time();
}

QString usbMainTitle()
{
    return QStringLiteral("Telvoro-USB转CAN调试助手-V") + shownVersion(g_version_usb) +
           build_time();
}

QString ethMainTitle()
{
    return QStringLiteral("Telvoro-ETH转CAN调试助手-V") + shownVersion(g_version_eth) +
           build_time();
}
