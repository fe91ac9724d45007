/*
 * Simulates one Ethernet gateway with two UDP sockets bound to its own address: a management
 * socket that answers discovery and management texts, and a monitor socket that decodes incoming
 * frame records and sends paced frame streams. The constructor derives a default identity from the
 * address, configure() overrides identity and reply behaviour, and bind() must run before any
 * socket work because it opens both sockets and registers onMgmt and onMon with the loop.
 * Management datagrams pass through handleMgmt to discoveryReply or handleManagement, and every
 * answer leaves through reply(), optionally delayed. The one Stream record is driven by loop
 * timers through streamStep, streamResume, stallStream, endStall and finishStream, so at most one
 * stream runs per gateway.
 */
#include "EthGateway.h"

#include "EthWire.h"
#include "SimOut.h"

#include <QRegularExpression>

#include <cerrno>

#include <poll.h>
#include <unistd.h>

// Compared byte for byte in handleMgmt; any other datagram goes to management parsing instead.
static const char kDiscoveryRequest[] = "HELLO_MODBUS_MQTT_GATEWAY-END";

EthGateway::EthGateway(SimLoop &loop, uint32_t ip) : m_loop(loop), m_ip(ip)
{
    SockAddr a;
    a.ip = ip;
    m_id.ip = a.ipText();
    m_id.mask = "255.255.255.0";
    SockAddr router;
    router.ip = (ip & 0xFFFFFF00u) | 1u;
    m_id.gw = router.ipText();
    m_id.dns = router.ipText();
    m_id.dhcp = "STATIC";
    // The last MAC group is the address's last octet padded to three digits, so .37 gives "037"
    // and gateways on one /24 get distinct MACs.
    m_id.mac = "004.124.022.014.002." + QByteArray::number(ip & 0xFF).rightJustified(3, '0');
    m_id.ver = "V2.1";
    m_id.name = "gw" + QByteArray::number(ip & 0xFF);
}

EthGateway::~EthGateway()
{
    // Pending stream timers capture this, so they are cancelled before the gateway goes away.
    for (int t : {m_stream.timer, m_stream.stallTimer}) {
        if (t) m_loop.cancel(t);
    }
    // Both descriptors stay -1 until bind succeeds, so only opened sockets are unwatched and
    // closed.
    for (int fd : {m_mgmtFd, m_monFd}) {
        if (fd >= 0) {
            m_loop.unwatchFd(fd);
            ::close(fd);
        }
    }
}

const QList<QByteArray> &EthGateway::configKeys()
{
    // EthSim passes this list to allowOnly for both --gw and the gw command.
    static const QList<QByteArray> k = {
        "ip",        "mask",     "gw",         "dns",          "dhcp",        "mac",
        "ver",       "name",     "disc",       "disc-delay",   "disc-text",   "reply",
        "reply-led", "reply-ip", "reply-name", "reply-reboot", "reply-delay", "loopback"};
    return k;
}

bool EthGateway::configure(SimArgs &a)
{
    // Identity texts are sent as given, so a test can also hand out odd forms.
    if (a.has("mask")) m_id.mask = a.str("mask");
    if (a.has("gw")) m_id.gw = a.str("gw");
    if (a.has("dns")) m_id.dns = a.str("dns");
    if (a.has("dhcp")) m_id.dhcp = a.str("dhcp");
    if (a.has("mac")) m_id.mac = a.str("mac");
    if (a.has("ver")) m_id.ver = a.str("ver");
    if (a.has("name")) m_id.name = a.str("name");
    // Each value falls back to the current one, so a later gw command changes only the keys it
    // names.
    m_disc = a.choice("disc", m_disc, {"normal", "silent", "twice", "hello", "seven", "noend"});
    m_discDelayMs = a.real("disc-delay", m_discDelayMs, 0, 600000);
    if (a.has("disc-text")) m_discText = a.str("disc-text");
    const QList<QByteArray> modes = {"ok", "fail", "none"};
    // A plain reply= clears the per-kind overrides and stores the default under the "" key; the
    // reply-KIND keys are read afterwards, so "reply=fail reply-led=ok" fails everything but LED
    // commands.
    if (a.has("reply")) {
        m_replyMode.clear();
        m_replyMode.insert("", a.choice("reply", "ok", modes));
    }
    for (const char *kind : {"led", "ip", "name", "reboot"}) {
        const QByteArray key = QByteArray("reply-") + kind;
        if (a.has(key.constData()))
            m_replyMode.insert(kind, a.choice(key.constData(), "ok", modes));
    }
    m_replyDelayMs = a.real("reply-delay", m_replyDelayMs, 0, 600000);
    m_loopback = a.flag("loopback", m_loopback);
    return a.ok();
}

