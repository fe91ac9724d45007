// ports, scan, gw and upgrade: the adapters and the Ethernet gateways' management.
#include "CliPlatform.h"
#include "CliSupport.h"
#include "CliTexts.h"

#include "core/eth/DiscoveryScan.h"
#include "core/eth/EthAddress.h"
#include "core/device/EthGatewayDevice.h"
#include "core/eth/GatewayProtocol.h"
#include "core/eth/TftpProtocol.h"
#include "core/eth/TftpUpload.h"
#include "core/eth/UdpEndpoint.h"
#include "core/settings/GClass.h"
#include "platform/AdapterList.h"
#include "platform/SerialPort.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cli
{

namespace
{

// Printed by helpAsked when --help is given; each kXxxHelp below is used the same way by its
// command.
const char kPortsHelp[] =
    "Usage: tvr-can-cli ports\n"
    "Lists serial ports (also those named in TVR_SERIAL_PORTS) as 'serial DEVICE DESCRIPTION'\n"
    "and network adapters as 'adapter ADDRESS NAME'.\n";

const char kScanHelp[] =
    "Usage: tvr-can-cli scan [--adapter ADDR] [--timeout S] [--json]\n"
    "Broadcasts the discovery message and lists the gateways that answer, one per line:\n"
    "address mask gateway DNS DHCP(Y/N) MAC version name (\"?\?\?\" for a missing field).\n"
    "  --adapter ADDR   local adapter address to scan from (default: any)\n"
    "  --timeout S      wait for the first reply (8); each further reply 1 s\n"
    "  --disc-port P    the gateways' discovery port (55555)\n"
    "  --json           a JSON array instead of lines\n";

const char kGwHelp[] =
    "Usage: tvr-can-cli gw ADDR COMMAND [--adapter ADDR]\n"
    "Commands (the gateway is found by a scan first):\n"
    "  led                              flash the gateway's signal LED\n"
    "  set-ip IP MASK GATEWAY DNS [--name NAME]  change its IP settings (not on DHCP)\n"
    "  set-name NAME                    change its name\n"
    "  reboot                           restart it\n"
    "  --timeout S, --disc-port P as for scan\n";

const char kUpgradeHelp[] =
    "Usage: tvr-can-cli upgrade ADDR FILE [options]\n"
    "Uploads firmware FILE (*.bin) by TFTP to the gateway at ADDR waiting in boot mode.\n"
    "  --adapter ADDR   local adapter address (default: the route's)\n"
    "  --broadcast      address the transfer to 255.255.255.255 instead of ADDR\n"
    "  --blksize N      bytes per block: 128, 512 or 1024 (512)\n"
    "  --timeout S      wait per reply (default 8 s for the first, 3 s for later ones)\n";

// Returns true after printing 'text' to out() when --help is among the arguments. Each caller then
// returns 0 at once, so --help takes effect before any check of the positionals or option values.
bool helpAsked(const Args &a, const char *text)
{
    if (!a.has(QStringLiteral("--help"))) return false;
    std::fputs(text, out());
    return true;
}

// The link of one management run, its socket bound like the gateway dialog's after an
// adapter choice.
struct ManagementLink {
    explicit ManagementLink(const QString &adapter)
    {
        QString error;
        const int r = my_socket_init(link, adapter.isEmpty() ? QStringLiteral("0.0.0.0") : adapter,
                                     0, UdpEndpoint::kBufSizeMin, UdpEndpoint::kBufSizeMin, &error);
        if (r != 0)
            throw Failure{QStringLiteral("cannot bind a socket on %1%2")
                              .arg(adapter.isEmpty() ? QStringLiteral("0.0.0.0") : adapter,
                                   error.isEmpty() ? QString() : QStringLiteral(": ") + error)};
    }
    // g is declared before link, so it is constructed first and link is handed a reference to a
    // built object. Reordering these two members would break that.
    GClass g{FrontEndKind::Eth};
    EthLink link{g};
};

// An empty result means --adapter was not given. Any other value must pass is_valid_ip, or it is a
// UsageError, which exits 2.
QString validAdapter(const Args &a)
{
    const QString adapter = a.value(QStringLiteral("--adapter"));
    if (!adapter.isEmpty() && !is_valid_ip(adapter))
        throw UsageError{QStringLiteral("--adapter takes an IPv4 address, not '%1'").arg(adapter)};
    return adapter;
}

// The local address the system routes to 'addr' from.
QString routeAdapter(const QString &addr)
{
    // localAddressForRoute signals failure with an empty result. IpInvalid gets its own message,
    // and every other error code is reported as "no route".
    EthError e;
    const QString adapter = localAddressForRoute(addr, &e);
    if (adapter.isEmpty())
        throw Failure{e.code == EthErrc::IpInvalid
                          ? QStringLiteral("invalid address %1").arg(addr)
                          : QStringLiteral("no route to %1: %2").arg(addr, ethErrorText(e))};
    return adapter;
}

// Any text stops the wait; the tool names the stop itself (WaitStopped).
QString stopHook()
{
    // The text itself does not matter, only that it is non-empty while g_stop is set.
    return g_stop ? QStringLiteral("stop") : QString();
}

// Discovery with the window's reply rules; the first wait is 'firstWaitS'.
QList<GatewayRecord> discover(EthLink &link, int firstWaitS, quint16 discPort, QString *failure)
{
    // The broadcast is sent first. If it fails, 'failure' is set and the empty list is returned
    // without listening. Callers test the list for emptiness, not 'failure', which is left
    // untouched when gateways answer.
    QString error;
    if (udp_send(link, discoveryMessage(), QStringLiteral("255.255.255.255"), discPort, &error) !=
        UdpSocket::Status::Ok) {
        *failure = QStringLiteral("cannot send the discovery broadcast: %1").arg(error);
        return {};
    }
    DiscoveryScan scan;
    collectDiscoveryReplies(scan, link.g_udpSocket.get(), link.g_rcvBufSize, stopHook, firstWaitS);
    const EthError &firstFailure = scan.firstFailure();
    if (scan.records().isEmpty())
        *failure = QStringLiteral("no gateway found (%1)")
                       .arg(!firstFailure ? QStringLiteral("no reply of the discovery form")
                                          : ethErrorText(firstFailure));
    return scan.records();
}

QString field(const GatewayRecord &r, int i)
{
    return i < r.size() ? r[i] : QStringLiteral("???");
}

QString macText(const GatewayRecord &r)
{
    // Index 5 holds the MAC. If formatMacStr cannot format it and returns empty, the raw field is
    // shown instead.
    const QString f = formatMacStr(field(r, 5));
    return f.isEmpty() ? field(r, 5) : f;
}

// One reply to a management command within 'seconds'; from 'from' only when not empty
// (others are dropped and the wait starts again). The reply as text, or a Failure.
QByteArray awaitReply(EthLink &link, int seconds, const QString &from)
{
    QByteArray reply;
    EthError failure;
    if (!awaitCommandReply(link.g_udpSocket.get(), link.g_rcvBufSize, seconds, from, stopHook,
                           &reply, &failure))
        throw Failure{ethErrorText(failure)};
    return reply;
}

} // namespace

int runPorts(const QStringList &args)
{
    // No valued options and no flags are declared, so only --help and positionals are meaningful
    // here.
    const Args a(args, {}, {});
    if (helpAsked(a, kPortsHelp)) return 0;
    if (!a.positional().isEmpty()) throw UsageError{QStringLiteral("ports takes no arguments")};
    QByteArray text;
    // Serial ports are listed first, then adapters, in the "serial"/"adapter" line formats of the
    // help. Everything is gathered into one buffer and written with a single fwrite.
    for (const SerialPort::Info &p : SerialPort::availablePorts())
        text += QStringLiteral("serial %1 %2\n").arg(p.deviceName, p.description).toUtf8();
    for (const AdapterInfo &i : find_ip_list())
        text += QStringLiteral("adapter %1 %2\n").arg(i.ip, i.description).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), out());
    return 0;
}

