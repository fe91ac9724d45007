/*
 * Reads classic pcap and pcapng captures of SocketCAN frames, and writes pcapng. The reader pulls
 * records or blocks through Input, a buffer that peeks contiguous bytes and skips blocks it does
 * not need on the device. readOne() loops until a record yields a frame, packet() turns the
 * 16-byte SocketCAN layout into a CanFrame, and stampToNs() brings each timestamp to nanoseconds
 * using its interface's resolution and offset. begin() reads the first frame ahead so the start
 * time is known, and next() hands that frame out first. The writer builds a section header, one
 * interface per channel and an enhanced packet per frame in a buffer that goes to the device past
 * kChunk.
 */
#include "core/capture/PcapFormat.h"

#include <QIODevice>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace
{

constexpr quint32 kSectionHeader = 0x0A0D0D0A;
constexpr quint32 kInterfaceDescription = 1;
constexpr quint32 kObsoletePacket = 2;
constexpr quint32 kSimplePacket = 3;
constexpr quint32 kEnhancedPacket = 6;
constexpr quint32 kByteOrderMagic = 0x1A2B3C4D;

constexpr quint16 kLinkTypeSocketCan = 227;
constexpr quint16 kOptEnd = 0;
constexpr quint16 kOptIfName = 2;
constexpr quint16 kOptIfTsresol = 9;
constexpr quint16 kOptIfTsoffset = 14;
// Option code 2 inside packet blocks; option codes are per block type, so it does not clash with
// kOptIfName in interface blocks.
constexpr quint16 kOptPacketFlags = 2;
constexpr quint32 kFlagsInbound = 1;
constexpr quint32 kFlagsOutbound = 2;

constexpr quint32 kCanEffFlag = 0x80000000u;
constexpr quint32 kCanRtrFlag = 0x40000000u;
constexpr quint32 kCanErrFlag = 0x20000000u;
constexpr quint8 kCanFdFrame = 0x04;
// Classic SocketCAN frame: a big-endian id word, the length at byte 4, flags at byte 5, len8_dlc
// at byte 7 and 8 data bytes from byte 8.
constexpr int kSocketCanSize = 16;

// Blocks the reader has to look into are small (headers, options, 16-byte frames); a longer
// one is damage. Blocks it does not need are skipped unread, whatever their length.
constexpr quint32 kMaxParsedBlock = 1024 * 1024;
// Largest length a classic pcap record may state; the writer also gives it as each interface's
// snap length.
constexpr quint32 kMaxPcapRecord = 262144;
// Limits how far a damaged file can grow the interface table.
constexpr size_t kMaxInterfaces = 65536;
// Keeps nanosecond arithmetic and differences of times inside 64 bits (years 1827..2112).
constexpr qint64 kMaxSecs = 4500000000LL;
constexpr qsizetype kChunk = 64 * 1024;

// Rounds up to a multiple of 4, as block fields and options are padded: 5 gives 8, 8 stays 8.
constexpr quint32 pad4(quint32 n)
{
    return (n + 3u) & ~3u;
}

} // namespace

// Buffered input: hands out contiguous runs of bytes and counts the file offset.
class PcapngReader::Input
{
public:
    explicit Input(QIODevice *dev) : m_dev(dev) { m_buf.resize(kChunk); }

