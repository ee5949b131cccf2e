// A UDP socket of the library (ephemeral port, broadcasts allowed): the
// receiver thread's, with a pipe that wakes it out of its wait, or one
// blocking call's own (CallSocket).
#pragma once

#include "udp_socket.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <memory>
#include <string>
#include <vector>

namespace vyr::sdk {

// The address in a dotted-quad text as inet_pton reads it (exactly four
// decimal parts, nothing else); nullopt for any other text. Reads at most 16
// bytes of `text`, so an unterminated buffer is never over-read.
std::optional<in_addr> parseDottedQuad(const char* text);

class UdpEndpoint {
public:
    UdpEndpoint() = default;
    ~UdpEndpoint();
    UdpEndpoint(const UdpEndpoint&) = delete;
    UdpEndpoint& operator=(const UdpEndpoint&) = delete;

    enum class Use {
        Searches, // the receiver thread's: a large receive queue and a wake signal
        OneCall,  // one blocking call's own: waited on by the caller, no wake signal
    };
    // Opens the socket (and the wake signal); false with the system's reason in `error`.
    bool open(std::string& error, Use use = Use::Searches);

    using SendResult = platform::SendResult;
    // Sends one datagram to address:port.
    SendResult sendTo(in_addr address, std::uint16_t port, std::span<const std::uint8_t> datagram) const;

    using Received = platform::Received;
    enum class WaitResult { Datagram, Woken, TimedOut, Error };

    // Waits for a datagram or a wake-up, at most `timeout` (negative: no limit).
    WaitResult wait(std::chrono::milliseconds timeout) const;
    // Takes one datagram if one is waiting.
    std::optional<Received> receive(std::span<std::uint8_t> buffer) const;
    // Makes a wait() in another thread return Woken.
    void wake() const;
    // Clears pending wake-ups.
    void drainWakes() const;

private:
    platform::SocketHandle socket_ = platform::kNoSocket;
    std::unique_ptr<platform::WakeSignal> wakes_;
};

// The socket a blocking call sends and receives on, in the calling thread, with
// a receive buffer. Opening a socket and a buffer costs more than the round
// trip to a terminal on the same network, so each thread keeps the ones its
// calls gave back (in the Windows DLL the process keeps them for all its
// threads: udp_endpoint.cpp says why) and the next call takes them again; a call made while
// another is under way on the same thread gets a second one. Every call still
// has its socket to itself: datagrams to a silent address, waiting in the
// system for address resolution, are charged to the thread that sent them and
// never take the room of calls from other threads. A late answer to an earlier
// call may still arrive on a reused socket; the caller's txid check drops it.
class CallSocket {
public:
    CallSocket();
    ~CallSocket();
    CallSocket(const CallSocket&) = delete;
    CallSocket& operator=(const CallSocket&) = delete;

    // False when no socket could be opened; `error` says why.
    bool ready() const { return parts_ != nullptr; }
    const std::string& error() const { return error_; }
    const UdpEndpoint& endpoint() const { return parts_->endpoint; }
    std::span<std::uint8_t> buffer() { return parts_->buffer; }

    struct Parts {
        UdpEndpoint endpoint;
        std::vector<std::uint8_t> buffer;
    };

private:
    std::unique_ptr<Parts> parts_;
    std::string error_;
};

} // namespace vyr::sdk
