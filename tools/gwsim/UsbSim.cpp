/*
 * Simulates a USB CAN gateway behind a pseudo-terminal. openPty creates the pty, optionally behind
 * a symlink, and watches its master. onMaster reads the host's bytes into parseRx, which splits
 * them into commands for handleCommand and frame bursts for handleBurst. All output goes through
 * queueOut and pumpOut as a queue of pieces written without blocking, with optional pauses and
 * stalls. streamStep generates paced gateway messages and is held back by water marks on the
 * queued bytes. command() runs the text commands; closePty resets queues and timers, and
 * m_ptyCount lets delayed work detect a replug.
 */
#include "UsbSim.h"

#include "SimOut.h"
#include "SimRunner.h"
#include "UsbWire.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

// Output beyond this stays in the generator: a host that stops reading must not make the
// simulator buffer an unbounded stream.
static constexpr qsizetype kHighWater = 64 * 1024;
// A blocked stream resumes only once queued output falls below this, not on every small drain.
static constexpr qsizetype kLowWater = 16 * 1024;
// A host message that stays incomplete this long is reported and dropped.
static constexpr double kStaleMs = 300;

// The tick counter's zero point is construction time, so tickAt at that moment gives tickStart.
UsbSim::UsbSim(SimLoop &loop, bool rawHex, uint64_t tickStart)
    : m_loop(loop), m_rawHex(rawHex), m_t0Ns(SimLoop::nowNs()), m_tickStart(tickStart)
{
}

UsbSim::~UsbSim()
{
    // The kept ends from a close-pty with slave=keep or master=held are closed only here or by the
    // next openPty.
    closePty();
    for (int fd : std::as_const(m_keptFds))
        ::close(fd);
}

bool UsbSim::openPty(const QByteArray &linkPath, QByteArray *error)
{
    // openpty fills name with the slave's device path, which becomes m_slavePath and the symlink
    // target.
    char name[256] = {};
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        *error = QByteArray("openpty: ") + std::strerror(errno);
        return false;
    }
    // The slave stays open here as well, so the master never sees a hang-up while the
    // program under test opens and closes the port.
    termios t;
    // Raw mode passes bytes through the slave without line editing or translation.
    if (::tcgetattr(slave, &t) == 0) {
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B115200);
        ::cfsetospeed(&t, B115200);
        ::tcsetattr(slave, TCSANOW, &t);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    if (!linkPath.isEmpty()) {
        // A new link renamed over the path: whoever opens the path meanwhile finds either
        // no link (after a close) or a complete one, never a half-made one.
        const QByteArray tmp = linkPath + ".new" + QByteArray::number(::getpid());
        ::unlink(tmp.constData());
        // On failure both new ends are closed and the previous pty state is left as it was,
        // because the old kept ends are only released after success.
        if (::symlink(name, tmp.constData()) != 0 ||
            ::rename(tmp.constData(), linkPath.constData()) != 0) {
            *error = "link " + linkPath + ": " + std::strerror(errno);
            ::unlink(tmp.constData());
            ::close(master);
            ::close(slave);
            return false;
        }
    }
    // The old pty's kept ends go with the replug.
    for (int fd : std::as_const(m_keptFds))
        ::close(fd);
    m_keptFds.clear();
    m_master = master;
    m_slave = slave;
    m_slavePath = name;
    m_linkPath = linkPath;
    // The count lets delayed answers tell that a replug happened after they were scheduled.
    ++m_ptyCount;
    m_loop.watchFd(m_master, POLLIN, [this](short ev) { onMaster(ev); });
    return true;
}

void UsbSim::announcePty()
{
    // Reports the slave device and, when one was made, the symlink.
    simEvent("pty " + m_slavePath);
    if (!m_linkPath.isEmpty()) simEvent("link " + m_linkPath);
}

