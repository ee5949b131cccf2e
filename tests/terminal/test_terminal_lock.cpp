// A locked terminal's logic below the sockets, with a clock of the test's own:
// what it gives without the password, the session exchange, and attacks on
// sealed requests (replays from the same and another host, at once and after
// the session expired, flipped bits, a burst of wrong passwords). Each attack
// must leave the terminal as it was.
#include "terminal.h"

#include "field_text.h"
#include "lock_crypto.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vyr::terminal;
namespace wire = vyr::wire;
namespace lock = vyr::lock;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kAddress = 0x7F000101;
const Requester kTool{0x7F000001, 40000};
const Requester kToolOtherPort{0x7F000001, 40001};
const Requester kOtherHost{0x7F000009, 40000};
constexpr char kPassword[] = "depot key 9";

wire::Identity identityOf(std::uint8_t b)
{
    wire::Identity id{};
    id.fill(b);
    return id;
}

// The password key, derived once for the whole program (Argon2id is slow on purpose).
const lock::Key& passwordKey()
{
    static const lock::Key key = *lock::passwordKey(kPassword, identityOf(7));
    return key;
}

template <class T> std::optional<T> bodyOf(const Bytes& datagram)
{
    const auto m = wire::decode(datagram);
    if (!m)
        return std::nullopt;
    if (const auto* b = std::get_if<T>(&m->body))
        return *b;
    return std::nullopt;
}

// The workstation's side, as the library plays it.
struct Session {
    wire::SessionId id = 0;
    lock::SessionKeys keys;
    std::uint64_t nextSeq = 1;
};

class LockedTerminal : public testing::Test {
protected:
    LockedTerminal() : terminal(factoryState(kAddress, identityOf(7)), [] { return Clock::duration(0); })
    {
        terminal.setLock(passwordKey());
    }

    Outcome send(const Bytes& datagram, Requester from = kTool)
    {
        return terminal.onDatagram(datagram, from, Arrival::OwnAddress, now);
    }
    Outcome send(const wire::Message& m, Requester from = kTool) { return send(wire::encode(m), from); }

    // HELLO and CONFIRM with the given key; the CONFIRMED status, and the session when 0.
    std::int32_t open(const lock::Key& key, std::optional<Session>& session, Requester from = kTool,
                      std::uint8_t scheme = wire::kLockScheme)
    {
        lock::ClientHandshake handshake(key, identityOf(7), scheme);
        const auto reply = bodyOf<wire::HelloReply>(send({nextTxid++, handshake.hello()}, from).answer);
        if (!reply)
            return -100;
        if (reply->status != wire::kStatusOk)
            return reply->status + 1000;
        auto keys = handshake.finish(*reply);
        if (!keys)
            return -101;
        const wire::Confirm confirm{reply->session,
                                    lock::workstationTag(*keys, handshake.hello().point, reply->point)};
        const auto confirmed = bodyOf<wire::Confirmed>(send({nextTxid++, confirm}, from).answer);
        if (!confirmed)
            return -102;
        if (confirmed->status == wire::kStatusOk) {
            EXPECT_TRUE(lock::tagMatches(confirmed->tag,
                                         lock::terminalTag(*keys, handshake.hello().point, reply->point)));
            session = Session{reply->session, *keys};
        }
        return confirmed->status;
    }
    Session openWithPassword()
    {
        std::optional<Session> s;
        EXPECT_EQ(open(passwordKey(), s), wire::kStatusOk);
        return s.value_or(Session{});
    }

    Bytes sealed(Session& s, const wire::Body& inner, std::uint32_t txid = 0)
    {
        if (txid == 0)
            txid = nextTxid++;
        return lock::seal(s.keys.toTerminal, wire::MsgType::SealedRequest, txid, s.id, s.nextSeq++,
                          wire::encode({txid, inner}));
    }
    // The plain answer inside a sealed answer, or nullopt when there is none
    // or it does not open.
    std::optional<wire::Message> opened(const Session& s, const Outcome& o)
    {
        if (!bodyOf<wire::SealedAnswer>(o.answer))
            return std::nullopt;
        const auto inner = lock::open(s.keys.toWorkstation, o.answer);
        if (!inner)
            return std::nullopt;
        return wire::decode(*inner);
    }

    wire::Body wifiCommand(const char* password)
    {
        WifiParam w{};
        w.ucWorkMode = 1;
        vyr::putFieldText(w.szSsid, "evil");
        vyr::putFieldText(w.szPasswd, password);
        Bytes section(sizeof w);
        std::memcpy(section.data(), &w, sizeof w);
        return wire::Config{identityOf(7), CFG_WIFI, section};
    }

