#pragma once

#include "core/device/GatewayDevice.h"
#include "core/usb/UsbMessage.h"
#include "core/usb/UsbProtocol.h"
#include "platform/SerialPort.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QString>
#include <QTimer>

#include <atomic>

struct GClass;

// The USB gateway on a serial port: port list, the open sequence (port, bit rate, bus on,
// each command checked by its echo) and close, the worker's read, the record decoder with
// the gateway's time base, and the record encoder. Reads the bit rate and the receive back-
// off from the front end's settings. The open sequence's pauses and answer waits are timer
// steps, so its thread never waits.
class UsbGatewayDevice : public GatewayDevice
{
    Q_OBJECT
public:
    struct PortRow {
        QString text;       // what the port list shows
        QString deviceName; // what opening the row opens
        bool usb = false;
    };
    struct PortRows {
        QList<PortRow> rows;
        int selected = -1; // the first USB row, or -1
    };
    // Outcome of one press of the open/close button.
    struct OpenState {
        bool accepted = false; // false: ignored as a bounce of the previous press
        bool portOpen = false; // the button offers closing when true, opening otherwise
        bool connected = false;
    };
    // How the open sequence waits. The window's: a fixed pause after each step and the
    // answer judged when its wait has run out. A program's: no pauses, and the answer
    // judged as soon as the echo is in.
    struct Timing {
        int pauseMs = 250;
        bool answerEarly = false;
    };

    static constexpr int kAnswerWaitMs = 1000;
    static constexpr int kPauseMs = 250;
    static constexpr int kDebounceMs = 100;
    static constexpr int kReadWaitMs = 10;    // receive thread's bounded wait per call
    static constexpr int kFailedIdleMs = 100; // receive thread's pause per call after a failure
    static constexpr int kEchoPollMs = 10;

    explicit UsbGatewayDevice(GClass &settings, QObject *parent = nullptr);
    ~UsbGatewayDevice() override;

    // The bit-rate table's name for a user's text: "500K", "500k", "500000" -> "500K";
    // empty when the table has no such rate.
    static QString bitRateName(const QString &text);
    // Port list rows: USB ports by their (GBK-decoded, compacted) description, others by
    // device name; the first USB row is selected.
    static PortRows buildPortRows(const QList<SerialPort::Info> &ports);
    static QString usbRowText(const QString &description);
    // Lists the system's ports and names the port object after the selected row.
    PortRows listPorts();

    void setTiming(const Timing &t) { m_timing = t; }
    SerialPort &port() { return m_port; }
    const SerialPort &port() const { return m_port; }
    // The open port's name while the bus is open; empty otherwise.
    const QString &openPortName() const { return m_openName; }

    // Opens port, bit rate and bus in timer steps; openFinished() ends it (before this
    // returns when nothing was left to wait for).
    void open(const QString &portName);
    // Bus close, then the port.
    void close();

    // One press of the open/close button: debounce, port step, bit rate, bus open, connected
    // marker, and closing the port again when the sequence failed. The sequence goes on in
    // timer steps and ends with openFinished(), emitted before this returns when nothing was
    // left to wait for. A press within kDebounceMs of the last accepted one is ignored
    // (accepted false, no openFinished); otherwise the state returned is the one of now.
    OpenState on_btnOpen_pressed(const QString &portRowText, const QString &devicePath);
    bool isOpening() const { return m_step != Step::None; }
    // Ends a running open sequence as failed (its window is closing).
    void abortOpen();

    // The port step (the pause after a successful open is the sequence's): 1 = port open
    // afterwards, 0 = closed afterwards.
    int on_btnSerialOpen_pressed(const QString &portRowText, const QString &devicePath);
    // The bit-rate and bus-open commands, written with the buffers discarded first: 0 = the
    // command is out and its answer is judged later (by the sequence); -1 = illegal setting
    // or buffer error, reported.
    int on_btnBusCfg_pressed();
    int on_btnBusOpen_pressed();
    // 0 = command written, -1 = write failed.
    int on_btnBusClose_pressed();

    // Flushes for the start of receiving and of sending; 0, or -1 without an open port.
    int clearRecvBuffer();
    int clearSendBuffer();

