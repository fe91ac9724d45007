/*
 * Checks icmpEcho on loopback: reply counting, choice of source address, a malformed target and a
 * target that never answers. Tests that need ICMP sockets skip when neither kind can be opened.
 * The two that change network settings fork a child that unshares into a fresh network namespace,
 * brings its loopback up, writes a /proc/sys setting, runs icmpEcho and reports through its exit
 * code, which the parent reads with waitpid.
 */
#include "platform/IcmpEcho.h"

#include <QElapsedTimer>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

bool icmpSocketAllowed()
{
    // Either kind of socket is enough for icmpEcho, so the check succeeds as soon as one opens.
    for (int type : {SOCK_DGRAM, SOCK_RAW}) {
        const int fd = ::socket(AF_INET, type, IPPROTO_ICMP);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    return false;
}

bool bringLoopbackUp()
{
    // A fresh network namespace starts with its loopback down. The flags are read, IFF_UP is
    // added, and both ioctls must succeed.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    ifreq ifr{};
    // Copying at most IFNAMSIZ - 1 bytes into the zeroed ifreq keeps the name terminated.
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    ::close(fd);
    return ok;
}

bool writeFile(const char *path, const char *text)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0) return false;
    // A short write counts as failure.
    const bool ok = ::write(fd, text, std::strlen(text)) == ssize_t(std::strlen(text));
    ::close(fd);
    return ok;
}

// Child exit codes of the silent-target run.
enum { ChildNoReply = 0, ChildGotReply = 1, ChildFacilityError = 2, ChildNoNamespace = 77 };

} // namespace

class TstFirmwareIcmp : public QObject
{
    Q_OBJECT
private slots:
    void echoLoopback();
    void echoFromSourceAddress();
    void badTarget();
    void silentTargetTimesOut();
    void echoOverDatagramSocket();
};

void TstFirmwareIcmp::echoLoopback()
{
    if (!icmpSocketAllowed())
        QSKIP("the system allows neither an ICMP datagram socket nor a raw socket");
    const IcmpEchoResult r = icmpEcho(QStringLiteral("127.0.0.1"), 3);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.replies, 3);
    QVERIFY(r.error.isEmpty());
}

void TstFirmwareIcmp::echoFromSourceAddress()
{
    if (!icmpSocketAllowed())
        QSKIP("the system allows neither an ICMP datagram socket nor a raw socket");
    QVERIFY(icmpEcho(QStringLiteral("127.0.0.1"), 1, QStringLiteral("127.0.0.1")).ok);
    // The wildcard source address is accepted like an explicit local one.
    QVERIFY(icmpEcho(QStringLiteral("127.0.0.1"), 1, QStringLiteral("0.0.0.0")).ok);
    // A source address that is not on this host: the facility fails, nothing is sent.
    const IcmpEchoResult r = icmpEcho(QStringLiteral("127.0.0.1"), 1, QStringLiteral("192.0.2.1"));
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
}

void TstFirmwareIcmp::badTarget()
{
    // Only three parts, so the call must fail and say why.
    const IcmpEchoResult r = icmpEcho(QStringLiteral("127.0.0"), 3);
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
}

void TstFirmwareIcmp::silentTargetTimesOut()
{
    if (!icmpSocketAllowed())
        QSKIP("the system allows neither an ICMP datagram socket nor a raw socket");
    // A fresh network namespace whose loopback ignores echo requests: every request waits out
    // its 1000 ms. Run in a child so this process keeps its own namespace.
    QElapsedTimer t;
    t.start();
    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        // The child leaves with _exit, so it never returns into the test framework or runs the
        // parent's exit handlers.
        if (::unshare(CLONE_NEWNET) != 0 || !bringLoopbackUp() ||
            !writeFile("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1"))
            ::_exit(ChildNoNamespace);
        const IcmpEchoResult r = icmpEcho(QStringLiteral("127.0.0.1"), 2);
        ::_exit(r.ok ? ChildGotReply : (r.error.isEmpty() ? ChildNoReply : ChildFacilityError));
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == ChildNoNamespace) QSKIP("cannot make a network namespace here");
    // ChildNoReply means ok is false with an empty error, so a silent target must count as no
    // reply rather than as a failure of the facility.
    QCOMPARE(WEXITSTATUS(status), int(ChildNoReply));
    QVERIFY2(t.elapsed() >= 1900, qPrintable(QString::number(t.elapsed())));
}

void TstFirmwareIcmp::echoOverDatagramSocket()
{
    // In a fresh namespace every group may open ICMP datagram sockets, so that kind is used.
    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        if (::unshare(CLONE_NEWNET) != 0 || !bringLoopbackUp() ||
            !writeFile("/proc/sys/net/ipv4/ping_group_range", "0 2147483647"))
            ::_exit(ChildNoNamespace);
        // Opening the datagram kind directly confirms the namespace setting took effect, so its
        // absence is a skip and not a failure.
        const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
        if (fd < 0) ::_exit(ChildNoNamespace);
        ::close(fd);
        const IcmpEchoResult r = icmpEcho(QStringLiteral("127.0.0.1"), 2);
        ::_exit(r.ok && r.replies == 2 ? ChildGotReply : ChildNoReply);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == ChildNoNamespace)
        QSKIP("cannot make a network namespace with ICMP datagram sockets here");
    QCOMPARE(WEXITSTATUS(status), int(ChildGotReply));
}

QTEST_GUILESS_MAIN(TstFirmwareIcmp)
#include "tst_firmware_icmp.moc"
