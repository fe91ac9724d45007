/*
 * Reads and writes the BLF binary log, whose CAN objects are packed in zlib-compressed containers.
 * The reader first checks the file header for the magic, its size, the announced object count and
 * the start date. It then pulls top-level objects one at a time: a container is inflated and
 * appended to m_data, and a small bare CAN object is copied there whole. parseObjects walks m_data
 * from m_pos, with m_skip holding what remains of an object that is not fully loaded, so an object
 * may straddle two containers. The writer packs 48-byte CAN objects into a buffer flushed as one
 * compressed container near 128 KiB, and on a seekable device rewrites the header with the final
 * figures.
 */
#include "core/capture/BlfFormat.h"

#include <QDateTime>
#include <QIODevice>
#include <QtEndian>

#include <zlib.h>

#include <cmath>
#include <cstring>

namespace
{

// The reader needs only the first 72 bytes: magic, header size, sizes, object count, and the start
// and stop dates.
constexpr int kFileHeaderFields = 72; // what the header's fields take; the rest is padding
constexpr int kFileHeaderSize = 144;
constexpr int kMaxFileHeader = 65536;
constexpr int kBaseHeader = 16; // "LOBJ", header size, header version, object size, type
constexpr int kContainerHeader = 16;
constexpr int kCanBody = 16; // channel, flags, dlc, identifier, 8 data bytes
// The base header, 16 more header bytes for time flags and stamp, then the CAN body: 48 bytes per
// written object.
constexpr int kCanObject = kBaseHeader + 16 + kCanBody;

constexpr quint32 kCanMessage = 1;
constexpr quint32 kLogContainer = 10;
constexpr quint32 kCanMessage2 = 86;

constexpr quint16 kNoCompression = 0;
constexpr quint16 kZlibDeflate = 2;
constexpr quint32 kTimeTenMicros = 1;
constexpr quint32 kTimeNanos = 2;
constexpr quint32 kExtendedId = 0x80000000u;
constexpr quint8 kFlagTx = 0x01;
constexpr quint8 kFlagRemote = 0x80;

// Writers fill containers to 128 KiB; anything far beyond is damage, not data.
constexpr int kContainerFill = 128 * 1024;
constexpr qint64 kMaxContainer = 16 * 1024 * 1024;
// SYSTEMTIME before 1990 is taken as "no date", as other readers do.
constexpr double kFirstDate = 631152000.0;
constexpr double kLastDate = 253402300800.0; // 10000-01-01

// Little-endian readers and writers for the file's integer fields.
quint16 rd16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}
quint32 rd32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}
quint64 rd64(const char *p)
{
    return qFromLittleEndian<quint64>(p);
}
void wr16(char *p, quint16 v)
{
    qToLittleEndian(v, p);
}
void wr32(char *p, quint32 v)
{
    qToLittleEndian(v, p);
}
void wr64(char *p, quint64 v)
{
    qToLittleEndian(v, p);
}

// Object times are unsigned; absurd frame times are clamped rather than overflowed.
qint64 clampedNs(double ns)
{
    // !(ns > 0) holds for both negative values and NaN, so both become 0. From 9e18 ns upward the
    // value is capped so it fits a qint64.
    if (!(ns > 0)) return 0;
    return ns >= 9.0e18 ? qint64(9.0e18) : std::llround(ns);
}

bool isCanType(quint32 type)
{
    return type == kCanMessage || type == kCanMessage2;
}

// SYSTEMTIME (year, month, weekday, day, hour, minute, second, ms) in local time.
double systemTimeToEpoch(const char *p)
{
    // Byte 4 holds the weekday, which a date does not need.
    const QDate date(rd16(p), rd16(p + 2), rd16(p + 6));
    const QTime time(rd16(p + 8), rd16(p + 10), rd16(p + 12), rd16(p + 14));
    // An invalid or all-zero SYSTEMTIME gives 0, which begin treats as no date.
    if (!date.isValid() || !time.isValid()) return 0;
    const QDateTime dt(date, time);
    return dt.isValid() ? double(dt.toMSecsSinceEpoch()) / 1000.0 : 0;
}

