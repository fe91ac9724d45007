#pragma once

// Runs the command-line tool (path in $TVR_CLI) for the tests. Header-only.

#include <QProcess>
#include <QStringList>

#include <csignal>

namespace clirun
{

struct Result {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

inline QString program()
{
    return qEnvironmentVariable("TVR_CLI");
}

// Runs to the end (or kills it after timeoutMs; code -1 then).
inline Result run(const QStringList &args, int timeoutMs = 30000, const QByteArray &input = {})
{
    QProcess p;
    p.start(program(), args);
    Result r;
    if (!p.waitForStarted(5000)) return r;
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        r.err = p.readAllStandardError();
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// waitForFinished() is false for a process that ended while the caller's event loop ran.
inline bool finished(QProcess &p, int timeoutMs)
{
    return p.state() == QProcess::NotRunning || p.waitForFinished(timeoutMs);
}

// Feeds 'input' to a program such as log2asc or python3 and returns its standard output.
inline QByteArray pipe(const QString &exe, const QStringList &args, const QByteArray &input,
                       int *code = nullptr)
{
    QProcess p;
    p.start(exe, args);
    p.waitForStarted(5000);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    if (code) *code = p.exitCode();
    return p.readAllStandardOutput();
}

// python3-can's reader of the candump log format, as Debian installs it: one line per frame,
// "ID EXT RTR DLC DATA" in hexadecimal.
inline QByteArray pythonCanFrames(const QByteArray &log, int *code = nullptr)
{
    const QString script = QStringLiteral(
        "import sys, io, can\n"
        "for m in can.io.CanutilsLogReader(io.StringIO(sys.stdin.read())):\n"
        "    print('%X %d %d %d %s' % (m.arbitration_id, m.is_extended_id, m.is_remote_frame,"
        " m.dlc, m.data.hex().upper()))\n");
    return pipe(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script}, log, code);
}

} // namespace clirun
