#pragma once

#include "gui/WinOption.h"

class FrontEndStore;
class WinMain;
struct GClass;

// Connects the main window's requests for the options dialog and the about box to the
// dialogs, for the front end that owns the window, its settings holder and its store.
// Each opening builds a fresh dialog with the window as parent and destroys it when closed.
void connectWinMainDialogs(WinMain &win, GClass &g, FrontEndStore &store);

// What the options dialog offers: the bit-rate table and the table capacity's limit.
OptionChoices winOptionChoices();
