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
#include <map>
#include <memory>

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

    // HELLO and CONFIRM with the given key; the CONFIRMED status, and the
    // session when 0 (scheme 2: `key` is a setup code's). A HELLO_RETRY is answered with its cookie once, as the
    // library does; `token` is a session proved before (its id and keys).
    std::int32_t open(const lock::Key& key, std::optional<Session>& session, Requester from = kTool,
                      const Session* token = nullptr, std::uint8_t scheme = wire::kLockScheme)
    {
        lock::ClientHandshake handshake(key, identityOf(7), scheme);
        wire::HelloExt ext{handshake.hello(), {}, 0, {}};
        if (token != nullptr) {
            ext.token = token->id;
            ext.proof = lock::resumeProof(token->keys.resume, handshake.hello());
        }
        Outcome o =
            token != nullptr ? send({nextTxid++, ext}, from) : send({nextTxid++, handshake.hello()}, from);
        if (const auto retry = bodyOf<wire::HelloRetry>(o.answer)) {
            ++retries;
            ext.cookie = retry->cookie;
            o = send({nextTxid++, ext}, from);
        }
        const auto reply = bodyOf<wire::HelloReply>(o.answer);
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
    int retries = 0; // HELLO_RETRYs met by open()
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
    EXPECT_EQ(unknown->schemes, wire::kLockSchemes | wire::kHelloExtBit);

    // No valid group element, and the identity element (valid, but no scalar
    // makes a secret with it): refused at once, no session.
    for (const std::uint8_t fill : {0xFF, 0x00}) {
        wire::Hello junkPoint = lock::ClientHandshake(passwordKey(), identityOf(7)).hello();
        junkPoint.point.fill(fill);
        const auto junk = bodyOf<wire::HelloReply>(send({nextTxid++, junkPoint}).answer);
        ASSERT_TRUE(junk);
        EXPECT_EQ(junk->status, wire::kStatusMalformed) << int(fill);
        EXPECT_EQ(junk->session, 0u);
    }
    EXPECT_TRUE(lock::usablePoint(lock::ClientHandshake(passwordKey(), identityOf(7)).hello().point));
    EXPECT_FALSE(lock::usablePoint(wire::Point{}));
}

TEST_F(LockedTerminal, AHelloAsABroadcastIsDropped)
{
    lock::ClientHandshake h(passwordKey(), identityOf(7));
    EXPECT_TRUE(terminal.onDatagram(wire::encode({nextTxid++, h.hello()}), kTool, Arrival::Broadcast, now)
                    .answer.empty());
}

// ---- guessing bounded terminal-wide, the rightful technician, HELLO floods ----

namespace {

lock::Key wrongKey()
{
    lock::Key k;
    k.bytes.fill(0x42); // any key but the password's: a guess
    return k;
}

Requester host(std::uint32_t n)
{
    return Requester{0x0A000000u + n, 40000};
}

} // namespace

TEST_F(LockedTerminal, SessionsOpenedInABatchGetNoMoreGuessesThanOneAfterAnother)
{
    // Eight sessions opened before any CONFIRM (a HELLO_RETRY answered with
    // its cookie, as the library does), then the eight wrong CONFIRMs at once.
    struct Pending {
        std::unique_ptr<lock::ClientHandshake> handshake;
        wire::HelloReply reply;
    };
    std::vector<Pending> pending;
    for (int i = 0; i < 8; ++i) {
        auto h = std::make_unique<lock::ClientHandshake>(wrongKey(), identityOf(7));
        Outcome o = send({nextTxid++, h->hello()});
        if (const auto retry = bodyOf<wire::HelloRetry>(o.answer))
            o = send({nextTxid++, wire::HelloExt{h->hello(), retry->cookie, 0, {}}});
        const auto reply = bodyOf<wire::HelloReply>(o.answer);
        ASSERT_TRUE(reply && reply->status == wire::kStatusOk) << i;
        pending.push_back({std::move(h), *reply});
    }
    std::map<std::int32_t, int> statuses;
    for (const Pending& p : pending) {
        const auto keys = p.handshake->finish(p.reply);
        ASSERT_TRUE(keys);
        const wire::Confirm c{p.reply.session,
                              lock::workstationTag(*keys, p.handshake->hello().point, p.reply.point)};
        const auto confirmed = bodyOf<wire::Confirmed>(send({nextTxid++, c}).answer);
        ASSERT_TRUE(confirmed);
        ++statuses[confirmed->status];
    }
    EXPECT_EQ(statuses[wire::kStatusWrongPassword], GuessLimiter::kFreeFailures);
    EXPECT_EQ(statuses[wire::kStatusWrongPassword] + statuses[wire::kStatusWait] +
                  statuses[wire::kStatusNoSession],
              8);
    // The address now waits, as after three guesses one after another.
    std::optional<Session> s;
    EXPECT_EQ(open(passwordKey(), s), wire::kStatusWait + 1000);
    now += GuessLimiter::kFirstWait;
    EXPECT_EQ(open(passwordKey(), s), wire::kStatusOk);
}

