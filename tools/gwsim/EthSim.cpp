/*
 * Owns the simulated gateways, an optional shared discovery listener and an optional TFTP boot
 * server, and dispatches command lines to them. Gateways are added with addGateway, then bindAll
 * opens every gateway's sockets and the listener; startBoot and command work afterwards. The
 * listener routes each datagram to the gateway whose address it was sent to, or to all of them for
 * broadcasts. Commands pick a gateway by address, defaulting to the first one added.
 */
#include "EthSim.h"

#include "SimOut.h"
#include "SimRunner.h"

#include <poll.h>
#include <unistd.h>

EthSim::EthSim(SimLoop &loop) : m_loop(loop) {}

EthSim::~EthSim()
{
    if (m_listenFd >= 0) {
        m_loop.unwatchFd(m_listenFd);
        ::close(m_listenFd);
    }
}

bool EthSim::addGateway(const QByteArray &options, QByteArray *error)
{
    // The address is required and must be unique; a gateway whose configure fails is not kept.
    SimArgs a = SimArgs::parseCommaList(options);
    a.allowOnly(EthGateway::configKeys());
    uint32_t ip = 0;
    if (!a.has("ip") || !parseIp(a.str("ip"), &ip)) {
        *error = "--gw needs ip=ADDRESS: " + options;
        return false;
    }
    for (const auto &g : m_gws) {
        if (g->ip() == ip) {
            *error = "two gateways with the address " + a.str("ip");
            return false;
        }
    }
    auto gw = std::make_unique<EthGateway>(m_loop, ip);
    if (!gw->configure(a)) {
        *error = "--gw " + options + ": " + a.error();
        return false;
    }
    m_gws.push_back(std::move(gw));
    return true;
}

bool EthSim::bindAll(uint16_t discPort, uint16_t monPort, const QByteArray &listen,
                     const QByteArray &monitor, QByteArray *error)
{
    SockAddr mon;
    // A --monitor without a port gets 55556.
    if (!monitor.isEmpty() && !parseHostPort(monitor, 55556, &mon)) {
        *error = "bad --monitor " + monitor;
        return false;
    }
    for (const auto &g : m_gws) {
        if (!g->bind(discPort, monPort, error)) return false;
        // The ports actually bound by one gateway are reused for the next, so a port of 0 lets the
        // system pick once and all gateways share that port.
        discPort = g->discAddr().port;
        monPort = g->monAddr().port;
        // --monitor applies to every gateway and takes precedence over learned senders.
        if (mon.port) g->setMonitorOverride(mon);
        simEvent("ready gw=" + g->discAddr().ipText() + " disc=" + g->discAddr().text() +
                 " mon=" + g->monAddr().text() + " mac=" + g->mac());
    }
    if (listen != "none") {
        SockAddr la;
        // An empty --listen means all addresses on the discovery port; none disables the listener.
        if (!parseHostPort(listen.isEmpty() ? QByteArray("0.0.0.0") : listen, discPort, &la)) {
            *error = "bad --listen " + listen;
            return false;
        }
        QByteArray err;
        m_listenFd = udpBind(la, &err);
        if (m_listenFd < 0) {
            // Gateways still answer on their own addresses; only broadcasts go unheard.
            simEvent("warn listen " + err);
            simDiag("discovery listener: " + err);
        } else {
            m_loop.watchFd(m_listenFd, POLLIN, [this](short ev) { onListener(ev); });
            simEvent("ready listen " + udpLocal(m_listenFd).text());
        }
    }
    return true;
}

bool EthSim::startBoot(const QByteArray &options, QByteArray *error)
{
    SimArgs a = SimArgs::parse(options, {"error-text"});
    a.allowOnly(TftpServer::keys());
    SockAddr addr;
    // Without addr= the server binds all addresses on port 69.
    if (!parseHostPort(a.str("addr", "0.0.0.0:69"), 69, &addr)) a.fail("bad addr=" + a.str("addr"));
    m_boot = std::make_unique<TftpServer>(m_loop);
    if (!m_boot->configure(a)) {
        *error = "--boot: " + a.error();
        return false;
    }
    if (!m_boot->start(addr, error)) return false;
    simEvent("ready boot " + m_boot->local().text());
    return true;
}

