#pragma once

// The real USB main window against the gateway simulator on a pseudo-terminal (or against the
// small Python peer, usb_pty_peer.py, which speaks the same control lines): what the USB
// end-to-end tests share.

#include "core/settings/FrontEndStore.h"
#include "core/settings/GClass.h"
#include "frontend/UsbFrontEnd.h"
#include "gui/WinMain.h"
#include "platform/Diag.h"
#include "support/GwSim.h"
#include "support/WidgetDriver.h"

#include <QTest>

#include <functional>
#include <memory>

struct UsbWindowRig {
    GwSim *sim = nullptr;
    GClass *g = nullptr;
    FrontEndStore *store = nullptr;
    WinMain *win = nullptr;
    QString port; // what the window lists: the pty, or the simulator's --link path

    // Starts the simulator (--usb and 'simArgs'), lists its port and builds the window;
    // 'setUp' may change the settings (or load them) before the window reads them.
    void start(const QStringList &simArgs = {},
               const std::function<void(GClass &, FrontEndStore &)> &setUp = {})
    {
        sim = new GwSim;
        QVERIFY(sim->start(QStringList{QStringLiteral("--usb")} + simArgs));
        port = sim->waitFor(QStringLiteral("pty ")).section(' ', 1);
        QVERIFY(!port.isEmpty());
        // With --link the program opens the link, which a replugged gateway keeps.
        if (simArgs.contains(QStringLiteral("--link")))
            port = simArgs.at(simArgs.indexOf(QStringLiteral("--link")) + 1);
        buildWindow(setUp);
    }

    // The Python peer (its script path) instead of the simulator, its slave reached through
    // the link 'link'.
    void startPeer(const QString &script, const QString &link,
                   const std::function<void(GClass &, FrontEndStore &)> &setUp = {})
    {
        sim = new GwSim;
        QVERIFY(sim->start({script, link}, QStringLiteral("python3")));
        port = sim->waitFor(QStringLiteral("pty ")).section(' ', 1);
        QCOMPARE(port, link);
        buildWindow(setUp);
    }

    void buildWindow(const std::function<void(GClass &, FrontEndStore &)> &setUp)
    {
        qputenv("TVR_SERIAL_PORTS", port.toLocal8Bit());
        g = new GClass(FrontEndKind::Usb);
        store = new FrontEndStore(*g);
        if (setUp) setUp(*g, *store);
        win = new WinMain(*g, std::make_unique<UsbFrontEnd>(*g));
        QVERIFY(QTest::qWaitForWindowExposed(win));
    }

    void openBus()
    {
        drive::press(win, "btnOpen");
        QVERIFY(drive::settle(win));
        QCOMPARE(drive::bar(win), QStringLiteral("总线打开成功!"));
    }

    // For each test's cleanup.
    void tearDown()
    {
        setDiagSink({}); // a failed test may leave a sink that points into its frame
        if (win) {
            win->close();
            drive::settle(win);
            delete win;
        }
        delete store;
        delete g;
        delete sim;
        win = nullptr;
        store = nullptr;
        g = nullptr;
        sim = nullptr;
    }
};
