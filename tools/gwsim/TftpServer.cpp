/*
 * Simulates a TFTP boot loader. A listening socket takes read and write requests in onRequest,
 * which logs each one and opens a Session on a new ephemeral port before it answers. Only one
 * session exists at a time: a new request first drains the old session's socket and then closes
 * it. onTransfer accepts packets only from the session's peer and passes data blocks to
 * handleData, which acknowledges them through sendAck and hands a complete file to finishUpload.
 * The keys read in configure choose data, error, OACK or silence, and drop, delay or duplicate
 * chosen ACKs; an idle timer that every received packet restarts closes a forgotten session.
 */
#include "TftpServer.h"

#include "SimOut.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <poll.h>
#include <unistd.h>

// TFTP opcodes as carried big-endian in the first two bytes of every packet.
enum : uint16_t { OpRrq = 1, OpWrq = 2, OpData = 3, OpAck = 4, OpError = 5, OpOack = 6 };

// Big-endian two-byte encoding that keeps only the low 16 bits of v, so 70000 becomes the bytes
// 0x11 0x70.
static QByteArray u16(int v)
{
    QByteArray b;
    b.append(char((v >> 8) & 0xFF));
    b.append(char(v & 0xFF));
    return b;
}

// Big-endian read of two bytes at 'at'; each caller checks the packet length before calling.
static int readU16(const QByteArray &b, int at)
{
    return (uint8_t(b[at]) << 8) | uint8_t(b[at + 1]);
}

TftpServer::TftpServer(SimLoop &loop) : m_loop(loop) {}

TftpServer::~TftpServer()
{
    // The empty reason keeps an unfinished upload from being reported as aborted at shutdown.
    closeSession({});
    if (m_fd >= 0) {
        m_loop.unwatchFd(m_fd);
        ::close(m_fd);
    }
}

const QList<QByteArray> &TftpServer::keys()
{
    // The names of every behaviour key that configure reads.
    static const QList<QByteArray> k = {"addr",      "rrq",        "mac",       "rrq-block",
                                        "wrq",       "error-code", "stray-ack", "drop-ack",
                                        "ack-delay", "idle",       "store",     "error-text"};
    return k;
}

bool TftpServer::configure(SimArgs &a)
{
    // An absent key keeps the current value. stray-ack and drop-ack accept -1, which no received
    // block number equals, so -1 turns them off; idle is at least 10 ms.
    m_rrq = a.choice("rrq", m_rrq, {"data", "error", "none"});
    if (a.has("mac")) m_mac = a.str("mac");
    m_rrqBlock = int(a.num("rrq-block", m_rrqBlock, 0, 65535));
    m_wrq = a.choice("wrq", m_wrq, {"ack", "oack", "error", "none"});
    m_errorCode = int(a.num("error-code", m_errorCode, 0, 65535));
    if (a.has("error-text")) m_errorText = a.str("error-text");
    m_strayAck = int(a.num("stray-ack", m_strayAck, -1, 65535));
    m_dropAck = int(a.num("drop-ack", m_dropAck, -1, 65535));
    m_ackDelayMs = a.real("ack-delay", m_ackDelayMs, 0, 600000);
    m_idleMs = a.real("idle", m_idleMs, 10, 3600000);
    if (a.has("store")) m_store = a.str("store");
    return a.ok();
}

bool TftpServer::start(const SockAddr &addr, QByteArray *error)
{
    m_addr = addr;
    // This socket stays open for the server's lifetime and only ever receives requests; transfers
    // run on session sockets.
    m_fd = udpBind(addr, error);
    if (m_fd < 0) return false;
    m_loop.watchFd(m_fd, POLLIN, [this](short ev) { onRequest(ev); });
    return true;
}

void TftpServer::sendFrom(int fd, const QByteArray &pkt, const SockAddr &to, const QByteArray &what)
{
    QByteArray err;
    // The local port is logged with each packet, so a test can check that a reply left from the
    // session port.
    if (udpSend(fd, pkt, to, &err))
        simEvent("tftp-tx " + what + " to=" + to.text() +
                 " port=" + QByteArray::number(udpLocal(fd).port));
    else
        simEvent("tftp-send-error " + err);
}