TEST_F(LockedTerminal, GuessesFromManyAddressesAreJudgedWithinTheTerminalWideBudget)
{
    std::optional<Session> s;
    // One address is in its wait before the others start (its fourth failure
    // made it two seconds); its record must outlive everything that follows.
    const Requester early = host(5000);
    for (int i = 0; i < GuessLimiter::kFreeFailures; ++i)
        ASSERT_EQ(open(wrongKey(), s, early), wire::kStatusWrongPassword);
    now += GuessLimiter::kFirstWait;
    ASSERT_EQ(open(wrongKey(), s, early), wire::kStatusWrongPassword);

    // 300 addresses each guessing every 10 s for ten minutes (HELLO, then a
    // CONFIRM whose proof is wrong).
    const lock::ClientHandshake guesser(wrongKey(), identityOf(7));
    std::vector<Clock::time_point> judged;
    const Clock::time_point start = now;
    for (; now < start + 10min; now += 10s) {
        for (std::uint32_t a = 0; a < 300; ++a) {
            const auto reply = bodyOf<wire::HelloReply>(send({nextTxid++, guesser.hello()}, host(a)).answer);
            ASSERT_TRUE(reply);
            if (reply->status != wire::kStatusOk)
                continue;
            const auto confirmed = bodyOf<wire::Confirmed>(
                send({nextTxid++, wire::Confirm{reply->session, {}}}, host(a)).answer);
            ASSERT_TRUE(confirmed);
            if (confirmed->status == wire::kStatusWrongPassword)
                judged.push_back(now);
        }
    }
    // Never more than the budget in any minute, and the budget is all they got.
    for (std::size_t i = 0; i < judged.size(); ++i) {
        const auto inMinute =
            std::count_if(judged.begin() + static_cast<std::ptrdiff_t>(i), judged.end(),
                          [&](auto t) { return t < judged[i] + GuessLimiter::kBudgetWindow; });
        ASSERT_LE(static_cast<std::size_t>(inMinute), GuessLimiter::kBudget) << "from guess " << i;
    }
    EXPECT_LE(judged.size(), GuessLimiter::kBudget * 10);
    EXPECT_GE(judged.size(), GuessLimiter::kBudget);

    // Once the budget has refilled, the early address's next failure is its
    // fifth, not a free first: its record was kept through 3000 others.
    now += GuessLimiter::kBudgetWindow;
    ASSERT_EQ(open(wrongKey(), s, early), wire::kStatusWrongPassword);
    lock::ClientHandshake probe(passwordKey(), identityOf(7));
    const auto refused = bodyOf<wire::HelloReply>(send({nextTxid++, probe.hello()}, early).answer);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, wire::kStatusWait);
    EXPECT_EQ(refused->waitMs, 4000u);
    // And the right password is taken from an address that did not guess.
    EXPECT_EQ(open(passwordKey(), s, kOtherHost), wire::kStatusOk);
}

TEST_F(LockedTerminal, ATokenGetsTheAdministratorPastWaitsOthersCausedOnceAndGivesAGuesserNothing)
{
    std::optional<Session> admin;
    ASSERT_EQ(open(passwordKey(), admin), wire::kStatusOk);
    const Session token = *admin;

    // A host at the administrator's address (behind the same NAT) guesses
    // until the address waits, and 40 other addresses spend the terminal-wide budget.
    std::optional<Session> s;
    for (int i = 0; i < 10; ++i, now += 100ms)
        open(wrongKey(), s, kToolOtherPort);
    for (std::uint32_t a = 0; a < 40; ++a)
        open(wrongKey(), s, host(a));
    EXPECT_EQ(open(passwordKey(), s, kTool), wire::kStatusWait + 1000); // no token: it waits too

    // The guesser shows the administrator's token id (seen on the wire) with
    // a proof of its own: it waits, and the token is not spoilt.
    Session forged = token;
    forged.keys.resume.bytes.fill(7);
    EXPECT_EQ(open(passwordKey(), s, kToolOtherPort, &forged), wire::kStatusWait + 1000);
    EXPECT_EQ(open(wrongKey(), s, kToolOtherPort, &forged), wire::kStatusWait + 1000);

    // The administrator's token gets past both waits, once; the new session
    // gives the next token.
    std::optional<Session> again;
    ASSERT_EQ(open(passwordKey(), again, kTool, &token), wire::kStatusOk);
    EXPECT_TRUE(opened(*again, send(sealed(*again, wire::Query{}))));
    EXPECT_EQ(open(passwordKey(), s, kTool, &token), wire::kStatusWait + 1000); // used up
    std::optional<Session> third;
    ASSERT_EQ(open(passwordKey(), third, kTool, &*again), wire::kStatusOk);

    // A changed password makes every token worthless.
    std::optional<Session> fourth;
    ASSERT_EQ(open(passwordKey(), fourth, kTool, &*third), wire::kStatusOk);
    const lock::Key next = *lock::passwordKey("next key", identityOf(7));
    ASSERT_TRUE(send(sealed(*fourth, wire::SetPassword{identityOf(7), true, next.bytes})).stateChanged);
    EXPECT_EQ(open(next, s, kTool, &*fourth), wire::kStatusWait + 1000);
}

