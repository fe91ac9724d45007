#pragma once

#include "core/eth/DiscoveryScan.h"
#include "core/eth/EthError.h"
#include "core/eth/EthLink.h"
#include "platform/UdpSocket.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class RecvQueue;

// The UDP endpoint of the Ethernet front end: the one socket of an EthLink, its binds, the
// receive worker's read step and the frame send. Everything but read_from_net runs on the
// GUI thread.

namespace UdpEndpoint
{
inline constexpr int kBufSizeMin = 40960;
inline constexpr quint16 kFirstShowPort = 56789;
inline constexpr int kDiscardMaxLen = 65507;
// Longest the worker's read step waits when nothing is waiting; well below the 100 ms for
// which the main window waits for the worker at close. Each wake-up of an idle worker costs
// a little, and on a busy machine a 10 ms pace alone took 1 % of a core.
inline constexpr int kIdleWaitMs = 40;
} // namespace UdpEndpoint

// Closes link.g_udpSocket, opens a new socket bound to local_ip:port and stores it with its
// receive buffer size in link.g_udpSocket / link.g_rcvBufSize. Returns 0 when bound as asked; -1
// when that bind failed (a non-zero port is then replaced by a free one on the same address);
// -2 when that second bind failed too (the socket stays unbound). g_connected and g_local_ip
// (in link.settings) follow the result. -3: the socket could not be created or configured;
// 'setupError' gets the reason, g_udpSocket is left empty and g_connected 0.
int my_socket_init(EthLink &link, const QString &local_ip = QStringLiteral("0.0.0.0"), int port = 0,
                   int sndBufSizeMin = UdpEndpoint::kBufSizeMin,
                   int rcvBufSizeMin = UdpEndpoint::kBufSizeMin, QString *setupError = nullptr);

// Drops every datagram already waiting; a socket error ends it silently.
void udp_clear_recv_buffer(UdpSocket *socket);
// Linux has no request that empties a socket's send queue: nothing to do.
bool udp_clear_send_buffer(UdpSocket *socket);

// Sets link.g_deviceIP and the link's sender filter for its receive worker together; use it
// for every change of the current gateway.
void setDeviceIP(EthLink &link, const QString &deviceIP);
// The worker's copy of the current gateway's address (host order), 0 when none is chosen.
quint32 deviceIPFilter(const EthLink &link);

// Receive-side state of the worker's read step. The GUI thread calls restart() while the
// worker is not reading (receive start, table clear); everything else is the worker's.
struct UdpReceiveState {
    void restart(UdpSocket *socket);

    std::atomic<qint64> dropBase{-1}; // the socket's drop count at the restart
    std::atomic<bool> restarted{false};
    // Worker only.
    UdpSocket::Batch batch;
    int datagramSize = 0; // size of every datagram so far; -1 when they differ
    bool failed = false;  // a failure was reported; not again until it clears
    bool addressGone = false;
    qint64 lastAddressCheckMs = -1;
};

// The worker's read step: every datagram waiting from the current gateway (others are
// dropped), as one item, into 'queue'; an error item with the reason once per failure
// (a socket error, or the bound local address gone from the host). Returns 1 when it queued
// an item. Waits at most a few milliseconds when nothing is waiting. Also reports the
// socket's drops to the queue. Without a state, a per-thread one is used.
int read_from_net(EthLink &link, RecvQueue &queue, UdpReceiveState *state = nullptr);

// Asks the system for a large receive buffer for 'socket', so a burst at the bus limit is
// held while the worker is off the processor; writes what was granted to the diagnostic
// line and returns it (-1 on failure).
int raiseReceiveBufferForReceiving(UdpSocket *socket);
inline constexpr int kReceiveBufferWanted = 8 * 1024 * 1024;

// Sends one datagram to (g_deviceIP, g_monit_port). 0 sent; -1 the send would block
// (SendTimedOut shown); -2 any other failure (the system's error shown).
int send_to_net(EthLink &link, const QByteArray &sendData,
                const std::function<void(const EthError &)> &showError);

// Sends one datagram from the current socket; a missing socket is an error.
UdpSocket::Status udp_send(EthLink &link, const QByteArray &data, const QString &address,
                           quint16 port, QString *error);

// Making a gateway current. The window writes deviceIP into editDeviceIP and portText into
// editDevicePort (with editDeviceIP's signals blocked), and shows 'message' when not empty.
struct SetIpPortResult {
    bool taken = false;
    QString deviceIP;
    QString portText;
    int bindResult = 0; // of the bind at the port, when one was made
    EthError error;     // BindFailed, to be shown, when that bind failed
};
SetIpPortResult set_ip_port(EthLink &link, const QStringList &serverAddr_list,
                            const QString &strPort);

// The adapter combo's selection step for the text of the entry that became current.
struct NicSelection {
    QString address; // empty for the first entry or an unusable text
    int bindResult = 0;
    EthError error;               // BindFailed, shown on the dialog's bar
    bool commandsEnabled = false; // btnRefreshDevList and btnBootMode
};
QString nicEntryAddress(const QString &entryText);
NicSelection selectNic(EthLink &link, const QString &entryText);

// The gateway dialog's first showing: g_local_ip (or the wildcard address) at port 56789;
// the outcome is deliberately not reported.
void bindOnFirstShow(EthLink &link);

// Waits up to 'seconds' one-second slices for the socket to become readable. After each empty
// slice but the last, 'afterEmptySlice' runs (pending GUI events, Escape); a non-empty text
// from it ends the wait as Aborted with that text. Below 1 second there is no wait at all:
// Readable is returned and the caller's receive finds out.
struct SlicedWait {
    enum Kind { Readable, TimedOut, Aborted, Error } kind = Readable;
    QString text; // Aborted: the hook's text; Error: the platform's error text
    // WaitTimedOut, WaitStopped or System; None when Readable.
    EthError error() const;
};
SlicedWait udp_wait_sliced(UdpSocket *socket, int seconds,
                           const std::function<QString()> &afterEmptySlice = {});

// The replies of one gateway scan, for the gateway dialog and the command line alike: waits
// for each reply as 'scan' says ('firstWaitS' > 0 replaces the first wait) through
// udp_wait_sliced, and feeds 'scan' every datagram, or the failed wait or receive that ends
// it. A wake-up without a datagram waits again. 'onOutcome' sees the outcome of each
// datagram.
void collectDiscoveryReplies(DiscoveryScan &scan, UdpSocket *socket, int maxLen,
                             const std::function<QString()> &afterEmptySlice = {},
                             int firstWaitS = 0,
                             const std::function<void(DiscoveryScan::Outcome)> &onOutcome = {});

// The reply to a management command, for the gateway dialog and the command line alike: the
// first datagram within 'seconds' (waited for through udp_wait_sliced), or the first from
// 'from' when that is not empty (others are dropped and the wait starts again). A wake-up
// without a datagram waits again. False with 'failure' when the wait or the receive failed.
bool awaitCommandReply(UdpSocket *socket, int maxLen, int seconds, const QString &from,
                       const std::function<QString()> &afterEmptySlice, QByteArray *reply,
                       EthError *failure);
