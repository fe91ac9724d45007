#pragma once

// Between UdpSocket.cpp, which does what every system does alike (addresses, options, the
// error plumbing), and the per-system files, which make the calls that differ: the system's
// socket declarations and the two things each system spells its own way.
#include "platform/UdpSocket.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace udp_calls
{

#if defined(Q_OS_WIN)
using Handle = SOCKET;
#else
using Handle = int;
#endif

// Per system: the handle of a stored descriptor (-1 for none), and the code of the socket
// call that failed last on this thread.
Handle handleOf(qintptr fd);
int lastError();

// Shared. fail() leaves socketErrorText(code) in 'error' (when given) and returns false.
bool fail(QString *error, int code);
sockaddr_in sockAddr(quint32 address, quint16 port); // host byte order in
// Dotted IPv4 text, empty for "0.0.0.0"; false when the text is no address.
bool toSockAddr(const QString &address, quint16 port, sockaddr_in *sa);

} // namespace udp_calls
