#pragma once

#include "core/capture/CaptureError.h"
#include "core/device/GatewayDevice.h"
#include "core/eth/EthError.h"

#include <QString>

// The command line's English texts for the error values the core reports, one function per
// area.
namespace cli
{

QString captureErrorText(const CaptureError &e);
QString int2ErrorText(const QString &badWord);
QString ethErrorText(const EthError &e);
// A gateway device's report; 'port' and 'monitorPort' fill in what the value leaves to them.
QString deviceReportText(const DeviceReport &r, const QString &port = QString());

} // namespace cli
