#pragma once

#include "SimFrame.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

// The USB gateway's byte format, written here independently of the program's codec so the
// simulator can catch faults in it. All multi-byte fields are little-endian.
namespace UsbWire
{

constexpr uint8_t kHdrDev = 0x0A;
constexpr uint8_t kHdrRec = 0x02;
constexpr int kCommandSize = 18;
constexpr double kTicksPerSecond = 23437.5; // 1.5 MHz / 64
// 115200 baud, 8N1: ten bit times per byte.
constexpr double kLineBytesPerSecond = 11520.0;

// One record of a message the gateway sends: a frame stamped with the absolute tick of
// the free-running counter (not yet wrapped), or an internal record of innerLen bytes.
struct GatewayRecord {
    bool internal = false;
    int innerLen = 0;
    SimFrame frame;
    uint64_t tick = 0;
};

// Header 02 n, then the records; the first frame record carries the 16-bit counter value,
// every later one the ticks since the previous frame record in one byte (capped at 255).
QByteArray buildGatewayMessage(const QList<GatewayRecord> &records);

// The host's send burst layout: status, identifier word (id*32+echo or id*8+echo), d_len
// data bytes, no timestamp. Used by the self-test to play the host.
QByteArray buildHostBurst(const QList<SimFrame> &frames);

// Length of the host message at the start of buf: >0 complete, 0 need more bytes,
// -1 the first byte starts no message.
int hostMessageLength(const QByteArray &buf);

// Records of a complete host record message (header included).
QList<SimFrame> decodeHostBurst(const QByteArray &msg);

// Readable kind of a command message: "bitrate 500K", "bus-open", "bus-close" or
// "other func=F sub=S".
QByteArray describeCommand(const QByteArray &msg);
QByteArray commandKind(const QByteArray &msg);

} // namespace UsbWire
