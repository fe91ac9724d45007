/*
 * Builds the adapter combo box with a prompt given by the caller: enabled entries for addressed
 * adapters, then greyed entries for address-less ones.
 */
#include "platform/AdapterList.h"

namespace
{

const QString kNoAddress = QStringLiteral("0.0.0.0");

QString entryText(const AdapterInfo &a)
{
    return QStringLiteral("%1 (%2)").arg(a.ip.leftJustified(15, QLatin1Char(' ')), a.description);
}

} // namespace

AdapterCombo buildAdapterCombo(const QList<AdapterInfo> &adapters, const QString &localIp,
                               const QString &prompt)
{
    AdapterCombo combo;
    combo.entries.append({prompt, true});
    for (const AdapterInfo &a : adapters) {
        if (a.ip == kNoAddress) continue;
        // The index is the size before the append, so it counts the prompt at 0; a later match
        // overrides an earlier one.
        if (!localIp.isEmpty() && a.ip == localIp) combo.currentIndex = int(combo.entries.size());
        combo.entries.append({entryText(a), true});
    }
    for (const AdapterInfo &a : adapters) {
        // An address-less adapter whose description starts with "Microsoft" gets no entry at all.
        if (a.ip != kNoAddress || a.description.startsWith(QLatin1String("Microsoft"))) continue;
        combo.entries.append({entryText(a), false});
    }
    return combo;
}
