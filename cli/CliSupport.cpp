/*
 * Gives the command-line tool its shared plumbing: the results stream chosen by setupOutput, notes
 * on stderr, a stop flag that signal handlers set and sleepUntilNs polls, clocks, option parsing,
 * and channels that wrap a USB or Ethernet gateway device. openChannel picks the device from the
 * channel text. In DeviceChannel, watch() connects device signals that keep the last error text
 * and point m_got at each received batch, and poll() then stamps the batch's times and copies it
 * out. Until setupOutput runs, out() returns stdout.
 */
#include "CliSupport.h"

#include "CliPlatform.h"

#include "CliTexts.h"
#include "core/SteadyClock.h"
#include "core/device/EthGatewayDevice.h"
#include "core/device/UsbGatewayDevice.h"
#include "core/settings/GClass.h"

#include <QEventLoop>
#include <QTextStream>

#include <chrono>
#include <thread>

namespace cli
{

// Set by the stop handler and read by sleepUntilNs; nothing here clears it, so once a stop comes
// every later sleep returns false at once.
std::atomic<bool> g_stop{false};

namespace
{
FILE *g_out = stdout;
} // namespace

FILE *out()
{
    return g_out;
}

void setupOutput(bool verbose)
{
    g_out = redirectDiagnostics(verbose);
}

void note(const QString &line)
{
    const QByteArray b = line.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fflush(stderr);
}

void installStopHandlers()
{
    installStopHandler(&g_stop);
}

qint64 monoNs()
{
    return steadyNowNs();
}

qint64 wallUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Returns true once the monotonic clock reaches ns and false as soon as g_stop is set. Example:
// with 120 ms left it sleeps 50, 50, then 20 ms, checking the flag before each slice.
bool sleepUntilNs(qint64 ns)
{
    for (;;) {
        if (g_stop) return false;
        const qint64 left = ns - monoNs();
        if (left <= 0) return true;
        // Short slices so Ctrl-C is noticed; the last slice is exact.
        const qint64 slice = std::min<qint64>(left, 50000000);
        std::this_thread::sleep_for(std::chrono::nanoseconds(slice));
    }
}

// A '--' sends every later argument to the positional list, and a lone '-' is positional.
// '--name=value' carries its value inline; any other valued option takes the next argument. A flag
// written with '=value' is rejected as unknown, as is any name in neither set. -h and --help are
// accepted on every command and stored as --help.
Args::Args(const QStringList &args, const QSet<QString> &valued, const QSet<QString> &flags)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--")) {
            m_pos += args.mid(i + 1);
            break;
        }
        if (!a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            m_pos << a;
            continue;
        }
        QString name = a;
        QString val;
        bool inlineVal = false;
        if (a.startsWith(QLatin1String("--")) && a.contains(QLatin1Char('='))) {
            name = a.section(QLatin1Char('='), 0, 0);
            val = a.section(QLatin1Char('='), 1);
            inlineVal = true;
        }
        if (name == QLatin1String("-h") || name == QLatin1String("--help")) {
            m_opts.insert(QStringLiteral("--help"), QString());
        } else if (valued.contains(name)) {
            if (!inlineVal) {
                if (i + 1 >= args.size())
                    throw UsageError{QStringLiteral("option %1 needs a value").arg(name)};
                val = args[++i];
            }
            m_opts.insert(name, val);
        } else if (flags.contains(name) && !inlineVal) {
            m_opts.insert(name, QString());
        } else {
            throw UsageError{QStringLiteral("unknown option %1").arg(a)};
        }
    }
}

QString Args::value(const QString &name, const QString &def) const
{
    return m_opts.contains(name) ? m_opts.value(name) : def;
}

// Values of a repeated option in the order given, e.g. --dbc a --dbc b gives a, b.
QStringList Args::values(const QString &name) const
{
    QStringList v = m_opts.values(name);
    std::reverse(v.begin(), v.end()); // QMultiMap gives the latest first
    return v;
}

