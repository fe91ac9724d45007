// tvr-can-cli: the gateways from a shell. Results on stdout, everything else on stderr;
// exit status 0 success, 1 failure, 2 usage error.
#include "CliDbc.h"
#include "CliSupport.h"

#include <QCoreApplication>

namespace
{

// Printed for --help or -h given as the command. Each command prints its own help for its own
// --help.
const char kHelp[] =
    "Usage: tvr-can-cli [--verbose] COMMAND [ARGS...]\n"
    "Commands (each with --help):\n"
    "  ports                  serial ports and network adapters\n"
    "  scan                   Ethernet gateways that answer discovery\n"
    "  gw ADDR led|set-ip|set-name|reboot   manage an Ethernet gateway\n"
    "  dump CHANNEL           print received frames as candump log lines\n"
    "  send CHANNEL FRAME...  send frames (cansend syntax)\n"
    "  replay CHANNEL FILE    send a capture file with its timing\n"
    "  convert IN OUT         convert between capture formats\n"
    "  dbc FILE...            list the messages and signals of DBC databases\n"
    "  decode --dbc FILE CAPTURE   print a capture's frames with their signals\n"
    "  upgrade ADDR FILE      upload firmware by TFTP\n"
    "CHANNEL: usb:PORT (e.g. usb:/dev/ttyUSB0) or eth:ADDRESS (the gateway's address).\n"
    "--verbose sends the library's diagnostic lines to stderr.\n";

} // namespace

int main(int argc, char **argv)
{
    // The application object must exist before arguments() is read. The first entry, the program
    // name, is dropped.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tvr-can-cli"));
    QStringList args = QCoreApplication::arguments().mid(1);
    // --verbose is recognised only as the very first argument. Anywhere later, it reaches the
    // command's own parser.
    const bool verbose = !args.isEmpty() && args.first() == QLatin1String("--verbose");
    if (verbose) args.removeFirst();
    // Output is set up, and the stop handlers installed, before any command runs or prints.
    cli::setupOutput(verbose);
    cli::installStopHandlers();

    // No arguments leave cmd empty, which falls through to the "a COMMAND is needed" usage error.
    const QString cmd = args.isEmpty() ? QString() : args.takeFirst();
    try {
        if (cmd == QLatin1String("--help") || cmd == QLatin1String("-h")) {
            std::fputs(kHelp, cli::out());
            return 0;
        }
        if (cmd == QLatin1String("--version")) {
            // TVR_VERSION is joined to the surrounding literals at compile time, so it must be a
            // string literal.
            std::fputs("tvr-can-cli " TVR_VERSION "\n", cli::out());
            return 0;
        }
        int rc = 0;
        if (cmd == QLatin1String("ports"))
            rc = cli::runPorts(args);
        else if (cmd == QLatin1String("scan"))
            rc = cli::runScan(args);
        else if (cmd == QLatin1String("gw"))
            rc = cli::runGw(args);
        else if (cmd == QLatin1String("dump"))
            rc = cli::runDump(args);
        else if (cmd == QLatin1String("send"))
            rc = cli::runSend(args);
        else if (cmd == QLatin1String("replay"))
            rc = cli::runReplay(args);
        else if (cmd == QLatin1String("convert"))
            rc = cli::runConvert(args);
        else if (cmd == QLatin1String("upgrade"))
            rc = cli::runUpgrade(args);
        else if (cmd == QLatin1String("dbc"))
            rc = cli::runDbc(args);
        else if (cmd == QLatin1String("decode"))
            rc = cli::runDecode(args);
        else
            throw cli::UsageError{cmd.isEmpty() ? QStringLiteral("a COMMAND is needed")
                                                : QStringLiteral("unknown command '%1'").arg(cmd)};
        // out() is flushed before returning the command's status.
        std::fflush(cli::out());
        return rc;
    } catch (const cli::UsageError &e) {
        cli::note(QStringLiteral("tvr-can-cli: %1").arg(e.message));
        cli::note(cmd.isEmpty() || e.message.startsWith(QLatin1String("unknown command"))
                      ? QStringLiteral("Try 'tvr-can-cli --help'.")
                      : QStringLiteral("Try 'tvr-can-cli %1 --help'.").arg(cmd));
        return 2;
    } catch (const cli::Failure &e) {
        // out() is flushed before the message, so partial results appear ahead of it. A Failure
        // exits 1, and other exception types are not caught here.
        std::fflush(cli::out());
        cli::note(QStringLiteral("tvr-can-cli: %1").arg(e.message));
        return 1;
    }
}
