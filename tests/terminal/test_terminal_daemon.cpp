// The vyr_terminal program itself, spoken to with bare datagrams: instances
// side by side, one address played once, state files across restarts and
// kills, refused state files, junk, clean stops and bad command lines.
#include "field_text.h"
#include "private_network.h"
#include "state_file.h"
#include "terminal_process.h"
#include "udp_client.h"
#include "value_forms.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <thread>

using namespace vyr::testing_support;
namespace wire = vyr::wire;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Runs the real program as a child process in a private network namespace and judges it by its
// datagrams, exit codes, error text and state files. The fixture's SetUp has to open the socket
// before a test can ask anything; start() then launches an instance and waits for its ready line,
// and query() goes through ask(), which pairs an answer with its request. Tests that expect the
// program to refuse to start drive ChildProcess directly, because start() counts a missing ready
// line as a failure. Each test plays loopback addresses of its own.
constexpr std::uint16_t kPort = wire::kTerminalPort;

class TerminalDaemon : public testing::Test {
protected:
    void SetUp() override
    {
        // A non-empty string is the reason the move failed. The skip returns from SetUp with
        // clientSocket still null, which does no harm because gtest then leaves out the test body.
        if (const std::string why = enterPrivateNetwork(); !why.empty())
            GTEST_SKIP() << why;
        // Made only now: a socket opened before the move would sit in the old namespace.
        clientSocket = std::make_unique<UdpClient>();
    }

    std::unique_ptr<ChildProcess> start(std::vector<std::string> args)
    {
        args.insert(args.begin(), terminalProgram());
        auto p = std::make_unique<ChildProcess>();
        // These checks are EXPECT because the fatal ASSERT forms cannot be used in a function that
        // returns a value. After a failed start the caller still gets a process object.
        EXPECT_TRUE(p->start(args, dir.path())) << p->error();
        EXPECT_TRUE(p->waitForOutput("vyr_terminal: ready", 5s)) << p->errors();
        return p;
    }

    // One request and its answer from `address` (nullopt after a second).
    std::optional<wire::Message> ask(std::uint32_t address, const wire::Message& m)
    {
        // The request goes out once and is not repeated, so a lost datagram ends as nullopt.
        client().sendTo(address, kPort, wire::encode(m));
        const auto end = std::chrono::steady_clock::now() + 1s;
        while (std::chrono::steady_clock::now() < end) {
            const auto d = client().receive(100ms);
            // Datagrams from other addresses are skipped without ending the wait, and the txid
            // check below does the same for late answers to earlier requests.
            if (!d || d->from != address)
                continue;
            auto answer = wire::decode(d->bytes);
            if (answer && answer->txid == m.txid)
                return answer;
        }
        return std::nullopt;
    }
    std::optional<wire::Device> query(std::uint32_t address)
    {
        // A fresh txid for each query keeps a late answer to an earlier one from matching.
        const auto a = ask(address, {nextTxid++, wire::Query{}});
        if (!a || !std::holds_alternative<wire::Device>(a->body))
            return std::nullopt;
        return std::get<wire::Device>(a->body);
    }
    static Bytes baseInfo(const std::string& deviceNo)
    {
        // Zeroed first, so that every field but the device number goes out as zeros; the section
        // is the struct's raw bytes.
        BaseInfoParam b{};
        vyr::putFieldText(b.szDeviceNo, deviceNo);
        const auto* p = reinterpret_cast<const std::uint8_t*>(&b);
        return Bytes(p, p + sizeof b);
    }

    TempDir dir;
    std::unique_ptr<UdpClient> clientSocket;
    UdpClient& client() { return *clientSocket; }
    std::uint32_t nextTxid = 1;
};

} // namespace

