#pragma once

#include "core/capture/CaptureFormat.h"
#include "core/capture/CaptureText.h"

// Vector's ASC text log: a "date" header giving the start, "base hex|dec", then event lines
//   <seconds> <channel from 1> <id>[x] Rx|Tx d <dlc> <bytes...>   (data frame)
//   <seconds> <channel from 1> <id>[x] Rx|Tx r [<dlc>]            (remote frame)
// with times relative to the start ("Begin Triggerblock <date>" starts a block anew).
// Events other than classic frames (statistics, comments, error frames) are passed over.
class AscReader : public CaptureReader
{
public:
    bool begin(QIODevice *device) override;
    Step next(CanFrame &frame) override;

private:
    enum Parse { FrameLine, Other, Bad, Fd };
    Parse parseEvent(const char *b, const char *e, CanFrame &f, qint64 *us) const;
    // Header lines that may stand anywhere; true when the line was one.
    bool headerLine(const char *b, const char *e, bool *bad);

    capture_text::LineSource m_src;
    QByteArray m_pending; // the first line after the header, read by begin()
    bool m_havePending = false;
    bool m_decimal = false;
    bool m_seenDate = false;
    bool m_inBody = false; // past the header lines at the top
    qint64 m_startUs = 0;  // the file's start
    qint64 m_blockUs = 0;  // start of the current trigger block, relative to m_startUs
};

class AscWriter : public CaptureWriter
{
public:
    bool begin(QIODevice *device, const CaptureHeader &header) override;
    bool write(const CanFrame &frame) override;
    bool finish() override;

private:
    capture_text::LineSink m_out;
    qint64 m_offsetUs = 0; // frame time 0 relative to the written date
};

namespace capture_text
{
// "Tue Nov 14 10:13:20.123 pm 2023", "Tue Nov 14 22:13:20 2023" (German month names too):
// local time to microseconds since the epoch.
bool parseAscDate(QByteArrayView text, qint64 *us);
QByteArray ascDate(qint64 ms);
} // namespace capture_text
