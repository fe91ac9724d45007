/*
 * Drives a TFTP write as pure state. onDatagram filters replies by address and peer, matches ACK
 * numbers against the last block, and calls sendNext to cut the next block from the file.
 * Timeouts, aborts, socket errors and ERROR packets end the upload through fail, which sets m_done
 * so that any later datagram is ignored.
 */
#include "core/eth/TftpUpload.h"

#include "core/eth/TftpProtocol.h"
#include "core/eth/Utf8Text.h"

// A block size of 0 or less falls back to 512.
TftpUpload::TftpUpload(QByteArray file, int blockSize, QString deviceIP)
    : m_file(std::move(file)), m_blockSize(blockSize > 0 ? blockSize : 512),
      m_deviceIP(std::move(deviceIP))
{
}

int TftpUpload::waitSeconds(qint64 tftpTimeoutS) const
{
    if (tftpTimeoutS != 0) return int(tftpTimeoutS);
    // m_gotReply is set by any datagram that arrives before the upload ends, including ones from
    // an address that is then ignored.
    return m_gotReply ? 3 : 8;
}

TftpUpload::Action TftpUpload::fail(int result, const EthError &error)
{
    m_done = true;
    Action a;
    a.kind = ActionKind::Failed;
    a.result = result;
    a.error = error;
    return a;
}

TftpUpload::Action TftpUpload::sendNext()
{
    if (m_lastSent) {
        m_done = true;
        m_progress = 100;
        Action a;
        a.kind = ActionKind::Finished;
        a.result = Ok;
        return a;
    }
    // Block 0xFFFF is the last one allowed; needing another fails instead of wrapping to 0.
    if (m_block >= 0xFFFF) return fail(OtherFailure, EthError{EthErrc::TftpTooManyBlocks});
    const QByteArray payload = m_file.mid(m_offset, m_blockSize);
    ++m_block;
    m_offset += payload.size();
    // A short block ends the transfer. A file whose size is a multiple of the block size, such as
    // 1024 bytes at 512, therefore sends a third, empty block, and the ACK to that block gives
    // Finished.
    m_lastSent = payload.size() < m_blockSize;
    // Example: 700 of 1000 bytes sent gives 70; an empty file reports 100 at once.
    m_progress = m_file.isEmpty() ? 100 : int(m_offset * 100 / m_file.size());

    Action a;
    a.kind = ActionKind::SendData;
    a.block = quint16(m_block);
    a.port = m_peerPort;
    a.packet = tftpData(a.block, payload);
    return a;
}

TftpUpload::Action TftpUpload::onDatagram(const QString &srcAddress, quint16 srcPort,
                                          const QByteArray &datagram)
{
    if (m_done) return {};
    m_gotReply = true;
    // The device filter applies before the peer check, so a foreign address cannot become the
    // peer.
    if (!m_deviceIP.isEmpty() && srcAddress != m_deviceIP) return {};
    if (m_block == 0) {
        // Until the first DATA leaves, whoever answers is the peer.
        m_peerAddress = srcAddress;
        m_peerPort = srcPort;
    } else if (srcAddress != m_peerAddress || srcPort != m_peerPort) {
        return {};
    }

    TftpHeader hdr;
    EthError error;
    if (!parseTftpHeader(datagram, &hdr, &error)) return fail(OtherFailure, error);

    switch (hdr.opcode) {
    case Tftp::Ack:
        // An ACK for any other block is ignored, and nothing is sent again.
        if (hdr.number != m_block) return {};
        return sendNext();
    case Tftp::Oack:
        // An option acknowledgement counts only before the first DATA; later ones are ignored.
        if (m_block != 0) return {};
        return sendNext();
    case Tftp::Error:
        // The closing zero byte stays in the text, as the gateway sent it.
        return fail(ErrorPacket, EthError{EthErrc::TftpErrorPacket, 0, hdr.number, 0,
                                          utf8DecodeDropInvalid(hdr.rest)});
    default:
        // RRQ, WRQ, DATA and unknown opcodes are ignored without ending the upload.
        return {};
    }
}

TftpUpload::Action TftpUpload::onTimeout()
{
    return fail(TimedOut, EthError{EthErrc::WaitTimedOut});
}

TftpUpload::Action TftpUpload::onUserAbort()
{
    return fail(UserAborted, EthError{EthErrc::TftpUserAborted});
}

TftpUpload::Action TftpUpload::onSocketError(const QString &errorText, bool wouldBlock)
{
    if (wouldBlock) return fail(TimedOut, EthError{EthErrc::SendTimedOut});
    return fail(OtherFailure, ethSystemError(errorText));
}
