/*
 * Drives a serial-port gateway: it lists ports, runs the open sequence as a chain of timer steps,
 * reads the port on the worker thread, and decodes or encodes its byte stream. Opening writes a
 * bit-rate command, waits for its echo and pauses, then writes a bus-open command, waits again and
 * pauses; m_step names where nextStep() resumes, and finishOpen() ends the chain either way.
 * m_openName is set only when the bus opened, and it is what makes the device Open. The time input
 * was last taken and the idle time measured are shared between the worker's reads and the owner's
 * command writes under m_inputLock.
 */
#include "core/device/UsbGatewayDevice.h"

#include "core/usb/UsbProtocol.h"
#include "platform/Diag.h"
#include "platform/TextCodec.h"
#include "core/FrameRow.h"
#include "core/recv/RecvQueue.h"
#include "core/settings/GClass.h"

#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cerrno>

UsbGatewayDevice::UsbGatewayDevice(GClass &g, QObject *parent) : GatewayDevice(parent), m_g(g)
{
    qRegisterMetaType<UsbGatewayDevice::OpenState>();
    // The timer is single-shot, so each step has to arm the next one explicitly through waitFor or
    // a restart.
    m_stepTimer.setSingleShot(true);
    m_stepTimer.setTimerType(Qt::PreciseTimer); // a coarse timer may end a wait 5 % early
    connect(&m_stepTimer, &QTimer::timeout, this, &UsbGatewayDevice::nextStep);
}

UsbGatewayDevice::~UsbGatewayDevice()
{
    // The step is cleared and the timer stopped so no open step runs while the device is
    // destroyed.
    m_step = Step::None;
    m_stepTimer.stop();
}

QString UsbGatewayDevice::bitRateName(const QString &text)
{
    // A plain number becomes its K or M form when it divides evenly, and the key is kept only if
    // findCanBitRate knows it: "500000" gives "500K", "1000000" gives "1M", and "125500" stays as
    // typed.
    QString key = text.trimmed().toUpper();
    bool numeric = false;
    const qint64 bps = key.toLongLong(&numeric);
    if (numeric) {
        if (bps >= 1000000 && bps % 1000000 == 0)
            key = QString::number(bps / 1000000) + QLatin1Char('M');
        else if (bps >= 1000 && bps % 1000 == 0)
            key = QString::number(bps / 1000) + QLatin1Char('K');
    }
    return findCanBitRate(key) ? key : QString();
}

QString UsbGatewayDevice::usbRowText(const QString &description)
{
    // Some drivers deliver a GBK description as one character per byte; decode it back.
    QString text = description;
    // Only characters below 256 can be such bytes; if decoding fails, the text stays as it came.
    const bool byteWide = std::all_of(description.cbegin(), description.cend(),
                                      [](QChar c) { return c.unicode() < 256; });
    if (byteWide) {
        QByteArray raw;
        raw.reserve(description.size());
        for (QChar c : description)
            raw.append(char(c.unicode()));
        if (const std::optional<QString> decoded = decodeGbk(raw)) text = *decoded;
    }
    // Words are joined with no spaces, except before a word containing COM: "USB Serial Port
    // (COM3)" becomes "USBSerialPort (COM3)".
    const QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString row;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (i > 0 && words[i].contains(QLatin1String("COM"))) row += QLatin1Char(' ');
        row += words[i];
    }
    return row;
}

UsbGatewayDevice::PortRows UsbGatewayDevice::buildPortRows(const QList<SerialPort::Info> &ports)
{
    PortRows out;
    for (const SerialPort::Info &info : ports) {
        PortRow row;
        row.deviceName = info.deviceName;
        // A port counts as USB when its description contains "usb" in any case; the first such row
        // is selected, and the selection stays negative when there is none.
        row.usb = info.description.contains(QLatin1String("usb"), Qt::CaseInsensitive);
        row.text = row.usb ? usbRowText(info.description) : info.deviceName;
        if (row.usb && out.selected < 0) out.selected = int(out.rows.size());
        out.rows.append(row);
    }
    return out;
}

UsbGatewayDevice::PortRows UsbGatewayDevice::listPorts()
{
    PortRows rows = buildPortRows(SerialPort::availablePorts());
    // The first USB row's device name is set on the port.
    if (rows.selected >= 0) m_port.setPortName(rows.rows[rows.selected].deviceName);
    return rows;
}

UsbGatewayDevice::OpenState UsbGatewayDevice::stateNow(bool accepted) const
{
    OpenState state;
    state.accepted = accepted;
    state.portOpen = m_port.isOpen();
    // connected follows m_openName, which is set only when the whole sequence reached the bus.
    state.connected = !m_openName.isEmpty();
    return state;
}

