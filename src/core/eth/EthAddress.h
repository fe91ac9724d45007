#pragma once

#include <QString>

// Address texts of the Ethernet front end. Every helper is pure and thread-safe.

// True when the text is four dot-separated decimal numbers from 0 to 255.
bool is_valid_ip(const QString &text);

// Canonical dotted form without leading zeros ("192.168.001.010" -> "192.168.1.10"), or empty
// text when invalid. An address (isMask false) needs 1..254 in its fourth part, so network and
// broadcast addresses are refused; a mask takes 0..255 everywhere.
QString simplifyIpStr(const QString &text, bool isMask);

// Three-digit form ("192.168.1.10" -> "192.168.001.010"), or empty text when invalid. The
// all-zero address is accepted as "000.000.000.000".
QString formatIpStr(const QString &text, bool isMask);

// Six dot-separated decimal bytes as upper-case hexadecimal pairs
// ("004.124.022.014.002.151" -> "04.7C.16.0E.02.97"), or empty text when invalid.
QString formatMacStr(const QString &text);

// The address as a host-order IPv4 number; 0 when the text is not a valid dotted address.
quint32 ipv4FromText(const QString &text);
QString ipv4ToText(quint32 address);
