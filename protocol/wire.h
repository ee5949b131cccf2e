// The terminal protocol's datagrams: building them and checking them.
// docs/protocol.md is the reference; this is the one place that encodes it.
#pragma once

#include "korv_sdk.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace vyr::wire {

inline constexpr std::uint32_t kMagic = 0x4B525956; // "VYRK" on the wire
inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::uint16_t kTerminalPort = 28620;
inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::size_t kIdentitySize = 16;
inline constexpr std::size_t kProbePadding = 240; // DISCOVER and QUERY payload
inline constexpr std::size_t kCustomRequestMinDatagram = 6848;
inline constexpr std::size_t kMaxRequestText = KORV_CUSTOM_TEXT_SIZE - 1; // 20479
inline constexpr std::size_t kMaxReplyText = KORV_CUSTOM_TEXT_SIZE;       // 20480
inline constexpr std::size_t kAmplificationFactor = 3;
// The largest plain datagram of the protocol (a CUSTOM with the longest request).
inline constexpr std::size_t kMaxDatagramSize = kHeaderSize + kIdentitySize + 4 + kMaxRequestText; // 20515

// ---- locked terminals ----
inline constexpr std::size_t kPointSize = 32;      // a ristretto255 group element
inline constexpr std::size_t kNonceSize = 16;      // the workstation's random value in HELLO
inline constexpr std::size_t kTagSize = 32;        // HMAC-SHA-256
inline constexpr std::size_t kVerifierSize = 32;   // the key derived from a password
inline constexpr std::size_t kSealOverhead = 16;   // the AEAD's authentication tag
inline constexpr std::size_t kSealedFixed = 8 + 8; // session id, sequence number
// A sealed message carries one plain datagram, the largest included.
inline constexpr std::size_t kMaxSealedDatagram =
    kHeaderSize + kSealedFixed + kMaxDatagramSize + kSealOverhead;
// The lock exchanges a terminal or library speaks, one bit each; bit 0 is the
// one this page describes.
inline constexpr std::uint8_t kLockScheme = 1;
inline constexpr std::uint8_t kLockSchemes = 1u << (kLockScheme - 1);
// Not a scheme: a terminal that sets this bit of its schemes takes HELLO_EXT
// and may answer a HELLO with HELLO_RETRY (cookies and resumption tokens).
inline constexpr std::uint8_t kHelloExtBit = 0x80;
// Scheme 2: the same exchange keyed with the terminal's setup code (the label
// printed on the unit), spoken by an open terminal that has one, so that a
// first password can be set without a host in between learning it.
inline constexpr std::uint8_t kSetupScheme = 2;
inline constexpr std::uint8_t kSetupSchemeBit = 1u << (kSetupScheme - 1);
// A receive buffer of this size takes every valid datagram whole.
inline constexpr std::size_t kMaxAnyDatagram = kMaxSealedDatagram; // 20555

enum class MsgType : std::uint8_t {
    Discover = 1,
    Device = 2,
    Query = 3,
    Config = 5,
    ConfigAck = 6,
    Custom = 7,
    CustomReply = 8,
    LockedDevice = 9,
    Hello = 10,
    HelloReply = 11,
    Confirm = 12,
    Confirmed = 13,
    SealedRequest = 14,
    SealedAnswer = 15,
    SessionEnd = 16,
    SetPassword = 17, // travels only inside a sealed request
    HelloExt = 18,    // HELLO with a cookie and a resumption token
    HelloRetry = 19,  // a terminal's answer to a HELLO: send it again with this cookie
};

enum Status : std::int32_t {
    kStatusOk = 0,
    kStatusMalformed = 1,
    kStatusWrongTerminal = 2,
    kStatusTooLarge = 3,
    kStatusFailed = 4,
    kStatusLocked = 5,        // a locked terminal takes this only in a session
    kStatusWrongPassword = 6, // the proof of the password did not verify
    kStatusSchemeUnknown = 7, // HELLO named a lock exchange the terminal does not speak
    kStatusNoSession = 8,     // no such session (never made, ended or expired)
    kStatusWait = 9,          // too many wrong passwords from this address lately
};

using Identity = std::array<std::uint8_t, kIdentitySize>;