void UsbSim::closePty(bool keepSlave, bool holdMaster)
{
    if (m_master < 0) return;
    // A held master is no longer watched, so nothing the host writes is read any more.
    m_loop.unwatchFd(m_master);
    if (holdMaster)
        m_keptFds.append(m_master);
    else
        ::close(m_master);
    if (keepSlave)
        m_keptFds.append(m_slave);
    else
        ::close(m_slave);
    m_master = m_slave = -1;
    // The link is removed only when the slave closes, so a kept slave leaves the link pointing at
    // a pty that is still open.
    if (!m_linkPath.isEmpty() && !keepSlave) ::unlink(m_linkPath.constData());
    // Queued output, partial input and all four timers are discarded; a running stream ends with
    // reason pty-closed.
    m_out.clear();
    m_outBytes = 0;
    m_rx.clear();
    for (int *t : {&m_pauseTimer, &m_staleTimer, &m_stallTimer, &m_stream.timer}) {
        if (*t) m_loop.cancel(*t);
        *t = 0;
    }
    if (m_stream.active) {
        m_stream.active = false;
        simEvent("stream-stopped frames=" + QByteArray::number(qulonglong(m_stream.written)) +
                 " reason=pty-closed");
    }
    simEvent("pty-closed frames-sent=" + QByteArray::number(qulonglong(m_framesSent)));
}

uint64_t UsbSim::tickAt(int64_t ns) const
{
    // Time elapsed since m_t0Ns scaled to ticks, with fractions truncated: half a second later the
    // result is m_tickStart plus half of kTicksPerSecond.
    return m_tickStart + uint64_t(double(ns - m_t0Ns) * UsbWire::kTicksPerSecond / 1e9);
}

double UsbSim::bitRate() const
{
    QByteArray r = m_bitRate;
    double mul = 1;
    // Turns the rate text from the last bitrate command into bits per second, so "500K" gives
    // 500000. A zero or unparsable value falls back to 1e6.
    if (r.endsWith('M'))
        mul = 1e6;
    else if (r.endsWith('K'))
        mul = 1e3;
    r.chop(1);
    const double v = r.toDouble() * mul;
    return v > 0 ? v : 1e6;
}

// ---- output -------------------------------------------------------------------------

void UsbSim::queueOut(const QByteArray &bytes, int frames, int msgs, WriteSplitter *splitter)
{
    // Nothing is queued while the pty is closed, and empty output is ignored.
    if (m_master < 0 || bytes.isEmpty()) return;
    if (splitter && splitter->active()) {
        const QList<QByteArray> parts = splitter->split(bytes);
        for (int i = 0; i < parts.size(); ++i) {
            Piece p;
            p.bytes = parts[i];
            // A pause applies only before the second and later parts. Frame and message counts
            // ride on the last part, so the counters advance only after the whole message has been
            // written.
            p.pauseMs = i ? splitter->pauseMs() : 0;
            if (i == parts.size() - 1) {
                p.frames = frames;
                p.msgs = msgs;
            }
            m_out.push_back(p);
        }
    } else {
        Piece p;
        p.bytes = bytes;
        p.frames = frames;
        p.msgs = msgs;
        m_out.push_back(p);
    }
    // m_outBytes counts every queued byte not yet written; the stream checks it against the water
    // marks.
    m_outBytes += bytes.size();
    pumpOut();
}