// The negated comparisons also reject NaN, which compares false with both bounds.
double Args::number(const QString &name, double def, double min, double max) const
{
    if (!has(name)) return def;
    bool ok = false;
    const double v = value(name).toDouble(&ok);
    if (!ok || !(v >= min) || !(v <= max))
        throw UsageError{
            QStringLiteral("%1 takes a number from %2 to %3").arg(name).arg(min).arg(max)};
    return v;
}

qint64 Args::integer(const QString &name, qint64 def, qint64 min, qint64 max) const
{
    if (!has(name)) return def;
    bool ok = false;
    const qint64 v = value(name).toLongLong(&ok);
    if (!ok || v < min || v > max)
        throw UsageError{
            QStringLiteral("%1 takes a whole number from %2 to %3").arg(name).arg(min).arg(max)};
    return v;
}

namespace
{

// A gateway device driven from this thread: opening waits in an event loop for the device's
// sequence, receiving polls it.
class DeviceChannel : public Channel
{
public:
    // USB: the bus is opened with the window's echo checks, judged as soon as the echo is in.
    DeviceChannel(const QString &port, const QString &bitRate) : m_port(port)
    {
        m_settings.g_CanBitRate = bitRate;
        auto usb = std::make_unique<UsbGatewayDevice>(m_settings);
        usb->setTiming(UsbGatewayDevice::Timing{0, true});
        watch(*usb);
        QEventLoop loop;
        bool connected = false;
        QObject::connect(usb.get(), &UsbGatewayDevice::openFinished, &loop,
                         [&](const UsbGatewayDevice::OpenState &s) {
                             connected = s.connected;
                             loop.quit();
                         });
        UsbGatewayDevice *dev = usb.get();
        m_dev = std::move(usb);
        dev->open(port);
        // open may finish at once, so the loop waits only while the device is still opening. The
        // connection's context is the local loop, so the connection ends with the constructor. On
        // failure the Failure carries the text that errorOccurred stored.
        if (dev->isOpening()) loop.exec();
        if (!connected) throw Failure{m_error};
    }
    DeviceChannel(const QString &gateway, const ChannelOptions &o) : m_settings(FrontEndKind::Eth)
    {
        auto eth = std::make_unique<EthGatewayDevice>(m_settings);
        watch(*eth);
        const bool open = eth->open(gateway, o.adapter, o.monitorPort);
        m_dev = std::move(eth);
        if (!open) throw Failure{m_error};
        // Wall and monotonic clocks are sampled together; poll uses this pair to turn a batch's
        // monotonic arrival time into wall time.
        m_wall0Us = wallUs();
        m_mono0Ns = monoNs();
    }
    ~DeviceChannel() override { close(); }