int runScan(const QStringList &args)
{
    // The first list holds the options that take a value, and the second holds the bare flags.
    const Args a(args, {"--adapter", "--timeout", "--disc-port"}, {"--json"});
    if (helpAsked(a, kScanHelp)) return 0;
    if (!a.positional().isEmpty()) throw UsageError{QStringLiteral("scan takes no arguments")};
    const QString adapter = validAdapter(a);
    // The default is 8 s, bounded to 1..3600. The discovery port defaults to 55555 within the
    // valid UDP range.
    const int timeout = int(a.integer(QStringLiteral("--timeout"), 8, 1, 3600));
    const quint16 port = quint16(a.integer(QStringLiteral("--disc-port"), 55555, 1, 65535));
    ManagementLink management(adapter);
    EthLink &link = management.link;
    QString failure;
    const QList<GatewayRecord> records = discover(link, timeout, port, &failure);
    // The text prepared by discover, e.g. "no gateway found (...)", becomes the Failure.
    if (records.isEmpty()) throw Failure{failure};
    QByteArray text;
    if (a.has(QStringLiteral("--json"))) {
        QJsonArray list;
        for (const GatewayRecord &r : records) {
            QJsonObject o;
            o[QStringLiteral("address")] = field(r, 0);
            o[QStringLiteral("mask")] = field(r, 1);
            o[QStringLiteral("gateway")] = field(r, 2);
            o[QStringLiteral("dns")] = field(r, 3);
            o[QStringLiteral("dhcp")] = field(r, 4) == QLatin1String("Y");
            o[QStringLiteral("mac")] = macText(r);
            o[QStringLiteral("version")] = r.size() > 6 ? QJsonValue(r[6]) : QJsonValue();
            o[QStringLiteral("name")] = r.size() > 7 ? QJsonValue(recordDevName(r)) : QJsonValue();
            list.append(o);
        }
        text = QJsonDocument(list).toJson(QJsonDocument::Indented);
    } else {
        for (const GatewayRecord &r : records) {
            const QString name = r.size() > 7 ? recordDevName(r) : QStringLiteral("???");
            text += QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8\n")
                        .arg(field(r, 0), field(r, 1), field(r, 2), field(r, 3), field(r, 4),
                             macText(r), field(r, 6), name)
                        .toUtf8();
        }
    }
    std::fwrite(text.constData(), 1, size_t(text.size()), out());
    return 0;
}