void UsbSim::pumpOut()
{
    // Writing stops while a pause or stall timer runs; each timer calls pumpOut again when it
    // fires.
    while (m_master >= 0 && !m_out.empty() && !m_pauseTimer && !m_stallTimer) {
        Piece &p = m_out.front();
        if (p.pauseMs > 0) {
            const double ms = p.pauseMs;
            // The pause is cleared before the timer is armed, so the piece is written without
            // pausing again when the timer fires.
            p.pauseMs = 0;
            m_pauseTimer = m_loop.after(ms, [this] {
                m_pauseTimer = 0;
                pumpOut();
            });
            break;
        }
        const ssize_t n =
            ::write(m_master, p.bytes.constData() + p.offset, size_t(p.bytes.size() - p.offset));
        // EINTR retries at once and EAGAIN waits for POLLOUT; any other error is reported and
        // writing resumes only on the next call.
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) simEvent(QByteArray("pty-write-error ") + std::strerror(errno));
            break;
        }
        p.offset += n;
        m_outBytes -= n;
        m_bytesSent += uint64_t(n);
        // A partial write keeps the piece at the front with its offset advanced.
        if (p.offset < p.bytes.size()) continue;
        if (p.frames || p.msgs) {
            m_framesSent += uint64_t(p.frames);
            m_msgsSent += uint64_t(p.msgs);
            // stream.written counts frames actually written, and streamMaybeFinished waits for it
            // to reach the limit.
            m_stream.written += uint64_t(p.frames);
        }
        m_out.pop_front();
        // Finishing a close-after stream closes the pty here, which is why m_master is checked
        // after the loop.
        if (m_stream.active) streamMaybeFinished();
    }
    if (m_master < 0) return;
    updatePollEvents();
    // A stream blocked at the high-water mark restarts with a zero-delay step once output drops
    // below the low mark, unless a step is already scheduled.
    if (m_stream.active && m_stream.blocked && m_outBytes < kLowWater) {
        m_stream.blocked = false;
        if (!m_stream.timer) m_stream.timer = m_loop.after(0, [this] { streamStep(); });
    }
}

void UsbSim::updatePollEvents()
{
    // POLLOUT is requested only while something can be written; otherwise a writable pty would
    // wake the loop constantly during a pause or stall.
    const bool wantOut = !m_out.empty() && !m_pauseTimer && !m_stallTimer;
    m_loop.setFdEvents(m_master, short(POLLIN | (wantOut ? POLLOUT : 0)));
}

// ---- input --------------------------------------------------------------------------

void UsbSim::onMaster(short revents)
{
    // pumpOut can close the pty by finishing a close-after stream, hence the check before reading.
    if (revents & POLLOUT) pumpOut();
    if (m_master < 0) return;
    if (revents & POLLIN) {
        // One read of up to 64 KiB per event; anything beyond that is picked up on the next poll.
        // The time is recorded for the burst log's receive-time field.
        char buf[65536];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        m_rxNs = SimLoop::nowNs();
        if (n > 0) {
            m_rx.append(buf, n);
            parseRx();
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            simEvent(QByteArray("pty-read-error ") + std::strerror(errno));
            // After a read error the master is unwatched, so the loop does not spin on it; the pty
            // itself stays open.
            m_loop.unwatchFd(m_master);
        }
    } else if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
        simEvent("pty-hangup");
        m_loop.unwatchFd(m_master);
    }
}

void UsbSim::parseRx()
{
    // The stale timer restarts with each new input, so an incomplete message is dropped only after
    // kStaleMs with no new bytes.
    if (m_staleTimer) {
        m_loop.cancel(m_staleTimer);
        m_staleTimer = 0;
    }
    while (!m_rx.isEmpty() && m_master >= 0) {
        // hostMessageLength reports a negative value when no message starts here, 0 when more
        // bytes are needed, and the full length otherwise.
        const int len = UsbWire::hostMessageLength(m_rx);
        if (len < 0) {
            // Bytes that start no message: report them up to the next possible header.
            qsizetype end = 1;
            // Junk runs from the first byte up to the next byte that could be a header, so 00 11
            // followed by a header byte is reported as "0011".
            while (end < m_rx.size() && uint8_t(m_rx[end]) != UsbWire::kHdrDev &&
                   uint8_t(m_rx[end]) != UsbWire::kHdrRec)
                ++end;
            ++m_junkRx;
            simEvent("junk-rx hex=" + hexUpper(m_rx.left(end)));
            m_rx.remove(0, end);
            continue;
        }
        if (len == 0) break;
        const QByteArray msg = m_rx.left(len);
        m_rx.remove(0, len);
        // Messages starting with kHdrDev are commands; every other complete message is a burst.
        if (uint8_t(msg[0]) == UsbWire::kHdrDev)
            handleCommand(msg);
        else
            handleBurst(msg);
    }
    // Answers can close the pty during the loop, so the stale timer is armed only while it is
    // open.
    if (!m_rx.isEmpty() && m_master >= 0) {
        m_staleTimer = m_loop.after(kStaleMs, [this] {
            m_staleTimer = 0;
            simEvent("rx-incomplete hex=" + hexUpper(m_rx));
            m_rx.clear();
        });
    }
}

