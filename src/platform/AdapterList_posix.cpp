/*
 * Lists Linux adapters through QNetworkInterface and checks addresses through getifaddrs;
 * buildAdapterCombo turns the listed entries into combo rows.
 */
#include "platform/AdapterList.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace
{

const QString kNoAddress = QStringLiteral("0.0.0.0");

} // namespace

QList<AdapterInfo> find_ip_list()
{
    QList<AdapterInfo> out;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &nic : interfaces) {
        const QString description = nic.humanReadableName();
        bool any = false;
        for (const QNetworkAddressEntry &entry : nic.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol) continue;
            out.append({ip.toString(), description});
            any = true;
        }
        if (!any) out.append({kNoAddress, description});
    }
    return out;
}

bool hasLocalAddress(quint32 ipv4)
{
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0) return true; // unknown: do not report a loss we cannot see
    bool found = false;
    // Ends at the first match or at the end of the list.
    for (const ifaddrs *a = list; a && !found; a = a->ifa_next) {
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET)
            found =
                ntohl(reinterpret_cast<const sockaddr_in *>(a->ifa_addr)->sin_addr.s_addr) == ipv4;
    }
    ::freeifaddrs(list);
    return found;
}