// If the monitor bind fails the management socket stays open and unwatched until the destructor
// closes it.
bool EthGateway::bind(uint16_t discPort, uint16_t monPort, QByteArray *error)
{
    SockAddr a;
    a.ip = m_ip;
    a.port = discPort;
    m_mgmtFd = udpBind(a, error);
    if (m_mgmtFd < 0) return false;
    a.port = monPort;
    m_monFd = udpBind(a, error);
    if (m_monFd < 0) return false;
    // The monitor port is read back from the socket rather than taken from monPort, so it stays
    // correct when the system chooses the port; it is the default port for to= and for
    // monitorDestination.
    m_monPort = udpLocal(m_monFd).port;
    m_loop.watchFd(m_mgmtFd, POLLIN, [this](short ev) { onMgmt(ev); });
    m_loop.watchFd(m_monFd, POLLIN, [this](short ev) { onMon(ev); });
    return true;
}

// ---- discovery and management -------------------------------------------------------

void EthGateway::onMgmt(short)
{
    QByteArray data;
    SockAddr from, to;
    // At most 64 datagrams per wake-up, so one busy socket cannot starve the loop; the rest wait
    // for the next poll.
    for (int i = 0; i < 64 && udpRecv(m_mgmtFd, &data, &from, &to); ++i)
        handleMgmt(data, from, to);
}

QByteArray EthGateway::discoveryReply() const
{
    if (!m_discText.isEmpty()) return m_discText;
    if (m_disc == "hello") return "HELLO";
    QByteArray t = "HELLO_PN-" + m_id.ip + '-' + m_id.mask + '-' + m_id.gw + '-' + m_id.dns;
    // "seven" stops after the DHCP field and still closes with END.
    if (m_disc == "seven") return t + '-' + m_id.dhcp + "-END";
    t += '-' + m_id.dhcp + '-' + m_id.mac;
    // The name is appended only after a version, so an empty ver drops the name as well.
    if (!m_id.ver.isEmpty()) {
        t += '-' + m_id.ver;
        if (!m_id.name.isEmpty()) t += '-' + m_id.name;
    }
    if (m_disc == "noend") return t;
    return t + "-END";
}

void EthGateway::reply(const QByteArray &text, const SockAddr &to, double delayMs)
{
    // text and to are captured by value, so a delayed send still has them after the caller's
    // arguments are gone.
    auto send = [this, text, to] {
        QByteArray err;
        if (udpSend(m_mgmtFd, text, to, &err))
            simEvent("reply gw=" + m_id.ip + " to=" + to.text() + " text=" + escapeText(text));
        else
            simEvent("send-error gw=" + m_id.ip + " " + err);
    };
    // With no delay the send happens before reply() returns.
    if (delayMs > 0)
        m_loop.after(delayMs, send);
    else
        send();
}

void EthGateway::handleMgmt(const QByteArray &data, const SockAddr &from, const SockAddr &to)
{
    ++m_mgmtRx;
    // Discovery datagrams count too, so monitorDestination can fall back to this sender before any
    // frame arrives.
    m_lastMgmtSender = from;
    if (data == kDiscoveryRequest) {
        simEvent("discovery gw=" + m_id.ip + " from=" + from.text() + " to=" + to.text());
        if (m_disc == "silent") return;
        const QByteArray text = discoveryReply();
        reply(text, from, m_discDelayMs);
        // "twice" queues a second identical reply 20 ms after the first.
        if (m_disc == "twice") reply(text, from, m_discDelayMs + 20);
        return;
    }
    handleManagement(data, from, to);
}

static const QRegularExpression &ledNamePattern()
{
    // A letter first, then letters, digits, underscores or dashes.
    static const QRegularExpression re("^[a-zA-Z]+[a-zA-Z0-9_\\-]*$");
    return re;
}

