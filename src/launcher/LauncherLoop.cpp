/*
 * Sets the launcher's language and runs its modal loop. The port type the dialog writes into the
 * shared settings decides which front end runFrontEnd starts. The loop repeats until the dialog is
 * rejected or automatic closing is on.
 */
#include "launcher/LauncherLoop.h"

#include "launcher/WinPort.h"
#include "core/settings/FrontEndStore.h"
#include "gui/UiLanguage.h"

void applyLauncherLanguage(const LauncherSettings &s)
{
    // A port type other than USB or ETH leaves the language empty, and it is passed on as it is.
    QString language;
    if (s.g_PortType == QLatin1String("USB"))
        language = storedUiLanguage(FrontEndKind::Usb);
    else if (s.g_PortType == QLatin1String("ETH"))
        language = storedUiLanguage(FrontEndKind::Eth);
    setUiLanguage(language);
}

int runLauncherLoop(LauncherSettings &s, LauncherStore &store, WinPort &win,
                    const FrontEndRunner &runFrontEnd)
{
    int result = 0;
    for (;;) {
        if (win.exec() != QDialog::Accepted) {
            result = QDialog::Rejected;
            break;
        }
        if (s.g_PortType == QLatin1String("USB"))
            result = runFrontEnd(FrontEndKind::Usb);
        else if (s.g_PortType == QLatin1String("ETH"))
            result = runFrontEnd(FrontEndKind::Eth);
        else
            result = QDialog::Accepted;
        if (s.g_AutoClose) break;
    }
    store.writeBack(result);
    return result;
}
