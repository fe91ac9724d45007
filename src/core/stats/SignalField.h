#pragma once

#include "core/CanFrame.h"

#include <QString>

#include <optional>

// A value carried in a frame's data: a bit field read as an unsigned or two's-complement
// integer, then scaled. Little endian (Intel): 'startBit' is the least significant bit, and
// the field goes up through the bits and bytes (bit 0 is the lowest bit of byte 0). Big
// endian (Motorola): 'startBit' is the most significant bit, numbered the same way, and the
// field goes down through a byte and on to bit 7 of the next byte.
struct SignalField {
    int startBit = 0;
    int length = 8; // 1..64
    bool bigEndian = false;
    bool isSigned = false;
    double scale = 1.0;
    double offset = 0.0;

    // A whole data byte.
    static SignalField byte(int index)
    {
        SignalField f;
        f.startBit = index * 8;
        return f;
    }

    // The raw bits, sign-extended when signed; nullopt when the frame's data does not hold
    // the whole field (a remote frame holds none).
    std::optional<qint64> raw(const CanFrame &frame) const;
    std::optional<double> value(const CanFrame &frame) const
    {
        const std::optional<qint64> r = raw(frame);
        if (!r) return std::nullopt;
        // A 64-bit unsigned field does not fit the signed raw value.
        const double n = isSigned ? double(*r) : double(quint64(*r));
        return n * scale + offset;
    }
    bool isValid() const
    {
        return length >= 1 && length <= 64 && startBit >= 0 && startBit < 8 * CanFrame::kMaxData;
    }
    // "B3", "7|12@1+ (0.1,-40)" and the like, for a chart's legend.
    QString text() const;
};
