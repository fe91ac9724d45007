/*
 * Runs one gateway session over a serial port. open() closes any earlier session, builds the
 * bit-rate command, opens the port, and sends the bit-rate and bus-open commands through
 * command(), which waits for each echo. Only after both echoes does it reset the decoder state and
 * mark the session Open, so poll() and send() do nothing before then. poll() reads one chunk,
 * stamps it with a monotonic arrival time and decodes it into a reused frame buffer, while send()
 * packs frames into record messages. close() writes bus-close before closing the port, and the
 * destructor calls it.
 */
#include "core/usb/UsbSession.h"

#include <QElapsedTimer>

#include <chrono>

UsbSession::UsbSession(QObject *parent) : QObject(parent) {}

UsbSession::~UsbSession()
{
    close();
}

// Turns the text into a table key: "500000" becomes "500K" and "1000000" becomes "1M". A number
// that is not a whole multiple of 1000, such as "83333", stays as its digits and only matches if
// the table has that key. Text that is not numeric, such as "500k", is only trimmed and
// uppercased.
QString UsbSession::bitRateName(const QString &text)
{
    QString key = text.trimmed().toUpper();
    bool numeric = false;
    const qint64 bps = key.toLongLong(&numeric);
    if (numeric) {
        // Megabits are tested first, so 2000000 becomes "2M" rather than "2000K".
        if (bps >= 1000000 && bps % 1000000 == 0)
            key = QString::number(bps / 1000000) + QLatin1Char('M');
        else if (bps >= 1000 && bps % 1000 == 0)
            key = QString::number(bps / 1000) + QLatin1Char('K');
    }
    // Gives an empty string rather than the uppercased text when the table has no such key.
    return findCanBitRate(key) ? key : QString();
}

// Emits the text and returns false, so a failing step can end with a single return fail(...).
bool UsbSession::fail(const QString &text)
{
    emit errorOccurred(text);
    return false;
}

bool UsbSession::open(const QString &portName, const QString &bitRate)
{
    // Any earlier session is ended, including its bus-close write, before the port name is
    // changed.
    close();
    // The bit rate is checked before the port is touched, so an unknown rate fails with the port
    // still closed.
    const std::optional<QByteArray> rateCmd = bitRateCommand(bitRate);
    if (!rateCmd) return fail(QStringLiteral("illegal bit rate: (%1)").arg(bitRate));
    m_port.setPortName(portName);
    QString error;
    if (!m_port.open(&error))
        return fail(QStringLiteral("cannot open serial port %1: %2").arg(portName, error));
    // The bit rate is set before the bus is opened. If either echo fails, the port is closed
    // directly without a bus-close write, and the state stays Closed from the close() above.
    if (!command(*rateCmd, QStringLiteral("bit-rate")) ||
        !command(busOpenCommand(), QStringLiteral("bus-open"))) {
        m_port.close();
        return false;
    }
    // The decoder starts fresh for each session, so device times are summed from zero and the loss
    // counters restart.
    m_timeBase.reset();
    m_state = Open;
    emit stateChanged(m_state);
    return true;
}

// The gateway echoes a command; its answer must hold the 18 bytes sent as one run. The
// window waits a fixed second; here the wait ends as soon as the echo is in.
bool UsbSession::command(const QByteArray &msg, const QString &what)
{
    QString error;
    // Both buffers are emptied so that bytes left over from earlier traffic cannot be taken for
    // the echo, or surround it.
    if (!m_port.clearInput(&error) || !m_port.clearOutput(&error))
        return fail(QStringLiteral("%1 command: %2").arg(what, error));
    if (!m_port.write(msg, &error))
        return fail(QStringLiteral("%1 command: write failed: %2").arg(what, error));
    QByteArray answer;
    QElapsedTimer t;
    t.start();
    // The echo may arrive split over several reads, so the test runs on everything gathered so
    // far. Each wait uses only what remains of the second, and contains() accepts other bytes
    // before or after the 18 echoed ones.
    while (t.elapsed() < kAnswerWaitMs) {
        if (m_port.waitReadable(int(kAnswerWaitMs - t.elapsed()), &error) < 0)
            return fail(QStringLiteral("%1 command: %2").arg(what, error));
        const QByteArray got = m_port.readAll(&error);
        // An empty read with no error text just waits again.
        if (got.isEmpty() && !error.isEmpty())
            return fail(QStringLiteral("%1 command: %2").arg(what, error));
        answer += got;
        if (answer.contains(msg)) return true;
    }
    // Silence and a wrong answer get separate messages.
    if (answer.isEmpty())
        return fail(QStringLiteral("%1 command: no answer from the gateway within 1 s").arg(what));
    return fail(
        QStringLiteral("%1 command: the gateway's answer does not echo the command").arg(what));
}

void UsbSession::close()
{
    // Calling this again, as the destructor does after an explicit close, emits nothing.
    if (m_state == Closed) return;
    QString error;
    // A failed bus-close write is only reported; the port is still closed and the state set to
    // Closed.
    if (!m_port.write(busCloseCommand(), &error))
        emit errorOccurred(QStringLiteral("bus close: write failed: %1").arg(error));
    m_port.close();
    m_state = Closed;
    emit stateChanged(m_state);
}

int UsbSession::poll(int waitMs)
{
    // Also returns -1 when closed, but without a signal.
    if (m_state != Open) return -1;
    QString error;
    const int r = m_port.waitReadable(waitMs, &error);
    if (r < 0) {
        emit errorOccurred(QStringLiteral("receive failed: %1").arg(error));
        return -1;
    }
    if (r == 0) return 0;
    const QByteArray chunk = m_port.readAll(&error);
    if (chunk.isEmpty()) {
        if (error.isEmpty()) return 0;
        emit errorOccurred(QStringLiteral("receive failed: %1").arg(error));
        return -1;
    }
    // The steady clock gives rec_msg_parse a monotonic time for judging overdue carried tails;
    // idle time is left unknown here.
    const qint64 arrivalNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    // The buffer is reused and cleared for each chunk, so the signal carries only this chunk's
    // frames.
    m_frames.clear();
    rec_msg_parse(chunk, m_timeBase, m_frames, arrivalNs);
    if (!m_frames.empty()) emit framesReceived(m_frames);
    return int(m_frames.size());
}

bool UsbSession::send(const std::vector<CanFrame> &frames)
{
    if (m_state != Open) return false;
    QByteArray out;
    // The record count is one byte, so frames go out in groups of at most 255: for example, 600
    // frames become messages of 255, 255 and 90 records, each sent without the echo flag.
    for (size_t at = 0; at < frames.size(); at += 255) {
        const int n = int(std::min<size_t>(255, frames.size() - at));
        out.append(char(HDR_TYPE_REC));
        out.append(char(n));
        for (int k = 0; k < n; ++k) {
            const CanFrame &f = frames[at + k];
            // A remote frame carries no data bytes, and data is cut to 8 bytes.
            const int len = f.rmt ? 0 : std::min<int>(f.len, 8);
            recMsgAppendFrame(out, pkt_sl_t::make(len, f.rmt, f.ext), f.id, false, f.data);
        }
    }
    QString error;
    // All the messages are written in one call.
    if (!m_port.write(out, &error)) {
        emit errorOccurred(QStringLiteral("send failed: %1").arg(error));
        return false;
    }
    return true;
}
