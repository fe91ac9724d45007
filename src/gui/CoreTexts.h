#pragma once

#include "core/InputError.h"
#include "core/capture/CaptureError.h"
#include "core/eth/EthError.h"
#include "core/eth/TftpUpload.h"
#include "core/stats/TimeColumn.h"
#include "core/device/GatewayDevice.h"
#include "core/usb/UsbMessage.h"

#include <QString>
#include <QStringList>

struct BootProbeReply;
struct CaptureLoadResult;
class DiscoveryScan;

// The window's texts for the values the core reports (errors, states, names), one function
// per area. Each text goes through QCoreApplication::translate so that a translation can
// replace it.

// Why a capture file could not be read or written.
QString captureErrorText(const CaptureError &e);
// The message bar after a load: "加载数据文件OK!" or "加载数据文件失败!:" and the reason.
QString captureLoadMessage(bool ok, const QString &reason);
QString captureLoadMessage(const CaptureLoadResult &r);
// The message bar after a save; 'systemError' when it failed.
QString captureSaveMessage(bool ok, const QString &systemError);
// A number that could not be read ("整数转换时格式非法: " and the word).
QString int2ErrorText(const QString &badWord);

// What is wrong with a typed or imported value.
QString inputErrorText(const InputError &e);

// The USB connection's reports for the message bar, and the bit-rate label ("1M (1400)", or
// "比特率 (0000)" for a setting outside the bit-rate table).
QString usbMessageText(const UsbMessage &m);
QString usbBitRateLabel(const QString &canBitRate);

// A failed read of the receive worker, either transport.
QString recvFailedText(const QString &systemText);
// Any report of a gateway device, as the message bar shows it.
QString deviceReportText(const DeviceReport &r);

// The Ethernet gateway's errors: the reason alone, and as the outcome of a named command
// ("<command>失败: <reason>", or "<command>: 网络连接超时!" when the send would block).
QString ethErrorText(const EthError &e);
QString ethCommandFailedText(const QString &command, const EthError &e);
// send_to_net's failures ("发送数据包...").
QString ethSendFailedText(const EthError &e);
// The firmware upload's last action: finished or failed.
QString tftpActionText(const QString &command, const TftpUpload::Action &a);
// The boot probe's message for one reply.
QString bootProbeText(const BootProbeReply &reply);
// The message after a gateway scan; empty when the bar keeps its text.
QString scanResultText(const DiscoveryScan &scan);
// The adapter list's first entry and the gateway table's headers.
QString adapterPromptText();
QStringList deviceTableHeaders(qint64 discoveryPort);

// The time column's modes in the header's menu, and the per-identifier table's headers.
QString timeModeName(TimeMode mode);
QStringList perIdColumnTitles();

// The frame table's titles and its type and format words as the window shows them. Captures
// keep the core's own words, whatever the window's language.
QStringList frameTableTitles();
QString frameTypeWord(bool ext);
QString frameFormatWord(bool rmt);
