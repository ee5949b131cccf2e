// The datagram format: every message survives a round trip byte for byte, and
// every datagram that breaks a rule of docs/protocol.md is refused.
#include "wire.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>

using namespace vyr::wire;

namespace {

using Bytes = std::vector<std::uint8_t>;

Identity someIdentity()
{
    Identity id{};
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<std::uint8_t>(0xA0 + i);
    return id;
}

// Sets fields in several sections of the record, plus one reserved byte, so a section that is
// dropped or shifted changes the comparison.
DevInfo someInfo()
{
    DevInfo info{};
    std::strcpy(info.stBase.szDeviceNo, "DEV-0042");
    info.stBase.iTimeZone = 8;
    std::strcpy(info.stCms.szIp, "10.1.2.3");
    info.stCms.usPort = 40000;
    std::strcpy(info.stLocalEth.szLocalIp, "127.0.5.1");
    info.stNetMode.ucEnableHR808 = 1;
    info.reserved2[57] = 0xEE; // reserved bytes travel as they are
    return info;
}

// Makes a section of exactly the size its type needs. The type must be one that sectionSize knows,
// because the result is dereferenced unchecked; for CFG_RESET_ALL the section is empty.
Bytes sectionOf(std::int32_t type, std::uint8_t fill)
{
    return Bytes(*sectionSize(type), fill);
}

Message msg(std::uint32_t txid, Body body)
{
    return Message{txid, std::move(body)};
}

// Writes the low byte first, whatever the byte order of the host: 241 becomes F1 00 00 00. at()
// throws when the four bytes do not fit, so a wrong offset in a case cannot write past the end.
void putU32(Bytes& d, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

// Lets equal encodings stand for equal bodies. Both messages must be ones encode accepts, and a
// value that encode does not carry, such as a device record's iNo, is not compared.
bool sameMessage(const Message& a, const Message& b)
{
    return a.txid == b.txid && encode(a) == encode(b);
}

} // namespace

TEST(WireSectionSize, MatchesTheRecordOfEachType)
{
    EXPECT_EQ(sectionSize(CFG_BASE_INFO), 56u);
    EXPECT_EQ(sectionSize(CFG_CMS), 104u);
    EXPECT_EQ(sectionSize(CFG_LOCAL_ETH0), 97u);
    EXPECT_EQ(sectionSize(CFG_WIFI), 168u);
    EXPECT_EQ(sectionSize(CFG_MOBILE_NET), 129u);
    EXPECT_EQ(sectionSize(CFG_OSD), 5u);
    EXPECT_EQ(sectionSize(CFG_NET_MODE), 5u);
    EXPECT_EQ(sectionSize(CFG_SYNC_TIME), 128u);
    // Zero is a real size here: a reset carries no section but is a known type. An unknown type
    // gives an empty optional instead, so callers must not treat the two alike.
    EXPECT_EQ(sectionSize(CFG_RESET_ALL), 0u);
    // 4 is a gap between the known types and 10 lies just past the last one. The negative and the
    // large values check that the lookup does not run outside its range.
    for (int bad : {4, -1, 10, 255, 0x10000000})
        EXPECT_FALSE(sectionSize(bad)) << bad;
}

// ---- round trips ----

struct RoundTripCase {
    const char* name;
    Message message;
    std::size_t datagramSize;
};

class WireRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Checks the txid and the kind of body first, so a failure says more than that some bytes differ.
// The second encoding then covers the rest of what travels.
TEST_P(WireRoundTrip, DecodesToTheSameMessageAndSize)
{
    const auto& c = GetParam();
    const Bytes datagram = encode(c.message);
    EXPECT_EQ(datagram.size(), c.datagramSize);
    const auto back = decode(datagram);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->txid, c.message.txid);
    EXPECT_EQ(back->body.index(), c.message.body.index());
    EXPECT_EQ(encode(*back), datagram);
}