    // n bytes at the current position, or nullptr when the file ends before them.
    const uchar *peek(qsizetype n)
    {
        // Enough bytes already buffered: no copying, and the pointer stays valid until the next
        // peek or consume.
        if (m_end - m_pos >= n) return data() + m_pos;
        // Moves unread bytes to the front so n bytes can be contiguous; the buffer grows only when
        // n exceeds its size.
        std::memmove(m_buf.data(), m_buf.data() + m_pos, size_t(m_end - m_pos));
        m_end -= m_pos;
        m_pos = 0;
        if (m_buf.size() < n) m_buf.resize(std::max(n, kChunk));
        // Reads until n bytes are present or the device gives 0 or an error; a short file leaves
        // its bytes buffered so callers can tell truncation from a clean end.
        while (m_end < n) {
            const qint64 r = m_dev->read(m_buf.data() + m_end, m_buf.size() - m_end);
            if (r <= 0) break;
            m_end += r;
        }
        return m_end >= n ? data() : nullptr;
    }
    qsizetype buffered() const { return m_end - m_pos; }
    void consume(qsizetype n)
    {
        m_pos += n;
        m_offset += n;
    }
    // False when the file ends first.
    bool skip(qint64 n)
    {
        // Buffered bytes are used first, then the device skips the rest; the offset counts only
        // what was actually skipped.
        const qint64 inBuf = std::min<qint64>(n, buffered());
        consume(inBuf);
        n -= inBuf;
        if (n == 0) return true;
        const qint64 done = m_dev->skip(n);
        m_offset += std::max<qint64>(done, 0);
        return done == n;
    }
    qint64 offset() const { return m_offset; }

private:
    const uchar *data() const { return reinterpret_cast<const uchar *>(m_buf.constData()); }

    QIODevice *m_dev;
    QByteArray m_buf;
    qsizetype m_pos = 0;
    qsizetype m_end = 0;
    qint64 m_offset = 0;
};

PcapngReader::PcapngReader() = default;
PcapngReader::~PcapngReader() = default;

quint16 PcapngReader::rd16(const uchar *p) const
{
    return m_bigEndian ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
}

quint32 PcapngReader::rd32(const uchar *p) const
{
    return m_bigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
}

quint64 PcapngReader::rd64(const uchar *p) const
{
    return m_bigEndian ? qFromBigEndian<quint64>(p) : qFromLittleEndian<quint64>(p);
}

CaptureReader::Step PcapngReader::fail(CaptureErrc code, qint64 at, qint64 n1, qint64 n2)
{
    m_error = CaptureError{code, at, n1, n2};
    m_failed = true;
    return Error;
}

bool PcapngReader::begin(QIODevice *device)
{
    m_in = std::make_unique<Input>(device);
    m_format = CaptureFormat::Unknown;
    m_bigEndian = false;
    m_ifaces.clear();
    m_pcapIface = Interface();
    m_lastNs = 0;
    m_sawCanInterface = false;
    m_haveStart = false;
    m_startNs = 0;
    m_hasPending = false;
    m_failed = false;
    m_error = {};
    m_header = CaptureHeader();

    // Only peeked, so the pcapng path reads the same four bytes again as a block type.
    const uchar *p = m_in->peek(4);
    if (!p) {
        fail(CaptureErrc::PcapTooShort);
        return false;
    }
    // The section header type has the same bytes in either order, so it can be tested before the
    // byte order is known.
    const quint32 be = qFromBigEndian<quint32>(p);
    if (be == kSectionHeader) {
        m_format = CaptureFormat::Pcapng;
        CanFrame unused;
        bool got = false;
        // Consumes the section header block, which sets the byte order and clears the interface
        // table; a failure there ends begin().
        if (readPcapngBlock(unused, got) == Error) return false;
    } else {
        // Classic pcap: the magic tells byte order and whether times count µs or ns.
        const quint32 le = qFromLittleEndian<quint32>(p);
        if (be == 0xA1B2C3D4 || le == 0xA1B2C3D4) {
            m_pcapIface.unitsPerSec = 1000000;
        } else if (be == 0xA1B23C4D || le == 0xA1B23C4D) {
            m_pcapIface.unitsPerSec = 1000000000;
        } else {
            fail(CaptureErrc::PcapMagic);
            return false;
        }
        // Big-endian when a magic reads right in big-endian order, little-endian otherwise.
        m_bigEndian = be == 0xA1B2C3D4 || be == 0xA1B23C4D;
        m_format = CaptureFormat::Pcap;
        p = m_in->peek(24);
        if (!p) {
            fail(CaptureErrc::PcapHeaderShort);
            return false;
        }
        // Only major version 2 is accepted; the minor version is shown in the error but not
        // checked.
        if (rd16(p + 4) != 2) {
            fail(CaptureErrc::PcapVersion, 0, rd16(p + 4), rd16(p + 6));
            return false;
        }
        // The link type is the low 16 bits of the header's last word, and only SocketCAN is
        // accepted.
        m_pcapIface.linkType = quint16(rd32(p + 20) & 0xFFFF);
        if (m_pcapIface.linkType != kLinkTypeSocketCan) {
            fail(CaptureErrc::PcapLinkType, 0, m_pcapIface.linkType);
            return false;
        }
        m_sawCanInterface = true;
        // Classic pcap has a single interface, so reading goes straight to records.
        m_in->consume(24);
    }
    // The start time is the first frame's, so that frame is read now and handed out first.
    m_pendingStep = readOne(m_pending);
    // begin() succeeds even when that first read gave Error or End; the step is kept and handed
    // out by the first next().
    m_hasPending = true;
    return true;
}

