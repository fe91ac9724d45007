/*
 * Provides a QSettings format that saves each store as a JSON object, keeping strings, integers,
 * booleans and byte arrays apart by their JSON type. QSettings calls readJson when it loads a file
 * and writeJson when it syncs, through the format that typedSettingsFormat registers once per
 * process. openSettingsFile opens stores in that format, and deleteSettingsFile removes a store's
 * file. The registry key name for a store is built here too, for the native Windows backend.
 */
#include "platform/SettingsFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace
{

// Byte arrays are stored as {"bytes": "<hex>"}; integers as JSON numbers; text as strings.
bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray raw = device.readAll();
    // An empty or blank file is a valid empty store, not a parse error.
    if (raw.trimmed().isEmpty()) return true;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(raw, &err);
    // Returning false makes QSettings report a format error for the store.
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject obj = doc.object();
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        const QJsonValue v = it.value();
        if (v.isString()) {
            map.insert(it.key(), v.toString());
        } else if (v.isDouble()) {
            const double d = v.toDouble();
            // Whole numbers below 2^53 are exact in a double and come back as integers, so 3.0
            // reads as 3 and 2.5 stays a double.
            if (std::floor(d) == d && std::fabs(d) < 9.0e15)
                map.insert(it.key(), qlonglong(d));
            else
                map.insert(it.key(), d);
        } else if (v.isBool()) {
            map.insert(it.key(), v.toBool());
        } else if (v.isObject() && v.toObject().contains(QLatin1String("bytes"))) {
            map.insert(it.key(),
                       QByteArray::fromHex(
                           v.toObject().value(QLatin1String("bytes")).toString().toLatin1()));
        }
    }
    return true;
}

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    QJsonObject obj;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QVariant &v = it.value();
        switch (v.typeId()) {
        case QMetaType::QString:
            obj.insert(it.key(), v.toString());
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            // Every integer type is written as a JSON number and read back as qlonglong.
            obj.insert(it.key(), double(v.toLongLong()));
            break;
        case QMetaType::QByteArray:
            obj.insert(it.key(), QJsonObject{{QStringLiteral("bytes"),
                                              QString::fromLatin1(v.toByteArray().toHex())}});
            break;
        case QMetaType::Bool:
            obj.insert(it.key(), v.toBool());
            break;
        default:
            // Any other type is stored as its text and comes back as a string.
            obj.insert(it.key(), v.toString());
            break;
        }
    }
    return device.write(QJsonDocument(obj).toJson(QJsonDocument::Indented)) >= 0;
}

} // namespace

QSettings::Format typedSettingsFormat()
{
    // A function-local static, so the format is registered once even with concurrent first calls,
    // and TVR_SETTINGS_DIR is read only at that moment.
    static const QSettings::Format format = [] {
        QSettings::Format f =
            QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
        const QByteArray dir = qgetenv("TVR_SETTINGS_DIR");
        if (!dir.isEmpty())
            QSettings::setPath(f, QSettings::UserScope, QString::fromLocal8Bit(dir));
        return f;
    }();
    return format;
}

std::unique_ptr<QSettings> openSettingsFile(const QString &organisation, const QString &application)
{
    return std::make_unique<QSettings>(typedSettingsFormat(), QSettings::UserScope, organisation,
                                       application);
}

bool deleteSettingsFile(QSettings &store, QString *error)
{
    // Written first so a later sync has nothing left to save that would recreate the file.
    store.sync();
    const QString path = store.fileName();
    // A store that was never written has no file; that counts as deleted.
    if (!QFile::exists(path)) return true;
    if (QFile::remove(path)) return true;
    if (error) {
        // The static remove gives no error text, so the removal is tried again on an object that
        // keeps it.
        QFile f(path);
        f.remove();
        *error = f.errorString();
    }
    return false;
}

QString settingsStoreKeyName(const QSettings &store)
{
    // The key is relative to HKEY_CURRENT_USER; organisation "A" and application "B" give
    // "Software\A\B".
    return QStringLiteral("Software\\") + store.organizationName() + QLatin1Char('\\') +
           store.applicationName();
}
