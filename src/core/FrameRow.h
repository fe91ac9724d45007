#pragma once

#include "core/CanFrame.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstring>
#include <memory>

// Column indices of a frame row, in table order.
enum FrameColumn : int {
    ColCounter = 0,
    ColTime,
    ColDir,
    ColId,
    ColType,
    ColFormat,
    ColLength,
    ColData,
    FrameColumnCount
};

// One row of the frame table, kept compact; its eight texts are built only when shown,
// saved or copied (see frameRowText). A row read from a capture file whose texts do not
// round-trip through the compact form keeps them verbatim in 'texts'.
struct FrameRow {
    enum Dir : quint8 { RX = 0, TX = 1 };

    quint64 counter = 0;
    double time = 0.0; // seconds (USB receive, sender) or milliseconds (Ethernet receive)
    quint32 id = 0;
    quint8 timeDecimals = 3; // 3 for seconds, 1 for Ethernet receive milliseconds
    quint8 dir = RX;
    bool ext = false;
    bool rmt = false;
    bool idDecimal = false;                   // identifier text in decimal (comboPktIdfmt index 1)
    quint8 len = 0;                           // shown length: 0 for a remote frame
    quint8 data[15] = {};                     // shown data bytes, 'len' of them
    std::shared_ptr<const QStringList> texts; // verbatim texts, FrameColumnCount of them

    void setData(const quint8 *bytes, int n)
    {
        len = quint8(n < 0 ? 0 : (n > 15 ? 15 : n));
        if (len) std::memcpy(data, bytes, len);
    }
};

// The exact cell texts of the frame table. The titles and the frame type and format words
// are also the words of the capture format (".cdf"): files stored with them must stay
// readable, so they are data (UTF-8), not window texts to translate.
extern const char *const g_frameColumnTitles[FrameColumnCount];
QStringList frameColumnTitles();
extern const char kFrameWordStd[];  // standard frame
extern const char kFrameWordExt[];  // extended frame
extern const char kFrameWordData[]; // data frame
extern const char kFrameWordRmt[];  // remote frame
constexpr int kFrameWordLen = 9;    // bytes of each word

QString frameDirText(quint8 dir);                        // "RX" / "TX"
QString frameTypeText(bool ext);                         // kFrameWordStd / kFrameWordExt
QString frameFormatText(bool rmt);                       // kFrameWordData / kFrameWordRmt
QString frameIdText(quint32 id, bool ext, bool decimal); // "7FFh", "00000001h", "2047"
QString frameDataText(const quint8 *data, int n);        // "01 02 0A"
QString frameTimeText(double value, int decimals);

// Text of one cell; 'column' outside 0..7 gives an empty text.
QString frameRowText(const FrameRow &row, int column);
QStringList frameRowTexts(const FrameRow &row);

// A row as a frame for the capture formats, and back. Row times are seconds, except rows of
// Ethernet receive (one decimal), which are milliseconds. Rows that keep verbatim texts are
// read from those texts; data bytes stop at the first text that is not a hexadecimal byte.
// Identifier bits beyond the frame type's are dropped.
CanFrame frameFromRow(const FrameRow &row);
// The table's row of a frame, with 'time' in its time column at 'timeDecimals' decimals
// (3: seconds; 1: the Ethernet receive path's milliseconds). Every producer of rows (drain,
// sender, loader) builds them here.
FrameRow rowFromFrame(const CanFrame &frame, quint64 counter, bool idDecimal, double time,
                      int timeDecimals);
// A row as receiving builds it: the frame's time in seconds with three decimals.
inline FrameRow rowFromFrame(const CanFrame &frame, quint64 counter, bool idDecimal)
{
    return rowFromFrame(frame, counter, idDecimal, frame.time, 3);
}
