#pragma once

#include "core/CanFrame.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Byte protocol of the USB-CAN gateway: command messages (bit rate, bus on/off) that the
// gateway echoes, and record messages carrying CAN frames both ways. Pure code: no port here.
// All multi-byte fields are little-endian.

// Header types.
constexpr quint8 HDR_TYPE_DEV = 10;
constexpr quint8 HDR_TYPE_REC = 2;

// Function codes.
constexpr quint8 DEV_FUNC_EXO = 0;
constexpr quint8 DEV_FUNC_GET = 1;
constexpr quint8 DEV_FUNC_SET = 2;
constexpr quint8 DEV_FUNC_EX3 = 3;

// Sub-function codes.
constexpr quint8 FUNC_SUB_BITRATE = 1;
constexpr quint8 FUNC_SUB_CLOCK = 2;
constexpr quint8 FUNC_SUB_BUS = 3;
constexpr quint8 FUNC_SUB_DEVID = 4;
constexpr quint8 FUNC_SUB_CFG = 5;
constexpr quint8 FUNC_SUB_EXT_VCC = 10;
constexpr quint8 FUNC_SUB_ERR_FR = 11;
constexpr quint8 FUNC_SUB_LED = 12;
constexpr quint8 FUNC_SUB_DEVDATA = 29;
constexpr quint8 FUNC_SUB_DATA_BLOCK_SIZE = 41;
constexpr quint8 FUNC_SUB_DATA_CRC16_ENABLE = 42;
constexpr quint8 FUNC_SUB_EXO_SETCAN2FLASH = 200;  // with DEV_FUNC_EXO
constexpr quint8 FUNC_SUB_EX3_SET_SILENT_MODE = 3; // with DEV_FUNC_EX3

// Diagnostic kinds and error flags.
constexpr quint8 DEV_DIA_ERROR = 1;
constexpr quint8 DEV_DIA_TS = 4;
constexpr quint8 DEV_DIA_ERROR_TXFULL = 1;
constexpr quint8 DEV_DIA_ERROR_RXQOVR = 2;
constexpr quint8 DEV_DIA_ERROR_BUS_LIGHT = 4;
constexpr quint8 DEV_DIA_ERROR_BUS_HEAVY = 8;
constexpr quint8 DEV_DIA_ERROR_BUS_OFF = 16;
constexpr quint8 DEV_DIA_ERROR_RXQEMPTY = 32;
constexpr quint8 DEV_DIA_ERROR_QOVR = 64;
constexpr quint8 DEV_DIA_ERROR_TXQFULL = 128;

// Timestamp widths.
constexpr quint8 DEV_TS_IS16BIT = 0;
constexpr quint8 DEV_TS_IS08BIT = 1;

// Gateway tick: 64 / 1 500 000 s.
constexpr double kUsbTickSeconds = 4.266666666666667e-05;

// Sizes of the fixed parts.
constexpr int kUsbHeaderSize = 2;
constexpr int kUsbDevBodySize = 16;
constexpr int kUsbDevPayloadSize = 14;
constexpr int kUsbDevMsgSize = kUsbHeaderSize + kUsbDevBodySize; // 18
// Largest record message that can arrive: 255 records of status, extended identifier,
// 2-byte timestamp and 15 data bytes. A carried-over tail never grows past this.
constexpr int kUsbMaxRecMsgSize = kUsbHeaderSize + 255 * (1 + 4 + 2 + 15);

#pragma pack(push, 1)
// Message header.
struct hdr_inf_t {
    quint8 prf;   // HDR_TYPE_DEV or HDR_TYPE_REC
    quint8 pkt_n; // 1 for a command message; record count for a record message
};
#pragma pack(pop)
static_assert(sizeof(hdr_inf_t) == 2, "hdr_inf_t is two packed bytes");

// Record status byte: d_len in bits 0-3, rmt bit 4, ext bit 5, inn bit 6, ts bit 7.
struct pkt_sl_t {
    quint8 v = 0;

    constexpr int d_len() const { return v & 0x0F; }
    constexpr bool rmt() const { return v & 0x10; }
    constexpr bool ext() const { return v & 0x20; }
    constexpr bool inn() const { return v & 0x40; }
    constexpr bool ts() const { return v & 0x80; }

    // Status of a sent frame record; inn and ts stay 0.
    static constexpr pkt_sl_t make(int dLen, bool rmt, bool ext)
    {
        return pkt_sl_t{quint8((dLen & 0x0F) | (rmt ? 0x10 : 0) | (ext ? 0x20 : 0))};
    }
};
static_assert(sizeof(pkt_sl_t) == 1, "pkt_sl_t is one byte");

// Standard identifier word: echo in bit 0, reserved bits 1-4, identifier in bits 5-15.
struct pkt_std_id_t {
    quint16 word = 0;

    static constexpr quint32 kIdMask = 0x7FF;
    static constexpr pkt_std_id_t make(quint32 id, bool echo)
    {
        return pkt_std_id_t{quint16(((id & kIdMask) << 5) | (echo ? 1u : 0u))};
    }
    constexpr quint32 id() const { return quint32(word) >> 5; }
    constexpr bool echo() const { return word & 1; }
};

// Extended identifier word: echo in bit 0, reserved bits 1-2, identifier in bits 3-31.
struct pkt_ext_id_t {
    quint32 word = 0;

    static constexpr quint32 kIdMask = 0x1FFFFFFF;
    static constexpr pkt_ext_id_t make(quint32 id, bool echo)
    {
        return pkt_ext_id_t{((id & kIdMask) << 3) | (echo ? 1u : 0u)};
    }
    constexpr quint32 id() const { return word >> 3; }
    constexpr bool echo() const { return word & 1; }
};