void epochToSystemTime(qint64 ms, char *p)
{
    // An unset or out-of-range date leaves all 16 bytes zero; years outside 1601..30827 are not
    // written.
    std::memset(p, 0, 16);
    if (ms <= 0) return;
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms);
    const QDate d = dt.date();
    const QTime t = dt.time();
    if (d.year() < 1601 || d.year() > 30827) return;
    wr16(p, quint16(d.year()));
    wr16(p + 2, quint16(d.month()));
    // Qt numbers Monday 1 through Sunday 7; the modulo maps Sunday to 0 and leaves the other days
    // as they are.
    wr16(p + 4, quint16(d.dayOfWeek() % 7)); // Sunday is 0
    wr16(p + 6, quint16(d.day()));
    wr16(p + 8, quint16(t.hour()));
    wr16(p + 10, quint16(t.minute()));
    wr16(p + 12, quint16(t.second()));
    wr16(p + 14, quint16(t.msec()));
}

} // namespace

BlfReader::BlfReader() = default;

BlfReader::~BlfReader()
{
    // The inflate stream exists only once a compressed container has been read, and is ended here.
    if (m_zstream) {
        inflateEnd(static_cast<z_stream *>(m_zstream));
        delete static_cast<z_stream *>(m_zstream);
    }
}

// Loops because a device read may return fewer bytes than asked. m_offset advances by what was
// actually read, even on failure, and *got reports that count.
bool BlfReader::readFully(char *to, qint64 n, qint64 *got)
{
    qint64 done = 0;
    while (done < n) {
        const qint64 r = m_dev->read(to + done, n - done);
        if (r <= 0) break;
        done += r;
    }
    m_offset += done;
    if (got) *got = done;
    return done == n;
}

CaptureReader::Step BlfReader::fail(CaptureErrc code, qint64 at, qint64 n1, qint64 n2)
{
    // Setting m_failed makes every later call to next() return Error at once.
    m_error = CaptureError{code, at, n1, n2};
    m_failed = true;
    return Error;
}

bool BlfReader::begin(QIODevice *device)
{
    m_dev = device;
    m_offset = 0;
    m_data.clear();
    m_pos = 0;
    m_skip = 0;
    // -1 until a container or bare object has been loaded, so errors before that carry no
    // container offset.
    m_containerAt = -1;
    m_pendingError = {};
    m_announced = 0;
    m_objects = 0;
    m_failed = false;
    m_error = {};
    m_header = CaptureHeader();

    char head[kFileHeaderFields];
    if (!readFully(head, kFileHeaderFields) || std::memcmp(head, "LOGG", 4) != 0) {
        fail(CaptureErrc::BlfMagic);
        return false;
    }
    const quint32 headerSize = rd32(head + 4);
    // A size below 72 cannot hold the fields read; a size above 64 KiB is taken as damage.
    if (headerSize < quint32(kFileHeaderFields) || headerSize > quint32(kMaxFileHeader)) {
        fail(CaptureErrc::BlfHeaderSize, 0, headerSize);
        return false;
    }
    const qint64 rest = headerSize - kFileHeaderFields;
    // Header bytes past the 72 read are skipped, so the first object starts right after headerSize
    // bytes.
    if (m_dev->skip(rest) != rest) {
        fail(CaptureErrc::BlfHeaderShort);
        return false;
    }
    m_offset = headerSize;
    // Writers fill the count in when they close the file; one that never closed leaves 0.
    m_announced = rd32(head + 32);
    const double start = systemTimeToEpoch(head + 40);
    // A start date before 1990 is taken as no date.
    m_header.startEpoch = start >= kFirstDate ? start : 0;
    return true;
}

