#pragma once

#include "core/capture/CaptureFormat.h"
#include "core/capture/CaptureText.h"

// can-utils' log format, as "candump -l" writes it and log2asc reads it:
//   (1700000000.123456) can0 123#11223344 R
// Absolute times in microseconds; identifiers of 3 hexadecimal digits are standard, of 8
// extended; "R" or "R<dlc>" after '#' marks a remote frame; a trailing R or T gives the
// direction (files without one are read as received).
class CandumpReader : public CaptureReader
{
public:
    bool begin(QIODevice *device) override;
    Step next(CanFrame &frame) override;

private:
    enum Parse { Ok, Skip, Bad, Fd };
    static Parse parse(const char *b, const char *e, qint64 *us, CanFrame &f);
    Step read(CanFrame &frame, qint64 *us);

    capture_text::LineSource m_src;
    CanFrame m_first;
    qint64 m_firstUs = 0;
    bool m_havefirst = false;
    qint64 m_startUs = 0;
};

class CandumpWriter : public CaptureWriter
{
public:
    bool begin(QIODevice *device, const CaptureHeader &header) override;
    bool write(const CanFrame &frame) override;
    bool finish() override;

private:
    capture_text::LineSink m_out;
    qint64 m_startUs = 0;
};
