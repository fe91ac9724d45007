/*
 * Lists Linux adapters and builds the combo with a fixed prompt text. find_ip_list produces the
 * entries that buildAdapterCombo turns into rows. hasLocalAddress checks a single address directly
 * through getifaddrs.
 */
#include "platform/AdapterList.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace {

const QString kNoAddress = QStringLiteral("0.0.0.0");

QString entryText(const AdapterInfo &a)
{
    // Pads the address to 15 characters, the longest dotted IPv4 text, so the descriptions line
    // up.
    return QStringLiteral("%1 (%2)").arg(a.ip.leftJustified(15, QLatin1Char(' ')), a.description);
}

} // namespace

QList<AdapterInfo> find_ip_list()
{
    QList<AdapterInfo> out;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &nic : interfaces) {
        const QString description = nic.humanReadableName();
        bool any = false;
        // Each IPv4 address gets its own entry with the interface's description; IPv6 entries are
        // skipped.
        for (const QNetworkAddressEntry &entry : nic.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            out.append({ip.toString(), description});
            any = true;
        }
        if (!any)
            out.append({kNoAddress, description});
    }
    return out;
}

AdapterCombo buildAdapterCombo(const QList<AdapterInfo> &adapters, const QString &localIp)
{
    AdapterCombo combo;
    combo.entries.append({QStringLiteral("请选择合适的网卡..."), true});
    for (const AdapterInfo &a : adapters) {
        if (a.ip == kNoAddress)
            continue;
        if (!localIp.isEmpty() && a.ip == localIp)
            combo.currentIndex = int(combo.entries.size());
        combo.entries.append({entryText(a), true});
    }
    for (const AdapterInfo &a : adapters) {
        if (a.ip != kNoAddress || a.description.startsWith(QLatin1String("Microsoft")))
            continue;
        combo.entries.append({entryText(a), false});
    }
    return combo;
}

bool hasLocalAddress(quint32 ipv4)
{
    ifaddrs *list = nullptr;
    // A failed query reports the address as present.
    if (::getifaddrs(&list) != 0)
        return true; // unknown: do not report a loss we cannot see
    bool found = false;
    // Stops at the first match; entries with no address or another family are skipped.
    for (const ifaddrs *a = list; a && !found; a = a->ifa_next) {
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET)
            found = ntohl(reinterpret_cast<const sockaddr_in *>(a->ifa_addr)->sin_addr.s_addr)
                    == ipv4;
    }
    ::freeifaddrs(list);
    return found;
}
