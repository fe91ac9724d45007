/*
 * Runs the USB gateway on GClass's serial port: listing ports, the open/close press, writing
 * commands, checking their echoes and reading for the receive thread. When the link is connected,
 * a press closes the port. Otherwise it opens the port and then chains timer steps: pause,
 * bit-rate command, answer wait, echo check, pause, bus-on command, answer wait, echo check,
 * pause. finishOpen ends each accepted press and sets g_deviceIP to the port name on success.
 * m_step and m_stepTimer carry the sequence, m_command holds the awaited echo, and m_readFailed
 * passes between the receive thread and the GUI thread.
 */
#include "core/usb/UsbConnection.h"

#include "core/usb/UsbProtocol.h"
#include "platform/Diag.h"
#include "platform/TextCodec.h"
#include "core/settings/GClass.h"
#include "core/FrameRow.h"
#include "core/recv/RecvQueue.h"

#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>

UsbConnection::UsbConnection(GClass &g, QObject *parent) : QObject(parent), m_g(g)
{
    m_stepTimer.setSingleShot(true);
    m_stepTimer.setTimerType(Qt::PreciseTimer); // a coarse timer may end a wait 5 % early
    // Each timeout runs the step that waitFor last stored in m_step.
    connect(&m_stepTimer, &QTimer::timeout, this, &UsbConnection::nextStep);
}

QString UsbConnection::usbRowText(const QString &description)
{
    // Some drivers deliver a GBK description as one character per byte; decode it back.
    QString text = description;
    // Only text whose every character is below 256 can be such bytes. When decodeGbk gives
    // nothing, the description stays as it was.
    const bool byteWide = std::all_of(description.cbegin(), description.cend(),
                                      [](QChar c) { return c.unicode() < 256; });
    if (byteWide) {
        QByteArray raw;
        raw.reserve(description.size());
        for (QChar c : description)
            raw.append(char(c.unicode()));
        if (const std::optional<QString> decoded = decodeGbk(raw)) text = *decoded;
    }
    // Words are glued together, with a space only before a word holding "COM": "USB-SERIAL CH340
    // (COM3)" becomes "USB-SERIALCH340 (COM3)".
    const QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString row;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (i > 0 && words[i].contains(QLatin1String("COM"))) row += QLatin1Char(' ');
        row += words[i];
    }
    return row;
}

UsbConnection::PortRows UsbConnection::buildPortRows(const QList<SerialPort::Info> &ports)
{
    PortRows out;
    for (const SerialPort::Info &info : ports) {
        PortRow row;
        row.deviceName = info.deviceName;
        row.usb = info.description.contains(QLatin1String("usb"), Qt::CaseInsensitive);
        row.text = row.usb ? usbRowText(info.description) : info.deviceName;
        // Only the first USB row is selected; with no USB port, selected stays -1.
        if (row.usb && out.selected < 0) out.selected = int(out.rows.size());
        out.rows.append(row);
    }
    return out;
}

UsbConnection::PortRows UsbConnection::listPorts()
{
    PortRows rows = buildPortRows(SerialPort::availablePorts());
    // Without a USB row or a port object the port's name is left unchanged.
    if (rows.selected >= 0 && m_g.g_serialPort)
        m_g.g_serialPort->setPortName(rows.rows[rows.selected].deviceName);
    return rows;
}

UsbConnection::OpenState UsbConnection::stateNow(bool accepted) const
{
    OpenState state;
    const SerialPort *port = m_g.g_serialPort.get();
    state.accepted = accepted;
    state.portOpen = port && port->isOpen();
    // Connected means the device marker is set, which only finishOpen(true) does.
    state.connected = !m_g.g_deviceIP.isEmpty();
    return state;
}