    // GatewayDevice
    State state() const override;
    bool isConnected() const override { return !m_openName.isEmpty(); }
    bool isBusy() const override { return isOpening(); }
    // Worker: waits at most kReadWaitMs for bytes and queues them (or the read error) as one
    // item without waiting. A read failure is queued once; the worker then idles until the
    // port is reopened or receiving restarts (discardInput).
    int read_from_net(RecvQueue &queue, const std::atomic<int> &run_flag,
                      const std::atomic<int> &exit_flag) override;
    void discardInput() override;
    void resetDecoder() override { m_timeBase.reset(); }
    void decode(const RecvItem &item, std::vector<CanFrame> &out) override;
    bool hasDeviceTime() const override { return true; }
    bool holdsInput() const override { return !m_timeBase.carry.isEmpty(); }
    // Carries the worker's observed idle time so far, so that a worker kept off the processor
    // while the rest of a message waits is not taken for a quiet line.
    bool queueNudge() override;
    DecoderLosses decoderLosses() const override
    {
        return {m_timeBase.discardedBytes, m_timeBase.lostRecords};
    }
    SendCfgLayout sendLayout() const override { return SendCfgLayout::Usb; }
    void flushSend() override { clearSendBuffer(); }
    void encodeBurst(QByteArray &out, const SendCfg_t &cfg, const quint32 *ids, int n,
                     int *firstFrameEnd) override;
    // Up to 255 records of any kind per record message.
    bool encodeFrames(const std::vector<CanFrame> &frames, QByteArray &out) override;
    // 0 = written, -1 = failed (SendFailed reported).
    int send_to_net(const QByteArray &bytes) override;

signals:
    // The end of an accepted open/close press, and of open().
    void openFinished(const UsbGatewayDevice::OpenState &state);

private:
    // One command with its echo check; the reports differ between bit rate and bus open.
    struct CommandTexts {
        UsbMsg errorBefore; // error before the wait
        UsbMsg success;
        bool successJust;
        UsbMsg mismatch;
        bool mismatchJust;
        UsbMsg timeout;
        UsbMsg errorAfter; // error while checking or reading
    };
    static CommandTexts bitRateTexts();
    static CommandTexts busOpenTexts();
    int writeCommand(const QByteArray &msg);
    // The port's input was read or thrown away just now: its idle time starts again.
    void inputTaken();
    // After the answer wait: 0 = the echo is there, -2 = other bytes, -3 = none or an error,
    // 1 = not yet (answerEarly only, before the wait ran out).
    int checkAnswer(const CommandTexts &texts, bool final);
    void show(UsbMsg msg, const QString &text = QString(), bool just = false);

    // Steps of the open sequence, each entered when the timer of the one before runs out.
    enum class Step { None, PortPause, BitRateAnswer, BitRatePause, BusOpenAnswer, BusOpenPause };
    void waitFor(Step step, int ms);
    void nextStep();
    void finishOpen(bool busOpen);
    OpenState stateNow(bool accepted) const;
    void emitStateIfChanged();

    GClass &m_g;
    SerialPort m_port;
    QString m_openName;
    UsbTimeBase m_timeBase;
    Timing m_timing;
    QElapsedTimer m_lastOpenPress;
    Step m_step = Step::None;
    QTimer m_stepTimer;
    QElapsedTimer m_answerWait;
    QByteArray m_command; // the command whose echo is awaited
    QByteArray m_answer;  // what arrived of its answer so far
    QString m_commandError;
    State m_lastState = Closed;
    // Set by the receive thread when the port failed; cleared by a (re)open or a receive start.
    std::atomic<bool> m_readFailed{false};
    // The port's input as its readers saw it. A read with its stamps, and the sampling of the
    // idle time with the push of a nudge, each happen under the lock, so a nudge never carries
    // an idle time measured before bytes queued ahead of it.
    QMutex m_inputLock;
    qint64 m_inputTakenNs = -1; // end of the last read or flush; -1 = none since opening
    qint64 m_idleNs = -1;       // seen idle since then (RecvItem::idleNs); -1 = unknown
};
