#pragma once

#include "core/ErrorValue.h"

// What the USB connection reports to the message bar; text is the system's error text where
// one is named (BitRateIllegal: the setting).
enum class UsbMsg {
    None,
    PortClosed,
    PortCloseFailed,
    PortOpened,
    PortOpenFailed,
    BitRateIllegal,
    BitRateError,
    BitRateSet,
    BitRateMismatch,
    BitRateTimeout,
    BusOpenWriteError,
    BusOpened,
    BusOpenFailed,
    BusOpenTimeout,
    BusOpenReadError,
    BusClosed,
    BusCloseFailed,
    SendFailed,
};
using UsbMessage = ErrorValue<UsbMsg>;
