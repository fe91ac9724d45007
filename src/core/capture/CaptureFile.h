#pragma once

#include "core/FrameRow.h"
#include "core/capture/CaptureError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Capture files (".cdf"): UTF-8 text, one line per frame row, each cell text followed by
// one blank and the line ended by CR LF; the first line is ";" and the column titles in the
// same form. Saving and any other writer of this format go through captureLine /
// appendCaptureLine so that every producer writes identical bytes.

QString captureTitleLine(const QStringList &titles = frameColumnTitles());
QString captureLine(const QStringList &texts);
// Appends the UTF-8 bytes of captureLine(frameRowTexts(row)) without building the texts.
void appendCaptureLine(QByteArray &out, const FrameRow &row);

// The save dialog's name: trimmed, ".cdf" appended unless it already ends in ".cdf" (case
// counts, so "capture.CDF" becomes "capture.CDF.cdf").
QString captureFileName(const QString &name);

using CaptureRowSource = std::function<FrameRow(qint64 row)>;
using CaptureTextSource = std::function<QStringList(qint64 row)>;
using CaptureSaveProgress = std::function<void(qint64 rowsWritten)>;

struct CaptureSaveResult {
    bool ok = false;
    QString error; // the platform's error text when !ok
};

// Writes the title line and rows 0..rowCount-1 to 'fileName' (used as given; see
// captureFileName). The file is replaced only once everything is written, so a failed save
// leaves an existing file as it was. 'progress' sees the rows written so far now and then
// and once at the end.
CaptureSaveResult saveCaptureFile(const QString &fileName, qint64 rowCount,
                                  const CaptureRowSource &rowAt,
                                  const CaptureSaveProgress &progress = {});
CaptureSaveResult saveCaptureFileTexts(const QString &fileName, qint64 rowCount,
                                       const CaptureTextSource &textsAt,
                                       const CaptureSaveProgress &progress = {});

struct CaptureLoadOptions {
    // Identifier texts are rewritten in this format (comboPktIdfmt index 1 = decimal).
    bool idDecimal = false;
    // Rows are handed over at least every this many lines; 0 picks the table's cadence:
    // every line for files under 1000 lines, else every 100 lines.
    qint64 batchLines = 0;
};

// Gets the rows read since its last call (it may move them out) and the number of the last
// line read, counted from 1. A final call may bring no row.
using CaptureBatchSink = std::function<void(std::vector<FrameRow> &rows, qint64 lineNo)>;

struct CaptureLoadResult {
    bool ok = false;
    CaptureError error;   // why the load failed
    qint64 lineCount = 0; // lines of the file
    qint64 rowCount = 0;  // rows handed to the sink
    qint64 rxCount = 0;   // lines with direction "RX"
    qint64 txCount = 0;   // lines with direction "TX"
};

// Lines of a capture text: LF, CR LF and CR each end one; a last line without an end counts.
qint64 captureLineCount(const QByteArray &bytes);

// Reads a capture text held in memory. Rows keep the file's texts exactly, the identifier
// rewritten after 'options'; they use the compact fields where those give back the same
// texts and carry the texts verbatim otherwise. On failure the rows of the lines before the
// failing one have been handed over.
CaptureLoadResult readCapture(const QByteArray &bytes, const CaptureLoadOptions &options,
                              const CaptureBatchSink &sink);

// Reads the file, reports its line count to 'onLineCount' (before any row), then reads it
// as readCapture does.
CaptureLoadResult loadCaptureFile(const QString &fileName, const CaptureLoadOptions &options,
                                  const CaptureBatchSink &sink,
                                  const std::function<void(qint64 lineCount)> &onLineCount = {});

// One line as the load reads it, for readers that take a file line by line: 'begin'..'end'
// is the line without its end, 'rawEnd' its end included (quoted in the format error).
enum class CaptureLineRead { Row, Comment, Failed };
CaptureLineRead readCaptureLine(qint64 lineNo, const char *begin, const char *end,
                                const char *rawEnd, const CaptureLoadOptions &options,
                                FrameRow *row, CaptureError *error);
