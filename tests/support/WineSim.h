#pragma once

// A gateway simulator started beside a Windows test by support/wine-sim-run.sh: its events are
// read from DIR/simN.out, its commands handed over as DIR/simN.cmd (DIR in $TVR_WIN_SIM_DIR).
// Header-only, Windows tests.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTest>

class WineSim
{
public:
    explicit WineSim(int n) : m_n(n) {}

    static QString dir() { return qEnvironmentVariable("TVR_WIN_SIM_DIR"); }
    bool available() const
    {
        return !dir().isEmpty() && QFile::exists(path(QStringLiteral(".out")));
    }

    // The first event line from now on that starts with 'prefix'; empty after the time-out.
    QString waitFor(const QString &prefix, int timeoutMs = 5000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            readNew();
            while (!m_lines.isEmpty()) {
                const QString line = m_lines.takeFirst();
                if (line.startsWith(prefix)) return line;
            }
            if (deadline.hasExpired()) return QString();
            QTest::qWait(20);
        }
    }

    // Hands one command line over and waits for its "ok NAME" answer.
    bool command(const QString &line, int timeoutMs = 5000)
    {
        readNew();
        m_lines.clear();
        const QString tmp = path(QStringLiteral(".cmd.tmp"));
        {
            QFile f(tmp);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
            f.write(line.toUtf8() + '\n');
        }
        if (!QFile::rename(tmp, path(QStringLiteral(".cmd")))) return false;
        const QString name = line.section(QLatin1Char(' '), 0, 0);
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            readNew();
            while (!m_lines.isEmpty()) {
                const QString l = m_lines.takeFirst();
                if (l.startsWith(QStringLiteral("ok ") + name)) return true;
                if (l.startsWith(QStringLiteral("error ") + name)) return false;
            }
            if (deadline.hasExpired()) return false;
            QTest::qWait(20);
        }
    }

    static QString field(const QString &line, const QString &key)
    {
        for (const QString &part : line.split(QLatin1Char(' ')))
            if (part.startsWith(key + QLatin1Char('='))) return part.mid(key.size() + 1);
        return QString();
    }

private:
    QString path(const QString &suffix) const
    {
        return QDir(dir()).filePath(QStringLiteral("sim%1%2").arg(m_n).arg(suffix));
    }
    void readNew()
    {
        QFile f(path(QStringLiteral(".out")));
        if (!f.open(QIODevice::ReadOnly) || !f.seek(m_offset)) return;
        const QByteArray more = f.readAll();
        const qsizetype end = more.lastIndexOf('\n') + 1; // whole lines only
        m_offset += end;
        for (const QByteArray &l : more.left(end).split('\n'))
            if (!l.isEmpty()) m_lines << QString::fromUtf8(l);
    }

    int m_n;
    qint64 m_offset = 0;
    QStringList m_lines;
};
