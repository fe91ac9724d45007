#pragma once

#include "core/ErrorValue.h"

// Why a step of the Ethernet gateway's management, discovery, send or firmware upload failed,
// or what its input lacks. 'text' as listed.
enum class EthErrc {
    None,
    System,       // text: the system's error text
    WaitTimedOut, // no reply within the wait
    WaitStopped,  // text: what the caller's stop hook returned
    BindFailed,   // the socket could not be bound as asked
    SendTimedOut, // the socket would block
    ReplyNotUtf8, // text: the decoder's description of the first bad byte
    ReplyBadEnd,  // text: the reply, which holds none of "OK", "SUCC", "END"
    IpInvalid,
    IpEmptyOrInvalid,
    MaskInvalid,
    GatewayInvalid,
    DnsInvalid,
    NameInvalid, // not a valid name for the LED message (the message goes without it)
    NameEmpty,
    NameIllegalChars,
    TftpReplyShort,    // n1: the datagram's size
    TftpTooManyBlocks, // the file needs more than 65535 blocks
    TftpErrorPacket,   // n1: the block number, text: the peer's message as sent
    TftpUserAborted,
};

using EthError = ErrorValue<EthErrc>;

inline EthError ethSystemError(const QString &text)
{
    return EthError{EthErrc::System, 0, 0, 0, text};
}