// A config is 16 bytes of header, 16 of identity, 4 of type and then the section, so CFG_WIFI
// gives 36 + 168 = 204. A custom request has the same 36 bytes in front and is padded to 6848: a
// text of 6812 bytes just fills it, and one of 6813 makes 6849. A reply has 24 bytes in front and
// no padding, so 20480 characters give 20504.
INSTANTIATE_TEST_SUITE_P(
    EveryType, WireRoundTrip,
    testing::Values(
        RoundTripCase{"discover", msg(1, Discover{}), 256},
        RoundTripCase{"query", msg(0xFFFFFFFF, Query{}), 256},
        RoundTripCase{"device", msg(7, Device{someIdentity(), someInfo()}), 728},
        RoundTripCase{"configBase", msg(9, Config{someIdentity(), CFG_BASE_INFO, sectionOf(0, 1)}), 92},
        RoundTripCase{"configCms", msg(9, Config{someIdentity(), CFG_CMS, sectionOf(1, 2)}), 140},
        RoundTripCase{"configEth", msg(9, Config{someIdentity(), CFG_LOCAL_ETH0, sectionOf(2, 3)}), 133},
        RoundTripCase{"configWifi", msg(9, Config{someIdentity(), CFG_WIFI, sectionOf(3, 4)}), 204},
        RoundTripCase{"configMobile", msg(9, Config{someIdentity(), CFG_MOBILE_NET, sectionOf(5, 5)}), 165},
        RoundTripCase{"configOsd", msg(9, Config{someIdentity(), CFG_OSD, sectionOf(6, 6)}), 41},
        RoundTripCase{"configNetMode", msg(9, Config{someIdentity(), CFG_NET_MODE, sectionOf(7, 7)}), 41},
        RoundTripCase{"configSyncTime", msg(9, Config{someIdentity(), CFG_SYNC_TIME, sectionOf(8, 8)}), 164},
        RoundTripCase{"configReset", msg(9, Config{someIdentity(), CFG_RESET_ALL, {}}), 36},
        RoundTripCase{"configAck", msg(3, ConfigAck{kStatusWrongTerminal}), 20},
        RoundTripCase{"customEmpty", msg(4, Custom{someIdentity(), ""}), 6848},
        RoundTripCase{"customShort", msg(4, Custom{someIdentity(), "<VariCfgSec/>"}), 6848},
        RoundTripCase{"customJustPadded", msg(4, Custom{someIdentity(), std::string(6848 - 36, 'x')}), 6848},
        RoundTripCase{"customPastPadding", msg(4, Custom{someIdentity(), std::string(6848 - 35, 'x')}), 6849},
        RoundTripCase{"customLongest", msg(4, Custom{someIdentity(), std::string(20479, 'r')}), 20515},
        RoundTripCase{"replyEmpty", msg(5, CustomReply{kStatusTooLarge, ""}), 24},
        RoundTripCase{"replyLongest", msg(5, CustomReply{kStatusOk, std::string(20480, 'a')}), 20504}),
    [](const auto& info) { return std::string(info.param.name); });

// The record starts at byte 32, after header and identity, and its first four bytes are iNo. The
// test covers both directions: the sender writes 0 there, and the receiver clears whatever
// arrives.
TEST(WireDevice, CarriesEveryByteButTheNumber)
{
    DevInfo info = someInfo();
    info.iNo = 77;
    const Bytes datagram = encode(msg(5, Device{someIdentity(), info}));
    // The number travels as 0 ...
    EXPECT_EQ(datagram[32], 0);
    EXPECT_EQ(datagram[35], 0);
    // ... and a number that arrives anyway is dropped on receipt.
    Bytes withNumber = datagram;
    // Puts 5 where encode left 0. decode has to accept the datagram and ignore the value, not
    // refuse it.
    putU32(withNumber, 32, 5);
    const auto back = decode(withNumber);
    ASSERT_TRUE(back);
    const auto& dev = std::get<Device>(back->body);
    EXPECT_EQ(dev.info.iNo, 0);
    EXPECT_EQ(dev.identity, someIdentity());
    // The local copy still holds 77 and must be cleared before the comparison. memcmp then covers
    // the whole record, including the reserved byte that someInfo sets.
    info.iNo = 0;
    EXPECT_EQ(std::memcmp(&dev.info, &info, sizeof info), 0);
}

// Spells the header out byte by byte: magic, version 1, type 3, two reserved zeros, the txid with
// its low byte first, and the length. The length counts what follows the header, 256 - 16 = 240. A
// round trip alone would not notice if both directions used the wrong byte order.
TEST(WireHeader, IsLittleEndianAsDocumented)
{
    const Bytes d = encode(msg(0x01020304, Query{}));
    const Bytes head(d.begin(), d.begin() + 16);
    EXPECT_EQ(head, (Bytes{'V', 'Y', 'R', 'K', 1, 3, 0, 0, 4, 3, 2, 1, 240, 0, 0, 0}));
}