UsbConnection::OpenState UsbConnection::on_btnOpen_pressed(const QString &portRowText,
                                                           const QString &devicePath)
{
    // An ignored press restarts no timer, so the debounce counts from the last accepted press, and
    // it emits no openFinished.
    if (isOpening() || (m_lastOpenPress.isValid() && m_lastOpenPress.elapsed() < kDebounceMs))
        return stateNow(false);
    m_lastOpenPress.start();

    // Taken before the port step, because a successful close clears g_deviceIP.
    const bool wasConnected = !m_g.g_deviceIP.isEmpty();
    // Covers a missing port (-1) and a port closed afterwards (0), whether by a close or a failed
    // open; finishOpen only reports in that case.
    if (on_btnSerialOpen_pressed(portRowText, devicePath) <= 0) {
        finishOpen(false);
    } else if (!wasConnected) {
        waitFor(Step::PortPause, kPauseMs);
    } else if (on_btnBusCfg_pressed() < 0) {
        finishOpen(false); // the port would not close: configured and opened again
    } else {
        waitFor(Step::BitRateAnswer, kAnswerWaitMs);
    }
    return stateNow(true);
}

void UsbConnection::waitFor(Step step, int ms)
{
    // Restarting the single-shot timer replaces any pending timeout, so only one step is ever due.
    m_step = step;
    m_stepTimer.start(ms);
}

void UsbConnection::nextStep()
{
    switch (m_step) {
    case Step::None:
        return;
    case Step::PortPause:
        if (on_btnBusCfg_pressed() < 0)
            finishOpen(false);
        else
            waitFor(Step::BitRateAnswer, kAnswerWaitMs);
        return;
    case Step::BitRateAnswer:
        // A mismatch (-2) and a missing answer or error (-3) both end the sequence.
        if (checkAnswer(bitRateTexts()) < 0)
            finishOpen(false);
        else
            waitFor(Step::BitRatePause, kPauseMs);
        return;
    case Step::BitRatePause:
        if (on_btnBusOpen_pressed() < 0)
            finishOpen(false);
        else
            waitFor(Step::BusOpenAnswer, kAnswerWaitMs);
        return;
    case Step::BusOpenAnswer:
        if (checkAnswer(busOpenTexts()) < 0)
            finishOpen(false);
        else
            waitFor(Step::BusOpenPause, kPauseMs);
        return;
    case Step::BusOpenPause:
        finishOpen(true);
        return;
    }
}

void UsbConnection::finishOpen(bool busOpen)
{
    // Cleared before the signal, so slots see isOpening() false and a stray timeout finds
    // Step::None.
    m_step = Step::None;
    m_stepTimer.stop();
    SerialPort *port = m_g.g_serialPort.get();
    if (busOpen && port) m_g.g_deviceIP = port->portName();
    // A failed sequence closes the port unless the marker is still set, as after a close that did
    // not take.
    if (m_g.g_deviceIP.isEmpty() && port && port->isOpen()) port->close();
    emit openFinished(stateNow(true));
}

void UsbConnection::abortOpen()
{
    // Without a running sequence nothing is emitted.
    if (isOpening()) finishOpen(false);
}

int UsbConnection::on_btnSerialOpen_pressed(const QString &portRowText, const QString &devicePath)
{
    SerialPort *port = m_g.g_serialPort.get();
    if (!port) return -1;

    // Connected: this press closes. The bus-off command goes out first, while the port can still
    // write.
    if (!m_g.g_deviceIP.isEmpty()) {
        on_btnBusClose_pressed();
        port->close();
        // The port's own state decides. A failed close returns 1 and keeps the marker, so the
        // caller reconfigures the still-open port.
        if (!port->isOpen()) {
            m_g.g_deviceIP.clear();
            show(UsbMsg::PortClosed);
            return 0;
        }
        show(UsbMsg::PortCloseFailed);
        return 1;
    }

#if defined(Q_OS_WIN)
    Q_UNUSED(devicePath);
    static const QRegularExpression comRe(QStringLiteral("COM\\d+"),
                                          QRegularExpression::CaseInsensitiveOption);
    // On Windows the name comes from the row text: "...(com3)" becomes "COM3". Without a match the
    // name is empty and the press fails.
    const QRegularExpressionMatch match = comRe.match(portRowText.toUpper());
    const QString name = match.hasMatch() ? match.captured(0) : QString();
#else
    Q_UNUSED(portRowText);
    const QString name = devicePath;
#endif
    if (!name.isEmpty()) {
        port->setPortName(name);
        QString error;
        // An open error is only logged; isOpen below decides the result.
        if (!port->open(&error)) diagLine(QStringLiteral("serial port %1: %2").arg(name, error));
        // A reopen lets the receive thread read again after a failure.
        m_readFailed.store(false);
        diagLine(QStringLiteral("serial port %1, %2 baud").arg(name).arg(port->baudRate()));
    }
    if (!name.isEmpty() && port->isOpen()) {
        show(UsbMsg::PortOpened, QString(), true);
        return 1;
    }
    show(UsbMsg::PortOpenFailed, QString(), true);
    return 0;
}