struct Discover {};
struct Query {};
struct Device {
    Identity identity{};
    DevInfo info{}; // iNo travels as 0
};
struct Config {
    Identity target{};
    std::int32_t cmdType = 0;
    std::vector<std::uint8_t> section; // exactly sectionSize(cmdType) bytes
};
struct ConfigAck {
    std::int32_t status = kStatusOk;
};
struct Custom {
    Identity target{};
    std::string text; // at most kMaxRequestText bytes, no zero byte
};
struct CustomReply {
    std::int32_t status = kStatusOk;
    std::string text; // at most kMaxReplyText bytes
};

using Point = std::array<std::uint8_t, kPointSize>;
using Tag = std::array<std::uint8_t, kTagSize>;
using Nonce = std::array<std::uint8_t, kNonceSize>;
using SessionId = std::uint64_t;

// A locked terminal's answer to DISCOVER and QUERY: the record with its secret
// fields (station and access-point Wi-Fi password, dial-up password) zero.
struct LockedDevice {
    Identity identity{};
    std::uint8_t schemes = kLockSchemes;
    DevInfo info{}; // iNo and the secret fields travel as 0
};
struct Hello {
    std::uint8_t scheme = kLockScheme;
    Identity target{};
    Nonce nonce{};
    Point point{};
};
// HELLO with what gets it past the terminal's defences: a cookie from its
// HELLO_RETRY (zero when none), and a resumption token (the id of an earlier
// session with its proof; both zero when none).
struct HelloExt {
    Hello hello;
    Tag cookie{};
    SessionId token = 0;
    Tag proof{};
};
struct HelloRetry {
    Tag cookie{};
};
struct HelloReply {
    std::int32_t status = kStatusOk;
    std::uint8_t schemes = kLockSchemes;
    std::uint32_t waitMs = 0; // for kStatusWait: how long the terminal refuses this address
    SessionId session = 0;
    Point point{};
};
struct Confirm {
    SessionId session = 0;
    Tag tag{};
};
struct Confirmed {
    std::int32_t status = kStatusOk;
    Tag tag{}; // zero unless status is 0
};
// Sealed requests and answers: `box` is the sealed inner datagram followed by
// the AEAD tag; the whole datagram's first 32 bytes are its associated data.
struct SealedRequest {
    SessionId session = 0;
    std::uint64_t seq = 0;
    std::vector<std::uint8_t> box;
};
struct SealedAnswer {
    SessionId session = 0;
    std::uint64_t seq = 0;
    std::vector<std::uint8_t> box;
};
struct SessionEnd {
    SessionId session = 0;
    std::int32_t status = kStatusNoSession;
};
struct SetPassword {
    Identity target{};
    bool set = true;                                    // false: remove the password
    std::array<std::uint8_t, kVerifierSize> verifier{}; // zero when removing
};

using Body =
    std::variant<Discover, Device, Query, Config, ConfigAck, Custom, CustomReply, LockedDevice, Hello,
                 HelloReply, Confirm, Confirmed, SealedRequest, SealedAnswer, SessionEnd, SetPassword,
                 HelloExt, HelloRetry>;

// Zero-fills the fields a locked terminal never shows without its password.
void blankSecrets(DevInfo& info);

struct Message {
    std::uint32_t txid = 0;
    Body body;
};

// The message type a body travels as.
MsgType typeOf(const Body& body);

// Size of the section record a CONFIG of this type carries; nullopt for type 4
// and every number that is no command type.
std::optional<std::size_t> sectionSize(std::int32_t cmdType);

// The datagram for a message. Precondition: the message is valid (txid not 0,
// texts within their limits and free of zero bytes, section of the right size);
// throws std::invalid_argument otherwise. Requests are padded as the protocol
// says (DISCOVER/QUERY to 256 bytes, CUSTOM to at least 6848).
std::vector<std::uint8_t> encode(const Message& message);

// The message in a datagram, or nullopt when it breaks any rule of the
// protocol (size, magic, version, reserved bits, length, type, txid 0, payload
// size, text length, zero bytes in texts, non-zero padding, secret fields of a
// LOCKED_DEVICE that are not zero).
std::optional<Message> decode(std::span<const std::uint8_t> datagram);

} // namespace vyr::wire
