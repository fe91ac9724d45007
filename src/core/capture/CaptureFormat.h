#pragma once

#include "core/CanFrame.h"
#include "core/capture/CaptureError.h"

#include <QString>
#include <QStringList>

#include <memory>

class QIODevice;

// Capture file formats. Every reader and writer streams: constant memory per frame, no
// whole-file buffers, so a capture of any size loads and converts.
enum class CaptureFormat { Cdf, Candump, Asc, Blf, Csv, Trc, Pcapng, Pcap, Unknown };

// What a file says about itself besides its frames.
struct CaptureHeader {
    // Wall-clock time (seconds since 1970-01-01 UTC) of frame time 0; 0 when unknown.
    // Frame times are relative to it; formats with absolute times add it when writing.
    double startEpoch = 0;
};

class CaptureReader
{
public:
    enum Step { Frame, End, Error };
    virtual ~CaptureReader() = default;

    // Reads the file's header; false with error() set when the device holds no such file.
    virtual bool begin(QIODevice *device) = 0;
    // Valid after begin().
    const CaptureHeader &header() const { return m_header; }
    // The next frame (its time relative to header().startEpoch), End, or Error with error()
    // naming the line (text formats) or the byte offset (binary formats).
    virtual Step next(CanFrame &frame) = 0;
    CaptureError error() const { return m_error; }

protected:
    CaptureHeader m_header;
    CaptureError m_error;
};

class CaptureWriter
{
public:
    virtual ~CaptureWriter() = default;
    virtual bool begin(QIODevice *device, const CaptureHeader &header) = 0;
    virtual bool write(const CanFrame &frame) = 0;
    // Flushes what is buffered (compressed containers, index blocks); the device stays open.
    virtual bool finish() = 0;
    CaptureError error() const { return m_error; }

protected:
    CaptureError m_error;
};

std::unique_ptr<CaptureReader> makeCaptureReader(CaptureFormat format);
std::unique_ptr<CaptureWriter> makeCaptureWriter(CaptureFormat format);

// By extension, case-insensitive (".log", ".asc", ".blf", ".csv", ".trc", ".pcapng", ".pcap",
// ".cdf"); Unknown otherwise.
CaptureFormat captureFormatForFileName(const QString &fileName);
// By the first bytes of a file, for binary formats whose magic is certain; Unknown otherwise.
CaptureFormat captureFormatForMagic(const QByteArray &head);

// Time 0 (seconds since 1970) for the frames of a file that carries no date (a ".cdf"): the
// file was written after its latest frame, so that frame is dated at the file's modification
// time 'modified'. When that time is unknown (0), before 1990 or later than 'now', the
// moment 'now' stands in for it. Never earlier than 1990, whatever the frames' times.
double undatedCaptureStart(double modified, double latestFrame, double now);
// The same for a file on disk, now being the present moment.
double undatedCaptureStart(const QString &fileName, double latestFrame);
