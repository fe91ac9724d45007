#pragma once

// Test driver of the gateway simulator (tvr-can-gwsim, path in $TVR_GWSIM): starts it,
// collects its event lines and sends control commands. Header-only, for the end-to-end tests.

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

class GwSim
{
public:
    ~GwSim() { stop(); }

    // Starts the simulator with 'args' (e.g. {"--usb"}) and waits for its "ready" event.
    bool start(const QStringList &args, const QString &program = QString())
    {
        const QString exe = program.isEmpty() ? qEnvironmentVariable("TVR_GWSIM") : program;
        m_proc.setProgram(exe);
        m_proc.setArguments(args);
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_proc.start();
        if (!m_proc.waitForStarted(5000)) return false;
        return !waitFor(QStringLiteral("ready"), 10000).isEmpty();
    }

    // Program and arguments through a wrapper such as "ip netns exec NAME".
    bool startWrapped(const QStringList &wrapper, const QStringList &args)
    {
        QStringList all = wrapper.mid(1);
        all << qEnvironmentVariable("TVR_GWSIM") << args;
        return start(all, wrapper.first());
    }

    void stop()
    {
        if (m_proc.state() == QProcess::NotRunning) return;
        m_proc.closeWriteChannel(); // stdin EOF ends it cleanly
        if (!m_proc.waitForFinished(3000)) {
            m_proc.terminate();
            if (!m_proc.waitForFinished(2000)) m_proc.kill();
            m_proc.waitForFinished(1000);
        }
    }

    // Sends one command line and waits for its "ok NAME" answer.
    bool command(const QString &line, int timeoutMs = 5000)
    {
        const QString name = line.section(QLatin1Char(' '), 0, 0);
        m_proc.write(line.toUtf8() + '\n');
        m_proc.waitForBytesWritten(1000);
        const QString answer =
            waitForAny({QStringLiteral("ok ") + name, QStringLiteral("error ") + name}, timeoutMs);
        return answer.startsWith(QLatin1String("ok "));
    }

    // Waits for the first not yet consumed event line starting with 'prefix' and consumes it.
    // Pumps the caller's event loop meanwhile. Returns the line, or an empty text on time-out.
    QString waitFor(const QString &prefix, int timeoutMs = 10000)
    {
        return waitForAny({prefix}, timeoutMs);
    }

    QString waitForAny(const QStringList &prefixes, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            readLines();
            for (int i = 0; i < m_lines.size(); ++i) {
                for (const QString &p : prefixes) {
                    if (m_lines[i].startsWith(p)) {
                        const QString line = m_lines.takeAt(i);
                        return line;
                    }
                }
            }
            if (deadline.hasExpired() || m_proc.state() == QProcess::NotRunning) return QString();
            QTest::qWait(10);
        }
    }

    // Every unconsumed line so far starting with 'prefix' (consumed).
    QStringList takeAll(const QString &prefix)
    {
        readLines();
        QStringList out;
        for (int i = 0; i < m_lines.size();) {
            if (m_lines[i].startsWith(prefix))
                out << m_lines.takeAt(i);
            else
                ++i;
        }
        return out;
    }

    static QString field(const QString &line, const QString &key)
    {
        const QRegularExpression re(QStringLiteral("(?:^| )") + QRegularExpression::escape(key) +
                                    QStringLiteral("=(\\S*)"));
        const auto m = re.match(line);
        return m.hasMatch() ? m.captured(1) : QString();
    }

    // In Ethernet mode every gateway, the listener and the boot server print a "ready ..."
    // line before the final "ready"; start() returns at the first of them. This waits for the
    // final one, so everything is bound.
    bool waitReady(int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            readLines();
            const qsizetype i = m_lines.indexOf(QStringLiteral("ready"));
            if (i >= 0) {
                m_lines.removeAt(i);
                return true;
            }
            if (deadline.hasExpired() || m_proc.state() == QProcess::NotRunning) return false;
            QTest::qWait(10);
        }
    }

    // The "text=" field of an event line: always last, it holds the rest of the line.
    static QString textField(const QString &line)
    {
        const qsizetype at = line.indexOf(QLatin1String(" text="));
        return at < 0 ? QString() : line.mid(at + 6);
    }

    QProcess &process() { return m_proc; }
    QString stderrText() { return QString::fromUtf8(m_proc.readAllStandardError()); }

private:
    void readLines()
    {
        m_buf += m_proc.readAllStandardOutput();
        int nl;
        while ((nl = m_buf.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_buf.left(nl)).trimmed();
            m_buf.remove(0, nl + 1);
        }
    }

    QProcess m_proc;
    QByteArray m_buf;
    QStringList m_lines;
};
