/*
 * Owns the life of the gateway link's UDP socket and the traffic on it. my_socket_init creates,
 * binds and sizes the socket that the link then holds, and the NIC, address and first-show helpers
 * rebind through it. read_from_net is the receive worker's step: it drains datagrams from the
 * allowed device into one RecvQueue item and reports kernel drops, keeping UdpReceiveState between
 * calls. udp_send and send_to_net send, while the sliced waits serve the dialog's discovery scans
 * and command replies, offering a stop check after each empty second.
 */
#include "core/eth/UdpEndpoint.h"

#include "core/eth/EthAddress.h"
#include "core/eth/EthFrameCodec.h"
#include "platform/AdapterList.h"
#include "platform/Diag.h"
#include "core/settings/GClass.h"
#include "core/recv/RecvQueue.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <memory>

namespace
{

const QString kWildcard = QStringLiteral("0.0.0.0");

// The bind failures' diagnostic lines, fixed texts that logs are read for (UTF-8): not
// window texts.
constexpr char kBindFailedDiag1[] =
    "\xE7\xBD\x91\xE7\xBB\x9C\xE5\x88\x9D\xE5\xA7\x8B\xE5\x8C\x96\xE9\x94\x99\xE8\xAF\xAF"
    "1: %1(%2): ";
constexpr char kBindFailedDiag2[] =
    "\xE7\xBD\x91\xE7\xBB\x9C\xE5\x88\x9D\xE5\xA7\x8B\xE5\x8C\x96\xE9\x94\x99\xE8\xAF\xAF"
    "2: %1(%2)";

// Binds 'socket' and describes a failure the way the diagnostic lines want it.
bool bindChecked(UdpSocket &socket, const QString &address, int port, QString *error)
{
    // bind takes a quint16, so the range is checked first; a port of 70000 would otherwise wrap to
    // another port.
    if (port < 0 || port > 65535) {
        *error = QStringLiteral("port %1 out of range 0-65535").arg(port);
        return false;
    }
    return socket.bind(address, quint16(port), error);
}

} // namespace

// Returns 0 when bound to the asked port, -1 when only the fallback bind to port 0 worked, -2 when
// both binds failed, and -3 when the socket could not be created or set up. On -3 the link is left
// without a socket; on -1 and -2 the socket is stored, but g_connected is 0 and the local address
// is cleared.
int my_socket_init(EthLink &link, const QString &local_ip, int port, int sndBufSizeMin,
                   int rcvBufSizeMin, QString *setupError)
{
    diagLine(QStringLiteral("my_socket_init: %1:%2").arg(local_ip).arg(port));
    // The old socket is released first, so rebinding to the same port is not blocked by it.
    link.g_udpSocket.reset();
    // An empty local address binds the wildcard.
    const QString address = local_ip.isEmpty() ? kWildcard : local_ip;

    auto setupFailed = [&](const QString &error) {
        diagLine(QStringLiteral("my_socket_init: %1").arg(error));
        if (setupError) *setupError = error;
        link.g_udpSocket.reset();
        link.g_rcvBufSize = 0;
        link.g_connected = 0;
        return -3;
    };

    auto socket = std::make_unique<UdpSocket>();
    QString error;
    if (!socket->open(&error)) return setupFailed(error);

    int result = 0;
    if (!bindChecked(*socket, address, port, &error)) {
        result = -1;
        diagLine(QString::fromUtf8(kBindFailedDiag1).arg(address).arg(port) + error);
        // The fallback bind to port 0 is tried only when a real port was asked for.
        if (port != 0 && !bindChecked(*socket, address, 0, &error)) {
            diagLine(QString::fromUtf8(kBindFailedDiag2).arg(address).arg(port) + error);
            result = -2;
        }
    }

    // Options after the bind, so a new socket never shares a port that another one holds.
    if (!socket->setNonBlocking(true, &error) || !socket->setBroadcast(true, &error) ||
        !socket->setReuseAddress(true, &error))
        return setupFailed(error);

    // A negative size means the query failed, which counts as a setup failure.
    const int sndBuf = socket->sendBufferSize(&error);
    if (sndBuf < 0) return setupFailed(error);
    if (sndBuf < sndBufSizeMin && !socket->setSendBufferSize(sndBufSizeMin, &error))
        return setupFailed(error);
    int rcvBuf = socket->receiveBufferSize(&error);
    if (rcvBuf < 0) return setupFailed(error);
    // When the buffer is raised, the minimum is recorded instead of asking again, and that
    // recorded size later bounds each datagram read.
    if (rcvBuf < rcvBufSizeMin) {
        if (!socket->setReceiveBufferSize(rcvBufSizeMin, &error)) return setupFailed(error);
        rcvBuf = rcvBufSizeMin;
    }

    // Beyond the minimum: a burst of small datagrams at the bus limit overflows the default
    // buffer (about 90 datagrams) within milliseconds. g_rcvBufSize keeps the size the
    // minimum rule gave: it bounds one datagram, not the queue.
    raiseReceiveBufferForReceiving(socket.get());

    link.g_udpSocket = std::move(socket);
    link.g_rcvBufSize = rcvBuf;
    if (result == 0) {
        link.g_connected = 1;
        // The wildcard is stored as an empty local address, which read_from_net's address check
        // then skips.
        link.settings.g_local_ip = address == kWildcard ? QString() : address;
    } else {
        link.g_connected = 0;
        link.settings.g_local_ip.clear();
    }
    return result;
}

