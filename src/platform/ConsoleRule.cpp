/*
 * Decides from the parent and grandparent process names whether the program was started from a
 * console; it takes only names and makes no system calls.
 */
#include "platform/Console.h"

bool startsFromConsoleRule(const std::optional<QString> &parent,
                           const std::optional<QString> &grandparent)
{
    const auto is = [](const QString &name, const char *what) {
        return name.compare(QLatin1String(what), Qt::CaseInsensitive) == 0;
    };
    if (!parent) return false;
    if (is(*parent, "explorer.exe")) return false;
    if (is(*parent, "cmd.exe")) return true;
    // Example: parent "powershell.exe" with grandparent "Explorer.EXE" gives false, and with no
    // grandparent also false.
    return grandparent && !is(*grandparent, "explorer.exe");
}