UsbConnection::CommandTexts UsbConnection::bitRateTexts()
{
    // Fields in CommandTexts order. For the bit rate, errors before and after the wait share one
    // message, and both success and mismatch are marked 'just'.
    return {UsbMsg::BitRateError,   UsbMsg::BitRateSet,  true, UsbMsg::BitRateMismatch, true,
            UsbMsg::BitRateTimeout, UsbMsg::BitRateError};
}

UsbConnection::CommandTexts UsbConnection::busOpenTexts()
{
    return {UsbMsg::BusOpenWriteError, UsbMsg::BusOpened,       false, UsbMsg::BusOpenFailed, false,
            UsbMsg::BusOpenTimeout,    UsbMsg::BusOpenReadError};
}

int UsbConnection::on_btnBusCfg_pressed()
{
    // nullopt for a setting not in the rate table; the report names the setting.
    const std::optional<QByteArray> msg = bitRateCommand(m_g.g_CanBitRate);
    if (!msg) {
        show(UsbMsg::BitRateIllegal, m_g.g_CanBitRate);
        return -1;
    }
    return writeCommand(*msg, bitRateTexts());
}

int UsbConnection::on_btnBusOpen_pressed()
{
    return writeCommand(busOpenCommand(), busOpenTexts());
}

int UsbConnection::writeCommand(const QByteArray &msg, const CommandTexts &texts)
{
    SerialPort *port = m_g.g_serialPort.get();
    QString error;
    if (!port) {
        show(texts.errorBefore, qt_error_string(EBADF));
        return -1;
    }
    // Both buffers are emptied so that stale input cannot pass as the echo. If clearing input
    // fails, output is not cleared.
    if (!port->clearInput(&error) || !port->clearOutput(&error)) {
        show(texts.errorBefore, error);
        return -1;
    }
    // A failed write is reported by send_to_net and ends as a time-out after the wait.
    send_to_net(msg);
    // Stored even when the write failed, so the later check times out or mismatches.
    m_command = msg;
    return 0;
}

int UsbConnection::checkAnswer(const CommandTexts &texts)
{
    SerialPort *port = m_g.g_serialPort.get();
    QString error;
    if (!port) {
        show(texts.errorAfter, qt_error_string(EBADF));
        return -3;
    }
    const QByteArray &msg = m_command;
    const qint64 waiting = port->bytesAvailable(&error);
    if (waiting < 0) {
        show(texts.errorAfter, error);
        return -3;
    }
    // Nothing arrived within the answer wait: a time-out.
    if (waiting == 0) {
        show(texts.timeout);
        return -3;
    }
    const QByteArray answer = port->readAll(&error);
    // An empty read without error text falls through and, lacking the echo, counts as a mismatch.
    if (answer.isEmpty() && !error.isEmpty()) {
        show(texts.errorAfter, error);
        return -3;
    }
    // The log shows at most 64 answer bytes.
    diagLine(QStringLiteral("answer %1 bytes: %2")
                 .arg(answer.size())
                 .arg(frameDataText(reinterpret_cast<const quint8 *>(answer.constData()),
                                    int(std::min<qsizetype>(answer.size(), 64)))));
    // The echo may sit among other bytes; containment is enough.
    if (!answer.contains(msg)) {
        show(texts.mismatch, QString(), texts.mismatchJust);
        return -2;
    }
    show(texts.success, QString(), texts.successJust);
    return 0;
}