// Sends the values 1 to 255 once each, so bytes above 127 are covered as well. Zero is left out
// because both kinds of text refuse it.
TEST(WireCustom, TextsSurviveWithAllByteValuesButZero)
{
    std::string text;
    for (int v = 1; v < 256; ++v)
        text.push_back(static_cast<char>(v));
    const auto back = decode(encode(msg(1, Custom{someIdentity(), text})));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::get<Custom>(back->body).text, text);
    const auto reply = decode(encode(msg(1, CustomReply{kStatusOk, text})));
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::get<CustomReply>(reply->body).text, text);
}

// ---- encode refuses what it cannot send ----

TEST(WireEncode, RefusesInvalidMessages)
{
    // Most of the size cases miss their limit by one: a section of 167 bytes where 168 are needed,
    // 6 where 5 are, a request of 20480 where 20479 is the most, and a reply of 20481 where 20480
    // is. The text with a zero inside needs its length given, since a plain literal would stop at
    // the zero.
    const std::vector<std::pair<const char*, Message>> bad = {
        {"txid 0", msg(0, Discover{})},
        {"type 4", msg(1, Config{someIdentity(), 4, {}})},
        {"unknown type", msg(1, Config{someIdentity(), 12, Bytes(5)})},
        {"short section", msg(1, Config{someIdentity(), CFG_WIFI, Bytes(167)})},
        {"long section", msg(1, Config{someIdentity(), CFG_OSD, Bytes(6)})},
        {"reset with bytes", msg(1, Config{someIdentity(), CFG_RESET_ALL, Bytes(1)})},
        {"request too long", msg(1, Custom{someIdentity(), std::string(20480, 'x')})},
        {"request with zero", msg(1, Custom{someIdentity(), std::string("a\0b", 3)})},
        {"reply too long", msg(1, CustomReply{kStatusOk, std::string(20481, 'x')})},
        {"reply with zero", msg(1, CustomReply{kStatusOk, std::string(1, '\0')})},
    };
    for (const auto& [name, m] : bad)
        EXPECT_THROW(encode(m), std::invalid_argument) << name;
}

// ---- decode refuses every malformed datagram ----

struct MalformedCase {
    std::string name;
    std::function<Bytes()> make;
};

class WireMalformed : public testing::TestWithParam<MalformedCase> {};

// Nothing here checks that the datagram would be valid without its fault. Each entry of the table
// has to start from a valid one and break a single rule, or it may be refused for another reason.
TEST_P(WireMalformed, IsRefused)
{
    const Bytes d = GetParam().make();
    EXPECT_FALSE(decode(d)) << GetParam().name << " (" << d.size() << " bytes)";
}