    Clock::time_point now = Clock::time_point{} + 1h;
    Terminal terminal;
    std::uint32_t nextTxid = 100;
};

} // namespace

TEST_F(LockedTerminal, WithoutThePasswordGivesTheRecordMinusItsSecretsAndAppliesNothing)
{
    const TerminalState before = terminal.state();
    for (const wire::Body& request : {wire::Body{wire::Discover{}}, wire::Body{wire::Query{}}}) {
        const auto locked = bodyOf<wire::LockedDevice>(send({nextTxid++, request}).answer);
        ASSERT_TRUE(locked);
        DevInfo expected = before.info;
        wire::blankSecrets(expected);
        EXPECT_EQ(std::memcmp(&locked->info, &expected, sizeof expected), 0);
        EXPECT_EQ(locked->identity, identityOf(7));
        EXPECT_EQ(locked->schemes, wire::kLockSchemes);
    }
    const auto ack = bodyOf<wire::ConfigAck>(send({nextTxid++, wifiCommand("x")}).answer);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->status, wire::kStatusLocked);
    const auto reply = bodyOf<wire::CustomReply>(
        send({nextTxid++,
              wire::Custom{identityOf(7), R"(<VariCfgSec Action="DEVICE_QUERY"><stVersion></VariCfgSec>)"}})
            .answer);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, wire::kStatusLocked);
    EXPECT_TRUE(reply->text.empty());
    EXPECT_TRUE(terminal.state() == before);
}

TEST_F(LockedTerminal, InASessionQueryGivesTheWholeRecordAndCommandsApply)
{
    Session s = openWithPassword();
    const auto device = opened(s, send(sealed(s, wire::Query{})));
    ASSERT_TRUE(device && std::holds_alternative<wire::Device>(device->body));
    EXPECT_EQ(std::memcmp(&std::get<wire::Device>(device->body).info.stWifi, &terminal.state().info.stWifi,
                          sizeof(WifiParam)),
              0);
    const Outcome applied = send(sealed(s, wifiCommand("new-key")));
    EXPECT_TRUE(applied.stateChanged);
    const auto ack = opened(s, applied);
    ASSERT_TRUE(ack && std::holds_alternative<wire::ConfigAck>(ack->body));
    EXPECT_EQ(std::get<wire::ConfigAck>(ack->body).status, wire::kStatusOk);
    EXPECT_EQ(vyr::readFieldText(terminal.state().info.stWifi.szPasswd), "new-key");

    // Reset All resets the parameters, not the lock.
    EXPECT_TRUE(send(sealed(s, wire::Config{identityOf(7), CFG_RESET_ALL, {}})).stateChanged);
    EXPECT_TRUE(terminal.state().locked);
    EXPECT_TRUE(terminal.state().verifier == passwordKey());
}

TEST_F(LockedTerminal, TheWrongPasswordOpensNoSession)
{
    std::optional<Session> s;
    EXPECT_EQ(open(*lock::passwordKey("depot key 8", identityOf(7)), s), wire::kStatusWrongPassword);
    EXPECT_EQ(open(lock::openKey(), s), wire::kStatusWrongPassword);
    EXPECT_FALSE(s);
}

namespace {

// Each attack takes a sealed Wi-Fi command the rightful workstation sent (and
// the terminal applied), and does something with its bytes.
struct ReplayCase {
    const char* name;
    Requester from;
    std::chrono::seconds later;
    bool sameTxidAnswerAgain; // a retransmission from where it came: answered again, not applied again
};

class SealedReplay : public LockedTerminal, public testing::WithParamInterface<ReplayCase> {};

} // namespace

TEST_P(SealedReplay, IsNeverAppliedTwice)
{
    const ReplayCase& c = GetParam();
    Session s = openWithPassword();
    const Bytes captured = sealed(s, wifiCommand("rightful"));
    const Outcome first = send(captured);
    ASSERT_TRUE(first.stateChanged);
    // The rightful workstation changes it again; a replay must not undo that.
    ASSERT_TRUE(send(sealed(s, wifiCommand("newer"))).stateChanged);
    const TerminalState before = terminal.state();

    now += c.later;
    const Outcome replay = send(captured, c.from);
    EXPECT_FALSE(replay.stateChanged);
    EXPECT_TRUE(terminal.state() == before);
    if (c.sameTxidAnswerAgain) {
        EXPECT_EQ(replay.answer, first.answer);
    } else if (!replay.answer.empty()) {
        EXPECT_TRUE(bodyOf<wire::SessionEnd>(replay.answer)) << "only an expired session is told so";
    }
}