void udp_clear_recv_buffer(UdpSocket *socket)
{
    if (!socket) return;
    // Discards without blocking until nothing is readable, stopping at the first discard that does
    // not succeed.
    while (socket->waitReadable(0) > 0) {
        if (socket->discardOne() != UdpSocket::Status::Ok) break;
    }
}

bool udp_clear_send_buffer(UdpSocket *socket)
{
    if (!socket) return true;
    QString error;
    if (socket->flushSendQueue(&error)) return true;
    diagLine(QStringLiteral("udp_clear_send_buffer: ") + error);
    return false;
}

void setDeviceIP(EthLink &link, const QString &deviceIP)
{
    link.g_deviceIP = deviceIP;
    // The filter is atomic because the receive worker reads it on its own thread (read_from_net,
    // deviceIPFilter) with acquire ordering.
    link.g_deviceFilter.store(ipv4FromText(deviceIP), std::memory_order_release);
}

quint32 deviceIPFilter(const EthLink &link)
{
    return link.g_deviceFilter.load(std::memory_order_acquire);
}

namespace
{

// Per read step: at most this many datagrams, so the worker comes back to its flags and the
// consumer gets items of a bounded size.
constexpr int kMaxDatagramsPerRead = 4096;
// receiveMany is asked for this many datagrams per call; a shorter batch means the socket is
// drained.
constexpr int kBatchSize = 64;
// The local address is checked against the host's addresses at most once every 500 ms.
constexpr int kAddressCheckMs = 500;

bool pushFailure(RecvQueue &queue, UdpReceiveState &st, const QString &reason)
{
    // Only the first failure of a run is queued. st.failed is cleared by a successful receive
    // while the address is present, or when the address comes back. Returns false when already
    // failed or when the queue refuses the item.
    if (st.failed) return false;
    st.failed = true;
    diagLine(QStringLiteral("receive: %1").arg(reason));
    return queue.tryPush(RecvItem{QByteArray(), reason, {}, recvClockNs(), 0});
}

void reportDrops(UdpSocket &socket, RecvQueue &queue, const UdpReceiveState &st)
{
    // The base comes from restart and is -1 when no socket was there.
    const qint64 base = st.dropBase.load(std::memory_order_acquire);
    const qint64 now = socket.dropCount();
    // A negative count means the platform reports no drop counter, so the queue is told drops are
    // uncounted.
    if (now < 0) {
        queue.setKernelDropsUncounted();
        return;
    }
    if (base < 0 || now < base) return;
    const qint64 datagrams = now - base;
    // Dropped datagrams are never seen; their frames are known only when every datagram of
    // the run held the same whole number of records.
    const bool known = st.datagramSize > 0 && st.datagramSize % kEthRecordSize == 0;
    // Example: 10 dropped datagrams of 4 records each give 40 frames. With mixed sizes
    // (datagramSize -1) the frames are set to the datagram count and flagged as not known.
    const qint64 frames = known ? datagrams * (st.datagramSize / kEthRecordSize) : datagrams;
    queue.setKernelDrops(datagrams, frames, known);
}

} // namespace

void UdpReceiveState::restart(UdpSocket *socket)
{
    // restart only stores the base and raises the flag; read_from_net consumes the flag with
    // exchange, so the reset happens once, on the reading thread.
    dropBase.store(socket ? socket->dropCount() : -1, std::memory_order_release);
    restarted.store(true, std::memory_order_release);
}

