#pragma once

#include "core/settings/GClass.h"

class QApplication;

// A front end's start-and-stop sequence around its main window; returns the exit code of
// its event loop (0 after a normal close, -12345 after clear-all).
int frontEndMain(FrontEndKind kind, QApplication &app);
