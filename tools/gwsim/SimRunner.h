#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <functional>

class SimLoop;

// Start-up shared by both modes: the common options, the start commands (every control
// command can be given as --NAME "ARGS"), the "ready" line, the run and the summary.
struct SimRunner {
    QList<QByteArray> startCommands;
    bool ignoreEof = false;
    double maxTimeS = 3600;

    // Takes the common option at args[*i] (advancing *i past its value); false when the
    // option is not a common one. commandNames are the control commands of the mode.
    bool takeOption(const QStringList &args, int *i, const QList<QByteArray> &commandNames,
                    QByteArray *error);
    int run(SimLoop &loop, const std::function<bool(const QByteArray &)> &command,
            const std::function<void()> &summary);
};

// One control line as both modes read it: the command word and the rest of the line.
// Empty lines and lines starting with '#' are comments (skip set).
struct SimCommandLine {
    bool skip = false;
    QByteArray cmd;
    QByteArray rest;
    static SimCommandLine split(const QByteArray &line);
};

// The commands both modes share: "ping" and "quit". True when 'cmd' was one of them.
bool simCommonCommand(const QByteArray &cmd, SimLoop &loop);

// Ends a control command: "ok CMD" when its arguments were right, otherwise
// "error CMD REASON" with the reason on standard error as well. Returns whether it was ok.
class SimArgs;
bool simFinishCommand(const QByteArray &cmd, const SimArgs &a);
