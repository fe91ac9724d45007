// Both kinds of gateway device driven as a program without a window drives them, against the
// simulator: the USB gateway on its pseudo-terminal, the Ethernet gateway on loopback.
#include "core/device/EthGatewayDevice.h"
#include "core/device/UsbGatewayDevice.h"
#include "core/eth/EthFrameCodec.h"
#include "core/settings/GClass.h"
#include "platform/UdpSocket.h"
#include "support/GwSim.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

namespace
{

// Chooses which device class a Rig builds. Data rows carry it through the metatype declared below.
enum class Kind { Usb, Eth };

// One device and its simulated gateway, with everything the device reported.
struct Rig {
    Kind kind = Kind::Usb;
    GwSim sim;
    std::unique_ptr<GClass> g;
    std::unique_ptr<GatewayDevice> dev;
    // Path the simulator prints after "pty ", for the USB device to open.
    QString pty;
    // UDP port picked for the Ethernet rig. The simulator uses it on the gateway address and the
    // host binds the same number.
    quint16 mon = 0;
    // Every frame from framesReceived, appended in arrival order.
    std::vector<CanFrame> frames;
    QList<DeviceReport> errors;
    QList<GatewayDevice::State> states;

    // qobject_cast yields null when dev is the other kind, so usb() and eth() can only be used on
    // a rig opened as that kind.
    UsbGatewayDevice *usb() const { return qobject_cast<UsbGatewayDevice *>(dev.get()); }
    EthGatewayDevice *eth() const { return qobject_cast<EthGatewayDevice *>(dev.get()); }

    // Starts the simulator, builds the device, and connects its signals before opening, so the
    // first state change and any open error are recorded. Returns true only when the device ends
    // up Open.
    bool open(Kind k)
    {
        kind = k;
        g = std::make_unique<GClass>(k == Kind::Usb ? FrontEndKind::Usb : FrontEndKind::Eth);
        if (k == Kind::Usb) {
            if (!sim.start(
                    {QStringLiteral("--usb"), QStringLiteral("--max-time"), QStringLiteral("120")}))
                return false;
            // Takes the text after the first space of the "pty " line. If the wait yields an empty
            // string, the open below fails.
            pty = sim.waitFor(QStringLiteral("pty "), 2000).section(QLatin1Char(' '), 1);
            g->g_CanBitRate = QStringLiteral("500K");
            auto d = std::make_unique<UsbGatewayDevice>(*g);
            d->setTiming(UsbGatewayDevice::Timing{0, true});
            dev = std::move(d);
        } else {
            // A port free on the gateway's address; the host binds the same number on its own.
            UdpSocket probe;
            // Binding port 0 lets the system pick a free port on 127.0.0.2. The socket is closed
            // so the simulator can bind that number.
            if (!probe.open() || !probe.bind(QStringLiteral("127.0.0.2"), 0)) return false;
            mon = probe.localPort();
            probe.close();
            if (!sim.start({QStringLiteral("--eth"), QStringLiteral("--gw"),
                            QStringLiteral("ip=127.0.0.2"), QStringLiteral("--listen"),
                            QStringLiteral("none"), QStringLiteral("--mon-port"),
                            QString::number(mon), QStringLiteral("--max-time"),
                            QStringLiteral("120")}) ||
                !sim.waitReady())
                return false;
            dev = std::make_unique<EthGatewayDevice>(*g);
        }
        QObject::connect(dev.get(), &GatewayDevice::framesReceived,
                         [this](const std::vector<CanFrame> &f) {
                             frames.insert(frames.end(), f.begin(), f.end());
                         });
        QObject::connect(dev.get(), &GatewayDevice::errorOccurred,
                         [this](const DeviceReport &r) { errors << r; });
        QObject::connect(dev.get(), &GatewayDevice::stateChanged,
                         [this](GatewayDevice::State s) { states << s; });
        if (k == Kind::Usb) {
            usb()->open(pty);
            // The USB open finishes later, so the device is given up to 5 s for isOpening to
            // clear.
            if (!QTest::qWaitFor([this] { return !usb()->isOpening(); }, 5000)) return false;
        } else if (!eth()->open(QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.1"), mon)) {
            return false;
        }
        return dev->state() == GatewayDevice::Open;
    }

    // The simulator's stream command for this kind, sent to the device's address.
    bool stream(const QString &keys)
    {
        QString line = QStringLiteral("stream ") + keys;
        if (kind == Kind::Eth) line += QStringLiteral(" to=127.0.0.1:%1").arg(mon);
        return sim.command(line);
    }

    // Polls until 'count' frames arrived, a failure was reported, or 'ms' passed.
    bool pollFor(size_t count, int ms = 10000)
    {
        // The loop depends on poll delivering frames through framesReceived. A negative poll
        // result ends it at once as a failure.
        QElapsedTimer t;
        t.start();
        while (frames.size() < count && t.elapsed() < ms) {
            if (dev->poll() < 0) return false;
        }
        return frames.size() >= count;
    }
};

} // namespace

Q_DECLARE_METATYPE(Kind)

class TstGatewayDevice : public QObject
{
    Q_OBJECT

private slots:
    void receiveInOrder_data();
    void receiveInOrder();
    void sendMixedFrames_data();
    void sendMixedFrames();
    void peerMisbehaves_data();
    void peerMisbehaves();
    void usbHangUpIsReportedOnce();
    void ethDevicesKeepTheirOwnGateway();
    void openFailures_data();
    void openFailures();
};

void TstGatewayDevice::receiveInOrder_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("keys");
    QTest::newRow("usb: 20 per message") << Kind::Usb << "per-msg=20";
    QTest::newRow("usb: cut messages") << Kind::Usb << "per-msg=7 split=random seed=3";
    QTest::newRow("eth: 10 per datagram") << Kind::Eth << "per-dgram=10";
    QTest::newRow("eth: one per datagram") << Kind::Eth << "per-dgram=1";
}

