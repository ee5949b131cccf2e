// The messages of locked terminals and their cryptography: exact sizes, strict
// decoding (a locked record never carries a secret), both halves of the
// session exchange agreeing only on the same password key, and sealing that
// binds the header.
#include "lock_crypto.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace vyr::wire;
namespace lock = vyr::lock;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Gives each identity byte its own value, counting up from 0xA0, so a byte moved or lost in
// transit shows up in a comparison.
Identity someIdentity()
{
    Identity id{};
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<std::uint8_t>(0xA0 + i);
    return id;
}

// Fills three secret fields and three that may be seen, so one record can show both what encode
// must blank and what it must keep. The rest stays zero.
DevInfo recordWithSecrets()
{
    DevInfo d{};
    std::strcpy(d.stBase.szDeviceNo, "880257");
    std::strcpy(d.stWifi.szSsid, "depot-wifi");
    std::strcpy(d.stWifi.szPasswd, "station-secret");
    std::strcpy(d.szApPasswd, "ap-secret");
    std::strcpy(d.stMobileNet.szUserName, "card");
    std::strcpy(d.stMobileNet.szUserPasswd, "dial-secret");
    return d;
}

// Builds a fixed-size array of one repeated byte. The cases give neighbouring fields different
// values, so two fields swapped on the wire would change the bytes.
template <class T> T filled(std::uint8_t v)
{
    T a{};
    a.fill(v);
    return a;
}

// One row of the round-trip table. The expected size is written out by hand, so a change of layout
// fails even when encode and decode still agree with each other.
struct SizeCase {
    const char* name;
    Message message;
    std::size_t datagramSize;
};

class LockWireRoundTrip : public testing::TestWithParam<SizeCase> {};

} // namespace

// Encodes, decodes and encodes again. Comparing the two byte strings covers the fields that
// travel, while the body index shows that the same kind of message came back.
TEST_P(LockWireRoundTrip, DecodesToTheSameBytesAndSize)
{
    const auto& c = GetParam();
    const Bytes datagram = encode(c.message);
    EXPECT_EQ(datagram.size(), c.datagramSize);
    const auto back = decode(datagram);
    // Must be an ASSERT, because the lines below dereference the result.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->body.index(), c.message.body.index());
    EXPECT_EQ(encode(*back), datagram);
}

