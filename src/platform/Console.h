#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Started-from-console test. Linux: standard output or standard input is a terminal.
// Windows: the parent-process rule below, on the names the system reports.
bool startsFromConsole();

// The parent-process rule: no parent, false; parent "explorer.exe", false; "cmd.exe", true;
// any other parent (or one whose name cannot be read: an empty name) decides by the
// grandparent: none or "explorer.exe", false; any other, true. Names compare without case.
// std::nullopt stands for "no such process".
bool startsFromConsoleRule(const std::optional<QString> &parent,
                           const std::optional<QString> &grandparent);

// Console handling, once per process before any window exists: with "-c" among the
// arguments and started from a console, diagnostics reach the console (Windows: a new one
// when the process has none, through CONOUT$); otherwise standard output goes to the null
// device, and on Windows a console the process was given without being started from one
// is hidden.
void CheckAndShow_ConsoleWindow(int argc, char **argv);

// Per-monitor DPI awareness (Windows: SetProcessDpiAwareness(2), looked up at run time);
// nothing to do on Linux. Failures are ignored.
void setProcessDpiAwareness();

// Whether standard output is the null device (the console handling may have sent it there).
bool stdoutIsNullDevice();

// A diagnostic line as bytes for standard output: UTF-8, or GBK where standard output is a
// Windows console.
QByteArray diagnosticBytes(const QString &text);

// The running program's file; empty when the system does not say.
QString processExecutablePath();
