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

// For the first 'bits' (1..7) bits of a stream, given as the low bits of a value: the state
// after them and their stuff bits, in the stuffTable() form. For the head of a frame, whose
// SOF and first fields end inside a byte, and for the last seven bits of its CRC.
template <int Bits> const std::array<std::array<quint8, 1 << Bits>, 9> &partialTable()
{
    static const std::array<std::array<quint8, 1 << Bits>, 9> table = [] {
        std::array<std::array<quint8, 1 << Bits>, 9> t{};
        for (int s = 0; s <= kNoBit; ++s) {
            for (int b = 0; b < (1 << Bits); ++b) {
                int state = s;
                int stuff = 0;
                for (int i = Bits - 1; i >= 0; --i)
                    stuff += stuffStep(state, (b >> i) & 1);
                t[size_t(s)][size_t(b)] = quint8(state | stuff << 4);
            }
        }
        return t;
    }();
    return table;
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

// Runs at the bus-load meter's rate, once for every frame shown, so it works a byte at a time
// on both the CRC and the stuffing. The frame's bits up to the end of the data are padded
// with leading zeros to whole bytes: with the CRC register starting at 0, leading zeros leave
// it at 0, so the CRC of the padded bytes is the CRC of the frame. The stuffing skips the
// padding: the head byte's real bits go through partialTable().
CanWireBits canWireBits(const CanFrame &frame)
{
    const quint64 rtr = frame.rmt ? 1 : 0;
    const quint64 dlc = frame.dlc & 15;
    // Head bits after SOF, right-aligned; SOF is the 0 just above them.
    quint8 head[5];
    int headBytes;
    int headBits; // real bits (SOF included) in head[0]
    if (frame.ext) {
        // 11-bit base, SRR, IDE, 18-bit extension, RTR, r1, r0, DLC: 38 bits + SOF = 39.
        const quint64 id = frame.id & CanFrame::kExtIdMask;
        const quint64 v =
            (id >> 18) << 27 | quint64(3) << 25 | (id & 0x3FFFF) << 7 | rtr << 6 | dlc;
        for (int i = 0; i < 5; ++i)
            head[i] = quint8(v >> (8 * (4 - i)));
        headBytes = 5;
        headBits = 7;
    } else {
        // 11-bit identifier, RTR, IDE, r0, DLC: 18 bits + SOF = 19.
        const quint64 v = quint64(frame.id & CanFrame::kStdIdMask) << 7 | rtr << 6 | dlc;
        for (int i = 0; i < 3; ++i)
            head[i] = quint8(v >> (8 * (2 - i)));
        headBytes = 3;
        headBits = 3;
    }
    const int dataBytes = frame.rmt ? 0 : std::min<int>(frame.len, 8);

    const auto &crcT = crcTable();
    const auto &stuffT = stuffTable();
    quint16 crc = 0;
    int stuff = 0;
    int state;
    {
        const quint8 e = headBits == 3 ? partialTable<3>()[kNoBit][head[0] & 7]
                                       : partialTable<7>()[kNoBit][head[0] & 0x7F];
        stuff = e >> 4;
        state = e & 15;
    }
    crc = quint16(((crc << 8) ^ crcT[((crc >> 7) ^ head[0]) & 0xFF]) & 0x7FFF);
    auto feed = [&](quint8 b) {
        crc = quint16(((crc << 8) ^ crcT[((crc >> 7) ^ b) & 0xFF]) & 0x7FFF);
        const quint8 e = stuffT[size_t(state)][b];
        stuff += e >> 4;
        state = e & 15;
    };
    for (int i = 1; i < headBytes; ++i)
        feed(head[i]);
    for (int i = 0; i < dataBytes; ++i)
        feed(frame.data[i]);

    CanWireBits out;
    out.crc = crc;
    // The CRC sequence: its top eight bits as a byte, then its last seven.
    const quint8 top = stuffT[size_t(state)][quint8(crc >> 7)];
    stuff += top >> 4;
    stuff += partialTable<7>()[size_t(top & 15)][crc & 0x7F] >> 4;
    out.stuffable = 1 + (frame.ext ? 38 : 18) + 8 * dataBytes + 15;
    out.stuff = stuff;
    out.total = out.stuffable + out.stuff + kTailBits;
    return out;
}

qint64 BusLoadMeter::bucketOf(double t)
{
    // A time within a hair of a boundary belongs to the later bucket, so that 2.3 s (which
    // is 22.999... tenths in binary) is counted where it is written.
    // floor() by hand: the library's is a call per frame. Times beyond any clock (or NaN
    // from a damaged file) go to bucket 0 rather than into an undefined conversion.
    const double x = t * kBucketsPerSecond + 1e-7;
    if (!(x > -9e15 && x < 9e15)) return 0;
    const qint64 b = qint64(x);
    return double(b) > x ? b - 1 : b;
}

void BusLoadMeter::add(const CanFrame &frame, int wireBits)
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
    k.bits += quint64(wireBits);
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
