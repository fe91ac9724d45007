/*
 * Turns the core's error and report values into the one-line English messages the command line
 * prints. Each function switches on the value's code and picks a fixed text, filling its
 * placeholders from the value's 'text', 'at', 'n1' and 'n2' fields. A None code, or a code the
 * switch does not list, yields an empty string. deviceReportText hands USB reports to a private
 * helper and wraps Ethernet failures around ethErrorText, so one EthError reads the same wherever
 * it appears.
 */
#include "CliTexts.h"

namespace cli
{

// Used by captureErrorText for a bad identifier; the word is shown as given, so "12G" becomes "not
// a number: 12G".
QString int2ErrorText(const QString &badWord)
{
    return QStringLiteral("not a number: %1").arg(badWord);
}

QString ethErrorText(const EthError &e)
{
    // System and ReplyNotUtf8 carry their own message in e.text and pass it through unchanged;
    // every other code gets a fixed text, some with e.text or e.n1 filled in.
    switch (e.code) {
    case EthErrc::None:
        return QString();
    case EthErrc::System:
    case EthErrc::ReplyNotUtf8:
        return e.text;
    case EthErrc::WaitTimedOut:
        return QStringLiteral("no reply (timed out)");
    // A stopped wait and an aborted TFTP transfer both read as "interrupted", so the caller cannot
    // tell them apart from the text.
    case EthErrc::WaitStopped:
    case EthErrc::TftpUserAborted:
        return QStringLiteral("interrupted");
    case EthErrc::BindFailed:
        return QStringLiteral("cannot bind the socket (is the address up and the port free?)");
    case EthErrc::SendTimedOut:
        return QStringLiteral("sending would block (timed out)");
    case EthErrc::ReplyBadEnd:
        return QStringLiteral("reply without OK, SUCC or END: '%1'").arg(e.text);
    case EthErrc::IpInvalid:
    case EthErrc::IpEmptyOrInvalid:
        return QStringLiteral("invalid IP address");
    case EthErrc::MaskInvalid:
        return QStringLiteral("invalid subnet mask");
    case EthErrc::GatewayInvalid:
        return QStringLiteral("invalid gateway address");
    case EthErrc::DnsInvalid:
        return QStringLiteral("invalid DNS address");
    case EthErrc::NameInvalid:
        return QStringLiteral(
            "the name is left out: it must be letters, then letters, digits, '_' or '-'");
    case EthErrc::NameEmpty:
        return QStringLiteral("the name is empty");
    case EthErrc::NameIllegalChars:
        return QStringLiteral("the name holds control characters");
    case EthErrc::TftpReplyShort:
        return QStringLiteral("reply too short (%1 bytes)").arg(e.n1);
    case EthErrc::TftpTooManyBlocks:
        return QStringLiteral("the file is too large: more than 65535 blocks");
    // n1 is the gateway's error number and e.text its message; any NUL characters are removed from
    // a copy of the text, so the printed line holds none.
    case EthErrc::TftpErrorPacket:
        return QStringLiteral("the gateway sent error %1: %2")
            .arg(e.n1)
            .arg(QString(e.text).remove(QChar(0)));
    }
    // Reached only when e.code holds a value the switch does not name; the caller then gets an
    // empty string.
    return QString();
}

QString captureErrorText(const CaptureError &e)
{
    // Both helpers label the same field e.at: 'at' as a byte offset, 'line' as a line number, so
    // the case chosen decides how the position reads.
    const auto at = [&e](const char *what) {
        return QStringLiteral("byte %1: ").arg(e.at) + QLatin1String(what);
    };
    const auto line = [&e](const char *what) {
        return QStringLiteral("line %1: ").arg(e.at) + QLatin1String(what);
    };
    switch (e.code) {
    case CaptureErrc::None:
        return QString();
    case CaptureErrc::System:
        return e.text;
    case CaptureErrc::UnknownFormat:
        return QStringLiteral("unknown capture format");
    case CaptureErrc::NoReader:
        return QStringLiteral("no reader");
    case CaptureErrc::Empty:
        return QStringLiteral("the file is empty");
    case CaptureErrc::LineFormat:
        return line("malformed (%1)").arg(e.text);
    case CaptureErrc::LineTooLong:
        return line("longer than %1 bytes").arg(e.n1);
    case CaptureErrc::LineReadFailed:
        return line("read failed: %1").arg(e.text);
    case CaptureErrc::LineFdFrame:
        return line("CAN FD frame, not supported");
    case CaptureErrc::LineNotUtf8:
        return line("not valid UTF-8 text");
    case CaptureErrc::LineBlank:
        return line("empty line");
    case CaptureErrc::IdFormat:
        return line("identifier: ") + int2ErrorText(e.text);
    case CaptureErrc::CsvTitle:
        return line("not the CSV title line (expected %1)").arg(e.text);
    case CaptureErrc::TrcVersion:
        // e.text holds the version read from the file; the message lists the versions the reader
        // accepts.
        return line("TRC version %1 not supported (1.0, 1.1, 2.0, 2.1 are)").arg(e.text);
    case CaptureErrc::AscHeaderLine:
        return line("not an ASC header (date or base expected)");
    case CaptureErrc::AscNoHeader:
        return QStringLiteral("not an ASC file: no date or base header");
    case CaptureErrc::PcapTooShort:
        return QStringLiteral("not a pcapng or pcap file: too short");
    case CaptureErrc::PcapMagic:
        return QStringLiteral("not a pcapng or pcap file: wrong magic number");
    case CaptureErrc::PcapHeaderShort:
        return QStringLiteral("pcap file header incomplete");
    case CaptureErrc::PcapVersion:
        return QStringLiteral("pcap version %1.%2 not supported").arg(e.n1).arg(e.n2);
    case CaptureErrc::PcapLinkType:
        // n1 is the link type found in the file header; the message names the one the reader
        // expects.
        return QStringLiteral("not a SocketCAN capture: link type %1, expected 227").arg(e.n1);
    case CaptureErrc::PcapTimeRange:
        return at("timestamp out of range");
    case CaptureErrc::PcapCanShort:
        return at("CAN packet too short: %1 bytes").arg(e.n1);
    case CaptureErrc::PcapTooManyIfaces:
        // n1 is the interface limit the reader enforces, not the count found in the file.
        return at("more than %1 interfaces").arg(e.n1);
    case CaptureErrc::PcapIfaceOptions:
        return at("interface options beyond the block");
    case CaptureErrc::PcapTimeResolution:
        return at("timestamp resolution %1 not supported").arg(e.n1);
    case CaptureErrc::PcapNoCanIface:
        return QStringLiteral("no SocketCAN interface (link type 227) in the file");
    case CaptureErrc::PcapBlockTruncated:
        return at("block incomplete, the file is truncated");
    case CaptureErrc::PcapByteOrder:
        return at("invalid byte-order magic in the section header");
    case CaptureErrc::PcapBlockLength:
        // n1 is the block length as read, shown so the damaged value can be checked against the
        // file.
        return at("invalid block length: %1").arg(e.n1);
    case CaptureErrc::PcapNoSuchIface:
        return at("packet refers to the missing interface %1").arg(e.n1);
    case CaptureErrc::PcapBlockTooLong:
        return at("implausible block length: %1").arg(e.n1);
    case CaptureErrc::PcapBlockEnds:
        return at("block lengths at start and end differ");
    case CaptureErrc::PcapngVersion:
        // n1 and n2 are the major and minor version of the section header, e.g. 2 and 0 give
        // "pcapng version 2.0 not supported".
        return at("pcapng version %1.%2 not supported").arg(e.n1).arg(e.n2);
    case CaptureErrc::PcapPacketBeyondBlock:
        return at("packet length beyond the block: %1").arg(e.n1);
    case CaptureErrc::PcapPacketHeaderTruncated:
        return at("packet header incomplete, the file is truncated");
    case CaptureErrc::PcapPacketLength:
        return at("implausible packet length: %1").arg(e.n1);
    case CaptureErrc::PcapPacketTruncated:
        return at("packet incomplete, the file is truncated");
    case CaptureErrc::BlfMagic:
        return QStringLiteral("not a BLF file: the header is not LOGG");
    case CaptureErrc::BlfHeaderSize:
        return QStringLiteral("invalid BLF header size: %1").arg(e.n1);
    case CaptureErrc::BlfHeaderShort:
        return QStringLiteral("BLF header incomplete");
    case CaptureErrc::BlfInnerNoLobj:
        return at("damaged object in the container (no LOBJ)");
    case CaptureErrc::BlfInnerLength:
        return at("invalid object size in the container: %1").arg(e.n1);
    case CaptureErrc::BlfContainerShort:
        return at("container incomplete");
    case CaptureErrc::BlfContainerSize:
        return at("implausible container size: %1 bytes").arg(e.n1);
    case CaptureErrc::BlfCompression:
        return at("container compression %1 not supported").arg(e.n1);
    case CaptureErrc::BlfContainerTruncated:
        return at("container incomplete, the file is truncated");
    case CaptureErrc::ZlibInit:
        return QStringLiteral("zlib initialisation failed");
    case CaptureErrc::BlfInflatedTooLarge:
        // n1 is the inflated size limit, not the container's actual size.
        return at("container larger than %1 bytes when inflated").arg(e.n1);
    case CaptureErrc::BlfPackedIncomplete:
        return at("compressed container data incomplete");
    case CaptureErrc::BlfInflateFailed:
        return at("container inflate failed: %1").arg(e.text);
    case CaptureErrc::BlfObjectTruncated:
        return at("object incomplete, the file is truncated");
    case CaptureErrc::BlfNoLobj:
        return at("not a BLF object (no LOBJ)");
    case CaptureErrc::BlfObjectLength:
        return at("invalid object size: %1").arg(e.n1);
    case CaptureErrc::BlfLastInnerTruncated:
        return at("last object of the container incomplete");
    case CaptureErrc::BlfObjectsMissing:
        // e.at is where the file ends, n1 the object count the header announces, n2 the count
        // found: at 4096, n1 10, n2 7 give "the file ends at byte 4096; its header announces 10
        // objects, 7 found: ...".
        return QStringLiteral("the file ends at byte %1; its header announces %2 objects, %3 "
                              "found: the file is truncated")
            .arg(e.at)
            .arg(e.n1)
            .arg(e.n2);
    case CaptureErrc::ZlibDeflate:
        return QStringLiteral("zlib compression failed");
    }
    return QString();
}

namespace
{

// 'port' appears only in the open and close texts; every other code ignores it, so an empty port
// just leaves a gap in those two.
QString usbMessageText(const UsbMessage &m, const QString &port)
{
    switch (m.code) {
    case UsbMsg::None:
        return QString();
    case UsbMsg::PortClosed:
        return QStringLiteral("serial port closed");
    case UsbMsg::PortCloseFailed:
        return QStringLiteral("cannot close serial port %1").arg(port);
    case UsbMsg::PortOpened:
        return QStringLiteral("serial port %1 open, setting up the bus").arg(port);
    case UsbMsg::PortOpenFailed:
        // Both values are filled in one arg call, so a '%' followed by a digit inside the port
        // name is not taken as a placeholder for m.text.
        return QStringLiteral("cannot open serial port %1: %2").arg(port, m.text);
    case UsbMsg::BitRateIllegal:
        return QStringLiteral("illegal bit rate: (%1)").arg(m.text);
    case UsbMsg::BitRateError:
        return QStringLiteral("bit-rate command: %1").arg(m.text);
    case UsbMsg::BitRateSet:
        return QStringLiteral("bit rate set, opening the bus");
    case UsbMsg::BitRateMismatch:
        return QStringLiteral("bit-rate command: the gateway's answer does not echo the command");
    case UsbMsg::BitRateTimeout:
        return QStringLiteral("bit-rate command: no answer from the gateway within 1 s");
    // The write and read failures of the bus-open command share one text, distinguished only by
    // the detail in m.text.
    case UsbMsg::BusOpenWriteError:
    case UsbMsg::BusOpenReadError:
        return QStringLiteral("bus-open command: %1").arg(m.text);
    case UsbMsg::BusOpened:
        return QStringLiteral("bus open");
    case UsbMsg::BusOpenFailed:
        return QStringLiteral("bus-open command: the gateway's answer does not echo the command");
    case UsbMsg::BusOpenTimeout:
        return QStringLiteral("bus-open command: no answer from the gateway within 1 s");
    case UsbMsg::BusClosed:
        return QStringLiteral("bus closed");
    case UsbMsg::BusCloseFailed:
        return QStringLiteral("bus close: write failed");
    case UsbMsg::SendFailed:
        return QStringLiteral("send failed: %1").arg(m.text);
    }
    return QString();
}

} // namespace

// Picks the text by the report's kind: Usb goes to usbMessageText with 'port', the Ethernet kinds
// read r.eth, Malformed reads r.data and ReceiveFailed reads r.text.
QString deviceReportText(const DeviceReport &r, const QString &port)
{
    switch (r.kind) {
    case DeviceReport::Usb:
        return usbMessageText(r.usb, port);
    case DeviceReport::EthOpen:
        switch (r.eth.code) {
        case EthErrc::GatewayInvalid:
            return QStringLiteral("invalid gateway address: %1").arg(r.eth.text);
        case EthErrc::IpInvalid:
            return QStringLiteral("invalid address: %1").arg(r.eth.text);
        case EthErrc::BindFailed:
            return QStringLiteral("cannot bind %1:%2 (address missing or port in use)")
                .arg(r.eth.text)
                .arg(r.eth.n1);
        default:
            return QStringLiteral("cannot open the socket: %1").arg(ethErrorText(r.eth));
        }
    case DeviceReport::EthSend:
        return QStringLiteral("send failed: %1").arg(ethErrorText(r.eth));
    case DeviceReport::Malformed:
        // Only the datagram's size is reported; its bytes are not shown.
        return QStringLiteral("malformed datagram of %1 bytes").arg(r.data.size());
    case DeviceReport::ReceiveFailed:
        return QStringLiteral("receive failed: %1").arg(r.text);
    }
    return QString();
}

} // namespace cli
