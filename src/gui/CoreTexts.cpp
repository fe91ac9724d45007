/*
 * Turns the error codes, reports and names that the core produces into the window's texts. Each
 * function switches on a code or kind and passes a fixed source string through
 * QCoreApplication::translate under one context per area. It fills the string's placeholders from
 * the value's at, n1, n2 or text fields. Some areas build on others: deviceReportText dispatches
 * to the USB and Ethernet functions, and the Ethernet command texts wrap ethErrorText. The frame
 * table titles also check the core's own titles, so a title the core changed is shown as the core
 * has it.
 */
#include "gui/CoreTexts.h"

#include "core/capture/CaptureFile.h"
#include "core/eth/DiscoveryScan.h"
#include "core/eth/EthFrameCodec.h"
#include "core/eth/TftpProtocol.h"
#include "core/usb/UsbProtocol.h"

#include <QCoreApplication>

// Shared by the capture and input errors for numbers and identifiers that fail to parse; the bad
// word is inserted unchanged.
QString int2ErrorText(const QString &badWord)
{
    return QCoreApplication::translate("Int2", "整数转换时格式非法: %1").arg(badWord);
}

// The texts treat at as a line number for the Line, CsvTitle, TrcVersion and AscHeaderLine codes
// and as a byte offset for the pcap and BLF codes; n1, n2 and text carry the details.
QString captureErrorText(const CaptureError &e)
{
    switch (e.code) {
    // A value with no error yields no text at all.
    case CaptureErrc::None:
        return QString();
    // System errors carry their whole message in text and are shown unchanged, without
    // translation.
    case CaptureErrc::System:
        return e.text;
    case CaptureErrc::UnknownFormat:
        return QCoreApplication::translate("CaptureError", "unknown capture format");
    case CaptureErrc::NoReader:
        return QCoreApplication::translate("CaptureError", "no reader");
    case CaptureErrc::Empty:
        return QCoreApplication::translate("CaptureError", "文件为空");
    case CaptureErrc::LineFormat:
        // Each chained arg call replaces the lowest-numbered placeholder still left, so the calls
        // must follow the order %1, %2, %3.
        return QCoreApplication::translate("CaptureError", "文件第%1行格式错误: (%2)")
            .arg(e.at)
            .arg(e.text);
    case CaptureErrc::LineTooLong:
        // n1 is the byte limit that the line went over.
        return QCoreApplication::translate("CaptureError", "文件第%1行过长(超过%2字节)")
            .arg(e.at)
            .arg(e.n1);
    case CaptureErrc::LineReadFailed:
        return QCoreApplication::translate("CaptureError", "文件第%1行读取失败: %2")
            .arg(e.at)
            .arg(e.text);
    case CaptureErrc::LineFdFrame:
        return QCoreApplication::translate("CaptureError", "文件第%1行是CAN FD帧, 不支持")
            .arg(e.at);
    case CaptureErrc::LineNotUtf8:
        return QCoreApplication::translate("CaptureError", "文件第%1行不是有效的UTF-8文本")
            .arg(e.at);
    case CaptureErrc::LineBlank:
        return QCoreApplication::translate("CaptureError", "文件第%1行是空行").arg(e.at);
    case CaptureErrc::IdFormat:
        // Identifier parse failures reuse the number text, with text as the bad word.
        return int2ErrorText(e.text);
    case CaptureErrc::CsvTitle:
        return QCoreApplication::translate("CaptureError", "文件第%1行不是CSV文件的标题行(应为%2)")
            .arg(e.at)
            .arg(e.text);
    case CaptureErrc::TrcVersion:
        return QCoreApplication::translate("CaptureError",
                                           "文件第%1行的TRC版本%2不支持(支持1.0, 1.1, 2.0, 2.1)")
            .arg(e.at)
            .arg(e.text);
    case CaptureErrc::AscHeaderLine:
        return QCoreApplication::translate("CaptureError",
                                           "文件第%1行不是ASC文件头(应以date或base开始)")
            .arg(e.at);
    case CaptureErrc::AscNoHeader:
        return QCoreApplication::translate("CaptureError", "不是ASC文件: 没有date或base文件头");
    case CaptureErrc::PcapTooShort:
        return QCoreApplication::translate("CaptureError", "不是pcapng或pcap文件: 文件太短");
    case CaptureErrc::PcapMagic:
        return QCoreApplication::translate("CaptureError", "不是pcapng或pcap文件: 开头标识不符");
    case CaptureErrc::PcapHeaderShort:
        return QCoreApplication::translate("CaptureError", "pcap文件头不完整");
    case CaptureErrc::PcapVersion:
        // n1 and n2 are the major and minor version, shown as %1.%2.
        return QCoreApplication::translate("CaptureError", "不支持的pcap版本: %1.%2")
            .arg(e.n1)
            .arg(e.n2);
    case CaptureErrc::PcapLinkType:
        return QCoreApplication::translate("CaptureError",
                                           "不是SocketCAN抓包: 链路类型为%1, 应为227")
            .arg(e.n1);
    case CaptureErrc::PcapTimeRange:
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的时间戳超出范围")
            .arg(e.at);
    case CaptureErrc::PcapCanShort:
        // at is where the packet starts and n1 its length in bytes.
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的CAN包过短: %2字节")
            .arg(e.at)
            .arg(e.n1);
    case CaptureErrc::PcapTooManyIfaces:
        // n1 is the interface limit that was exceeded.
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的接口数超过%2")
            .arg(e.at)
            .arg(e.n1);
    case CaptureErrc::PcapIfaceOptions:
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的接口选项超出块长度")
            .arg(e.at);
    case CaptureErrc::PcapTimeResolution:
        // n1 is the resolution value that was read.
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的时间戳分辨率不支持: %2")
            .arg(e.at)
            .arg(e.n1);
    case CaptureErrc::PcapNoCanIface:
        return QCoreApplication::translate("CaptureError",
                                           "文件中没有SocketCAN(链路类型227)的接口");
    case CaptureErrc::PcapBlockTruncated:
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的块不完整, 文件被截断")
            .arg(e.at);
    case CaptureErrc::PcapByteOrder:
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的节头字节序标识非法")
            .arg(e.at);
    case CaptureErrc::PcapBlockLength:
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的块长度非法: %2")
            .arg(e.at)
            .arg(e.n1);
    case CaptureErrc::PcapNoSuchIface:
        // n1 is the interface number the packet names.
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的包引用了不存在的接口%2")
            .arg(e.at)
            .arg(e.n1);
    case CaptureErrc::PcapBlockTooLong:
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的块长度不合理: %2")
            .arg(e.at)
            .arg(e.n1);
    case CaptureErrc::PcapBlockEnds:
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的块首尾长度不一致")
            .arg(e.at);
    case CaptureErrc::PcapngVersion:
        return QCoreApplication::translate("CaptureError",
                                           "文件第%1字节处的pcapng版本不支持: %2.%3")
            .arg(e.at)
            .arg(e.n1)
            .arg(e.n2);
    case CaptureErrc::PcapPacketBeyondBlock:
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的包长度超出块长度: %2")
            .arg(e.at)
            .arg(e.n1);
    case CaptureErrc::PcapPacketHeaderTruncated:
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的包头不完整, 文件被截断")
            .arg(e.at);
    case CaptureErrc::PcapPacketLength:
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的包长度不合理: %2")
            .arg(e.at)
            .arg(e.n1);
    case CaptureErrc::PcapPacketTruncated:
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的包不完整, 文件被截断")
            .arg(e.at);
    case CaptureErrc::BlfMagic:
        return QCoreApplication::translate("CaptureError", "不是BLF文件: 文件头不是LOGG");
    case CaptureErrc::BlfHeaderSize:
        // n1 is the header size that was read.
        return QCoreApplication::translate("CaptureError", "BLF文件头长度非法: %1").arg(e.n1);
    case CaptureErrc::BlfHeaderShort:
        return QCoreApplication::translate("CaptureError", "BLF文件头不完整");
    case CaptureErrc::BlfInnerNoLobj:
        return QCoreApplication::translate("CaptureError",
                                           "文件第%1字节处的容器中对象损坏(缺少LOBJ)")
            .arg(e.at);
    case CaptureErrc::BlfInnerLength:
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的容器中对象长度非法: %2")
            .arg(e.at)
            .arg(e.n1);
    case CaptureErrc::BlfContainerShort:
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的容器不完整").arg(e.at);
    case CaptureErrc::BlfContainerSize:
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的容器长度不合理: %2字节")
            .arg(e.at)
            .arg(e.n1);
    case CaptureErrc::BlfCompression:
        // n1 is the compression method the container declares.
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的容器压缩方式不支持: %2")
            .arg(e.at)
            .arg(e.n1);
    case CaptureErrc::BlfContainerTruncated:
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的容器不完整, 文件被截断")
            .arg(e.at);
    case CaptureErrc::ZlibInit:
        return QCoreApplication::translate("CaptureError", "zlib初始化失败");
    case CaptureErrc::BlfInflatedTooLarge:
        // n1 is the size limit on the inflated data.
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的容器解压后超过%2字节")
            .arg(e.at)
            .arg(e.n1);
    case CaptureErrc::BlfPackedIncomplete:
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的容器压缩数据不完整")
            .arg(e.at);
    case CaptureErrc::BlfInflateFailed:
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的容器解压失败: %2")
            .arg(e.at)
            .arg(e.text);
    case CaptureErrc::BlfObjectTruncated:
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的对象不完整, 文件被截断")
            .arg(e.at);
    case CaptureErrc::BlfNoLobj:
        return QCoreApplication::translate("CaptureError", "文件第%1字节处不是BLF对象(缺少LOBJ)")
            .arg(e.at);
    case CaptureErrc::BlfObjectLength:
        return QCoreApplication::translate("CaptureError", "文件第%1字节处的对象长度非法: %2")
            .arg(e.at)
            .arg(e.n1);
    case CaptureErrc::BlfLastInnerTruncated:
        return QCoreApplication::translate("CaptureError",
                                           "文件第%1字节处的容器中最后一个对象不完整")
            .arg(e.at);
    case CaptureErrc::BlfObjectsMissing:
        // at is where the file ended, n1 the object count the header records and n2 the number
        // actually found.
        return QCoreApplication::translate(
                   "CaptureError", "文件在第%1字节处结束, 文件头记录%2个对象, 只有%3个, 文件被截断")
            .arg(e.at)
            .arg(e.n1)
            .arg(e.n2);
    case CaptureErrc::ZlibDeflate:
        return QCoreApplication::translate("CaptureError", "zlib压缩失败");
    }
    // Reached only for a value outside the enumerators. The switch has no default, so compilers
    // that check switch coverage can flag a new code left unhandled.
    return QString();
}

