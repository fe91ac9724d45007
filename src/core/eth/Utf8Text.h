#pragma once

#include <QByteArray>
#include <QString>

// Strict UTF-8 handling for gateway replies, which arrive as raw datagrams.

// Position of the first byte that does not start a well-formed UTF-8 sequence, or -1.
qsizetype utf8InvalidPosition(const QByteArray &bytes);

// Decodes strictly; on malformed input returns false and describes the first bad byte.
bool utf8DecodeStrict(const QByteArray &bytes, QString *text, QString *error);

// Decodes and leaves out every byte that cannot be decoded (zero bytes are kept).
QString utf8DecodeDropInvalid(const QByteArray &bytes);