CaptureReader::Step PcapngReader::next(CanFrame &frame)
{
    if (m_hasPending) {
        m_hasPending = false;
        if (m_pendingStep == Frame) frame = m_pending;
        return m_pendingStep;
    }
    // After any fail(), calls give Error without touching the input again; a reader never begun
    // gives Error too.
    if (m_failed || !m_in) return Error;
    return readOne(frame);
}

CaptureReader::Step PcapngReader::readOne(CanFrame &frame)
{
    for (;;) {
        bool got = false;
        // Each pass handles one record or block; Frame without 'got' means a block that yields no
        // frame (a header, an interface, a skipped or passed-over packet), so the loop goes on.
        const Step s = m_format == CaptureFormat::Pcap ? readPcapRecord(frame, got)
                                                       : readPcapngBlock(frame, got);
        if (s != Frame) return s;
        if (got) return Frame;
    }
}

bool PcapngReader::stampToNs(const Interface &iface, quint64 stamp, qint64 at, qint64 &ns)
{
    const quint64 ups = iface.unitsPerSec;
    // Splits the stamp into whole seconds and a remainder in interface units before scaling, so
    // the raw stamp is never multiplied.
    const quint64 secs = stamp / ups;
    const quint64 frac = stamp % ups;
    // Seconds and offset are each bounded by kMaxSecs, and so is their sum: 4.5e9 s times 10^9 is
    // 4.5e18, below the qint64 limit of about 9.2e18.
    if (secs > quint64(kMaxSecs) || iface.offsetSecs > kMaxSecs || iface.offsetSecs < -kMaxSecs ||
        std::abs(qint64(secs) + iface.offsetSecs) > kMaxSecs) {
        fail(CaptureErrc::PcapTimeRange, at);
        return false;
    }
    qint64 fracNs;
    // Exact integer scaling when the resolution divides 10^9 or is a multiple of it (microseconds
    // give frac * 1000); other resolutions, such as 2^20 units per second, go through a double.
    if (ups <= 1000000000u && 1000000000u % ups == 0)
        fracNs = qint64(frac * (1000000000u / ups));
    else if (ups % 1000000000u == 0)
        fracNs = qint64(frac / (ups / 1000000000u));
    else
        fracNs = qint64(double(frac) * 1e9 / double(ups));
    ns = (qint64(secs) + iface.offsetSecs) * 1000000000LL + fracNs;
    return true;
}