int runGw(const QStringList &args)
{
    const Args a(args, {"--adapter", "--name", "--timeout", "--disc-port"}, {});
    if (helpAsked(a, kGwHelp)) return 0;
    const QStringList pos = a.positional();
    if (pos.size() < 2) throw UsageError{QStringLiteral("gw takes ADDR and a COMMAND")};
    // simplifyIpStr normalises the address, and an empty result means it is invalid. The same
    // normalisation is applied to each scanned address when looking for the match.
    const QString addr = simplifyIpStr(pos[0], false);
    if (addr.isEmpty())
        throw UsageError{QStringLiteral("invalid gateway address '%1'").arg(pos[0])};
    const QString cmd = pos[1];
    // argc counts the arguments after ADDR and COMMAND. Every usage and field check below runs
    // before any socket is opened.
    const int argc = pos.size() - 2;
    GatewayFields typed;
    if (cmd == QLatin1String("led") || cmd == QLatin1String("reboot")) {
        if (argc != 0) throw UsageError{QStringLiteral("%1 takes no arguments").arg(cmd)};
    } else if (cmd == QLatin1String("set-ip")) {
        if (argc != 4) throw UsageError{QStringLiteral("set-ip takes IP MASK GATEWAY DNS")};
        typed = {pos[2], pos[3], pos[4], pos[5], a.value(QStringLiteral("--name"))};
        // The window's field checks, before anything is sent.
        const GatewayCommand probe = buildModifyIpMessage(typed, QStringLiteral("0"));
        // The probe's message is thrown away and only its error counts. The real message is built
        // after the scan with the gateway's MAC.
        if (!probe.ok()) throw Failure{ethErrorText(probe.error)};
    } else if (cmd == QLatin1String("set-name")) {
        if (argc != 1) throw UsageError{QStringLiteral("set-name takes NAME")};
        // The name is trimmed here and again when the real message is built, so the check and the
        // message see the same text.
        const GatewayCommand probe =
            buildModifyDevNameMessage(pos[2].trimmed(), QStringLiteral("0"));
        if (!probe.ok()) throw Failure{ethErrorText(probe.error)};
    } else {
        throw UsageError{QStringLiteral("unknown gw command '%1'").arg(cmd)};
    }
    // This runs after the command dispatch, so an unknown command is reported before a stray
    // --name.
    if (a.has(QStringLiteral("--name")) && cmd != QLatin1String("set-ip"))
        throw UsageError{QStringLiteral("--name goes with set-ip")};

    const QString adapter = validAdapter(a);
    // Without --adapter, the socket is bound on the local address the system routes toward the
    // gateway.
    ManagementLink management(adapter.isEmpty() ? routeAdapter(addr) : adapter);
    EthLink &link = management.link;
    QString failure;
    // --timeout and --disc-port are read again here. The port is read once more for the send, with
    // the same defaults and bounds.
    const QList<GatewayRecord> records =
        discover(link, int(a.integer(QStringLiteral("--timeout"), 8, 1, 3600)),
                 quint16(a.integer(QStringLiteral("--disc-port"), 55555, 1, 65535)), &failure);
    if (records.isEmpty()) throw Failure{failure};
    GatewayRecord record;
    // The first scanned record whose normalised address equals ADDR is taken. QList::value gives
    // an empty string for a missing index, which never matches the non-empty addr.
    for (const GatewayRecord &r : records)
        if (simplifyIpStr(r.value(0), false) == addr) {
            record = r;
            break;
        }
    // An empty record means that gateways answered but ADDR was not among them.
    if (record.isEmpty())
        throw Failure{QStringLiteral("gateway %1 did not answer the scan").arg(addr)};
    // As the window after choosing a gateway: with several listed, commands go to it alone.
    const QString target = commandAddressAfterScan(addr, int(records.size()));
    const quint16 port = quint16(a.integer(QStringLiteral("--disc-port"), 55555, 1, 65535));
    // This is the raw MAC field, which is empty if the record lacks it. Every command builder
    // addresses its message with it.
    const QString mac = record.value(5);
    const QString recordName = recordDevName(record);

    // Each command fills these in: the message, how long to wait for the reply, the success note,
    // and the prefix for any failure.
    GatewayCommand built;
    int waitS = 0;
    QString done;
    QString failPrefix;
    if (cmd == QLatin1String("led")) {
        // The LED request echoes the gateway's own scanned address, mask, gateway, DNS and name.
        built = buildSignalLedMessage(
            {record.value(0), record.value(1), record.value(2), record.value(3), recordName}, mac);
        waitS = GatewayProto::kSignalLedWaitS;
        done = QStringLiteral("LED of %1 flashing").arg(addr);
        failPrefix = QStringLiteral("LED request failed: ");
    } else if (cmd == QLatin1String("set-ip")) {
        // DHCP can only be judged from the scanned record, which is why this check waits until
        // after discovery rather than running with the field checks.
        if (!recordAllowsIpChange(record))
            throw Failure{QStringLiteral("%1 uses DHCP; its address cannot be set").arg(addr)};
        // Without --name, typed.name holds an empty value. The gateway's current name is put there
        // instead, so set-ip keeps it.
        if (!a.has(QStringLiteral("--name"))) typed.name = recordName;
        built = buildModifyIpMessage(typed, mac);
        waitS = GatewayProto::kModifyIpWaitS;
        done = QStringLiteral("IP settings of %1 changed; scan again in a moment").arg(addr);
        failPrefix = QStringLiteral("changing the IP settings failed: ");
    } else if (cmd == QLatin1String("set-name")) {
        built = buildModifyDevNameMessage(pos[2].trimmed(), mac);
        waitS = GatewayProto::kModifyNameWaitS;
        done = QStringLiteral("name of %1 changed; scan again in a moment").arg(addr);
        failPrefix = QStringLiteral("changing the name failed: ");
    } else {
        // Only the message is set for reboot, so 'built' keeps its default error and notice.
        built.message = buildRebootMessage(mac);
        waitS = GatewayProto::kRebootWaitS;
        done = QStringLiteral("reboot command sent: %1 is restarting").arg(addr);
        failPrefix = QStringLiteral("reboot failed: ");
    }
    if (!built.ok()) throw Failure{ethErrorText(built.error)};
    // A notice does not stop the command. It is only reported on stderr.
    if (built.notice) note(QStringLiteral("note: ") + ethErrorText(built.notice));

    QString error;
    // The command goes to 'target' on the discovery port, not to the raw ADDR.
    if (udp_send(link, built.message, target, port, &error) != UdpSocket::Status::Ok)
        throw Failure{failPrefix + error};
    try {
        // Only a reboot insists on a reply from ADDR itself. Its reply is judged by
        // decodeGatewayReply, while every other command's reply goes through acceptCommandReply.
        const QByteArray reply =
            awaitReply(link, waitS, cmd == QLatin1String("reboot") ? addr : QString());
        EthError why;
        if (cmd == QLatin1String("reboot") ? !decodeGatewayReply(reply, nullptr, &why)
                                           : !acceptCommandReply(reply, &why))
            throw Failure{ethErrorText(why)};
    } catch (const Failure &f) {
        throw Failure{failPrefix + f.message};
    }
    // Success is reported through note, and nothing is written to out().
    note(done);
    return 0;
}