// The reason is appended after the colon only on failure; on success it is ignored.
QString captureLoadMessage(bool ok, const QString &reason)
{
    return ok ? QCoreApplication::translate("CaptureError", "加载数据文件OK!")
              : QCoreApplication::translate("CaptureError", "加载数据文件失败!:%1").arg(reason);
}

// Derives the reason from the result's error, so a successful result's error never shows.
QString captureLoadMessage(const CaptureLoadResult &r)
{
    return captureLoadMessage(r.ok, captureErrorText(r.error));
}

// systemError is used only when ok is false.
QString captureSaveMessage(bool ok, const QString &systemError)
{
    return ok ? QCoreApplication::translate("CaptureError", "保存到文件OK!")
              : QCoreApplication::translate("CaptureError", "保存到文件失败!:%1").arg(systemError);
}

// Works like the capture errors: text holds the offending input, n1 a byte limit, and at the row
// of an imported list.
QString inputErrorText(const InputError &e)
{
    switch (e.code) {
    case InputErrc::None:
        return QString();
    case InputErrc::NumberFormat:
        return int2ErrorText(e.text);
    case InputErrc::SendDataFormat:
        return QCoreApplication::translate("InputError", "发送数据格式非法: %1").arg(e.text);
    case InputErrc::SendStdIdRange:
        return QCoreApplication::translate("InputError", "标准帧ID非法! (最大7FF)");
    case InputErrc::SendExtIdRange:
        return QCoreApplication::translate("InputError", "扩展帧ID非法! (最大1FFF_FFFF)");
    case InputErrc::SearchDataFormat:
        return QCoreApplication::translate("InputError", "数据格式非法: %1").arg(e.text);
    case InputErrc::SearchDataTooLong:
        return QCoreApplication::translate("InputError", "数据超过%1字节").arg(e.n1);
    case InputErrc::SearchIdFormat:
        return QCoreApplication::translate("InputError", "帧ID格式非法: %1").arg(e.text);
    case InputErrc::SearchEmpty:
        return QCoreApplication::translate("InputError", "请输入帧ID或数据");
    case InputErrc::TxStdIdRange:
        return QCoreApplication::translate("InputError", "ID超出范围(0-7FF)");
    case InputErrc::TxExtIdRange:
        return QCoreApplication::translate("InputError", "ID超出范围(0-1FFFFFFF)");
    case InputErrc::TxLength:
        return QCoreApplication::translate("InputError", "长度须为0-8");
    case InputErrc::TxDataTooLong:
        return QCoreApplication::translate("InputError", "数据超过8字节");
    case InputErrc::TxRemoteCounter:
        return QCoreApplication::translate("InputError", "远程帧不能带计数");
    case InputErrc::TxByteOutside:
        return QCoreApplication::translate("InputError", "字节不在长度内");
    case InputErrc::TxJsonFormat:
        return QCoreApplication::translate("InputError", "JSON格式错误: %1").arg(e.text);
    case InputErrc::TxNotList:
        return QCoreApplication::translate("InputError", "不是周期发送列表文件");
    case InputErrc::TxRowValue:
        return QCoreApplication::translate("InputError", "第%1行: 数值无效").arg(e.at);
    case InputErrc::TxRowData:
        return QCoreApplication::translate("InputError", "第%1行: 数据无效").arg(e.at);
    case InputErrc::TxRowGen:
        return QCoreApplication::translate("InputError", "第%1行: 未知的生成方式 %2")
            .arg(e.at)
            .arg(e.text);
    }
    return QString();
}