TEST_F(TerminalDaemon, InstancesSideBySideShareDiscoveryAndAnswerFromTheirOwnAddresses)
{
    auto a = start({"--address", "127.0.2.1", "--count", "2"});
    auto b = start({"--address", "127.0.3.255", "--count", "2"}); // carries into 127.0.4.0

    client().sendTo(0x7FFFFFFF, kPort, wire::encode({4242, wire::Discover{}}));
    std::map<std::uint32_t, int> answers;
    std::map<std::uint32_t, wire::Identity> identities;
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    // Listens for the full time instead of stopping at the fourth answer, so that a terminal
    // answering twice shows up as a count of 2.
    while (std::chrono::steady_clock::now() < end) {
        const auto d = client().receive(100ms);
        if (!d)
            continue;
        const auto m = wire::decode(d->bytes);
        ASSERT_TRUE(m);
        ASSERT_EQ(m->txid, 4242u);
        const auto& dev = std::get<wire::Device>(m->body);
        // Each answers from the address it plays, and says so in its record.
        EXPECT_EQ(vyr::readFieldText(dev.info.stLocalEth.szLocalIp), vyr::dottedQuad(d->from));
        ++answers[d->from];
        identities[d->from] = dev.identity;
    }
    const std::map<std::uint32_t, int> expected{
        {0x7F000201, 1}, {0x7F000202, 1}, {0x7F0003FF, 1}, {0x7F000400, 1}};
    EXPECT_EQ(answers, expected);
    EXPECT_EQ(identities.size(), 4u);
    EXPECT_NE(identities[0x7F000201], identities[0x7F000202]);

    // Unicast reaches exactly the terminal asked.
    const auto dev = query(0x7F000202);
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->identity, identities[0x7F000202]);
    EXPECT_EQ(a->stop(SIGINT), 0);
    EXPECT_EQ(b->stop(SIGTERM), 0);
}

TEST_F(TerminalDaemon, AnAddressIsPlayedOnlyOnce)
{
    auto first = start({"--address", "127.0.5.1", "--count", "3"});
    ChildProcess second;
    // The first instance holds .1 to .3, so only the last address of its range collides here.
    ASSERT_TRUE(second.start({terminalProgram(), "--address", "127.0.5.3"}, dir.path()));
    EXPECT_EQ(second.waitExit(3s), 1);
    EXPECT_NE(second.errors().find("127.0.5.3:28620 is already played"), std::string::npos)
        << second.errors();
    EXPECT_TRUE(query(0x7F000503)); // the first one still plays it
}

TEST_F(TerminalDaemon, RefusesAddressesTheMachineDoesNotOwnAndBadOptions)
{
    ChildProcess foreign;
    ASSERT_TRUE(foreign.start({terminalProgram(), "--address", "10.99.0.1"}, dir.path()));
    EXPECT_EQ(foreign.waitExit(3s), 1);
    EXPECT_NE(foreign.errors().find("does not own"), std::string::npos) << foreign.errors();

    ChildProcess bad;
    ASSERT_TRUE(bad.start({terminalProgram(), "--address", "127.0.1.1", "--count", "0"}, dir.path()));
    // A bad option exits with 2, while an address that cannot be played exits with 1.
    EXPECT_EQ(bad.waitExit(3s), 2);
    EXPECT_NE(bad.errors().find("--count"), std::string::npos) << bad.errors();
}

TEST_F(TerminalDaemon, StateAndIdentitySurviveARestart)
{
    const std::string state = dir.path() + "/state";
    auto t = start({"--address", "127.0.6.1", "--state-dir", state});
    const auto before = query(0x7F000601);
    ASSERT_TRUE(before);
    const auto ack =
        ask(0x7F000601, {nextTxid++, wire::Config{before->identity, CFG_BASE_INFO, baseInfo("KEPT-1")}});
    ASSERT_TRUE(ack);
    EXPECT_EQ(std::get<wire::ConfigAck>(ack->body).status, wire::kStatusOk);
    // The old process must be gone before the next start, since the assignment to t destroys it
    // only after the new one is already up, and both play the same address.
    ASSERT_EQ(t->stop(), 0);

    t = start({"--address", "127.0.6.1", "--state-dir", state});
    const auto after = query(0x7F000601);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->identity, before->identity);
    EXPECT_EQ(vyr::readFieldText(after->info.stBase.szDeviceNo), "KEPT-1");
}