void EthGateway::handleManagement(const QByteArray &text, const SockAddr &from, const SockAddr &to)
{
    // Fields are read at their places even when the message is malformed, so a message
    // with this gateway's MAC gets a failure reply instead of silence.
    const QList<QByteArray> f = text.split('-');
    const QByteArray command = f.first();
    QByteArray kind = "unknown", why, name, mac;
    bool hasName = false;
    if (command == "SIGNAL_LED" || command == "MODIFY_IP_ADDRESS") {
        kind = command == "SIGNAL_LED" ? "led" : "ip";
        // Layout: command, four addresses, MAC, optional name, END, so seven fields when no name
        // is given.
        if (f.size() < 7) {
            why = "too-few-fields";
        } else {
            mac = f[5];
            // Stops at the first bad address and reports its 1-based index.
            for (int i = 1; i <= 4 && why.isEmpty(); ++i) {
                if (!EthWire::isThreeDigitIp(f[i])) why = "bad-address-" + QByteArray::number(i);
            }
            hasName = f.size() > 7;
            // The name is every field between the MAC and the last one, rejoined with dashes,
            // since a name may contain them: nine fields give f[6]-f[7]; seven give an empty name
            // with hasName false.
            name = f.mid(6, f.size() - 7).join('-');
            if (why.isEmpty() && hasName && kind == "led" &&
                !ledNamePattern().match(QString::fromUtf8(name)).hasMatch())
                why = "bad-name";
        }
    } else if (command == "MODIFY_DEV_NAME") {
        kind = "name";
        if (f.size() < 4) {
            why = "too-few-fields";
        } else {
            // Layout MODIFY_DEV_NAME-MAC-name-END, the name again taking all middle fields.
            mac = f[1];
            hasName = true;
            name = f.mid(2, f.size() - 3).join('-');
            for (char c : name) {
                // Any control character or DEL rejects the name; an empty name is reported as
                // empty-name instead.
                if (uint8_t(c) < 32 || uint8_t(c) == 127) why = "bad-name";
            }
            if (name.isEmpty()) why = "empty-name";
        }
    } else if (command == "REBOOT") {
        kind = "reboot";
        // The MAC is read even when the count is wrong, so a malformed REBOOT carrying this
        // gateway's MAC still gets an error reply.
        if (f.size() >= 2) mac = f[1];
        if (f.size() != 3) why = "bad-field-count";
    } else {
        why = "unknown-command";
    }
    // Checked only when nothing else failed, so an earlier reason is the one logged.
    if (why.isEmpty() && f.last() != "END") why = "no-end";
    // An empty MAC never matches, so unknown commands and short messages only get logged.
    const bool forMe = !mac.isEmpty() && mac == m_id.mac;
    QByteArray line = "msg gw=" + m_id.ip + " from=" + from.text() + " to=" + to.text() +
                      " kind=" + kind + " for-me=" + (forMe ? "1" : "0") +
                      " valid=" + (why.isEmpty() ? "1" : "0");
    if (!why.isEmpty()) line += " why=" + why;
    simEvent(line + " text=" + escapeText(text));
    if (!forMe) return; // another gateway's message, or none can tell whose: a real one keeps quiet
    // Lookup order is the kind's own mode, then the "" default, then ok.
    const QByteArray mode = m_replyMode.value(kind, m_replyMode.value("", "ok"));
    if (mode == "none") return;
    // mode fail forces an error reply even for a valid message.
    const bool ok = why.isEmpty() && mode == "ok";
    // Valid IP and name commands rename the gateway; an LED command's name never does, and REBOOT
    // carries none.
    if (ok && kind != "led" && hasName && !name.isEmpty()) {
        m_id.name = name;
        simEvent("renamed gw=" + m_id.ip + " name=" + escapeText(name));
    }
    // The new addresses are only reported: applied=0, and m_id keeps its old values.
    if (ok && kind == "ip")
        simEvent("ip-settings gw=" + m_id.ip + " ip=" + f[1] + " mask=" + f[2] + " gw=" + f[3] +
                 " dns=" + f[4] + " applied=0");
    // A failure text must hold none of OK, SUCC and END.
    reply(command + (ok ? "-OK-END" : "-ERROR"), from, m_replyDelayMs);
}

// ---- frames -------------------------------------------------------------------------

static QByteArray uniformOrList(const QList<QByteArray> &values)
{
    // Collapses a column to one value when all entries agree: {"8","8"} gives "8", {"8","3"} gives
    // "8,3", an empty list gives an empty text.
    for (const QByteArray &v : values) {
        if (v != values.first()) return QList<QByteArray>(values).join(',');
    }
    return values.isEmpty() ? QByteArray() : values.first();
}