// Every frame once, in the order sent, with its kind and data.
void TstGatewayDevice::receiveInOrder()
{
    QFETCH(Kind, kind);
    QFETCH(QString, keys);
    Rig r;
    QVERIFY(r.open(kind));
    QCOMPARE(r.states.last(), GatewayDevice::Open);
    // 300 frames with identifiers from 0x100 in steps of 1, standard and extended in turn, 4 bytes
    // each, with sequential data.
    QVERIFY(r.stream(QStringLiteral("count=300 rate=3000 id=100 id-step=1 ext=alt len=4 "
                                    "data=seq ") +
                     keys));
    QVERIFY(r.pollFor(300));
    // The wait and the extra poll let any surplus frames arrive, so the exact count below would
    // catch a duplicate.
    QTest::qWait(100);
    r.dev->poll();
    QCOMPARE(r.frames.size(), size_t(300));
    for (size_t i = 0; i < r.frames.size(); ++i) {
        const CanFrame &f = r.frames[i];
        // Frame i has identifier 0x100 + i, is extended only for odd i, and carries the low byte
        // of i in data[3]: i = 299 gives 0x22B and 43.
        QCOMPARE(f.id, quint32(0x100 + i));
        QCOMPARE(f.ext, i % 2 == 1);
        QCOMPARE(int(f.len), 4);
        QCOMPARE(int(f.data[3]), int(i & 0xFF));
    }
    QVERIFY(r.errors.isEmpty());
    // Besides no reported errors, the decoder must have lost no records.
    QCOMPARE(r.dev->decoderLosses().records, qint64(0));
}

void TstGatewayDevice::sendMixedFrames_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("usb") << Kind::Usb;
    QTest::newRow("eth") << Kind::Eth;
}

// Standard, extended and remote frames in one call all reach the gateway as sent.
void TstGatewayDevice::sendMixedFrames()
{
    QFETCH(Kind, kind);
    Rig r;
    QVERIFY(r.open(kind));
    // One call sends a 2-byte standard frame, an extended remote frame with no data, and an 8-byte
    // frame at the top standard identifier.
    std::vector<CanFrame> out(3);
    out[0].id = 0x123;
    out[0].len = out[0].dlc = 2;
    out[0].data[0] = 0x11;
    out[0].data[1] = 0x22;
    out[1].id = 0x1FFFFFFE;
    out[1].ext = true;
    out[1].rmt = true;
    out[2].id = 0x7FF;
    out[2].len = out[2].dlc = 8;
    for (int i = 0; i < 8; ++i)
        out[2].data[i] = quint8(0xA0 + i);
    QVERIFY(r.dev->writeFrames(out));
    QStringList ids;
    QString data;
    QElapsedTimer t;
    t.start();
    // The simulator may report the frames over several "burst " lines, so lines are gathered until
    // three identifiers arrive or 5 s pass.
    while (ids.size() < 3 && t.elapsed() < 5000) {
        const QString burst = r.sim.waitFor(QStringLiteral("burst "), 5000);
        // An empty line means the wait ran out, so nothing more will come.
        if (burst.isEmpty()) break;
        ids << GwSim::field(burst, QStringLiteral("ids")).toUpper().split(QLatin1Char(','));
        data += GwSim::field(burst, QStringLiteral("data"));
    }
    QCOMPARE(ids, (QStringList{"123", "1FFFFFFE", "7FF"}));
    // The remote frame adds no data, so only the two payloads are searched for in the joined hex.
    QVERIFY2(data.toUpper().contains(QLatin1String("1122")), qPrintable(data));
    QVERIFY2(data.toUpper().contains(QLatin1String("A0A1A2A3A4A5A6A7")), qPrintable(data));
    QVERIFY(r.errors.isEmpty());
}

