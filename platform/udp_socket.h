// The system's UDP sockets behind one interface: Berkeley sockets on Linux,
// Winsock 2 on Windows. Everything above this file (the device library, the
// terminal simulator) is written once against it.
#pragma once

#include "ipv4.h"

#if !defined(_WIN32)
#include <poll.h>
#endif

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vyr::platform {

#if defined(_WIN32)
using SocketHandle = SOCKET;
inline const SocketHandle kNoSocket = INVALID_SOCKET;
#else
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
#endif

// Starts the system's socket library once per process (WSAStartup on
// Windows); false when it cannot start. Every function below calls it.
bool startSockets();

// A non-blocking UDP socket that child processes do not inherit; on Windows an
// ICMP "port unreachable" does not fail its next receive. kNoSocket with
// `error` set on failure.
SocketHandle openUdpSocket(std::string& error);
void closeSocket(SocketHandle socket);

// setsockopt with an int value; false on failure.
bool setSocketOption(SocketHandle socket, int level, int option, int value);
// Binds to address:port (host order); false with `error` set, saying when the
// machine does not own the address.
bool bindSocket(SocketHandle socket, std::uint32_t address, std::uint16_t port, std::string& error);

// The last socket call's failure as text: "what: reason".
std::string socketFailure(const std::string& what);

enum class SendResult {
    Sent,
    // The system had no room for it now (a full send buffer): lost, as on the wire.
    Lost,
    Refused, // the system will not send there (no route, not permitted)
};
SendResult sendDatagram(SocketHandle socket, const sockaddr_in& to, std::span<const std::uint8_t> datagram);

struct Received {
    // The datagram's size; larger than the buffer when it did not fit (its
    // real size where the system says it, else one more than the buffer).
    std::size_t size = 0;
    sockaddr_in from{};
    // The address the datagram was sent to (host order), on a socket that
    // asked for it with askForDestination.
    std::optional<std::uint32_t> destination;
};
// Takes one waiting datagram; nullopt when none waits (or on an error, which
// for UDP only reports an earlier datagram's fate).
std::optional<Received> receiveDatagram(SocketHandle socket, std::span<std::uint8_t> buffer);
// Makes receiveDatagram report each datagram's destination address (IP_PKTINFO).
bool askForDestination(SocketHandle socket);

// poll() over sockets (WSAPoll on Windows), with the same pollfd entries.
// Returns the count of ready entries, 0 on timeout, -1 on failure; an
// interrupted wait counts as a timeout. timeoutMs < 0 waits without limit.
int pollSockets(pollfd* entries, std::size_t count, int timeoutMs);

// Wakes a thread out of pollSockets: a pipe on Linux, a loopback socket
// talking to itself on Windows (WSAPoll takes sockets only). waitHandle()
// goes into the poll set with POLLIN.
class WakeSignal {
public:
    WakeSignal() = default;
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    bool open(std::string& error);
    SocketHandle waitHandle() const { return read_; }
    // Safe from a signal handler or another thread; a wake-up already pending is enough.
    void wake() const;
    void drain() const;

private:
    SocketHandle read_ = kNoSocket;
    SocketHandle write_ = kNoSocket;
};

} // namespace vyr::platform