void TftpServer::openSession(const SockAddr &peer, bool write)
{
    // What reached the old transfer port before this request is still the old session's.
    if (m_s.fd >= 0) onTransfer(0);
    // An upload still in progress is reported as aborted with reason new-request.
    closeSession("new-request");
    QByteArray err;
    // Port 0 on the server's own IP gives each transfer a fresh port. m_s is reset first, so
    // expected starts at 1 and all counters at zero; if the bind fails, fd stays -1 and callers
    // send nothing.
    SockAddr a = m_addr;
    a.port = 0;
    m_s = Session();
    m_s.fd = udpBind(a, &err);
    if (m_s.fd < 0) {
        simEvent("tftp-error " + err);
        return;
    }
    m_s.peer = peer;
    m_s.write = write;
    m_loop.watchFd(m_s.fd, POLLIN, [this](short ev) { onTransfer(ev); });
    touchSession();
}

void TftpServer::touchSession()
{
    // Restarts the idle countdown. The callback clears idleTimer before closing, so closeSession
    // does not cancel a timer that has already fired.
    if (m_s.idleTimer) m_loop.cancel(m_s.idleTimer);
    m_s.idleTimer = m_loop.after(m_idleMs, [this] {
        m_s.idleTimer = 0;
        closeSession("idle");
    });
}

void TftpServer::closeSession(const QByteArray &abortReason)
{
    // Closing with an empty reason is silent; only an unfinished upload closed for a named reason
    // gets a tftp-abort event. Both the transfer socket and any stray socket are closed.
    if (m_s.fd < 0) return;
    if (m_s.write && !m_s.done && !abortReason.isEmpty())
        simEvent("tftp-abort file=" + escapeText(m_s.file) +
                 " bytes=" + QByteArray::number(m_s.data.size()) +
                 " blocks=" + QByteArray::number(m_s.blocks) + " reason=" + abortReason);
    if (m_s.idleTimer) m_loop.cancel(m_s.idleTimer);
    for (int fd : {m_s.fd, m_s.strayFd}) {
        if (fd >= 0) {
            m_loop.unwatchFd(fd);
            ::close(fd);
        }
    }
    m_s = Session();
}

void TftpServer::onRequest(short)
{
    QByteArray pkt;
    SockAddr from, to;
    // The socket is non-blocking, so every waiting datagram is drained here. A packet shorter than
    // two bytes gets op -1 and is logged as unexpected.
    while (udpRecv(m_fd, &pkt, &from, &to)) {
        const int op = pkt.size() >= 2 ? readU16(pkt, 0) : -1;
        if (op != OpRrq && op != OpWrq) {
            simEvent("tftp-unexpected from=" + from.text() + " port=69 hex=" + hexUpper(pkt));
            continue;
        }
        // filename 0 mode 0 [option 0 value 0]...
        const QList<QByteArray> fields = pkt.mid(2).split('\0');
        // value() gives an empty array for a missing field, so a packet without names yields an
        // empty file and mode.
        const QByteArray file = fields.value(0);
        const QByteArray mode = fields.value(1);
        QByteArray opts;
        qint64 tsize = -1;
        // Option pairs start at field 2. The empty field after the final NUL ends the loop, and a
        // name with no value is ignored. For example, "fw.bin\0octet\0tsize\0512\0" gives opts
        // "tsize=512" and tsize 512. A non-numeric tsize parses as 0.
        for (int i = 2; i + 1 < fields.size(); i += 2) {
            if (fields[i].isEmpty()) break;
            opts += (opts.isEmpty() ? "" : ",") + fields[i] + "=" + fields[i + 1];
            if (fields[i].toLower() == "tsize") tsize = fields[i + 1].toLongLong();
        }
        // A packet missing its final NUL is still handled but is flagged unterminated=1.
        const bool wellFormed = pkt.endsWith('\0');
        QByteArray line = QByteArray(op == OpRrq ? "tftp-rrq" : "tftp-wrq") +
                          " from=" + from.text() + " to=" + to.text() +
                          " file=" + escapeText(file) + " mode=" + escapeText(mode);
        if (op == OpWrq)
            line += " tsize=" + (tsize >= 0 ? QByteArray::number(tsize) : QByteArray("none"));
        if (!opts.isEmpty()) line += " opts=" + escapeText(opts);
        if (!wellFormed) line += " unterminated=1";
        simEvent(line);

        // The same error packet serves both the read and the write path, carrying the configured
        // code and text.
        const QByteArray error = u16(OpError) + u16(m_errorCode) + m_errorText + '\0';
        if (op == OpRrq) {
            ++m_probes;
            // Only "read.mac" gets the configured answer; any other name always gets the error.
            // "none" sends nothing and opens no session.
            const QByteArray how = file == "read.mac" ? m_rrq : QByteArray("error");
            if (how == "none") continue;
            // The reply goes out from the new session port. A read session ends when the host
            // ACKs, or on idle if it never does.
            openSession(from, false);
            if (m_s.fd < 0) continue;
            if (how == "error")
                sendFrom(m_s.fd, error, from, "op=error code=" + QByteArray::number(m_errorCode));
            else
                sendFrom(m_s.fd, u16(OpData) + u16(m_rrqBlock) + m_mac, from,
                         "op=data block=" + QByteArray::number(m_rrqBlock) +
                             " len=" + QByteArray::number(m_mac.size()));
            continue;
        }
        if (m_wrq == "none") continue;
        openSession(from, true);
        if (m_s.fd < 0) continue;
        m_s.file = file;
        m_s.tsize = tsize;
        // "ack" answers with ACK 0. "oack" echoes the requested tsize, or 0 when none was given.
        // Any other mode sends the error and closes the session at once, without an abort event.
        if (m_wrq == "ack") {
            sendAck(0);
        } else if (m_wrq == "oack") {
            sendFrom(m_s.fd,
                     u16(OpOack) + "tsize" + '\0' + QByteArray::number(tsize < 0 ? 0 : tsize) +
                         '\0',
                     from, "op=oack");
        } else {
            sendFrom(m_s.fd, error, from, "op=error code=" + QByteArray::number(m_errorCode));
            closeSession({});
        }
    }
}

