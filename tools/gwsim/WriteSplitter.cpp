/*
 * Reads the split keys from SimArgs, then cuts each write at given or random byte offsets. read
 * must come before split. The generator is reseeded only in read, so one seed gives the same
 * sequence of cuts over successive writes.
 */
#include "WriteSplitter.h"

#include <algorithm>

const QList<QByteArray> &WriteSplitter::keys()
{
    static const QList<QByteArray> k = {"split", "pieces", "pause", "seed"};
    return k;
}

void WriteSplitter::read(SimArgs &args)
{
    const QByteArray s = args.str("split", "none");
    if (s == "none") {
        m_mode = None;
    } else if (s == "random") {
        m_mode = Random;
    } else {
        m_mode = Given;
        m_cuts.clear();
        for (const QByteArray &p : s.split(',')) {
            bool ok = false;
            const int v = p.toInt(&ok);
            // Reading stops at the first offset that is not a positive integer, with the reason
            // passed to args.fail.
            if (!ok || v <= 0) {
                args.fail("split takes none, random or positive byte offsets: " + s);
                return;
            }
            m_cuts.append(v);
        }
        std::sort(m_cuts.begin(), m_cuts.end());
    }
    m_maxPieces = int(args.num("pieces", 3, 2, 1000));
    m_pauseMs = args.real("pause", 2.0, 0.0, 10000.0);
    m_rng.seed(uint32_t(args.num("seed", 1, 0, 0xFFFFFFFF)));
}

QList<QByteArray> WriteSplitter::split(const QByteArray &bytes)
{
    QList<int> cuts;
    if (m_mode == Given) {
        for (int c : m_cuts) {
            // Offsets at or past the end of this write are dropped, and equal neighbours (the list
            // is sorted) are taken once; e.g. cuts 3,3,10 on 8 bytes give pieces 0..3 and 3..8.
            if (c < bytes.size() && (cuts.isEmpty() || cuts.last() != c)) cuts.append(c);
        }
    } else if (m_mode == Random && bytes.size() >= 2) {
        // Between 1 and min(pieces-1, size-1) distinct cuts in 1..size-1, so no piece is empty; a
        // write under 2 bytes stays whole.
        const int most = std::min<int>(m_maxPieces - 1, int(bytes.size()) - 1);
        const int n = std::uniform_int_distribution<int>(1, most)(m_rng);
        std::uniform_int_distribution<int> pos(1, int(bytes.size()) - 1);
        while (cuts.size() < n) {
            const int c = pos(m_rng);
            if (!cuts.contains(c)) cuts.append(c);
        }
        std::sort(cuts.begin(), cuts.end());
    }
    QList<QByteArray> pieces;
    int from = 0;
    for (int c : cuts) {
        pieces.append(bytes.mid(from, c - from));
        from = c;
    }
    pieces.append(bytes.mid(from));
    return pieces;
}