void EthGateway::onMon(short revents)
{
    // POLLOUT is only requested while a stream waits for room, and is handled before reading so
    // the stream resumes first.
    if ((revents & POLLOUT) && m_stream.waitWritable) streamResume();
    QByteArray data;
    SockAddr from, to;
    int64_t rxNs = 0;
    for (int i = 0; i < 256 && udpRecv(m_monFd, &data, &from, &to, &rxNs); ++i) {
        ++m_dgramsRx;
        m_lastFrameSender = from;
        QList<EthWire::DecodedRecord> recs;
        int bad = 0;
        // A datagram that fails to decode is logged whole with the failing offset and adds nothing
        // to frames-rx.
        if (!EthWire::decodeRecords(data, &recs, &bad)) {
            ++m_badRx;
            simEvent("burst-bad gw=" + m_id.ip + " from=" + from.text() +
                     " len=" + QByteArray::number(data.size()) +
                     " offset=" + QByteArray::number(bad) + " hex=" + hexUpper(data));
            continue;
        }
        m_framesRx += uint64_t(recs.size());
        QList<QByteArray> hdr, ext, rmt, len, ids, dat;
        bool pad = false;
        for (const auto &r : recs) {
            hdr.append(hexUpper(QByteArray(1, char(r.header))));
            ext.append(r.frame.ext ? "1" : "0");
            rmt.append(r.frame.rmt ? "1" : "0");
            len.append(QByteArray::number(r.frame.len));
            ids.append(idText(r.frame.id, r.frame.ext));
            dat.append(hexUpper(r.frame.data));
            // One record with nonzero padding marks the whole burst.
            pad = pad || r.padNonZero;
        }
        // ids is always listed in full, while the other columns collapse when uniform.
        simEvent("burst gw=" + m_id.ip + " from=" + from.text() +
                 " n=" + QByteArray::number(recs.size()) + " hdr=" + uniformOrList(hdr) +
                 " ext=" + uniformOrList(ext) + " rmt=" + uniformOrList(rmt) +
                 " len=" + uniformOrList(len) + " ids=" + ids.join(',') +
                 " data=" + uniformOrList(dat) + (pad ? " pad=nonzero" : "") + rxTimeField(rxNs));
        // Loopback echoes the received datagram unchanged to its sender, counting its frames as
        // sent.
        if (m_loopback) {
            QByteArray err;
            if (udpSend(m_monFd, data, from, &err)) {
                m_framesTx += uint64_t(recs.size());
                ++m_dgramsTx;
            } else {
                simEvent("send-error gw=" + m_id.ip + " " + err);
            }
        }
    }
}

bool EthGateway::monitorDestination(SockAddr *to) const
{
    // Precedence: an explicit --monitor address, then the last frame sender, then the last
    // management sender's address with this gateway's monitor port.
    if (m_monitorOverride.port) {
        *to = m_monitorOverride;
        return true;
    }
    if (m_lastFrameSender.port) {
        *to = m_lastFrameSender;
        return true;
    }
    // The host binds its monitor port on the address it scanned from.
    if (m_lastMgmtSender.port) {
        *to = m_lastMgmtSender;
        to->port = m_monPort;
        return true;
    }
    return false;
}

bool EthGateway::startStream(SimArgs &a)
{
    QList<QByteArray> allowed = {"gw", "count", "rate", "per-dgram", "to", "burst", "gap"};
    allowed += FramePattern::keys();
    a.allowOnly(allowed);
    // Failures accumulate in a rather than returning, and are all checked together further down.
    if (m_stream.active) a.fail("a stream is running on " + m_id.ip);
    Stream s;
    s.count = uint64_t(a.num("count", 1, 0, int64_t(1) << 40));
    const QByteArray rate = a.str("rate", "max");
    // rate=max is stored as 0, meaning as fast as possible; otherwise 0.001 to 1e8 frames per
    // second.
    s.rate = rate == "max" ? 0 : a.real("rate", 0, 0.001, 1e8);
    s.perDgram = int(a.num("per-dgram", 1, 1, 100));
    s.burst = int(a.num("burst", 0, 1, 1000000));
    s.gapMs = a.real("gap", 0, 0, 3600000);
    // burst= and gap= must be given both or neither.
    if (a.has("burst") != a.has("gap")) a.fail("burst= and gap= go together");
    if (s.burst && s.rate > 0) a.fail("burst= paces the stream itself: no rate=");
    s.pattern.read(a);
    if (a.has("to")) {
        if (!parseHostPort(a.str("to"), m_monPort, &s.to)) a.fail("bad to=" + a.str("to"));
    } else if (!monitorDestination(&s.to)) {
        a.fail("no monitor address yet: give to= or --monitor");
    }
    if (!a.ok()) return false;
    // The destination is checked only after all arguments are valid.
    if (!destinationAllowed(s.to.ip)) {
        a.fail("refused destination " + s.to.ipText());
        return false;
    }
    s.active = true;
    // beganNs stays fixed for the elapsed time in the final report; startNs is the pacing origin
    // that stalls move.
    s.startNs = s.beganNs = SimLoop::nowNs();
    m_stream = s;
    // The first step runs from the loop, so startStream returns before any datagram leaves.
    m_stream.timer = m_loop.after(0, [this] { streamStep(); });
    return true;
}