void UsbSim::handleCommand(const QByteArray &msg)
{
    ++m_cmdsRx;
    const QByteArray kind = UsbWire::commandKind(msg);
    simEvent("cmd hex=" + hexUpper(msg) + " " + UsbWire::describeCommand(msg));
    // The text after "rate=" in the description becomes the rate that loopback timing uses.
    if (kind == "bitrate") {
        const QByteArray d = UsbWire::describeCommand(msg);
        m_bitRate = d.mid(d.indexOf("rate=") + 5);
    }
    // An answer set for the specific kind wins; otherwise the default stored under "" applies.
    const Answer a = m_answers.value(kind, m_answers.value(""));
    QByteArray bytes;
    if (a.mode == "echo")
        bytes = msg;
    else if (a.mode == "short")
        bytes = msg.left(UsbWire::kCommandSize - 1);
    else if (a.mode == "junk")
        bytes = a.junk + msg;
    else if (a.mode == "other")
        bytes = a.other.isEmpty() ? msg.left(4) + QByteArray(14, char(0xEE)) : a.other;
    if (a.mode == "none") {
        simEvent("answer kind=" + kind + " mode=none");
        return;
    }
    if (a.delayMs > 0) {
        // A replugged gateway does not answer what reached it before.
        m_loop.after(a.delayMs, [this, kind, bytes, mode = a.mode, pty = m_ptyCount] {
            if (pty == m_ptyCount) sendAnswer(kind, bytes, mode);
        });
    } else {
        sendAnswer(kind, bytes, a.mode);
    }
}

void UsbSim::sendAnswer(const QByteArray &kind, const QByteArray &bytes, const QByteArray &mode)
{
    // Neither logged nor queued while the pty is closed.
    if (m_master < 0) return;
    simEvent("answer kind=" + kind + " mode=" + mode + " hex=" + hexUpper(bytes));
    queueOut(bytes);
}

static QByteArray uniformOrList(const QList<QByteArray> &values)
{
    // Collapses a list to its single value when all entries are equal: {"8","8"} gives "8",
    // {"8","2"} gives "8,2", and an empty list gives an empty result.
    if (values.isEmpty()) return {};
    for (const QByteArray &v : values) {
        if (v != values.first()) return QList<QByteArray>(values).join(',');
    }
    return values.first();
}

void UsbSim::handleBurst(const QByteArray &msg)
{
    const QList<SimFrame> frames = UsbWire::decodeHostBurst(msg);
    ++m_burstsRx;
    m_framesRx += uint64_t(frames.size());
    QList<QByteArray> ext, rmt, len, echo, ids, data;
    for (const SimFrame &f : frames) {
        ext.append(f.ext ? "1" : "0");
        rmt.append(f.rmt ? "1" : "0");
        len.append(QByteArray::number(f.len));
        echo.append(f.echo ? "1" : "0");
        ids.append(idText(f.id, f.ext));
        data.append(hexUpper(f.data));
    }
    // Byte 1 is the count the host declared; when the decoded count differs, both are logged. IDs
    // are always listed in full.
    QByteArray line = "burst n=" + QByteArray::number(uint8_t(msg[1]));
    if (frames.size() != uint8_t(msg[1])) line += " frames=" + QByteArray::number(frames.size());
    line += " ext=" + uniformOrList(ext) + " rmt=" + uniformOrList(rmt) +
            " len=" + uniformOrList(len) + " echo=" + uniformOrList(echo) +
            " ids=" + ids.join(',') + " data=" + uniformOrList(data);
    if (m_rawHex) line += " hex=" + hexUpper(msg);
    simEvent(line + rxTimeField(m_rxNs));

    QList<UsbWire::GatewayRecord> back;
    uint64_t tick = tickAt(SimLoop::nowNs());
    const double bps = bitRate();
    for (const SimFrame &f : frames) {
        // "all" loops every frame back, "echo" only frames with the echo flag set, and "off" none.
        if (m_loopback == "all" || (m_loopback == "echo" && f.echo)) {
            UsbWire::GatewayRecord r;
            r.frame = f;
            r.tick = tick;
            back.append(r);
            // Time the frame occupies the bus, roughly: header and trailer bits plus data.
            const double bits = (f.ext ? 67 : 47) + (f.rmt ? 0 : 8 * f.len);
            tick += uint64_t(std::max(1.0, std::ceil(bits / bps * UsbWire::kTicksPerSecond)));
        }
    }
    if (!back.isEmpty()) {
        m_looped += uint64_t(back.size());
        simEvent("loopback n=" + QByteArray::number(back.size()));
        queueOut(UsbWire::buildGatewayMessage(back));
    }
}