INSTANTIATE_TEST_SUITE_P(Attacks, SealedReplay,
                         testing::Values(ReplayCase{"SameHostAtOnce", kTool, 0s, true},
                                         ReplayCase{"SameHostOtherPortAtOnce", kToolOtherPort, 0s, false},
                                         ReplayCase{"OtherHostAtOnce", kOtherHost, 0s, false},
                                         ReplayCase{"SameHostAfterTheAnswerMemoryForgot", kTool, 20s, false},
                                         ReplayCase{"SameHostAfterTheSessionExpired", kTool, 6min, false},
                                         ReplayCase{"OtherHostAfterTheSessionExpired", kOtherHost, 6min,
                                                    false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LockedTerminal, AFlippedBitAnywhereInASealedRequestIsDroppedAndTheRealOneStillWorks)
{
    Session s = openWithPassword();
    const Bytes good = sealed(s, wifiCommand("flipped"));
    const TerminalState before = terminal.state();
    for (std::size_t i = 0; i < good.size(); ++i) {
        Bytes bad = good;
        bad[i] ^= 0x01;
        const Outcome o = send(bad);
        ASSERT_FALSE(o.stateChanged) << "byte " << i;
        // A bit in the session id names no session: told so, nothing more.
        if (!o.answer.empty()) {
            ASSERT_TRUE(bodyOf<wire::SessionEnd>(o.answer)) << "byte " << i;
        }
    }
    EXPECT_TRUE(terminal.state() == before);
    EXPECT_TRUE(send(good).stateChanged); // the forgeries did not burn its txid or sequence number
}

TEST_F(LockedTerminal, ASessionIsTheOpenersAndEndsWhenIdle)
{
    Session s = openWithPassword();
    EXPECT_TRUE(send(sealed(s, wire::Query{}), kOtherHost).answer.empty());
    EXPECT_TRUE(
        opened(s, send(sealed(s, wire::Query{}), kToolOtherPort))); // the library's calls use new ports
    now += SessionTable::kIdleLifetime - 1s;
    EXPECT_TRUE(opened(s, send(sealed(s, wire::Query{}))));
    now += SessionTable::kIdleLifetime;
    EXPECT_TRUE(bodyOf<wire::SessionEnd>(send(sealed(s, wire::Query{})).answer));
}

TEST_F(LockedTerminal, ASessionInUseStillEndsAfterAnHour)
{
    Session s = openWithPassword();
    const auto start = now;
    while (now - start < SessionTable::kLifetime - 4min) {
        now += 4min;
        ASSERT_TRUE(opened(s, send(sealed(s, wire::Query{}))));
    }
    now = start + SessionTable::kLifetime;
    EXPECT_TRUE(bodyOf<wire::SessionEnd>(send(sealed(s, wire::Query{})).answer));
    Session again = openWithPassword(); // a new one opens at once
    EXPECT_TRUE(opened(again, send(sealed(again, wire::Query{}))));
}

TEST_F(LockedTerminal, ABurstOfWrongPasswordsMakesTheWaitGrowAndTheRightPasswordStillWorks)
{
    const lock::Key wrong = *lock::passwordKey("guess", identityOf(7));
    std::optional<Session> s;
    for (int i = 0; i < GuessLimiter::kFreeFailures; ++i)
        ASSERT_EQ(open(wrong, s), wire::kStatusWrongPassword);
    // Each wait doubles; the right password is refused while the wait lasts
    // and taken after it.
    std::uint32_t lastWait = 0;
    for (const auto expected : {1000u, 2000u, 4000u, 8000u}) {
        lock::ClientHandshake probe(passwordKey(), identityOf(7));
        const auto refused = bodyOf<wire::HelloReply>(send({nextTxid++, probe.hello()}).answer);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, wire::kStatusWait);
        EXPECT_EQ(refused->waitMs, expected);
        EXPECT_GT(refused->waitMs, lastWait);
        lastWait = refused->waitMs;
        EXPECT_EQ(open(passwordKey(), s, kTool), wire::kStatusWait + 1000);
        now += std::chrono::milliseconds(refused->waitMs);
        ASSERT_EQ(open(wrong, s), wire::kStatusWrongPassword);
    }
    // Another address is not held back by this one's failures.
    EXPECT_EQ(open(passwordKey(), s, kOtherHost), wire::kStatusOk);
    now += 16s;
    EXPECT_EQ(open(passwordKey(), s), wire::kStatusOk);
    // The right password cleared the count: the next failure is a free one again.
    EXPECT_EQ(open(wrong, s), wire::kStatusWrongPassword);
    EXPECT_EQ(open(passwordKey(), s), wire::kStatusOk);
}

TEST_F(LockedTerminal, TheWaitNeverExceedsAMinute)
{
    const lock::Key wrong = *lock::passwordKey("guess", identityOf(7));
    std::optional<Session> s;
    for (int i = 0; i < 12; ++i) {
        if (i > 0)
            now += GuessLimiter::kMaxWait;
        ASSERT_EQ(open(wrong, s), wire::kStatusWrongPassword) << i;
    }
    lock::ClientHandshake probe(passwordKey(), identityOf(7));
    const auto refused = bodyOf<wire::HelloReply>(send({nextTxid++, probe.hello()}).answer);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, wire::kStatusWait);
    EXPECT_EQ(refused->waitMs, 60000u);
}

