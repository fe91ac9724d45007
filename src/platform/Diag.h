#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The diagnostic channel: one UTF-8 line to standard output (which the console handling
// may have sent to the null device). Safe to call from any thread.
void diagLine(const QString &line);
// Several lines in one write, for callers that produce many at a time.
void diagLines(const QStringList &lines);

// Whether a line would reach anyone: a sink is set, or standard output is not the null
// device. Lets hot paths skip formatting what nobody reads.
bool diagActive();

// Tests may watch the channel; the sink sees every line (no line end). Pass {} to remove.
void setDiagSink(std::function<void(const QString &)> sink);