int raiseReceiveBufferForReceiving(UdpSocket *socket)
{
    if (!socket) return -1;
    QString error;
    // The granted size may be below the size asked for; a negative result is a failure. Both are
    // only logged.
    const int granted = socket->raiseReceiveBuffer(kReceiveBufferWanted, &error);
    if (granted < 0)
        diagLine(QStringLiteral("receive buffer: %1").arg(error));
    else
        diagLine(QStringLiteral("receive buffer: asked %1 bytes, granted %2")
                     .arg(kReceiveBufferWanted)
                     .arg(granted));
    return granted;
}

int read_from_net(EthLink &link, RecvQueue &queue, UdpReceiveState *state)
{
    // Callers passing null share one state per thread.
    thread_local UdpReceiveState ownState;
    UdpReceiveState &st = state ? *state : ownState;
    if (st.restarted.exchange(false, std::memory_order_acq_rel)) {
        st.datagramSize = 0;
        st.failed = false;
        st.addressGone = false;
    }
    UdpSocket *socket = link.g_udpSocket.get();
    if (!socket || !socket->isOpen()) {
        // Without an open socket the step sleeps, so the worker loop does not spin.
        QThread::msleep(UdpEndpoint::kIdleWaitMs);
        return 0;
    }

    // A bound address that the host no longer has receives nothing: say so once.
    const qint64 nowMs = recvClockNs() / 1000000;
    if (st.lastAddressCheckMs < 0 || nowMs - st.lastAddressCheckMs >= kAddressCheckMs) {
        st.lastAddressCheckMs = nowMs;
        const quint32 local = ipv4FromText(link.settings.g_local_ip);
        // An address of 0, from the wildcard or an empty text, never counts as gone.
        const bool gone = local != 0 && !hasLocalAddress(local);
        int queued = 0;
        if (gone && !st.addressGone)
            queued = pushFailure(queue, st, socketErrorText(EADDRNOTAVAIL)) ? 1 : 0;
        else if (!gone && st.addressGone)
            st.failed = false;
        st.addressGone = gone;
        // Returning 1 lets the consumer take the failure item before any read.
        if (queued) return queued;
    }

    // maxLen is the recorded buffer size, or kBufSizeMin when none is recorded, clamped to 1 to
    // 65536.
    const int maxLen =
        std::clamp(link.g_rcvBufSize > 0 ? link.g_rcvBufSize : UdpEndpoint::kBufSizeMin, 1, 65536);
    // Returns at once when a datagram waits; otherwise this is the worker's idle pause.
    socket->waitReadable(UdpEndpoint::kIdleWaitMs);
    // The filter is read once per step, so a change takes effect on the next call.
    const quint32 filter = link.g_deviceFilter.load(std::memory_order_acquire);
    RecvItem item;
    int seen = 0;
    while (seen < kMaxDatagramsPerRead) {
        QString error;
        const UdpSocket::Status status = socket->receiveMany(maxLen, kBatchSize, &st.batch, &error);
        if (status == UdpSocket::Status::WouldBlock) break;
        if (status == UdpSocket::Status::Error) {
            int queued = 0;
            // Bytes already gathered are queued before the failure item, so they are not lost.
            if (!item.bytes.isEmpty()) queued = queue.tryPush(std::move(item)) ? 1 : 0;
            if (pushFailure(queue, st, error)) queued = 1;
            // A lasting failure must not spin the thread.
            QThread::msleep(UdpEndpoint::kIdleWaitMs);
            return queued;
        }
        // A successful receive ends a failure run, unless the bound address is gone.
        if (!st.addressGone) st.failed = false;
        // The item's arrival time is the time of its first successful batch.
        if (item.arrivalNs < 0) item.arrivalNs = recvClockNs();
        for (const UdpSocket::Batch::Entry &e : st.batch.entries) {
            ++seen;
            // Filtered datagrams still count toward the per-step cap, but not toward the datagram
            // size or the item.
            if (filter != 0 && e.address != filter) continue;
            // datagramSize is 0 while unknown, then the first size, then -1 once the sizes differ,
            // and stays so until a restart. Example: 32, 32, 48 gives -1.
            if (st.datagramSize == 0)
                st.datagramSize = e.size;
            else if (st.datagramSize != e.size)
                st.datagramSize = -1;
            item.bytes.append(e.data, e.size);
            item.ends.push_back(int(item.bytes.size()));
            // frameHint uses integer division, so a partial record adds nothing.
            item.frameHint += e.size / kEthRecordSize;
        }
        if (int(st.batch.entries.size()) < kBatchSize) break;
    }
    reportDrops(*socket, queue, st);
    if (item.bytes.isEmpty() && item.ends.empty()) return 0;
    // EthSession::poll and other readers take an empty ends list as a single datagram spanning all
    // the bytes.
    if (item.ends.size() == 1) item.ends.clear(); // one datagram: the bytes are the datagram
    // The item may be merged into the queued one according to the receive-time setting; 1 means
    // the queue took it.
    return queue.pushOrMerge(std::move(item), recvMergeAbove(link.settings.g_RecvTimeMs.load()))
               ? 1
               : 0;
}