// Codes with a placeholder insert m.text as the detail; the others are fixed messages.
QString usbMessageText(const UsbMessage &m)
{
    switch (m.code) {
    case UsbMsg::None:
        return QString();
    case UsbMsg::PortClosed:
        return QCoreApplication::translate("UsbMessage", "串口已关闭!");
    case UsbMsg::PortCloseFailed:
        return QCoreApplication::translate("UsbMessage", "串口关闭失败!");
    case UsbMsg::PortOpened:
        return QCoreApplication::translate("UsbMessage", "串口打开成功, 开始设置总线..");
    case UsbMsg::PortOpenFailed:
        return QCoreApplication::translate("UsbMessage", "串口打开失败...");
    case UsbMsg::BitRateIllegal:
        return QCoreApplication::translate("UsbMessage", "比特率设置非法: (%1)").arg(m.text);
    case UsbMsg::BitRateError:
        return QCoreApplication::translate("UsbMessage", "总线设置异常: %1").arg(m.text);
    case UsbMsg::BitRateSet:
        return QCoreApplication::translate("UsbMessage", "总线设置成功, 正在打开总线...");
    case UsbMsg::BitRateMismatch:
        return QCoreApplication::translate("UsbMessage", "总线设置不一致!");
    case UsbMsg::BitRateTimeout:
        return QCoreApplication::translate("UsbMessage", "总线设置超时!");
    case UsbMsg::BusOpenWriteError:
        return QCoreApplication::translate("UsbMessage", "打开总线失败: %1").arg(m.text);
    case UsbMsg::BusOpened:
        return QCoreApplication::translate("UsbMessage", "总线打开成功!");
    case UsbMsg::BusOpenFailed:
        return QCoreApplication::translate("UsbMessage", "总线打开失败!");
    case UsbMsg::BusOpenTimeout:
        return QCoreApplication::translate("UsbMessage", "打开总线超时!");
    case UsbMsg::BusOpenReadError:
        return QCoreApplication::translate("UsbMessage", "打开总线异常: %1").arg(m.text);
    case UsbMsg::BusClosed:
        return QCoreApplication::translate("UsbMessage", "关闭总线: 成功!");
    case UsbMsg::BusCloseFailed:
        return QCoreApplication::translate("UsbMessage", "关闭总线: 失败!");
    case UsbMsg::SendFailed:
        return QCoreApplication::translate("UsbMessage", "发送数据包失败: %1").arg(m.text);
    }
    return QString();
}

