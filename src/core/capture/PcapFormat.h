#pragma once

#include "core/capture/CaptureFormat.h"

#include <QByteArray>

#include <memory>
#include <vector>

// Packet captures with link type 227 (LINKTYPE_CAN_SOCKETCAN): every packet is a 16-byte
// SocketCAN frame, identifier big-endian with the extended and remote flags in its top bits.
// The reader takes pcapng (any byte order, several sections and interfaces, packets of other
// link types skipped) and classic pcap (both byte orders, micro- or nanosecond times); the
// writer produces pcapng with microsecond times, one interface per channel and the direction
// in each packet's flags.
class PcapngReader : public CaptureReader
{
public:
    PcapngReader();
    ~PcapngReader() override;

    bool begin(QIODevice *device) override;
    Step next(CanFrame &frame) override;
    // Pcapng or Pcap, once begin() succeeded.
    CaptureFormat fileFormat() const { return m_format; }

private:
    struct Interface {
        quint16 linkType = 0;
        quint64 unitsPerSec = 1000000;
        qint64 offsetSecs = 0;
    };
    class Input;

    Step readOne(CanFrame &frame);
    Step readPcapngBlock(CanFrame &frame, bool &gotFrame);
    Step readPcapRecord(CanFrame &frame, bool &gotFrame);
    bool parseInterface(const uchar *p, quint32 len, qint64 at);
    bool stampToNs(const Interface &iface, quint64 stamp, qint64 at, qint64 &ns);
    bool packet(const uchar *data, quint32 capLen, qint64 ns, quint32 flags, quint32 ifaceIndex,
                qint64 at, CanFrame &frame, bool &gotFrame);
    Step fail(CaptureErrc code, qint64 at = 0, qint64 n1 = 0, qint64 n2 = 0);
    quint16 rd16(const uchar *p) const;
    quint32 rd32(const uchar *p) const;
    quint64 rd64(const uchar *p) const;

    std::unique_ptr<Input> m_in;
    CaptureFormat m_format = CaptureFormat::Unknown;
    bool m_bigEndian = false;
    std::vector<Interface> m_ifaces;
    Interface m_pcapIface;
    qint64 m_lastNs = 0; // for simple packet blocks, which carry no time
    bool m_sawCanInterface = false;
    bool m_haveStart = false;
    qint64 m_startNs = 0;
    bool m_hasPending = false;
    Step m_pendingStep = End;
    CanFrame m_pending;
    bool m_failed = false;
};

class PcapngWriter : public CaptureWriter
{
public:
    bool begin(QIODevice *device, const CaptureHeader &header) override;
    bool write(const CanFrame &frame) override;
    bool finish() override;

private:
    bool addInterface();
    bool flush();

    QIODevice *m_dev = nullptr;
    qint64 m_startUs = 0;
    int m_interfaces = 0;
    QByteArray m_buf;
    bool m_failed = false;
};