// ---- stream -------------------------------------------------------------------------

void UsbSim::cmdStream(SimArgs &a)
{
    // Allowed keys include the frame pattern and write splitter keys, which those objects read
    // themselves.
    QList<QByteArray> allowed = {"count",   "rate", "per-msg",     "inner", "inner-len",
                                 "ts-step", "tick", "close-after", "stray", "stray-every"};
    allowed += FramePattern::keys();
    allowed += WriteSplitter::keys();
    a.allowOnly(allowed);
    // Only one stream may run at a time.
    if (m_stream.active) {
        a.fail("a stream is running");
        return;
    }
    Stream s;
    s.count = uint64_t(a.num("count", 1, 0, int64_t(1) << 40));
    const QByteArray rate = a.str("rate", "max");
    // "line" paces by the line's byte rate, "max" sends as fast as output allows (mode 2), and a
    // number means frames per second (mode 0).
    if (rate == "line") {
        s.rateMode = 1;
    } else if (rate == "max") {
        s.rateMode = 2;
    } else {
        s.rate = a.real("rate", 0, 0.001, 1e7);
    }
    s.perMsg = int(a.num("per-msg", 1, 1, 255));
    s.innerEvery = int(a.num("inner", 0, 0, 1 << 30));
    s.innerLen = int(a.num("inner-len", 0, 0, 15));
    // The default timestamp step spaces ticks at the frame rate, or at 960 frames per second for
    // line and max.
    const double defStep = UsbWire::kTicksPerSecond / (s.rateMode == 0 ? s.rate : 960.0);
    s.tsStep = a.real("ts-step", defStep, 0, 1e6);
    const uint64_t closeAfter = uint64_t(a.num("close-after", 0, 0, int64_t(1) << 40));
    const int64_t firstTick = a.num("tick", -1, 0, 0xFFFF);
    s.stray = a.hex("stray");
    s.strayEvery = int(a.num("stray-every", 1, 1, 1 << 30));
    s.pattern.read(a);
    s.splitter.read(a);
    // Bounds the internal records in one message. For example, per-msg 10 with inner 3 gives
    // ceil(10/3) + 1 = 5, or 15 records in all, within the limit of 255.
    const int innerPerMsg = s.innerEvery ? (s.perMsg + s.innerEvery - 1) / s.innerEvery + 1 : 0;
    if (s.perMsg + innerPerMsg > 255) a.fail("per-msg with inner records exceeds 255 records");
    if (!a.ok()) return;
    if (m_master < 0) {
        a.fail("pty is closed");
        return;
    }
    s.limit = s.count;
    // A close-after below count lowers the limit and closes the pty once that many frames are
    // written; a value at or above count is ignored.
    if (closeAfter && closeAfter < s.count) {
        s.limit = closeAfter;
        s.closeAtEnd = true;
    }
    s.active = true;
    s.startNs = SimLoop::nowNs();
    // tick= pins the first frame's counter value, so a test can place the wrap exactly.
    s.tick0 = firstTick >= 0 ? uint64_t(firstTick) : tickAt(s.startNs);
    // The first step runs from the loop, not inside this command.
    m_stream = s;
    m_stream.timer = m_loop.after(0, [this] { streamStep(); });
}