// Looks the setting up in the bit-rate table. An unknown setting gives the fixed translatable 0000
// label. A known one shows the setting and its row's entry in parentheses, untranslated.
QString usbBitRateLabel(const QString &canBitRate)
{
    const CanBitRateRow *row = findCanBitRate(canBitRate);
    if (!row) return QCoreApplication::translate("UsbMessage", "比特率 (0000)");
    return QStringLiteral("%1 (%2)").arg(canBitRate, QLatin1String(row->entry));
}

// The system text is inserted as given.
QString recvFailedText(const QString &systemText)
{
    return QCoreApplication::translate("RecvError", "接收数据包失败: %1").arg(systemText);
}

// Reads the field that matches the kind: usb for USB reports, eth for open and send failures, data
// for malformed frames and text for receive failures. An open failure shows the reason alone; a
// send failure is framed as a failed send command.
QString deviceReportText(const DeviceReport &r)
{
    switch (r.kind) {
    case DeviceReport::Usb:
        return usbMessageText(r.usb);
    case DeviceReport::EthOpen:
        return ethErrorText(r.eth);
    case DeviceReport::EthSend:
        return ethSendFailedText(r.eth);
    case DeviceReport::Malformed:
        return ethMalformedMessage(r.data);
    case DeviceReport::ReceiveFailed:
        return recvFailedText(r.text);
    }
    return QString();
}

