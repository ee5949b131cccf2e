// The few socket calls the benchmarks make themselves (an echo, a plain
// datagram exchange), written once for Berkeley sockets and Winsock 2: the
// benchmark that is built for Windows too runs the same code on both.
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace vyr::bench {

#if defined(_WIN32)
using Socket = SOCKET;
inline const Socket kNoSocket = INVALID_SOCKET;
using AddressSize = int;
// Winsock starts once per process before the first socket.
inline bool startSockets()
{
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}
inline void closeSocket(Socket s)
{
    closesocket(s);
}
inline int pollSockets(pollfd* entries, unsigned count, int timeoutMs)
{
    return WSAPoll(entries, count, timeoutMs);
}
inline void setReceiveTimeout(Socket s, int ms)
{
    const DWORD limit = static_cast<DWORD>(ms);
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
}
#else
using Socket = int;
inline constexpr Socket kNoSocket = -1;
using AddressSize = socklen_t;
inline bool startSockets()
{
    return true;
}
inline void closeSocket(Socket s)
{
    close(s);
}
inline int pollSockets(pollfd* entries, unsigned count, int timeoutMs)
{
    return poll(entries, count, timeoutMs);
}
inline void setReceiveTimeout(Socket s, int ms)
{
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}
#endif

} // namespace vyr::bench
