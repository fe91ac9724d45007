#pragma once

#include "core/capture/CaptureFormat.h"
#include "core/capture/CaptureText.h"

#include <QByteArray>

// The table's own ".cdf" text as a frame format. Lines are read and written by the table's
// capture code (workbench/CaptureFile), so a file converted here is the file the window
// saves; rows are numbered per direction as the table numbers them. Times are relative
// seconds: the header carries no date.
class CdfReader : public CaptureReader
{
public:
    bool begin(QIODevice *device) override;
    Step next(CanFrame &frame) override;

private:
    capture_text::LineSource m_src;
};

class CdfWriter : public CaptureWriter
{
public:
    bool begin(QIODevice *device, const CaptureHeader &header) override;
    bool write(const CanFrame &frame) override;
    bool finish() override;

private:
    bool flushIfFull(qsizetype limit);

    QIODevice *m_device = nullptr;
    QByteArray m_buf;
    quint64 m_rx = 0;
    quint64 m_tx = 0;
};
