// The device library against locked terminals the test plays itself on
// loopback: a real terminal's logic behind a test socket, impostors that
// claim its identity, forged and damaged answers, and a terminal of a later
// lock scheme. The library must report each case, never success.
#include "fake_terminal.h"
#include "korv_sdk.h"
#include "lock_crypto.h"
#include "terminal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>

using namespace vyr;
using namespace vyr::test;
namespace lock = vyr::lock;

namespace {

// The search call takes an address but no port, so the fakes all bind this one port and are told
// apart by their loopback addresses.
constexpr std::uint16_t kPort = wire::kTerminalPort;
constexpr char kPassword[] = "depot key 9";

// Starts the library once for the whole program, because its state belongs to the process and the
// tests share it. A fatal failure in SetUp makes googletest skip the tests, so none runs against a
// library that did not start.
class StartedLibrary : public testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(KORVEXSDK_Initialize(), KORV_OK);
        ASSERT_EQ(KORVEXSDK_StartWork(), KORV_OK);
    }
};
// The initializer registers the environment during static initialization, before the tests run.
// Googletest takes ownership and deletes the object, so nothing here may delete it.
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new StartedLibrary);

// A locked terminal's real logic, answering what its socket receives.
class LockedLogic {
public:
    explicit LockedLogic(wire::Identity identity)
        : terminal_(terminal::factoryState(0x7F003C01, identity), [] { return terminal::Clock::duration(0); })
    {
        // The key comes from the password and the identity together, so it must be made from the
        // same identity the terminal was built with.
        terminal_.setLock(*lock::passwordKey(kPassword, identity));
    }
    // Encodes the decoded message again, because the terminal takes whole datagrams, and turns the
    // sender's address and port from network to host order. An empty result means there is nothing
    // to send, and the policies below then answer nothing. The call can change the terminal's
    // state, so a policy makes it once for each message it receives.
    std::vector<std::uint8_t> answer(const Received& r)
    {
        std::lock_guard lock(mutex_);
        const terminal::Requester from{ntohl(r.from.sin_addr.s_addr), ntohs(r.from.sin_port)};
        return terminal_
            .onDatagram(wire::encode(r.message), from, terminal::Arrival::OwnAddress, terminal::Clock::now())
            .answer;
    }
    DevInfo record() const { return terminal_.state().info; }

private:
    std::mutex mutex_;
    terminal::Terminal terminal_;
};

// Compares the records byte for byte from the fifth byte on, so the first four may differ. Any
// padding inside the record is compared too.
bool sameParameters(const DevInfo& a, const DevInfo& b)
{
    return std::memcmp(reinterpret_cast<const char*>(&a) + 4, reinterpret_cast<const char*>(&b) + 4,
                       sizeof(DevInfo) - 4) == 0;
}

// Searches the messages the fake has received up to now, so it belongs after the library call
// whose traffic is in question.
bool anySealed(const FakeTerminal& t)
{
    for (const Received& r : t.received())
        if (std::holds_alternative<wire::SealedRequest>(r.message.body))
            return true;
    return false;
}

// Clears the passwords when a test ends, also when a failed ASSERT returns early. Without it a
// password set here would still be in the library for the next test. The null target also drops
// passwords given for a single address, which the last test relies on.
struct Forget {
    ~Forget() { KORVEXSDK_ForgetPassword(nullptr); }
};

// How an impostor that learnt the terminal's identity plays the exchange.
struct ImpostorCase {
    const char* name;
    bool validPoint; // a group element in HELLO_REPLY, or junk
};

class Impostor : public testing::TestWithParam<ImpostorCase> {};

} // namespace

