#pragma once

// CPU time of this process (user + system, all threads), from /proc/self/stat.

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <unistd.h>

namespace proccpu
{

inline double cpuSeconds()
{
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = f.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    const double ticks = double(fields[11].toLongLong() + fields[12].toLongLong());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// Share of one core that this process used while the event loop ran for 'ms'.
inline double shareOver(int ms)
{
    const double before = cpuSeconds();
    QElapsedTimer t;
    t.start();
    QTest::qWait(ms);
    const double used = cpuSeconds() - before;
    return used / (double(t.nsecsElapsed()) * 1e-9);
}

} // namespace proccpu