void TftpServer::sendAck(int block)
{
    // The drop check comes first, so a block configured both to drop and to stray is only dropped.
    if (block == m_dropAck) {
        simEvent("tftp-ack-dropped block=" + QByteArray::number(block));
        return;
    }
    const QByteArray ack = u16(OpAck) + u16(block);
    const double delay = m_ackDelayMs;
    if (block == m_strayAck) {
        // The same ACK from a port the host has not seen first; the host must ignore it
        // and go on waiting for the real one.
        QByteArray err;
        SockAddr a = m_addr;
        a.port = 0;
        // The stray socket is bound at most once per session and reused. Its watcher only logs
        // what the host sends to it.
        if (m_s.strayFd < 0) {
            m_s.strayFd = udpBind(a, &err);
            if (m_s.strayFd >= 0) {
                m_loop.watchFd(m_s.strayFd, POLLIN, [this](short) {
                    QByteArray pkt;
                    SockAddr from, to;
                    while (m_s.strayFd >= 0 && udpRecv(m_s.strayFd, &pkt, &from, &to))
                        simEvent("tftp-stray-rx from=" + from.text() + " port=" +
                                 QByteArray::number(to.port) + " hex=" + hexUpper(pkt.left(16)));
                });
            }
        }
        if (m_s.strayFd >= 0)
            sendFrom(m_s.strayFd, ack, m_s.peer,
                     "op=ack block=" + QByteArray::number(block) + " stray=1");
    }
    // The descriptor is captured so that a delayed ACK is discarded if the session socket has
    // changed by the time it fires.
    auto send = [this, ack, block, fd = m_s.fd] {
        if (fd == m_s.fd && fd >= 0)
            sendFrom(fd, ack, m_s.peer, "op=ack block=" + QByteArray::number(block));
    };
    // The real ACK waits at least 100 ms after a stray copy, so the host sees the stray first.
    // With ack-delay 0 that gives 100 ms; with 250 it gives 250 ms.
    const double wait = block == m_strayAck ? std::max(delay, 100.0) : delay;
    if (wait > 0)
        m_loop.after(wait, send);
    else
        send();
}