void TstGatewayDevice::peerMisbehaves_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("reportsAtLeast");
    // A stray byte after messages costs itself only; a malformed datagram is reported and
    // the datagrams around it still deliver their frames.
    QTest::newRow("usb: stray bytes")
        << Kind::Usb << QString() << "per-msg=5 stray=FF stray-every=3" << 0;
    QTest::newRow("usb: stall") << Kind::Usb << "stall ms=300"
                                << "per-msg=5" << 0;
    QTest::newRow("eth: malformed datagram")
        << Kind::Eth << "raw gw=127.0.0.2 sock=mon to=127.0.0.1:%1 hex=0102"
        << "per-dgram=5" << 1;
    // This row's stall is sent only after the stream starts, in peerMisbehaves.
    QTest::newRow("eth: stall") << Kind::Eth << QString() << "per-dgram=5" << 0;
}

void TstGatewayDevice::peerMisbehaves()
{
    QFETCH(Kind, kind);
    QFETCH(QString, before);
    QFETCH(QString, keys);
    QFETCH(int, reportsAtLeast);
    Rig r;
    QVERIFY(r.open(kind));
    if (!before.isEmpty())
        QVERIFY(r.sim.command(before.contains(QLatin1String("%1")) ? before.arg(r.mon) : before));
    QVERIFY(
        r.stream(QStringLiteral("count=100 rate=2000 id=200 id-step=1 len=8 data=seq ") + keys));
    if (kind == Kind::Eth && before.isEmpty())
        QVERIFY(r.sim.command(QStringLiteral("stall gw=127.0.0.2 ms=300")));
    QVERIFY(r.pollFor(100));
    QCOMPARE(r.frames.size(), size_t(100));
    for (size_t i = 0; i < r.frames.size(); ++i)
        QCOMPARE(r.frames[i].id, quint32(0x200 + i));
    // Any number of reports at or above the row's count is accepted, but each one must be
    // Malformed.
    QVERIFY(r.errors.size() >= reportsAtLeast);
    for (const DeviceReport &e : r.errors)
        QCOMPARE(e.kind, DeviceReport::Malformed);
    QCOMPARE(r.dev->decoderLosses().records, qint64(0));
}

// A pulled cable: poll fails with the system's reason within a second, reported once.
void TstGatewayDevice::usbHangUpIsReportedOnce()
{
    Rig r;
    QVERIFY(r.open(Kind::Usb));
    // The simulator closes its end of the pseudo-terminal.
    QVERIFY(r.sim.command(QStringLiteral("close-pty")));
    QElapsedTimer t;
    t.start();
    int result = 0;
    // Polls until poll reports failure or 3 s pass. The check below demands that the failure comes
    // within 1 s.
    while ((result = r.dev->poll()) >= 0 && t.elapsed() < 3000) {
    }
    QCOMPARE(result, -1);
    QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(r.errors.size(), 1);
    QCOMPARE(r.errors[0].kind, DeviceReport::ReceiveFailed);
    QVERIFY(!r.errors[0].text.isEmpty());
    // Further polls after the failure must add no second report.
    for (int i = 0; i < 5; ++i)
        r.dev->poll();
    QCOMPARE(r.errors.size(), 1);
    // Closing after the failure still moves the device to Closed and emits that state.
    r.usb()->close();
    QCOMPARE(r.dev->state(), GatewayDevice::Closed);
    QCOMPARE(r.states.last(), GatewayDevice::Closed);
}

