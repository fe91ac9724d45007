#pragma once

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
// False for a datagram shorter than four bytes; 'error' then tells why.
bool parseTftpHeader(const QByteArray &datagram, TftpHeader *out, QString *error);

// What the boot probe shows and sends for one reply.
struct BootProbeReply {
    QString message;
    QByteArray ack;      // empty: nothing to send
    quint16 ackPort = 0; // to the command address at this port
};
// opcode 5: "查找升级设备..OK! (%s %s)" with the whole text; any other opcode: the first 17
// characters of the text as the MAC, and an ACK of the received number to send back.
// A datagram shorter than four bytes gives "ping设备IP失败: " and the reason.
BootProbeReply handleBootProbeReply(const QString &srcAddress, quint16 srcPort,
                                    const QByteArray &datagram);