TEST_F(TerminalDaemon, DamagedStateFileIsRefusedAndLeftAloneUntilACommand)
{
    const std::string path = dir.path() + "/" + vyr::terminal::stateFileName(0x7F000701);
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs("not a state file", f);
        std::fclose(f);
    }
    auto t = start({"--address", "127.0.7.1", "--state-dir", dir.path()});
    EXPECT_NE(t->errors().find("is refused"), std::string::npos) << t->errors();
    const auto dev = query(0x7F000701);
    ASSERT_TRUE(dev);
    // 0x0701 is 1793, which gives 881793.
    EXPECT_EQ(vyr::readFieldText(dev->info.stBase.szDeviceNo), "881793"); // factory: 880000 + 0x0701
    EXPECT_EQ(readFile(path), "not a state file");

    const auto ack =
        ask(0x7F000701, {nextTxid++, wire::Config{dev->identity, CFG_BASE_INFO, baseInfo("NEW")}});
    ASSERT_TRUE(ack);
    // Read as soon as the ack is in, with the terminal still running, so the new state has to be
    // on disk before the command is answered.
    const auto loaded = vyr::terminal::loadStateFile(dir.path(), 0x7F000701);
    ASSERT_EQ(loaded.kind, vyr::terminal::LoadResult::Loaded) << loaded.message;
    EXPECT_EQ(loaded.state->identity, dev->identity);
}

TEST_F(TerminalDaemon, AKillAtAnyMomentLeavesTheOldOrTheNewState)
{
    // The fixed seed gives the same delays in every run; where in a write the kill lands still
    // depends on scheduling.
    std::mt19937 rng(7);
    for (int round = 0; round < 12; ++round) {
        auto t = start({"--address", "127.0.8.1", "--state-dir", dir.path(), "--quiet"});
        const auto dev = query(0x7F000801);
        ASSERT_TRUE(dev);
        // Sent without waiting for answers, so that the kill can land among the writes. Acks left
        // in the socket are passed over by the next round's query, whose txid is newer.
        for (int i = 0; i < 40; ++i)
            client().sendTo(0x7F000801, kPort,
                            wire::encode({nextTxid++, wire::Config{dev->identity, CFG_BASE_INFO,
                                                                   baseInfo("R" + std::to_string(round) +
                                                                            "-" + std::to_string(i))}}));
        // Waits between 0 and 19,999 microseconds.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
        t->stop(SIGKILL);
        const auto loaded = vyr::terminal::loadStateFile(dir.path(), 0x7F000801);
        // Any complete file passes, whichever command it holds. A missing one fails, so even in
        // the first round a state must be on disk by the time of the kill.
        ASSERT_EQ(loaded.kind, vyr::terminal::LoadResult::Loaded)
            << "round " << round << ": " << loaded.message;
        EXPECT_EQ(loaded.state->identity, dev->identity);
    }
}

TEST_F(TerminalDaemon, JunkIsDroppedAndTheTerminalKeepsAnswering)
{
    auto t = start({"--address", "127.0.9.1"});
    const auto before = query(0x7F000901);
    ASSERT_TRUE(before);
    std::mt19937 rng(11);
    for (int i = 0; i < 300; ++i) {
        // Lengths run from 0 to 2999, so empty datagrams are covered too.
        Bytes junk(rng() % 3000);
        for (auto& b : junk)
            b = static_cast<std::uint8_t>(rng());
        client().sendTo(0x7F000901, kPort, junk);
        client().sendTo(0x7FFFFFFF, kPort, junk);
    }
    // The earlier query has already taken its answer, so whatever arrives here would be a reply to
    // junk.
    EXPECT_FALSE(client().receive(300ms)); // nothing answers junk
    const auto after = query(0x7F000901);
    ASSERT_TRUE(after);
    // Compares the whole record byte for byte, so a change to any field would show.
    EXPECT_EQ(std::memcmp(&after->info, &before->info, sizeof(DevInfo)), 0);
    EXPECT_EQ(t->stop(), 0);
}