namespace {

Bytes valid(const Message& m)
{
    return encode(m);
}
// The usual starting point for header faults: 256 bytes, of which the 240 after the header are
// zero.
Bytes query()
{
    return valid(msg(0x1234, Query{}));
}
// Takes known types only, because sectionOf needs a size. Unknown types are made by overwriting
// the type afterwards with putType.
Bytes configOf(std::int32_t type)
{
    return valid(msg(2, Config{someIdentity(), type, sectionOf(type, 0)}));
}
Bytes custom(const std::string& text)
{
    return valid(msg(3, Custom{someIdentity(), text}));
}
Bytes reply(const std::string& text)
{
    return valid(msg(4, CustomReply{kStatusOk, text}));
}

// The type follows the header and the identity, at byte 32. It is passed unsigned, so -1 is
// written as 0xFFFFFFFF. Section and length field stay as they were.
Bytes putType(Bytes d, std::uint32_t type)
{
    putU32(d, 32, type);
    return d;
}

// A datagram with its length field fixed to fit its (changed) size.
Bytes refit(Bytes d)
{
    // The length field counts the bytes after the 16-byte header. Without this a resized datagram
    // breaks the length rule as well, and the case would no longer test the payload rule it is
    // named for. The datagram must have at least 16 bytes.
    putU32(d, 12, static_cast<std::uint32_t>(d.size() - 16));
    return d;
}
Bytes withByte(Bytes d, std::size_t at, std::uint8_t v)
{
    d.at(at) = v;
    return d;
}
// Cuts the tail or appends zeros and leaves the length field alone. Cases that should fail on the
// length use it by itself; the others wrap it in refit.
Bytes resized(Bytes d, std::size_t size)
{
    d.resize(size, 0);
    return d;
}
// A CONFIG of `type` whose section is `delta` bytes off its record's size.
Bytes configSectionOff(std::int32_t type, int delta)
{
    Bytes d = configOf(type);
    // The sum is done in signed int so that a delta of -1 works: CFG_OSD has 41 bytes and becomes
    // 40.
    return refit(resized(d, static_cast<std::size_t>(static_cast<int>(d.size()) + delta)));
}

// Builds the table of faults. The first cases spoil the header, the later ones the payload of each
// message type, and the loop at the end adds wrong section sizes for the config types.
std::vector<MalformedCase> malformedCases()
{
    std::vector<MalformedCase> cases = {
        {"empty", [] { return Bytes{}; }},
        {"header cut short", [] { return resized(query(), 15); }},
        {"header only", [] { return refit(resized(query(), 16)); }},
        {"truncated query", [] { return resized(query(), 255); }},
        {"truncated and refitted query", [] { return refit(resized(query(), 255)); }},
        {"query too long", [] { return refit(resized(query(), 257)); }},
        {"length one too big",
         [] {
             // A query carries 240 bytes after its header, so 241 here and 239 in the next case
             // are the nearest wrong lengths. Both must fail, as the length has to match exactly.
             auto d = query();
             putU32(d, 12, 241);
             return d;
         }},
        {"length one too small",
         [] {
             auto d = query();
             putU32(d, 12, 239);
             return d;
         }},
        {"huge length",
         [] {
             auto d = query();
             putU32(d, 12, 0xFFFFFFFF);
             return d;
         }},
        {"wrong magic", [] { return withByte(query(), 0, 'W'); }},
        {"magic byte order swapped",
         [] {
             auto d = query();
             std::swap(d[0], d[3]);
             return d;
         }},
        {"version 0", [] { return withByte(query(), 4, 0); }},
        {"version 2", [] { return withByte(query(), 4, 2); }},
        {"reserved low", [] { return withByte(query(), 6, 1); }},
        {"reserved high", [] { return withByte(query(), 7, 0x80); }},
        {"txid 0",
         [] {
             auto d = query();
             putU32(d, 8, 0);
             return d;
         }},
        {"type 0", [] { return withByte(query(), 5, 0); }},
        {"type 4", [] { return withByte(query(), 5, 4); }},
        {"type 9", [] { return withByte(query(), 5, 9); }},
        {"type 255", [] { return withByte(query(), 5, 255); }},
        {"query padding not zero", [] { return withByte(query(), 255, 1); }},
        {"discover padding not zero", [] { return withByte(valid(msg(1, Discover{})), 16, 1); }},
        {"device short",
         [] {
             // A device answer has one legal size, 728 bytes, so one byte less and one byte more
             // are both refused, even with a matching length field.
             return refit(resized(valid(msg(1, Device{someIdentity(), someInfo()})), 727));
         }},
        {"device long",
         [] {
             return refit(resized(valid(msg(1, Device{someIdentity(), someInfo()})), 729));
         }},
        {"config without type", [] { return refit(resized(configOf(CFG_OSD), 35)); }},
        {"config type 4", [] { return putType(configOf(CFG_OSD), 4); }},
        {"config type 10", [] { return putType(configOf(CFG_OSD), 10); }},
        {"config type -1", [] { return putType(configOf(CFG_OSD), 0xFFFFFFFF); }},
        {"config type 4 without section", [] { return putType(configOf(CFG_RESET_ALL), 4); }},
        {"config ack short", [] { return refit(resized(valid(msg(1, ConfigAck{})), 19)); }},
        {"config ack long", [] { return refit(resized(valid(msg(1, ConfigAck{})), 21)); }},
        {"custom short of padding", [] { return refit(resized(custom("hi"), 6847)); }},
        {"custom past padding", [] { return refit(resized(custom("hi"), 6849)); }},
        {"custom n beyond payload",
         [] {
             // The text starts at byte 36, which leaves room for 6812 bytes. This count of 6813 is
             // the smallest that reaches past the end.
             auto d = custom("hi");
             putU32(d, 32, 6848 - 35);
             return d;
         }},
        {"custom n huge",
         [] {
             // Added to the text's offset of 36 in 32 bits, this count wraps around to 35 and
             // would look small, so a bounds check must not rely on such a sum.
             auto d = custom("hi");
             putU32(d, 32, 0xFFFFFFFF);
             return d;
         }},
        {"custom n too long for any request",
         [] {
             // Starts from the longest legal request and adds one character. Count, size and
             // length field all agree, which leaves the limit of 20479 as the only rule broken.
             auto d = custom(std::string(20479, 'x'));
             d.push_back('x');
             putU32(d, 32, 20480);
             return refit(d);
         }},
        {"custom text with zero", [] { return withByte(custom("hello"), 38, 0); }},
        {"custom padding not zero", [] { return withByte(custom("hello"), 6847, 1); }},
        {"custom n short of the text",
         [] {
             // With a count of 4 the text ends before the o at byte 40. That byte now belongs to
             // the padding, which must be zero.
             auto d = custom("hello");
             putU32(d, 32, 4);
             return d;
         }},
        {"reply n beyond payload",
         [] {
             auto d = reply("abc");
             putU32(d, 20, 4);
             return d;
         }},
        {"reply n short of payload",
         [] {
             // A reply has no padding, so its count must equal the bytes that remain. Two leaves
             // the c unaccounted for, just as four in the case before reaches past the end.
             auto d = reply("abc");
             putU32(d, 20, 2);
             return d;
         }},
        {"reply n huge",
         [] {
             // The top bit alone is set, so the count would turn negative if it were read as a
             // signed 32-bit number.
             auto d = reply("abc");
             putU32(d, 20, 0x80000000);
             return d;
         }},
        {"reply without n", [] { return refit(resized(reply(""), 20)); }},
        {"reply text with zero", [] { return withByte(reply("abc"), 25, 0); }},
        {"reply too long",
         [] {
             // The same construction as for the request, with the reply's own limit: 20481
             // characters, consistent in every other respect.
             auto d = reply(std::string(20480, 'x'));
             d.push_back('x');
             putU32(d, 20, 20481);
             return refit(d);
         }},
        {"datagram beyond the largest", [] { return refit(resized(query(), 70000)); }},
    };
    // Every command type with a section one byte short and one byte long.
    for (std::int32_t type : {0, 1, 2, 3, 5, 6, 7, 8, 9}) {
        const std::string name = "config type " + std::to_string(type) + " section";
        // A reset has no section to shorten; taking a byte away would cut into the type field,
        // which the case without a type already covers.
        if (type != CFG_RESET_ALL)
            cases.push_back({name + " short", [type] { return configSectionOff(type, -1); }});
        // type is captured by value because the function runs long after this loop has ended.
        cases.push_back({name + " long", [type] { return configSectionOff(type, +1); }});
    }
    return cases;
}

} // namespace