// One SocketCAN frame; error frames and CAN FD frames are passed over.
bool PcapngReader::packet(const uchar *data, quint32 capLen, qint64 ns, quint32 flags,
                          quint32 ifaceIndex, qint64 at, CanFrame &frame, bool &gotFrame)
{
    // The id word and the four header bytes must at least be present.
    if (capLen < 8) {
        fail(CaptureErrc::PcapCanShort, at, capLen);
        return false;
    }
    const quint32 raw = qFromBigEndian<quint32>(data);
    const quint8 lenField = data[4];
    // Error frames, CAN FD frames and captures longer than 16 bytes yield no frame but are not
    // errors.
    if ((raw & kCanErrFlag) || (data[5] & kCanFdFrame) || capLen > quint32(kSocketCanSize))
        return true;

    if (!m_haveStart) {
        // Frame time 0 is the first frame's time to the microsecond.
        m_startNs = ns - (((ns % 1000) + 1000) % 1000);
        m_header.startEpoch = double(m_startNs) / 1e9;
        m_haveStart = true;
    }
    m_lastNs = ns;
    frame = CanFrame();
    frame.time = double(ns - m_startNs) / 1e9;
    frame.ext = (raw & kCanEffFlag) != 0;
    frame.id = raw & (frame.ext ? CanFrame::kExtIdMask : CanFrame::kStdIdMask);
    frame.rmt = (raw & kCanRtrFlag) != 0;
    // Tx only when the outbound bit is set alone; inbound, neither bit, or both bits give Rx.
    frame.dir = (flags & 3) == kFlagsOutbound ? CanFrame::Tx : CanFrame::Rx;
    // The interface index becomes the channel, clamped to 255.
    frame.channel = quint8(std::min<quint32>(ifaceIndex, 255));
    if (!frame.rmt) {
        // Copies no more than the length field, 8, or the bytes captured after the header.
        const int held = std::min<int>({lenField, 8, int(capLen) - 8});
        frame.setData(data + 8, held);
    }
    // A classic frame's DLC 9..15 rides in the last header byte (len8_dlc).
    const quint8 len8Dlc = data[7];
    // Otherwise the length field, capped at 15, is the DLC.
    frame.dlc = lenField == 8 && len8Dlc > 8 && len8Dlc <= 15 ? len8Dlc
                                                              : quint8(std::min<int>(lenField, 15));
    gotFrame = true;
    return true;
}

bool PcapngReader::parseInterface(const uchar *p, quint32 len, qint64 at)
{
    // Checked before adding, so the table never holds more than kMaxInterfaces entries.
    if (m_ifaces.size() >= kMaxInterfaces) {
        fail(CaptureErrc::PcapTooManyIfaces, at, kMaxInterfaces);
        return false;
    }
    Interface iface;
    // Options start at 16, after type, length, link type, reserved and snap length, and stop
    // before the trailing length.
    iface.linkType = rd16(p + 8);
    const uchar *o = p + 16;
    const uchar *end = p + len - 4;
    while (end - o >= 4) {
        const quint16 code = rd16(o);
        const quint16 olen = rd16(o + 2);
        if (code == kOptEnd) break;
        // An option whose padded value runs past the options area fails the block; a missing
        // end-of-options option does not.
        if (quint32(end - o - 4) < pad4(olen)) {
            fail(CaptureErrc::PcapIfaceOptions, at);
            return false;
        }
        const uchar *v = o + 4;
        if (code == kOptIfTsresol && olen >= 1) {
            const int n = v[0] & 0x7F;
            // The high bit picks powers of 2, else of 10; exponents are capped at 63 and 19 so
            // units per second fit 64 bits: 6 gives 1000000, 0x8A gives 1024.
            if ((v[0] & 0x80) ? n > 63 : n > 19) {
                fail(CaptureErrc::PcapTimeResolution, at, v[0]);
                return false;
            }
            quint64 ups = 1;
            for (int i = 0; i < n; ++i)
                ups *= (v[0] & 0x80) ? 2 : 10;
            iface.unitsPerSec = ups;
        } else if (code == kOptIfTsoffset && olen >= 8) {
            // Whole seconds added to every stamp of this interface.
            iface.offsetSecs = qint64(rd64(v));
        }
        o += 4 + pad4(olen);
    }
    if (iface.linkType == kLinkTypeSocketCan) m_sawCanInterface = true;
    m_ifaces.push_back(iface);
    return true;
}

