#pragma once

#include "SimArgs.h"
#include "SimFrame.h"

#include <QList>

// What a stream sends: frame k of the stream, from the stream command's keys
//   id=HEX id-step=N | ids=HEX,HEX,...   ext=0|1|alt  rmt=0|1|alt  len=0..15
//   data=HEX|seq  echo=0|1
// "seq" puts the frame number k into the data, big-endian over 'len' bytes, so a reader
// can tell which frames arrived.
class FramePattern
{
public:
    static const QList<QByteArray> &keys();
    void read(SimArgs &args);
    SimFrame frameAt(uint64_t k) const;

private:
    QList<uint32_t> m_ids;
    uint32_t m_id = 0x123;
    int64_t m_idStep = 0;
    int m_ext = 0; // 0, 1, or 2 for alternating (even k standard)
    int m_rmt = 0;
    int m_len = 8;
    bool m_seq = false;
    bool m_echo = false;
    QByteArray m_data;
};
