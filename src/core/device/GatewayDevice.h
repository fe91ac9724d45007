#pragma once

#include "core/CanFrame.h"
#include "core/eth/EthError.h"
#include "core/recv/ReceiveSource.h"
#include "core/recv/RecvQueue.h"
#include "core/send/SendCfg.h"
#include "core/send/SendSource.h"
#include "core/usb/UsbMessage.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>
#include <vector>

// What a device reports: a step of the USB connection, a failed Ethernet open or send, a
// datagram the decoder refused, or a failed receive. The window and the command line make
// their texts from it.
struct DeviceReport {
    enum Kind { Usb, EthOpen, EthSend, Malformed, ReceiveFailed } kind = Usb;
    UsbMessage usb;    // Usb
    EthError eth;      // EthOpen, EthSend
    QByteArray data;   // Malformed: the datagram
    QString text;      // ReceiveFailed: the system's error text
    bool just = false; // must be seen before the pause that follows

    bool isError() const;
};

// One gateway behind one interface: the window's receive worker reads from it, its drain
// decodes with it, every sender writes through it, and a program without a window polls it.
// Receive and decode split between threads: read_from_net runs on the worker, everything
// else on the thread that owns the device.
class GatewayDevice : public QObject, public ReceiveSource, public FrameWriter
{
    Q_OBJECT
public:
    enum State { Closed, Opening, Open };
    // What the decoder threw away since the last resetDecoder(): bytes that belonged to no
    // message it could use, and frame records it could not decode.
    struct DecoderLosses {
        qint64 bytes = 0;
        qint64 records = 0;
    };

    explicit GatewayDevice(QObject *parent = nullptr);

    virtual State state() const = 0;
    // Frames can be sent: the bus is open (USB), a gateway is chosen (Ethernet).
    virtual bool isConnected() const = 0;
    // A connection sequence runs on the event loop (its pauses are timers).
    virtual bool isBusy() const { return false; }

    // --- receive ---
    // Discards what waits in the transport (receive start, table clear).
    virtual void discardInput() = 0;
    // Receive start: resets the decoder state (time base, carried bytes).
    virtual void resetDecoder() = 0;
    // Appends the frames of one received item (its bytes; datagram bounds and arrival time
    // where the transport gives them).
    virtual void decode(const RecvItem &item, std::vector<CanFrame> &out) = 0;
    // Whether decoded frames carry the gateway's time (seconds since receiving started);
    // otherwise the host clock times them as they arrive.
    virtual bool hasDeviceTime() const = 0;
    virtual DecoderLosses decoderLosses() const { return {}; }
    // Whether the decoder holds bytes back until more arrive (a message cut between reads).
    // The owner then decodes an empty item a little later, so a quiet line still lets the
    // decoder's time rule settle them.
    virtual bool holdsInput() const { return false; }
    // Queues that empty item, stamped now; false when the queue is full. Safe from any thread.
    virtual bool queueNudge();

    // Programs without a window: one read step of the worker on the calling thread, then the
    // decode. Emits framesReceived (time as decode gives it) and errorOccurred for a failed
    // read. Returns the number of frames, or -1 after a failure.
    int poll();
    // The queue poll() reads into; its losses are the device's queue and socket losses.
    RecvQueue &queue() { return m_queue; }

    // --- send ---
    virtual SendCfgLayout sendLayout() const = 0;
    virtual void flushSend() = 0;
    // Appends one burst to 'out'; 'firstFrameEnd' gets the byte count up to the end of the
    // first frame (what the sent-bytes field shows).
    virtual void encodeBurst(QByteArray &out, const SendCfg_t &cfg, const quint32 *ids, int n,
                             int *firstFrameEnd) = 0;
    // Encodes frames of any mix where the wire format packs them more tightly than bursts of
    // one content do; false when it does not, and the bursts are used.
    virtual bool encodeFrames(const std::vector<CanFrame> &frames, QByteArray &out)
    {
        Q_UNUSED(frames);
        Q_UNUSED(out);
        return false;
    }
    // One write of raw bytes; 0 written, < 0 failed (reported).
    virtual int send_to_net(const QByteArray &bytes) = 0;

    // The senders' writes: send_to_net under one lock, so the one-frame sender and the
    // sending threads of the transmit list and replay never interleave their bytes. Safe
    // from any thread; a failure reaches the owner through errorOccurred.
    int writeBytes(const QByteArray &bytes);
    // Frames of one kind and content in a row share a burst; all of them go in one write.
    bool writeFrames(const std::vector<TxDue> &frames) override;
    // Programs without a window: frames of any mix in as few messages as the wire allows.
    bool writeFrames(const std::vector<CanFrame> &frames);

signals:
    void framesReceived(const std::vector<CanFrame> &frames);
    // A failure; also reported through message().
    void errorOccurred(const DeviceReport &report);
    // Every report for the owner's message bar, successes of the open sequence included.
    void message(const DeviceReport &report);
    void stateChanged(GatewayDevice::State state);

protected:
    void report(const DeviceReport &r);

private:
    std::mutex m_writeLock;
    QByteArray m_writeBuf; // under m_writeLock
    RecvQueue m_queue;
    std::vector<RecvItem> m_items;
    std::vector<CanFrame> m_frames;
    std::atomic<int> m_pollRun{1};
    std::atomic<int> m_pollExit{0};
};

Q_DECLARE_METATYPE(DeviceReport)
