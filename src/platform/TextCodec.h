#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// GBK (code page 936) bytes as text; std::nullopt when they are not valid GBK or the system
// has no GBK converter. Linux: Qt's converter (ICU); Windows: the system's code page 936.
std::optional<QString> decodeGbk(const QByteArray &bytes);