GatewayDevice::State UsbGatewayDevice::state() const
{
    if (isOpening()) return Opening;
    return m_openName.isEmpty() ? Closed : Open;
}

void UsbGatewayDevice::open(const QString &portName)
{
    // Ignored while a sequence runs. An open device is closed first, and a port that fails to open
    // ends the sequence at once through finishOpen.
    if (isOpening()) return;
    if (!m_openName.isEmpty()) close();
    if (on_btnSerialOpen_pressed(portName, portName) <= 0)
        finishOpen(false);
    else
        waitFor(Step::PortPause, m_timing.pauseMs);
}

void UsbGatewayDevice::close()
{
    // A running sequence is aborted first. A connected device then goes through the serial-open
    // handler, which sends bus close and closes the port; a port left open without a name is only
    // closed.
    abortOpen();
    if (!m_openName.isEmpty()) {
        on_btnSerialOpen_pressed(QString(), QString());
    } else if (m_port.isOpen()) {
        m_port.close();
    }
    m_openName.clear();
    emitStateIfChanged();
}

UsbGatewayDevice::OpenState UsbGatewayDevice::on_btnOpen_pressed(const QString &portRowText,
                                                                 const QString &devicePath)
{
    // A press during a sequence, or within kDebounceMs of the last accepted one, is refused with
    // accepted false and changes nothing.
    if (isOpening() || (m_lastOpenPress.isValid() && m_lastOpenPress.elapsed() < kDebounceMs))
        return stateNow(false);
    m_lastOpenPress.start();

    // The press toggles: on a connected device the handler closes and returns 0, which ends here;
    // if the port stays open it returns 1, and the bit rate is written to it again.
    const bool wasConnected = !m_openName.isEmpty();
    if (on_btnSerialOpen_pressed(portRowText, devicePath) <= 0) {
        finishOpen(false);
    } else if (!wasConnected) {
        waitFor(Step::PortPause, m_timing.pauseMs);
    } else if (on_btnBusCfg_pressed() < 0) {
        finishOpen(false); // the port would not close: configured and opened again
    } else {
        waitFor(Step::BitRateAnswer, kAnswerWaitMs);
    }
    emitStateIfChanged();
    return stateNow(true);
}

void UsbGatewayDevice::waitFor(Step step, int ms)
{
    m_step = step;
    // Only the answer steps clear the collected answer and restart its clock; with answerEarly the
    // first check comes after kEchoPollMs instead of the full wait.
    if (step == Step::BitRateAnswer || step == Step::BusOpenAnswer) {
        m_answer.clear();
        m_answerWait.start();
        if (m_timing.answerEarly) ms = kEchoPollMs;
    }
    m_stepTimer.start(ms);
}

void UsbGatewayDevice::emitStateIfChanged()
{
    const State now = state();
    // stateChanged fires only on a real change, whichever path called.
    if (now == m_lastState) return;
    m_lastState = now;
    emit stateChanged(now);
}

void UsbGatewayDevice::nextStep()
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
    case Step::BusOpenAnswer: {
        const bool bitRate = m_step == Step::BitRateAnswer;
        // The check is final once kAnswerWaitMs have passed since the command. A positive result
        // polls again without resetting the answer or its clock, zero moves on to the pause, and a
        // negative one ends the sequence.
        const int r = checkAnswer(bitRate ? bitRateTexts() : busOpenTexts(),
                                  m_answerWait.elapsed() >= kAnswerWaitMs);
        if (r > 0)
            m_stepTimer.start(kEchoPollMs);
        else if (r < 0)
            finishOpen(false);
        else
            waitFor(bitRate ? Step::BitRatePause : Step::BusOpenPause, m_timing.pauseMs);
        return;
    }
    case Step::BitRatePause:
        if (on_btnBusOpen_pressed() < 0)
            finishOpen(false);
        else
            waitFor(Step::BusOpenAnswer, kAnswerWaitMs);
        return;
    case Step::BusOpenPause:
        // The pause after the bus-open answer is the last step, and the only place the sequence
        // succeeds.
        finishOpen(true);
        return;
    }
}

void UsbGatewayDevice::finishOpen(bool busOpen)
{
    m_step = Step::None;
    m_stepTimer.stop();
    if (busOpen) {
        // Success takes the port's name as the open name and resets the time base.
        m_openName = m_port.portName();
        m_timeBase.reset();
    }
    // A failure leaves no half-open port: without an open name the port is closed.
    if (m_openName.isEmpty() && m_port.isOpen()) m_port.close();
    emitStateIfChanged();
    emit openFinished(stateNow(true));
}