CaptureReader::Step PcapngReader::readPcapngBlock(CanFrame &frame, bool &gotFrame)
{
    const qint64 at = m_in->offset();
    const uchar *p = m_in->peek(12);
    if (!p) {
        // Fewer than 12 bytes left: none at all is a clean end, allowed only once a CAN interface
        // was seen; 8..11 bytes still give type and length.
        if (m_in->buffered() == 0) {
            if (!m_sawCanInterface) return fail(CaptureErrc::PcapNoCanIface);
            return End;
        }
        if (m_in->buffered() < 8) return fail(CaptureErrc::PcapBlockTruncated, at);
        p = m_in->peek(8);
    }
    const quint32 type = rd32(p);
    // The magic at offset 8 sets the order rd32 uses for this block's length and for every later
    // block until the next section.
    if (type == kSectionHeader) {
        // Each section states its own byte order.
        if (m_in->buffered() < 12) return fail(CaptureErrc::PcapBlockTruncated, at);
        const quint32 bom = qFromLittleEndian<quint32>(p + 8);
        if (bom == kByteOrderMagic)
            m_bigEndian = false;
        else if (qFromBigEndian<quint32>(p + 8) == kByteOrderMagic)
            m_bigEndian = true;
        else
            return fail(CaptureErrc::PcapByteOrder, at);
    }
    const quint32 len = rd32(p + 4);
    // Types read into; any other type is skipped by its stated length.
    const bool parsed = type == kSectionHeader || type == kInterfaceDescription ||
                        type == kEnhancedPacket || type == kObsoletePacket || type == kSimplePacket;
    // Smallest length of each type; an enhanced packet, for example, has 28 bytes of fields plus
    // the 4-byte trailing length.
    const quint32 minLen = type == kSectionHeader                               ? 28
                           : type == kEnhancedPacket || type == kObsoletePacket ? 32
                           : type == kInterfaceDescription                      ? 20
                           : type == kSimplePacket                              ? 16
                                                                                : 12;
    // Every block length is a multiple of 4 and at least what its type needs.
    if (len < minLen || len % 4 != 0) return fail(CaptureErrc::PcapBlockLength, at, len);

    if (type == kEnhancedPacket || type == kObsoletePacket || type == kSimplePacket) {
        // Packets of interfaces that are not CAN are skipped unread.
        if (!(p = m_in->peek(12))) return fail(CaptureErrc::PcapBlockTruncated, at);
        const quint32 index = type == kEnhancedPacket   ? rd32(p + 8)
                              : type == kObsoletePacket ? rd16(p + 8)
                                                        : 0;
        // A packet naming an interface not yet described fails; a simple packet uses index 0, so
        // it too needs an interface first.
        if (index >= m_ifaces.size()) return fail(CaptureErrc::PcapNoSuchIface, at, index);
        if (m_ifaces[index].linkType != kLinkTypeSocketCan) {
            // Returns Frame with nothing got, so readOne() moves on to the next block.
            if (!m_in->skip(len)) return fail(CaptureErrc::PcapBlockTruncated, at);
            return Frame;
        }
    }
    if (!parsed) {
        if (!m_in->skip(len)) return fail(CaptureErrc::PcapBlockTruncated, at);
        return Frame;
    }
    // Only blocks read into are size-limited, since they are held whole in the buffer.
    if (len > kMaxParsedBlock) return fail(CaptureErrc::PcapBlockTooLong, at, len);
    if (!(p = m_in->peek(len))) return fail(CaptureErrc::PcapBlockTruncated, at);
    // The trailing length must repeat the leading one.
    if (rd32(p + len - 4) != len) return fail(CaptureErrc::PcapBlockEnds, at);

    switch (type) {
    case kSectionHeader:
        // Only major version 1; a new section starts a new interface table, so packet indices
        // refer to its own interfaces.
        if (rd16(p + 12) != 1)
            return fail(CaptureErrc::PcapngVersion, at, rd16(p + 12), rd16(p + 14));
        m_ifaces.clear();
        break;
    case kInterfaceDescription:
        if (!parseInterface(p, len, at)) return Error;
        break;
    case kEnhancedPacket:
    case kObsoletePacket: {
        const quint32 index = type == kEnhancedPacket ? rd32(p + 8) : rd16(p + 8);
        // The stamp's high word comes first, then the low word, each in the section's byte order.
        const quint64 stamp = (quint64(rd32(p + 12)) << 32) | rd32(p + 16);
        const quint32 capLen = rd32(p + 20);
        // The captured data, padded to 4, must fit between the 28-byte front and the 4-byte
        // trailer.
        if (capLen > len - 32 || pad4(capLen) > len - 32)
            return fail(CaptureErrc::PcapPacketBeyondBlock, at, capLen);
        quint32 flags = 0;
        const uchar *o = p + 28 + pad4(capLen);
        const uchar *end = p + len - 4;
        // Packet options are walked loosely: a bad option length ends the walk instead of failing,
        // and only a 4-byte flags option is used.
        while (end - o >= 4) {
            const quint16 code = rd16(o);
            const quint16 olen = rd16(o + 2);
            if (code == kOptEnd || quint32(end - o - 4) < pad4(olen)) break;
            if (code == kOptPacketFlags && olen == 4) flags = rd32(o + 4);
            o += 4 + pad4(olen);
        }
        qint64 ns = 0;
        if (!stampToNs(m_ifaces[index], stamp, at, ns) ||
            !packet(p + 28, capLen, ns, flags, index, at, frame, gotFrame))
            return Error;
        break;
    }
    case kSimplePacket: {
        const quint32 capLen = std::min<quint32>(rd32(p + 8), len - 16);
        // A simple packet has no timestamp, so it takes the last frame's time (0 before any frame)
        // and interface 0.
        if (!packet(p + 12, capLen, m_lastNs, 0, 0, at, frame, gotFrame)) return Error;
        break;
    }
    }
    // Consumed only on success, so the offset in any error points at the block's start.
    m_in->consume(len);
    return Frame;
}

