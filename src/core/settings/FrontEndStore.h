#pragma once

#include "core/settings/GClass.h"

#include <QHash>
#include <QSettings>
#include <QVariant>

#include <memory>

// Load and changed-only write-back of a front end's store into its holder `g_class`.
// Keeps every value exactly as read (an invalid QVariant for an absent key).
class FrontEndStore
{
public:
    static constexpr int kClearAllExitCode = -12345;

    explicit FrontEndStore(GClass &g);
    ~FrontEndStore();

    // Opens `g_settings` and reads every key of the front end, in load order.
    void load();
    // Writes the values that differ from what was read; nothing for kClearAllExitCode.
    void writeBack(int exitCode);
    // Removes every key, flushes, deletes the store. False with the platform's text on failure.
    bool clearAll(QString *error);

    QSettings *settings() const { return g_settings.get(); }
    GClass &holder() const { return m_g; }

private:
    QVariant readKey(const char *key, const QVariant &fallback = QVariant());
    void writeIfChanged(const char *key, const char *holderName, const QVariant &held);

    GClass &m_g;
    std::unique_ptr<QSettings> g_settings;
    QHash<QString, QVariant> m_asRead;
};

// The interface language stored by a front end, empty when none was chosen there.
QString storedUiLanguage(FrontEndKind kind);

// The launcher's two keys.
struct LauncherSettings {
    QString g_PortType;
    int g_AutoClose = 0;
};

class LauncherStore
{
public:
    explicit LauncherStore(LauncherSettings &s);
    ~LauncherStore();
    void load();
    // Writes changed keys, or for kClearAllExitCode deletes the launcher store (failure ignored).
    void writeBack(int lastCode);

private:
    LauncherSettings &m_s;
    std::unique_ptr<QSettings> m_settings;
    QVariant m_portTypeRead;
    QVariant m_autoCloseRead;
};

// Typed value tests of the store.
bool settingIsInteger(const QVariant &v);
bool settingIsText(const QVariant &v);
// Same type category and value; an absent value differs from any value.
bool settingEquals(const QVariant &read, const QVariant &held);