// The System, ReplyNotUtf8 and WaitStopped codes pass text through untranslated; every other code
// has a fixed or filled-in message.
QString ethErrorText(const EthError &e)
{
    switch (e.code) {
    case EthErrc::None:
        return QString();
    case EthErrc::System:
    case EthErrc::ReplyNotUtf8:
    case EthErrc::WaitStopped: // the window's own stop text
        return e.text;
    case EthErrc::WaitTimedOut:
        return QCoreApplication::translate("EthError", "等待回复超时!");
    case EthErrc::BindFailed:
        return QCoreApplication::translate("EthError",
                                           "网口初始化失败!(请检查ip是否连接或端口是否已占用...)");
    case EthErrc::SendTimedOut:
        return QCoreApplication::translate("EthError", "网络连接超时!");
    case EthErrc::ReplyBadEnd:
        return QCoreApplication::translate("EthError", "返回结尾非法 (%1)").arg(e.text);
    case EthErrc::IpInvalid:
        return QCoreApplication::translate("EthError", "IP地址输入非法!");
    case EthErrc::IpEmptyOrInvalid:
        return QCoreApplication::translate("EthError", "IP地址为空或非法!");
    case EthErrc::MaskInvalid:
        return QCoreApplication::translate("EthError", "子网掩码输入非法!");
    case EthErrc::GatewayInvalid:
        return QCoreApplication::translate("EthError", "网关地址输入非法!");
    case EthErrc::DnsInvalid:
        return QCoreApplication::translate("EthError", "DNS地址输入非法!");
    case EthErrc::NameInvalid:
        return QCoreApplication::translate("EthError", "设备名输入非法!");
    case EthErrc::NameEmpty:
        return QCoreApplication::translate("EthError", "设备名为空!");
    case EthErrc::NameIllegalChars:
        return QCoreApplication::translate("EthError", "设备名包含非法字符!");
    case EthErrc::TftpReplyShort:
        // n1 is the byte count of the short reply.
        return QCoreApplication::translate("EthError", "回复数据包过短 (%1字节)").arg(e.n1);
    case EthErrc::TftpTooManyBlocks:
        return QCoreApplication::translate("EthError", "文件过大, 块号超出65535!");
    case EthErrc::TftpErrorPacket:
        // n1 is the block number and text the message carried by the error packet.
        return QCoreApplication::translate("EthError", "(blk-%1, %2)").arg(e.n1).arg(e.text);
    case EthErrc::TftpUserAborted:
        return QCoreApplication::translate("EthError", "用户中断!");
    }
    return QString();
}