void UsbGatewayDevice::abortOpen()
{
    if (isOpening()) finishOpen(false);
}

int UsbGatewayDevice::on_btnSerialOpen_pressed(const QString &portRowText,
                                               const QString &devicePath)
{
    SerialPort *port = &m_port;
    // When connected, this handler closes instead: 0 when the port closed, 1 with PortCloseFailed
    // when it stayed open.
    if (!m_openName.isEmpty()) {
        on_btnBusClose_pressed();
        port->close();
        if (!port->isOpen()) {
            m_openName.clear();
            show(UsbMsg::PortClosed);
            return 0;
        }
        show(UsbMsg::PortCloseFailed);
        return 1;
    }

#if defined(Q_OS_WIN)
    Q_UNUSED(devicePath);
    // On Windows the COM name is taken from the row text in upper case; elsewhere the device path
    // is used as given.
    static const QRegularExpression comRe(QStringLiteral("COM\\d+"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = comRe.match(portRowText.toUpper());
    const QString name = match.hasMatch() ? match.captured(0) : QString();
#else
    Q_UNUSED(portRowText);
    const QString name = devicePath;
#endif
    QString error;
    if (!name.isEmpty()) {
        port->setPortName(name);
        if (!port->open(&error)) diagLine(QStringLiteral("serial port %1: %2").arg(name, error));
        // The read-failure flag is cleared so the worker reads the reopened port again.
        m_readFailed.store(false);
        diagLine(QStringLiteral("serial port %1, %2 baud").arg(name).arg(port->baudRate()));
    }
    // An empty name or a failed open returns 0 with PortOpenFailed and the system's error, which
    // is empty when no name was found.
    if (!name.isEmpty() && port->isOpen()) {
        show(UsbMsg::PortOpened, QString(), true);
        return 1;
    }
    // The system's reason for a program's report; the window's text does not name it.
    show(UsbMsg::PortOpenFailed, error, true);
    return 0;
}

UsbGatewayDevice::CommandTexts UsbGatewayDevice::bitRateTexts()
{
    return {UsbMsg::BitRateError,   UsbMsg::BitRateSet,  true, UsbMsg::BitRateMismatch, true,
            UsbMsg::BitRateTimeout, UsbMsg::BitRateError};
}

UsbGatewayDevice::CommandTexts UsbGatewayDevice::busOpenTexts()
{
    return {UsbMsg::BusOpenWriteError, UsbMsg::BusOpened,       false, UsbMsg::BusOpenFailed, false,
            UsbMsg::BusOpenTimeout,    UsbMsg::BusOpenReadError};
}

int UsbGatewayDevice::on_btnBusCfg_pressed()
{
    // A bit rate with no command is reported as BitRateIllegal with the setting's text, and
    // nothing is written.
    const std::optional<QByteArray> msg = bitRateCommand(m_g.g_CanBitRate);
    if (!msg) {
        show(UsbMsg::BitRateIllegal, m_g.g_CanBitRate);
        return -1;
    }
    if (writeCommand(*msg) < 0) {
        show(bitRateTexts().errorBefore, m_commandError);
        return -1;
    }
    return 0;
}

int UsbGatewayDevice::on_btnBusOpen_pressed()
{
    if (writeCommand(busOpenCommand()) < 0) {
        show(busOpenTexts().errorBefore, m_commandError);
        return -1;
    }
    return 0;
}

int UsbGatewayDevice::writeCommand(const QByteArray &msg)
{
    SerialPort *port = &m_port;
    QString error;
    // Both buffers are cleared before the command, so the collected answer holds only later bytes;
    // inputTaken() restarts the idle measure even when clearing failed.
    const bool cleared = port->clearInput(&error);
    inputTaken();
    if (!cleared || !port->clearOutput(&error)) {
        m_commandError = error;
        return -1;
    }
    // A failed write is reported by send_to_net and ends as a time-out after the wait.
    send_to_net(msg);
    // The command is kept as the echo checkAnswer looks for.
    m_command = msg;
    return 0;
}

int UsbGatewayDevice::checkAnswer(const CommandTexts &texts, bool final)
{
    SerialPort *port = &m_port;
    QString error;
    const QByteArray &msg = m_command;
    const qint64 waiting = port->bytesAvailable(&error);
    // A negative count, or a read that returns nothing with an error, ends the wait with
    // errorAfter and -3.
    if (waiting < 0) {
        show(texts.errorAfter, error);
        return -3;
    }
    if (waiting > 0) {
        const QByteArray got = port->readAll(&error);
        inputTaken();
        if (got.isEmpty() && !error.isEmpty()) {
            show(texts.errorAfter, error);
            return -3;
        }
        m_answer += got;
    }
    // Early judging: an answer that echoes the command ends the wait; anything else waits
    // for the rest of the answer until the wait runs out.
    if (!final && !m_answer.contains(msg)) return 1;
    // At the deadline an empty answer is a time-out, and a non-empty one without the echo is a
    // mismatch (-2).
    if (m_answer.isEmpty()) {
        show(texts.timeout);
        return -3;
    }
    const QByteArray &answer = m_answer;
    diagLine(QStringLiteral("answer %1 bytes: %2")
                 .arg(answer.size())
                 .arg(frameDataText(reinterpret_cast<const quint8 *>(answer.constData()),
                                    int(std::min<qsizetype>(answer.size(), 64)))));
    if (!answer.contains(msg)) {
        show(texts.mismatch, QString(), texts.mismatchJust);
        return -2;
    }
    // A program polls right after the bus opened, and the gateway may have sent frames in the
    // same read as the echo: they are traffic, not part of the answer.
    const qsizetype rest = answer.indexOf(msg) + msg.size();
    // This happens only with early judging and only for the bus-open answer; otherwise the bytes
    // after the echo are not queued.
    if (m_timing.answerEarly && texts.success == UsbMsg::BusOpened && rest < answer.size()) {
        RecvItem item;
        item.bytes = answer.mid(rest);
        item.arrivalNs = recvClockNs(); // idle time unknown: the answer may span several reads
        queue().tryPush(std::move(item));
    }
    show(texts.success, QString(), texts.successJust);
    return 0;
}

int UsbGatewayDevice::on_btnBusClose_pressed()
{
    const int r = send_to_net(busCloseCommand());
    // The bus-close result picks the report and the return value; the caller closes the port
    // either way.
    show(r >= 0 ? UsbMsg::BusClosed : UsbMsg::BusCloseFailed);
    return r >= 0 ? 0 : -1;
}

int UsbGatewayDevice::send_to_net(const QByteArray &bytes)
{
    // The diagnostic line shows at most the first 26 bytes, next to the full size.
    const int shown = int(std::min<qsizetype>(bytes.size(), 26));
    diagLine(QStringLiteral("send %1 bytes: %2")
                 .arg(bytes.size())
                 .arg(frameDataText(reinterpret_cast<const quint8 *>(bytes.constData()), shown)));
    QString error;
    m_port.write(bytes, &error);
    // Failure is judged by the error text alone, not by a byte count.
    if (!error.isEmpty()) {
        show(UsbMsg::SendFailed, error);
        return -1;
    }
    return 0;
}

int UsbGatewayDevice::read_from_net(RecvQueue &queue, const std::atomic<int> &run_flag,
                                    const std::atomic<int> &exit_flag)
{
    // Either flag ends the step at once with no item.
    if (!run_flag.load() || exit_flag.load()) return 0;
    SerialPort *port = &m_port;
    if (m_readFailed.load()) {
        // A hang-up or I/O error lasts until the port is reopened or receiving restarts;
        // until then the worker idles instead of reading a dead port in a loop.
        for (int waited = 0; waited < kFailedIdleMs && run_flag.load() && !exit_flag.load();
             waited += kReadWaitMs)
            QThread::msleep(kReadWaitMs);
        return 0;
    }
    QString error;
    // A look without waiting first: only finding the port empty tells that it was idle. The
    // time spent waiting does not, as it includes any time the thread waited for the processor.
    const qint64 lookedNs = recvClockNs();
    int ready = port->waitReadable(0, &error);
    if (ready == 0) {
        {
            QMutexLocker lock(&m_inputLock);
            // Input taken at 1 000 000 ns and a look at 4 000 000 ns give m_idleNs 3 000 000.
            if (m_inputTakenNs >= 0 && lookedNs > m_inputTakenNs)
                m_idleNs = lookedNs - m_inputTakenNs;
        }
        // Only then comes a real wait; nothing within kReadWaitMs ends the step with 0.
        ready = port->waitReadable(kReadWaitMs, &error);
        if (ready == 0) return 0;
    }
    RecvItem item;
    item.arrivalNs = recvClockNs();
    // The lock is held across readAll and the stamps, so inputTaken() and queueNudge() never see
    // the idle time between the read and its reset.
    QMutexLocker lock(&m_inputLock);
    if (ready > 0) item.bytes = port->readAll(&error);
    // Empty without an error returns 0. Empty with an error sets the failure flag, so later steps
    // idle, and queues an item that carries the error.
    if (item.bytes.isEmpty()) {
        lock.unlock();
        if (error.isEmpty()) return 0;
        m_readFailed.store(true);
        diagLine(QStringLiteral("serial port %1: read failed: %2").arg(port->portName(), error));
        item.error = error;
        return queue.tryPush(std::move(item)) ? 1 : 0;
    }
    // The item carries the idle time measured before it arrived; the clock then restarts from now.
    item.idleNs = m_idleNs;
    m_inputTakenNs = recvClockNs();
    m_idleNs = 0;
    // pushOrMerge may join the item with the queued tail, with a limit derived from g_RecvTimeMs.
    return queue.pushOrMerge(std::move(item), recvMergeAbove(m_g.g_RecvTimeMs.load())) ? 1 : 0;
}

bool UsbGatewayDevice::queueNudge()
{
    // Unlike the base nudge, this one carries the current idle time, read under the lock the
    // reader updates it under.
    QMutexLocker lock(&m_inputLock);
    RecvItem nudge;
    nudge.arrivalNs = recvClockNs();
    nudge.idleNs = m_idleNs;
    return queue().tryPush(std::move(nudge));
}

void UsbGatewayDevice::inputTaken()
{
    QMutexLocker lock(&m_inputLock);
    m_inputTakenNs = recvClockNs();
    m_idleNs = 0;
}

int UsbGatewayDevice::clearRecvBuffer()
{
    // Clearing input also lifts a read failure, so the worker reads again.
    m_readFailed.store(false);
    const bool cleared = m_port.clearInput();
    inputTaken();
    return cleared ? 0 : -1;
}

int UsbGatewayDevice::clearSendBuffer()
{
    return m_port.clearOutput() ? 0 : -1;
}

void UsbGatewayDevice::discardInput()
{
    clearRecvBuffer();
    // A message cut off by the discarded bytes must not swallow the next one.
    m_timeBase.clearCarry();
}

void UsbGatewayDevice::decode(const RecvItem &item, std::vector<CanFrame> &out)
{
    // m_timeBase persists between items: discardInput clears its carry, and a successful open
    // resets it.
    rec_msg_parse(item.bytes, m_timeBase, out, item.arrivalNs, item.idleNs);
}

void UsbGatewayDevice::encodeBurst(QByteArray &out, const SendCfg_t &cfg, const quint32 *ids, int n,
                                   int *firstFrameEnd)
{
    const bool ext = pktHdrExt(cfg.pkt_hdr, SendCfgLayout::Usb);
    const bool rmt = pktHdrRmt(cfg.pkt_hdr, SendCfgLayout::Usb);
    // Remote frames encode no data. The first frame ends 2 + 1 bytes, plus a 4- or 2-byte id, plus
    // the data after start: an extended frame with 8 data bytes at start 0 gives 15.
    const int len = rmt ? 0 : std::min(pktHdrLen(cfg.pkt_hdr), 8);
    const int start = out.size();
    rec_msg_gen(out, n, ext, rmt, len, cfg.pkt_data, cfg.echo != 0, ids);
    if (firstFrameEnd) *firstFrameEnd = start + 2 + 1 + (ext ? 4 : 2) + len;
}

bool UsbGatewayDevice::encodeFrames(const std::vector<CanFrame> &frames, QByteArray &out)
{
    // Frames go in groups of at most 255, each with its own type and count byte: 600 frames give
    // 255, 255 and 90. Returning true means USB writes never fall back to bursts.
    for (size_t at = 0; at < frames.size(); at += 255) {
        const int n = int(std::min<size_t>(255, frames.size() - at));
        out.append(char(HDR_TYPE_REC));
        out.append(char(n));
        for (int k = 0; k < n; ++k) {
            const CanFrame &f = frames[at + k];
            const int len = f.rmt ? 0 : std::min<int>(f.len, 8);
            // Echo is off for these frames, and remote frames carry no data bytes.
            recMsgAppendFrame(out, pkt_sl_t::make(len, f.rmt, f.ext), f.id, false, f.data);
        }
    }
    return true;
}

void UsbGatewayDevice::show(UsbMsg msg, const QString &text, bool just)
{
    DeviceReport r;
    r.kind = DeviceReport::Usb;
    // Every USB report is built here with zero numeric fields and the given text.
    r.usb = UsbMessage{msg, 0, 0, 0, text};
    r.just = just;
    report(r);
}