void TftpServer::onTransfer(short)
{
    QByteArray pkt;
    SockAddr from, to;
    // m_s.fd is checked on every pass because closeSession inside the loop ends the session. Every
    // packet, strays included, restarts the idle timer.
    while (m_s.fd >= 0 && udpRecv(m_s.fd, &pkt, &from, &to)) {
        touchSession();
        // A packet from any other IP or port is only logged, never answered.
        if (from != m_s.peer) {
            simEvent("tftp-stray-rx from=" + from.text() + " hex=" + hexUpper(pkt.left(16)));
            continue;
        }
        // A packet shorter than four bytes gets op -1 and falls through to unexpected. An ACK ends
        // a read session but is only logged during an upload, and DATA on a read session is
        // unexpected.
        const int op = pkt.size() >= 4 ? readU16(pkt, 0) : -1;
        const int block = pkt.size() >= 4 ? readU16(pkt, 2) : -1;
        if (op == OpAck) {
            simEvent("tftp-ack-rx block=" + QByteArray::number(block) + " from=" + from.text() +
                     " to=" + to.text());
            if (!m_s.write) closeSession({});
            continue;
        }
        if (op == OpData && m_s.write) {
            handleData(block, pkt.mid(4));
            continue;
        }
        simEvent("tftp-unexpected from=" + from.text() + " hex=" + hexUpper(pkt.left(32)));
    }
}

void TftpServer::handleData(int block, const QByteArray &payload)
{
    const QByteArray head = "tftp-data block=" + QByteArray::number(block) +
                            " len=" + QByteArray::number(payload.size());
    // A repeat of the last accepted block is ACKed again without being appended. The block > 0
    // test keeps block 0 from counting as a repeat while expected is 1. Any other out-of-order
    // block is logged and gets no ACK.
    if (block == m_s.expected - 1 && block > 0) {
        simEvent(head + " dup=1");
        sendAck(block);
        return;
    }
    if (block != m_s.expected) {
        simEvent(head + " unexpected=1 want=" + QByteArray::number(m_s.expected));
        return;
    }
    simEvent(head);
    m_s.data += payload;
    ++m_s.blocks;
    ++m_s.expected;
    // The first block's length sets the block size against which later blocks are compared.
    if (block == 1) m_s.blockSize = int(payload.size());
    sendAck(block);
    // Data arriving after completion is still ACKed; a non-empty block is reported as overrun.
    if (m_s.done) {
        if (!payload.isEmpty())
            simEvent("tftp-overrun bytes=" + QByteArray::number(m_s.data.size()));
        return;
    }
    // The host negotiates no block size, so the end is known from tsize; without it, a
    // block shorter than the first one ends the file as plain TFTP does.
    const bool complete = m_s.tsize >= 0
                              ? m_s.data.size() >= m_s.tsize
                              : (block > 1 && payload.size() < m_s.blockSize) || payload.isEmpty();
    if (complete) finishUpload();
}

void TftpServer::finishUpload()
{
    // done is set first, so any later data is treated as overrun.
    m_s.done = true;
    ++m_uploads;
    QByteArray stored;
    if (!m_store.isEmpty()) {
        QString path = QString::fromUtf8(m_store);
        // When store is a directory, only the base name of the requested file is used inside it.
        if (QFileInfo(path).isDir())
            path = QDir(path).filePath(QFileInfo(QString::fromUtf8(m_s.file)).fileName());
        QFile f(path);
        // A failed open or a short write gives tftp-store-error and no stored= field; tftp-done is
        // still reported.
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
            f.write(m_s.data) == m_s.data.size())
            stored = " stored=" + path.toUtf8();
        else
            simEvent("tftp-store-error path=" + path.toUtf8());
    }
    simEvent("tftp-done file=" + escapeText(m_s.file) + " bytes=" +
             QByteArray::number(m_s.data.size()) + " blocks=" + QByteArray::number(m_s.blocks) +
             " sha256=" + QCryptographicHash::hash(m_s.data, QCryptographicHash::Sha256).toHex() +
             stored);
}

QByteArray TftpServer::stats() const
{
    // probes counts every read request, including unanswered ones; uploads counts completed
    // uploads only.
    return "boot probes=" + QByteArray::number(qulonglong(m_probes)) +
           " uploads=" + QByteArray::number(qulonglong(m_uploads));
}
