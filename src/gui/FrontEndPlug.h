#pragma once

#include "core/CanFrame.h"
#include "core/recv/ReceiveSource.h"
#include "core/recv/RecvQueue.h"
#include "core/send/SendCfg.h"
#include "core/send/SendSource.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class QWidget;

// The five points where a front end plugs its transport into the shared main window:
// connection controls, the worker's read-once, the decoder, the burst encoder + write,
// and the flushes.
class FrontEndPlug : public QObject, public ReceiveSource, public FrameWriter
{
    Q_OBJECT

public:
    ~FrontEndPlug() override = default;

    // --- connection controls (GUI thread) ---
    // Widget placed at the left of the command row; it binds its own handlers.
    virtual QWidget *createCommandRow(QWidget *parent) = 0;
    virtual bool isConnected() const = 0;
    virtual void enableCommandRow(bool receiving, bool sending) = 0;
    virtual void showEventLater() {}
    // The main window's close sequence, after receiving stopped.
    virtual void onWindowClose() {}
    // A connection sequence runs on the event loop (its pauses are timers).
    virtual bool isBusy() const { return false; }

    // --- receive ---
    // GUI thread: discard what waits in the transport (receive start, table clear).
    virtual void discardInput() = 0;
    // Receive start: reset the decoder state (time base, carried bytes).
    virtual void resetDecoder() = 0;
    // Appends the frames of one received item (its bytes; datagram bounds and arrival time
    // where the transport gives them).
    virtual void decode(const RecvItem &item, std::vector<CanFrame> &out) = 0;
    // Whether decoded frames carry the gateway's time (seconds since receiving started);
    // otherwise the host clock times them as they are shown.
    virtual bool hasDeviceTime() const = 0;
    // What the decoder threw away since the last resetDecoder(): bytes that belonged to no
    // message it could use, and frame records it could not decode.
    struct DecoderLosses {
        qint64 bytes = 0;
        qint64 records = 0;
    };
    virtual DecoderLosses decoderLosses() const { return {}; }
    // Whether the decoder holds bytes back until more arrive (a message cut between reads).
    // The window then decodes an empty item a little later, so a quiet line still lets the
    // decoder's time rule settle them.
    virtual bool holdsInput() const { return false; }

    // --- send ---
    virtual SendCfgLayout sendLayout() const = 0;
    virtual void flushSend() = 0;
    // Appends one burst to 'out'; 'firstFrameEnd' gets the byte count up to the end of the
    // first frame (what the sent-bytes field shows).
    virtual void encodeBurst(QByteArray &out, const SendCfg_t &cfg, const quint32 *ids, int n,
                             int *firstFrameEnd) = 0;
    virtual int send_to_net(const QByteArray &bytes) = 0;

    // The senders' writes: send_to_net under one lock, so the one-frame sender and the
    // sending threads of the transmit list and replay never interleave their bytes. Safe
    // from any thread; a failure's message reaches the window through message().
    int writeBytes(const QByteArray &bytes);
    // Frames of one kind and content in a row share a burst; all of them go in one write.
    bool writeFrames(const std::vector<TxDue> &frames) override;

private:
    std::mutex m_writeLock;
    QByteArray m_writeBuf; // under m_writeLock

signals:
    // A text for the window's message bar; 'just' marks one that must be seen before the
    // pause that follows (the window paints every text before its next step anyway).
    void message(const QString &msg, bool just);
    // The connection state may have changed: the window re-evaluates its controls.
    void connectionChanged();
};
