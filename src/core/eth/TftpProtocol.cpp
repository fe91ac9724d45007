/*
 * Encodes the TFTP packets of the firmware upload and the boot probe as byte arrays, and reads
 * back the four-byte header of replies. handleBootProbeReply combines the two, turning one reply
 * into either an error text, or a MAC text plus the ACK to answer with.
 */
#include "core/eth/TftpProtocol.h"

#include "core/eth/Utf8Text.h"

#include <QFileInfo>

namespace
{

// Big-endian: 0x0102 appends 0x01 then 0x02.
void appendU16(QByteArray &out, quint16 v)
{
    out.append(char(v >> 8));
    out.append(char(v & 0xFF));
}

void appendText(QByteArray &out, const QByteArray &text)
{
    out.append(text);
    out.append('\0');
}

} // namespace

QByteArray tftpWriteRequest(const QString &filePath, qint64 fileSize)
{
    QByteArray out;
    appendU16(out, Tftp::Wrq);
    // Only the file name goes on the wire. The tsize value is the size in decimal text, so a
    // 1000-byte file sends "1000".
    appendText(out, QFileInfo(filePath).fileName().toUtf8());
    appendText(out, "octet");
    appendText(out, "tsize");
    appendText(out, QByteArray::number(fileSize));
    return out;
}

QByteArray tftpReadRequest(const QString &fileName)
{
    QByteArray out;
    appendU16(out, Tftp::Rrq);
    appendText(out, fileName.toUtf8());
    appendText(out, "octet");
    return out;
}

QByteArray tftpData(quint16 block, const QByteArray &payload)
{
    QByteArray out;
    out.reserve(4 + payload.size());
    appendU16(out, Tftp::Data);
    appendU16(out, block);
    out.append(payload);
    return out;
}

QByteArray tftpAck(quint16 block)
{
    QByteArray out;
    appendU16(out, Tftp::Ack);
    appendU16(out, block);
    return out;
}

bool parseTftpHeader(const QByteArray &datagram, TftpHeader *out, EthError *error)
{
    if (datagram.size() < 4) {
        if (error) *error = EthError{EthErrc::TftpReplyShort, 0, datagram.size()};
        return false;
    }
    const auto *p = reinterpret_cast<const quint8 *>(datagram.constData());
    // Both header words are read big-endian; any opcode value is accepted and left for the caller
    // to judge.
    out->opcode = quint16((p[0] << 8) | p[1]);
    out->number = quint16((p[2] << 8) | p[3]);
    out->rest = datagram.mid(4);
    return true;
}

BootProbeReply handleBootProbeReply(const QString &srcAddress, quint16 srcPort,
                                    const QByteArray &datagram)
{
    BootProbeReply reply;
    reply.address = srcAddress;
    TftpHeader hdr;
    if (!parseTftpHeader(datagram, &hdr, &reply.error)) return reply;
    // Invalid UTF-8 bytes are dropped instead of failing the reply.
    const QString text = utf8DecodeDropInvalid(hdr.rest);
    if (hdr.opcode == Tftp::Error) {
        reply.errorPacket = true;
        reply.text = text;
        return reply;
    }
    // "11-22-33-44-55-66" is 17 characters; the boot loader may append more.
    reply.text = text.left(17);
    // The ACK echoes the number of the received packet and goes back to the port the reply came
    // from.
    reply.ack = tftpAck(hdr.number);
    reply.ackPort = srcPort;
    return reply;
}
