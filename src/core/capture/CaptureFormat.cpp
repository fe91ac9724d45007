/*
 * Creates the reader or writer object for a capture format and picks a format from a file's suffix
 * or from its first bytes. It also places frame time 0 in wall-clock time for files that carry no
 * date, using the file's modification time.
 */
#include "core/capture/CaptureFormat.h"

#include "core/capture/AscFormat.h"
#include "core/capture/BlfFormat.h"
#include "core/capture/CandumpFormat.h"
#include "core/capture/CdfFormat.h"
#include "core/capture/CsvFormat.h"
#include "core/capture/PcapFormat.h"
#include "core/capture/TrcFormat.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

std::unique_ptr<CaptureReader> makeCaptureReader(CaptureFormat format)
{
    switch (format) {
    case CaptureFormat::Cdf:
        return std::make_unique<CdfReader>();
    case CaptureFormat::Candump:
        return std::make_unique<CandumpReader>();
    case CaptureFormat::Asc:
        return std::make_unique<AscReader>();
    case CaptureFormat::Csv:
        return std::make_unique<CsvReader>();
    case CaptureFormat::Trc:
        return std::make_unique<TrcReader>();
    case CaptureFormat::Blf:
        return std::make_unique<BlfReader>();
    case CaptureFormat::Pcapng:
    case CaptureFormat::Pcap:
        // Pcap and Pcapng share one reader; the writer factory has no Pcap case, so Pcap and
        // Unknown give null there and callers must check for it.
        return std::make_unique<PcapngReader>(); // tells the two apart by their first bytes
    default:
        return nullptr;
    }
}

std::unique_ptr<CaptureWriter> makeCaptureWriter(CaptureFormat format)
{
    switch (format) {
    case CaptureFormat::Cdf:
        return std::make_unique<CdfWriter>();
    case CaptureFormat::Candump:
        return std::make_unique<CandumpWriter>();
    case CaptureFormat::Asc:
        return std::make_unique<AscWriter>();
    case CaptureFormat::Csv:
        return std::make_unique<CsvWriter>();
    case CaptureFormat::Trc:
        return std::make_unique<TrcWriter>();
    case CaptureFormat::Blf:
        return std::make_unique<BlfWriter>();
    case CaptureFormat::Pcapng:
        return std::make_unique<PcapngWriter>();
    default:
        return nullptr;
    }
}

CaptureFormat captureFormatForFileName(const QString &fileName)
{
    // QFileInfo::suffix takes the text after the last dot, so "run.tar.PCAP" gives "pcap" once
    // lower-cased.
    const QString suffix = QFileInfo(fileName.trimmed()).suffix().toLower();
    static const struct {
        const char *suffix;
        CaptureFormat format;
    } known[] = {{"cdf", CaptureFormat::Cdf},       {"log", CaptureFormat::Candump},
                 {"asc", CaptureFormat::Asc},       {"blf", CaptureFormat::Blf},
                 {"csv", CaptureFormat::Csv},       {"trc", CaptureFormat::Trc},
                 {"pcapng", CaptureFormat::Pcapng}, {"pcap", CaptureFormat::Pcap}};
    for (const auto &k : known) {
        if (suffix == QLatin1String(k.suffix)) return k.format;
    }
    return CaptureFormat::Unknown;
}

CaptureFormat captureFormatForMagic(const QByteArray &head)
{
    // Input shorter than a magic never matches and comes back Unknown.
    if (head.startsWith("LOGG")) return CaptureFormat::Blf;
    if (head.startsWith("\x0A\x0D\x0D\x0A")) return CaptureFormat::Pcapng;
    static const char *const pcapMagics[] = {"\xD4\xC3\xB2\xA1", "\xA1\xB2\xC3\xD4",
                                             "\x4D\x3C\xB2\xA1", "\xA1\xB2\x3C\x4D"};
    for (const char *m : pcapMagics) {
        if (head.startsWith(QByteArray(m, 4))) return CaptureFormat::Pcap;
    }
    return CaptureFormat::Unknown;
}

double undatedCaptureStart(double modified, double latestFrame, double now)
{
    constexpr double kFirstDate = 631152000.0; // 1990-01-01
    // Modification times outside the cutoff-to-now range are replaced by now. A modification time
    // 1000 s after the cutoff and a latest frame at 400 s give a start 600 s after it; a latest
    // frame at 5000 s would fall before the cutoff, so 'written' is returned.
    const double written = modified >= kFirstDate && modified <= now ? modified : now;
    const double start = written - std::max(latestFrame, 0.0);
    // Frame times that reach back beyond 1990 are no offsets from a start: time 0 is then
    // put where the file was written rather than near 1970.
    return start >= kFirstDate ? start : written;
}

double undatedCaptureStart(const QString &fileName, double latestFrame)
{
    const QDateTime modified = QFileInfo(fileName).lastModified();
    // An invalid modification time becomes 0, which fails the range check and selects now; both
    // times are turned from milliseconds into seconds.
    return undatedCaptureStart(modified.isValid() ? double(modified.toMSecsSinceEpoch()) / 1000.0
                                                  : 0.0,
                               latestFrame, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}