// Bit-rate table: setting name -> command payload ("1C00" is sent as 0x1C, 0x00).
struct CanBitRateRow {
    const char *key;
    const char *entry;
    quint8 payload[2];
};
inline constexpr CanBitRateRow g_CanBitRate_Table[] = {
    {"1M", "1400", {0x14, 0x00}},   {"800K", "1600", {0x16, 0x00}}, {"500K", "1C00", {0x1C, 0x00}},
    {"250K", "1C01", {0x1C, 0x01}}, {"200K", "4DC1", {0x4D, 0xC1}}, {"125K", "1C03", {0x1C, 0x03}},
    {"100K", "4D03", {0x4D, 0x03}}, {"50K", "4D07", {0x4D, 0x07}},  {"20K", "4D13", {0x4D, 0x13}},
    {"10K", "4D27", {0x4D, 0x27}},
};

// The row of a bit-rate setting (exact, case-sensitive key), or nullptr.
const CanBitRateRow *findCanBitRate(const QString &key);
// The two payload bytes for a setting, or none when it is not in the table.
std::optional<QByteArray> canBitRatePayload(const QString &key);

// Command body: sub, func, then the payload cut or zero-filled to 14 bytes.
QByteArray dev_msg_gen(quint8 func, quint8 sub, const QByteArray &payload);
// Whole command message: 0A 01 and the body (18 bytes).
QByteArray devCommandMessage(quint8 func, quint8 sub, const QByteArray &payload);
std::optional<QByteArray> bitRateCommand(const QString &key);
QByteArray busOpenCommand();
QByteArray busCloseCommand();

// Size of one sent frame record.
constexpr int recMsgRecordSize(bool ext, int dLen)
{
    return 1 + (ext ? 4 : 2) + dLen;
}

// Appends one sent frame record (status, identifier word, status.d_len() data bytes).
void recMsgAppendFrame(QByteArray &out, pkt_sl_t status, quint32 id, bool echo, const quint8 *data);

// Burst encoder: appends one record message of n frames (1-255) sharing ext, rmt, length,
// data and echo, with ids[k] as the identifier of frame k. dLen is cut to 0-8 and taken as 0
// for a remote frame; 'data' needs that many bytes (may be null when there are none).
void rec_msg_gen(QByteArray &out, int n, bool ext, bool rmt, int dLen, const quint8 *data,
                 bool echo, const quint32 *ids);
QByteArray rec_msg_gen(int n, bool ext, bool rmt, int dLen, const QByteArray &data, bool echo,
                       const std::vector<quint32> &ids);

// Received frames are CanFrame values: 'time' is the device time in seconds (the ticks
// summed since receiving started); 'dlc' the record's length field, 'len' the data held.
// The ticks of a decoded frame's time.
inline qint64 usbTicks(const CanFrame &f)
{
    return qint64(f.time / kUsbTickSeconds + 0.5);
}

// Receive state of one window: the device time base, the tail of a message that the last
// chunk cut off, and the framing state. reset() when receiving starts.
struct UsbTimeBase {
    qint64 pkt_ts_tick_old = -1; // R: reference tick, -1 = none yet
    qint64 pkt_ts_tick_sum = 0;  // S: ticks since receiving started
    QByteArray carry;            // incomplete trailing message, from its header
    qint64 carryNs = -1;         // arrival of the last carried bytes, -1 = unknown
    qint64 lastNs = -1;          // arrival of the last bytes at all, -1 = unknown
    // Out of step: the next message is only believed when the one after it also parses.
    bool hunting = false;
    // Both only grow until reset().
    qint64 discardedBytes = 0; // bytes skipped while finding the next message start
    qint64 lostRecords = 0;    // declared records of cut messages that could not be decoded

    void reset() { *this = UsbTimeBase(); }
    // Forgets the carried tail after input was thrown away; the next byte may be anywhere in
    // a message. Counters stay. (carry.clear() alone also works, just without the hunting.)
    void clearCarry()
    {
        carry.clear();
        carryNs = -1;
        hunting = true;
    }
};

// Decodes one received chunk, appending its frames to 'out' in stream order. A message that
// the chunk cuts off is kept in timeBase.carry and decoded when the rest arrives. Bytes that
// cannot belong to a message are skipped until the stream is back in step: a whole message is
// kept whatever follows it, a stray byte between messages costs only itself, and a message the
// gateway cut off yields its whole records and counts the missing ones as lost. arrivalNs is the
// monotonic arrival time of the chunk in nanoseconds (-1 = unknown): a carried message whose rest
// is overdue is taken as cut. idleNs (-1 = unknown) is how long the reader saw the port idle before
// the chunk (RecvItem::idleNs); when known it decides instead of the gap between arrival times,
// which also grows while the reader waits for the processor. Never fails; what it skips is counted
// in timeBase and reported on the diagnostic channel, at most one line per chunk.
void rec_msg_parse(const char *chunk, qsizetype size, UsbTimeBase &timeBase,
                   std::vector<CanFrame> &out, qint64 arrivalNs = -1, qint64 idleNs = -1);
void rec_msg_parse(const QByteArray &chunk, UsbTimeBase &timeBase, std::vector<CanFrame> &out,
                   qint64 arrivalNs = -1, qint64 idleNs = -1);
std::vector<CanFrame> rec_msg_parse(const QByteArray &chunk, UsbTimeBase &timeBase,
                                    qint64 arrivalNs = -1, qint64 idleNs = -1);

// Decodes the carried tail as it stands (records past its end are dropped) and empties it.
// For the end of an input, e.g. a capture of raw bytes; the live receive path never needs it.
void rec_msg_flush(UsbTimeBase &timeBase, std::vector<CanFrame> &out);
