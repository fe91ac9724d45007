#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstring>

// The one CAN frame value: every decoder produces it; the receive path, filters, capture
// formats, statistics and the table's compact rows take it. Data lives inline so a frame
// never allocates. Classic CAN carries at most 8 data bytes, but both gateways can report a
// length of up to 15 and the table shows what they sent, so 15 bytes are held.
struct CanFrame {
    enum Direction : quint8 { Rx = 0, Tx = 1 };
    static constexpr int kMaxData = 15;
    static constexpr quint32 kStdIdMask = 0x7FF;
    static constexpr quint32 kExtIdMask = 0x1FFFFFFF;

    double time = 0.0; // seconds; absolute (since the epoch) or relative, as the holder says
    quint32 id = 0;
    quint8 len = 0; // data bytes held; 0 for a remote frame
    quint8 dlc = 0; // length field as sent on the bus (a remote frame's requested length)
    bool ext = false;
    bool rmt = false;
    Direction dir = Rx;
    quint8 channel = 0;
    quint8 data[kMaxData] = {};

    void setData(const quint8 *bytes, int n)
    {
        len = quint8(std::clamp(n, 0, kMaxData));
        if (len) std::memcpy(data, bytes, len);
        dlc = len;
    }

    // Identifier fields equal, data compared over 'len' bytes; time and channel ignored.
    bool sameContent(const CanFrame &o) const
    {
        return id == o.id && ext == o.ext && rmt == o.rmt && len == o.len && dir == o.dir &&
               std::memcmp(data, o.data, len) == 0;
    }
};