// Test names in googletest may hold only letters, digits and underscores, so the rest is replaced.
// Two case names that differ only in such characters would collide. The cast is needed because
// isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Table, WireMalformed, testing::ValuesIn(malformedCases()), [](const auto& info) {
    std::string n;
    for (char c : info.param.name)
        n.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return n;
});

// Throws random input at decode. It may refuse or accept, but what it accepts must be something
// encode can send and decode can read again.
TEST(WireDecode, RandomBytesAreRefusedOrRoundTrip)
{
    // A fixed seed makes a failing run repeatable.
    std::mt19937 rng(2026);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> size(0, 1000);
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        Bytes d(size(rng));
        for (auto& b : d)
            b = static_cast<std::uint8_t>(byte(rng));
        // Half of them start with a good header, so the payload checks are exercised too.
        if (i % 2 == 0 && d.size() >= 16) {
            // Copies the magic and the version and leaves the type at byte 5 and the txid random,
            // so different payload checks are reached. With the reserved bytes cleared and the
            // length set to fit, the header no longer stops these inputs. The size check above
            // keeps the writes inside the datagram.
            const Bytes head = query();
            std::copy(head.begin(), head.begin() + 5, d.begin());
            d[6] = d[7] = 0;
            putU32(d, 12, static_cast<std::uint32_t>(d.size() - 16));
        }
        if (const auto m = decode(d)) {
            ++accepted;
            // Compares the message with its own second decoding and not with the random bytes,
            // because decode may drop something, such as a device's number. An accepted message
            // that encode rejects would throw here and fail the test.
            EXPECT_TRUE(sameMessage(*m, *decode(encode(*m))));
        }
    }
    // Random payloads almost never satisfy the strict rules; a handful of configs may.
    EXPECT_LT(accepted, 2000);
}
