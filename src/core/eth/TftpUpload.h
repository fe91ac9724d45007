#pragma once

#include "core/eth/EthError.h"

#include <QByteArray>
#include <QString>

// The firmware upload as a state machine without a socket: the caller sends the write
// request, waits waitSeconds(), feeds each received datagram with its source, and carries out
// the returned action, until an action is Finished or Failed.
//
// Rules kept on purpose: no blksize option, nothing is sent again, block numbers do not wrap
// (block 65536 fails), DATA goes to the command address at the peer's port. One departure
// from the plain write: an option acknowledgement received before the first DATA is the
// go-ahead for block 1, taken like an ACK 0 (RFC 2347).
class TftpUpload
{
public:
    // Results of the upload as a whole.
    enum Result {
        Ok = 0,
        OpenFailed = -1,
        TimedOut = -2,
        UserAborted = -3,
        ErrorPacket = -4,
        OtherFailure = -5
    };

    enum class ActionKind { Ignore, SendData, Finished, Failed };
    struct Action {
        ActionKind kind = ActionKind::Ignore;
        QByteArray packet; // SendData: the DATA packet
        quint16 block = 0; // SendData: its block number
        quint16 port = 0;  // SendData: the peer's port (address: the command address)
        int result = Ok;   // Finished / Failed
        EthError error;    // Failed: why
    };

    // 'deviceIP' not empty: replies from any other address are ignored.
    TftpUpload(QByteArray file, int blockSize, QString deviceIP = QString());

    // The wait for the next reply: tftpTimeoutS when not 0, else 8 s for the first reply and
    // 3 s for every later one.
    int waitSeconds(qint64 tftpTimeoutS) const;

    Action onDatagram(const QString &srcAddress, quint16 srcPort, const QByteArray &datagram);
    // A wait that ended without a datagram.
    Action onTimeout();
    Action onUserAbort();
    // A send or receive failure; 'wouldBlock' when the socket reported it would block.
    Action onSocketError(const QString &errorText, bool wouldBlock);

    int progress() const { return m_progress; }
    bool done() const { return m_done; }
    quint16 lastBlockSent() const { return m_block; }

private:
    Action fail(int result, const EthError &error);
    Action sendNext();

    QByteArray m_file;
    int m_blockSize;
    QString m_deviceIP;
    QString m_peerAddress;
    quint16 m_peerPort = 0;
    qint64 m_offset = 0;     // file bytes sent
    quint32 m_block = 0;     // number of the last DATA sent, 0 before any
    bool m_lastSent = false; // the last DATA sent was the final block
    bool m_gotReply = false;
    bool m_done = false;
    int m_progress = 0;
};
