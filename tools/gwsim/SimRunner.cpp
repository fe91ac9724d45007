/*
 * SimRunner collects the common options and the start commands. run() executes the start commands
 * in order, installs the control-line handler, arms the --max-time timer, and runs the loop
 * between the "ready" and "bye" lines. The free functions split a control line and give the
 * replies that both modes share.
 */
#include "SimRunner.h"

#include "SimArgs.h"
#include "SimLoop.h"
#include "SimOut.h"

bool SimRunner::takeOption(const QStringList &args, int *i, const QList<QByteArray> &commandNames,
                           QByteArray *error)
{
    const QByteArray opt = args.at(*i).toUtf8();
    // value() consumes the next argument and advances *i. When no argument is left it sets *error
    // and returns empty, and takeOption still returns true: the option counts as taken, and the
    // caller checks error.
    auto value = [&]() -> QByteArray {
        if (*i + 1 >= args.size()) {
            *error = opt + " needs a value";
            return {};
        }
        return args.at(++*i).toUtf8();
    };
    if (opt == "--ignore-eof") {
        ignoreEof = true;
        return true;
    }
    if (opt == "--rx-time") {
        setSimRxTime(true);
        return true;
    }
    if (opt == "--max-time") {
        bool ok = false;
        maxTimeS = value().toDouble(&ok);
        // The default is 3600 s; a value of 0 disables the limit, because run() arms the timer
        // only when the value is above 0.
        if (!ok || maxTimeS < 0) *error = "bad --max-time";
        return true;
    }
    if (opt.startsWith("--") && commandNames.contains(opt.mid(2))) {
        const QByteArray v = value();
        // Example: "--stream id=7FF" is queued as the start command "stream id=7FF".
        startCommands.append(opt.mid(2) + ' ' + v);
        return true;
    }
    return false;
}

int SimRunner::run(SimLoop &loop, const std::function<bool(const QByteArray &)> &command,
                   const std::function<void()> &summary)
{
    for (const QByteArray &c : startCommands) {
        // The first start command that fails ends with exit code 2, before "ready" is printed or
        // the loop runs.
        if (!command(c)) return 2;
    }
    loop.setIgnoreEof(ignoreEof);
    // The lambda holds command by reference. This holds up because run() does not return until
    // loop.run() has finished.
    loop.setLineHandler([&](const QByteArray &line) { command(line); });
    if (maxTimeS > 0) {
        // maxTimeS is in seconds, and after() takes milliseconds.
        loop.after(maxTimeS * 1000, [&loop] {
            simDiag("--max-time reached");
            loop.quit(0, "max-time");
        });
    }
    simEvent("ready");
    const int rc = loop.run();
    summary();
    // Neither the "quit" command nor quit(0) without a reason sets a stop reason, so that case
    // reports "quit".
    simEvent("bye reason=" +
             (loop.stopReason().isEmpty() ? QByteArray("quit") : loop.stopReason()));
    return rc;
}

SimCommandLine SimCommandLine::split(const QByteArray &line)
{
    SimCommandLine out;
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith('#')) {
        out.skip = true;
        return out;
    }
    // The line is split at the first blank only, so rest keeps its inner blanks; trimmed() has
    // already removed the outer ones.
    const qsizetype sp = trimmed.indexOf(' ');
    out.cmd = sp < 0 ? trimmed : trimmed.left(sp);
    out.rest = sp < 0 ? QByteArray() : trimmed.mid(sp + 1);
    return out;
}

bool simCommonCommand(const QByteArray &cmd, SimLoop &loop)
{
    if (cmd == "ping") {
        simEvent("pong");
        return true;
    }
    if (cmd == "quit") {
        simEvent("ok quit");
        loop.quit(0);
        return true;
    }
    return false;
}

bool simFinishCommand(const QByteArray &cmd, const SimArgs &a)
{
    if (a.ok()) {
        simEvent("ok " + cmd);
        return true;
    }
    simEvent("error " + cmd + " " + a.error());
    simDiag(cmd + ": " + a.error());
    return false;
}