void UsbSim::streamStep()
{
    Stream &s = m_stream;
    // The timer is cleared at entry, so a zero value means no step is scheduled.
    s.timer = 0;
    if (!s.active || m_master < 0) return;
    const int64_t now = SimLoop::nowNs();
    // Bound one step's work so control lines and the host's bytes keep being served.
    for (int built = 0; built < 256; ++built) {
        // At the high-water mark the stream stops generating; pumpOut restarts it below the low
        // mark.
        if (m_outBytes > kHighWater) {
            s.blocked = true;
            return;
        }
        // A built message is kept in pending while it waits for its due time, so it is not rebuilt
        // on each wake.
        if (s.pending.isEmpty()) {
            if (s.generated >= s.limit) break;
            const int n = int(std::min<uint64_t>(uint64_t(s.perMsg), s.limit - s.generated));
            QList<UsbWire::GatewayRecord> recs;
            for (int i = 0; i < n; ++i) {
                const uint64_t k = s.generated + uint64_t(i);
                // An internal record goes before every frame whose index is a multiple of
                // innerEvery.
                if (s.innerEvery && k % uint64_t(s.innerEvery) == 0) {
                    UsbWire::GatewayRecord inner;
                    inner.internal = true;
                    inner.innerLen = s.innerLen;
                    recs.append(inner);
                }
                UsbWire::GatewayRecord r;
                r.frame = s.pattern.frameAt(k);
                // With tsStep 2.5, frames 0 to 3 get offsets 0, 2, 5 and 7 from tick0.
                r.tick = s.tick0 + uint64_t(std::floor(double(k) * s.tsStep));
                recs.append(r);
            }
            s.pending = UsbWire::buildGatewayMessage(recs);
            s.pendingFrames = n;
        }
        int64_t due = 0;
        const uint64_t last = s.generated + uint64_t(s.pendingFrames) - 1;
        // In rate mode a message is due when its last frame is: at rate 1000 with per-msg 10, the
        // second message (last frame 19) is due 19 ms after the start. Line mode divides all bytes
        // so far, this message included, by the line rate; max mode is due at once.
        if (s.rateMode == 0)
            due = s.startNs + int64_t(double(last) * 1e9 / s.rate);
        else if (s.rateMode == 1)
            due = s.startNs + int64_t((s.lineBytes + double(s.pending.size())) * 1e9 /
                                      UsbWire::kLineBytesPerSecond);
        if (due > now) {
            s.timer = m_loop.at(due, [this] { streamStep(); });
            return;
        }
        s.generated += uint64_t(s.pendingFrames);
        ++s.msgs;
        // Stray bytes go onto every strayEvery-th message and count toward bytes and line pacing,
        // but not toward frames.
        if (!s.stray.isEmpty() && s.msgs % uint64_t(s.strayEvery) == 0) s.pending += s.stray;
        s.lineBytes += double(s.pending.size());
        s.bytes += uint64_t(s.pending.size());
        const QByteArray msg = s.pending;
        const int frames = s.pendingFrames;
        s.pending.clear();
        s.pendingFrames = 0;
        queueOut(msg, frames, 1, &s.splitter);
        // queueOut can finish the stream and close the pty, so the step stops if either has
        // happened.
        if (!s.active || m_master < 0) return;
    }
    // After 256 messages the step yields with a zero-delay timer; once all frames are generated,
    // it only checks whether writing has caught up.
    if (s.generated < s.limit)
        s.timer = m_loop.after(0, [this] { streamStep(); });
    else
        streamMaybeFinished();
}

