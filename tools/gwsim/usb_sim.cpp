/*
 * Parses the --usb command line, opens the gateway's pty through UsbSim, prints its path and runs
 * the control loop through SimRunner. The calls keep a fixed order: openPty, then announcePty,
 * then the loop. At the end closePty runs before printSummary. Exit codes are 0 after --help, 2
 * for a bad option, 1 when the pty cannot be opened, otherwise SimRunner's result.
 */
#include "SimLoop.h"
#include "SimOut.h"
#include "SimRunner.h"
#include "UsbSim.h"

#include <QStringList>

#include <cstdio>
#include <sched.h>

static const char kUsbHelp[] = R"(tvr-can-gwsim --usb [options]

Plays the USB gateway on a pseudo-terminal. Prints "pty /dev/pts/N", then "ready".
Control commands on standard input, one per line; each answers "ok CMD" or
"error CMD why". Events on standard output, one line each. Ends on stdin EOF,
SIGTERM or "quit", after a "summary ..." and a "bye reason=..." line.

Options:
  --link PATH          symlink PATH to the pty (removed at exit)
  --tick-start N       value of the 16-bit tick counter at start (0..65535)
  --hex                add the raw message (hex=...) to every burst event
  --rx-time            add rx-us=N to every burst event: when its last bytes were read
                       (CLOCK_MONOTONIC, microseconds)
  --ignore-eof         keep running when stdin ends (stop with SIGTERM)
  --max-time S         stop after S seconds (default 3600, 0 = never)
  --CMD "ARGS"         run control command CMD at start (e.g. --answer "mode=none")

Commands:
  answer [kind=all|bitrate|bus-open|bus-close|other] mode=echo|none|other|short|junk
         [delay=MS] [junk=HEX] [bytes=HEX]
         how command messages are answered (kind=all resets every kind)
  loopback mode=off|echo|all      send received bursts back as received frames
         (echo: only frames whose echo bit is set)
  stream [count=N] [rate=FPS|line|max] [per-msg=N] [inner=N] [inner-len=N]
         [ts-step=TICKS] [tick=N] [close-after=N]
         [id=HEX] [id-step=N] [ids=HEX,HEX..] [ext=0|1|alt] [rmt=0|1|alt] [len=0..15]
         [data=HEX|seq] [echo=0|1]
         [split=none|random|P,P..] [pieces=N] [pause=MS] [seed=N]
         rate=line paces the bytes at 11520 bytes/s (115200 baud); frame k is
         stamped tick + k*ts-step (default: the counter now, 23437.5/rate ticks)
  stop                            stop the stream
  raw hex=HEX [split=...]         write bytes as they are
  stall ms=N                      write nothing to the pty for N ms (queued bytes
                                  wait; a new stall replaces a running one)
  close-pty                       close the pty (the host's read fails)
  reopen-pty [tick=N]             a new pty after close-pty, the link pointed at it
                                  (tick=: restart the tick counter at N)
  stats | ping | quit

Events:
  pty PATH | link PATH | ready | ok CMD | error CMD WHY | pong
  cmd hex=HEX kind=bitrate rate=500K | kind=bus-open | kind=bus-close | kind=other ...
  answer kind=K mode=M [hex=HEX]
  burst n=N ext=E rmt=R len=L echo=C ids=ID,ID.. data=HEX [hex=HEX] [rx-us=N]
        (a field shows a comma list when the records differ)
  junk-rx hex=HEX | rx-incomplete hex=HEX | loopback n=N
  stream-done frames=N msgs=M bytes=B ms=T
  stream-stopped frames=N msgs=M bytes=B ms=T reason=stop|close-after|pty-closed
  pty-closed frames-sent=N | stall-done ms=T queued=B
  stats|summary frames-sent=N msgs-sent=N bytes-sent=N looped=N cmds-rx=N bursts-rx=N
        frames-rx=N junk-rx=N
)";

int runUsbSim(const QStringList &args)
{
    SimRunner runner;
    QByteArray link, error;
    uint64_t tickStart = 0;
    bool rawHex = false;
    // Commands that may also be given at start as --CMD "ARGS" through takeOption; stop,
    // reopen-pty, stats, ping and quit are not among them.
    const QList<QByteArray> commands = {"answer", "loopback", "stream",
                                        "raw",    "stall",    "close-pty"};
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kUsbHelp, stdout);
            return 0;
        }
        // --link or --tick-start as the last argument has no value and falls through to
        // takeOption.
        if (a == QLatin1String("--link") && i + 1 < args.size()) {
            link = args.at(++i).toUtf8();
        } else if (a == QLatin1String("--tick-start") && i + 1 < args.size()) {
            bool ok = false;
            // Base 0 accepts 0x-prefixed hex and leading-zero octal as well as decimal; e.g.
            // 0xFFFF (65535) passes, 65536 sets the error.
            tickStart = args.at(++i).toUInt(&ok, 0);
            if (!ok || tickStart > 0xFFFF) error = "bad --tick-start";
        } else if (a == QLatin1String("--hex")) {
            rawHex = true;
        } else if (!runner.takeOption(args, &i, commands, &error)) {
            error = "unknown option " + a.toUtf8();
        }
        // Checked after every option, so the first bad one ends the run with 2.
        if (!error.isEmpty()) {
            simDiag(error + " (see --usb --help)");
            return 2;
        }
    }
    if (simRxTime()) {
        // A pty has no kernel receive time: the read's own time stands for it, so a busy
        // machine must not hold the read up. Best effort; the simulator sleeps in poll.
        sched_param param{};
        // The lowest SCHED_FIFO priority is already above every normal task; the result of
        // sched_setscheduler is not checked, so without the privilege the run goes on under the
        // normal policy.
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        sched_setscheduler(0, SCHED_FIFO, &param);
    }
    SimLoop loop;
    UsbSim sim(loop, rawHex, tickStart);
    // The reason comes from openPty, and nothing has been printed on standard output at this
    // point.
    if (!sim.openPty(link, &error)) {
        simDiag(error);
        return 1;
    }
    // Prints the pty path (and link) before the runner starts.
    sim.announcePty();
    const int rc = runner.run(
        loop, [&](const QByteArray &line) { return sim.command(line); },
        [&] {
            // Called with defaults, so neither the slave nor the master is kept open; the pty is
            // closed before the summary is printed.
            sim.closePty();
            sim.printSummary();
        });
    return rc;
}
