/*
 * Reads and writes the 13-byte UDP frame records. EthDatagramReader moves a cursor through a
 * received datagram and yields one frame per record until End or Malformed. appendEthBurst builds
 * one record template and stamps each identifier into a copy. escapeDatagram renders raw bytes
 * printably for ethMalformedMessage.
 */
#include "core/eth/EthFrameCodec.h"

#include <cstring>

EthDatagramReader::EthDatagramReader(const QByteArray &datagram)
    : EthDatagramReader(datagram.constData(), int(datagram.size()))
{
}

EthDatagramReader::EthDatagramReader(const char *data, int size)
    : m_data(reinterpret_cast<const quint8 *>(data)), m_size(size < 0 ? 0 : size)
{
}

EthDatagramReader::Step EthDatagramReader::next(CanFrame &frame)
{
    if (m_pos >= m_size) return End;
    const quint8 hdr = m_data[m_pos++];
    // The header byte is consumed before this check, so after Malformed the next call resumes one
    // byte further on.
    if (m_size - m_pos < 4) return Malformed;
    const quint8 *p = m_data + m_pos;
    const quint32 id = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
    m_pos += 4;
    // A length nibble of 9..15 moves the cursor by the length itself rather than the usual 8 data
    // bytes.
    const int len = hdr & 0x0F;
    if (m_size - m_pos < len) return Malformed;
    frame.id = id;
    frame.dlc = quint8(len);
    frame.ext = (hdr & 0x80) != 0;
    frame.rmt = (hdr & 0x40) != 0;
    if (frame.rmt) {
        frame.len = 0;
    } else {
        frame.len = quint8(len);
        std::memcpy(frame.data, m_data + m_pos, size_t(len));
    }
    // The last record may end right after its data; the cursor then simply passes the end.
    m_pos += len <= 8 ? 8 : len;
    return Frame;
}

QString escapeDatagram(const QByteArray &datagram)
{
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(datagram.size() * 4);
    for (char ch : datagram) {
        const auto b = quint8(ch);
        if (b == '\\') {
            out += QLatin1String("\\\\");
        } else if (b >= 0x20 && b < 0x7F) {
            out += QLatin1Char(char(b));
        } else {
            out += QLatin1String("\\x");
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0x0F]);
        }
    }
    return out;
}

QString ethMalformedMessage(const QByteArray &datagram)
{
    return QStringLiteral("received data illega: (%1)").arg(escapeDatagram(datagram));
}

void appendEthBurst(QByteArray &out, quint8 hdr, const QByteArray &data, const quint32 *ids,
                    int count)
{
    if (count <= 0) return;
    // 0xCF keeps the extended and remote bits and the length nibble. The length is still capped at
    // 8 for copying, so header 0x8C copies at most 8 data bytes.
    hdr &= 0xCF;
    // Zero-initialised, so data bytes past the length or past the end of data go out as 0; bytes
    // 1..4 are overwritten for each identifier.
    char record[kEthRecordSize] = {};
    record[0] = char(hdr);
    const int len = qMin(hdr & 0x0F, 8);
    std::memcpy(record + 5, data.constData(), size_t(qMin<qsizetype>(len, data.size())));

    const qsizetype start = out.size();
    // Grown once for all records: 3 identifiers add 39 bytes.
    out.resize(start + qsizetype(count) * kEthRecordSize);
    char *dst = out.data() + start;
    for (int i = 0; i < count; ++i, dst += kEthRecordSize) {
        const quint32 id = ids[i];
        record[1] = char(id >> 24);
        record[2] = char(id >> 16);
        record[3] = char(id >> 8);
        record[4] = char(id);
        std::memcpy(dst, record, kEthRecordSize);
    }
}

QByteArray encodeEthBurst(quint8 hdr, const QByteArray &data, const QList<quint32> &ids)
{
    QByteArray out;
    appendEthBurst(out, hdr, data, ids.constData(), int(ids.size()));
    return out;
}
