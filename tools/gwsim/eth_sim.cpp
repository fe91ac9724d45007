/*
 * Parses the --eth command line into gateway specs, ports, listener, monitor and boot keys, then
 * builds an EthSim on a SimLoop and hands the loop to SimRunner. Options not handled here go to
 * SimRunner::takeOption, which also receives the command names allowed as --CMD options. Setup
 * runs in a fixed order: every gateway is added, then the sockets are bound, then the TFTP server
 * is started. Exit codes are 0 after --help, 2 for bad arguments or a gateway spec that addGateway
 * rejects, 1 when binding or starting boot fails, otherwise SimRunner's result.
 */
#include "EthSim.h"
#include "SimLoop.h"
#include "SimOut.h"
#include "SimRunner.h"

#include <QStringList>

#include <cstdio>

static const char kEthHelp[] = R"(tvr-can-gwsim --eth [options]

Plays Ethernet gateways on UDP, each on its own address, and optionally the boot
loader's TFTP server. Prints "ready gw=..." per gateway, "ready listen ...",
"ready boot ...", then "ready". Control commands on standard input answer "ok CMD"
or "error CMD why"; events on standard output, one line each. Ends on stdin EOF,
SIGTERM or "quit". Replies go to loopback only, unless the network namespace has no
default route (a namespace made by the test).

Options:
  --gw ip=A[,mask=M][,gw=G][,dns=D][,mac=004.124.022.014.002.151][,dhcp=STATIC]
       [,ver=V2.1][,name=N][,disc=...][,reply=...][,...]   a gateway (repeatable);
       the keys are those of the "gw" command
  --port N             discovery/management port of the gateways (default 55555,
                       0 = a free one)
  --mon-port N         the gateways' frame port (default 55556, 0 = a free one)
  --listen A[:P]|none  broadcast listener (default 0.0.0.0 at the discovery port)
  --monitor A:P        where frames go (default: the sender of the last frame
                       datagram, else the last scanner's address at the frame port)
  --boot "KEYS"        start the TFTP server; keys of the "boot" command plus
                       addr=A[:P] (default 0.0.0.0:69)
  --rx-time            add rx-us=N to every burst event: the kernel's receive time of
                       the datagram (CLOCK_MONOTONIC, microseconds)
  --ignore-eof         keep running when stdin ends (stop with SIGTERM)
  --max-time S         stop after S seconds (default 3600, 0 = never)
  --CMD "ARGS"         run control command CMD at start

Commands:
  gw [ip=A] [mask= gw= dns= dhcp= mac= ver= name=]
     [disc=normal|silent|twice|hello|seven|noend] [disc-delay=MS]
     [reply=ok|fail|none] [reply-led=..] [reply-ip=..] [reply-name=..] [reply-reboot=..]
     [reply-delay=MS] [loopback=0|1] [disc-text=TEXT (rest of line)]
     change a gateway (the first one without ip=)
  stream [gw=A] [count=N] [rate=FPS|max | burst=N gap=MS] [per-dgram=1..100] [to=A:P]
         [id=HEX] [id-step=N] [ids=HEX,..] [ext=0|1|alt] [rmt=0|1|alt] [len=0..15]
         [data=HEX|seq]
         burst=N gap=MS: N datagrams back to back, bursts starting every MS ms
  stall [gw=A] ms=N    hold the running stream for N ms, then go on at its pace
  stop [gw=A]
  raw [gw=A] [sock=mon|mgmt] [to=A:P] hex=HEX | text=TEXT (rest of line)
  boot [rrq=data|error|none] [mac=TEXT] [rrq-block=N] [wrq=ack|oack|error|none]
       [error-code=N] [stray-ack=BLOCK] [drop-ack=BLOCK] [ack-delay=MS] [idle=MS]
       [store=PATH] [error-text=TEXT (rest of line)]
  stats | ping | quit

Events:
  discovery gw=A from=A:P to=A:P
  msg gw=A from=A:P to=A:P kind=led|ip|name|reboot|unknown for-me=0|1 valid=0|1
      [why=W] text=TEXT        (text is the exact message, last on the line)
  reply gw=A to=A:P text=TEXT | renamed gw=A name=N | ip-settings gw=A ...
  burst gw=A from=A:P n=N hdr=H ext=E rmt=R len=L ids=ID,.. data=HEX [pad=nonzero]
        [rx-us=N]
  burst-bad gw=A from=A:P len=N offset=K hex=HEX
  stream-done gw=A to=A:P frames=N dgrams=M [bursts=K] retries=R ms=T
  stream-stopped ... reason=stop|send-error | stall-done gw=A ms=T
  tftp-rrq from=A:P to=A:P file=F mode=M
  tftp-wrq from=A:P to=A:P file=F mode=M tsize=N|none [opts=K=V,..]
  tftp-tx op=data|ack|oack|error ... to=A:P port=P [stray=1]
  tftp-data block=N len=L [dup=1|unexpected=1] | tftp-ack-rx block=N from=A:P
  tftp-ack-dropped block=N | tftp-stray-rx from=A:P ...
  tftp-done file=F bytes=N blocks=K sha256=HEX [stored=PATH]
  tftp-abort file=F bytes=N blocks=K reason=R
  stats|summary gw=A frames-tx=N dgrams-tx=N frames-rx=N dgrams-rx=N bad-rx=N mgmt-rx=N
)";

