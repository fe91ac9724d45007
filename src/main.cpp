/*
 * The process entry hands its arguments to tvrMain and returns its result, which is always 0.
 */
#include "launcher/Launcher.h"

int main(int argc, char **argv)
{
    return tvrMain(argc, argv);
}
