#pragma once

#include <atomic>
#include <cstdio>

// What the command-line tool needs of the system beyond the platform layer; one file per
// system (CliPlatform_posix.cpp, CliPlatform_win.cpp).

// Results keep the original standard output, returned as a stream of its own (binary on
// Windows, so a result is byte for byte the same as on Linux); standard output itself, where
// the library writes its diagnostic lines, goes to stderr ('verbose') or the null device.
FILE *redirectDiagnostics(bool verbose);

// Sets 'stop' on Ctrl-C or a request to end (SIGINT/SIGTERM; on Windows the console control
// events). A write to a closed pipe fails instead of ending the process.
void installStopHandler(std::atomic<bool> *stop);

bool stderrIsTerminal();
