// Winsock 2 (Windows).
#include "udp_socket.h"

#include "utf8_text.h"

#include <mswsock.h>
#include <windows.h>

#include <cstring>
#include <mutex>

#ifndef SIO_UDP_CONNRESET
// A fallback for Windows headers that do not define this control code.
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace vyr::platform {

namespace {

// WSARecvMsg is not called by linking to it but through a pointer that Winsock hands out for a
// socket.
LPFN_WSARECVMSG recvMsgFunction(SocketHandle socket)
{
    // The same function for every socket of the process: asked for once.
    static LPFN_WSARECVMSG function = nullptr;
    static std::once_flag once;
    // Threads that arrive during the first lookup wait until it is finished. If the lookup fails
    // the pointer stays null, and receiveDatagram then returns nullopt.
    std::call_once(once, [socket] {
        GUID id = WSAID_WSARECVMSG;
        DWORD bytes = 0;
        if (WSAIoctl(socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function, sizeof function,
                     &bytes, nullptr, nullptr) != 0)
            function = nullptr;
    });
    return function;
}

} // namespace

bool startSockets()
{
    // The initialiser of a local static runs once, even when several threads call together, and
    // later calls get the stored result, a failure included.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

SocketHandle openUdpSocket(std::string& error)
{
    if (!startSockets()) {
        error = "cannot start Windows Sockets";
        return kNoSocket;
    }
    // Winsock has no creation flags in this call for what Linux sets in one step, so inheritance
    // and blocking mode are changed afterwards. A failure to make the socket non-blocking closes
    // it again, as the caller gets no handle to close.
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        error = socketFailure("cannot open a UDP socket");
        return kNoSocket;
    }
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    u_long on = 1;
    if (ioctlsocket(s, FIONBIO, &on) != 0) {
        error = socketFailure("cannot make a socket non-blocking");
        closesocket(s);
        return kNoSocket;
    }
    // Without this, an ICMP "port unreachable" for one datagram makes the
    // socket's next receive fail with WSAECONNRESET.
    BOOL report = FALSE;
    DWORD bytes = 0;
    (void)WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &bytes, nullptr, nullptr);
    return s;
}

void closeSocket(SocketHandle socket)
{
    if (socket != kNoSocket)
        closesocket(socket);
}

bool setSocketOption(SocketHandle socket, int level, int option, int value)
{
    // The option is handed over as the four bytes of a DWORD, the size Winsock expects for integer
    // options.
    const DWORD v = static_cast<DWORD>(value);
    return setsockopt(socket, level, option, reinterpret_cast<const char*>(&v), sizeof v) == 0;
}

bool bindSocket(SocketHandle socket, std::uint32_t address, std::uint16_t port, std::string& error)
{
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(address);
    at.sin_port = htons(port);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0)
        return true;
    // Read before the calls below, which may change the thread's last error.
    const bool notOurs = WSAGetLastError() == WSAEADDRNOTAVAIL;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &at.sin_addr, text, sizeof text);
    error = socketFailure(std::string("cannot bind ") + text + ":" + std::to_string(port));
    if (notOurs)
        error += " (this machine does not own that address)";
    return false;
}

std::string socketFailure(const std::string& what)
{
    // Must run right after the failed call on the same thread, since Winsock keeps only the last
    // error for each thread.
    return what + ": " + systemErrorText(static_cast<unsigned long>(WSAGetLastError()));
}

SendResult sendDatagram(SocketHandle socket, const sockaddr_in& to, std::span<const std::uint8_t> datagram)
{
    const int sent = ::sendto(socket, reinterpret_cast<const char*>(datagram.data()),
                              static_cast<int>(datagram.size()), 0, reinterpret_cast<const sockaddr*>(&to),
                              sizeof to);
    if (sent == static_cast<int>(datagram.size()))
        return SendResult::Sent;
    // Winsock returns SOCKET_ERROR and keeps the reason apart, so it is fetched before anything
    // else can replace it. A full buffer becomes Lost and every other error Refused.
    const int error = WSAGetLastError();
    if (sent == SOCKET_ERROR && (error == WSAEWOULDBLOCK || error == WSAENOBUFS))
        return SendResult::Lost;
    return SendResult::Refused;
}