void UsbSim::streamMaybeFinished()
{
    Stream &s = m_stream;
    // A stream ends only when every frame has been both generated and written, so this also runs
    // from pumpOut after each written piece.
    if (!s.active || s.written < s.limit || s.generated < s.limit) return;
    s.active = false;
    if (s.timer) m_loop.cancel(s.timer);
    s.timer = 0;
    const double ms = double(SimLoop::nowNs() - s.startNs) / 1e6;
    const QByteArray counts = "frames=" + QByteArray::number(qulonglong(s.written)) +
                              " msgs=" + QByteArray::number(qulonglong(s.msgs)) +
                              " bytes=" + QByteArray::number(qulonglong(s.bytes)) +
                              " ms=" + QByteArray::number(ms, 'f', 1);
    // A stop reason takes precedence. A close-after stream is reported before the pty closes, and
    // closePty then sees it as inactive and reports no second stop.
    if (!s.stopReason.isEmpty()) {
        simEvent("stream-stopped " + counts + " reason=" + s.stopReason);
    } else if (s.closeAtEnd) {
        simEvent("stream-stopped " + counts + " reason=close-after");
        closePty();
    } else {
        simEvent("stream-done " + counts);
    }
}

// ---- control ------------------------------------------------------------------------

// A replugged cable: a new pty (usually another /dev/pts number) at the same link path.
void UsbSim::cmdReopen(SimArgs &a)
{
    // Reopening is allowed only while the pty is closed; the error text differs for the first pty
    // and for later ones.
    a.allowOnly({"tick"});
    const int64_t tick = a.num("tick", -1, 0, 0xFFFF);
    if (a.ok() && m_master >= 0) {
        a.fail(m_ptyCount > 1 ? "pty " + m_slavePath + " is still open"
                              : "no pty was closed: " + m_slavePath + " is open");
    }
    if (!a.ok()) return;
    QByteArray err;
    if (!openPty(m_linkPath, &err)) {
        a.fail(err);
        return;
    }
    // A gateway that lost power starts its counter again.
    if (tick >= 0) {
        m_t0Ns = SimLoop::nowNs();
        m_tickStart = uint64_t(tick);
    }
}

void UsbSim::cmdStall(SimArgs &a)
{
    a.allowOnly({"ms"});
    const double ms = a.real("ms", 0, 0, 3600000);
    if (!a.has("ms")) a.fail("ms= is missing");
    if (a.ok() && m_master < 0) a.fail("pty is closed");
    if (!a.ok()) return;
    // A repeated stall replaces the timer but keeps the first start time, so stall-done reports
    // the whole stall.
    if (m_stallTimer)
        m_loop.cancel(m_stallTimer);
    else
        m_stallStartNs = SimLoop::nowNs();
    m_stallTimer = m_loop.after(ms, [this] { endStall(); });
    // Dropping POLLOUT here keeps a writable pty from waking the loop while writes are stalled;
    // the stream keeps queueing until the high-water mark.
    updatePollEvents();
}

void UsbSim::endStall()
{
    // Reports how long writing was held and how many bytes wait, then resumes writing.
    m_stallTimer = 0;
    simEvent("stall-done ms=" +
             QByteArray::number(double(SimLoop::nowNs() - m_stallStartNs) / 1e6, 'f', 1) +
             " queued=" + QByteArray::number(m_outBytes));
    pumpOut();
}

void UsbSim::cmdAnswer(SimArgs &a)
{
    a.allowOnly({"kind", "mode", "delay", "junk", "bytes"});
    // kind=all replaces every stored answer with one default; a specific kind overrides only that
    // kind. Without junk=, the Answer's initial junk bytes are kept.
    const QByteArray kind =
        a.choice("kind", "all", {"all", "bitrate", "bus-open", "bus-close", "other"});
    Answer ans;
    ans.mode = a.choice("mode", "echo", {"echo", "none", "other", "short", "junk"});
    ans.delayMs = a.real("delay", 0, 0, 600000);
    ans.junk = a.hex("junk", ans.junk);
    ans.other = a.hex("bytes");
    if (!a.ok()) return;
    if (kind == "all") {
        m_answers.clear();
        m_answers.insert("", ans);
    } else {
        m_answers.insert(kind, ans);
    }
}

