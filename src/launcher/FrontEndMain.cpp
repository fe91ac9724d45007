#include "launcher/FrontEndMain.h"

#include "frontend/EthFrontEnd.h"
#include "gui/WinScan.h"
#include "frontend/UsbFrontEnd.h"
#include "launcher/Titles.h"
#include "core/settings/FrontEndStore.h"
#include "gui/UiLanguage.h"
#include "gui/WinDialogs.h"
#include "gui/WinMain.h"

#include <QApplication>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>

int frontEndMain(FrontEndKind kind, QApplication &app)
{
    GClass &g = gClass(kind);
    FrontEndStore store(g);
    store.load();
    // A front end without a choice of its own stays in the launcher's language.
    if (!g.g_UiLanguage.isEmpty()) setUiLanguage(g.g_UiLanguage);

    if (QStyle *style = QStyleFactory::create(QStringLiteral("windows")))
        QApplication::setStyle(style);

    std::unique_ptr<FrontEndPlug> plug;
    if (kind == FrontEndKind::Usb)
        plug = std::make_unique<UsbFrontEnd>(g);
    else
        plug = std::make_unique<EthFrontEnd>(g);

    QPointer<WinMain> win = new WinMain(g, std::move(plug));
    connectWinMainDialogs(*win, g, store);
    win->setAttribute(Qt::WA_DeleteOnClose);
    win->setWindowIcon(QIcon(QStringLiteral(":/logo.png")));
    win->setWindowTitle(kind == FrontEndKind::Usb ? usbMainTitle() : ethMainTitle());
    if (g.g_ShowMaxMainWin == 1)
        win->showMaximized();
    else
        win->showNormal();

    const int code = app.exec();

    // After clear-all the window is still open: end it without its close sequence.
    if (win) {
        win->stopWorker();
        delete win;
    }
    // The gateway device, and with it the port or socket, closed with its window.
    store.writeBack(code);
    // The launcher follows a language chosen during this run.
    if (!g.g_UiLanguage.isEmpty() && code != FrontEndStore::kClearAllExitCode)
        setUiLanguage(g.g_UiLanguage);
    return code;
}