// Objects of the decompressed stream from m_pos on. Padding between objects is skipped the
// way writers emit it: at most a few bytes before the next "LOBJ".
BlfReader::Parse BlfReader::parseObjects(CanFrame &frame)
{
    for (;;) {
        const qsizetype avail = m_data.size() - m_pos;
        if (m_skip > 0) {
            const qint64 n = std::min<qint64>(m_skip, avail);
            m_pos += n;
            m_skip -= n;
            if (m_skip > 0) return Parse::NeedMore;
            continue;
        }
        // Eight bytes are needed to look for "LOBJ" at offsets 0 through 4 without reading past
        // the data.
        if (avail < 8) return Parse::NeedMore;
        const char *p = m_data.constData() + m_pos;
        int k = 0;
        // Up to four padding bytes are passed over before an object.
        while (k <= 4 && std::memcmp(p + k, "LOBJ", 4) != 0)
            ++k;
        if (k > 4) {
            fail(CaptureErrc::BlfInnerNoLobj, m_containerAt);
            return Parse::Error;
        }
        if (avail - k < kBaseHeader) return Parse::NeedMore;
        p += k;
        m_pos += k;
        const quint16 headerVersion = rd16(p + 6);
        const quint32 objSize = rd32(p + 8);
        const quint32 type = rd32(p + 12);
        if (objSize < quint32(kBaseHeader)) {
            fail(CaptureErrc::BlfInnerLength, m_containerAt, objSize);
            return Parse::Error;
        }
        // The object header is 32 bytes long for version 1 and 40 for version 2. Any other version
        // is skipped, like an unknown type.
        const int headerLen = headerVersion == 1 ? 32 : headerVersion == 2 ? 40 : 0;
        if (!isCanType(type) || headerLen == 0) {
            ++m_objects;
            // Objects of other types are skipped whole through m_skip, which may run on into the
            // next container; they still count toward the object total.
            m_skip = objSize;
            continue;
        }
        const quint32 need = quint32(headerLen + kCanBody);
        if (objSize < need) {
            fail(CaptureErrc::BlfInnerLength, m_containerAt, objSize);
            return Parse::Error;
        }
        // A CAN object's header and body must both be in m_data. Otherwise the next container is
        // loaded and parsing resumes at this object.
        if (avail - k < qsizetype(need)) return Parse::NeedMore;

        const quint32 timeFlags = rd32(p + 16);
        const quint64 stamp = rd64(p + 24);
        const char *b = p + headerLen;
        const quint16 channel = rd16(b);
        const quint8 flags = quint8(b[2]);
        const quint8 dlc = quint8(b[3]);
        const quint32 id = rd32(b + 4);
        frame = CanFrame();
        // Time flag 1 means units of 10 us; any other value is read as nanoseconds. A stamp of
        // 150000 with flag 1 gives 1.5 s.
        frame.time = timeFlags == kTimeTenMicros ? double(stamp) * 1e-5 : double(stamp) / 1e9;
        frame.ext = (id & kExtendedId) != 0;
        frame.id = id & (frame.ext ? CanFrame::kExtIdMask : CanFrame::kStdIdMask);
        frame.rmt = (flags & kFlagRemote) != 0;
        frame.dir = (flags & kFlagTx) ? CanFrame::Tx : CanFrame::Rx;
        // Channels count from 1 in the file; channel 0 in the file also maps to 0.
        frame.channel = quint8(std::clamp<int>(channel - 1, 0, 255));
        // Remote frames get no data. Data frames take at most 8 bytes, while dlc keeps the length
        // field up to 15.
        if (!frame.rmt)
            frame.setData(reinterpret_cast<const quint8 *>(b + 8), std::min<int>(dlc, 8));
        frame.dlc = quint8(std::min<int>(dlc, 15));
        m_pos += need;
        // Bytes of the object past the CAN body are skipped through m_skip; a 48-byte version-1
        // object leaves nothing to skip.
        m_skip = objSize - need;
        ++m_objects;
        return Parse::Frame;
    }
}