TEST_F(LockedTerminal, PasswordIsChangedAndRemovedInASessionAndEndsTheOtherSessions)
{
    Session admin = openWithPassword();
    Session other = openWithPassword();
    const lock::Key next = *lock::passwordKey("next key", identityOf(7));
    wire::SetPassword change{identityOf(7), true, next.bytes};
    const Outcome changed = send(sealed(admin, change));
    EXPECT_TRUE(changed.stateChanged);
    EXPECT_EQ(changed.note.rfind("administrator password changed", 0), 0u) << changed.note;
    EXPECT_TRUE(terminal.state().verifier == next);
    EXPECT_TRUE(bodyOf<wire::SessionEnd>(send(sealed(other, wire::Query{})).answer));
    std::optional<Session> s;
    EXPECT_EQ(open(passwordKey(), s), wire::kStatusWrongPassword);
    EXPECT_EQ(open(next, s), wire::kStatusOk);

    const Outcome removed = send(sealed(admin, wire::SetPassword{identityOf(7), false, {}}));
    EXPECT_TRUE(removed.stateChanged);
    EXPECT_FALSE(terminal.state().locked);
    EXPECT_TRUE(bodyOf<wire::Device>(send({nextTxid++, wire::Query{}}).answer)); // open: the plain record
}

TEST_F(LockedTerminal, AnOpenTerminalTakesAFirstPasswordOnlyInASessionUnderTheOpenKey)
{
    terminal.setLock(std::nullopt);
    // A SET_PASSWORD in the clear is no request at all.
    EXPECT_TRUE(
        send({nextTxid++, wire::SetPassword{identityOf(7), true, passwordKey().bytes}}).answer.empty());
    EXPECT_FALSE(terminal.state().locked);
    std::optional<Session> s;
    ASSERT_EQ(open(lock::openKey(), s), wire::kStatusOk);
    // Another terminal's identity changes nothing.
    const auto wrongTarget =
        opened(*s, send(sealed(*s, wire::SetPassword{identityOf(8), true, passwordKey().bytes})));
    ASSERT_TRUE(wrongTarget);
    EXPECT_EQ(std::get<wire::ConfigAck>(wrongTarget->body).status, wire::kStatusWrongTerminal);
    EXPECT_FALSE(terminal.state().locked);
    EXPECT_TRUE(send(sealed(*s, wire::SetPassword{identityOf(7), true, passwordKey().bytes})).stateChanged);
    EXPECT_TRUE(terminal.state().locked);
    EXPECT_TRUE(bodyOf<wire::LockedDevice>(send({nextTxid++, wire::Query{}}).answer));
}

