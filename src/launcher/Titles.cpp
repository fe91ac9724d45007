#include "launcher/Titles.h"

#include "build_time_value.h"

#include <QCoreApplication>

QString build_time()
{
    return QStringLiteral(TVR_BUILD_TIME);
}

QString shownVersion(const g_version_t &v)
{
    return QStringLiteral("%1.%2.%3").arg(v[2]).arg(v[1]).arg(v[0]);
}

// %1 the shown version, %2 the build-time suffix. The about box takes the name from the title
// up to its first blank (aboutTitleParts), so a translation separates words with no-break
// spaces.
QString launcherTitle()
{
    //: No ordinary blanks: use no-break spaces (U+00A0) between words.
    return QCoreApplication::translate("Titles", "Telvoro-CAN调试助手-V%1%2")
        .arg(shownVersion(g_version_launcher), build_time());
}

QString usbMainTitle()
{
    //: No ordinary blanks: use no-break spaces (U+00A0) between words.
    return QCoreApplication::translate("Titles", "Telvoro-USB转CAN调试助手-V%1%2")
        .arg(shownVersion(g_version_usb), build_time());
}

QString ethMainTitle()
{
    //: No ordinary blanks: use no-break spaces (U+00A0) between words.
    return QCoreApplication::translate("Titles", "Telvoro-ETH转CAN调试助手-V%1%2")
        .arg(shownVersion(g_version_eth), build_time());
}