int UsbConnection::on_btnBusClose_pressed()
{
    // Only the write is judged; no answer is awaited for bus off.
    const int r = send_to_net(busCloseCommand());
    show(r >= 0 ? UsbMsg::BusClosed : UsbMsg::BusCloseFailed);
    return r >= 0 ? 0 : -1;
}

int UsbConnection::send_to_net(const QByteArray &bytes)
{
    // The log shows at most 26 bytes.
    const int shown = int(std::min<qsizetype>(bytes.size(), 26));
    diagLine(QStringLiteral("send %1 bytes: %2")
                 .arg(bytes.size())
                 .arg(frameDataText(reinterpret_cast<const quint8 *>(bytes.constData()), shown)));
    SerialPort *port = m_g.g_serialPort.get();
    QString error;
    if (!port)
        error = qt_error_string(EBADF);
    else
        port->write(bytes, &error);
    // Failure is judged by the error text alone.
    if (!error.isEmpty()) {
        show(UsbMsg::SendFailed, error);
        return -1;
    }
    return 0;
}

int UsbConnection::read_from_net(RecvQueue &queue, const std::atomic<int> &run_flag,
                                 const std::atomic<int> &exit_flag)
{
    // Stopped or exiting: returns at once without touching the port.
    if (!run_flag.load() || exit_flag.load()) return 0;
    SerialPort *port = m_g.g_serialPort.get();
    if (!port) {
        // With no port object this still waits, so the caller's loop does not spin.
        QThread::msleep(kReadWaitMs);
        return 0;
    }
    if (m_readFailed.load()) {
        // A hang-up or I/O error lasts until the port is reopened or receiving restarts;
        // until then the worker idles instead of reading a dead port in a loop.
        for (int waited = 0; waited < kFailedIdleMs && run_flag.load() && !exit_flag.load();
             waited += kReadWaitMs)
            QThread::msleep(kReadWaitMs);
        return 0;
    }
    QString error;
    // 0 is a time-out. A negative result skips the read, leaving the bytes empty and the error
    // text set.
    const int ready = port->waitReadable(kReadWaitMs, &error);
    if (ready == 0) return 0;
    RecvItem item;
    // The steady-clock arrival time is taken before the read.
    item.arrivalNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
    if (ready > 0) item.bytes = port->readAll(&error);
    if (item.bytes.isEmpty()) {
        if (error.isEmpty()) return 0;
        m_readFailed.store(true);
        diagLine(QStringLiteral("serial port %1: read failed: %2").arg(port->portName(), error));
        item.error = error;
        // An error item is pushed on its own, never merged. Because m_readFailed is set, later
        // calls idle instead of reading.
        return queue.tryPush(std::move(item)) ? 1 : 0;
    }
    // Data may be merged into a queued item according to the receive-time setting; 1 when it was
    // pushed or merged.
    return queue.pushOrMerge(std::move(item), recvMergeAbove(m_g.g_RecvTimeMs.load())) ? 1 : 0;
}

int UsbConnection::clearRecvBuffer()
{
    // Cleared even without a port, so the next receive start reads afresh.
    m_readFailed.store(false);
    SerialPort *port = m_g.g_serialPort.get();
    return port && port->clearInput() ? 0 : -1;
}

int UsbConnection::clearSendBuffer()
{
    SerialPort *port = m_g.g_serialPort.get();
    return port && port->clearOutput() ? 0 : -1;
}

void UsbConnection::show(UsbMsg msg, const QString &text, bool just)
{
    emit message(UsbMessage{msg, 0, 0, 0, text}, just);
}
