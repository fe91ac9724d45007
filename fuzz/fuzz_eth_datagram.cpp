// Received CAN-over-UDP datagrams: the record walk and the malformed-record message.
#include "core/eth/EthFrameCodec.h"

#include <cstddef>
#include <cstdint>

// Walks arbitrary bytes as one received datagram, then builds an encoder burst from the first
// bytes and checks that it decodes back unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray datagram(reinterpret_cast<const char *>(data), qsizetype(size));
    EthDatagramReader reader(datagram);
    CanFrame frame;
    // More steps than bytes would mean the walk revisits data, since each step must move the
    // position forward.
    size_t steps = 0;
    int lastPos = 0;
    bool messageBuilt = false;
    for (;;) {
        const auto step = reader.next(frame);
        if (step == EthDatagramReader::End) break;
        // Every step consumes at least the header byte.
        if (++steps > size || reader.position() <= lastPos) __builtin_trap();
        lastPos = reader.position();
        if (step == EthDatagramReader::Malformed) {
            // The message depends on the whole datagram, not the record, so building it once per
            // input is enough.
            if (!messageBuilt) {
                messageBuilt = true;
                if (!ethMalformedMessage(datagram).startsWith(
                        QLatin1String("received data illega: (")))
                    __builtin_trap();
            }
            continue;
        }
        // A decoded length may reach 15, the raw 4-bit value, but a remote frame must carry none.
        if (frame.len > 15 || (frame.rmt && frame.len != 0)) __builtin_trap();
    }

    // What the encoder makes from the first bytes must decode to the same frames.
    if (size >= 9) {
        // Only lengths up to 8 are ever sent.
        const quint8 hdr = quint8((data[0] & 0xC0) | ((data[0] & 0x0F) % 9));
        // Bytes 1 to 8 are always present here because size is at least 9.
        const QByteArray payload(reinterpret_cast<const char *>(data + 1), 8);
        QList<quint32> ids;
        // Identifiers come from 4-byte big-endian groups after the payload, at most 8 of them.
        // With size 20 the groups start at bytes 9 and 13; bytes 17 to 19 are too few, so 2
        // identifiers result.
        for (size_t i = 9; i + 4 <= size && ids.size() < 8; i += 4)
            ids << (quint32(data[i]) << 24 | quint32(data[i + 1]) << 16 |
                    quint32(data[i + 2]) << 8 | data[i + 3]);
        const QByteArray burst = encodeEthBurst(hdr, payload, ids);
        // Each identifier gives one fixed-size record, so no identifiers gives an empty burst.
        if (burst.size() != ids.size() * kEthRecordSize) __builtin_trap();
        EthDatagramReader back(burst);
        const int len = qMin(hdr & 0x0F, 8);
        for (quint32 id : ids) {
            if (back.next(frame) != EthDatagramReader::Frame || frame.id != id) __builtin_trap();
            const bool rmt = hdr & 0x40;
            // A remote frame decodes with length 0 and a data frame with the header's length.
            if (frame.len != (rmt ? 0 : (hdr & 0x0F))) __builtin_trap();
            for (int i = 0; i < frame.len && i < len; ++i) {
                if (frame.data[i] != quint8(payload.at(i))) __builtin_trap();
            }
        }
        // The burst must hold no record beyond the identifiers encoded.
        if (back.next(frame) != EthDatagramReader::End) __builtin_trap();
    }
    return 0;
}
