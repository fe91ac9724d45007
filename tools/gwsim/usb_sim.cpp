#include <QStringList>

#include <cstdio>

int runUsbSim(const QStringList &)
{
    std::fprintf(stderr, "usb mode is not built yet\n");
    return 2;
}
