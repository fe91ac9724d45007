#pragma once

#include "SimArgs.h"

#include <QByteArray>
#include <QList>

#include <random>

// Cuts a write into pieces, the way a USB-serial bridge hands bytes over in arbitrary
// chunks. Keys: split=none|random|P,P,... (byte offsets within each write) pieces=N
// (random: at most N pieces) pause=MS (between pieces) seed=N.
class WriteSplitter
{
public:
    static const QList<QByteArray> &keys();
    void read(SimArgs &args);
    bool active() const { return m_mode != None; }
    double pauseMs() const { return m_pauseMs; }
    QList<QByteArray> split(const QByteArray &bytes);

private:
    enum Mode { None, Random, Given };
    Mode m_mode = None;
    QList<int> m_cuts;
    int m_maxPieces = 3;
    double m_pauseMs = 2.0;
    std::mt19937 m_rng{1};
};