// When the datagram that ends with the stream's next 'frames' frames is due. With rate=
// datagram k leaves when its last frame is due; with burst= the bursts start on a fixed grid
// of gap ms, so the mean rate holds however long a burst takes to leave.
int64_t EthGateway::streamDueNs(int frames) const
{
    const Stream &s = m_stream;
    // Integer division groups datagrams into bursts: burst=4 gap=100 makes datagrams 0 to 3 due at
    // startNs and 4 to 7 at startNs+100 ms.
    if (s.burst) return s.startNs + int64_t(double(s.dgrams / uint64_t(s.burst)) * s.gapMs * 1e6);
    if (s.rate > 0)
        return s.startNs + int64_t(double(s.generated + uint64_t(frames) - 1) * 1e9 / s.rate);
    // Without rate= or burst= every datagram is already due.
    return 0;
}

// Pacing: the loop waits in ppoll with nanosecond timeouts and a 1 us timer slack, so with
// rate=21277 per-dgram=1 the datagrams leave one by one about 47 us apart (measured on
// loopback: median 46 us, 90 % within 80 us); a wake-up the scheduler delays is made up by
// sending the overdue datagrams back to back.
void EthGateway::streamStep()
{
    Stream &s = m_stream;
    s.timer = 0;
    // During a stall or a wait for room the step does nothing; endStall or streamResume restarts
    // it.
    if (!s.active || s.stallTimer || s.waitWritable) return;
    const int64_t now = SimLoop::nowNs();
    // Bound one step's work so control lines and the host's datagrams keep being served.
    for (int i = 0; i < 256 && s.generated < s.count; ++i) {
        // The last datagram may carry fewer frames than per-dgram when count is not a multiple of
        // it.
        const int n = int(std::min<uint64_t>(uint64_t(s.perDgram), s.count - s.generated));
        const int64_t due = streamDueNs(n);
        if (due > now) {
            // The timer fires at the absolute due time, so scheduling delay does not accumulate.
            s.timer = m_loop.at(due, [this] { streamStep(); });
            return;
        }
        QByteArray dgram;
        for (int k = 0; k < n; ++k)
            dgram += EthWire::encodeRecord(s.pattern.frameAt(s.generated + uint64_t(k)));
        QByteArray err;
        int errNo = 0;
        const UdpTry r = udpTrySend(m_monFd, dgram, s.to, &errNo, &err);
        if (r == UdpTry::Failed) {
            simEvent("send-error gw=" + m_id.ip + " " + err);
            finishStream("send-error");
            return;
        }
        if (r == UdpTry::Busy) {
            // The same datagram goes again once there is room: frames= must be what left.
            ++s.retries;
            s.waitWritable = true;
            if (errNo == EAGAIN) {
                m_loop.setFdEvents(m_monFd, POLLIN | POLLOUT);
            } else {
                // ENOBUFS is a full device queue, which POLLOUT does not report.
                s.timer = m_loop.after(1, [this] { streamResume(); });
            }
            return;
        }
        // Counters move only once the socket accepted the datagram.
        s.generated += uint64_t(n);
        ++s.dgrams;
        m_framesTx += uint64_t(n);
        ++m_dgramsTx;
    }
    // After 256 datagrams the step yields with a zero-delay timer instead of looping on.
    if (s.generated < s.count)
        s.timer = m_loop.after(0, [this] { streamStep(); });
    else
        finishStream({});
}

void EthGateway::streamResume()
{
    Stream &s = m_stream;
    // Both a POLLOUT and the 1 ms retry timer may call this; the flag makes the second call a
    // no-op.
    if (!s.waitWritable) return;
    s.waitWritable = false;
    if (s.timer) m_loop.cancel(s.timer);
    s.timer = 0;
    // POLLOUT is dropped again so the loop stops waking on a writable socket.
    m_loop.setFdEvents(m_monFd, POLLIN);
    streamStep();
}

