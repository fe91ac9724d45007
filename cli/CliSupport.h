#pragma once

#include "core/CanFrame.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

// Shared pieces of the command-line tool: exit paths, argument parsing, the results
// channel, Ctrl-C, and the CAN channel behind "usb:PORT" / "eth:ADDR".

namespace cli
{

// A wrong command line: exit status 2 with a hint to --help.
struct UsageError {
    QString message;
};
// A failure: exit status 1 with one line on stderr.
struct Failure {
    QString message;
};

// Results go here (the original standard output); diagnostics of the library never do.
FILE *out();
void setupOutput(bool verbose);
void note(const QString &line); // one line on stderr

// Set by SIGINT / SIGTERM (Windows: Ctrl-C, Ctrl-Break, closing the console).
extern std::atomic<bool> g_stop;
void installStopHandlers();
qint64 monoNs();
qint64 wallUs();
// Sleeps until the steady clock reaches 'ns' or a stop is asked; false on stop.
bool sleepUntilNs(qint64 ns);

// Options: names with a value, and flags. Long options take "--x V" or "--x=V"; short ones
// "-x V". "--help"/"-h" is always a flag. Anything else starting with '-' is a usage error,
// except a lone "-" and negative numbers where a value is expected.
class Args
{
public:
    Args(const QStringList &args, const QSet<QString> &valued, const QSet<QString> &flags);
    bool has(const QString &name) const { return m_opts.contains(name); }
    QString value(const QString &name, const QString &def = QString()) const;
    QStringList values(const QString &name) const;
    const QStringList &positional() const { return m_pos; }

    double number(const QString &name, double def, double min, double max) const;
    qint64 integer(const QString &name, qint64 def, qint64 min, qint64 max) const;

private:
    QMultiMap<QString, QString> m_opts;
    QStringList m_pos;
};

// The CAN side of dump, send and replay.
class Channel
{
public:
    virtual ~Channel() = default;
    // Waits at most a few tens of milliseconds; appends frames with 'time' set to the wall
    // clock in seconds since the epoch. -1 on a failure (already reported by a Failure).
    virtual int poll(std::vector<CanFrame> &out) = 0;
    virtual void send(const std::vector<CanFrame> &frames) = 0;
    // "frames lost" part of the summary, by cause.
    virtual QString lossText() const = 0;
    virtual qint64 lostTotal() const = 0;
    virtual void close() = 0;
};

struct ChannelOptions {
    QString bitRate = QStringLiteral("500K");
    QString adapter;
    quint16 monitorPort = 55556;
};
// "usb:PORT" or "eth:ADDR"; throws UsageError or Failure.
std::unique_ptr<Channel> openChannel(const QString &channel, const ChannelOptions &options);

int runPorts(const QStringList &args);
int runScan(const QStringList &args);
int runGw(const QStringList &args);
int runUpgrade(const QStringList &args);
int runDump(const QStringList &args);
int runSend(const QStringList &args);
int runReplay(const QStringList &args);
int runConvert(const QStringList &args);

} // namespace cli