UdpSocket::Status udp_send(EthLink &link, const QByteArray &data, const QString &address,
                           quint16 port, QString *error)
{
    UdpSocket *socket = link.g_udpSocket.get();
    if (!socket || !socket->isOpen()) {
        // With no open socket the call fails with the EBADF text and sends nothing.
        if (error) *error = socketErrorText(EBADF);
        return UdpSocket::Status::Error;
    }
    return socket->sendTo(data, address, port, error);
}

int send_to_net(EthLink &link, const QByteArray &sendData,
                const std::function<void(const EthError &)> &showError)
{
    auto show = [&](const EthError &e) {
        if (showError) showError(e);
    };
    QString error;
    UdpSocket::Status status;
    const quint32 address = ipv4FromText(link.g_deviceIP);
    // A device address that does not parse (0), or a monitor port outside 0 to 65535, fails with
    // the EDESTADDRREQ text before the socket is touched.
    if (address == 0 || link.settings.g_monit_port < 0 || link.settings.g_monit_port > 65535) {
        error = socketErrorText(EDESTADDRREQ);
        status = UdpSocket::Status::Error;
    } else if (!link.g_udpSocket || !link.g_udpSocket->isOpen()) {
        error = socketErrorText(EBADF);
        status = UdpSocket::Status::Error;
    } else {
        status = link.g_udpSocket->sendTo(sendData, address, quint16(link.settings.g_monit_port),
                                          &error);
    }
    // 0 means sent, -1 means the socket would block (reported as SendTimedOut), and -2 means any
    // other error.
    switch (status) {
    case UdpSocket::Status::Ok:
        return 0;
    case UdpSocket::Status::WouldBlock:
        show(EthError{EthErrc::SendTimedOut});
        return -1;
    case UdpSocket::Status::Error:
        break;
    }
    show(ethSystemError(error));
    return -2;
}

SetIpPortResult set_ip_port(EthLink &link, const QStringList &serverAddr_list,
                            const QString &strPort)
{
    SetIpPortResult r;
    // An empty list, an empty first entry or an address that cannot be parsed returns with taken
    // false and the link unchanged.
    if (serverAddr_list.isEmpty() || serverAddr_list.first().isEmpty()) return r;
    const QString deviceIP = simplifyIpStr(serverAddr_list.first(), false);
    if (deviceIP.isEmpty()) return r;
    r.taken = true;
    r.deviceIP = deviceIP;
    r.portText = strPort;
    setDeviceIP(link, deviceIP);
    // An empty, non-numeric or zero port changes only the device address; the socket stays as it
    // is.
    if (!strPort.isEmpty()) {
        bool ok = false;
        const int port = strPort.toInt(&ok);
        if (ok && port != 0) {
            // Rebinds on the current local address; a fallback bind (-1) also counts as
            // BindFailed.
            r.bindResult = my_socket_init(link, link.settings.g_local_ip, port);
            if (r.bindResult < 0) r.error = EthError{EthErrc::BindFailed};
        }
    }
    return r;
}

QString nicEntryAddress(const QString &entryText)
{
    // The address is the first space-separated word of the list entry.
    const QStringList words = entryText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) return QString();
    return simplifyIpStr(words.first(), false);
}

NicSelection selectNic(EthLink &link, const QString &entryText)
{
    NicSelection s;
    s.address = nicEntryAddress(entryText);
    // Binds port 0 on the chosen adapter, or on the wildcard when no address could be parsed.
    s.bindResult = my_socket_init(link, s.address.isEmpty() ? kWildcard : s.address, 0);
    if (s.bindResult < 0) s.error = EthError{EthErrc::BindFailed};
    // Commands are enabled only when the bind fully succeeded and an adapter address was parsed.
    s.commandsEnabled = link.g_connected == 1 && !s.address.isEmpty();
    return s;
}

void bindOnFirstShow(EthLink &link)
{
    my_socket_init(link, link.settings.g_local_ip.isEmpty() ? kWildcard : link.settings.g_local_ip,
                   UdpEndpoint::kFirstShowPort);
}