TEST_F(LockedTerminal, HelloForAnotherTerminalOrSchemeIsRefusedWithoutASession)
{
    lock::ClientHandshake other(passwordKey(), identityOf(8));
    const auto wrongTerminal = bodyOf<wire::HelloReply>(send({nextTxid++, other.hello()}).answer);
    ASSERT_TRUE(wrongTerminal);
    EXPECT_EQ(wrongTerminal->status, wire::kStatusWrongTerminal);
    EXPECT_EQ(wrongTerminal->session, 0u);

    wire::Hello later = lock::ClientHandshake(passwordKey(), identityOf(7)).hello();
    later.scheme = 2;
    const auto unknown = bodyOf<wire::HelloReply>(send({nextTxid++, later}).answer);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, wire::kStatusSchemeUnknown);
    EXPECT_EQ(unknown->schemes, wire::kLockSchemes);

    wire::Hello junkPoint = lock::ClientHandshake(passwordKey(), identityOf(7)).hello();
    junkPoint.point.fill(0xFF); // no valid group element
    const auto junk = bodyOf<wire::HelloReply>(send({nextTxid++, junkPoint}).answer);
    ASSERT_TRUE(junk);
    EXPECT_EQ(junk->status, wire::kStatusMalformed);
}

TEST_F(LockedTerminal, AHelloAsABroadcastIsDropped)
{
    lock::ClientHandshake h(passwordKey(), identityOf(7));
    EXPECT_TRUE(terminal.onDatagram(wire::encode({nextTxid++, h.hello()}), kTool, Arrival::Broadcast, now)
                    .answer.empty());
}

namespace {

struct SetupCase {
    const char* name;
    bool locked;       // the terminal has a password already
    bool hasCode;      // the terminal was given a setup code
    const char* typed; // the code the workstation uses
    std::int32_t expected;
};

class SetupCode : public LockedTerminal, public testing::WithParamInterface<SetupCase> {};

} // namespace

TEST_P(SetupCode, OpensASessionOnlyOnAnOpenTerminalWithThatCode)
{
    const SetupCase& c = GetParam();
    const auto code = *lock::normalSetupCode("K7QX-M2PA-9RTV-WXYZ-2345");
    if (!c.locked)
        terminal.setLock(std::nullopt);
    if (c.hasCode)
        terminal.setSetupKey(lock::setupKey(code.view(), identityOf(7)));
    const auto typed = *lock::normalSetupCode(c.typed);
    std::optional<Session> s;
    EXPECT_EQ(open(lock::setupKey(typed.view(), identityOf(7)), s, kTool, wire::kSetupScheme), c.expected);
    if (c.expected != wire::kStatusOk)
        return;
    // The first password goes in that session.
    EXPECT_TRUE(send(sealed(*s, wire::SetPassword{identityOf(7), true, passwordKey().bytes})).stateChanged);
    EXPECT_TRUE(terminal.state().locked);
    std::optional<Session> withPassword;
    EXPECT_EQ(open(passwordKey(), withPassword), wire::kStatusOk);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetupCode,
    testing::Values(SetupCase{"RightCodeTypedAsAPersonWould", false, true, "k7qx m2pa 9rtv wxyz 2345", 0},
                    SetupCase{"WrongCode", false, true, "K7QX-M2PA-9RTV-WXYZ-2346", wire::kStatusWrongPassword},
                    SetupCase{"TerminalWithoutACode", false, false, "K7QX-M2PA-9RTV-WXYZ-2345",
                              1000 + wire::kStatusSchemeUnknown},
                    SetupCase{"LockedTerminal", true, true, "K7QX-M2PA-9RTV-WXYZ-2345",
                              1000 + wire::kStatusLocked}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LockedTerminal, ACommandSentAgainInANewSessionWithItsTxidIsAnsweredNotAppliedAgain)
{
    Session first = openWithPassword();
    constexpr std::uint32_t kTxid = 0xC0FFEE;
    const Outcome applied = send(sealed(first, wire::Config{identityOf(7), CFG_RESET_ALL, {}}, kTxid));
    ASSERT_TRUE(applied.stateChanged);
    const std::uint32_t resets = terminal.state().resetCount;

    // The answer was lost and a SESSION_END forged: the workstation opens a
    // new session from a new port and sends the request again, same txid.
    std::optional<Session> second;
    ASSERT_EQ(open(passwordKey(), second, kToolOtherPort), wire::kStatusOk);
    const Outcome again =
        send(sealed(*second, wire::Config{identityOf(7), CFG_RESET_ALL, {}}, kTxid), kToolOtherPort);
    EXPECT_FALSE(again.stateChanged);
    EXPECT_EQ(terminal.state().resetCount, resets);
    const auto answer = opened(*second, again);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->txid, kTxid);
    EXPECT_EQ(std::get<wire::ConfigAck>(answer->body).status, wire::kStatusOk);

    // Another txid is another command.
    EXPECT_TRUE(send(sealed(*second, wire::Config{identityOf(7), CFG_RESET_ALL, {}}), kToolOtherPort).stateChanged);
}
