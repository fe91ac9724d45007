/*
 * Holds the program's start sequence. tvrMain sets up the console, DPI and diagnostics, then runs
 * launcherLoop inside a catch-all guard. launcherLoop loads the launcher settings, creates the
 * application and applies the language. With "--demo" it also starts the simulated gateway, and
 * then it hands the dialog and a front-end runner to runLauncherLoop.
 */
#include "launcher/Launcher.h"

#include "launcher/DemoGateway.h"
#include "launcher/FrontEndMain.h"
#include "launcher/LauncherLoop.h"
#include "launcher/WinPort.h"
#include "platform/Console.h"
#include "platform/Diag.h"
#include "core/settings/FrontEndStore.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <exception>

namespace
{

// A function-local static: one settings object per process, created on first use and shared by the
// store, the dialog and the loop.
LauncherSettings &launcherSettings()
{
    static LauncherSettings settings; // g_PortType, g_AutoClose
    return settings;
}

int launcherLoop(int &argc, char **argv)
{
    LauncherSettings &s = launcherSettings();
    LauncherStore store(s);
    store.load();

    QApplication app(argc, argv);
    applyLauncherLanguage(s);

    // Declared before the dialog and the loop, so the simulator lives through every front-end run
    // and its destructor stops it when launcherLoop returns.
    DemoGateway demo;
    if (QCoreApplication::arguments().contains(QStringLiteral("--demo"))) {
        QString error;
        if (demo.start(&error)) {
            // The simulated port joins the port list, described so that it is picked first.
            QString ports = qEnvironmentVariable("TVR_SERIAL_PORTS");
            // Example: with port /dev/pts/3 and TVR_SERIAL_PORTS "/dev/ttyUSB0=X", the new value
            // is "/dev/pts/3=USB-CAN demo gateway (simulated):/dev/ttyUSB0=X".
            ports = demo.portPath() + QStringLiteral("=USB-CAN demo gateway (simulated)") +
                    (ports.isEmpty() ? QString() : QStringLiteral(":") + ports);
            qputenv("TVR_SERIAL_PORTS", ports.toLocal8Bit());
            // Only an empty choice is replaced, so a stored USB or ETH choice stands.
            if (s.g_PortType.isEmpty()) s.g_PortType = QStringLiteral("USB");
            std::fprintf(stderr, "demo: simulated USB gateway on %s\n",
                         qPrintable(demo.portPath()));
        } else {
            // A failed start is only reported; the launcher runs without the demo port.
            std::fprintf(stderr, "demo: %s\n", qPrintable(error));
        }
    }

    WinPort win(s);
    return runLauncherLoop(s, store, win,
                           [&app](FrontEndKind kind) { return frontEndMain(kind, app); });
}

} // namespace

int tvrMain(int argc, char **argv)
{
    CheckAndShow_ConsoleWindow(argc, argv);
    const QString exe = processExecutablePath();
    diagLine(QStringLiteral("program dir: ") + QFileInfo(exe).absolutePath());
    setProcessDpiAwareness();
    // Set only when absent, so a value already in the environment wins.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");
    diagLine(QStringLiteral("executable: ") + exe);
    try {
        // Its return code is dropped; tvrMain returns 0 either way.
        launcherLoop(argc, argv);
    } catch (const std::exception &e) {
        diagLine(QStringLiteral("unhandled failure: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        diagLine(QStringLiteral("unhandled failure of unknown kind"));
    }
    return 0;
}
