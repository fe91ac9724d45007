/*
 * Sends ICMP echo requests through the Windows ICMP helper API and counts the replies that come
 * from the target and carry the payload back. icmpEcho parses both addresses, fails early when a
 * source is given but IcmpSendEcho2Ex cannot be found, and opens an ICMP handle that IcmpHandle
 * owns. It then sends each request synchronously, with a one-second time-out, into a single reply
 * buffer reused for every request. sendEcho2Ex resolves that function once and caches it in a
 * function-local static.
 */
#include "platform/IcmpEcho.h"

#include "platform/UdpSocket.h"
#include "platform/WinError.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <cstring>
#include <vector>

namespace
{

constexpr DWORD kReplyTimeoutMs = 1000; // per request
constexpr int kPayloadSize = 32;

// Writes the address in network byte order; 'out' is left untouched on failure.
bool parseIpv4(const QString &text, IPAddr *out)
{
    in_addr a{};
    if (inet_pton(AF_INET, text.toLatin1().constData(), &a) != 1) return false;
    *out = a.s_addr;
    return true;
}

// Sending from a chosen address needs IcmpSendEcho2Ex (Vista on), which MinGW's icmpapi.h does
// not declare: looked up in iphlpapi.dll.
using SendEcho2Ex = DWORD(WINAPI *)(HANDLE, HANDLE, PVOID, PVOID, IPAddr, IPAddr, LPVOID, WORD,
                                    PIP_OPTION_INFORMATION, LPVOID, DWORD, DWORD);
SendEcho2Ex sendEcho2Ex()
{
    // The lambda runs only on the first call, so GetProcAddress is not repeated for each request.
    // The result is null when iphlpapi.dll is not loaded in the process or lacks the export.
    static const SendEcho2Ex f = [] {
        const HMODULE lib = GetModuleHandleW(L"iphlpapi.dll");
        return lib ? reinterpret_cast<SendEcho2Ex>(
                         reinterpret_cast<void (*)()>(GetProcAddress(lib, "IcmpSendEcho2Ex")))
                   : SendEcho2Ex(nullptr);
    }();
    return f;
}

class IcmpHandle
{
public:
    IcmpHandle() : m_h(IcmpCreateFile()) {}
    ~IcmpHandle()
    {
        if (m_h != INVALID_HANDLE_VALUE) IcmpCloseHandle(m_h);
    }
    IcmpHandle(const IcmpHandle &) = delete;
    IcmpHandle &operator=(const IcmpHandle &) = delete;
    HANDLE get() const { return m_h; }

private:
    HANDLE m_h;
};

} // namespace

IcmpEchoResult icmpEcho(const QString &target, int count, const QString &source)
{
    IcmpEchoResult result;
    IPAddr to = 0;
    if (!parseIpv4(target, &to)) {
        result.error = socketErrorText(WSAEINVAL);
        return result;
    }
    IPAddr from = INADDR_ANY;
    const bool fromGiven = !source.isEmpty() && source != QLatin1String("0.0.0.0");
    if (fromGiven && !parseIpv4(source, &from)) {
        result.error = socketErrorText(WSAEINVAL);
        return result;
    }
    if (fromGiven && !sendEcho2Ex()) {
        result.error = windowsErrorText(ERROR_PROC_NOT_FOUND);
        return result;
    }
    IcmpHandle icmp;
    if (icmp.get() == INVALID_HANDLE_VALUE) {
        result.error = windowsErrorText(GetLastError());
        return result;
    }

    char payload[kPayloadSize];
    for (int i = 0; i < kPayloadSize; ++i)
        payload[i] = char(0x20 + i);
    // The reply buffer holds one reply, its payload and room for an ICMP error.
    std::vector<char> reply(sizeof(ICMP_ECHO_REPLY) + kPayloadSize + 8 + 64);

    QString lastSendError;
    int sent = 0;
    for (int seq = 1; seq <= count; ++seq) {
        // Both calls block until a reply arrives or the time-out passes; they return the number of
        // replies in the buffer, or 0 with the cause in GetLastError.
        const DWORD n = fromGiven
                            ? sendEcho2Ex()(icmp.get(), nullptr, nullptr, nullptr, from, to,
                                            payload, kPayloadSize, nullptr, reply.data(),
                                            DWORD(reply.size()), kReplyTimeoutMs)
                            : IcmpSendEcho(icmp.get(), to, payload, kPayloadSize, nullptr,
                                           reply.data(), DWORD(reply.size()), kReplyTimeoutMs);
        if (n == 0) {
            const DWORD code = GetLastError();
            // A time-out is a missing reply, not a failure to send.
            if (code != IP_REQ_TIMED_OUT && code != ERROR_TIMEOUT)
                lastSendError = windowsErrorText(code);
            else
                ++sent;
            continue;
        }
        ++sent;
        const auto *r = reinterpret_cast<const ICMP_ECHO_REPLY *>(reply.data());
        // A reply counts only if it succeeded, came from the target and echoed all 32 bytes
        // unchanged; an ICMP error from a router fails the status or address test.
        if (r->Status == IP_SUCCESS && r->Address == to && r->DataSize == kPayloadSize &&
            std::memcmp(r->Data, payload, kPayloadSize) == 0)
            ++result.replies;
    }
    // Timed-out requests count as sent, so error is set only when every request failed to go out.
    if (sent == 0 && !lastSendError.isEmpty()) result.error = lastSendError;
    result.ok = result.replies > 0;
    return result;
}