int runEthSim(const QStringList &args)
{
    SimRunner runner;
    QByteArray error, listen, monitor, boot;
    QList<QByteArray> gws;
    bool withBoot = false;
    uint16_t discPort = 55555, monPort = 55556;
    // Commands that may also be given at start as --CMD "ARGS"; stop, stats, ping and quit are not
    // among them.
    const QList<QByteArray> commands = {"gw", "stream", "stall", "raw"};
    // Takes the next argument when there is one; a missing value, a non-number or a value above
    // 65535 sets error, which the loop reports right after this option. 0 passes, asking for a
    // free port.
    auto port = [&](int *i, uint16_t *out) {
        bool ok = false;
        const uint v = *i + 1 < args.size() ? args.at(++*i).toUInt(&ok) : 0;
        if (!ok || v > 65535) error = "bad port";
        *out = uint16_t(v);
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // Options that need a value but come last fall through to takeOption, which reports them
        // as unknown if it does not take them.
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kEthHelp, stdout);
            return 0;
        }
        if (a == QLatin1String("--gw") && hasValue) {
            gws.append(args.at(++i).toUtf8());
        } else if (a == QLatin1String("--port")) {
            port(&i, &discPort);
        } else if (a == QLatin1String("--mon-port")) {
            port(&i, &monPort);
        } else if (a == QLatin1String("--listen") && hasValue) {
            listen = args.at(++i).toUtf8();
        } else if (a == QLatin1String("--monitor") && hasValue) {
            monitor = args.at(++i).toUtf8();
        } else if (a == QLatin1String("--boot")) {
            withBoot = true;
            if (hasValue && !args.at(i + 1).startsWith(QLatin1String("--")))
                boot = args.at(++i).toUtf8();
        } else if (!runner.takeOption(args, &i, commands, &error)) {
            error = "unknown option " + a.toUtf8();
        }
        // Checked after every option, so parsing stops at the first error with exit code 2.
        if (!error.isEmpty()) {
            simDiag(error + " (see --eth --help)");
            return 2;
        }
    }
    // A run needs at least one gateway or the boot server.
    if (gws.isEmpty() && !withBoot) {
        simDiag("nothing to play: give --gw and/or --boot (see --eth --help)");
        return 2;
    }
    SimLoop loop;
    EthSim sim(loop);
    for (const QByteArray &g : gws) {
        if (!sim.addGateway(g, &error)) {
            simDiag(error);
            return 2;
        }
    }
    // Sockets are bound only when there are gateways, so in a boot-only run --port, --mon-port,
    // --listen and --monitor have no effect.
    if (!gws.isEmpty() && !sim.bindAll(discPort, monPort, listen, monitor, &error)) {
        simDiag(error);
        return 1;
    }
    // The boot server starts after the gateways are bound; a failure here ends the run with 1
    // before the loop starts.
    if (withBoot && !sim.startBoot(boot, &error)) {
        simDiag(error);
        return 1;
    }
    // Each control line read by the runner goes to sim.command; the last callback prints the
    // gateways' summary when the run ends.
    return runner.run(
        loop, [&](const QByteArray &line) { return sim.command(line); },
        [&] { sim.printSummary(); });
}
