/*
 * Converts the sender configuration to and from its packed little-endian record for the USB (32
 * bytes) and Ethernet (31 bytes) layouts. It also builds and reads the header byte, whose flag
 * bits differ between the two. The layouts differ only in the USB echo byte at offset 7, which
 * moves every later field up by one.
 */
#include "core/send/SendCfg.h"

#include <cstring>

namespace
{

// Writes the least significant byte first, so 0x12345678 becomes 78 56 34 12.
void putU32(char *p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}

quint32 getU32(const char *p)
{
    quint32 v = 0;
    // The uchar cast keeps a byte of 0x80 or above from sign-extending into the higher bits where
    // char is signed.
    for (int i = 0; i < 4; ++i)
        v |= quint32(uchar(p[i])) << (8 * i);
    return v;
}

// Offset of pkt_data; every later field follows it at the same distance in both layouts.
int dataOffset(SendCfgLayout layout)
{
    return layout == SendCfgLayout::Usb ? 8 : 7;
}

} // namespace

bool SendCfg_t::operator==(const SendCfg_t &o) const
{
    return pkt_hdr == o.pkt_hdr && pkt_id == o.pkt_id && pkt_id_fmt == o.pkt_id_fmt &&
           pkt_id_autoinc == o.pkt_id_autoinc && echo == o.echo &&
           std::memcmp(pkt_data, o.pkt_data, sizeof pkt_data) == 0 && send_n == o.send_n &&
           send_ms == o.send_ms && pkt_n == o.pkt_n && pkt_us == o.pkt_us;
}

QByteArray packSendCfg(const SendCfg_t &cfg, SendCfgLayout layout)
{
    QByteArray out(sendCfgSize(layout), '\0');
    char *p = out.data();
    p[0] = char(cfg.pkt_hdr);
    putU32(p + 1, cfg.pkt_id);
    p[5] = char(cfg.pkt_id_fmt);
    p[6] = char(cfg.pkt_id_autoinc);
    if (layout == SendCfgLayout::Usb) p[7] = char(cfg.echo);
    const int d = dataOffset(layout);
    std::memcpy(p + d, cfg.pkt_data, 8);
    // On Ethernet, send_n occupies bytes 15-18 and pkt_us bytes 27-30, the last byte of the 31.
    putU32(p + d + 8, cfg.send_n);
    putU32(p + d + 12, cfg.send_ms);
    putU32(p + d + 16, cfg.pkt_n);
    putU32(p + d + 20, cfg.pkt_us);
    return out;
}

std::optional<SendCfg_t> unpackSendCfg(const QByteArray &bytes, SendCfgLayout layout)
{
    if (bytes.isEmpty()) return std::nullopt;
    const int size = sendCfgSize(layout);
    QByteArray rec(size, '\0');
    if (layout == SendCfgLayout::Usb) {
        if (bytes.size() != size) return SendCfg_t{};
        rec = bytes;
    } else {
        // A shorter Ethernet value leaves the trailing fields zero, and a longer one is cut at 31
        // bytes.
        std::memcpy(rec.data(), bytes.constData(), size_t(qMin<qsizetype>(bytes.size(), size)));
    }
    const char *p = rec.constData();
    SendCfg_t cfg;
    cfg.pkt_hdr = quint8(p[0]);
    cfg.pkt_id = getU32(p + 1);
    cfg.pkt_id_fmt = quint8(p[5]);
    cfg.pkt_id_autoinc = quint8(p[6]);
    if (layout == SendCfgLayout::Usb) cfg.echo = quint8(p[7]);
    const int d = dataOffset(layout);
    std::memcpy(cfg.pkt_data, p + d, 8);
    cfg.send_n = getU32(p + d + 8);
    cfg.send_ms = getU32(p + d + 12);
    cfg.pkt_n = getU32(p + d + 16);
    cfg.pkt_us = getU32(p + d + 20);
    return cfg;
}

quint8 makePktHdr(bool ext, bool rmt, int len, SendCfgLayout layout)
{
    const int extBit = layout == SendCfgLayout::Usb ? 0x20 : 0x80;
    const int rmtBit = layout == SendCfgLayout::Usb ? 0x10 : 0x40;
    // The length is masked to its low four bits, so 9 stays 9 but 16 becomes 0. On Ethernet,
    // extended plus remote gives 0x80 | 0x40 = 0xC0.
    return quint8((ext ? extBit : 0) | (rmt ? rmtBit : 0) | (len & 0x0F));
}

bool pktHdrExt(quint8 hdr, SendCfgLayout layout)
{
    return hdr & (layout == SendCfgLayout::Usb ? 0x20 : 0x80);
}

bool pktHdrRmt(quint8 hdr, SendCfgLayout layout)
{
    return hdr & (layout == SendCfgLayout::Usb ? 0x10 : 0x40);
}
