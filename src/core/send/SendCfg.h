#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// The sender's configuration. Held unpacked; packSendCfg/unpackSendCfg give the stored,
// byte-packed little-endian record of each front end (32 bytes USB, 31 bytes Ethernet).
struct SendCfg_t {
    quint8 pkt_hdr = 0;
    quint32 pkt_id = 0;
    quint8 pkt_id_fmt = 0; // 0 hexadecimal, 1 decimal
    quint8 pkt_id_autoinc = 0;
    quint8 echo = 0; // USB only
    quint8 pkt_data[8] = {};
    quint32 send_n = 0;
    quint32 send_ms = 0;
    quint32 pkt_n = 0;
    quint32 pkt_us = 0;

    bool operator==(const SendCfg_t &o) const;
    bool operator!=(const SendCfg_t &o) const { return !(*this == o); }
};

enum class SendCfgLayout { Usb, Eth };

constexpr int sendCfgSize(SendCfgLayout l)
{
    return l == SendCfgLayout::Usb ? 32 : 31;
}

QByteArray packSendCfg(const SendCfg_t &cfg, SendCfgLayout layout);
// The load rule of the stored value: USB takes exactly 32 bytes and otherwise gives an
// all-zero record; Ethernet copies at most 31 bytes over a zeroed record. An empty value
// gives no record.
std::optional<SendCfg_t> unpackSendCfg(const QByteArray &bytes, SendCfgLayout layout);

// Header byte: USB extended bit 5, remote bit 4; Ethernet extended bit 7, remote bit 6;
// length in bits 0-3 for both.
quint8 makePktHdr(bool ext, bool rmt, int len, SendCfgLayout layout);
bool pktHdrExt(quint8 hdr, SendCfgLayout layout);
bool pktHdrRmt(quint8 hdr, SendCfgLayout layout);
inline int pktHdrLen(quint8 hdr)
{
    return hdr & 0x0F;
}
