#pragma once

// Started-from-console test. On Linux: standard output or standard input is a terminal.
bool startsFromConsole();

// Console handling, once per process before any window exists: with "-c" among the
// arguments and a console, diagnostics reach the console (UTF-8 on Linux); otherwise
// standard output goes to the null device.
void CheckAndShow_ConsoleWindow(int argc, char **argv);

// Per-monitor DPI awareness; nothing to do on Linux. Failures are ignored.
void setProcessDpiAwareness();