bool BlfReader::loadContainer(qint64 at, quint32 objSize)
{
    char head[kContainerHeader];
    // The object must be large enough to hold its own 16-byte container header after the base
    // header. A short object or a short read is reported at the container's offset.
    if (objSize < quint32(kBaseHeader + kContainerHeader) || !readFully(head, kContainerHeader)) {
        m_pendingError = CaptureError{CaptureErrc::BlfContainerShort, at};
        return false;
    }
    const quint16 method = rd16(head);
    const quint32 declared = rd32(head + 8);
    const qint64 packedSize = qint64(objSize) - kBaseHeader - kContainerHeader;
    // Both the packed size and the declared unpacked size are capped at 16 MiB before any buffer
    // is sized from them.
    if (packedSize > kMaxContainer || declared > kMaxContainer) {
        m_pendingError =
            CaptureError{CaptureErrc::BlfContainerSize, at, std::max<qint64>(packedSize, declared)};
        return false;
    }
    if (method != kNoCompression && method != kZlibDeflate) {
        m_pendingError = CaptureError{CaptureErrc::BlfCompression, at, method};
        return false;
    }
    m_packed.resize(packedSize);
    qint64 got = 0;
    // A truncated container keeps the bytes that did arrive; they are still unpacked below while
    // the error waits in m_pendingError. After a full read, the objSize % 4 padding bytes the
    // writer emits are skipped.
    if (!readFully(m_packed.data(), packedSize, &got))
        m_pendingError = CaptureError{CaptureErrc::BlfContainerTruncated, at};
    else
        m_offset += std::max<qint64>(m_dev->skip(objSize % 4), 0);

    // What came before keeps its tail: an object may continue in this container.
    m_data.remove(0, m_pos);
    // Consumed bytes are dropped first, so the unparsed tail and the new data sit contiguously
    // from position 0.
    m_pos = 0;
    m_containerAt = at;
    if (method == kNoCompression) {
        m_data.append(m_packed.constData(), got);
        return true;
    }

    if (!m_zstream) {
        auto *z = new z_stream();
        if (inflateInit(z) != Z_OK) {
            delete z;
            m_pendingError = CaptureError{CaptureErrc::ZlibInit};
            return false;
        }
        m_zstream = z;
    }
    auto *z = static_cast<z_stream *>(m_zstream);
    // One z_stream serves every container, and the reset starts a fresh stream for this one.
    inflateReset(z);
    z->next_in = reinterpret_cast<Bytef *>(m_packed.data());
    z->avail_in = uInt(got);
    const qsizetype base = m_data.size();
    // Output room starts at the declared size, or at 128 KiB when none is declared. It doubles, up
    // to 16 MiB, while the output fills with input left: a 300 KiB container with no declared size
    // takes 128, 256, then 512 KiB.
    qsizetype room = declared ? qsizetype(declared) : kContainerFill;
    qsizetype produced = 0;
    int ret = Z_OK;
    for (;;) {
        m_data.resize(base + room);
        z->next_out = reinterpret_cast<Bytef *>(m_data.data() + base + produced);
        z->avail_out = uInt(room - produced);
        ret = inflate(z, Z_NO_FLUSH);
        produced = room - qsizetype(z->avail_out);
        // The loop stops on the stream's end, on any error, or once all input is consumed.
        if (ret != Z_OK || z->avail_in == 0) break;
        // Output full with input left: the declared size was too small.
        if (room >= kMaxContainer) {
            // Here Z_MEM_ERROR stands for output beyond the cap and is reported as too large.
            ret = Z_MEM_ERROR;
            break;
        }
        room = std::min<qsizetype>(room * 2, kMaxContainer);
    }
    m_data.resize(base + produced);
    // On a complete stream, or after an earlier truncation error, whatever was inflated is kept.
    if (ret == Z_STREAM_END || m_pendingError) return true;
    if (ret == Z_MEM_ERROR)
        m_pendingError = CaptureError{CaptureErrc::BlfInflatedTooLarge, at, kMaxContainer};
    else if (ret == Z_OK || ret == Z_BUF_ERROR)
        m_pendingError = CaptureError{CaptureErrc::BlfPackedIncomplete, at};
    else
        m_pendingError = CaptureError{CaptureErrc::BlfInflateFailed, at, 0, 0,
                                      QString::fromLatin1(z->msg ? z->msg : "zlib")};
    // Returns true once data has been appended. Its errors surface through m_pendingError only
    // after parseObjects has used that data.
    return true;
}