CaptureReader::Step PcapngReader::readPcapRecord(CanFrame &frame, bool &gotFrame)
{
    const qint64 at = m_in->offset();
    const uchar *p = m_in->peek(16);
    if (!p) {
        if (m_in->buffered() == 0) return End;
        return fail(CaptureErrc::PcapPacketHeaderTruncated, at);
    }
    // Seconds times units per second plus the sub-second field, which counts µs or ns as the magic
    // said.
    const quint64 stamp = quint64(rd32(p)) * m_pcapIface.unitsPerSec + rd32(p + 4);
    const quint32 capLen = rd32(p + 8);
    // Checked before peek, so a damaged length cannot grow the buffer past the snap limit.
    if (capLen > kMaxPcapRecord) return fail(CaptureErrc::PcapPacketLength, at, capLen);
    if (!(p = m_in->peek(16 + capLen))) return fail(CaptureErrc::PcapPacketTruncated, at);
    qint64 ns = 0;
    if (!stampToNs(m_pcapIface, stamp, at, ns) ||
        !packet(p + 16, capLen, ns, 0, 0, at, frame, gotFrame))
        return Error;
    m_in->consume(16 + capLen);
    return Frame;
}

bool PcapngWriter::flush()
{
    if (m_buf.isEmpty()) return true;
    // A short write fails and keeps the buffer; m_failed then stops write() and finish().
    if (m_dev->write(m_buf) != m_buf.size()) {
        m_error = captureSystemError(m_dev->errorString());
        m_failed = true;
        return false;
    }
    m_buf.clear();
    return true;
}

namespace
{
// Appends n zero bytes and returns their start, so reserved fields and padding stay zero; the
// pointer is valid only until the buffer next grows.
char *grow(QByteArray &buf, qsizetype n)
{
    const qsizetype at = buf.size();
    buf.resize(at + n);
    char *p = buf.data() + at;
    std::memset(p, 0, size_t(n));
    return p;
}
void wr16(char *p, quint16 v)
{
    // Output is little-endian throughout, matching the byte-order magic written in begin().
    qToLittleEndian(v, p);
}
void wr32(char *p, quint32 v)
{
    qToLittleEndian(v, p);
}
} // namespace

