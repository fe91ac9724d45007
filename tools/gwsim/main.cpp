// Gateway simulator: plays the USB gateway on a pseudo-terminal (--usb) or Ethernet
// gateways on UDP (--eth), for tests, the demo mode and benchmarks.
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int runUsbSim(const QStringList &args);
int runEthSim(const QStringList &args);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args.first() == QLatin1String("--usb")) return runUsbSim(args.mid(1));
    if (!args.isEmpty() && args.first() == QLatin1String("--eth")) return runEthSim(args.mid(1));
    std::fprintf(stderr, "usage: tvr-can-gwsim --usb [options] | --eth [options]\n"
                         "       tvr-can-gwsim --usb --help | --eth --help\n"
                         "See tools/gwsim/README.md for the control commands and events.\n");
    return 2;
}
