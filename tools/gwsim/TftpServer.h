#pragma once

#include "SimArgs.h"
#include "SimLoop.h"
#include "SimUdp.h"

#include <QByteArray>
#include <QList>

// The gateway's boot loader: a TFTP server that answers the "read.mac" probe and takes a
// firmware upload (write request with "tsize"), each transfer from a new port as TFTP does.
// Behaviour keys let a test make it answer wrongly or not at all.
class TftpServer
{
public:
    explicit TftpServer(SimLoop &loop);
    ~TftpServer();

    static const QList<QByteArray> &keys();
    bool configure(SimArgs &args);
    bool start(const SockAddr &addr, QByteArray *error);
    SockAddr local() const { return udpLocal(m_fd); }
    QByteArray stats() const;

private:
    struct Session {
        int fd = -1;
        int strayFd = -1;
        SockAddr peer;
        bool write = false;
        QByteArray file;
        qint64 tsize = -1;
        QByteArray data;
        int expected = 1;
        int blockSize = 0;
        int blocks = 0;
        bool done = false;
        int idleTimer = 0;
    };

    void onRequest(short revents);
    void onTransfer(short revents);
    void openSession(const SockAddr &peer, bool write);
    void closeSession(const QByteArray &abortReason);
    void touchSession();
    void sendFrom(int fd, const QByteArray &pkt, const SockAddr &to, const QByteArray &what);
    void sendAck(int block);
    void handleData(int block, const QByteArray &payload);
    void finishUpload();

    SimLoop &m_loop;
    int m_fd = -1;
    SockAddr m_addr;
    QByteArray m_rrq = "data";
    QByteArray m_mac = "11-22-33-44-55-66 boot";
    int m_rrqBlock = 1;
    QByteArray m_wrq = "ack";
    int m_errorCode = 1;
    QByteArray m_errorText = "File not found";
    int m_strayAck = -1;
    int m_dropAck = -1;
    double m_ackDelayMs = 0;
    double m_idleMs = 10000;
    QByteArray m_store;
    Session m_s;
    uint64_t m_uploads = 0, m_probes = 0;
};
