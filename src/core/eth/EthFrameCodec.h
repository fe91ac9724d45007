#pragma once

#include "core/CanFrame.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The 13-byte UDP frame record: header (bit 7 extended, bit 6 remote, bits 3..0 length),
// identifier as big-endian 32 bits, 8 data bytes. A datagram is records back to back.

constexpr int kEthRecordSize = 13;

// Walks one received datagram record by record. A malformed step yields Malformed and the
// walk resumes at the byte where it stopped, not at a record boundary.
class EthDatagramReader
{
public:
    enum Step { End, Frame, Malformed };

    explicit EthDatagramReader(const QByteArray &datagram);
    EthDatagramReader(const char *data, int size);

    // The frame of the next record: CanFrame.id holds the whole 32-bit word, unmasked; time 0.
    Step next(CanFrame &frame);
    int position() const { return m_pos; }

private:
    const quint8 *m_data;
    int m_size;
    int m_pos = 0;
};

// "received data illega: ({recvData})" with the datagram in an escaped printable form:
// printable ASCII as is, backslash doubled, every other byte as \xNN.
QString ethMalformedMessage(const QByteArray &datagram);
QString escapeDatagram(const QByteArray &datagram);

// Appends one record per identifier, all with the same header and data, to 'out'. Header
// bits 5 and 4 are cleared; data is padded with zeros or cut to 8 bytes, and bytes past the
// header's length are sent as 0.
void appendEthBurst(QByteArray &out, quint8 hdr, const QByteArray &data, const quint32 *ids,
                    int count);
QByteArray encodeEthBurst(quint8 hdr, const QByteArray &data, const QList<quint32> &ids);