std::optional<Received> receiveDatagram(SocketHandle socket, std::span<std::uint8_t> buffer)
{
    const LPFN_WSARECVMSG recvMsg = recvMsgFunction(socket);
    if (recvMsg == nullptr)
        return std::nullopt;
    Received r;
    WSABUF data{static_cast<ULONG>(buffer.size()), reinterpret_cast<char*>(buffer.data())};
    // Room for one IP_PKTINFO message, which comes only after askForDestination; without it
    // destination stays empty.
    alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))];
    WSAMSG msg{};
    msg.name = reinterpret_cast<sockaddr*>(&r.from);
    msg.namelen = sizeof r.from;
    msg.lpBuffers = &data;
    msg.dwBufferCount = 1;
    msg.Control = WSABUF{sizeof control, control};
    DWORD size = 0;
    if (recvMsg(socket, &msg, &size, nullptr, nullptr) != 0) {
        // A datagram larger than the buffer: Windows does not say its size.
        if (WSAGetLastError() != WSAEMSGSIZE)
            return std::nullopt;
        // WSAEMSGSIZE still means that a datagram was taken and the buffer filled. One more than
        // the buffer marks it as too long: a 1500-byte buffer gives 1501. Callers must therefore
        // compare size with their buffer before reading.
        size = static_cast<DWORD>(buffer.size() + 1);
    }
    // Only a complete IPv4 sender address is accepted, the same rule as on Linux.
    if (msg.namelen != sizeof r.from || r.from.sin_family != AF_INET)
        return std::nullopt;
    r.size = size;
    for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&msg); c; c = WSA_CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            IN_PKTINFO info{};
            // Copied out so that the structure is read from aligned storage.
            std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
            r.destination = ntohl(info.ipi_addr.s_addr);
        }
    return r;
}

bool askForDestination(SocketHandle socket)
{
    return setSocketOption(socket, IPPROTO_IP, IP_PKTINFO, 1);
}

int pollSockets(pollfd* entries, std::size_t count, int timeoutMs)
{
    // WSAPoll's results already fit the interface: a count, 0 on timeout and SOCKET_ERROR, which
    // is -1. No signal interrupts it, so there is no case to turn into a timeout.
    return WSAPoll(entries, static_cast<ULONG>(count), timeoutMs);
}

WakeSignal::~WakeSignal()
{
    closeSocket(read_);
    closeSocket(write_);
}

bool WakeSignal::open(std::string& error)
{
    // Two loopback sockets: write_ is connected to read_, and a byte sent
    // makes read_ readable in WSAPoll.
    read_ = openUdpSocket(error);
    // Each early return leaves the sockets opened so far in the members, and the destructor closes
    // them.
    if (read_ == kNoSocket)
        return false;
    write_ = openUdpSocket(error);
    if (write_ == kNoSocket)
        return false;
    // Port 0 lets the system pick a free port, which getsockname reads back for the connect below.
    // INADDR_LOOPBACK is in host order, as bindSocket expects.
    if (!bindSocket(read_, INADDR_LOOPBACK, 0, error))
        return false;
    sockaddr_in at{};
    int size = sizeof at;
    // Connecting write_ fixes its destination, so wake() can use send() without an address.
    if (getsockname(read_, reinterpret_cast<sockaddr*>(&at), &size) != 0 ||
        ::connect(write_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        error = socketFailure("cannot make the wake-up socket");
        return false;
    }
    return true;
}

void WakeSignal::wake() const
{
    const char one = 1;
    // A full queue already holds a wake-up; nothing is lost when this send fails.
    (void)::send(write_, &one, 1, 0);
}

void WakeSignal::drain() const
{
    char sink[64];
    // Each wake-up is a datagram of one byte and each recv takes one of them. The socket is
    // non-blocking, so the loop ends with an error once the queue is empty.
    while (::recv(read_, sink, sizeof sink, 0) > 0) {
    }
}

} // namespace vyr::platform
