/*
 * Sends both store calls straight to the typed JSON file store, which is the only backend this
 * build uses.
 */
#include "platform/SettingsBackend.h"

#include "platform/SettingsFile.h"

std::unique_ptr<QSettings> openSettingsStore(const QString &organisation,
                                             const QString &application)
{
    return openSettingsFile(organisation, application);
}

bool deleteSettingsStore(QSettings &store, QString *error)
{
    return deleteSettingsFile(store, error);
}
