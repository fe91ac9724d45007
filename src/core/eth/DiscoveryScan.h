#pragma once

#include "core/eth/GatewayProtocol.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The bookkeeping of one gateway scan, without the socket or the waits. The caller sends the
// discovery message, then for reply k = 1, 2, ... waits waitSeconds() and feeds either the
// datagram or the failure of the wait, until finished().
class DiscoveryScan
{
public:
    enum Outcome { Accepted, Ignored, Ended };

    int waitSeconds() const;
    // One received datagram. Accepted means a record was added (clear the message bar).
    Outcome onReply(const QByteArray &datagram);
    // A failed wait or receive (time-out, stopped, the platform's error).
    void onFailure(const EthError &error);

    bool finished() const { return m_finished; }
    const QList<GatewayRecord> &records() const { return m_records; }
    // Why reply 1 failed; None when it came. The scan's outcome: this failure, else success
    // when records were collected, else nothing to report.
    const EthError &firstFailure() const { return m_firstFailure; }

private:
    QList<GatewayRecord> m_records;
    EthError m_firstFailure;
    int m_replyIndex = 1; // the reply being awaited or handled
    bool m_finished = false;
};
