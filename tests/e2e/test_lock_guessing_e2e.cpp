// Guessing and floods against a locked terminal, end to end: the real device
// library and a real vyr_terminal inside the test's own network namespace,
// attackers on other loopback addresses (127.1.x.y, 127.2.x.y) and on the
// library's own. Each attack must fail and leave the terminal as it was, and
// the rightful technician must still get in.
#include "delayed_relay.h"
#include "korv_sdk.h"
#include "lock_crypto.h"
#include "library_fixture.h"
#include "private_network.h"
#include "terminal_process.h"
#include "terminal_state.h"
#include "udp_client.h"
#include "value_forms.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <thread>

using namespace vyr::testing_support;
namespace wire = vyr::wire;
namespace lock = vyr::lock;
using namespace std::chrono_literals;

namespace {

constexpr char kPassword[] = "Yard-gate 7";
// The documented terminal-wide budget and an address's free failures.
constexpr int kBudget = 30;
constexpr int kFreeFailures = 3;

std::atomic<std::uint32_t> nextTxid{0xC0000001};

std::uint32_t loopbackHost(std::uint32_t net, int i)
{
    return (127u << 24) | (net << 16) | static_cast<std::uint32_t>((i / 250) << 8) |
           static_cast<std::uint32_t>(i % 250 + 1);
}

std::optional<wire::Message> askOnce(UdpClient& client, std::uint32_t to, const wire::Body& body)
{
    const std::uint32_t txid = nextTxid++;
    client.sendTo(to, wire::kTerminalPort, wire::encode({txid, body}));
    const auto end = std::chrono::steady_clock::now() + 500ms;
    while (std::chrono::steady_clock::now() < end) {
        const auto d = client.receive(100ms);
        if (!d || d->from != to)
            continue;
        auto m = wire::decode(d->bytes);
        if (m && m->txid == txid)
            return m;
    }
    return std::nullopt;
}

// A HELLO with a guessed password's point, answering a HELLO_RETRY with its
// cookie as the library does; the session id when the terminal made one.
std::optional<wire::SessionId> helloFrom(UdpClient& host, std::uint32_t to, const wire::Hello& hello)
{
    auto answer = askOnce(host, to, hello);
    if (answer && std::holds_alternative<wire::HelloRetry>(answer->body))
        answer =
            askOnce(host, to, wire::HelloExt{hello, std::get<wire::HelloRetry>(answer->body).cookie, 0, {}});
    if (!answer || !std::holds_alternative<wire::HelloReply>(answer->body))
        return std::nullopt;
    const auto& reply = std::get<wire::HelloReply>(answer->body);
    if (reply.status != wire::kStatusOk)
        return std::nullopt;
    return reply.session;
}

// Wrong passwords from `hosts`, each opening `batch` sessions before it sends
// their CONFIRMs (with a proof no password gives); how many the terminal
// judged (CONFIRMED status 6).
int guess(std::vector<std::unique_ptr<UdpClient>>& hosts, std::uint32_t to, const wire::Identity& identity,
          int batch)
{
    lock::Key wrong;
    wrong.bytes.fill(0x42);
    const lock::ClientHandshake guesser(wrong, identity);
    int judged = 0;
    for (auto& host : hosts) {
        std::vector<wire::SessionId> sessions;
        for (int b = 0; b < batch; ++b)
            if (const auto id = helloFrom(*host, to, guesser.hello()))
                sessions.push_back(*id);
        for (const wire::SessionId id : sessions) {
            const auto answer = askOnce(*host, to, wire::Confirm{id, {}});
            if (answer && std::holds_alternative<wire::Confirmed>(answer->body) &&
                std::get<wire::Confirmed>(answer->body).status == wire::kStatusWrongPassword)
                ++judged;
        }
    }
    return judged;
}

class LockGuessing : public LockedLibraryOnPrivateNetwork {
protected:

    // One locked terminal at `address`.
    std::unique_ptr<ChildProcess> startLocked(const std::string& address)
    {
        const std::string file = dir.path() + "/password";
        std::ofstream(file) << kPassword << "\n";
        ::chmod(file.c_str(), 0600);
        auto p = std::make_unique<ChildProcess>();
        EXPECT_TRUE(
            p->start({terminalProgram(), "--address", address, "--password-file", file, "--lock", address},
                     dir.path()))
            << p->error();
        EXPECT_TRUE(p->waitForOutput("vyr_terminal: ready", 10s)) << p->errors();
        return p;
    }