// The fake repeats the victim's identity in answer to the query, so the library starts the
// password exchange with it. It then sends either a usable point or junk, and claims success if it
// gets a Confirm. Both cases must end in the same error, with no sealed request sent.
TEST_P(Impostor, IsReportedAndGetsNoRequest)
{
    const bool validPoint = GetParam().validPoint;
    const wire::Identity victim = identityOf(61);
    // Made from a different password than the one the library is given, so the two sides cannot
    // agree on a key.
    const lock::Key guess = *lock::passwordKey("a guess", victim);
    FakeTerminal impostor{{{"127.0.61.1", kPort}}};
    // The policy reads validPoint, victim and guess by reference. They are declared before the
    // fake and so outlive it; keep that order.
    impostor.setPolicy([&](const Received& r, std::size_t) -> std::vector<Answer> {
        const auto txid = r.message.txid;
        if (std::holds_alternative<wire::Query>(r.message.body)) {
            wire::LockedDevice d{victim, wire::kLockSchemes, recordNamed("VICTIM")};
            return {{0, datagramOf(txid, d)}};
        }
        if (const auto* hello = std::get_if<wire::Hello>(&r.message.body)) {
            wire::HelloReply reply{wire::kStatusOk, wire::kLockSchemes, 0, 0x5151, {}};
            // Any element it can make: it has no key but its guess.
            if (validPoint)
                reply.point = lock::ClientHandshake(guess, hello->target).hello().point;
            else
                reply.point.fill(0xFF);
            return {{0, datagramOf(txid, reply)}};
        }
        if (std::holds_alternative<wire::Confirm>(r.message.body)) {
            // The status claims success, so the made-up tag is what has to give the impostor away.
            wire::Confirmed yes{wire::kStatusOk, {}};
            yes.tag.fill(0x77);
            return {{0, datagramOf(txid, yes)}};
        }
        return {};
    });
    Forget forget;
    ASSERT_EQ(KORVEXSDK_SetPassword(nullptr, kPassword), KORV_OK);
    DevInfo info{};
    // A recognisable fill instead of zeros, so that a write by the failing search would show.
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.61.1", &info), KORV_ERR_IMPOSTOR);
    // The cast is needed where char is signed: 0xAB would read back as -85 and not equal 171.
    EXPECT_EQ(static_cast<std::uint8_t>(info.stBase.szDeviceNo[0]), 0xAB); // nothing written
    EXPECT_FALSE(anySealed(impostor));
}