bool PcapngWriter::addInterface()
{
    const QByteArray name = "can" + QByteArray::number(m_interfaces);
    // 16 header bytes plus the 4-byte trailer, the padded name option, the 8-byte resolution
    // option and the end-of-options word: for "can0" 20 + 4 + 4 + 8 + 4 = 40.
    const quint32 len = 20 + 4 + pad4(quint32(name.size())) + 8 + 4;
    char *p = grow(m_buf, len);
    wr32(p, kInterfaceDescription);
    wr32(p + 4, len);
    wr16(p + 8, kLinkTypeSocketCan);
    wr32(p + 12, kMaxPcapRecord);
    char *o = p + 16;
    wr16(o, kOptIfName);
    wr16(o + 2, quint16(name.size()));
    std::memcpy(o + 4, name.constData(), size_t(name.size()));
    o += 4 + pad4(quint32(name.size()));
    wr16(o, kOptIfTsresol);
    wr16(o + 2, 1);
    // Exponent 6 means 10^6 units per second, matching the microsecond stamps write() puts out;
    // the zeroed last word serves as end of options.
    o[4] = 6; // microseconds
    wr32(p + len - 4, len);
    ++m_interfaces;
    return true;
}

bool PcapngWriter::begin(QIODevice *device, const CaptureHeader &header)
{
    m_dev = device;
    // Epochs that are not finite or are 10^12 seconds or more give start 0.
    m_startUs = std::isfinite(header.startEpoch) && std::abs(header.startEpoch) < 1e12
                    ? std::llround(header.startEpoch * 1e6)
                    : 0;
    m_interfaces = 0;
    m_failed = false;
    m_error = {};
    m_buf.clear();
    m_buf.reserve(kChunk + 256);
    char *p = grow(m_buf, 28);
    wr32(p, kSectionHeader);
    wr32(p + 4, 28);
    wr32(p + 8, kByteOrderMagic);
    wr16(p + 12, 1);
    wr16(p + 14, 0);
    std::memset(p + 16, 0xFF, 8); // section length not given
    wr32(p + 24, 28);
    // Interface 0 is always described, so even a file without frames has one.
    addInterface();
    return flush();
}

bool PcapngWriter::write(const CanFrame &f)
{
    if (m_failed) return false;
    // Channels are interface indices: a frame on channel 3 first adds interfaces up to can3.
    while (m_interfaces <= f.channel)
        addInterface();
    // 28-byte front, 16 frame bytes, the 8-byte flags option, the end-of-options word and the
    // trailing length: 60 bytes.
    constexpr quint32 len = 28 + kSocketCanSize + 8 + 4 + 4;
    // Times before 1970 or beyond 64 bits are clamped rather than overflowed.
    const double t = double(m_startUs) + f.time * 1e6;
    // !(t > 0) also catches a NaN time.
    const quint64 us = !(t > 0) ? 0 : t >= 9.0e18 ? quint64(9.0e18) : quint64(std::llround(t));
    char *p = grow(m_buf, len);
    wr32(p, kEnhancedPacket);
    wr32(p + 4, len);
    wr32(p + 8, f.channel);
    wr32(p + 12, quint32(us >> 32));
    wr32(p + 16, quint32(us));
    wr32(p + 20, kSocketCanSize);
    wr32(p + 24, kSocketCanSize);
    char *c = p + 28;
    quint32 raw = f.ext ? (f.id & CanFrame::kExtIdMask) | kCanEffFlag : f.id & CanFrame::kStdIdMask;
    if (f.rmt) raw |= kCanRtrFlag;
    // The id word is big-endian, as packet() reads it, unlike the block fields.
    qToBigEndian(raw, c);
    // Classic SocketCAN holds 8 bytes; a DLC of 9..15 goes into len8_dlc.
    const int held = f.rmt ? 0 : std::min<int>(f.len, 8);
    const int lenField = f.rmt ? std::min<int>(f.dlc, 8) : held;
    c[4] = char(lenField);
    if (lenField == 8 && f.dlc > 8 && f.dlc <= 15) c[7] = char(f.dlc);
    if (held) std::memcpy(c + 8, f.data, size_t(held));
    char *o = c + kSocketCanSize;
    wr16(o, kOptPacketFlags);
    wr16(o + 2, 4);
    wr32(o + 4, f.dir == CanFrame::Tx ? kFlagsOutbound : kFlagsInbound);
    wr32(p + len - 4, len);
    // The buffer goes to the device only once it reaches kChunk.
    return m_buf.size() < kChunk || flush();
}

bool PcapngWriter::finish()
{
    // A failed writer stays failed; the buffered data is not written again.
    if (m_failed || !m_dev) return false;
    return flush();
}
