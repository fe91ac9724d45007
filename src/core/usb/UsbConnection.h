#pragma once

#include "core/ErrorValue.h"
#include "platform/SerialPort.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>

struct GClass;
class RecvQueue;

// What the connection reports to the message bar; text is the system's error text where one
// is named (BitRateIllegal: the setting).
enum class UsbMsg {
    None,
    PortClosed,
    PortCloseFailed,
    PortOpened,
    PortOpenFailed,
    BitRateIllegal,
    BitRateError,
    BitRateSet,
    BitRateMismatch,
    BitRateTimeout,
    BusOpenWriteError,
    BusOpened,
    BusOpenFailed,
    BusOpenTimeout,
    BusOpenReadError,
    BusClosed,
    BusCloseFailed,
    SendFailed,
};
using UsbMessage = ErrorValue<UsbMsg>;

// Connection workflow of the USB gateway on the front end's serial port: port list, open
// (port, bit rate, bus on) and close, writes for the sender and the receive thread's read.
// Widget-free; it works on g_serialPort, g_deviceIP and g_CanBitRate of the holder and
// reports through its message signal. Everything but read_from_net runs on the GUI thread;
// the open sequence's pauses and answer waits are timer steps, so that thread never waits.
class UsbConnection : public QObject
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

    static constexpr int kAnswerWaitMs = 1000;
    static constexpr int kPauseMs = 250;
    static constexpr int kDebounceMs = 100;
    static constexpr int kReadWaitMs = 10;    // receive thread's bounded wait per call
    static constexpr int kFailedIdleMs = 100; // receive thread's pause per call after a failure

    explicit UsbConnection(GClass &g, QObject *parent = nullptr);

    // Port list rows: USB ports by their (GBK-decoded, compacted) description, others by
    // device name; the first USB row is selected.
    static PortRows buildPortRows(const QList<SerialPort::Info> &ports);
    static QString usbRowText(const QString &description);
    // Lists the system's ports and names the port object after the selected row.
    PortRows listPorts();

    // One press of the open/close button: debounce, port step, bit rate, bus open, connected
    // marker, and closing the port again when the sequence failed. The sequence goes on in
    // timer steps and ends with openFinished(), emitted before this returns when nothing was
    // left to wait for. A press within kDebounceMs of the last accepted one is ignored
    // (accepted false, no openFinished); otherwise the state returned is the one of now.
    OpenState on_btnOpen_pressed(const QString &portRowText, const QString &devicePath);
    // An open sequence is waiting for its next step.
    bool isOpening() const { return m_step != Step::None; }
    // Ends a running open sequence as failed (its window is closing).
    void abortOpen();

    // The port step (the pause after a successful open is the sequence's): 1 = port open
    // afterwards, 0 = closed afterwards, -1 = no port object.
    int on_btnSerialOpen_pressed(const QString &portRowText, const QString &devicePath);
    // The bit-rate and bus-open commands, written with the buffers discarded first: 0 = the
    // command is out and its answer is judged kAnswerWaitMs later (by the sequence); -1 =
    // illegal setting or buffer error, reported.
    int on_btnBusCfg_pressed();
    int on_btnBusOpen_pressed();
    // 0 = command written, -1 = write failed.
    int on_btnBusClose_pressed();
    // 0 = written, -1 = failed (send failure message shown).
    int send_to_net(const QByteArray &bytes);

    // Receive thread: waits at most kReadWaitMs for bytes and queues them (or the read
    // error) as one item without waiting. 1 = an item was queued, 0 = nothing queued. A read
    // failure is queued once; the thread then idles until the port is reopened or receiving
    // restarts (clearRecvBuffer).
    int read_from_net(RecvQueue &queue, const std::atomic<int> &run_flag,
                      const std::atomic<int> &exit_flag);

    // Flushes for the start of receiving and of sending; 0, or -1 without an open port.
    int clearRecvBuffer();
    int clearSendBuffer();

signals:
    // A report for the window's message bar; 'just' marks one that must be seen before the
    // pause that follows (the window paints every text before its next step anyway).
    void message(const UsbMessage &msg, bool just);
    // The end of an accepted open/close press.
    void openFinished(const UsbConnection::OpenState &state);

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
    int writeCommand(const QByteArray &msg, const CommandTexts &texts);
    // After the answer wait: 0 = the echo is there, -2 = other bytes, -3 = none or an error.
    int checkAnswer(const CommandTexts &texts);
    void show(UsbMsg msg, const QString &text = QString(), bool just = false);

    // Steps of the open sequence, each entered when the timer of the one before runs out.
    enum class Step { None, PortPause, BitRateAnswer, BitRatePause, BusOpenAnswer, BusOpenPause };
    void waitFor(Step step, int ms);
    void nextStep();
    void finishOpen(bool busOpen);
    OpenState stateNow(bool accepted) const;

    GClass &m_g;
    QElapsedTimer m_lastOpenPress;
    Step m_step = Step::None;
    QTimer m_stepTimer;
    QByteArray m_command; // the command whose echo is awaited
    // Set by the receive thread when the port failed; cleared by a (re)open or a receive start.
    std::atomic<bool> m_readFailed{false};
};