TEST_F(LockedTerminal, AHelloFloodFromForgedAddressesLeavesNoStateAndTheTechnicianStillGetsIn)
{
    const lock::ClientHandshake forged(wrongKey(), identityOf(7));
    std::uint32_t next = 0;
    const auto flood = [&](int count) {
        std::map<std::uint8_t, int> answers;
        for (int i = 0; i < count; ++i) {
            const Outcome o = send({nextTxid++, forged.hello()}, host(next++));
            ++answers[o.answer.size() > 5 ? o.answer[5] : 0];
        }
        return answers;
    };
    auto first = flood(500);
    // The first few make sessions; after that a cookie is demanded, which
    // costs a hash and is not remembered.
    EXPECT_EQ(first[std::uint8_t(wire::MsgType::HelloReply)], int(SessionTable::kCookieFrom));
    EXPECT_EQ(first[std::uint8_t(wire::MsgType::HelloRetry)], 500 - int(SessionTable::kCookieFrom));
    const std::size_t remembered = terminal.commandAnswers().size();
    flood(1000);
    EXPECT_EQ(terminal.commandAnswers().size(), remembered);

    // The technician, with the flood going on between each step.
    lock::ClientHandshake tech(passwordKey(), identityOf(7));
    const auto retry = bodyOf<wire::HelloRetry>(send({nextTxid++, tech.hello()}).answer);
    ASSERT_TRUE(retry);
    flood(500);
    // Its cookie from another address, or once two slots have passed, is no cookie.
    EXPECT_TRUE(bodyOf<wire::HelloRetry>(
        send({nextTxid++, wire::HelloExt{tech.hello(), retry->cookie, 0, {}}}, kOtherHost).answer));
    const auto reply = bodyOf<wire::HelloReply>(
        send({nextTxid++, wire::HelloExt{tech.hello(), retry->cookie, 0, {}}}).answer);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, wire::kStatusOk);
    flood(500);
    now += 9s; // the forged sessions' confirm window is nearly over, the technician's too
    flood(500);
    const auto keys = tech.finish(*reply);
    ASSERT_TRUE(keys);
    const wire::Confirm confirm{reply->session,
                                lock::workstationTag(*keys, tech.hello().point, reply->point)};
    const auto confirmed = bodyOf<wire::Confirmed>(send({nextTxid++, confirm}).answer);
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->status, wire::kStatusOk);

    // Later, with the flood's new sessions waiting, the old cookie is no cookie.
    now += 2 * kCookieSlot;
    flood(50);
    EXPECT_TRUE(bodyOf<wire::HelloRetry>(
        send({nextTxid++, wire::HelloExt{tech.hello(), retry->cookie, 0, {}}}).answer));
    // Proven sessions push out forged ones, never the other way round: four
    // technicians at two sessions each fill the table, and all eight stay
    // usable through the flood.
    std::vector<std::pair<Session, Requester>> open8;
    for (std::uint32_t t = 0; t < 4; ++t)
        for (int i = 0; i < 2; ++i) {
            flood(50);
            std::optional<Session> mine;
            const Requester who{0x7F000100u + t, 40000};
            EXPECT_EQ(open(passwordKey(), mine, who), wire::kStatusOk);
            if (mine)
                open8.emplace_back(*mine, who);
        }
    now += 11s; // the forged sessions' confirm window is over
    flood(500);
    for (auto& [session, who] : open8)
        EXPECT_TRUE(opened(session, send(sealed(session, wire::Query{}), who)));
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
    EXPECT_EQ(open(lock::setupKey(typed.view(), identityOf(7)), s, kTool, nullptr, wire::kSetupScheme), c.expected);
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
