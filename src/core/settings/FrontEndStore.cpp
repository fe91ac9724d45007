/*
 * Loads a front end's settings (Ethernet or USB kind) from a platform settings store into the
 * shared GClass, and writes back at exit only what differs from what was read. load() opens the
 * store and records every value it reads in m_asRead. writeBack() compares each held value against
 * that record, so load() must run first. LauncherStore does the same for the launcher's two
 * settings. The clear-all exit code turns the write-back into a deletion of the store.
 */
#include "core/settings/FrontEndStore.h"

#include "core/filter/PktFilter.h"
#include "core/eth/EthAddress.h"
#include "platform/Diag.h"
#include "platform/SettingsBackend.h"
#include "core/settings/SettingsKeys.h"

#include <limits>

namespace K = SettingsKeys;

bool settingIsInteger(const QVariant &v)
{
    // Only the four integer types count: a bool, double or numeric text is not an integer setting.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool settingIsText(const QVariant &v)
{
    return v.typeId() == QMetaType::QString;
}

bool settingEquals(const QVariant &read, const QVariant &held)
{
    // An absent or invalid value never equals anything, so a held value is always written over a
    // missing key.
    if (!read.isValid() || !held.isValid()) return false;
    // Integers compare by value across types, e.g. int 5 and qlonglong 5 are equal. Mixed kinds,
    // such as text against an integer, are unequal and cause a write.
    if (settingIsInteger(read) && settingIsInteger(held))
        return read.toLongLong() == held.toLongLong();
    if (settingIsText(read) && settingIsText(held)) return read.toString() == held.toString();
    if (read.typeId() == QMetaType::QByteArray && held.typeId() == QMetaType::QByteArray)
        return read.toByteArray() == held.toByteArray();
    return false;
}

namespace
{
// An integer setting as the registry keeps it best: a 32-bit value (REG_DWORD, as other
// programs of the platform write flags and counts) when it fits, else 64 bits (REG_QWORD).
QVariant integerSetting(qint64 v)
{
    // E.g. 3000000000 exceeds int and is stored as qlonglong, while 5 is stored as int.
    if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
        return QVariant(int(v));
    return QVariant(qlonglong(v));
}

QString valueText(const QVariant &v)
{
    // Byte arrays are logged as upper-case hex; all other values by their string form.
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(v.toByteArray().toHex(' ').toUpper());
    return v.toString();
}
} // namespace

FrontEndStore::FrontEndStore(GClass &g) : m_g(g) {}
FrontEndStore::~FrontEndStore() = default;

QVariant FrontEndStore::readKey(const char *key, const QVariant &fallback)
{
    const QString k = QString::fromLatin1(key);
    // The fallback is recorded as read too, so a held value equal to it is not written back.
    QVariant v = g_settings->contains(k) ? g_settings->value(k) : fallback;
    m_asRead.insert(k, v);
    return v;
}

void FrontEndStore::load()
{
    const bool eth = m_g.kind == FrontEndKind::Eth;
    g_settings = openSettingsStore(QString::fromLatin1(K::Organisation),
                                   QString::fromLatin1(eth ? K::EthApp : K::UsbApp));
    // Clears the values recorded by any earlier load, so writeBack compares against this load
    // only.
    m_asRead.clear();

    // Only an integer-typed value replaces the holder; any other type leaves the holder's current
    // value as the default.
    auto takeInt = [this](const char *key, auto &holder) {
        const QVariant v = readKey(key);
        if (settingIsInteger(v)) holder = v.toLongLong();
    };

    if (eth) {
        const QVariant v = readKey(K::LocalIp);
        if (settingIsText(v) && !v.toString().isEmpty()) m_g.g_local_ip = v.toString();
        // An invalid address is cleared whether it came from the store or was already held.
        if (!is_valid_ip(m_g.g_local_ip)) m_g.g_local_ip.clear();
        diagLine(QStringLiteral("g_local_ip =  ") + m_g.g_local_ip);
    }
    {
        const QVariant v = readKey(K::SendCfg);
        if (v.typeId() == QMetaType::QByteArray && !v.toByteArray().isEmpty()) {
            // An empty, non-byte or unpackable value keeps the current send configuration.
            if (auto cfg = unpackSendCfg(v.toByteArray(), m_g.sendCfgLayout()))
                m_g.g_SendCfg = *cfg;
        }
    }
    {
        const QVariant v = readKey(K::TxList);
        if (settingIsText(v)) m_g.g_TxList = v.toString();
    }
    {
        const QVariant v = readKey(K::PktIdFilter);
        // An unchanged filter text is not parsed again. For the log, a text that does not parse
        // shows as an empty list.
        if (settingIsText(v) && v.toString() != m_g.g_PktIdFilter_str) {
            m_g.g_PktIdFilter_str = v.toString();
            const auto list = PktIdFilter_str2PktIdFilter_list(m_g.g_PktIdFilter_str);
            diagLine(QStringLiteral("PktIdFilter = '") + m_g.g_PktIdFilter_str +
                     QStringLiteral("' / ") +
                     pktIdFilterListText(list ? *list : PktIdFilterList()));
        }
    }
    if (!eth) {
        const QVariant v = readKey(K::CanBitRate);
        if (settingIsText(v)) m_g.g_CanBitRate = v.toString();
    }
    // These holders go through an int: takeInt assigns a long long, and g_RecvTimeMs is atomic, so
    // it is read with load() and stored with store().
    int flag = 0;
    flag = m_g.g_ClearCntOnSendStart;
    takeInt(K::ClearCntOnSendStart, flag);
    m_g.g_ClearCntOnSendStart = flag;
    flag = m_g.g_ClearCntOnRecvStart;
    takeInt(K::ClearCntOnRecvStart, flag);
    m_g.g_ClearCntOnRecvStart = flag;
    flag = m_g.g_ShowSendData;
    takeInt(K::ShowSendData, flag);
    m_g.g_ShowSendData = flag;
    flag = m_g.g_RecvTimeMs.load();
    takeInt(K::RecvTimeMs, flag);
    m_g.g_RecvTimeMs.store(flag);
    flag = m_g.g_ShowMaxMainWin;
    takeInt(K::ShowMaxMainWin, flag);
    m_g.g_ShowMaxMainWin = flag;
    flag = m_g.g_ShowTopMost;
    takeInt(K::ShowTopMost, flag);
    m_g.g_ShowTopMost = flag;
    if (eth) {
        takeInt(K::TftpTimeout, m_g.g_tftp_timeout_s);
        // An absent discovery port reads as the current one, so it is written only when changed.
        const QVariant v = readKey(K::UdpSvrPort, QVariant(qlonglong(m_g.MQTT_IOT_PORT)));
        if (settingIsInteger(v)) m_g.MQTT_IOT_PORT = v.toLongLong();
    }
    takeInt(K::MaxPktNum, m_g.g_max_pkt_num);
    if (eth) {
        takeInt(K::MonitPort, m_g.g_monit_port);
        takeInt(K::TftpBlksize, m_g.g_tftp_blksize);
        const QVariant v = readKey(K::EthBusBitRate);
        if (settingIsText(v) && !v.toString().isEmpty()) m_g.g_EthBusBitRate = v.toString();
    }
    takeInt(K::TimeColumnMode, m_g.g_TimeColumnMode);
    {
        const QVariant v = readKey(K::DbcFiles);
        if (settingIsText(v)) m_g.g_DbcFiles = v.toString();
    }
    takeInt(K::DbcNameColumn, m_g.g_DbcNameColumn);
    {
        const QVariant v = readKey(K::UiLanguage);
        if (settingIsText(v)) m_g.g_UiLanguage = v.toString();
    }
}

void FrontEndStore::writeIfChanged(const char *key, const char *holderName, const QVariant &held)
{
    const QString k = QString::fromLatin1(key);
    // The held value is compared with the value recorded at load, not with the store's present
    // contents.
    if (settingEquals(m_asRead.value(k), held)) return;
    g_settings->setValue(k, held);
    diagLine(QString::fromLatin1(holderName) + QStringLiteral(" =  ") + valueText(held));
}

void FrontEndStore::writeBack(int exitCode)
{
    // Nothing is written for a clear-all exit or when load() never opened a store.
    if (exitCode == kClearAllExitCode || !g_settings) return;
    const bool eth = m_g.kind == FrontEndKind::Eth;
    auto num = [](qint64 v) { return integerSetting(v); };

    // An empty address is never written, so clearing an invalid address does not erase the stored
    // one.
    if (eth && !m_g.g_local_ip.isEmpty()) writeIfChanged(K::LocalIp, "g_local_ip", m_g.g_local_ip);
    if (m_g.g_SendCfg) {
        const QByteArray bytes = packSendCfg(*m_g.g_SendCfg, m_g.sendCfgLayout());
        const QVariant read = m_asRead.value(QString::fromLatin1(K::SendCfg));
        const QByteArray readBytes =
            read.typeId() == QMetaType::QByteArray ? read.toByteArray() : QByteArray();
        // A stored value that was not a byte array counts as empty, so the packed configuration is
        // then written.
        if (bytes != readBytes) {
            g_settings->setValue(QString::fromLatin1(K::SendCfg), bytes);
            diagLine(QStringLiteral("g_SendCfg =  ") + valueText(bytes));
        }
    }
    {
        const QVariant read = m_asRead.value(QString::fromLatin1(K::PktIdFilter));
        // An absent or non-text value reads as empty text: an empty filter creates no key, and any
        // other filter is written.
        const QString readText = settingIsText(read) ? read.toString() : QString();
        if (m_g.g_PktIdFilter_str != readText) {
            g_settings->setValue(QString::fromLatin1(K::PktIdFilter), m_g.g_PktIdFilter_str);
            diagLine(QStringLiteral("g_PktIdFilter_str =  ") + m_g.g_PktIdFilter_str);
        }
    }
    // An empty list is no reason to create the key.
    if (!m_g.g_TxList.isEmpty() || m_asRead.value(QString::fromLatin1(K::TxList)).isValid())
        writeIfChanged(K::TxList, "g_TxList", m_g.g_TxList);
    // Integer holders go through num() so they are stored as int when they fit. settingEquals
    // still matches them with the value read.
    if (!eth) writeIfChanged(K::CanBitRate, "g_CanBitRate", m_g.g_CanBitRate);
    writeIfChanged(K::ClearCntOnSendStart, "g_ClearCntOnSendStart", num(m_g.g_ClearCntOnSendStart));
    writeIfChanged(K::ClearCntOnRecvStart, "g_ClearCntOnRecvStart", num(m_g.g_ClearCntOnRecvStart));
    writeIfChanged(K::ShowSendData, "g_ShowSendData", num(m_g.g_ShowSendData));
    writeIfChanged(K::RecvTimeMs, "g_RecvTimeMs", num(m_g.g_RecvTimeMs.load()));
    writeIfChanged(K::ShowMaxMainWin, "g_ShowMaxMainWin", num(m_g.g_ShowMaxMainWin));
    writeIfChanged(K::ShowTopMost, "g_ShowTopMost", num(m_g.g_ShowTopMost));
    if (eth) {
        writeIfChanged(K::TftpTimeout, "g_tftp_timeout_s", num(m_g.g_tftp_timeout_s));
        writeIfChanged(K::UdpSvrPort, "MQTT_IOT_PORT", num(m_g.MQTT_IOT_PORT));
    }
    writeIfChanged(K::MaxPktNum, "g_max_pkt_num", num(m_g.g_max_pkt_num));
    if (eth) {
        writeIfChanged(K::MonitPort, "g_monit_port", num(m_g.g_monit_port));
        writeIfChanged(K::TftpBlksize, "g_tftp_blksize", num(m_g.g_tftp_blksize));
        writeIfChanged(K::EthBusBitRate, "g_EthBusBitRate", m_g.g_EthBusBitRate);
    }
    writeIfChanged(K::TimeColumnMode, "g_TimeColumnMode", num(m_g.g_TimeColumnMode));
    // Like the transmit list: no key for a window that never had a database.
    if (!m_g.g_DbcFiles.isEmpty() || m_asRead.value(QString::fromLatin1(K::DbcFiles)).isValid())
        writeIfChanged(K::DbcFiles, "g_DbcFiles", m_g.g_DbcFiles);
    writeIfChanged(K::DbcNameColumn, "g_DbcNameColumn", num(m_g.g_DbcNameColumn));
    // Written once chosen, so a store without the choice keeps following the launcher.
    if (!m_g.g_UiLanguage.isEmpty() || m_asRead.value(QString::fromLatin1(K::UiLanguage)).isValid())
        writeIfChanged(K::UiLanguage, "g_UiLanguage", m_g.g_UiLanguage);
    // Flushes all writes of this pass to the store at once.
    g_settings->sync();
}

QString storedUiLanguage(FrontEndKind kind)
{
    // Opens a store of its own and leaves m_asRead untouched. It gives empty text when the key is
    // absent or not text.
    const auto store =
        openSettingsStore(QString::fromLatin1(K::Organisation),
                          QString::fromLatin1(kind == FrontEndKind::Eth ? K::EthApp : K::UsbApp));
    const QVariant v = store->value(QString::fromLatin1(K::UiLanguage));
    return settingIsText(v) ? v.toString() : QString();
}

bool FrontEndStore::clearAll(QString *error)
{
    // With no store opened there is nothing to clear, which counts as success.
    if (!g_settings) return true;
    g_settings->clear();
    g_settings->sync();
    // Keys are cleared and synced before the store itself is deleted; the result and the error
    // text come from the deletion.
    return deleteSettingsStore(*g_settings, error);
}

LauncherStore::LauncherStore(LauncherSettings &s) : m_s(s) {}
LauncherStore::~LauncherStore() = default;

void LauncherStore::load()
{
    m_settings = openSettingsStore(QString::fromLatin1(K::Organisation),
                                   QString::fromLatin1(K::LauncherApp));
    const QString pt = QString::fromLatin1(K::PortType);
    const QString ac = QString::fromLatin1(K::AutoClose);
    // An absent key is held as an invalid QVariant, so writeBack always writes the value back.
    m_portTypeRead = m_settings->contains(pt) ? m_settings->value(pt) : QVariant();
    m_autoCloseRead = m_settings->contains(ac) ? m_settings->value(ac) : QVariant();
    if (settingIsText(m_portTypeRead)) m_s.g_PortType = m_portTypeRead.toString();
    // A non-integer value leaves the held AutoClose unchanged; an integer is narrowed to int.
    if (settingIsInteger(m_autoCloseRead)) m_s.g_AutoClose = int(m_autoCloseRead.toLongLong());
}

void LauncherStore::writeBack(int lastCode)
{
    if (!m_settings) return;
    // On a clear-all exit the launcher's store is deleted too, and its error text is dropped.
    if (lastCode == FrontEndStore::kClearAllExitCode) {
        QString ignored;
        deleteSettingsStore(*m_settings, &ignored);
        return;
    }
    if (!settingEquals(m_portTypeRead, m_s.g_PortType)) {
        m_settings->setValue(QString::fromLatin1(K::PortType), m_s.g_PortType);
        diagLine(QStringLiteral("g_PortType =  ") + m_s.g_PortType);
    }
    // Compared as qlonglong and stored through integerSetting, so a value kept as int still
    // matches and is not rewritten.
    if (!settingEquals(m_autoCloseRead, QVariant(qlonglong(m_s.g_AutoClose)))) {
        m_settings->setValue(QString::fromLatin1(K::AutoClose), integerSetting(m_s.g_AutoClose));
        diagLine(QStringLiteral("g_AutoClose =  ") + QString::number(m_s.g_AutoClose));
    }
    m_settings->sync();
}