// One top-level object: a container's objects (or a bare CAN object) join the stream.
CaptureReader::Step BlfReader::readTopLevel()
{
    // The object's offset in the file, used in error values.
    const qint64 at = m_offset;
    char head[kBaseHeader];
    qint64 got = 0;
    if (!readFully(head, kBaseHeader, &got)) {
        // End of file exactly at an object boundary is the normal end.
        if (got == 0) return End;
        return fail(CaptureErrc::BlfObjectTruncated, at);
    }
    if (std::memcmp(head, "LOBJ", 4) != 0) return fail(CaptureErrc::BlfNoLobj, at);
    const quint32 objSize = rd32(head + 8);
    const quint32 type = rd32(head + 12);
    if (objSize < quint32(kBaseHeader)) return fail(CaptureErrc::BlfObjectLength, at, objSize);

    if (type == kLogContainer) {
        // Errors come back through m_pendingError, so the result of loadContainer is not needed
        // here. Frame tells next() to parse again; it does not mean a frame was read.
        loadContainer(at, objSize);
        return Frame;
    }
    const qint64 body = qint64(objSize) - kBaseHeader;
    // A bare CAN object up to 4096 bytes joins m_data whole, so parseObjects decodes it like one
    // inside a container.
    if (isCanType(type) && objSize <= 4096) {
        m_data.remove(0, m_pos);
        m_pos = 0;
        m_containerAt = at;
        const qsizetype base = m_data.size();
        m_data.resize(base + objSize);
        std::memcpy(m_data.data() + base, head, kBaseHeader);
        if (!readFully(m_data.data() + base + kBaseHeader, body))
            return fail(CaptureErrc::BlfObjectTruncated, at);
    } else {
        // Other top-level objects are skipped unread, but still counted.
        ++m_objects;
        const qint64 skipped = m_dev->skip(body);
        m_offset += std::max<qint64>(skipped, 0);
        if (skipped != body) return fail(CaptureErrc::BlfObjectTruncated, at);
    }
    // Each top-level object is followed by objSize % 4 padding bytes.
    m_offset += std::max<qint64>(m_dev->skip(objSize % 4), 0);
    return Frame;
}

CaptureReader::Step BlfReader::next(CanFrame &frame)
{
    if (m_failed || !m_dev) return Error;
    for (;;) {
        const Parse p = parseObjects(frame);
        if (p == Parse::Frame) return Frame;
        if (p == Parse::Error) return Error;
        // A pending container error is raised only once parseObjects needs more data, so every
        // frame that arrived before the damage is delivered first.
        if (m_pendingError) {
            m_error = m_pendingError;
            m_failed = true;
            return Error;
        }
        const Step s = readTopLevel();
        if (s == Error) return Error;
        if (s == End) {
            const qsizetype tail = m_data.size() - m_pos;
            const bool padding =
                std::all_of(m_data.constData() + m_pos, m_data.constData() + m_data.size(),
                            [](char c) { return c == 0; });
            // An unfinished object at the end of the file, or a tail that is not all zero bytes,
            // means the last container was cut.
            if (m_skip > 0 || (tail > 0 && !padding))
                return fail(CaptureErrc::BlfLastInnerTruncated, m_containerAt);
            // Cut between two objects: only the header's count tells.
            if (m_objects < m_announced)
                return fail(CaptureErrc::BlfObjectsMissing, m_offset, m_announced, m_objects);
            // With an announced count of 0, the count check above never fails, so a file that was
            // never closed reads through to its end.
            return End;
        }
    }
}

