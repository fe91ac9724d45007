#pragma once

// Program entry: start steps, then the launcher loop inside the top-level guard.
// Always returns 0.
int tvrMain(int argc, char **argv);
