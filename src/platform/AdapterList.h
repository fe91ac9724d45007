#pragma once

#include <QList>
#include <QString>

// Local network adapters as (IPv4 address text, description) pairs.
struct AdapterInfo {
    QString ip;          // dotted IPv4 text; "0.0.0.0" for an adapter without an address
    QString description; // human-readable name
};

// The platform's interfaces in its order (QNetworkInterface on Linux; GetAdaptersAddresses on
// Windows, with its adapter description): one entry per IPv4 address, or one "0.0.0.0" entry
// for an interface without any. Loopback is listed too, so a gateway on this host (a
// simulator) can be reached.
QList<AdapterInfo> find_ip_list();

// Entries of the adapter combo box.
struct AdapterComboEntry {
    QString text;
    bool enabled = true; // false: shown greyed, neither selectable nor enabled
};
struct AdapterCombo {
    QList<AdapterComboEntry> entries;
    int currentIndex = -1; // the entry of the saved address, -1 when it is not listed
};

// 'prompt' (the window's "choose an adapter" text) first; then the addressed adapters; then
// the address-less ones whose description does not begin with "Microsoft", greyed. Each as
// "%-15s (%s)". The last addressed entry equal to 'localIp' (when not empty) becomes current.
AdapterCombo buildAdapterCombo(const QList<AdapterInfo> &adapters, const QString &localIp,
                               const QString &prompt);

// Whether an interface of this host holds the IPv4 address (host byte order). Safe from any
// thread; cheap enough to ask once a second.
bool hasLocalAddress(quint32 ipv4);