SlicedWait udp_wait_sliced(UdpSocket *socket, int seconds,
                           const std::function<QString()> &afterEmptySlice)
{
    SlicedWait w;
    if (seconds < 1) return w;
    if (!socket) {
        w.kind = SlicedWait::Error;
        w.text = socketErrorText(EBADF);
        return w;
    }
    // One-second slices. Example: seconds 3 gives up to three waits, with afterEmptySlice called
    // after the first two empty slices but not after the last.
    for (int slice = 1; slice <= seconds; ++slice) {
        QString error;
        const int r = socket->waitReadable(1000, &error);
        if (r > 0) return w;
        if (r < 0) {
            w.kind = SlicedWait::Error;
            w.text = error;
            return w;
        }
        if (slice < seconds && afterEmptySlice) {
            const QString stop = afterEmptySlice();
            // Any non-empty text from the callback stops the wait and is kept as the reason.
            if (!stop.isEmpty()) {
                w.kind = SlicedWait::Aborted;
                w.text = stop;
                return w;
            }
        }
    }
    w.kind = SlicedWait::TimedOut;
    return w;
}

EthError SlicedWait::error() const
{
    // Readable maps to no error; the other kinds map to their own codes, Aborted keeping the stop
    // text.
    switch (kind) {
    case Readable:
        break;
    case TimedOut:
        return EthError{EthErrc::WaitTimedOut};
    case Aborted:
        return EthError{EthErrc::WaitStopped, 0, 0, 0, text};
    case Error:
        return ethSystemError(text);
    }
    return EthError{};
}

namespace
{
// Waits up to 'seconds' (in slices, see udp_wait_sliced) for the next datagram and reads it,
// with its diagnostic line. A wake-up without a datagram waits again. Returns no error on
// success.
EthError nextDatagram(UdpSocket *socket, int maxLen, int seconds,
                      const std::function<QString()> &afterEmptySlice,
                      UdpSocket::Datagram *datagram)
{
    if (!socket) return ethSystemError(socketErrorText(EBADF));
    // A wake-up that then would block starts a full new wait.
    for (;;) {
        const SlicedWait w = udp_wait_sliced(socket, seconds, afterEmptySlice);
        if (w.kind != SlicedWait::Readable) return w.error();
        QString error;
        const UdpSocket::Status s =
            socket->recvFrom(maxLen > 0 ? maxLen : UdpEndpoint::kBufSizeMin, datagram, &error);
        if (s == UdpSocket::Status::WouldBlock) continue;
        if (s != UdpSocket::Status::Ok) return ethSystemError(error);
        // Each received datagram is logged with its source and its bytes in hex.
        diagLine(QStringLiteral("recv %1:%2 %3")
                     .arg(datagram->addressText())
                     .arg(datagram->port)
                     .arg(QString::fromLatin1(datagram->data.toHex(' '))));
        return EthError{};
    }
}
} // namespace

void collectDiscoveryReplies(DiscoveryScan &scan, UdpSocket *socket, int maxLen,
                             const std::function<QString()> &afterEmptySlice, int firstWaitS,
                             const std::function<void(DiscoveryScan::Outcome)> &onOutcome)
{
    bool first = true;
    while (!scan.finished()) {
        // The first wait uses firstWaitS when positive; later waits, and the first when firstWaitS
        // is 0 or less, ask the scan.
        const int wait = first && firstWaitS > 0 ? firstWaitS : scan.waitSeconds();
        first = false;
        UdpSocket::Datagram datagram;
        // Any wait or receive failure goes to the scan and ends collection, timeouts included.
        if (const EthError e = nextDatagram(socket, maxLen, wait, afterEmptySlice, &datagram)) {
            scan.onFailure(e);
            return;
        }
        const DiscoveryScan::Outcome outcome = scan.onReply(datagram.data);
        if (onOutcome) onOutcome(outcome);
    }
}

bool awaitCommandReply(UdpSocket *socket, int maxLen, int seconds, const QString &from,
                       const std::function<QString()> &afterEmptySlice, QByteArray *reply,
                       EthError *failure)
{
    for (;;) {
        UdpSocket::Datagram d;
        if (const EthError e = nextDatagram(socket, maxLen, seconds, afterEmptySlice, &d)) {
            *failure = e;
            return false;
        }
        // Replies from another address are skipped and the full wait starts again, so the total
        // wait can exceed 'seconds'.
        if (!from.isEmpty() && d.addressText() != from) continue;
        *reply = d.data;
        return true;
    }
}
