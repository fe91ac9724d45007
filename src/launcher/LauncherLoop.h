#pragma once

#include "core/settings/GClass.h"

#include <functional>

struct LauncherSettings;
class LauncherStore;
class WinPort;

// Sets the interface language to the one last chosen in the front end the launcher last
// started (Chinese when none was); needs the application object.
void applyLauncherLanguage(const LauncherSettings &s);

using FrontEndRunner = std::function<int(FrontEndKind)>;

// Shows the launcher modally and runs the chosen front end until the dialog is rejected or
// automatic closing ends the loop; then writes the launcher's store back with the last
// code. Returns that code.
int runLauncherLoop(LauncherSettings &s, LauncherStore &store, WinPort &win,
                    const FrontEndRunner &runFrontEnd);
