#pragma once

#include "core/CanFrame.h"
#include "core/usb/UsbProtocol.h"
#include "platform/SerialPort.h"

#include <QObject>
#include <QString>

#include <vector>

// A session with the USB gateway for programs without a window: opens the port, sets the
// bit rate and opens the bus with the same echo checks as the window's connection, decodes
// what arrives and writes send bursts; closing writes the bus-close command first. Reports
// through signals; messages are English. Not thread-safe: one thread drives it.
class UsbSession : public QObject
{
    Q_OBJECT
public:
    enum State { Closed, Open };
    static constexpr int kAnswerWaitMs = 1000;

    explicit UsbSession(QObject *parent = nullptr);
    ~UsbSession() override;

    // The bit-rate table's name for a user's text: "500K", "500k", "500000" -> "500K";
    // empty when the table has no such rate.
    static QString bitRateName(const QString &text);

    // Port, bit rate, bus on. False (errorOccurred emitted, port closed again) on failure.
    bool open(const QString &portName, const QString &bitRate);
    // Bus close, then the port. Safe to call when closed.
    void close();
    State state() const { return m_state; }

    // Waits at most waitMs for bytes, decodes them and emits framesReceived with their
    // device times. Returns the number of frames, or -1 after a port error.
    int poll(int waitMs);
    // Writes the frames as one record message per 255 frames; false on a write error.
    bool send(const std::vector<CanFrame> &frames);

    // Decoder losses since open.
    qint64 discardedBytes() const { return m_timeBase.discardedBytes; }
    qint64 lostRecords() const { return m_timeBase.lostRecords; }

signals:
    void framesReceived(const std::vector<CanFrame> &frames);
    void errorOccurred(const QString &text);
    void stateChanged(UsbSession::State state);

private:
    bool command(const QByteArray &msg, const QString &what);
    bool fail(const QString &text);

    SerialPort m_port;
    UsbTimeBase m_timeBase;
    State m_state = Closed;
    std::vector<CanFrame> m_frames;
};
