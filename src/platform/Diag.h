#pragma once

#include <QString>

#include <functional>

// The diagnostic channel: one UTF-8 line to standard output (which the console handling
// may have sent to the null device). Safe to call from any thread.
void diagLine(const QString &line);

// Tests may watch the channel; the sink sees every line (no line end). Pass {} to remove.
void setDiagSink(std::function<void(const QString &)> sink);
