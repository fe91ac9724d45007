/*
 * Runs the gateway simulator as a child process for as long as a DemoGateway lives. start() finds
 * the executable and launches it with streaming and echo arguments. It then waits up to five
 * seconds for a standard-output line beginning "pty ", and the rest of that line becomes the port
 * path. The destructor ends the child by closing its input and kills it if it has not exited
 * within two seconds.
 */
#include "launcher/DemoGateway.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace
{
// Search order: TVR_GWSIM as given, then tvr-can-gwsim beside the executable, then ../tools next
// to it, then the PATH search; empty when none is found.
QString simulatorPath()
{
    const QString fromEnv = qEnvironmentVariable("TVR_GWSIM");
    if (!fromEnv.isEmpty()) return fromEnv;
    const QDir here(QCoreApplication::applicationDirPath());
    for (const QString &candidate : {here.filePath(QStringLiteral("tvr-can-gwsim")),
                                     here.filePath(QStringLiteral("../tools/tvr-can-gwsim"))}) {
        if (QFileInfo(candidate).isExecutable()) return QFileInfo(candidate).canonicalFilePath();
    }
    return QStandardPaths::findExecutable(QStringLiteral("tvr-can-gwsim"));
}
} // namespace

DemoGateway::~DemoGateway()
{
    if (m_proc.state() == QProcess::NotRunning) return;
    m_proc.closeWriteChannel(); // end of input ends the simulator
    if (!m_proc.waitForFinished(2000)) m_proc.kill();
    // After a kill, this gives the process up to a second to end before m_proc is destroyed.
    m_proc.waitForFinished(1000);
}

bool DemoGateway::start(QString *error)
{
    const QString exe = simulatorPath();
    if (exe.isEmpty()) {
        *error = QStringLiteral("gateway simulator tvr-can-gwsim not found");
        return false;
    }
    m_proc.setProgram(exe);
    // Frames flow at a readable pace; bursts sent with "自发自收" come back as received frames.
    m_proc.setArguments({QStringLiteral("--usb"), QStringLiteral("--max-time"), QStringLiteral("0"),
                         QStringLiteral("--loopback"), QStringLiteral("mode=echo"),
                         QStringLiteral("--stream"),
                         QStringLiteral("count=100000000 rate=20 per-msg=2 id=0x100 id-step=1 "
                                        "ext=alt len=8 data=seq")});
    // The simulator's standard error passes straight to ours, so only its standard output is read
    // below.
    m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_proc.start();
    if (!m_proc.waitForStarted(5000)) {
        *error = m_proc.errorString();
        return false;
    }
    QDeadlineTimer deadline(5000);
    QByteArray buf;
    while (!deadline.hasExpired()) {
        // Waits at most the time left and at least 1 ms; false (timeout or exit) ends the search.
        if (!m_proc.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) break;
        buf += m_proc.readAllStandardOutput();
        // The whole buffer is split again after each read, so a "pty " prefix that arrived across
        // two reads is still matched.
        for (const QByteArray &line : buf.split('\n')) {
            if (line.startsWith("pty ")) {
                // Example: "pty /dev/pts/3" gives "/dev/pts/3"; trimmed() also drops a trailing
                // carriage return.
                m_pty = QString::fromLocal8Bit(line.mid(4).trimmed());
                return true;
            }
        }
    }
    *error = QStringLiteral("gateway simulator did not report its port");
    return false;
}