void UsbSim::stats(const QByteArray &name)
{
    // Every traffic counter in one event, tagged with the given name.
    simEvent(name + " frames-sent=" + QByteArray::number(qulonglong(m_framesSent)) +
             " msgs-sent=" + QByteArray::number(qulonglong(m_msgsSent)) +
             " bytes-sent=" + QByteArray::number(qulonglong(m_bytesSent)) +
             " looped=" + QByteArray::number(qulonglong(m_looped)) +
             " cmds-rx=" + QByteArray::number(qulonglong(m_cmdsRx)) +
             " bursts-rx=" + QByteArray::number(qulonglong(m_burstsRx)) +
             " frames-rx=" + QByteArray::number(qulonglong(m_framesRx)) +
             " junk-rx=" + QByteArray::number(qulonglong(m_junkRx)));
}

void UsbSim::printSummary()
{
    // The same counters, tagged as the summary.
    stats("summary");
}

bool UsbSim::command(const QByteArray &line)
{
    const SimCommandLine parts = SimCommandLine::split(line);
    // Lines the splitter marks as skipped count as handled, and commands shared by all simulators
    // run before the arguments are parsed.
    if (parts.skip) return true;
    const QByteArray &cmd = parts.cmd;
    if (simCommonCommand(cmd, m_loop)) return true;
    SimArgs a = SimArgs::parse(parts.rest);
    // Commands that log their own ok event return early; every other path, failures included, ends
    // in simFinishCommand.
    if (cmd == "answer") {
        cmdAnswer(a);
    } else if (cmd == "loopback") {
        a.allowOnly({"mode"});
        const QByteArray mode = a.choice("mode", "all", {"off", "echo", "all"});
        if (a.ok()) m_loopback = mode;
    } else if (cmd == "stream") {
        cmdStream(a);
    } else if (cmd == "stop") {
        a.allowOnly({});
        if (a.ok() && m_stream.active) {
            // Lowering the limit to what has been generated lets the stream end once the queued
            // pieces are written. Clearing closeAtEnd keeps stop from closing the pty. With no
            // active stream, stop falls through to simFinishCommand.
            m_stream.limit = m_stream.generated;
            m_stream.pending.clear();
            m_stream.pendingFrames = 0;
            m_stream.stopReason = "stop";
            m_stream.closeAtEnd = false;
            if (m_stream.timer) m_loop.cancel(m_stream.timer);
            m_stream.timer = 0;
            simEvent("ok stop");
            streamMaybeFinished();
            return true;
        }
    } else if (cmd == "raw") {
        QList<QByteArray> allowed = {"hex"};
        allowed += WriteSplitter::keys();
        a.allowOnly(allowed);
        const QByteArray bytes = a.hex("hex");
        WriteSplitter sp2;
        sp2.read(a);
        if (a.ok() && m_master < 0) a.fail("pty is closed");
        if (a.ok()) {
            simEvent("ok raw");
            // Raw bytes carry no frame or message counts, so they never advance the sent-frame
            // counters.
            queueOut(bytes, 0, 0, &sp2);
            return true;
        }
    } else if (cmd == "reopen-pty") {
        cmdReopen(a);
        if (a.ok()) {
            simEvent("ok reopen-pty");
            announcePty();
            return true;
        }
    } else if (cmd == "stall") {
        cmdStall(a);
    } else if (cmd == "close-pty") {
        a.allowOnly({"slave", "master"});
        // slave=keep leaves the device and its link open, and master=held keeps the master open
        // but unread.
        const bool keepSlave = a.choice("slave", "close", {"close", "keep"}) == "keep";
        const bool holdMaster = a.choice("master", "close", {"close", "held"}) == "held";
        if (a.ok()) {
            simEvent("ok close-pty");
            closePty(keepSlave, holdMaster);
            return true;
        }
    } else if (cmd == "stats") {
        stats("stats");
    } else {
        a.fail("unknown command");
    }
    return simFinishCommand(cmd, a);
}
