#pragma once

#include <QString>

struct IcmpEchoResult {
    bool ok = false; // at least one reply came
    int replies = 0;
    QString error; // set when the facility itself failed (no socket, bad address, ...)
};

// Sends 'count' ICMP echo requests to 'target', one after the other, from 'source' (empty or
// "0.0.0.0": any local address). Each request waits up to 1000 ms for its reply. Linux: an ICMP
// datagram socket where the system allows it, else a raw socket; Windows: IcmpSendEcho.
// Blocks the calling thread.
IcmpEchoResult icmpEcho(const QString &target, int count, const QString &source = QString());