    // The whole record through a session; with the password already given and
    // a token kept, the library shows its token (the session is ended first,
    // so a HELLO goes out).
    static int readWhole(const char* address, DevInfo& info)
    {
        KORVEXSDK_SetPassword(address, kPassword); // the same password: ends the session, keeps the token
        return KORVEXSDK_SearchDeviceByIp(address, &info);
    }

    static wire::Identity identityOf(std::int32_t number)
    {
        char hex[33] = {};
        EXPECT_EQ(KORVEXSDK_GetDeviceIdentity(number, hex), KORV_OK);
        wire::Identity id{};
        for (std::size_t i = 0; i < id.size(); ++i)
            id[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
        return id;
    }

    static bool sameParameters(const DevInfo& a, const DevInfo& b)
    {
        return std::memcmp(reinterpret_cast<const char*>(&a) + 4, reinterpret_cast<const char*>(&b) + 4,
                           sizeof(DevInfo) - 4) == 0;
    }

    TempDir dir;
};

struct GuessCase {
    const char* name;
    int addresses; // attacking hosts, 127.1.x.y
    int batch;     // sessions each opens before its CONFIRMs
    int rounds;
    int mostJudged;
};

class GuessingAttack : public LockGuessing, public testing::WithParamInterface<GuessCase> {};

} // namespace

TEST_P(GuessingAttack, IsJudgedWithinTheBudgetAndTheAdministratorStillGetsIn)
{
    const GuessCase& c = GetParam();
    auto terminal = startLocked("127.0.40.1");
    constexpr std::uint32_t kTerminal = 0x7F002801;
    DevInfo before{};
    ASSERT_EQ(readWhole("127.0.40.1", before), KORV_OK); // the administrator, earlier
    const wire::Identity identity = identityOf(before.iNo);

    std::vector<std::unique_ptr<UdpClient>> hosts;
    for (int i = 0; i < c.addresses; ++i)
        hosts.push_back(std::make_unique<UdpClient>(loopbackHost(1, i)));
    int judged = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < c.rounds; ++r)
        judged += guess(hosts, kTerminal, identity, c.batch);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_LT(took, 55s); // all of it inside one budget window
    EXPECT_LE(judged, c.mostJudged);
    EXPECT_GE(judged, 1); // the attack did reach the terminal

    // A host that never proved the password waits; the administrator, whose
    // library proved it before, gets in and finds everything as it was.
    UdpClient fresh(loopbackHost(3, 0));
    const auto key = lock::passwordKey(kPassword, identity);
    const lock::ClientHandshake rightful(*key, identity);
    const auto answer = askOnce(fresh, kTerminal, rightful.hello());
    ASSERT_TRUE(answer && std::holds_alternative<wire::HelloReply>(answer->body));
    if (c.addresses > 1) {
        EXPECT_EQ(std::get<wire::HelloReply>(answer->body).status, wire::kStatusWait);
    }
    DevInfo after{};
    ASSERT_EQ(readWhole("127.0.40.1", after), KORV_OK);
    EXPECT_TRUE(sameParameters(after, before));
    EXPECT_EQ(terminal->output().find("applied"), std::string::npos) << terminal->output();
}

