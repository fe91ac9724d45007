#pragma once

#include <QByteArray>

#include <cstdint>

// One CAN frame as the simulator generates or decodes it. 'len' is the length code
// (0-15), 'data' holds exactly 'len' bytes, remote frames included.
struct SimFrame {
    uint32_t id = 0;
    bool ext = false;
    bool rmt = false;
    bool echo = false;
    int len = 0;
    QByteArray data;
};