    int poll(std::vector<CanFrame> &out) override
    {
        // The framesReceived handler sets m_got during m_dev->poll(). Clearing it first makes a
        // poll with no batch return 0.
        m_got = nullptr;
        const int n = m_dev->poll();
        if (n < 0) throw Failure{m_error};
        if (!m_got) return 0;
        if (m_dev->hasDeviceTime()) {
            // Device time since the bus opened, placed on the wall clock by the first frame.
            if (m_baseUs < 0) m_baseUs = wallUs() - qint64(m_got->front().time * 1e6);
            for (CanFrame f : *m_got) {
                f.time = double(m_baseUs) / 1e6 + f.time;
                out.push_back(f);
            }
        } else {
            // Without device time, every frame in the batch gets one stamp: the wall time taken at
            // opening plus the monotonic time until the batch arrived, in microseconds.
            const double t = double(m_wall0Us + (m_lastArrivalNs - m_mono0Ns) / 1000) / 1e6;
            for (CanFrame f : *m_got) {
                f.time = t;
                out.push_back(f);
            }
        }
        return n;
    }
    void send(const std::vector<CanFrame> &frames) override
    {
        if (!m_dev->writeFrames(frames)) throw Failure{m_error};
    }
    QString lossText() const override
    {
        // With device time, only the records and bytes the decoder skipped are reported. Otherwise
        // it reports socket-buffer, queue and malformed-record losses.
        const GatewayDevice::DecoderLosses d = m_dev->decoderLosses();
        if (m_dev->hasDeviceTime())
            return QStringLiteral("decoder: %1 records, %2 bytes skipped")
                .arg(d.records)
                .arg(d.bytes);
        const RecvLosses l = m_dev->queue().losses();
        const QString kernel = l.kernelUncounted ? QStringLiteral("not counted by the system")
                                                 : QStringLiteral("%1 datagrams (%2 frames)")
                                                       .arg(l.kernelDatagrams)
                                                       .arg(l.kernelFrames);
        return QStringLiteral("socket buffer: %1, queue: %2 frames, malformed: %3 records")
            .arg(kernel)
            .arg(l.queueFrames)
            .arg(malformed());
    }
    qint64 lostTotal() const override
    {
        // Uses the same split as lossText, summed into one count of frames or records.
        if (m_dev->hasDeviceTime()) return m_dev->decoderLosses().records;
        const RecvLosses l = m_dev->queue().losses();
        return l.kernelFrames + l.queueFrames + malformed();
    }
    void close() override
    {
        // Only the close of the two concrete types is called.
        if (auto *usb = qobject_cast<UsbGatewayDevice *>(m_dev.get())) usb->close();
        if (auto *eth = qobject_cast<EthGatewayDevice *>(m_dev.get())) eth->close();
    }

private:
    void watch(GatewayDevice &dev)
    {
        // Malformed-record reports become notes only. Any other report becomes the error text that
        // the next Failure carries.
        QObject::connect(&dev, &GatewayDevice::errorOccurred, [this](const DeviceReport &r) {
            if (r.kind == DeviceReport::Malformed)
                note(deviceReportText(r, m_port));
            else
                m_error = deviceReportText(r, m_port);
        });
        QObject::connect(&dev, &GatewayDevice::framesReceived,
                         [this](const std::vector<CanFrame> &f) {
                             // Keeps the batch and its monotonic arrival time for poll, which
                             // reads them after m_dev->poll() returns.
                             m_got = &f;
                             m_lastArrivalNs = monoNs();
                         });
    }
    qint64 malformed() const
    {
        const auto *eth = qobject_cast<const EthGatewayDevice *>(m_dev.get());
        return eth ? eth->malformedRecords() : 0;
    }

    GClass m_settings{FrontEndKind::Usb};
    std::unique_ptr<GatewayDevice> m_dev;
    QString m_port;
    QString m_error;
    const std::vector<CanFrame> *m_got = nullptr;
    // Stays -1 until the first timed batch fixes the offset from device time to wall time.
    qint64 m_baseUs = -1;
    qint64 m_wall0Us = 0;
    qint64 m_mono0Ns = 0;
    qint64 m_lastArrivalNs = 0;
};

} // namespace

// The channel text picks the device: usb:PORT first checks the bit rate name, and eth:ADDRESS
// passes the options through. A bare prefix or any other text is a usage error.
std::unique_ptr<Channel> openChannel(const QString &channel, const ChannelOptions &o)
{
    if (channel.startsWith(QLatin1String("usb:")) && channel.size() > 4) {
        const QString rate = UsbGatewayDevice::bitRateName(o.bitRate);
        if (rate.isEmpty())
            throw UsageError{QStringLiteral("unknown bit rate '%1' (1M, 800K, 500K, 250K, 200K, "
                                            "125K, 100K, 50K, 20K, 10K)")
                                 .arg(o.bitRate)};
        return std::make_unique<DeviceChannel>(channel.mid(4), rate);
    }
    if (channel.startsWith(QLatin1String("eth:")) && channel.size() > 4)
        return std::make_unique<DeviceChannel>(channel.mid(4), o);
    throw UsageError{QStringLiteral("CHANNEL is usb:PORT or eth:ADDRESS, not '%1'").arg(channel)};
}

} // namespace cli
