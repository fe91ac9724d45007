/*
 * Sends to the device with 'm_writeLock' held, so writes from different callers do not interleave.
 * writeFrames() groups consecutive due frames that share kind, length and payload into bursts of
 * up to 64 identifiers. It encodes them all into 'm_writeBuf' and sends them at once.
 */
#include "gui/FrontEndPlug.h"

#include <algorithm>
#include <cstring>

int FrontEndPlug::writeBytes(const QByteArray &bytes)
{
    const std::lock_guard<std::mutex> lock(m_writeLock);
    return send_to_net(bytes);
}

bool FrontEndPlug::writeFrames(const std::vector<TxDue> &frames)
{
    const SendCfgLayout layout = sendLayout();
    const std::lock_guard<std::mutex> lock(m_writeLock);
    m_writeBuf.clear();
    quint32 ids[64];
    size_t i = 0;
    while (i < frames.size()) {
        const CanFrame &f = frames[i].frame;
        int n = 0;
        size_t j = i;
        while (j < frames.size() && n < 64) {
            const CanFrame &o = frames[j].frame;
            // A run ends at the first frame that differs from the run's first one, or at 64
            // identifiers.
            if (o.ext != f.ext || o.rmt != f.rmt || o.len != f.len || o.dlc != f.dlc ||
                std::memcmp(o.data, f.data, f.len) != 0)
                break;
            ids[n++] = o.id & (f.ext ? CanFrame::kExtIdMask : CanFrame::kStdIdMask);
            ++j;
        }
        SendCfg_t cfg;
        // For a remote frame the length sent is its DLC; either way it is capped at 8.
        const int len = std::min<int>(f.rmt ? f.dlc : f.len, 8);
        cfg.pkt_hdr = makePktHdr(f.ext, f.rmt, len, layout);
        std::memcpy(cfg.pkt_data, f.data, std::min<int>(f.len, 8));
        encodeBurst(m_writeBuf, cfg, ids, n, nullptr);
        i = j;
    }
    return send_to_net(m_writeBuf) >= 0;
}
