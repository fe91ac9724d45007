#pragma once

#include "core/CanFrame.h"

#include <QVector>

#include <array>

// The bits a classic CAN frame takes on the wire, with the stuff bits counted exactly: the
// frame's own bits from SOF to the end of the CRC sequence are built, the CRC-15 computed
// over them, and a stuff bit counted after every five equal bits (the stuff bit itself
// starting the next run). A remote frame carries no data field; a data frame carries
// min(len, 8) bytes whatever its length field says.
struct CanWireBits {
    quint16 crc = 0;   // the CRC sequence sent
    int stuffable = 0; // SOF up to the end of the CRC sequence, before stuffing
    int stuff = 0;     // stuff bits inserted into them
    int total = 0;     // with the CRC delimiter, ACK slot and delimiter, EOF and intermission
};
CanWireBits canWireBits(const CanFrame &frame);
// The CRC-15 of the first 'nbits' bits of 'bits', most significant bit of each byte first.
quint16 canCrc15(const quint8 *bits, int nbits);

// Frames per second received and sent and the bus load over the last second, their peaks,
// and the load of each of the last 60 seconds. Frames are counted into 100 ms buckets by
// their own time (seconds), so a loaded capture gives the same figures as the live bus did.
// The one-second window is the last ten complete buckets: exact, and at most 100 ms behind.
class BusLoadMeter
{
public:
    static constexpr int kHistorySeconds = 60;

    BusLoadMeter() { clear(); }

    // The bit rate the load is given at; 0 gives a load of 0.
    void setBitRate(int bitsPerSecond) { m_bitRate = bitsPerSecond; }
    int bitRate() const { return m_bitRate; }

    void add(const CanFrame &frame) { add(frame, canWireBits(frame).total); }
    // With the frame's canWireBits() total counted already (elsewhere, or on another thread).
    void add(const CanFrame &frame, int wireBits);
    // Moves the window on to 'now' (seconds, the frames' clock) when no frame does, so the
    // figures fall to 0 on a quiet bus.
    void advance(double now);
    void clear();

    double rxFramesPerSecond() const { return m_rx; }
    double txFramesPerSecond() const { return m_tx; }
    // Bits on the wire in the window over the bit rate, in percent; above 100 when the frames'
    // times crowd more bits into a second than the rate carries.
    double loadPercent() const { return percent(m_bits); }
    double peakFramesPerSecond() const { return m_peakFrames; }
    double peakLoadPercent() const { return percent(m_peakBits); }
    // Load of each of the last kHistorySeconds whole seconds, oldest first; seconds before
    // the first frame are 0.
    QVector<double> loadHistory() const;

private:
    static constexpr int kBucketsPerSecond = 10;
    // Sixty seconds of buckets, the running one, and the rest of the running second.
    static constexpr int kRing = 640;
    struct Bucket {
        quint32 rx = 0;
        quint32 tx = 0;
        quint64 bits = 0;
    };

    static qint64 bucketOf(double t);
    Bucket &bucket(qint64 b) { return m_ring[size_t(((b % kRing) + kRing) % kRing)]; }
    const Bucket &bucket(qint64 b) const { return m_ring[size_t(((b % kRing) + kRing) % kRing)]; }
    void moveTo(qint64 b);
    void updateWindow();
    double percent(quint64 bits) const { return m_bitRate > 0 ? 100.0 * bits / m_bitRate : 0.0; }

    std::array<Bucket, kRing> m_ring;
    bool m_started = false;
    qint64 m_current = 0; // the bucket being filled
    int m_bitRate = 500000;
    double m_rx = 0;
    double m_tx = 0;
    quint64 m_bits = 0;
    double m_peakFrames = 0;
    quint64 m_peakBits = 0;
};
