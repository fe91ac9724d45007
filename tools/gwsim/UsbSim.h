#pragma once

#include "FramePattern.h"
#include "SimArgs.h"
#include "SimLoop.h"
#include "WriteSplitter.h"

#include <QByteArray>
#include <QMap>

#include <deque>

// The USB gateway on a pseudo-terminal: answers command messages, decodes the host's
// bursts, streams record messages with the gateway's 16-bit tick counter.
class UsbSim
{
public:
    UsbSim(SimLoop &loop, bool rawHex, uint64_t tickStart);
    ~UsbSim();

    // A new pty, with linkPath (if any) pointed at it; used at start and to replug.
    // announcePty() then prints "pty PATH" and "link PATH".
    bool openPty(const QByteArray &linkPath, QByteArray *error);
    void announcePty();
    // One control line; answers "ok <cmd>" or "error <cmd> <why>"; false on an error.
    bool command(const QByteArray &line);
    void printSummary();
    // A pulled cable. keepSlave: the slave (and the link) stay open here, as a peer that
    // only closes its master; holdMaster: the master stays open (unread), so the port is never
    // hung up, while the slave and the link go.
    void closePty(bool keepSlave = false, bool holdMaster = false);

private:
    struct Piece {
        QByteArray bytes;
        qsizetype offset = 0;
        double pauseMs = 0; // before this piece
        int frames = 0;     // stream frames completed by this piece's last byte
        int msgs = 0;
    };
    struct Answer {
        QByteArray mode = "echo";
        double delayMs = 0;
        QByteArray junk = QByteArray::fromHex("55AA55");
        QByteArray other;
    };
    struct Stream {
        bool active = false;
        FramePattern pattern;
        WriteSplitter splitter;
        uint64_t count = 0, limit = 0, generated = 0, written = 0, msgs = 0, bytes = 0;
        int rateMode = 0; // 0 frames/s, 1 line speed, 2 as fast as possible
        double rate = 0;
        int perMsg = 1, innerEvery = 0, innerLen = 0;
        double tsStep = 0;
        uint64_t tick0 = 0;
        int64_t startNs = 0;
        double lineBytes = 0;
        bool closeAtEnd = false;
        QByteArray stopReason;
        QByteArray pending;
        int pendingFrames = 0;
        int timer = 0;
        bool blocked = false;
        QByteArray stray; // written right after every strayEvery-th message, in its write
        int strayEvery = 1;
    };

    void onMaster(short revents);
    void parseRx();
    void handleCommand(const QByteArray &msg);
    void handleBurst(const QByteArray &msg);
    void sendAnswer(const QByteArray &kind, const QByteArray &bytes, const QByteArray &mode);
    void queueOut(const QByteArray &bytes, int frames = 0, int msgs = 0,
                  WriteSplitter *splitter = nullptr);
    void pumpOut();
    void updatePollEvents();
    uint64_t tickAt(int64_t ns) const;
    double bitRate() const;

    void cmdAnswer(SimArgs &a);
    void cmdStream(SimArgs &a);
    void cmdReopen(SimArgs &a);
    void cmdStall(SimArgs &a);
    void endStall();
    void streamStep();
    void streamMaybeFinished();
    void stats(const QByteArray &name);

    SimLoop &m_loop;
    bool m_rawHex;
    int64_t m_rxNs = 0; // when the latest read came
    int m_master = -1;
    int m_slave = -1;
    QList<int> m_keptFds; // of a closed pty, kept by close-pty slave=keep / master=held
    QByteArray m_slavePath;
    QByteArray m_linkPath;
    QByteArray m_rx;
    int m_staleTimer = 0;
    std::deque<Piece> m_out;
    qsizetype m_outBytes = 0;
    int m_pauseTimer = 0;
    // Nothing is written to the pty while the stall timer runs.
    int m_stallTimer = 0;
    int64_t m_stallStartNs = 0;
    // Ptys opened so far: a late answer goes to its own pty only.
    int m_ptyCount = 0;
    QMap<QByteArray, Answer> m_answers; // "" is the default for every kind
    QByteArray m_loopback = "off";
    QByteArray m_bitRate = "1M";
    int64_t m_t0Ns = 0;
    uint64_t m_tickStart = 0;
    Stream m_stream;
    uint64_t m_framesSent = 0, m_msgsSent = 0, m_bytesSent = 0, m_looped = 0;
    uint64_t m_cmdsRx = 0, m_burstsRx = 0, m_framesRx = 0, m_junkRx = 0;
};
