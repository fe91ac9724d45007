/*
 * Streams the frames of a capture file, each with a due time in nanoseconds from the replay's
 * start. open fixes the format and resets the counters, and rewind reopens the file with a fresh
 * reader for each pass. next pulls frames and moves to a new pass at each reader End until the
 * loop count is used up. Due times follow the file stamps scaled by speed, or a fixed rate, and
 * never go backwards.
 */
#include "core/replay/ReplayEngine.h"

#include <cmath>

bool ReplayEngine::open(const QString &path, const Options &options)
{
    m_path = path;
    m_opt = options;
    // A zero, negative or NaN speed becomes 1.0, since every file gap is divided by it.
    if (!(m_opt.speed > 0)) m_opt.speed = 1.0;
    m_format = captureFormatForFileName(path);
    if (m_format == CaptureFormat::Unknown) {
        QFile probe(path);
        // Only the first 64 bytes are read to recognise the format by its magic.
        if (probe.open(QIODevice::ReadOnly)) m_format = captureFormatForMagic(probe.read(64));
    }
    if (m_format == CaptureFormat::Unknown) {
        m_error = CaptureError{CaptureErrc::UnknownFormat};
        return false;
    }
    m_pass = 0;
    m_count = 0;
    m_lastDueNs = 0;
    m_passStartNs = 0;
    return rewind();
}

bool ReplayEngine::rewind()
{
    m_file.close();
    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        m_error = captureSystemError(m_file.errorString());
        return false;
    }
    m_reader = makeCaptureReader(m_format);
    if (!m_reader || !m_reader->begin(&m_file)) {
        m_error = m_reader ? m_reader->error() : CaptureError{CaptureErrc::NoReader};
        return false;
    }
    m_passFrames = 0;
    return true;
}

ReplayEngine::Step ReplayEngine::next(CanFrame &frame, qint64 *dueNs)
{
    for (;;) {
        const CaptureReader::Step s = m_reader ? m_reader->next(frame) : CaptureReader::End;
        if (s == CaptureReader::Error) {
            m_error = m_reader->error();
            return Error;
        }
        if (s == CaptureReader::Frame) break;
        // End of a pass: an empty file or the last pass ends the replay.
        if (m_passFrames == 0 || (m_opt.loops > 0 && m_pass + 1 >= m_opt.loops)) return End;
        ++m_pass;
        // The gap before a new pass is 1/rate, e.g. 10 ms at 100 frames/s; otherwise it is the
        // last file gap over speed, e.g. 0.02 s at speed 2 gives 10 ms.
        const double gapS = m_opt.rate > 0 ? 1.0 / m_opt.rate : m_lastGap / m_opt.speed;
        m_passStartNs = m_lastDueNs + qint64(std::llround(gapS * 1e9));
        if (!rewind()) return Error;
    }
    qint64 due;
    if (m_passFrames == 0) {
        m_firstTime = frame.time;
        m_lastGap = 0;
        due = m_passStartNs;
    } else if (m_opt.rate > 0) {
        // Frame n of a pass is due n/rate after the pass start; the fifth frame (m_passFrames 4)
        // at 50 frames/s is due 80 ms in.
        due = m_passStartNs + qint64(std::llround(double(m_passFrames) * 1e9 / m_opt.rate));
    } else {
        // A stamp earlier than the pass's first frame is clamped to the pass start, not placed
        // before it.
        due = m_passStartNs +
              qint64(std::llround(std::max(0.0, frame.time - m_firstTime) * 1e9 / m_opt.speed));
        m_lastGap = std::max(0.0, frame.time - m_lastTime);
    }
    // Out-of-order stamps never send a frame before the one read ahead of it.
    due = std::max(due, m_lastDueNs);
    m_lastTime = frame.time;
    m_lastDueNs = due;
    ++m_passFrames;
    ++m_count;
    *dueNs = due;
    return Frame;
}
