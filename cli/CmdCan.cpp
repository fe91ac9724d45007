// dump, send, replay and convert: the CAN traffic commands.
#include "CliDbc.h"
#include "CliSupport.h"
#include "CliTexts.h"

#include "core/capture/CandumpLine.h"
#include "core/capture/CaptureFormat.h"
#include "core/filter/CandumpFilter.h"
#include "core/replay/ReplaySource.h"

#include <QFile>
#include <QSaveFile>

#include <cmath>

namespace cli
{

namespace
{

// Prints the command's help to the results stream; every caller returns 0 at once when this is
// true, so no channel or file is opened.
bool helpAsked(const Args &a, const char *text)
{
    if (!a.has(QStringLiteral("--help"))) return false;
    std::fputs(text, out());
    return true;
}

ChannelOptions channelOptions(const Args &a)
{
    ChannelOptions o;
    o.bitRate = a.value(QStringLiteral("-b"), o.bitRate);
    o.adapter = a.value(QStringLiteral("--adapter"));
    o.monitorPort = quint16(a.integer(QStringLiteral("--port"), 55556, 1, 65535));
    return o;
}

// The file name decides first; only when reading and still unknown are the first 64 bytes probed
// for magic. A file that cannot be opened stays Unknown and ends in the usage error. For writing,
// a format without a writer is refused before any file is touched.
CaptureFormat formatOf(const QString &path, bool reading)
{
    CaptureFormat f = captureFormatForFileName(path);
    if (f == CaptureFormat::Unknown && reading) {
        QFile probe(path);
        if (probe.open(QIODevice::ReadOnly)) f = captureFormatForMagic(probe.read(64));
    }
    if (f == CaptureFormat::Unknown)
        throw UsageError{QStringLiteral("%1: unknown capture format (use .log, .asc, .blf, "
                                        ".csv, .trc, .pcapng, .pcap or .cdf)")
                             .arg(path)};
    if (!reading && !makeCaptureWriter(f))
        throw UsageError{QStringLiteral("%1: this format can be read but not written").arg(path)};
    return f;
}

// The latest frame time of a capture file, read through once; frames before a damage count.
double latestFrameTime(const QString &path, CaptureFormat format)
{
    // Returns 0 when the file cannot be opened or the reader cannot begin. Reading stops at the
    // first step that is not a frame, or on a stop request, so the frames before a damage still
    // count. The maximum is kept instead of the last time, because times need not rise.
    QFile file(path);
    const std::unique_ptr<CaptureReader> reader = makeCaptureReader(format);
    double latest = 0;
    if (!file.open(QIODevice::ReadOnly) || !reader->begin(&file)) return latest;
    CanFrame f;
    while (!g_stop && reader->next(f) == CaptureReader::Frame)
        latest = std::max(latest, f.time);
    return latest;
}

// A capture file written while frames arrive; finished (flushed) on every way out.
class CaptureOut
{
public:
    // The writer is made before the file opens, so a format that cannot be written throws a
    // UsageError before the file is truncated.
    explicit CaptureOut(const QString &path) : m_file(path)
    {
        m_writer = makeCaptureWriter(formatOf(path, false));
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Failure{QStringLiteral("%1: %2").arg(path, m_file.errorString())};
    }
    // Finishing in the destructor flushes the capture even when an exception leaves runDump;
    // m_done makes a second finish a no-op.
    ~CaptureOut() { finish(); }
    void write(const CanFrame &f)
    {
        // The first frame dates the header: its wall time rounded down to a whole second becomes
        // the start, and each frame is written relative to it, e.g. 1765900000.75 gives start
        // 1765900000 and a stored time of 0.75.
        if (!m_started) {
            CaptureHeader h;
            h.startEpoch = std::floor(f.time);
            m_start = h.startEpoch;
            if (!m_writer->begin(&m_file, h)) throw Failure{captureErrorText(m_writer->error())};
            m_started = true;
        }
        CanFrame r = f;
        r.time -= m_start;
        if (!m_writer->write(r))
            throw Failure{QStringLiteral("%1: %2").arg(m_file.fileName(),
                                                       captureErrorText(m_writer->error()))};
    }
    void finish()
    {
        if (m_done) return;
        m_done = true;
        // When no frame was written the writer is begun with a default header first, so finish
        // always follows a begin.
        if (!m_started) m_writer->begin(&m_file, CaptureHeader{});
        m_writer->finish();
        m_file.close();
    }

private:
    QFile m_file;
    std::unique_ptr<CaptureWriter> m_writer;
    double m_start = 0;
    bool m_started = false;
    bool m_done = false;
};

const char kDumpHelp[] =
    "Usage: tvr-can-cli dump CHANNEL [options]\n"
    "Prints received frames as candump log lines: (1765900000.123456) can0 123#112233\n"
    "CHANNEL: usb:PORT (serial device, e.g. usb:/dev/ttyUSB0) or eth:ADDRESS (the gateway).\n"
    "  -b BITRATE        USB bit rate: 1M 800K 500K 250K 200K 125K 100K 50K 20K 10K (500K)\n"
    "  -f ID:MASK|ID~MASK  receive filter in candump's syntax; several allowed (any passes)\n"
    "  -n COUNT          stop after COUNT frames\n"
    "  -T SECONDS        stop after SECONDS\n"
    "  -t a|d|z          time stamps: absolute (default), delta, zero-based\n"
    "  -w FILE           also write a capture file (format by extension)\n"
    "  -L NAME           interface name printed in each line (can0)\n"
    "  --dbc FILE        decode signals with a DBC database (several allowed), as 'decode'\n"
    "                    prints them\n"
    "  --adapter ADDR    Ethernet: local address to bind (default: the route's)\n"
    "  --port PORT       Ethernet: monitor port (55556)\n"
    "A summary (frames, frames/s, frames lost by cause) goes to stderr at the end or on "
    "Ctrl-C.\n";

const char kSendHelp[] = "Usage: tvr-can-cli send CHANNEL FRAME... [options]\n"
                         "FRAME in cansend syntax: 123#11.22.33, 12345678#, 123#R, 123#R4\n"
                         "  -n COUNT   send the frames COUNT times (1; 0 = until Ctrl-C)\n"
                         "  -i MS      pause between repetitions in ms (0)\n"
                         "  --inc      add 1 to each identifier at every repetition\n"
                         "  -b, --adapter, --port as for dump\n";

const char kReplayHelp[] =
    "Usage: tvr-can-cli replay CHANNEL FILE [options]\n"
    "Sends the frames of a capture file (any format) with their own timing.\n"
    "  --speed X    play X times as fast (1)\n"
    "  --rate FPS   ignore the file's timing; FPS frames per second\n"
    "  --loop N     play the file N times (1; 0 = until Ctrl-C)\n"
    "  -b, --adapter, --port as for dump\n";

const char kConvertHelp[] =
    "Usage: tvr-can-cli convert IN OUT\n"
    "Converts a capture file, streaming; formats by extension: .log (candump), .asc, .blf,\n"
    ".csv, .trc, .pcapng, .pcap, .cdf.\n"
    "A file without a date (.cdf) is dated by its modification time: its latest frame is\n"
    "put at that time (at the moment of conversion when the file's time is unusable).\n"
    "A damaged or truncated IN ends with status 1 and a message naming the line or byte\n"
    "offset; the frames before it are written to OUT.\n";

// Frames per second is truncated to an integer and is 0 when no time elapsed, avoiding a division
// by zero: 1500 frames in 2.5 s read "2.500 s (600 frames/s)".
void summary(qint64 frames, qint64 elapsedNs, const Channel &ch)
{
    const double s = double(elapsedNs) / 1e9;
    note(QStringLiteral("%1 frames in %2 s (%3 frames/s); frames lost: %4 (%5)")
             .arg(frames)
             .arg(s, 0, 'f', 3)
             .arg(s > 0 ? qint64(double(frames) / s) : 0)
             .arg(ch.lostTotal())
             .arg(ch.lossText()));
}

} // namespace

// Parses and checks every option, loads the DBC files, then opens the channel and polls until a
// stop, the frame count or the time limit; the summary goes to stderr on every normal way out.
int runDump(const QStringList &args)
{
    const Args a(args, {"-b", "-f", "-n", "-T", "-t", "-w", "-L", "--adapter", "--port", "--dbc"},
                 {});
    if (helpAsked(a, kDumpHelp)) return 0;
    if (a.positional().size() != 1) throw UsageError{QStringLiteral("dump takes one CHANNEL")};
    CandumpFilter filter;
    for (const QString &f : a.values(QStringLiteral("-f"))) {
        QString error;
        // Each -f adds one filter; a frame passes when any of them accepts it, and a bad filter is
        // a usage error carrying the filter's own message.
        if (!filter.add(f, &error)) throw UsageError{error};
    }
    // A count of 0 and a time of 0 both mean no limit.
    const qint64 count = a.integer(QStringLiteral("-n"), 0, 0, std::numeric_limits<qint64>::max());
    const double seconds = a.number(QStringLiteral("-T"), 0, 0, 1e9);
    const QString mode = a.value(QStringLiteral("-t"), QStringLiteral("a"));
    if (mode != QLatin1String("a") && mode != QLatin1String("d") && mode != QLatin1String("z"))
        throw UsageError{QStringLiteral("-t takes a, d or z")};
    const QByteArray ifname = a.value(QStringLiteral("-L"), QStringLiteral("can0")).toUtf8();
    std::unique_ptr<CaptureOut> capture;
    // The -w path is only checked here, before the channel opens; the file itself is created after
    // the channel is up, so a failed open leaves no empty capture behind.
    if (a.has(QStringLiteral("-w"))) formatOf(a.value(QStringLiteral("-w")), false);
    DbcDatabase db;
    loadDbcFiles(db, a.values(QStringLiteral("--dbc")));
    DbcLineDecoder decoder(db);
    QByteArray line;

    std::unique_ptr<Channel> ch = openChannel(a.positional().first(), channelOptions(a));
    if (a.has(QStringLiteral("-w")))
        capture = std::make_unique<CaptureOut>(a.value(QStringLiteral("-w")));
    const qint64 startNs = monoNs();
    const qint64 endNs = seconds > 0 ? startNs + qint64(seconds * 1e9) : 0;
    qint64 printed = 0;
    qint64 firstUs = -1;
    qint64 prevUs = -1;
    std::vector<CanFrame> frames;
    QByteArray buf;
    // The poll waits at most a few tens of milliseconds, so the stop flag and the time limit are
    // checked that often.
    while (!g_stop && (count == 0 || printed < count) && (endNs == 0 || monoNs() < endNs)) {
        frames.clear();
        ch->poll(frames);
        buf.clear();
        for (const CanFrame &f : frames) {
            if (!filter.accepts(f)) continue;
            // Times are rounded to whole microseconds. In z mode they count from the first
            // accepted frame; in d mode they are the gap to the previous accepted frame and 0 for
            // the first, e.g. 10.000100 then 10.000350 show 0 then 250.
            const qint64 us = qint64(std::llround(f.time * 1e6));
            if (firstUs < 0) firstUs = us;
            qint64 shown = us;
            if (mode == QLatin1String("z"))
                shown = us - firstUs;
            else if (mode == QLatin1String("d"))
                shown = prevUs < 0 ? 0 : us - prevUs;
            prevUs = us;
            // With a database, the line is built in its own buffer because decorate inserts the
            // decoded signals before that line's newline.
            if (db.isEmpty()) {
                appendCandumpLogLine(buf, f, shown, ifname);
            } else {
                line.clear();
                appendCandumpLogLine(line, f, shown, ifname);
                decoder.decorate(line, f);
                buf += line;
            }
            // The capture gets the frame with its own wall time, not the time shown for the -t
            // mode.
            if (capture) capture->write(f);
            // Reaching the count drops the rest of this poll's frames; the while condition then
            // ends the loop.
            if (++printed == count) break;
        }
        // One write and flush per poll batch, so the lines appear promptly even when the output is
        // a pipe.
        if (!buf.isEmpty()) {
            std::fwrite(buf.constData(), 1, size_t(buf.size()), out());
            std::fflush(out());
        }
    }
    // Elapsed time is taken before the channel closes, so the close does not lower the
    // frames-per-second figure.
    const qint64 elapsed = monoNs() - startNs;
    ch->close();
    if (capture) capture->finish();
    summary(printed, elapsed, *ch);
    return 0;
}

int runSend(const QStringList &args)
{
    const Args a(args, {"-b", "-n", "-i", "--adapter", "--port"}, {"--inc"});
    if (helpAsked(a, kSendHelp)) return 0;
    if (a.positional().size() < 2)
        throw UsageError{QStringLiteral("send takes a CHANNEL and at least one FRAME")};
    std::vector<CanFrame> frames;
    for (const QString &t : a.positional().mid(1)) {
        CanFrame f;
        QString error;
        if (!parseCansendFrame(t, &f, &error)) throw UsageError{error};
        frames.push_back(f);
    }
    // Each repetition sends every frame once; a count of 0 repeats until a stop, and the pause is
    // limited to one hour.
    const qint64 count = a.integer(QStringLiteral("-n"), 1, 0, std::numeric_limits<qint64>::max());
    const qint64 gapMs = a.integer(QStringLiteral("-i"), 0, 0, 3600000);
    const bool inc = a.has(QStringLiteral("--inc"));
    std::unique_ptr<Channel> ch = openChannel(a.positional().first(), channelOptions(a));
    qint64 sent = 0;
    // Each due time adds the pause to the previous due time, not to the time after the send, so
    // sending time does not add drift: a 100 ms pause schedules repetitions at start+100 ms, +200
    // ms and so on. The first repetition never waits.
    qint64 due = monoNs();
    for (qint64 k = 0; (count == 0 || k < count) && !g_stop; ++k) {
        if (k > 0 && gapMs > 0) {
            due += gapMs * 1000000;
            if (!sleepUntilNs(due)) break;
        }
        ch->send(frames);
        sent += qint64(frames.size());
        // The incremented identifier is masked with its kind's identifier mask, so it stays within
        // the standard or extended range.
        if (inc)
            for (CanFrame &f : frames)
                f.id = (f.id + 1) & (f.ext ? CanFrame::kExtIdMask : CanFrame::kStdIdMask);
    }
    ch->close();
    note(QStringLiteral("%1 frames sent").arg(sent));
    return 0;
}

int runReplay(const QStringList &args)
{
    const Args a(args, {"-b", "--speed", "--rate", "--loop", "--adapter", "--port"}, {});
    if (helpAsked(a, kReplayHelp)) return 0;
    if (a.positional().size() != 2)
        throw UsageError{QStringLiteral("replay takes a CHANNEL and a FILE")};
    if (a.has(QStringLiteral("--speed")) && a.has(QStringLiteral("--rate")))
        throw UsageError{QStringLiteral("--speed and --rate exclude each other")};
    ReplayEngine::Options o;
    // --speed must lie in 1e-6..1e6 and --rate in 1e-6..1e7 when given; a --loop of 0 plays until
    // a stop.
    o.speed = a.number(QStringLiteral("--speed"), 1.0, 1e-6, 1e6);
    o.rate = a.number(QStringLiteral("--rate"), 0, 1e-6, 1e7);
    o.loops = int(a.integer(QStringLiteral("--loop"), 1, 0, 1000000000));
    // Called only to turn an unknown format into a usage error before ReplaySource opens the file.
    formatOf(a.positional()[1], true);
    // The window's replay schedule: time zero when the first frame leaves.
    ReplaySource source;
    // open reports whether any frame is there. No frames and no error means nothing is sent: the
    // loop starts at -1 and never runs.
    const bool any = source.open(a.positional()[1], o);
    if (!any && source.error())
        throw Failure{
            QStringLiteral("%1: %2").arg(a.positional()[1], captureErrorText(source.error()))};
    std::unique_ptr<Channel> ch = openChannel(a.positional().first(), channelOptions(a));

    std::vector<TxDue> due;
    std::vector<CanFrame> burst;
    const qint64 startNs = monoNs();
    source.begin(startNs);
    qint64 sent = 0;
    // Each pass sleeps until the next due time; a negative time from the source ends the replay.
    // The first pass is due at once.
    for (qint64 next = any ? startNs : -1; next >= 0 && !g_stop; next = source.nextDueNs()) {
        if (!sleepUntilNs(next)) break;
        // Everything due by now goes out as one burst; a stop never splits one.
        due.clear();
        // The current time is read after the sleep, so frames that came due while sleeping go out
        // in the same burst.
        source.collectDue(monoNs(), due);
        burst.clear();
        for (const TxDue &d : due)
            burst.push_back(d.frame);
        if (!burst.empty()) ch->send(burst);
        sent += qint64(burst.size());
    }
    const qint64 elapsed = monoNs() - startNs;
    ch->close();
    // A read error is reported only after playback, so the frames before the damage were still
    // sent; the command then ends with status 1.
    if (source.error())
        throw Failure{
            QStringLiteral("%1: %2").arg(a.positional()[1], captureErrorText(source.error()))};
    note(QStringLiteral("%1 frames replayed in %2 s")
             .arg(sent)
             .arg(double(elapsed) / 1e9, 0, 'f', 3));
    return 0;
}

int runConvert(const QStringList &args)
{
    const Args a(args, {}, {});
    if (helpAsked(a, kConvertHelp)) return 0;
    if (a.positional().size() != 2) throw UsageError{QStringLiteral("convert takes IN and OUT")};
    const QString inPath = a.positional()[0];
    const QString outPath = a.positional()[1];
    // Both formats are checked before either file opens, so a wrong extension is a usage error and
    // nothing is created.
    const CaptureFormat inFormat = formatOf(inPath, true);
    const CaptureFormat outFormat = formatOf(outPath, false);
    QFile in(inPath);
    if (!in.open(QIODevice::ReadOnly))
        throw Failure{QStringLiteral("%1: %2").arg(inPath, in.errorString())};
    auto reader = makeCaptureReader(inFormat);
    if (!reader->begin(&in))
        throw Failure{QStringLiteral("%1: %2").arg(inPath, captureErrorText(reader->error()))};
    // Written aside and renamed at the end, so a failed conversion leaves no half file.
    QSaveFile outFile(outPath);
    if (!outFile.open(QIODevice::WriteOnly))
        throw Failure{QStringLiteral("%1: %2").arg(outPath, outFile.errorString())};
    auto writer = makeCaptureWriter(outFormat);
    CaptureHeader header = reader->header();
    // An undated input written to a dated format gets its start from undatedCaptureStart, which is
    // given the latest frame time; latestFrameTime reads the input once more on its own QFile.
    if (header.startEpoch == 0 && outFormat != CaptureFormat::Cdf)
        header.startEpoch = undatedCaptureStart(inPath, latestFrameTime(inPath, inFormat));
    if (!writer->begin(&outFile, header))
        throw Failure{QStringLiteral("%1: %2").arg(outPath, captureErrorText(writer->error()))};
    qint64 n = 0;
    CanFrame f;
    CaptureReader::Step s;
    for (;;) {
        // The stop check runs before every frame; the exception leaves the QSaveFile uncommitted,
        // so OUT is not created or replaced.
        if (g_stop) throw Failure{QStringLiteral("interrupted; %1 not written").arg(outPath)};
        s = reader->next(f);
        if (s != CaptureReader::Frame) break;
        if (!writer->write(f))
            throw Failure{QStringLiteral("%1: %2").arg(outPath, captureErrorText(writer->error()))};
        ++n;
    }
    // The writer is finished before the commit; the message shows the writer's error when it has
    // one, otherwise the save file's.
    if (!writer->finish() || !outFile.commit())
        throw Failure{QStringLiteral("%1: %2").arg(
            outPath, !writer->error() ? outFile.errorString() : captureErrorText(writer->error()))};
    // A damaged input keeps what was read before the damage, as a load into the window does.
    if (s == CaptureReader::Error)
        throw Failure{QStringLiteral("%1: %2; the %3 frames before it were written to %4")
                          .arg(inPath, captureErrorText(reader->error()))
                          .arg(n)
                          .arg(outPath)};
    note(QStringLiteral("%1 frames converted").arg(n));
    return 0;
}

} // namespace cli
