/*
 * Turns ReplayEngine into a send source. open reads one frame ahead, begin fixes time zero, and
 * collectDue hands out each read-ahead frame whose due time has passed, reading the next one after
 * each.
 */
#include "core/replay/ReplaySource.h"

bool ReplaySource::open(const QString &path, const ReplayEngine::Options &options,
                        std::function<bool(const CanFrame &)> keep)
{
    m_keep = std::move(keep);
    m_error = {};
    m_read = 0;
    m_startNs = -1;
    m_nextDue = -1;
    if (!m_engine.open(path, options)) {
        m_error = m_engine.error();
        return false;
    }
    readAhead();
    return m_nextDue >= 0;
}

void ReplaySource::readAhead()
{
    const ReplayEngine::Step s = m_engine.next(m_next, &m_nextDue);
    // A due time of -1 marks the end of the frames or an error, and nextDueNs then reports -1.
    if (s != ReplayEngine::Frame) m_nextDue = -1;
    if (s == ReplayEngine::Error) m_error = m_engine.error();
}

void ReplaySource::begin(qint64 nowNs)
{
    m_startNs = nowNs;
}

void ReplaySource::collectDue(qint64 nowNs, std::vector<TxDue> &out)
{
    const qint64 t = nowNs - m_startNs.load();
    size_t taken = 0;
    // At most kMaxPerWrite frames are taken per call, and the rest wait for the next call. Frames
    // that keep refuses still count toward that limit and toward m_read.
    while (m_nextDue >= 0 && m_nextDue <= t && taken < kMaxPerWrite) {
        if (!m_keep || m_keep(m_next)) {
            TxDue d;
            d.frame = m_next;
            d.frame.dir = CanFrame::Tx;
            d.frame.channel = 0;
            out.push_back(d);
        }
        ++taken;
        ++m_read;
        readAhead();
    }
}

qint64 ReplaySource::nextDueNs() const
{
    return m_nextDue < 0 || m_error ? -1 : m_startNs.load() + m_nextDue;
}
