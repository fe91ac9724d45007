#include "platform/Diag.h"

#include <QMutex>

#include <cstdio>

namespace {
QMutex g_diagMutex;
std::function<void(const QString &)> g_sink;
} // namespace

void diagLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    QMutexLocker lock(&g_diagMutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (g_sink)
        g_sink(line);
}

void setDiagSink(std::function<void(const QString &)> sink)
{
    QMutexLocker lock(&g_diagMutex);
    g_sink = std::move(sink);
}
