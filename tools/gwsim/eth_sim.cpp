#include <QStringList>

#include <cstdio>

int runEthSim(const QStringList &)
{
    std::fprintf(stderr, "eth mode is not built yet\n");
    return 2;
}
