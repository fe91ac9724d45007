#pragma once

// The private network that tests/support/netns-run.sh builds around an end-to-end test of the
// Ethernet gateway: this process in the "program" namespace, the simulators and servers in the
// "gateway" namespace, one veth pair between them. Header-only.

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QStringList>

#include <sys/stat.h>

namespace netns
{

inline QString gatewayNamespace()
{
    return qEnvironmentVariable("TVR_NETNS_GW");
}
// This side's address, and the two gateway addresses on the other side of the link.
inline QString host()
{
    return qEnvironmentVariable("TVR_NET_HOST");
}
inline QString gw1()
{
    return qEnvironmentVariable("TVR_NET_GW1");
}
inline QString gw2()
{
    return qEnvironmentVariable("TVR_NET_GW2");
}
// On the link, but nobody answers to it.
inline QString unused()
{
    return qEnvironmentVariable("TVR_NET_UNUSED");
}

// The command prefix that runs a program in the gateway namespace.
inline QStringList inGateway()
{
    return {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"),
            gatewayNamespace()};
}

// Empty when this process runs inside the namespace pair; otherwise the reason why not. A
// test that broadcasts skips on a non-empty answer: it never runs on the host's network.
inline QString whyNotInside()
{
    const QString progNs = qEnvironmentVariable("TVR_NETNS_PROG");
    if (progNs.isEmpty() || gatewayNamespace().isEmpty() || host().isEmpty())
        return QStringLiteral("not started through tests/support/netns-run.sh");
    // This process must sit in the namespace that the script made and named.
    struct stat self {
    }, made{};
    const QByteArray madePath = QFile::encodeName(QStringLiteral("/var/run/netns/") + progNs);
    if (::stat("/proc/self/ns/net", &self) != 0 || ::stat(madePath.constData(), &made) != 0)
        return QStringLiteral("cannot tell the network namespace");
    if (self.st_ino != made.st_ino || self.st_dev != made.st_dev)
        return QStringLiteral("not inside the namespace %1").arg(progNs);
    // /proc/net/route: Iface Destination Gateway Flags RefCnt Use Metric Mask ...
    QFile routes(QStringLiteral("/proc/net/route"));
    if (!routes.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read the routing table");
    routes.readLine();
    while (!routes.atEnd()) {
        const QList<QByteArray> f = routes.readLine().simplified().split(' ');
        if (f.size() > 7 && f[1] == "00000000" && f[7] == "00000000")
            return QStringLiteral("this namespace has a default route");
    }
    if (!QNetworkInterface::allAddresses().contains(QHostAddress(host())))
        return QStringLiteral("address %1 is not configured here").arg(host());
    return QString();
}

// The interface of this namespace that holds 'address', or empty.
inline QString deviceOf(const QString &address)
{
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry &e : i.addressEntries())
            if (e.ip() == QHostAddress(address)) return i.name();
    return QString();
}

// Runs 'args' in the gateway namespace and waits for it; true on exit code 0.
inline bool runInGateway(const QStringList &args, QByteArray *output = nullptr)
{
    QProcess p;
    const QStringList all = inGateway() + args;
    p.start(all.first(), all.mid(1));
    if (!p.waitForFinished(10000)) return false;
    if (output) *output = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace netns
