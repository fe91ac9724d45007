#pragma once

#include <QByteArray>

#include <cstdint>

// Event lines go to standard output, one per thing that happened, written at once so a
// test reading the pipe sees them without delay. Human diagnostics go to standard error.
void simEvent(const QByteArray &line);
void simDiag(const QByteArray &line);

// --rx-time: frame events carry " rx-us=N", when the bytes arrived (CLOCK_MONOTONIC, us;
// the kernel's receive time of a datagram), so a test can time what the host sent by the
// simulator's clock rather than by when it reads the event.
void setSimRxTime(bool on);
bool simRxTime();
QByteArray rxTimeField(int64_t monotonicNs);

// Upper-case hexadecimal without separators ("0A01FF").
QByteArray hexUpper(const QByteArray &bytes);

// An identifier as the events show it: at least 3 hex digits for standard frames,
// at least 8 for extended ones, upper case, no prefix.
QByteArray idText(uint32_t id, bool ext);

// Text for the tail of an event line: printable bytes as they are, backslash doubled,
// control bytes and 0x7F as \xNN, so the line stays one line.
QByteArray escapeText(const QByteArray &text);