void EthSim::onListener(short)
{
    QByteArray data;
    SockAddr from, to;
    for (int i = 0; i < 64 && udpRecv(m_listenFd, &data, &from, &to); ++i) {
        // Unicast to one simulated gateway reaches that one; broadcasts reach them all.
        bool matched = false;
        for (const auto &g : m_gws) {
            if (g->ip() == to.ip) {
                g->handleMgmt(data, from, to);
                matched = true;
            }
        }
        // With no gateways the datagram is only logged; otherwise an unmatched destination, such
        // as a broadcast, goes to every gateway.
        if (!matched) {
            if (m_gws.empty())
                simEvent("dgram-rx from=" + from.text() + " to=" + to.text() +
                         " text=" + escapeText(data));
            for (const auto &g : m_gws)
                g->handleMgmt(data, from, to);
        }
    }
}

EthGateway *EthSim::pick(SimArgs &a, const char *key)
{
    if (m_gws.empty()) {
        a.fail("no gateway configured");
        return nullptr;
    }
    // Without the key the first gateway added is used; an unparseable or unknown address fails.
    if (!a.has(key)) return m_gws.front().get();
    uint32_t ip = 0;
    if (parseIp(a.str(key), &ip)) {
        for (const auto &g : m_gws) {
            if (g->ip() == ip) return g.get();
        }
    }
    a.fail("no gateway " + a.str(key));
    return nullptr;
}

bool EthSim::command(const QByteArray &line)
{
    const SimCommandLine parts = SimCommandLine::split(line);
    if (parts.skip) return true;
    const QByteArray &cmd = parts.cmd;
    // Commands shared with other simulators are handled before any argument parsing.
    if (simCommonCommand(cmd, m_loop)) return true;
    SimArgs a =
        SimArgs::parse(parts.rest, cmd == "raw" ? QList<QByteArray>{"text"}
                                                : QList<QByteArray>{"error-text", "disc-text"});
    if (cmd == "gw") {
        // Selected by ip=, since gw= is the gateway's router address here as in --gw.
        a.allowOnly(EthGateway::configKeys());
        if (EthGateway *g = pick(a, "ip")) g->configure(a);
    } else if (cmd == "stream") {
        if (EthGateway *g = pick(a, "gw")) g->startStream(a);
    } else if (cmd == "stop") {
        a.allowOnly({"gw"});
        EthGateway *g = pick(a, "gw");
        if (g && !g->stopStream()) a.fail("no stream running");
    } else if (cmd == "stall") {
        a.allowOnly({"gw", "ms"});
        const double ms = a.real("ms", 0, 0, 3600000);
        // ms= is required even though real() supplies a default.
        if (!a.has("ms")) a.fail("ms= is missing");
        EthGateway *g = pick(a, "gw");
        // The stall is attempted only when every argument is valid.
        if (g && a.ok() && !g->stallStream(ms))
            a.fail("no stream running on " + g->discAddr().ipText());
    } else if (cmd == "raw") {
        if (EthGateway *g = pick(a, "gw")) g->sendRaw(a);
    } else if (cmd == "boot") {
        QList<QByteArray> keys = TftpServer::keys();
        // The boot server's address is fixed at start and cannot be changed by command.
        keys.removeAll("addr");
        a.allowOnly(keys);
        if (!m_boot)
            a.fail("no boot server: start with --boot");
        else
            m_boot->configure(a);
    } else if (cmd == "stats") {
        for (const auto &g : m_gws)
            simEvent("stats " + g->stats());
        if (m_boot) simEvent("stats " + m_boot->stats());
    } else {
        a.fail("unknown command");
    }
    // Every branch records failures in a instead of returning, so this one call sees all of them.
    return simFinishCommand(cmd, a);
}

void EthSim::printSummary()
{
    // Same per-gateway counters as the stats command, tagged summary.
    for (const auto &g : m_gws)
        simEvent("summary " + g->stats());
    if (m_boot) simEvent("summary " + m_boot->stats());
}
