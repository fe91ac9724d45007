#pragma once

#include <QString>

#include <optional>

// The number parser shared by the sender, the identifier filter and the capture loader.
// 'base' is 16 or 10, or 0 for none. On failure returns nullopt and, when 'badWord' is given,
// the word that could not be read.
std::optional<qint64> int2(const QString &text, int base = 0, QString *badWord = nullptr);
// The same on ASCII bytes, for the capture loader's hot path (callers pass only ASCII).
std::optional<qint64> int2Ascii(const char *begin, const char *end, int base = 0,
                                QString *badWord = nullptr);
