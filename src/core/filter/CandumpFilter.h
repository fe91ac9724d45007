#pragma once

#include "core/CanFrame.h"

#include <QString>
#include <QVector>

// Receive filters in candump's syntax: "id:mask" passes a frame when
// (frame & mask) == (id & mask); "id~mask" passes it when they differ. The frame's word
// carries the extended flag (0x80000000) and the remote flag (0x40000000) as a SocketCAN
// identifier does; an id written with 8 digits sets the extended flag. A frame passes when
// any filter passes it; without filters every frame passes.
class CandumpFilter
{
public:
    static constexpr quint32 kEffFlag = 0x80000000u;
    static constexpr quint32 kRtrFlag = 0x40000000u;

    // Adds one "id:mask" or "id~mask"; false with 'error' when it does not parse.
    bool add(const QString &text, QString *error);
    bool isEmpty() const { return m_items.isEmpty(); }
    bool accepts(const CanFrame &frame) const;

    static quint32 wordOf(const CanFrame &frame);

private:
    struct Item {
        quint32 id = 0;
        quint32 mask = 0;
        bool invert = false;
    };
    QVector<Item> m_items;
};
