#include "core/stats/BusLoad.h"

#include <cmath>

namespace
{

// Bits after the CRC sequence: CRC delimiter, ACK slot, ACK delimiter, 7 EOF, 3 intermission.
constexpr int kTailBits = 1 + 1 + 1 + 7 + 3;
constexpr quint16 kCrc15Poly = 0x4599;

const std::array<quint16, 256> &crcTable()
{
    static const std::array<quint16, 256> table = [] {
        std::array<quint16, 256> t{};
        for (int b = 0; b < 256; ++b) {
            quint16 crc = quint16(b << 7);
            for (int i = 0; i < 8; ++i)
                crc = quint16(((crc & 0x4000) ? (crc << 1) ^ kCrc15Poly : crc << 1) & 0x7FFF);
            t[size_t(b)] = crc;
        }
        return t;
    }();
    return table;
}

// Stuffing state: the last bit and its run length (1..4) as 4 * bit + run - 1; 8 before the
// first bit. A run never rests at 5: the fifth equal bit is followed by a stuff bit of the
// other value, which starts a run of its own.
constexpr int kNoBit = 8;

inline int stuffStep(int &state, int bit)
{
    if (state == kNoBit || bit != state >> 2) {
        state = 4 * bit;
        return 0;
    }
    const int run = (state & 3) + 2;
    if (run == 5) {
        state = 4 * (bit ^ 1);
        return 1;
    }
    state = 4 * bit + run - 1;
    return 0;
}

// For each state and byte: the state after the byte's eight bits and the stuff bits they
// need, as state | stuff << 4.
const std::array<std::array<quint8, 256>, 9> &stuffTable()
{
    static const std::array<std::array<quint8, 256>, 9> table = [] {
        std::array<std::array<quint8, 256>, 9> t{};
        for (int s = 0; s <= kNoBit; ++s) {
            for (int b = 0; b < 256; ++b) {
                int state = s;
                int stuff = 0;
                for (int i = 7; i >= 0; --i)
                    stuff += stuffStep(state, (b >> i) & 1);
                t[size_t(s)][size_t(b)] = quint8(state | stuff << 4);
            }
        }
        return t;
    }();
    return table;
}

// Packs fields most significant bit first.
struct BitWriter {
    quint8 buf[24] = {};
    int bits = 0;
    int pos = 0; // whole bytes written
    quint64 acc = 0;
    int accBits = 0;

    void put(quint32 value, int n)
    {
        acc = (acc << n) | (value & ((quint64(1) << n) - 1));
        accBits += n;
        bits += n;
        while (accBits >= 8) {
            accBits -= 8;
            buf[pos++] = quint8(acc >> accBits);
        }
    }
    // Writes the partial byte, so that buf holds all 'bits'; put() may go on after it.
    void flushPartial()
    {
        if (accBits) buf[pos] = quint8(acc << (8 - accBits));
    }
};

int countStuffBits(const quint8 *buf, int nbits)
{
    const auto &table = stuffTable();
    int state = kNoBit;
    int stuff = 0;
    const int whole = nbits / 8;
    for (int i = 0; i < whole; ++i) {
        const quint8 e = table[size_t(state)][buf[i]];
        stuff += e >> 4;
        state = e & 15;
    }
    for (int i = 0; i < nbits % 8; ++i)
        stuff += stuffStep(state, (buf[whole] >> (7 - i)) & 1);
    return stuff;
}

} // namespace

quint16 canCrc15(const quint8 *bits, int nbits)
{
    const auto &table = crcTable();
    quint16 crc = 0;
    const int whole = nbits / 8;
    for (int i = 0; i < whole; ++i)
        crc = quint16(((crc << 8) ^ table[((crc >> 7) ^ bits[i]) & 0xFF]) & 0x7FFF);
    for (int i = 0; i < nbits % 8; ++i) {
        const int bit = (bits[whole] >> (7 - i)) & 1;
        const bool feedback = bit ^ ((crc >> 14) & 1);
        crc = quint16((crc << 1) & 0x7FFF);
        if (feedback) crc ^= kCrc15Poly;
    }
    return crc;
}

