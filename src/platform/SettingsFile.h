#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// The typed JSON file store (text, integers and byte arrays kept apart, which an INI file
// would turn into text), one file per store. Linux keeps its settings here; on Windows it
// stands in for the registry when TVR_SETTINGS_DIR names a folder (tests).
QSettings::Format typedSettingsFormat();
std::unique_ptr<QSettings> openSettingsFile(const QString &organisation,
                                            const QString &application);
// Removes the store's file; true when it is gone.
bool deleteSettingsFile(QSettings &store, QString *error);