// A send timeout gets its own wording, so it never shows as "<command>失败: 网络连接超时!". Every other
// error goes through ethErrorText.
QString ethCommandFailedText(const QString &command, const EthError &e)
{
    if (e.code == EthErrc::SendTimedOut)
        return QCoreApplication::translate("EthError", "%1: 网络连接超时!").arg(command);
    return QCoreApplication::translate("EthError", "%1失败: %2").arg(command, ethErrorText(e));
}

// The command name is translated first, then framed by ethCommandFailedText.
QString ethSendFailedText(const EthError &e)
{
    return ethCommandFailedText(QCoreApplication::translate("EthError", "发送数据包"), e);
}

// Any action kind other than Finished and Failed gives an empty string.
QString tftpActionText(const QString &command, const TftpUpload::Action &a)
{
    if (a.kind == TftpUpload::ActionKind::Finished)
        return QCoreApplication::translate("EthError", "%1: 文件发送完成!").arg(command);
    if (a.kind == TftpUpload::ActionKind::Failed) return ethCommandFailedText(command, a.error);
    return QString();
}

// A transport error comes before everything else; EthError is tested as a boolean here. With
// errorPacket set, the device still counts as found, but address and text are shown without the
// ip= and mac= labels.
QString bootProbeText(const BootProbeReply &reply)
{
    if (reply.error)
        return QCoreApplication::translate("EthError", "ping设备IP失败: %1")
            .arg(ethErrorText(reply.error));
    if (reply.errorPacket)
        return QCoreApplication::translate("EthError", "查找升级设备..OK! (%1 %2)")
            .arg(reply.address, reply.text);
    return QCoreApplication::translate("EthError", "查找升级设备..OK! (ip=%1 mac=%2)")
        .arg(reply.address, reply.text);
}

// firstFailure comes first even when some records arrived. With no failure and no records the
// result is empty.
QString scanResultText(const DiscoveryScan &scan)
{
    if (scan.firstFailure())
        return QCoreApplication::translate("EthError", "刷新设备列表失败! (%1)")
            .arg(ethErrorText(scan.firstFailure()));
    if (!scan.records().isEmpty())
        return QCoreApplication::translate("EthError", "刷新设备列表OK!");
    return QString();
}

QString adapterPromptText()
{
    // Shown as the first entry of the adapter list.
    return QCoreApplication::translate("WinScan", "请选择合适的网卡...");
}

// Nine headers: the first column has a blank title, DNS and DHCP? are not translated, and the
// discovery port is shown in the IP header, e.g. "IP地址(:5000)" for port 5000.
QStringList deviceTableHeaders(qint64 discoveryPort)
{
    return {QString(),
            QCoreApplication::translate("WinScan", "IP地址(:%1)").arg(discoveryPort),
            QCoreApplication::translate("WinScan", "子网掩码"),
            QCoreApplication::translate("WinScan", "网关"),
            QStringLiteral("DNS"),
            QStringLiteral("DHCP?"),
            QCoreApplication::translate("WinScan", "MAC地址"),
            QCoreApplication::translate("WinScan", "版本"),
            QCoreApplication::translate("WinScan", "站名")};
}