// The sizes include the 16-byte header. A hello is 84 bytes, and helloExt adds a 32-byte tag, an
// 8-byte number and another 32-byte tag, which makes 156. A sealed message has 16 bytes of session
// id and sequence number before its sealed bytes, so the shortest is 16 + 16 + 32 = 64. The bare
// helloExt shows that zeros in the optional part keep the full size.
INSTANTIATE_TEST_SUITE_P(
    EveryType, LockWireRoundTrip,
    testing::Values(
        SizeCase{"lockedDevice", {1, LockedDevice{someIdentity(), kLockSchemes, DevInfo{}}}, 732},
        SizeCase{"hello", {2, Hello{kLockScheme, someIdentity(), filled<Nonce>(3), filled<Point>(4)}}, 84},
        SizeCase{"helloReply", {3, HelloReply{kStatusWait, kLockSchemes, 4000, 0, {}}}, 68},
        SizeCase{"confirm", {4, Confirm{0x1122334455667788ull, filled<Tag>(5)}}, 56},
        SizeCase{"confirmed", {5, Confirmed{kStatusOk, filled<Tag>(6)}}, 52},
        SizeCase{"sealedShortest", {6, SealedRequest{7, 1, Bytes(32, 9)}}, 64},
        SizeCase{
            "sealedLongest", {6, SealedAnswer{7, 2, Bytes(kMaxDatagramSize + 16, 9)}}, kMaxSealedDatagram},
        SizeCase{"sessionEnd", {7, SessionEnd{8, kStatusNoSession}}, 28},
        SizeCase{"setPassword",
                 {8, SetPassword{someIdentity(), true, filled<std::array<std::uint8_t, 32>>(1)}},
                 68},
        SizeCase{"removePassword", {8, SetPassword{someIdentity(), false, {}}}, 68},
        SizeCase{"helloExt",
                 {9, HelloExt{Hello{kLockScheme, someIdentity(), filled<Nonce>(3), filled<Point>(4)},
                              filled<Tag>(5), 0x0102030405060708ull, filled<Tag>(6)}},
                 156},
        SizeCase{"helloExtBare", {9, HelloExt{Hello{kLockScheme, someIdentity(), {}, {}}, {}, 0, {}}}, 156},
        SizeCase{"helloRetry", {10, HelloRetry{filled<Tag>(7)}}, 48}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LockWire, ALockedRecordTravelsWithoutItsSecretsAndIsRefusedWithOne)
{
    // encode accepts a record that still holds secrets and leaves them out, so the caller need not
    // blank them first.
    const Bytes datagram = encode({1, LockedDevice{someIdentity(), kLockSchemes, recordWithSecrets()}});
    const std::string bytes(datagram.begin(), datagram.end());
    for (const char* secret : {"station-secret", "ap-secret", "dial-secret"})
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
    // The network name and the user name must still arrive; otherwise an encoder that blanked the
    // whole record would pass.
    EXPECT_NE(bytes.find("depot-wifi"), std::string::npos);
    EXPECT_NE(bytes.find("card"), std::string::npos);

    // One non-zero byte in any secret field, even the last, and the answer is dropped.
    constexpr std::size_t kRecordAt = kHeaderSize + kIdentitySize + 4;
    // The record travels with its in-memory layout, so offsetof gives the place of a field inside
    // the datagram once the 36 bytes before the record are added. Two of the offsets hit a byte
    // near the end of their field, where a check of the first character alone would see nothing.
    for (const std::size_t field : {offsetof(DevInfo, stWifi.szPasswd) + 31, offsetof(DevInfo, szApPasswd),
                                    offsetof(DevInfo, stMobileNet.szUserPasswd) + 35}) {
        Bytes bad = datagram;
        bad[kRecordAt + field] = 'x';
        EXPECT_FALSE(decode(bad)) << "record byte " << field;
    }
}

namespace {

// A valid message and the single byte that spoils it once it is encoded.
struct MalformedCase {
    const char* name;
    Message message;
    std::size_t at; // the datagram byte made bad
    std::uint8_t value;
};

class LockWireMalformed : public testing::TestWithParam<MalformedCase> {};

} // namespace

// The untouched datagram has to decode first. That ties the refusal to the one changed byte and
// not to some other fault in the message.
TEST_P(LockWireMalformed, IsRefused)
{
    const auto& c = GetParam();
    Bytes datagram = encode(c.message);
    ASSERT_TRUE(decode(datagram));
    datagram.at(c.at) = c.value;
    EXPECT_FALSE(decode(datagram));
}

// Offsets count from the start of the datagram: 16 is the first payload byte, and 32 is the first
// byte after an identity that opens the payload. The removal case puts a non-zero byte into the
// key field at 36, which must be zero when no password is set. In the last case byte 155 ends the
// closing tag of a helloExt whose other optional fields are zero; with that tag zero too, the
// message is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, LockWireMalformed,
    testing::Values(
        MalformedCase{"lockedSchemesZero", {1, LockedDevice{someIdentity(), kLockSchemes, DevInfo{}}}, 32, 0},
        MalformedCase{"lockedPadding", {1, LockedDevice{someIdentity(), kLockSchemes, DevInfo{}}}, 34, 1},
        MalformedCase{"helloSchemeZero", {2, Hello{}}, 16, 0},
        MalformedCase{"helloPadding", {2, Hello{}}, 19, 1},
        MalformedCase{"helloReplyPadding", {3, HelloReply{}}, 21, 1},
        MalformedCase{"setPasswordAction", {8, SetPassword{someIdentity(), true, {}}}, 32, 2},
        MalformedCase{"removeWithAKey", {8, SetPassword{someIdentity(), false, {}}}, 36, 1},
        MalformedCase{"setPasswordPadding", {8, SetPassword{someIdentity(), true, {}}}, 33, 1},
        MalformedCase{"helloExtSchemeZero", {9, HelloExt{}}, 16, 0},
        MalformedCase{"helloExtPadding", {9, HelloExt{}}, 18, 1},
        MalformedCase{"helloExtProofWithoutToken", {9, HelloExt{}}, 155, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The sealed part may hold 32 to kMaxDatagramSize + 16 bytes. encode throws one byte outside
// either end, and decode has to refuse the short one by itself, since a peer can send anything.
TEST(LockWire, SealedSizesOutsideTheirRangeAreRefused)
{
    EXPECT_THROW(encode({1, SealedRequest{1, 1, Bytes(31)}}), std::invalid_argument);
    EXPECT_THROW(encode({1, SealedRequest{1, 1, Bytes(kMaxDatagramSize + 17)}}), std::invalid_argument);
    Bytes shortest = encode({1, SealedRequest{1, 1, Bytes(32)}});
    shortest.pop_back();
    // The length was 64 - 16 = 48 and becomes 47, so no borrow into the next byte is needed.
    // Header and size agree again, and only the 31 sealed bytes are wrong.
    shortest[12] -= 1; // the header's length follows the cut
    EXPECT_FALSE(decode(shortest));
}

// ---- the cryptography ----

namespace {

// Derives the key once for each password, with someIdentity, and keeps it for the whole run. A
// std::map leaves its elements in place when others are added, so a reference from an earlier call
// stays valid, as in a comparison of two keyOf results.
const lock::Key& keyOf(const char* password)
{
    static std::map<std::string, lock::Key> keys;
    auto it = keys.find(password);
    if (it == keys.end())
        it = keys.emplace(password, *lock::passwordKey(password, someIdentity())).first;
    return it->second;
}

// What both ends hold after a hello and its reply. An empty optional means that side refused. The
// hello's point is kept because the proof tags are computed over both points.
struct Exchange {
    std::optional<lock::SessionKeys> workstation;
    std::optional<lock::ServerHalf> terminal;
    Point helloPoint{};
};

// Plays both ends in one process: the client makes its hello, the terminal answers it, and the
// client finishes with the terminal's point. The same session id, 0x42, goes to both ends. Keys
// are not compared here, so two different passwords still give a complete Exchange.
Exchange exchangeWith(const lock::Key& workstationKey, const lock::Key& terminalKey)
{
    Exchange e;
    const lock::ClientHandshake client(workstationKey, someIdentity());
    e.helloPoint = client.hello().point;
    e.terminal = lock::answerHello(terminalKey, client.hello(), 0x42);
    if (e.terminal)
        e.workstation = client.finish(HelloReply{kStatusOk, kLockSchemes, 0, 0x42, e.terminal->point});
    return e;
}

} // namespace

TEST(LockCrypto, ThePasswordKeyDependsOnPasswordAndIdentityAndNothingElse)
{
    // One side comes from the cache and the other is derived again, so equality shows that the
    // derivation is repeatable.
    EXPECT_TRUE(keyOf("one") == *lock::passwordKey("one", someIdentity()));
    EXPECT_FALSE(keyOf("one") == keyOf("One"));
    Identity other = someIdentity();
    // Flips a single bit of the last identity byte, 0xAF to 0xAE, which must be enough to change
    // the key.
    other[15] ^= 1;
    EXPECT_FALSE(keyOf("one") == *lock::passwordKey("one", other));
    EXPECT_FALSE(keyOf("one") == lock::openKey());
}

TEST(LockCrypto, BothSidesProveTheSameKeyAndOnlyThatKey)
{
    const Exchange same = exchangeWith(keyOf("one"), keyOf("one"));
    ASSERT_TRUE(same.workstation && same.terminal);
    const Point& reply = same.terminal->point;
    EXPECT_TRUE(lock::tagMatches(lock::workstationTag(*same.workstation, same.helloPoint, reply),
                                 lock::workstationTag(same.terminal->keys, same.helloPoint, reply)));
    EXPECT_TRUE(lock::tagMatches(lock::terminalTag(*same.workstation, same.helloPoint, reply),
                                 lock::terminalTag(same.terminal->keys, same.helloPoint, reply)));
    // The two directions' proofs differ, so neither can be sent back as the other.
    EXPECT_FALSE(lock::tagMatches(lock::workstationTag(*same.workstation, same.helloPoint, reply),
                                  lock::terminalTag(*same.workstation, same.helloPoint, reply)));

    // With different passwords both halves still complete, as the ASSERT requires. The mismatch
    // appears only when the tags are compared, so a caller must check the tag before using the
    // session keys.
    const Exchange differ = exchangeWith(keyOf("one"), keyOf("two"));
    ASSERT_TRUE(differ.workstation && differ.terminal);
    EXPECT_FALSE(lock::tagMatches(
        lock::workstationTag(*differ.workstation, differ.helloPoint, differ.terminal->point),
        lock::workstationTag(differ.terminal->keys, differ.helloPoint, differ.terminal->point)));
    EXPECT_FALSE(lock::tagMatches(
        lock::terminalTag(*differ.workstation, differ.helloPoint, differ.terminal->point),
        lock::terminalTag(differ.terminal->keys, differ.helloPoint, differ.terminal->point)));
}

// Equal keys must still give new points on each run, so the points cannot depend on the password
// alone.
TEST(LockCrypto, TheExchangedPointsDifferEverySessionAndRefuseNonElements)
{
    const Exchange a = exchangeWith(keyOf("one"), keyOf("one"));
    const Exchange b = exchangeWith(keyOf("one"), keyOf("one"));
    EXPECT_NE(a.helloPoint, b.helloPoint);
    EXPECT_NE(a.terminal->point, b.terminal->point);

    lock::ClientHandshake client(keyOf("one"), someIdentity());
    Hello junk = client.hello();
    junk.point.fill(0xFF);
    EXPECT_FALSE(lock::answerHello(keyOf("one"), junk, 1));
    EXPECT_FALSE(client.finish(HelloReply{kStatusOk, kLockSchemes, 0, 1, filled<Point>(0xFF)}));
    // The identity element would make the shared value the same whatever the client's secret is,
    // so it has to be refused although it is a well-formed encoding.
    EXPECT_FALSE(client.finish(HelloReply{kStatusOk, kLockSchemes, 0, 1, Point{}})); // the identity element
}

TEST(LockCrypto, ASealedDatagramOpensOnlyWhole)
{
    const lock::Key key = keyOf("one");
    const Bytes inner = encode({77, Query{}});
    const Bytes sealed = lock::seal(key, MsgType::SealedRequest, 77, 5, 9, inner);
    // The sealed result is itself a valid datagram with its own header, so it passes the same
    // strict decoder as the others.
    ASSERT_TRUE(decode(sealed));
    const auto back = lock::open(key, sealed);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, inner);
    const std::string bytes(sealed.begin(), sealed.end());
    // The first 16 bytes of the inner datagram are its header. The outer header has another type
    // and length, so it cannot match by accident.
    EXPECT_EQ(bytes.find(std::string(inner.begin(), inner.begin() + 16)),
              std::string::npos); // nothing in the clear

    EXPECT_FALSE(lock::open(keyOf("two"), sealed));
    // The header, session id and sequence number are bound: a new txid is a forgery.
    for (const std::size_t at : {std::size_t(8), std::size_t(16), std::size_t(24), sealed.size() - 1}) {
        Bytes bad = sealed;
        bad[at] ^= 0x80;
        EXPECT_FALSE(lock::open(key, bad)) << "byte " << at;
    }
}