BlfWriter::BlfWriter() = default;
BlfWriter::~BlfWriter() = default;

bool BlfWriter::put(const char *bytes, qint64 n)
{
    // A short write records the system error and fails the writer; m_fileSize counts only bytes
    // actually written.
    if (m_dev->write(bytes, n) != n) {
        m_error = captureSystemError(m_dev->errorString());
        m_failed = true;
        return false;
    }
    m_fileSize += quint64(n);
    return true;
}

bool BlfWriter::writeFileHeader()
{
    char h[kFileHeaderSize] = {};
    std::memcpy(h, "LOGG", 4);
    // The size field gives all 144 bytes written, of which the reader uses 72.
    wr32(h + 4, kFileHeaderSize);
    // Application 0 (unknown); binary log format version 2.6.8.1 as current writers give.
    h[12] = 2;
    h[13] = 6;
    h[14] = 8;
    h[15] = 1;
    // In begin these are placeholders (sizes of 144, count 0); finish writes the final values.
    wr64(h + 16, m_fileSize);
    wr64(h + 24, m_plainSize);
    wr32(h + 32, m_objects);
    if (m_startMs > 0) {
        epochToSystemTime(m_startMs, h + 40);
        // The stop time is the start plus the latest object time, in whole milliseconds.
        epochToSystemTime(m_startMs + m_lastNs / 1000000, h + 56);
    }
    if (m_dev->write(h, kFileHeaderSize) != kFileHeaderSize) {
        m_error = captureSystemError(m_dev->errorString());
        m_failed = true;
        return false;
    }
    return true;
}

bool BlfWriter::begin(QIODevice *device, const CaptureHeader &header)
{
    m_dev = device;
    // Remembered so that finish can seek back and rewrite the header.
    m_headerPos = device->pos();
    m_fileSize = kFileHeaderSize;
    m_plainSize = kFileHeaderSize;
    m_objects = 0;
    m_lastNs = 0;
    m_failed = false;
    m_error = {};
    m_container.clear();
    m_container.reserve(kContainerFill);
    // The header holds the start to the millisecond; the rest of it goes into every object
    // time, so absolute times stay exact.
    if (header.startEpoch >= kFirstDate && header.startEpoch < kLastDate) {
        // Example: startEpoch 1700000000.1234567 gives m_startMs 1700000000123 and m_startNs of
        // about 456700.
        m_startMs = qint64(std::floor(header.startEpoch * 1000.0));
        m_startNs = std::llround((header.startEpoch * 1000.0 - double(m_startMs)) * 1e6);
    } else {
        // Outside that range the header carries no date, and the whole start goes into the object
        // times as nanoseconds (0 if negative).
        m_startMs = 0;
        m_startNs = clampedNs(header.startEpoch * 1e9);
    }
    return writeFileHeader();
}