bool EthGateway::stallStream(double ms)
{
    Stream &s = m_stream;
    if (!s.active) return false;
    // A repeated stall keeps the first stall's start, so the pacing shift covers the whole pause.
    if (s.stallTimer)
        m_loop.cancel(s.stallTimer);
    else
        s.stallStartNs = SimLoop::nowNs();
    // A pacing timer is dropped; the ENOBUFS retry timer is kept, and if it fires during the stall
    // streamStep returns at once on stallTimer.
    if (s.timer && !s.waitWritable) {
        m_loop.cancel(s.timer);
        s.timer = 0;
    }
    s.stallTimer = m_loop.after(ms, [this] { endStall(); });
    return true;
}

void EthGateway::endStall()
{
    Stream &s = m_stream;
    s.stallTimer = 0;
    const int64_t stalledNs = SimLoop::nowNs() - s.stallStartNs;
    // The stream goes on at its pace from where it stopped instead of catching up.
    s.startNs += stalledNs;
    simEvent("stall-done gw=" + m_id.ip +
             " ms=" + QByteArray::number(double(stalledNs) / 1e6, 'f', 1));
    // A stream that was waiting for room resumes through streamResume so the fd events are reset.
    if (s.waitWritable)
        streamResume();
    else
        streamStep();
}

void EthGateway::finishStream(const QByteArray &reason)
{
    Stream &s = m_stream;
    for (int *t : {&s.timer, &s.stallTimer}) {
        if (*t) m_loop.cancel(*t);
        *t = 0;
    }
    // POLLOUT is dropped only if it was requested for this stream.
    if (s.waitWritable) m_loop.setFdEvents(m_monFd, POLLIN);
    s.waitWritable = false;
    s.active = false;
    QByteArray counts = "gw=" + m_id.ip + " to=" + s.to.text() +
                        " frames=" + QByteArray::number(qulonglong(s.generated)) +
                        " dgrams=" + QByteArray::number(qulonglong(s.dgrams));
    // Bursts are rounded up: 10 datagrams with burst=4 report 3 bursts.
    if (s.burst)
        counts +=
            " bursts=" +
            QByteArray::number(qulonglong((s.dgrams + uint64_t(s.burst) - 1) / uint64_t(s.burst)));
    counts += " retries=" + QByteArray::number(qulonglong(s.retries)) +
              " ms=" + QByteArray::number(double(SimLoop::nowNs() - s.beganNs) / 1e6, 'f', 1);
    if (reason.isEmpty())
        simEvent("stream-done " + counts);
    else
        simEvent("stream-stopped " + counts + " reason=" + reason);
}

bool EthGateway::stopStream()
{
    if (!m_stream.active) return false;
    finishStream("stop");
    return true;
}

bool EthGateway::sendRaw(SimArgs &a)
{
    a.allowOnly({"gw", "hex", "text", "to", "sock"});
    const QByteArray sock = a.choice("sock", "mon", {"mon", "mgmt"});
    // text= takes precedence over hex= when both are given.
    QByteArray data = a.has("text") ? a.str("text") : a.hex("hex");
    SockAddr to;
    if (a.has("to")) {
        if (!parseHostPort(a.str("to"), m_monPort, &to)) a.fail("bad to=" + a.str("to"));
    } else if (sock == "mgmt" && m_lastMgmtSender.port) {
        to = m_lastMgmtSender;
    } else if (!monitorDestination(&to)) {
        a.fail("no destination: give to=");
    }
    if (!a.ok()) return false;
    QByteArray err;
    if (!udpSend(sock == "mgmt" ? m_mgmtFd : m_monFd, data, to, &err)) {
        a.fail(err);
        return false;
    }
    simEvent("raw-sent gw=" + m_id.ip + " to=" + to.text() +
             " len=" + QByteArray::number(data.size()));
    return true;
}

QByteArray EthGateway::stats() const
{
    // Counters cover the gateway's whole life, across streams and loopback echoes.
    return "gw=" + m_id.ip + " frames-tx=" + QByteArray::number(qulonglong(m_framesTx)) +
           " dgrams-tx=" + QByteArray::number(qulonglong(m_dgramsTx)) +
           " frames-rx=" + QByteArray::number(qulonglong(m_framesRx)) +
           " dgrams-rx=" + QByteArray::number(qulonglong(m_dgramsRx)) +
           " bad-rx=" + QByteArray::number(qulonglong(m_badRx)) +
           " mgmt-rx=" + QByteArray::number(qulonglong(m_mgmtRx));
}