// The last argument names each case after its name field, giving for example
// Table/Impostor.IsReportedAndGetsNoRequest/AnswersWithNoGroupElement. Googletest wants these
// names unique and without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Table, Impostor,
                         testing::Values(ImpostorCase{"TakesTheProofButCannotProveItself", true},
                                         ImpostorCase{"AnswersWithNoGroupElement", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LockedLibrary, ForgedAndDamagedAnswersAreDroppedAndTheRealOneTaken)
{
    const wire::Identity identity = identityOf(60);
    // Shared, because the policy keeps its own reference while the test goes on reading the
    // terminal's record directly.
    auto logic = std::make_shared<LockedLogic>(identity);
    // Socket 0 is the terminal; socket 1, another address, forges.
    FakeTerminal terminal{{{"127.0.60.1", kPort}, {"127.0.60.2", kPort}}};
    terminal.setPolicy([logic](const Received& r, std::size_t) -> std::vector<Answer> {
        // Asked once, and the copies below are made from the result. A second call would feed the
        // same message to the terminal again and could change its state.
        const std::vector<std::uint8_t> real = logic->answer(r);
        if (real.empty())
            return {};
        const auto txid = r.message.txid;
        std::vector<Answer> answers;
        // First from another address: every kind of answer the library waits for.
        answers.push_back({1, real});
        // Sent whatever was asked. If the library accepted it from the wrong address, the search
        // would fail with a password error instead of KORV_OK.
        answers.push_back({1, datagramOf(txid, wire::Confirmed{wire::kStatusWrongPassword, {}})});
        // These two need a session under way: the forged end copies the session number from the
        // request itself, so the address it comes from is what marks it as false.
        if (const auto* sealed = std::get_if<wire::SealedRequest>(&r.message.body)) {
            answers.push_back(
                {1, datagramOf(txid, wire::SessionEnd{sealed->session, wire::kStatusNoSession})});
            // From the right address, but damaged on the way: one bit flipped.
            std::vector<std::uint8_t> flipped = real;
            // Changes one bit in the middle byte: for 100 bytes that is index 50. The answer is
            // known not to be empty here, so the index is in range even for a single byte.
            flipped[flipped.size() / 2] ^= 0x04;
            answers.push_back({0, flipped});
        }
        // The genuine answer goes last, so the library has to pass over the forgeries and keep
        // waiting to succeed.
        answers.push_back({0, real});
        return answers;
    });
    Forget forget;
    ASSERT_EQ(KORVEXSDK_SetPassword("127.0.60.1", kPassword), KORV_OK);
    DevInfo info{};
    ASSERT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.60.1", &info), KORV_OK);
    EXPECT_EQ(KORVEXSDK_IsDeviceLocked(info.iNo), 1);
    // Must come before the configuration call below, which changes the terminal's record but not
    // this copy.
    EXPECT_TRUE(sameParameters(info, logic->record())); // secrets included
    OsdParam osd{0, 0, 0, 0, 0};
    DevConfigCmd cmd{info.iNo, CFG_OSD, &osd};
    EXPECT_EQ(KORVEXSDK_ConfigDevice(&cmd, 0), KORV_OK);
    // Read from the terminal itself and not from the library, so it shows that the sealed command
    // arrived and was carried out.
    EXPECT_EQ(logic->record().stOsd.ucTimeEnable, 0);
}

TEST(LockedLibrary, ATerminalOfAnotherLockSchemeIsReportedWithoutSendingIt)
{
    FakeTerminal later{{{"127.0.62.1", kPort}}};
    later.setPolicy([](const Received& r, std::size_t) -> std::vector<Answer> {
        // Lists 0x02 in place of kLockSchemes, so the mismatch is already visible in the answer to
        // the query.
        if (std::holds_alternative<wire::Query>(r.message.body))
            return {{0, datagramOf(r.message.txid,
                                   wire::LockedDevice{identityOf(62), 0x02, recordNamed("LATER")})}};
        return {};
    });
    Forget forget;
    ASSERT_EQ(KORVEXSDK_SetPassword(nullptr, kPassword), KORV_OK);
    DevInfo info{};
    EXPECT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.62.1", &info), KORV_ERR_VERSION);
    // The version error shows that the query was answered; the loop then checks that no handshake
    // message followed it.
    for (const Received& r : later.received())
        EXPECT_TRUE(std::holds_alternative<wire::Query>(r.message.body));

    // One that lists our scheme but then refuses it in HELLO_REPLY.
    FakeTerminal refusing{{{"127.0.62.2", kPort}}};
    // Here the query's answer looks usable, so the library gets as far as HELLO and learns of the
    // mismatch from the status in the reply. The password set above for the null target still
    // applies.
    refusing.setPolicy([](const Received& r, std::size_t) -> std::vector<Answer> {
        const auto txid = r.message.txid;
        if (std::holds_alternative<wire::Query>(r.message.body))
            return {{0, datagramOf(
                            txid, wire::LockedDevice{identityOf(63), wire::kLockSchemes, recordNamed("R")})}};
        if (std::holds_alternative<wire::Hello>(r.message.body))
            return {{0, datagramOf(txid, wire::HelloReply{wire::kStatusSchemeUnknown, 0x02, 0, 0, {}})}};
        return {};
    });
    EXPECT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.62.2", &info), KORV_ERR_VERSION);
}

TEST(LockedLibrary, PasswordTargetsAreCheckedAndTheIdentityWinsOverTheAddress)
{
    Forget forget;
    // A target is a dotted address or 32 hex digits. The bad ones are empty, one part short, 31
    // digits, 33 characters, and 32 characters ending in a letter that is not hex.
    for (const char* bad : {"", "127.0.0", "0123456789abcdef0123456789abcde",
                            "0123456789abcdef0123456789abcdefg", "0123456789abcdef0123456789abcdeX"})
        EXPECT_EQ(KORVEXSDK_SetPassword(bad, "x"), KORV_ERR_INVALID_ARG) << bad;
    EXPECT_EQ(KORVEXSDK_SetPassword("127.0.0.1", nullptr), KORV_ERR_INVALID_ARG);
    EXPECT_EQ(KORVEXSDK_SetPassword("127.0.0.1", ""), KORV_ERR_INVALID_ARG);
    // The two lengths pin the limit: 256 characters are refused and 255 accepted. Each temporary
    // string lives until its full expression ends, so c_str() stays valid during the call.
    EXPECT_EQ(KORVEXSDK_SetPassword("127.0.0.1", std::string(256, 'p').c_str()), KORV_ERR_INVALID_ARG);
    EXPECT_EQ(KORVEXSDK_SetPassword("127.0.0.1", std::string(255, 'p').c_str()), KORV_OK);
    EXPECT_EQ(KORVEXSDK_ForgetPassword("nonsense"), KORV_ERR_INVALID_ARG);
    // 1 << 20 is 1048576, a terminal number that has not been given out here.
    EXPECT_EQ(KORVEXSDK_IsDeviceLocked(1 << 20), KORV_ERR_UNKNOWN_DEVICE);

    const wire::Identity identity = identityOf(64);
    auto logic = std::make_shared<LockedLogic>(identity);
    FakeTerminal terminal{{{"127.0.64.1", kPort}}};
    terminal.setPolicy([logic](const Received& r, std::size_t) -> std::vector<Answer> {
        const auto a = logic->answer(r);
        if (a.empty())
            return {};
        return {{0, a}};
    });
    DevInfo info{};
    ASSERT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.64.1", &info), KORV_OK); // no password: blanked, still OK
    // Room for 32 hex digits and the closing zero.
    char hex[33] = {};
    ASSERT_EQ(KORVEXSDK_GetDeviceIdentity(info.iNo, hex), KORV_OK);
    // Two wrong passwords and one right one now fit the same terminal. The next search can succeed
    // only if the one given for the identity is preferred.
    ASSERT_EQ(KORVEXSDK_SetPassword("127.0.64.1", "not it"), KORV_OK);
    ASSERT_EQ(KORVEXSDK_SetPassword(nullptr, "not it either"), KORV_OK);
    ASSERT_EQ(KORVEXSDK_SetPassword(hex, kPassword), KORV_OK);
    EXPECT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.64.1", &info), KORV_OK);
    // Compares a secret with the terminal's own copy, because KORV_OK alone proves little: the
    // search without a password returned it too.
    EXPECT_EQ(std::string(info.stWifi.szPasswd), std::string(logic->record().stWifi.szPasswd));
    // With the identity's password gone, just the two wrong ones are left, so the same search now
    // has to fail.
    ASSERT_EQ(KORVEXSDK_ForgetPassword(hex), KORV_OK);
    EXPECT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.64.1", &info), KORV_ERR_WRONG_PASSWORD); // the address's
}

// A host that answers every HELLO with HELLO_RETRY (a terminal under a flood,
// or one on the path playing it): the library answers with the cookie given,
// gives up after the third retry, and sends nothing sealed.
TEST(LockedLibrary, AnswersARetryWithItsCookieAndGivesUpAfterTheThird)
{
    const wire::Identity identity = identityOf(63);
    FakeTerminal terminal{{{"127.0.63.1", kPort}}};
    terminal.setPolicy([&](const Received& r, std::size_t index) -> std::vector<Answer> {
        const auto txid = r.message.txid;
        if (std::holds_alternative<wire::Query>(r.message.body))
            return {
                {0, datagramOf(txid, wire::LockedDevice{identity, wire::kLockSchemes, recordNamed("BUSY")})}};
        if (std::holds_alternative<wire::Hello>(r.message.body) ||
            std::holds_alternative<wire::HelloExt>(r.message.body)) {
            wire::HelloRetry retry;
            // Adding one keeps the cookie from being all zero at index 0, so the comparison with
            // an empty Tag further down can tell a returned cookie from a missing one.
            retry.cookie.fill(static_cast<std::uint8_t>(index + 1));
            return {{0, datagramOf(txid, retry)}};
        }
        return {};
    });
    Forget forget;
    ASSERT_EQ(KORVEXSDK_SetPassword("127.0.63.1", kPassword), KORV_OK);
    DevInfo info{};
    EXPECT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.63.1", &info), KORV_ERR_BUSY);
    // One HELLO, then each retry's cookie back in a HELLO_EXT with the same point.
    std::vector<Received> hellos;
    // A message sent again keeps its transaction number, so of neighbours with the same number the
    // first is kept. Without this, a slow run with resends would give a higher count.
    for (const Received& r : terminal.received())
        if (std::holds_alternative<wire::Hello>(r.message.body) ||
            std::holds_alternative<wire::HelloExt>(r.message.body))
            if (hellos.empty() || hellos.back().message.txid != r.message.txid) // not a retransmission
                hellos.push_back(r);
    // HELLO gets the first retry, the first HELLO_EXT the second, and the second HELLO_EXT the
    // third, at which the library stops: three messages in all.
    ASSERT_EQ(hellos.size(), 3u);
    ASSERT_TRUE(std::holds_alternative<wire::Hello>(hellos[0].message.body));
    // The point must stay the same through the retries: they belong to one handshake and differ in
    // the cookie.
    const wire::Point point = std::get<wire::Hello>(hellos[0].message.body).point;
    for (std::size_t i = 1; i < hellos.size(); ++i) {
        const auto* ext = std::get_if<wire::HelloExt>(&hellos[i].message.body);
        ASSERT_TRUE(ext);
        EXPECT_EQ(ext->hello.point, point);
        EXPECT_NE(ext->cookie, wire::Tag{});
        // No session with this terminal has proved the password yet, so there is no token to show.
        EXPECT_EQ(ext->token, 0u);
    }
    EXPECT_FALSE(anySealed(terminal));
}

// After a session that proved the password, the next HELLO carries the
// token it left; a password given afresh has none.
TEST(LockedLibrary, ShowsTheTokenOfItsLastSessionOnTheNextHelloAndNoneForANewPassword)
{
    const wire::Identity identity = identityOf(64);
    auto logic = std::make_shared<LockedLogic>(identity);
    FakeTerminal terminal{{{"127.0.64.1", kPort}}};
    terminal.setPolicy([logic](const Received& r, std::size_t) -> std::vector<Answer> {
        const std::vector<std::uint8_t> real = logic->answer(r);
        if (real.empty())
            return {};
        return {{0, real}};
    });
    Forget forget;
    // Returns a pointer into a static copy of the received messages, newest match first. Each call
    // replaces the copy, so a pointer from an earlier call must not be used after a later one.
    const auto lastHello = [&]() -> const Received* {
        static std::vector<Received> seen;
        seen = terminal.received();
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (std::holds_alternative<wire::Hello>(it->message.body) ||
                std::holds_alternative<wire::HelloExt>(it->message.body))
                return &*it;
        return nullptr;
    };
    DevInfo info{};
    ASSERT_EQ(KORVEXSDK_SetPassword("127.0.64.1", kPassword), KORV_OK);
    ASSERT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.64.1", &info), KORV_OK);
    // A plain HELLO means no token was held. An earlier test opens a session with this same
    // identity and address, so this also depends on that test's Forget having cleared it.
    ASSERT_TRUE(lastHello() && std::holds_alternative<wire::Hello>(lastHello()->message.body));

    ASSERT_EQ(KORVEXSDK_SetPassword("127.0.64.1", kPassword), KORV_OK); // the same: the session ends
    ASSERT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.64.1", &info), KORV_OK);
    // The pointer comes from the second lastHello() call, so it holds until the next one, which is
    // after the token check.
    const auto* resumed = lastHello() ? std::get_if<wire::HelloExt>(&lastHello()->message.body) : nullptr;
    ASSERT_TRUE(resumed);
    EXPECT_NE(resumed->token, 0u);

    // Forgetting first is what makes the same password count as new. Setting it again without
    // this, as above, keeps the token.
    KORVEXSDK_ForgetPassword(nullptr);
    ASSERT_EQ(KORVEXSDK_SetPassword("127.0.64.1", kPassword), KORV_OK);
    ASSERT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.64.1", &info), KORV_OK);
    ASSERT_TRUE(lastHello() && std::holds_alternative<wire::Hello>(lastHello()->message.body));
}
