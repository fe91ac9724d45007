#pragma once

#include "core/CanFrame.h"
#include "core/capture/CaptureFormat.h"

#include <QFile>
#include <QString>

#include <memory>

// Plays a capture file of any format back: yields its frames, streaming, each with the time
// at which it is due, counted from the start of the replay. Either the file's own timing
// scaled by a speed factor, or a fixed rate. The caller sends each frame at its due time and
// may stop between any two frames; a loop count repeats the file, each pass starting one
// frame gap after the last frame of the previous one.
class ReplayEngine
{
public:
    struct Options {
        double speed = 1.0; // > 0; 2 plays twice as fast
        double rate = 0;    // frames per second; > 0 replaces the file's timing
        int loops = 1;      // passes over the file; 0 repeats until stopped
    };
    enum Step { Frame, End, Error };

    // Opens the file (format by extension, else by its first bytes); false with error(), which
    // concerns path().
    bool open(const QString &path, const Options &options);
    // The next frame and its due time in nanoseconds from the start of the replay.
    Step next(CanFrame &frame, qint64 *dueNs);
    CaptureError error() const { return m_error; }
    QString path() const { return m_path; }
    qint64 framesYielded() const { return m_count; }

private:
    bool rewind();

    QString m_path;
    CaptureFormat m_format = CaptureFormat::Unknown;
    Options m_opt;
    QFile m_file;
    std::unique_ptr<CaptureReader> m_reader;
    CaptureError m_error;
    int m_pass = 0;
    qint64 m_count = 0;
    qint64 m_passFrames = 0;
    double m_firstTime = 0;   // file time of the pass's first frame
    double m_lastTime = 0;    // file time of the latest frame
    double m_lastGap = 0;     // file time between the two latest frames
    qint64 m_passStartNs = 0; // due time of the pass's first frame
    qint64 m_lastDueNs = 0;
};
