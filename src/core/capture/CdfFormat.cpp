/*
 * Reads and writes the table's text lines by passing each line to readCaptureLine and each frame
 * to appendCaptureLine. Input goes through a LineSource, and output through one QByteArray that
 * goes to the device once it reaches a chunk. begin() must come first on either side, and the
 * writer numbers rows separately for Rx and Tx.
 */
#include "core/capture/CdfFormat.h"

#include "core/capture/CaptureFile.h"

#include <QIODevice>

using namespace capture_text;

bool CdfReader::begin(QIODevice *device)
{
    m_src.reset(device);
    m_header = CaptureHeader();
    m_error = {};
    // A device already at its end is reported as Empty; any other problem shows up on the first
    // next().
    if (device->atEnd()) {
        m_error = CaptureError{CaptureErrc::Empty};
        return false;
    }
    return true;
}

CaptureReader::Step CdfReader::next(CanFrame &frame)
{
    const CaptureLoadOptions options;
    for (;;) {
        const char *b;
        const char *e;
        const LineSource::Result r = m_src.next(b, e);
        if (r == LineSource::End) return End;
        if (r != LineSource::Line) {
            m_error = sourceError(r, m_src);
            return Error;
        }
        // A three-byte prefix is dropped from the first line only, before it is parsed.
        if (m_src.lineNo() == 1 && e - b >= 3 && std::memcmp(b, "\xEF\xBB\xBF", 3) == 0) b += 3;
        FrameRow row;
        switch (readCaptureLine(m_src.lineNo(), b, e, e, options, &row, &m_error)) {
        // Comment lines are skipped and the loop reads the next line.
        case CaptureLineRead::Comment:
            continue;
        case CaptureLineRead::Failed:
            return Error;
        case CaptureLineRead::Row:
            frame = frameFromRow(row);
            return Frame;
        }
    }
}

bool CdfWriter::begin(QIODevice *device, const CaptureHeader &)
{
    m_device = device;
    m_error = {};
    m_rx = m_tx = 0;
    m_buf = captureTitleLine().toUtf8();
    return true;
}

bool CdfWriter::flushIfFull(qsizetype limit)
{
    if (m_buf.size() < limit) return true;
    if (m_device->write(m_buf) != m_buf.size()) {
        m_error = captureSystemError(m_device->errorString());
        m_buf.clear();
        return false;
    }
    m_buf.resize(0);
    return true;
}

bool CdfWriter::write(const CanFrame &frame)
{
    // Each direction counts from 1, so Rx and Tx rows each have their own sequence.
    const quint64 counter = frame.dir == CanFrame::Tx ? ++m_tx : ++m_rx;
    appendCaptureLine(m_buf, rowFromFrame(frame, counter, false));
    return flushIfFull(LineSink::kChunk);
}

bool CdfWriter::finish()
{
    // A limit of 0 forces out whatever is buffered; an earlier write error still makes finish()
    // fail.
    return flushIfFull(0) && !m_error;
}
