/*
 * Sends diagnostic lines to standard output and then to an optional sink, all under one
 * process-wide mutex that also guards the sink. Lines are turned into bytes before the lock is
 * taken, and diagLines joins a batch into one write so that other threads cannot interleave within
 * it.
 */
#include "platform/Diag.h"

#include "platform/Console.h"

#include <QMutex>

#include <cstdio>

namespace
{
QMutex g_diagMutex;
std::function<void(const QString &)> g_sink;
} // namespace

void diagLine(const QString &line)
{
    const QByteArray bytes = diagnosticBytes(line);
    QMutexLocker lock(&g_diagMutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    // The sink runs while the non-recursive mutex is held, so a sink that called diagLine would
    // deadlock.
    if (g_sink) g_sink(line);
}

bool diagActive()
{
    {
        QMutexLocker lock(&g_diagMutex);
        if (g_sink) return true;
    }
    // Asked each time: the console handling may point standard output elsewhere at start.
    return !stdoutIsNullDevice();
}
void diagLines(const QStringList &lines)
{
    if (lines.isEmpty()) return;
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += diagnosticBytes(line);
        bytes += '\n';
    }
    QMutexLocker lock(&g_diagMutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    if (g_sink) {
        for (const QString &line : lines)
            g_sink(line);
    }
}

void setDiagSink(std::function<void(const QString &)> sink)
{
    QMutexLocker lock(&g_diagMutex);
    g_sink = std::move(sink);
}
