#pragma once

#include "core/capture/CaptureFormat.h"
#include "core/capture/CaptureText.h"

#include <vector>

// PEAK's trace text. Header lines start with ';' (";$FILEVERSION=2.1", ";$STARTTIME=<days
// since 1899-12-30, local time>", ";$COLUMNS=N,O,T,B,I,d,R,L,D"); each frame line holds the
// columns in order: number, offset in milliseconds, type, bus, identifier (more than 4
// digits: extended), direction, reserved, length code, data. Read: versions 1.0 and 1.1 (no
// type column; "RTR" for remote frames), 2.0 and 2.1. Written: version 2.1, remote frames
// with the type RR.
class TrcReader : public CaptureReader
{
public:
    bool begin(QIODevice *device) override;
    Step next(CanFrame &frame) override;

private:
    enum Parse { FrameLine, Other, Bad, Fd };
    Parse parse(const char *b, const char *e, CanFrame &f) const;
    bool setVersion(QByteArrayView version);

    capture_text::LineSource m_src;
    QByteArray m_pending;
    bool m_havePending = false;
    int m_version = 10;          // 10, 11, 20, 21
    std::vector<char> m_columns; // column letters in line order
};

class TrcWriter : public CaptureWriter
{
public:
    bool begin(QIODevice *device, const CaptureHeader &header) override;
    bool write(const CanFrame &frame) override;
    bool finish() override;

private:
    capture_text::LineSink m_out;
    quint64 m_number = 0;
};

namespace capture_text
{
// ";$STARTTIME" days (local time since 1899-12-30) and microseconds since the epoch.
bool trcDaysToUs(QByteArrayView days, qint64 *us);
QByteArray trcDays(qint64 us);
} // namespace capture_text
