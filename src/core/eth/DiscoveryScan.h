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
    // A failed wait or receive ("等待回复超时!", "用户按了ESC键!", the platform's text).
    void onFailure(const QString &text);

    bool finished() const { return m_finished; }
    const QList<GatewayRecord> &records() const { return m_records; }
    // The message after the scan: the failure text when reply 1 failed, else
    // "刷新设备列表OK!" when records were collected, else empty (the bar keeps its text).
    QString resultMessage() const;

private:
    QList<GatewayRecord> m_records;
    QString m_firstFailure;
    int m_replyIndex = 1; // the reply being awaited or handled
    bool m_finished = false;
};