bool BlfWriter::write(const CanFrame &f)
{
    if (m_failed) return false;
    // The container is flushed before an object would take it past 128 KiB, so no object is split
    // between written containers.
    if (m_container.size() + kCanObject > kContainerFill && !flushContainer()) return false;

    // The object time is the sub-millisecond part of the start plus the frame's time, in
    // nanoseconds, clamped.
    const qint64 ns = clampedNs(double(m_startNs) + f.time * 1e9);
    m_lastNs = std::max(m_lastNs, ns);
    const qsizetype at = m_container.size();
    m_container.resize(at + kCanObject);
    char *p = m_container.data() + at;
    std::memset(p, 0, kCanObject);
    std::memcpy(p, "LOBJ", 4);
    // Header size 32 and version 1, time flags at +16 (nanoseconds) and the stamp at +24, as the
    // reader expects for version 1.
    wr16(p + 4, 32);
    wr16(p + 6, 1);
    wr32(p + 8, kCanObject);
    wr32(p + 12, kCanMessage);
    wr32(p + 16, kTimeNanos);
    wr64(p + 24, quint64(ns));
    char *b = p + 32;
    // Classic CAN carries 8 bytes; a longer length survives as the DLC only.
    const int held = std::min<int>(f.rmt ? 0 : f.len, 8);
    int dlc = f.rmt ? std::min<int>(f.dlc, 15) : held;
    // A data frame holding 8 bytes with a dlc above 8 keeps that dlc: len 12 with dlc 12 writes 8
    // bytes and dlc 12. A remote frame writes its dlc, up to 15.
    if (!f.rmt && held == 8 && f.dlc > 8) dlc = std::min<int>(f.dlc, 15);
    wr16(b, quint16(f.channel + 1));
    b[2] = char((f.dir == CanFrame::Tx ? kFlagTx : 0) | (f.rmt ? kFlagRemote : 0));
    b[3] = char(dlc);
    // Bit 31 marks an extended identifier, which is what the reader tests.
    wr32(b + 4,
         (f.ext ? (f.id & CanFrame::kExtIdMask) | kExtendedId : f.id & CanFrame::kStdIdMask));
    // Data bytes not written stay zero from the memset above.
    if (held) std::memcpy(b + 8, f.data, size_t(held));
    ++m_objects;
    return true;
}

bool BlfWriter::flushContainer()
{
    // An empty buffer writes nothing, so finishing with no frames leaves only the header.
    if (m_container.isEmpty()) return true;
    // The fastest level: a third the time of the default for files about a third larger.
    uLongf packedLen = compressBound(uLong(m_container.size()));
    m_packed.resize(qsizetype(packedLen));
    if (compress2(reinterpret_cast<Bytef *>(m_packed.data()), &packedLen,
                  reinterpret_cast<const Bytef *>(m_container.constData()),
                  uLong(m_container.size()), Z_BEST_SPEED) != Z_OK) {
        m_error = CaptureError{CaptureErrc::ZlibDeflate};
        m_failed = true;
        return false;
    }
    // The object size covers both headers and the packed bytes. The unpacked size stored at +24
    // lets the reader size its output.
    const quint32 objSize = quint32(kBaseHeader + kContainerHeader + packedLen);
    char h[kBaseHeader + kContainerHeader] = {};
    std::memcpy(h, "LOBJ", 4);
    wr16(h + 4, kBaseHeader);
    wr16(h + 6, 1);
    wr32(h + 8, objSize);
    wr32(h + 12, kLogContainer);
    wr16(h + 16, kZlibDeflate);
    wr32(h + 24, quint32(m_container.size()));
    static const char pad[4] = {};
    // After the packed bytes come objSize % 4 zero padding bytes, which the reader skips.
    if (!put(h, sizeof h) || !put(m_packed.constData(), qint64(packedLen)) ||
        !put(pad, objSize % 4))
        return false;
    // The uncompressed size counts each container's headers plus its unpacked objects.
    m_plainSize += quint64(kBaseHeader + kContainerHeader + m_container.size());
    m_container.clear();
    return true;
}

bool BlfWriter::finish()
{
    if (m_failed || !m_dev) return false;
    if (!flushContainer()) return false;
    // Sizes, counts and the stop time go into the header once known.
    if (m_dev->isSequential()) return true;
    const qint64 end = m_dev->pos();
    // Seeks back to the header, rewrites it with the final figures, then returns to the end of the
    // data.
    if (!m_dev->seek(m_headerPos) || !writeFileHeader() || !m_dev->seek(end)) {
        // An error from writeFileHeader is already recorded; only a failed seek takes the device's
        // error text here.
        if (!m_error) m_error = captureSystemError(m_dev->errorString());
        m_failed = true;
        return false;
    }
    return true;
}
