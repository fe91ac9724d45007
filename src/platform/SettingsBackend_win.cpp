/*
 * Chooses the backend per store: the JSON file store when TVR_SETTINGS_DIR is set, otherwise
 * QSettings' native registry format under HKEY_CURRENT_USER. Deletion follows the format the open
 * store really has, so a file-backed store is never looked up in the registry.
 */
#include "platform/SettingsBackend.h"

#include "platform/SettingsFile.h"
#include "platform/WinError.h"

#include <windows.h>

std::unique_ptr<QSettings> openSettingsStore(const QString &organisation,
                                             const QString &application)
{
    if (qEnvironmentVariableIsSet("TVR_SETTINGS_DIR"))
        return openSettingsFile(organisation, application);
    // HKEY_CURRENT_USER\Software\<organisation>\<application>, values typed by the registry.
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organisation,
                                       application);
}

bool deleteSettingsStore(QSettings &store, QString *error)
{
    if (store.format() != QSettings::NativeFormat) return deleteSettingsFile(store, error);
    // Written first so pending values are not saved again, recreating the key after it is deleted.
    store.sync();
    const QString key = settingsStoreKeyName(store);
    const LSTATUS r =
        RegDeleteTreeW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t *>(key.utf16()));
    // A key that is already absent counts as deleted.
    if (r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND) return true;
    if (error) *error = windowsErrorText(DWORD(r));
    return false;
}
