#pragma once

#include "core/capture/CaptureFormat.h"
#include "core/capture/CaptureText.h"

// The comma-separated log of python-can: a title line
//   timestamp,arbitration_id,extended,remote,error,dlc,data
// then one line per frame: seconds since the epoch, hexadecimal identifier ("0x123"), the
// three flags as 0/1, the length code and the data in base64. Error frames are passed over.
class CsvReader : public CaptureReader
{
public:
    bool begin(QIODevice *device) override;
    Step next(CanFrame &frame) override;

private:
    Step read(CanFrame &frame, qint64 *us);

    capture_text::LineSource m_src;
    CanFrame m_first;
    qint64 m_firstUs = 0;
    bool m_haveFirst = false;
    qint64 m_startUs = 0;
};

class CsvWriter : public CaptureWriter
{
public:
    bool begin(QIODevice *device, const CaptureHeader &header) override;
    bool write(const CanFrame &frame) override;
    bool finish() override;

private:
    capture_text::LineSink m_out;
    qint64 m_startUs = 0;
};
