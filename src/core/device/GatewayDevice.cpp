/*
 * Holds the transport-independent half of a gateway: sorting reports into errors and emitting
 * them, a poll step for programs without a window, and the locked write path that groups frames
 * into bursts. poll() reads one step into the device's own queue, takes all queued items, reports
 * the failed ones and decodes the rest, then emits every frame in one signal. Writes from any
 * thread pass m_writeLock, which also guards the shared write buffer.
 */
#include "core/device/GatewayDevice.h"

#include <algorithm>
#include <cstring>

bool DeviceReport::isError() const
{
    // USB reports are errors unless their code is one of the listed progress steps; every
    // Ethernet, malformed and receive report is an error, and an unlisted kind also counts as one.
    switch (kind) {
    case Usb:
        switch (usb.code) {
        case UsbMsg::None:
        case UsbMsg::PortClosed:
        case UsbMsg::PortOpened:
        case UsbMsg::BitRateSet:
        case UsbMsg::BusOpened:
        case UsbMsg::BusClosed:
            return false;
        default:
            return true;
        }
    case EthOpen:
    case EthSend:
    case Malformed:
    case ReceiveFailed:
        return true;
    }
    return true;
}

GatewayDevice::GatewayDevice(QObject *parent) : QObject(parent)
{
    // The registered metatypes let the DeviceReport and State signals cross threads through queued
    // connections.
    qRegisterMetaType<DeviceReport>();
    qRegisterMetaType<GatewayDevice::State>();
}

void GatewayDevice::report(const DeviceReport &r)
{
    // message() gets every report, errorOccurred() only the failing ones, in that order.
    emit message(r);
    if (r.isError()) emit errorOccurred(r);
}

int GatewayDevice::poll()
{
    // The early return needs all three: nothing read, nothing queued, and no bytes held back by
    // the decoder.
    if (!read_from_net(m_queue, m_pollRun, m_pollExit) && m_queue.size() == 0 && !holdsInput())
        return 0;
    m_items.clear();
    m_queue.takeUpTo(RecvQueue::kCapacity, m_items);
    // Nothing read: the decoder's time rules decide about what it holds.
    if (m_items.empty() && queueNudge()) m_queue.takeUpTo(1, m_items);
    m_frames.clear();
    int result = 0;
    for (const RecvItem &item : m_items) {
        if (!item.error.isEmpty()) {
            DeviceReport r;
            r.kind = DeviceReport::ReceiveFailed;
            r.text = item.error;
            report(r);
            // A failed item does not stop the others from decoding, but the result is -1 even when
            // frames were emitted.
            result = -1;
            continue;
        }
        decode(item, m_frames);
    }
    if (!m_frames.empty()) emit framesReceived(m_frames);
    return result < 0 ? -1 : int(m_frames.size());
}

bool GatewayDevice::queueNudge()
{
    RecvItem nudge;
    nudge.arrivalNs = recvClockNs();
    return m_queue.tryPush(std::move(nudge));
}

int GatewayDevice::writeBytes(const QByteArray &bytes)
{
    const std::lock_guard<std::mutex> lock(m_writeLock);
    return send_to_net(bytes);
}

bool GatewayDevice::writeFrames(const std::vector<TxDue> &frames)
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
        // A run ends at the first frame that differs in kind, length, DLC or data, or at 64 ids:
        // frames A A A B A give bursts of 3, 1 and 1.
        while (j < frames.size() && n < 64) {
            const CanFrame &o = frames[j].frame;
            if (o.ext != f.ext || o.rmt != f.rmt || o.len != f.len || o.dlc != f.dlc ||
                std::memcmp(o.data, f.data, f.len) != 0)
                break;
            ids[n++] = o.id & (f.ext ? CanFrame::kExtIdMask : CanFrame::kStdIdMask);
            ++j;
        }
        SendCfg_t cfg;
        // A remote frame's header length comes from its DLC and a data frame's from len, both
        // capped at 8.
        const int len = std::min<int>(f.rmt ? f.dlc : f.len, 8);
        cfg.pkt_hdr = makePktHdr(f.ext, f.rmt, len, layout);
        std::memcpy(cfg.pkt_data, f.data, std::min<int>(f.len, 8));
        encodeBurst(m_writeBuf, cfg, ids, n, nullptr);
        i = j;
    }
    // All bursts go out in one write; true unless send_to_net returned a negative value.
    return send_to_net(m_writeBuf) >= 0;
}

bool GatewayDevice::writeFrames(const std::vector<CanFrame> &frames)
{
    QByteArray bytes;
    // A transport with its own packing takes the whole list; otherwise the frames become due
    // entries and go out as bursts.
    if (encodeFrames(frames, bytes)) return writeBytes(bytes) >= 0;
    std::vector<TxDue> due(frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        due[i].frame = frames[i];
    return writeFrames(due);
}
