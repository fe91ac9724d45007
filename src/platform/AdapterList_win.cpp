/*
 * Lists Windows adapters through GetAdaptersAddresses, limited to IPv4. adapterRecords fetches the
 * linked records into one buffer, and forEachAdapter walks them while that buffer lives.
 * find_ip_list and hasLocalAddress both visit each adapter's unicast addresses, which ipv4Of
 * converts to host order.
 */
#include "platform/AdapterList.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <vector>

namespace
{

const QString kNoAddress = QStringLiteral("0.0.0.0");

// The system's adapter records; empty when it lists none or the call fails.
std::vector<char> adapterRecords()
{
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // A first guess of 16 KiB; on ERROR_BUFFER_OVERFLOW the call stores the size it needs in size,
    // and the next attempt resizes to it.
    ULONG size = 16 * 1024;
    std::vector<char> buffer;
    // The list may grow between the size query and the call: ask again a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        buffer.resize(size);
        const ULONG r =
            GetAdaptersAddresses(AF_INET, flags, nullptr,
                                 reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.data()), &size);
        if (r == ERROR_SUCCESS) return buffer;
        // Any other result, including ERROR_NO_DATA, gives an empty buffer.
        if (r != ERROR_BUFFER_OVERFLOW) break;
    }
    // Also reached after four overflows in a row.
    return {};
}

template <typename Visit> void forEachAdapter(Visit visit)
{
    // records owns the memory that the Next pointers point into, so adapter pointers are valid
    // only during visit.
    std::vector<char> records = adapterRecords();
    if (records.empty()) return;
    for (auto *a = reinterpret_cast<IP_ADAPTER_ADDRESSES *>(records.data()); a; a = a->Next)
        visit(a);
}

// Callers check for AF_INET before calling, since the cast assumes an IPv4 address.
quint32 ipv4Of(const SOCKET_ADDRESS &address)
{
    const auto *sa = reinterpret_cast<const sockaddr_in *>(address.lpSockaddr);
    return ntohl(sa->sin_addr.s_addr);
}

} // namespace

QList<AdapterInfo> find_ip_list()
{
    QList<AdapterInfo> out;
    forEachAdapter([&](const IP_ADAPTER_ADDRESSES *a) {
        // A missing description becomes an empty string.
        const QString description =
            a->Description ? QString::fromWCharArray(a->Description) : QString();
        bool any = false;
        for (auto *u = a->FirstUnicastAddress; u; u = u->Next) {
            if (!u->Address.lpSockaddr || u->Address.lpSockaddr->sa_family != AF_INET) continue;
            const quint32 ip = ipv4Of(u->Address);
            out.append({QStringLiteral("%1.%2.%3.%4")
                            .arg(ip >> 24)
                            .arg((ip >> 16) & 0xFF)
                            .arg((ip >> 8) & 0xFF)
                            .arg(ip & 0xFF),
                        description});
            any = true;
        }
        if (!any) out.append({kNoAddress, description});
    });
    return out;
}

bool hasLocalAddress(quint32 ipv4)
{
    bool listed = false;
    bool found = false;
    forEachAdapter([&](const IP_ADAPTER_ADDRESSES *a) {
        // Set by any adapter, which tells an empty or failed listing apart from an absent address.
        listed = true;
        for (auto *u = a->FirstUnicastAddress; u && !found; u = u->Next) {
            if (u->Address.lpSockaddr && u->Address.lpSockaddr->sa_family == AF_INET)
                found = ipv4Of(u->Address) == ipv4;
        }
    });
    return found || !listed; // nothing listed: unknown, so do not report a loss we cannot see
}
