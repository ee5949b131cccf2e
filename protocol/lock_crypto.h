// The cryptography of locked terminals, all of it from libsodium: the key a
// password gives for one terminal, the password-authenticated key exchange
// that opens a session, and the sealing of the session's datagrams.
// docs/protocol.md ("Locked terminals") describes every byte.
#pragma once

#include "wire.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vyr::lock {

// Initialises libsodium once; false when it cannot run on this machine.
bool cryptoReady();

// A 32-byte secret that is wiped when it goes.
struct Key {
    std::array<std::uint8_t, 32> bytes{};
    Key() = default;
    Key(const Key&) = default;
    Key& operator=(const Key&) = default;
    ~Key();
    bool operator==(const Key& other) const; // in constant time
};

// Bytes in memory that is locked against swapping where the system allows it,
// guarded, and wiped on release. Move-only.
class SecretBuffer {
public:
    SecretBuffer() = default;
    explicit SecretBuffer(std::string_view text);
    ~SecretBuffer();
    SecretBuffer(SecretBuffer&& other) noexcept;
    SecretBuffer& operator=(SecretBuffer&& other) noexcept;
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;
    std::string_view view() const;
    bool empty() const { return size_ == 0; }

private:
    void release();
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

// The cost of the password's key derivation (Argon2id), the same on every
// workstation and terminal: a terminal stores only the result.
inline constexpr unsigned long long kPasswordOpsLimit = 2;            // passes
inline constexpr std::size_t kPasswordMemLimit = 64ull * 1024 * 1024; // bytes
inline constexpr std::size_t kMaxPasswordSize = 255;

// The 16-byte salt of a terminal's password key, from its identity.
std::array<std::uint8_t, 16> passwordSalt(const wire::Identity& identity);

// Argon2id of the password salted with the terminal's identity; nullopt when
// the system lacks the memory. The key an open terminal speaks sessions with
// is openKey(): 32 zero bytes.
std::optional<Key> passwordKey(std::string_view password, const wire::Identity& identity);
Key openKey();

// A setup code as the terminal and the workstation compare it: dashes and
// spaces dropped, ASCII letters in upper case; nullopt when nothing is left,
// or more than kMaxSetupCodeSize characters.
inline constexpr std::size_t kMaxSetupCodeSize = 64;
std::optional<SecretBuffer> normalSetupCode(std::string_view typed);
// The key an open terminal speaks scheme 2 with: BLAKE2b (32 bytes) of
// "VYRK setup key 1" || identity || the normal setup code. The code is
// random (about 100 bits on a factory label), so no memory-hard derivation is
// needed, and the exchange lets nobody test guesses of it offline.
Key setupKey(std::string_view normalCode, const wire::Identity& identity);
// A new setup code as a factory prints it: 20 characters from an alphabet of
// 32 (no 0, O, 1 or I), in groups of four: "K7QX-M2PA-...".
SecretBuffer newSetupCode();

// The keys of one session. `resume` is never used in the session itself: it
// makes the proof a workstation shows with its next HELLO to that terminal.
struct SessionKeys {
    Key confirmWorkstation, confirmTerminal, toTerminal, toWorkstation, resume;
};

// The workstation's half of the exchange.
class ClientHandshake {
public:
    // `scheme` is wire::kLockScheme (a password's key, or the open key) or
    // wire::kSetupScheme (the setup code's key); the exchange is the same.
    ClientHandshake(const Key& passwordKey, const wire::Identity& identity,
                    std::uint8_t scheme = wire::kLockScheme);
    ~ClientHandshake();
    ClientHandshake(const ClientHandshake&) = delete;
    ClientHandshake& operator=(const ClientHandshake&) = delete;

    const wire::Hello& hello() const { return hello_; }
    // With the terminal's HELLO_REPLY (status 0): the session keys, or nullopt
    // when its point is no valid group element.
    std::optional<SessionKeys> finish(const wire::HelloReply& reply) const;

private:
    wire::Hello hello_;
    std::array<std::uint8_t, 32> scalar_{};
};

// The terminal's half: the reply's point and the session keys for a HELLO,
// or nullopt when the HELLO's point is no valid group element or is the
// identity element (refused before any scalar is tried: none could help).
struct ServerHalf {
    wire::Point point{};
    SessionKeys keys;
};
std::optional<ServerHalf> answerHello(const Key& passwordKey, const wire::Hello& hello,
                                      wire::SessionId session);

// The proofs each side sends: tags over both points.
wire::Tag workstationTag(const SessionKeys& keys, const wire::Point& hello, const wire::Point& reply);
wire::Tag terminalTag(const SessionKeys& keys, const wire::Point& hello, const wire::Point& reply);
bool tagMatches(const wire::Tag& a, const wire::Tag& b); // constant time

// A sealed request or answer carrying `inner` (a whole plain datagram). The
// type is SealedRequest or SealedAnswer.
std::vector<std::uint8_t> seal(const Key& key, wire::MsgType type, std::uint32_t txid,
                               wire::SessionId session, std::uint64_t seq,
                               std::span<const std::uint8_t> inner);
// The inner datagram of a sealed datagram (already checked by wire::decode),
// or nullopt when it does not open under `key`.
std::optional<std::vector<std::uint8_t>> open(const Key& key, std::span<const std::uint8_t> sealedDatagram);

// The proof of a resumption token: HMAC-SHA-256 keyed with the session's
// resume key over the HELLO's identity, nonce and point.
wire::Tag resumeProof(const Key& resumeKey, const wire::Hello& hello);

// A HELLO cookie: BLAKE2b keyed with the terminal's secret of this boot over
// the sender's address, a time slot, and the HELLO's identity, nonce and
// point. Only a host that receives at the address can send it back.
wire::Tag helloCookie(const Key& secret, std::uint32_t address, std::uint64_t slot, const wire::Hello& hello);

// Whether a point is a valid group element other than the identity element.
bool usablePoint(const wire::Point& point);

// A random key (a terminal's secret of one boot).
Key randomKey();

// A random session id, non-zero.
wire::SessionId randomSessionId();

} // namespace vyr::lock