CanWireBits canWireBits(const CanFrame &frame)
{
    BitWriter w;
    w.put(0, 1); // SOF
    if (frame.ext) {
        const quint32 id = frame.id & CanFrame::kExtIdMask;
        w.put(id >> 18, 11);
        w.put(1, 1); // SRR
        w.put(1, 1); // IDE
        w.put(id & 0x3FFFF, 18);
        w.put(frame.rmt ? 1 : 0, 1);
        w.put(0, 2); // r1, r0
    } else {
        w.put(frame.id & CanFrame::kStdIdMask, 11);
        w.put(frame.rmt ? 1 : 0, 1);
        w.put(0, 2); // IDE, r0
    }
    w.put(frame.dlc & 15, 4);
    const int dataBytes = frame.rmt ? 0 : std::min<int>(frame.len, 8);
    for (int i = 0; i < dataBytes; ++i)
        w.put(frame.data[i], 8);
    w.flushPartial();

    CanWireBits out;
    out.crc = canCrc15(w.buf, w.bits);
    w.put(out.crc, 15);
    w.flushPartial();
    out.stuffable = w.bits;
    out.stuff = countStuffBits(w.buf, w.bits);
    out.total = out.stuffable + out.stuff + kTailBits;
    return out;
}

qint64 BusLoadMeter::bucketOf(double t)
{
    // A time within a hair of a boundary belongs to the later bucket, so that 2.3 s (which
    // is 22.999... tenths in binary) is counted where it is written.
    return qint64(std::floor(t * kBucketsPerSecond + 1e-7));
}

void BusLoadMeter::add(const CanFrame &frame)
{
    const qint64 b = bucketOf(frame.time);
    if (!m_started) {
        m_started = true;
        m_current = b;
    } else if (b > m_current) {
        moveTo(b);
    }
    // A frame older than the running bucket is counted in it: times only go back when the
    // clock restarts, and the owner clears then.
    Bucket &k = bucket(m_current);
    if (frame.dir == CanFrame::Tx)
        ++k.tx;
    else
        ++k.rx;
    k.bits += quint64(canWireBits(frame).total);
}

void BusLoadMeter::advance(double now)
{
    const qint64 b = bucketOf(now);
    if (m_started && b > m_current) moveTo(b);
}

void BusLoadMeter::moveTo(qint64 b)
{
    // The window that the running bucket completes is the only new candidate for the peak:
    // every later one only loses buckets and gains empty ones.
    quint64 frames = 0;
    quint64 bits = 0;
    for (qint64 k = m_current - kBucketsPerSecond + 1; k <= m_current; ++k) {
        frames += bucket(k).rx + bucket(k).tx;
        bits += bucket(k).bits;
    }
    if (double(frames) > m_peakFrames) m_peakFrames = double(frames);
    if (bits > m_peakBits) m_peakBits = bits;

    if (b - m_current >= kRing) {
        m_ring.fill(Bucket());
        m_current = b;
    } else {
        while (m_current < b)
            bucket(++m_current) = Bucket();
    }
    updateWindow();
}

void BusLoadMeter::updateWindow()
{
    quint64 rx = 0;
    quint64 tx = 0;
    quint64 bits = 0;
    for (qint64 k = m_current - kBucketsPerSecond; k < m_current; ++k) {
        const Bucket &c = bucket(k);
        rx += c.rx;
        tx += c.tx;
        bits += c.bits;
    }
    m_rx = double(rx);
    m_tx = double(tx);
    m_bits = bits;
}

void BusLoadMeter::clear()
{
    m_ring.fill(Bucket());
    m_started = false;
    m_current = 0;
    m_rx = m_tx = 0;
    m_bits = 0;
    m_peakFrames = 0;
    m_peakBits = 0;
}

QVector<double> BusLoadMeter::loadHistory() const
{
    QVector<double> out(kHistorySeconds, 0.0);
    if (!m_started) return out;
    // The running second, by floor division so that negative times work too.
    const qint64 running = m_current >= 0
                               ? m_current / kBucketsPerSecond
                               : -((-m_current + kBucketsPerSecond - 1) / kBucketsPerSecond);
    for (int i = 0; i < kHistorySeconds; ++i) {
        const qint64 second = running - kHistorySeconds + i;
        quint64 bits = 0;
        for (int k = 0; k < kBucketsPerSecond; ++k)
            bits += bucket(second * kBucketsPerSecond + k).bits;
        out[i] = percent(bits);
    }
    return out;
}
