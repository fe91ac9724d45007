#pragma once

#include "core/CanFrame.h"

#include <QByteArray>
#include <QString>

// One frame in the compact log line that candump -L prints and log2asc reads:
// "(1765900000.123456) can0 123#112233"; extended identifiers with 8 hexadecimal digits,
// a remote frame as "123#R". 'timeUs' is written as seconds with six decimals.
void appendCandumpLogLine(QByteArray &out, const CanFrame &frame, qint64 timeUs,
                          const QByteArray &ifname);

// A frame in cansend's syntax: "123#11.22.33", "12345678#", "123#R", "123#R3". Three
// hexadecimal digits give a standard identifier, eight an extended one. False with 'error'
// for anything else (CAN FD frames included).
bool parseCansendFrame(const QString &text, CanFrame *frame, QString *error);