int runUpgrade(const QStringList &args)
{
    const Args a(args, {"--adapter", "--blksize", "--timeout"}, {"--broadcast"});
    if (helpAsked(a, kUpgradeHelp)) return 0;
    if (a.positional().size() != 2) throw UsageError{QStringLiteral("upgrade takes ADDR and FILE")};
    // The address is normalised as in gw. An empty result is a usage error.
    const QString addr = simplifyIpStr(a.positional()[0], false);
    if (addr.isEmpty())
        throw UsageError{QStringLiteral("invalid gateway address '%1'").arg(a.positional()[0])};
    const QString path = a.positional()[1].trimmed();
    // Only the suffix is checked, and case matters: "fw.BIN" is rejected.
    if (!path.endsWith(QLatin1String(".bin")))
        throw Failure{QStringLiteral("%1: a firmware file name ends in .bin").arg(path)};
    // The range check lets values such as 256 through, so the exact set is tested next.
    const int blk = int(a.integer(QStringLiteral("--blksize"), 512, 128, 1024));
    if (blk != 128 && blk != 512 && blk != 1024)
        throw UsageError{QStringLiteral("--blksize takes 128, 512 or 1024")};
    // When --timeout is absent, the 0 default is what each call to up.waitSeconds receives.
    const qint64 timeoutS = a.integer(QStringLiteral("--timeout"), 0, 1, 3600);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure{QStringLiteral("%1: cannot open: %2").arg(path, file.errorString())};
    // The whole image is held in memory. An empty file is rejected before any socket is bound.
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) throw Failure{QStringLiteral("%1: the file is empty").arg(path)};

    const QString adapter = validAdapter(a);
    ManagementLink management(adapter.isEmpty() ? routeAdapter(addr) : adapter);
    EthLink &link = management.link;
    // With --broadcast, both the write request and every data packet go to 255.255.255.255.
    const QString target =
        a.has(QStringLiteral("--broadcast")) ? QStringLiteral("255.255.255.255") : addr;

    // 'up' decides every step of the transfer. The loop below only waits, hands each event to it,
    // and sends the packets it asks for.
    TftpUpload up(bytes, blk);
    QString error;
    // The write request carries the path as typed, trimmed, and the byte count. It is sent to the
    // TFTP port.
    if (udp_send(link, tftpWriteRequest(path, bytes.size()), target, Tftp::kPort, &error) !=
        UdpSocket::Status::Ok)
        throw Failure{QStringLiteral("upgrade failed: %1").arg(error)};

    // On a terminal, a redrawn bar is shown; otherwise only one summary line appears at the end.
    const bool tty = stderrIsTerminal();
    const qint64 startNs = monoNs();
    int shown = -1;
    const auto progress = [&](bool final) {
        const double s = double(monoNs() - startNs) / 1e9;
        // The byte count is derived from the percentage, multiplying before dividing in 64 bits.
        // For example, 50% of 200000 bytes is 100000 bytes. After 4 s that is about 24.4 KiB/s,
        // leaving about 4 s.
        const qint64 sent = qint64(up.progress()) * bytes.size() / 100;
        const double kibs = s > 0 ? double(sent) / 1024.0 / s : 0;
        const double left = kibs > 0 ? double(bytes.size() - sent) / 1024.0 / kibs : 0;
        if (tty) {
            // The bar is redrawn only when the percentage changes, except for the final call.
            if (up.progress() == shown && !final) return;
            shown = up.progress();
            // A 30-character bar: 50% gives 15 '#' and 15 spaces. The leading \r overwrites the
            // previous drawing on the same line.
            const int bar = up.progress() * 30 / 100;
            std::fprintf(stderr, "\r[%s%s] %3d%%  %7.1f KiB/s  %3.0f s left",
                         QByteArray(bar, '#').constData(), QByteArray(30 - bar, ' ').constData(),
                         up.progress(), kibs, left);
            if (final) std::fputc('\n', stderr);
            std::fflush(stderr);
        } else if (final) {
            note(QStringLiteral("%1 bytes in %2 s (%3 KiB/s)")
                     .arg(bytes.size())
                     .arg(s, 0, 'f', 1)
                     .arg(kibs, 0, 'f', 1));
        }
    };
    TftpUpload::Action act;
    for (;;) {
        // The wait length is chosen by the upload for its current state. Setting g_stop ends the
        // wait as Aborted.
        const SlicedWait w = udp_wait_sliced(link.g_udpSocket.get(), up.waitSeconds(timeoutS), [] {
            return g_stop ? QStringLiteral("x") : QString();
        });
        if (w.kind == SlicedWait::TimedOut) {
            act = up.onTimeout();
        } else if (w.kind == SlicedWait::Aborted) {
            act = up.onUserAbort();
        } else if (w.kind == SlicedWait::Error) {
            act = up.onSocketError(w.text, false);
        } else {
            UdpSocket::Datagram d;
            const UdpSocket::Status s = link.g_udpSocket->recvFrom(link.g_rcvBufSize, &d, &error);
            // The WouldBlock flag lets the upload treat a spurious wakeup differently from a real
            // socket error.
            if (s == UdpSocket::Status::Ok)
                act = up.onDatagram(d.addressText(), d.port, d.data);
            else
                act = up.onSocketError(error, s == UdpSocket::Status::WouldBlock);
        }
        // Only SendData actions transmit. They go to 'target' on the port the action names, and
        // progress is updated only after a successful send.
        if (act.kind == TftpUpload::ActionKind::SendData) {
            const UdpSocket::Status s =
                link.g_udpSocket->sendTo(act.packet, target, act.port, &error);
            // A failed send replaces the action, so the Finished/Failed test below sees the
            // upload's verdict on that error.
            if (s != UdpSocket::Status::Ok)
                act = up.onSocketError(error, s == UdpSocket::Status::WouldBlock);
            else
                progress(false);
        }
        // Every other action kind loops back to wait for the next event.
        if (act.kind == TftpUpload::ActionKind::Finished ||
            act.kind == TftpUpload::ActionKind::Failed)
            break;
    }
    if (act.kind == TftpUpload::ActionKind::Finished) {
        progress(true);
        return 0;
    }
    // This ends a partly drawn bar line, so that the error message starts on a fresh line.
    if (tty && shown >= 0) std::fputc('\n', stderr);
    QString why;
    switch (act.result) {
    case TftpUpload::TimedOut:
        why = QStringLiteral("no reply (timed out)");
        break;
    case TftpUpload::UserAborted:
        why = QStringLiteral("interrupted");
        break;
    default:
        why = ethErrorText(act.error);
        break;
    }
    // The message takes the form "upgrade failed at 42%: no reply (timed out)".
    throw Failure{QStringLiteral("upgrade failed at %1%: %2").arg(up.progress()).arg(why)};
}

} // namespace cli
