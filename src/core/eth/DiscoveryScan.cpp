/*
 * Keeps the state of one gateway scan: each datagram is decoded, checked for a proper ending and
 * parsed into a record. The first failure, from a bad datagram or a failed wait, ends the scan,
 * and only one met while reply 1 is awaited is kept.
 */
#include "core/eth/DiscoveryScan.h"

int DiscoveryScan::waitSeconds() const
{
    return m_replyIndex == 1 ? GatewayProto::kDiscoveryFirstWaitS
                             : GatewayProto::kDiscoveryNextWaitS;
}

DiscoveryScan::Outcome DiscoveryScan::onReply(const QByteArray &datagram)
{
    if (m_finished) return Ended;
    QString text;
    EthError failure;
    if (!decodeGatewayReply(datagram, &text, &failure) || !checkReplyEnd(text, &failure)) {
        onFailure(failure);
        return Ended;
    }
    // Counted before parsing, so a reply that yields no record still moves the scan onto
    // kDiscoveryNextWaitS.
    ++m_replyIndex;
    GatewayRecord record = parseDiscoveryReply(text);
    if (record.isEmpty()) return Ignored;
    m_records.append(std::move(record));
    return Accepted;
}

void DiscoveryScan::onFailure(const EthError &error)
{
    if (m_finished) return;
    m_finished = true;
    // Later failures are the normal end: the one-second wait after the last gateway.
    if (m_replyIndex == 1) m_firstFailure = error;
}
