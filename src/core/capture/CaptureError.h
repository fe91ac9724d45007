#pragma once

#include "core/ErrorValue.h"

// Why a capture file could not be read or written. 'at' is the line (text formats) or the
// byte offset (binary formats); n1, n2 and text as listed.
enum class CaptureErrc {
    None,
    System,        // text: the system's error text
    UnknownFormat, // neither the name nor the first bytes tell the format
    NoReader,
    Empty,
    LineFormat,     // text: the line, quoted
    LineTooLong,    // n1: the longest line read
    LineReadFailed, // text: the system's error text
    LineFdFrame,
    LineNotUtf8,
    LineBlank,
    IdFormat,   // text: the identifier word
    CsvTitle,   // text: the expected title line
    TrcVersion, // text: the file's version
    AscHeaderLine,
    AscNoHeader,
    PcapTooShort,
    PcapMagic,
    PcapHeaderShort,
    PcapVersion,  // n1.n2
    PcapLinkType, // n1: the file's link type
    PcapTimeRange,
    PcapCanShort,      // n1: the captured length
    PcapTooManyIfaces, // n1: the limit
    PcapIfaceOptions,
    PcapTimeResolution, // n1: the option's value
    PcapNoCanIface,
    PcapBlockTruncated,
    PcapByteOrder,
    PcapBlockLength,  // n1: the length
    PcapNoSuchIface,  // n1: the interface index
    PcapBlockTooLong, // n1: the length
    PcapBlockEnds,
    PcapngVersion,         // n1.n2
    PcapPacketBeyondBlock, // n1: the captured length
    PcapPacketHeaderTruncated,
    PcapPacketLength, // n1: the captured length
    PcapPacketTruncated,
    BlfMagic,
    BlfHeaderSize, // n1: the header's size
    BlfHeaderShort,
    BlfInnerNoLobj,
    BlfInnerLength, // n1: the object's size
    BlfContainerShort,
    BlfContainerSize, // n1: the size
    BlfCompression,   // n1: the method
    BlfContainerTruncated,
    ZlibInit,
    BlfInflatedTooLarge, // n1: the limit
    BlfPackedIncomplete,
    BlfInflateFailed, // text: zlib's message
    BlfObjectTruncated,
    BlfNoLobj,
    BlfObjectLength, // n1: the object's size
    BlfLastInnerTruncated,
    BlfObjectsMissing, // n1: objects announced, n2: objects found
    ZlibDeflate,
};

using CaptureError = ErrorValue<CaptureErrc>;

inline CaptureError captureSystemError(const QString &text)
{
    return CaptureError{CaptureErrc::System, 0, 0, 0, text};
}
