#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// The per-user settings store. On Linux a typed JSON file per store (SettingsFile.h); on
// Windows QSettings' native format: the registry key HKEY_CURRENT_USER\Software\ORG\APP, with
// typed values (REG_SZ, REG_DWORD, ...). The environment variable
// TVR_SETTINGS_DIR moves the stores into files in that folder, on Windows too (tests use it).
std::unique_ptr<QSettings> openSettingsStore(const QString &organisation,
                                             const QString &application);

// Deletes the store itself (Linux: its file; Windows: its registry key). On failure returns
// false with the platform's error text.
bool deleteSettingsStore(QSettings &store, QString *error);

// "Software\Telvoro\tvr-can-usb": the registry key a store stands for.
QString settingsStoreKeyName(const QSettings &store);
