#pragma once

#include "core/capture/CaptureFormat.h"

#include <QByteArray>

// Vector BLF: a file header with start and stop times, then objects ("LOBJ"). CAN frames are
// CAN_MESSAGE objects packed into zlib-compressed log containers; an object may continue in
// the next container. Object times count nanoseconds (or 10 µs units) from the header's start
// time, which is local wall-clock time to the millisecond.
class BlfReader : public CaptureReader
{
public:
    BlfReader();
    ~BlfReader() override;

    bool begin(QIODevice *device) override;
    Step next(CanFrame &frame) override;

private:
    enum class Parse { Frame, NeedMore, Error };
    Parse parseObjects(CanFrame &frame);
    Step readTopLevel();
    bool loadContainer(qint64 at, quint32 objSize);
    Step fail(CaptureErrc code, qint64 at = 0, qint64 n1 = 0, qint64 n2 = 0);
    bool readFully(char *to, qint64 n, qint64 *got = nullptr);

    QIODevice *m_dev = nullptr;
    qint64 m_offset = 0; // file offset of the next top-level object
    QByteArray m_data;   // decompressed object stream; parsing starts at m_pos
    qsizetype m_pos = 0;
    qint64 m_skip = 0;           // bytes of the current object still to pass over
    qint64 m_containerAt = -1;   // file offset of the container m_data came from
    QByteArray m_packed;         // one container's compressed bytes
    CaptureError m_pendingError; // reported once the frames decoded before it are handed out
    quint32 m_announced = 0;     // objects the file header counts; 0 when it does not say
    quint32 m_objects = 0;       // objects met so far, containers not counted
    bool m_failed = false;
    void *m_zstream = nullptr;
};

class BlfWriter : public CaptureWriter
{
public:
    BlfWriter();
    ~BlfWriter() override;

    bool begin(QIODevice *device, const CaptureHeader &header) override;
    bool write(const CanFrame &frame) override;
    bool finish() override;

private:
    bool flushContainer();
    bool writeFileHeader();
    bool put(const char *bytes, qint64 n);

    QIODevice *m_dev = nullptr;
    qint64 m_headerPos = 0;
    qint64 m_startMs = 0; // header start time, ms since the epoch; 0 when unknown
    qint64 m_startNs = 0; // frame time 0 in object time units (ns)
    qint64 m_lastNs = 0;
    quint64 m_fileSize = 0;
    quint64 m_plainSize = 0;
    quint32 m_objects = 0;
    QByteArray m_container; // uncompressed objects of the container being filled
    QByteArray m_packed;
    bool m_failed = false;
};