// Two Ethernet devices of one front end's settings in one process (a window and a program,
// or two programs) each take only their own gateway's datagrams.
void TstGatewayDevice::ethDevicesKeepTheirOwnGateway()
{
    // Both devices read one shared settings object.
    GClass g(FrontEndKind::Eth);
    const QStringList gateways{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")};
    std::unique_ptr<EthGatewayDevice> devs[2];
    std::vector<CanFrame> got[2];
    for (int i = 0; i < 2; ++i) {
        devs[i] = std::make_unique<EthGatewayDevice>(g);
        QObject::connect(devs[i].get(), &GatewayDevice::framesReceived,
                         [&got, i](const std::vector<CanFrame> &f) {
                             got[i].insert(got[i].end(), f.begin(), f.end());
                         });
        // Port 0 makes the device take a free local port, which the peers below read through
        // link().
        QVERIFY(devs[i]->open(gateways[i], QStringLiteral("127.0.0.1"), 0));
    }
    // Each gateway sends its own identifier to both devices.
    for (int k = 0; k < 2; ++k) {
        UdpSocket peer;
        QVERIFY(peer.open() && peer.bind(gateways[k], 0));
        const QByteArray record = encodeEthBurst(2, QByteArray(2, char(k)), {0x100u + k});
        for (const auto &dev : devs)
            QCOMPARE(peer.sendTo(record, 0x7F000001, dev->link().g_udpSocket->localPort()),
                     UdpSocket::Status::Ok);
    }
    QElapsedTimer t;
    t.start();
    while ((got[0].empty() || got[1].empty()) && t.elapsed() < 5000) {
        for (const auto &dev : devs)
            QVERIFY(dev->poll() >= 0);
    }
    // A few more polls let any wrong delivery arrive before the counts are checked.
    for (int i = 0; i < 5; ++i) // anything else on its way has arrived by now
        for (const auto &dev : devs)
            dev->poll();
    for (int i = 0; i < 2; ++i) {
        // Exactly one frame each: the datagram from the other gateway must have been dropped.
        QCOMPARE(got[i].size(), size_t(1));
        QCOMPARE(got[i][0].id, 0x100u + i);
    }
}

void TstGatewayDevice::openFailures_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("reportKind");
    QTest::newRow("usb: no such port")
        << Kind::Usb << "/dev/tvr-no-such-port" << int(DeviceReport::Usb);
    // 999 is not a valid address byte, so the gateway address cannot be parsed.
    QTest::newRow("eth: bad gateway address")
        << Kind::Eth << "127.0.0.999" << int(DeviceReport::EthOpen);
    // The part after "adapter " becomes the host address, which is not on this machine, while the
    // gateway address is valid.
    QTest::newRow("eth: adapter not on this host")
        << Kind::Eth << "adapter 192.0.2.1" << int(DeviceReport::EthOpen);
}

// A failed open reports why once and leaves the device closed.
void TstGatewayDevice::openFailures()
{
    QFETCH(Kind, kind);
    QFETCH(QString, target);
    QFETCH(int, reportKind);
    GClass g(kind == Kind::Usb ? FrontEndKind::Usb : FrontEndKind::Eth);
    QList<DeviceReport> errors;
    QList<GatewayDevice::State> states;
    std::unique_ptr<GatewayDevice> dev;
    if (kind == Kind::Usb) {
        g.g_CanBitRate = QStringLiteral("500K");
        auto usb = std::make_unique<UsbGatewayDevice>(g);
        usb->setTiming(UsbGatewayDevice::Timing{0, true});
        dev = std::move(usb);
    } else {
        dev = std::make_unique<EthGatewayDevice>(g);
    }
    QObject::connect(dev.get(), &GatewayDevice::errorOccurred,
                     [&](const DeviceReport &r) { errors << r; });
    QObject::connect(dev.get(), &GatewayDevice::stateChanged,
                     [&](GatewayDevice::State s) { states << s; });
    if (auto *usb = qobject_cast<UsbGatewayDevice *>(dev.get())) {
        usb->open(target);
        QTRY_VERIFY(!usb->isOpening());
        // value(0) returns a default report when the list is empty, so this line cannot crash
        // before the size check below.
        QCOMPARE(errors.value(0).usb.code, UsbMsg::PortOpenFailed);
    } else {
        auto *eth = qobject_cast<EthGatewayDevice *>(dev.get());
        const bool adapter = target.startsWith(QLatin1String("adapter "));
        QVERIFY(!eth->open(
            adapter ? QStringLiteral("127.0.0.2") : target,
            adapter ? target.section(QLatin1Char(' '), 1) : QStringLiteral("127.0.0.1"), 0));
    }
    QCOMPARE(errors.size(), 1);
    QCOMPARE(int(errors[0].kind), reportKind);
    QCOMPARE(dev->state(), GatewayDevice::Closed);
    // states may be empty when the open failed before any state change.
    QVERIFY(states.isEmpty() || states.last() == GatewayDevice::Closed);
}

QTEST_GUILESS_MAIN(TstGatewayDevice)
#include "tst_gateway_device.moc"
