#pragma once

// The real Ethernet window, offscreen, bound on 127.0.0.1 with the simulated gateway
// 127.0.0.2 made current, as choosing it in the gateway dialog does. For the benchmarks that
// run in a network namespace of their own (see enterOwnNetworkNamespace).

#include "frontend/EthFrontEnd.h"
#include "core/eth/UdpEndpoint.h"
#include "gui/CoreTexts.h"
#include "gui/WinScan.h" // completes the type of EthDeviceRow::winScan()
#include "core/settings/FrontEndStore.h"
#include "core/settings/GClass.h"
#include "gui/WinMain.h"

#include "PipelineSupport.h"

#include <QLineEdit>
#include <QTest>

#include <memory>

namespace bench
{

class EthBenchWindow
{
public:
    // 'ringRows': the table's capacity.
    explicit EthBenchWindow(qint64 ringRows = 10000) : g(FrontEndKind::Eth), store(g)
    {
        g.g_max_pkt_num = ringRows;
    }

    // 'simArgs': more options of the simulator.
    QString setUp(const QStringList &simArgs = {})
    {
        if (!sim.start(QStringList{QStringLiteral("--eth"), QStringLiteral("--gw"),
                                   QStringLiteral("ip=127.0.0.2"), QStringLiteral("--listen"),
                                   QStringLiteral("none")} +
                       simArgs))
            return QStringLiteral("the simulator did not start (%1)").arg(simProgram());
        win = std::make_unique<WinMain>(g, std::make_unique<EthFrontEnd>(g));
        if (!QTest::qWaitForWindowExposed(win.get())) return QStringLiteral("window not exposed");
        if (my_socket_init(link(), QStringLiteral("127.0.0.1"), 0) != 0)
            return QStringLiteral("bind on 127.0.0.1 failed");
        const SetIpPortResult r =
            set_ip_port(link(), {QStringLiteral("127.0.0.2")}, QString::number(g.g_monit_port));
        if (!r.taken || r.bindResult != 0)
            return QStringLiteral("set_ip_port failed: %1").arg(ethErrorText(r.error));
        win->findChild<QLineEdit *>(QStringLiteral("editDeviceIP"))->setText(r.deviceIP);
        win->findChild<QLineEdit *>(QStringLiteral("editDevicePort"))->setText(r.portText);
        win->enableBtns();
        return QString();
    }

    // Sends 'keys' (the simulator's stream keys) to the window and waits until the receive
    // path is quiet. Returns the frames the simulator sent, or -1.
    qint64 stream(const QString &keys, int timeoutMs)
    {
        if (!sim.command(QStringLiteral("stream %1 to=127.0.0.1:%2").arg(keys).arg(g.g_monit_port)))
            return -1;
        const QString done = sim.waitFor(QStringLiteral("stream-done"), timeoutMs);
        if (done.isEmpty()) return -1;
        QElapsedTimer clock;
        clock.start();
        runUntilQuiet(*win, 300, clock, 60000, &win->dev().queue());
        return Sim::field(done, QStringLiteral("frames")).toLongLong();
    }

    GClass g;
    FrontEndStore store;
    Sim sim;
    std::unique_ptr<WinMain> win;
    // The window's gateway link: its socket and current gateway.
    EthLink &link() const { return static_cast<EthFrontEnd &>(win->plug()).dev.link(); }
};

} // namespace bench
