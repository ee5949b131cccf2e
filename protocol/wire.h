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
// The largest datagram of the protocol (a CUSTOM with the longest request);
// a receive buffer of this size takes every valid datagram whole.
inline constexpr std::size_t kMaxDatagramSize = kHeaderSize + kIdentitySize + 4 + kMaxRequestText; // 20515

enum class MsgType : std::uint8_t {
    Discover = 1,
    Device = 2,
    Query = 3,
    Config = 5,
    ConfigAck = 6,
    Custom = 7,
    CustomReply = 8,
};

enum Status : std::int32_t {
    kStatusOk = 0,
    kStatusMalformed = 1,
    kStatusWrongTerminal = 2,
    kStatusTooLarge = 3,
    kStatusFailed = 4,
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

using Body = std::variant<Discover, Device, Query, Config, ConfigAck, Custom, CustomReply>;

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
// size, text length, zero bytes in texts, non-zero padding).
std::optional<Message> decode(std::span<const std::uint8_t> datagram);

} // namespace vyr::wire
