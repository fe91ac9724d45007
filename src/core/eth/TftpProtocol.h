#pragma once

#include "core/eth/EthError.h"

#include <QByteArray>
#include <QString>

// TFTP packets of the firmware upload and the boot probe. All fields big-endian; texts are
// followed by a zero byte.

namespace Tftp
{
enum Opcode : quint16 { Rrq = 1, Wrq = 2, Data = 3, Ack = 4, Error = 5, Oack = 6 };
inline constexpr quint16 kPort = 69;
inline constexpr char kProbeFile[] = "read.mac";
} // namespace Tftp

// Write request: the file's name without its folder, "octet", and the "tsize" option.
QByteArray tftpWriteRequest(const QString &filePath, qint64 fileSize);
// Read request of the boot probe: "read.mac", "octet".
QByteArray tftpReadRequest(const QString &fileName = QString::fromLatin1(Tftp::kProbeFile));
QByteArray tftpData(quint16 block, const QByteArray &payload);
QByteArray tftpAck(quint16 block);

// Opcode and number of the first four bytes; the rest is the payload.
struct TftpHeader {
    quint16 opcode = 0;
    quint16 number = 0;
    QByteArray rest;
};
// False for a datagram shorter than four bytes; 'error' then tells why (TftpReplyShort).
bool parseTftpHeader(const QByteArray &datagram, TftpHeader *out, EthError *error);

// What the boot probe learnt from one reply and what it sends back.
struct BootProbeReply {
    EthError error;           // the reply was unusable
    QString address;          // the replying device
    bool errorPacket = false; // found, and 'text' is the whole text of its ERROR packet
    QString text;             // otherwise the MAC: the first 17 characters of the text
    QByteArray ack;           // empty: nothing to send
    quint16 ackPort = 0;      // to the command address at this port
};
// opcode 5: the whole text; any other opcode: the first 17 characters of the text as the MAC,
// and an ACK of the received number to send back. A datagram shorter than four bytes gives
// the error.
BootProbeReply handleBootProbeReply(const QString &srcAddress, quint16 srcPort,
                                    const QByteArray &datagram);
