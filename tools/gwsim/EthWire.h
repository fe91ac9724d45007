#pragma once

#include "SimFrame.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

// The Ethernet gateway's formats, written here independently of the program's codec so the
// simulator can catch faults in it.
namespace EthWire
{

// 13-byte frame record: header (bit 7 extended, bit 6 remote, bits 3-0 length),
// identifier u32 big-endian, 8 data bytes. A length of 9-15 carries that many data bytes.
QByteArray encodeRecord(const SimFrame &f);

struct DecodedRecord {
    uint8_t header = 0;
    SimFrame frame;
    bool padNonZero = false; // data bytes past the length were not 0
};
// Strict decoding of what the host sends: every record complete. Returns false, with the
// offset of the first bad byte, on a datagram that is not a whole number of records.
bool decodeRecords(const QByteArray &dgram, QList<DecodedRecord> *out, int *badOffset);

// "192.168.001.023": four groups of exactly three digits, each 0-255.
bool isThreeDigitIp(const QByteArray &text);

} // namespace EthWire