// Relative breaks out of the switch so that it shares the final return with any value outside the
// enumerators.
QString timeModeName(TimeMode mode)
{
    switch (mode) {
    case TimeMode::Absolute:
        return QCoreApplication::translate("FrameViews", "绝对时间");
    case TimeMode::DeltaRow:
        return QCoreApplication::translate("FrameViews", "与上一行时差");
    case TimeMode::DeltaId:
        return QCoreApplication::translate("FrameViews", "与同ID上一帧时差");
    case TimeMode::Relative:
        break;
    }
    return QCoreApplication::translate("FrameViews", "相对时间");
}

// Seventeen titles; the twelve statistics columns come first, then the five signal columns.
QStringList perIdColumnTitles()
{
    return {QCoreApplication::translate("PerIdView", "帧ID"),
            QCoreApplication::translate("PerIdView", "帧类型"),
            QCoreApplication::translate("PerIdView", "帧数"),
            QCoreApplication::translate("PerIdView", "数据长度"),
            QCoreApplication::translate("PerIdView", "数据(HEX)"),
            QCoreApplication::translate("PerIdView", "方向"),
            QCoreApplication::translate("PerIdView", "周期(ms)"),
            QCoreApplication::translate("PerIdView", "最小周期(ms)"),
            QCoreApplication::translate("PerIdView", "平均周期(ms)"),
            QCoreApplication::translate("PerIdView", "最大周期(ms)"),
            QCoreApplication::translate("PerIdView", "首次出现(s)"),
            QCoreApplication::translate("PerIdView", "最后出现(s)"),
            // With a DBC loaded.
            QCoreApplication::translate("PerIdView", "报文名/信号"),
            QCoreApplication::translate("PerIdView", "信号值"),
            QCoreApplication::translate("PerIdView", "单位"),
            QCoreApplication::translate("PerIdView", "值描述"),
            QCoreApplication::translate("PerIdView", "原始值")};
}

// The static array keeps the source texts so they can be compared with the core's titles and also
// passed to translate; QT_TRANSLATE_NOOP only marks them for extraction.
QStringList frameTableTitles()
{
    // The same texts as frameColumnTitles(), blanks included, so the Chinese window is
    // unchanged.
    static const char *const titles[FrameColumnCount] = {
        QT_TRANSLATE_NOOP("FrameTable", "序号"),     QT_TRANSLATE_NOOP("FrameTable", "时间(s)"),
        QT_TRANSLATE_NOOP("FrameTable", "方向"),     QT_TRANSLATE_NOOP("FrameTable", "帧ID"),
        QT_TRANSLATE_NOOP("FrameTable", " 帧类型 "), QT_TRANSLATE_NOOP("FrameTable", " 帧格式 "),
        QT_TRANSLATE_NOOP("FrameTable", "数据长度"), QT_TRANSLATE_NOOP("FrameTable", "数据(HEX)")};
    const QStringList core = frameColumnTitles();
    QStringList out;
    for (int c = 0; c < FrameColumnCount; ++c) {
        // A title the core changed and this table did not follow stays as the core has it.
        out << (core.value(c) == QString::fromUtf8(titles[c])
                    ? QCoreApplication::translate("FrameTable", titles[c])
                    : core.value(c));
    }
    return out;
}

// The identifier type word: extended when ext is set, otherwise standard.
QString frameTypeWord(bool ext)
{
    return ext ? QCoreApplication::translate("FrameTable", "扩展帧")
               : QCoreApplication::translate("FrameTable", "标准帧");
}

// The frame format word: remote when rmt is set, otherwise data.
QString frameFormatWord(bool rmt)
{
    return rmt ? QCoreApplication::translate("FrameTable", "远程帧")
               : QCoreApplication::translate("FrameTable", "数据帧");
}