INSTANTIATE_TEST_SUITE_P(Table, GuessingAttack,
                         testing::Values(GuessCase{"ThreeHundredAddresses", 300, 1, 2, kBudget},
                                         GuessCase{"EightSessionsOpenedFirst", 1, 8, 1, kFreeFailures}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LockGuessing, TheAdministratorLogsInWhileAHostAtTheSameAddressGuesses)
{
    auto terminal = startLocked("127.0.41.1");
    constexpr std::uint32_t kTerminal = 0x7F002901;
    DevInfo before{};
    ASSERT_EQ(readWhole("127.0.41.1", before), KORV_OK);
    const wire::Identity identity = identityOf(before.iNo);

    // The guesser sends from 127.0.0.1 too, as the library does (a neighbour
    // behind the same NAT), for as long as the administrator works.
    std::atomic<bool> stop{false};
    std::atomic<int> judged{0};
    std::thread guesser([&] {
        std::vector<std::unique_ptr<UdpClient>> self;
        self.push_back(std::make_unique<UdpClient>(0x7F000001));
        while (!stop) {
            judged += guess(self, kTerminal, identity, 1);
            std::this_thread::sleep_for(20ms);
        }
    });
    std::this_thread::sleep_for(500ms);
    int in = 0;
    for (int i = 0; i < 5; ++i) {
        DevInfo info{};
        const int read = readWhole("127.0.41.1", info);
        EXPECT_EQ(read, KORV_OK) << "read " << i;
        if (read == KORV_OK && sameParameters(info, before))
            ++in;
        OsdParam osd = before.stOsd; // applied, and the record stays as it was
        DevConfigCmd cmd{before.iNo, CFG_OSD, &osd};
        const int set = KORVEXSDK_ConfigDevice(&cmd, 0);
        EXPECT_EQ(set, KORV_OK) << "set " << i;
        if (set == KORV_OK)
            ++in;
        std::this_thread::sleep_for(300ms);
    }
    // A library without its token (the password given afresh) is held back:
    // the address does wait, the token is what gets the administrator past it.
    KORVEXSDK_ForgetPassword(nullptr);
    DevInfo info{};
    const int withoutToken = readWhole("127.0.41.1", info);
    stop = true;
    guesser.join();
    EXPECT_EQ(in, 10);
    EXPECT_EQ(withoutToken, KORV_ERR_TRY_LATER);
    // The wait doubles from one second: a few more in the seconds this took.
    EXPECT_LE(judged.load(), kFreeFailures + 5);
}

TEST_F(LockGuessing, AHelloWithTheIdentityElementOrNoElementIsRefusedAndChangesNothing)
{
    auto terminal = startLocked("127.0.42.1");
    constexpr std::uint32_t kTerminal = 0x7F002A01;
    DevInfo before{};
    ASSERT_EQ(readWhole("127.0.42.1", before), KORV_OK);
    UdpClient attacker(loopbackHost(1, 7));
    for (const std::uint8_t fill : {0x00, 0xFF}) {
        wire::Hello hello{wire::kLockScheme, identityOf(before.iNo), {}, {}};
        hello.point.fill(fill);
        for (int i = 0; i < 50; ++i) {
            const auto answer = askOnce(attacker, kTerminal, hello);
            ASSERT_TRUE(answer && std::holds_alternative<wire::HelloReply>(answer->body));
            EXPECT_EQ(std::get<wire::HelloReply>(answer->body).status, wire::kStatusMalformed);
            EXPECT_EQ(std::get<wire::HelloReply>(answer->body).session, 0u);
        }
    }
    DevInfo after{};
    KORVEXSDK_ForgetPassword(nullptr); // a fresh session without a token: nothing made the address wait
    KORVEXSDK_SetPassword("127.0.42.1", kPassword);
    ASSERT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.42.1", &after), KORV_OK);
    EXPECT_TRUE(sameParameters(after, before));
}

TEST_F(LockGuessing, AHelloFloodFromManyAddressesDoesNotStopSessionSetUpOverADelayedLink)
{
    // The technician reaches the terminal (127.0.43.1) through a link with
    // 10 ms each way (a 20 ms round trip) at 127.0.43.2; the forgers reach it
    // directly.
    auto terminal = startLocked("127.0.43.1");
    constexpr std::uint32_t kTerminal = 0x7F002B01;
    DelayedRelay link(0x7F002B02, kTerminal, 10ms);
    ASSERT_TRUE(link.ready());
    DevInfo before{};
    ASSERT_EQ(readWhole("127.0.43.2", before), KORV_OK);
    const wire::Identity identity = identityOf(before.iNo);

    // 500 forged HELLOs a second from 500 addresses (127.2.x.y), at most 20 s.
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread flood([&] {
        std::vector<std::unique_ptr<UdpClient>> forgers;
        for (int i = 0; i < 500; ++i)
            forgers.push_back(std::make_unique<UdpClient>(loopbackHost(2, i)));
        lock::Key any;
        any.bytes.fill(9);
        const lock::ClientHandshake forged(any, identity);
        const auto end = std::chrono::steady_clock::now() + 20s;
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; !stop && std::chrono::steady_clock::now() < end; ++i) {
            forgers[static_cast<std::size_t>(i) % forgers.size()]->sendTo(
                kTerminal, wire::kTerminalPort, wire::encode({nextTxid++, forged.hello()}));
            ++sent;
            next += 2ms;
            std::this_thread::sleep_until(next);
        }
    });
    std::this_thread::sleep_for(1s); // the flood fills the sessions waiting for their CONFIRM first

    // Eight set-ups from scratch (no token: the cookie round is needed), then
    // eight with the token each leaves.
    int setUps = 0;
    for (int i = 0; i < 16; ++i) {
        if (i < 8)
            KORVEXSDK_ForgetPassword(nullptr);
        DevInfo info{};
        const int r = readWhole("127.0.43.2", info);
        EXPECT_EQ(r, KORV_OK) << "set-up " << i;
        if (r == KORV_OK && sameParameters(info, before))
            ++setUps;
    }
    const int flooded = sent;
    stop = true;
    flood.join();
    EXPECT_EQ(setUps, 16);
    EXPECT_GE(flooded, 500); // the flood ran the whole time
}
