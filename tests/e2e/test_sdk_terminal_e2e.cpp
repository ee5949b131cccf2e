// End to end: the real device library against real vyr_terminal processes,
// inside the test's own network namespace (and, for the lossy link, a second
// namespace behind a veth pair).
#include "field_text.h"
#include "korv_sdk.h"
#include "library_fixture.h"
#include "private_network.h"
#include "state_file.h"
#include "terminal_process.h"
#include "terminal_state.h"
#include "value_forms.h"
#include "wire.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

using namespace vyr::testing_support;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Shared steps for the tests below: start terminals, read a record by address, send configuration
// or custom commands by number, compare records. A test normally queries first, because commands
// are addressed by the iNo that the query fills in.
class EndToEnd : public LibraryOnPrivateNetwork {
protected:

    std::unique_ptr<ChildProcess> startTerminals(const std::string& first, int count,
                                                 std::vector<std::string> more = {})
    {
        std::vector<std::string> args{terminalProgram(), "--address",           first,
                                      "--count",         std::to_string(count), "--quiet"};
        args.insert(args.end(), more.begin(), more.end());
        auto p = std::make_unique<ChildProcess>();
        EXPECT_TRUE(p->start(args, dir.path())) << p->error();
        EXPECT_TRUE(p->waitForOutput("vyr_terminal: ready", 5s)) << p->errors();
        return p;
    }

    // Query by address; a few tries where the link may lose every retransmission.
    static bool query(const char* address, DevInfo& info, int tries = 1)
    {
        for (int i = 0; i < tries; ++i) {
            // Cleared before each try, so nothing from a failed try or an earlier query can pass
            // for part of this answer. sameParameters compares raw bytes, which makes leftovers
            // matter.
            std::memset(&info, 0, sizeof info);
            if (KORVEXSDK_SearchDeviceByIp(address, &info) == KORV_OK)
                return true;
        }
        return false;
    }

    // No payload length is passed, so the payload must be at least as large as the structure that
    // belongs to `type`. CFG_RESET_ALL is sent with a null payload.
    static int configure(std::int32_t number, std::int32_t type, void* payload)
    {
        DevConfigCmd cmd{};
        cmd.iNo = number;
        cmd.iCmdType = type;
        cmd.pParam = payload;
        return KORVEXSDK_ConfigDevice(&cmd, 0);
    }

    // Allocated on the heap because the request buffer alone takes at least 20480 bytes, and the
    // reply buffer sits in the same structure.
    static std::unique_ptr<DevCustomCmd> customRequest(std::int32_t number, const std::string& text)
    {
        auto cmd = std::make_unique<DevCustomCmd>();
        std::memset(cmd.get(), 0, sizeof *cmd);
        cmd->iNo = number;
        // Text that is too long is cut to leave one byte, which the memset has already made the
        // terminating zero.
        std::memcpy(cmd->szRequest, text.data(), std::min(text.size(), sizeof cmd->szRequest - 1));
        return cmd;
    }

    // A failed call gives a marker text instead of an error code, so the caller's search for an
    // expected fragment fails and prints the marker.
    static std::string deviceQuery(std::int32_t number)
    {
        auto cmd = customRequest(number, R"(<VariCfgSec Action="DEVICE_QUERY"><stVersion></VariCfgSec>)");
        if (KORVEXSDK_CustomDevice(cmd.get(), 0) != KORV_OK)
            return "<no reply>";
        return vyr::readFieldText(cmd->szReply);
    }

    // Skips the first 4 bytes, which hold iNo: the library hands that number out, so factory
    // parameters cannot contain it. Everything after it is compared raw, including padding and the
    // bytes behind the end of each text.
    static bool sameParameters(const DevInfo& a, const DevInfo& b)
    {
        return std::memcmp(reinterpret_cast<const char*>(&a) + 4, reinterpret_cast<const char*>(&b) + 4,
                           sizeof(DevInfo) - 4) == 0;
    }

    // Working directory of the child processes. The lossy link tests also keep their handshake
    // files and the terminal's state directory in it.
    TempDir dir;
};

// ---- search ----

struct SearchLog {
    // Guards `reports`, since a report may be added by another thread while the test reads.
    std::mutex mutex;
    std::vector<DevInfo> reports;
};

// Has C linkage to match the library's callback type. The record is copied into the log, so the
// log does not depend on the pointer after the call returns. The context must be a SearchLog that
// lives as long as reports can arrive.
extern "C" void collectReport(DevInfo* info, void* context)
{
    auto* log = static_cast<SearchLog*>(context);
    std::lock_guard lock(log->mutex);
    log->reports.push_back(*info);
}

} // namespace

TEST_F(EndToEnd, SearchFindsEveryTerminalOnceWithStableNumbers)
{
    constexpr int kCount = 6;
    auto terminals = startTerminals("127.0.10.1", kCount);
    const char* list[] = {"127.255.255.255", nullptr};

    std::set<int> firstNumbers;
    for (int round = 0; round < 2; ++round) {
        SearchLog log;
        ASSERT_EQ(KORVEXSDK_StartSearchDevice(collectReport, &log, list), KORV_OK);
        // Repeats go out until 400 ms, answers come within 250 ms of each: by
        // 1.5 s every report there will be is in, duplicates included.
        std::this_thread::sleep_for(1500ms);
        // Held to the end of the round while the reports are read. It is declared after `log`, so
        // it is released before the log and its mutex are destroyed.
        std::lock_guard lock(log.mutex);
        ASSERT_EQ(log.reports.size(), std::size_t(kCount)) << "round " << round;
        std::set<int> numbers;
        std::set<std::string> addresses;
        for (const DevInfo& d : log.reports) {
            numbers.insert(d.iNo);
            addresses.insert(vyr::readFieldText(d.stLocalEth.szLocalIp));
            // Factory parameters are derived from the address, so each record is checked against
            // the values of the very terminal it claims to come from.
            const std::uint32_t address =
                vyr::hostAddressFromText(vyr::readFieldText(d.stLocalEth.szLocalIp));
            EXPECT_TRUE(sameParameters(d, vyr::terminal::factoryParameters(address)));
        }
        // Six reports alone could be one terminal twice and another missing. Six distinct numbers
        // and six distinct addresses rule that out.
        EXPECT_EQ(numbers.size(), std::size_t(kCount));
        EXPECT_EQ(addresses.size(), std::size_t(kCount));
        EXPECT_EQ(addresses.count("127.0.10.6"), 1u);
        if (round == 0)
            firstNumbers = numbers;
        else
            EXPECT_EQ(numbers, firstNumbers); // numbers are kept for the life of the process
    }
}

TEST_F(EndToEnd, QueryFillsTheWholeRecord)
{
    auto terminal = startTerminals("127.0.11.1", 1);
    DevInfo info;
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_TRUE(query("127.0.11.1", info));
    EXPECT_TRUE(sameParameters(info, vyr::terminal::factoryParameters(0x7F000B01)));
    EXPECT_GE(info.iNo, 0);
    // The factory device number is 880000 plus the low 16 bits of the address: 0x0B01 is 2817,
    // which gives 882817.
    EXPECT_EQ(vyr::readFieldText(info.stBase.szDeviceNo), "882817");
}

TEST_F(EndToEnd, AnAddressWhereNobodyAnswersFailsWithinTheDeadline)
{
    DevInfo info;
    const auto start = Clock::now();
    EXPECT_NE(KORVEXSDK_SearchDeviceByIp("127.0.99.99", &info), KORV_OK);
    const auto took = Clock::now() - start;
    // The extra 300 ms leaves room for thread scheduling on a busy machine; the library's own
    // limit is KORV_DEADLINE_MS.
    EXPECT_LT(took, std::chrono::milliseconds(KORV_DEADLINE_MS + 300));

    // A known terminal that has gone away: the command fails within the deadline too.
    auto terminal = startTerminals("127.0.12.1", 1);
    ASSERT_TRUE(query("127.0.12.1", info));
    ASSERT_EQ(terminal->stop(), 0);
    const auto commandStart = Clock::now();
    // The number was learned while the terminal was still running, so what is tested here is a
    // known terminal falling silent, not an unknown number.
    EXPECT_NE(configure(info.iNo, CFG_RESET_ALL, nullptr), KORV_OK);
    EXPECT_LT(Clock::now() - commandStart, std::chrono::milliseconds(KORV_DEADLINE_MS + 300));
}

// ---- the seven sections ----

namespace {

// One configuration command together with the place where its effect must show in DevInfo. The
// per-section test, the reset test and the lossy link test all run from these rows, so a new row
// extends all three.
struct SectionCase {
    const char* name;
    std::int32_t type;
    std::size_t offset; // of the block in DevInfo
    std::size_t size;
    void (*fill)(std::uint8_t* payload);
};

// Views the raw payload as the parameter structure of a section. The buffer must be large enough
// and aligned for T, which Payload provides.
template <class T> T& as(std::uint8_t* p)
{
    return *reinterpret_cast<T*>(p);
}

// Offsets are counted from the start of DevInfo, whose first 4 bytes are iNo. Blocks mostly touch:
// BaseInfo covers 4 to 59, Cms starts at 60 and ends at 163, LocalEth starts at 164 and ends at
// 260. WifiParam itself starts at 264, after padding, and its compared part at 268. Bytes 336 to
// 498 belong to no row, so no section command may change them.
const SectionCase kSections[] = {
    {"BaseInfo", CFG_BASE_INFO, 4, 56,
     [](std::uint8_t* p) {
         vyr::putFieldText(as<BaseInfoParam>(p).szDeviceNo, "1001");
         as<BaseInfoParam>(p).iTimeZone = 20;
         vyr::putFieldText(as<BaseInfoParam>(p).szLicensePlate, "AB1234");
     }},
    {"Cms", CFG_CMS, 60, 104,
     [](std::uint8_t* p) {
         as<CmsParam>(p).iAddressType = 1;
         vyr::putFieldText(as<CmsParam>(p).szIp, "192.168.1.100");
         vyr::putFieldText(as<CmsParam>(p).szDomain, "depot.example");
         as<CmsParam>(p).usPort = 40000;
     }},
    {"LocalEth", CFG_LOCAL_ETH0, 164, 97,
     [](std::uint8_t* p) {
         as<LocalEthParam>(p).ucDhcpEnable = 1;
         vyr::putFieldText(as<LocalEthParam>(p).szLocalIp, "10.1.2.3");
         vyr::putFieldText(as<LocalEthParam>(p).szNetMask, "255.255.0.0");
         vyr::putFieldText(as<LocalEthParam>(p).szGateWay, "10.1.0.1");
         vyr::putFieldText(as<LocalEthParam>(p).szMac, "AA-BB-CC-DD-EE-FF");
     }},
    {"Wifi", CFG_WIFI, 268, 68, // from ucWorkMode: the terminal keeps its own uiWifiExist
     [](std::uint8_t* p) {
         as<WifiParam>(p).ucWorkMode = 3;
         as<WifiParam>(p).ucAuthMode = 0;
         as<WifiParam>(p).ucCryptType = 1;
         vyr::putFieldText(as<WifiParam>(p).szSsid, "yard");
         vyr::putFieldText(as<WifiParam>(p).szPasswd, "s3cret");
     }},
    {"MobileNet", CFG_MOBILE_NET, 499, 129,
     [](std::uint8_t* p) {
         as<MobileNetParam>(p).ucMobileNetType = 3;
         vyr::putFieldText(as<MobileNetParam>(p).szApn, "ctnet");
         vyr::putFieldText(as<MobileNetParam>(p).szPhoneNo, "#777");
         vyr::putFieldText(as<MobileNetParam>(p).szUserName, "ctnet@mycdma.cn");
         vyr::putFieldText(as<MobileNetParam>(p).szUserPasswd, "vnet.mobi");
     }},
    {"Osd", CFG_OSD, 628, 5, [](std::uint8_t* p) { std::memcpy(p, "\0\1\0\1\0", 5); }},
    {"NetMode", CFG_NET_MODE, 633, 5,
     [](std::uint8_t* p) {
         as<NetModeParam>(p).ucNetType = 3;
         as<NetModeParam>(p).ucEnableHR808 = 1;
     }},
};

// Starts as all zeros, so fields that a fill function leaves alone have a known value and can be
// compared too. 256 bytes exceed the largest block, 129 bytes, and the alignment lets `as` view
// the start as any of the structures.
struct Payload {
    alignas(8) std::uint8_t bytes[256] = {};
};

Payload payloadFor(const SectionCase& c)
{
    Payload p;
    c.fill(p.bytes);
    return p;
}

// Joins the network fixture with a row of kSections, so the test body runs once per section with a
// fresh fixture each time.
class SectionCommand : public EndToEnd, public testing::WithParamInterface<SectionCase> {};

} // namespace

TEST_P(SectionCommand, ChangesWhatTheNextQueryReturns)
{
    const SectionCase& c = GetParam();
    auto terminal = startTerminals("127.0.13.1", 1);
    DevInfo before;
    ASSERT_TRUE(query("127.0.13.1", before));
    Payload payload = payloadFor(c);
    // The Wi-Fi payload is a whole WifiParam, but its first 4 bytes are uiWifiExist, which the
    // terminal does not take over. Skipping them lines payload byte 4 up with DevInfo offset 268,
    // where the row begins.
    const std::size_t skip = c.type == CFG_WIFI ? 4 : 0;

    ASSERT_EQ(configure(before.iNo, c.type, payload.bytes), KORV_OK);

    DevInfo after;
    ASSERT_TRUE(query("127.0.13.1", after));
    const auto* a = reinterpret_cast<const std::uint8_t*>(&after);
    const auto* b = reinterpret_cast<const std::uint8_t*>(&before);
    EXPECT_EQ(std::memcmp(a + c.offset, payload.bytes + skip, c.size), 0);
    // A section command must touch nothing outside its own block. For Wi-Fi that means bytes 4 to
    // 267 and everything from 336 on must equal the record read before. The loop starts at 4 to
    // leave out iNo, and ASSERT stops at the first difference instead of reporting hundreds.
    for (std::size_t i = 4; i < sizeof(DevInfo); ++i) {
        if (i < c.offset || i >= c.offset + c.size) {
            ASSERT_EQ(a[i], b[i]) << "byte " << i << " changed";
        }
    }
}

// The lambda puts the section's name at the end of the test name in place of an index, so the
// names in kSections must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Sections, SectionCommand, testing::ValuesIn(kSections),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndToEnd, ResetAllRestoresTheFactoryParameters)
{
    auto terminal = startTerminals("127.0.14.1", 1);
    DevInfo info;
    ASSERT_TRUE(query("127.0.14.1", info));
    for (const SectionCase& c : kSections) {
        Payload p = payloadFor(c);
        ASSERT_EQ(configure(info.iNo, c.type, p.bytes), KORV_OK) << c.name;
    }
    ASSERT_TRUE(query("127.0.14.1", info));
    // Proves that the sections really changed something; without this the comparison after the
    // reset would also pass if neither command did anything.
    ASSERT_FALSE(sameParameters(info, vyr::terminal::factoryParameters(0x7F000E01)));

    ASSERT_EQ(configure(info.iNo, CFG_RESET_ALL, nullptr), KORV_OK);
    ASSERT_TRUE(query("127.0.14.1", info));
    EXPECT_TRUE(sameParameters(info, vyr::terminal::factoryParameters(0x7F000E01)));
}

TEST_F(EndToEnd, SyncTimeTextShowsInTheDeviceQueryReply)
{
    auto terminal = startTerminals("127.0.15.1", 1);
    DevInfo info;
    ASSERT_TRUE(query("127.0.15.1", info));
    SyncTimeParam t{};
    vyr::putFieldText(t.szTime, "2017-03-05 08:04:09");
    ASSERT_EQ(configure(info.iNo, CFG_SYNC_TIME, &t), KORV_OK);
    const std::string reply = deviceQuery(info.iNo);
    EXPECT_NE(reply.find(R"(<stTime strFD_SyncTime="2017-03-05 08:04:09" />)"), std::string::npos) << reply;
    EXPECT_NE(reply.find(R"(strFD_DeviceNo="883841")"), std::string::npos) << reply; // 880000 + 0x0F01
}

TEST_F(EndToEnd, CustomRoundTripWithTheLongestRequestAndReply)
{
    auto terminal = startTerminals("127.0.16.1", 1);
    DevInfo info;
    ASSERT_TRUE(query("127.0.16.1", info));
    // The command sits at the very end of 20479 bytes, so only a whole request works.
    const std::string command = R"(<VariCfgSec Action="ECHO_SIZE" n="20480"/>)";
    // Spaces fill the front so that the command's last character lands at index 20478, leaving
    // index 20479 for the terminating zero. A request cut short anywhere on the way would lose the
    // end of the command.
    const std::string request = std::string(20479 - command.size(), ' ') + command;
    auto cmd = customRequest(info.iNo, request);
    ASSERT_EQ(cmd->szRequest[20478], '>');
    ASSERT_EQ(KORVEXSDK_CustomDevice(cmd.get(), 0), KORV_OK);
    // The expected reply repeats the alphabet: byte 25 is Z, byte 26 is A again. Every byte of the
    // field is checked, the last one included, so a reply of full length fills it with no
    // terminating zero.
    for (std::size_t i = 0; i < sizeof cmd->szReply; ++i)
        ASSERT_EQ(cmd->szReply[i], static_cast<char>('A' + i % 26)) << "reply byte " << i;
    EXPECT_EQ(std::memcmp(cmd->szRequest, request.data(), request.size()), 0); // the request is left alone
}

// ---- a lossy link to a terminal in a namespace of its own ----

namespace {

// How loss is made on one end of a link: the kernel's netem queue on the way
// out when it has one, else an nftables rule that drops the same share on the
// way in (dropping on the way out would make sendto fail, which is no loss).
std::string lossCommand(const std::string& method, const std::string& ifname)
{
    if (method == "netem")
        return "tc qdisc add dev " + ifname + " root netem loss 30%";
    // numgen yields 0 to 99 and the rule drops the 30 values below 30. The single quotes keep the
    // shell from reading the braces, the semicolon and the less-than sign itself, and iifname
    // limits the loss to this link, so loopback traffic is not affected.
    return "nft add table ip vyrloss && nft add chain ip vyrloss in '{ type filter hook input priority 0; }' "
           "&& "
           "nft add rule ip vyrloss in iifname \"" +
           ifname + "\" numgen random mod 100 '<' 30 drop";
}

// Starts vyr_terminal at 10.77.0.2 in a network namespace of its own, behind a
// veth pair (vyrA here at 10.77.0.1, vyrB there) that loses 30% each way, its
// state in DIR/state. Empty on success; otherwise why, and `skip` when the
// kernel can make no loss.
std::string startTerminalBehindLossyLink(ChildProcess& inner, const std::string& d, bool& skip)
{
    // The terminal's side: a shell in a new network namespace waits for its
    // end of the veth pair, sets it up, adds loss and becomes the terminal.
    const std::string script =
        "echo inside; i=0; while [ ! -e " + d +
        "/go ]; do i=$((i+1)); [ $i -gt 200 ] && exit 3; sleep 0.05; done; "
        "ip link set lo up && ip addr add 10.77.0.2/24 dev vyrB && ip link set vyrB up || exit 4; "
        "if [ \"$(cat " +
        d + "/method)\" = netem ]; then " + lossCommand("netem", "vyrB") +
        " || exit 5; "
        "else " +
        lossCommand("nft", "vyrB") +
        " || exit 5; fi; "
        "exec " +
        terminalProgram() + " --address 10.77.0.2 --state-dir " + d + "/state";
    skip = false;
    // unshare becomes the shell and the shell later becomes the terminal by exec, so the process
    // id stays the same throughout: it names the namespace now and the terminal afterwards. The
    // shell waits for the `go` file for about 200 times 0.05 s, or 10 s, then exits with 3.
    if (!inner.start({"unshare", "-n", "sh", "-c", script}, d))
        return inner.error();
    // The word is printed by the shell, so it proves that the new namespace exists. Making the
    // veth pair sooner could put vyrB into the namespace the child started in, which is the test's
    // own.
    if (!inner.waitForOutput("inside", 5s))
        return "the namespace did not start: " + inner.errors();
    if (shell("ip link add vyrA type veth peer name vyrB netns " + std::to_string(inner.pid())) != 0 ||
        shell("ip addr add 10.77.0.1/24 dev vyrA && ip link set vyrA up") != 0)
        return "cannot make the veth pair";
    std::string method = "netem";
    // This is also the probe for netem support, so its error text is thrown away and a failure
    // only leads on to the nftables rule.
    if (shell(lossCommand("netem", "vyrA") + " 2>/dev/null") != 0) {
        method = "nft";
        if (shell(lossCommand("nft", "vyrA")) != 0) {
            // Deleting one end of a veth pair removes the other end too, wherever it is.
            shell("ip link del vyrA");
            skip = true;
            return "neither netem (tc qdisc add ... netem) nor nftables can drop datagrams in this kernel";
        }
        std::printf("note: this kernel has no netem; 30%% loss made with an nftables numgen rule instead\n");
    }
    // Must be written before `go`, because the shell reads `method` as soon as it sees `go`. Both
    // streams are temporaries, so each file is flushed and closed at the end of its statement.
    std::ofstream(d + "/method") << method;
    std::ofstream(d + "/go") << "";
    if (!inner.waitForOutput("vyr_terminal: ready", 10s))
        return "the terminal did not start: " + inner.errors();
    return {};
}

// Errors are ignored because either part may not exist: the link if its setup failed, the nftables
// table if netem made the loss. vyrB goes with vyrA.
void removeLossyLink()
{
    shell("ip link del vyrA 2>/dev/null; nft delete table ip vyrloss 2>/dev/null");
}

} // namespace

TEST_F(EndToEnd, OverALinkLosing30PercentEveryCommandArrivesAndIsAppliedOnce)
{
    const std::string d = dir.path();
    ChildProcess inner;
    bool skip = false;
    if (const std::string why = startTerminalBehindLossyLink(inner, d, skip); !why.empty()) {
        // Comes before the skip and the failure because both of them return from the test.
        removeLossyLink();
        if (skip)
            GTEST_SKIP() << why;
        FAIL() << why;
    }

    DevInfo before;
    ASSERT_TRUE(query("10.77.0.2", before, 3)); // a query, too, may lose every try
    int failedCalls = 0;
    for (const SectionCase& c : kSections) {
        Payload p = payloadFor(c);
        if (configure(before.iNo, c.type, p.bytes) != KORV_OK)
            ++failedCalls; // possible when every acknowledgement is lost; the query tells
        DevInfo after;
        // The query decides whether the command arrived, even when the call itself reported an
        // error.
        ASSERT_TRUE(query("10.77.0.2", after, 3)) << c.name;
        // Number of payload bytes to pass over, 4 for Wi-Fi; it hides the bool of the same name
        // declared at the top of the test.
        const std::size_t skip = c.type == CFG_WIFI ? 4 : 0;
        EXPECT_EQ(
            std::memcmp(reinterpret_cast<const std::uint8_t*>(&after) + c.offset, p.bytes + skip, c.size), 0)
            << c.name << " did not arrive";
    }
    constexpr int kResets = 5;
    for (int i = 0; i < kResets; ++i)
        if (configure(before.iNo, CFG_RESET_ALL, nullptr) != KORV_OK)
            ++failedCalls;
    // At most one of the 12 calls, 7 sections and 5 resets, may go without an acknowledgement.
    EXPECT_LE(failedCalls, 1) << "acknowledgements lost on every retransmission";

    // Every command once: retransmissions were answered from memory, not applied.
    ASSERT_EQ(inner.stop(), 0);
    const auto state = vyr::terminal::loadStateFile(d + "/state", 0x0A4D0002);
    ASSERT_EQ(state.kind, vyr::terminal::LoadResult::Loaded) << state.message;
    EXPECT_EQ(state.state->resetCount, std::uint32_t(kResets));
    // 7 sections and 5 resets make 12. A retransmission applied as a new command would give 13 or
    // more, a command that never arrived 11 or fewer.
    EXPECT_EQ(state.state->appliedCount, std::uint32_t(std::size(kSections) + kResets));
    // The resets came last, so no section's values may remain in the saved record.
    EXPECT_TRUE(sameParameters(state.state->info, vyr::terminal::factoryParameters(0x0A4D0002)));
    // How often the loss made the library repeat a command that had arrived.
    const std::string log = inner.output();
    // Counted for information only and not checked, since how many repeats occur depends on which
    // datagrams the link happens to drop.
    std::size_t repeats = 0;
    for (auto at = log.find("answered again"); at != std::string::npos;
         at = log.find("answered again", at + 1))
        ++repeats;
    std::printf("note: %zu repeated commands were answered from memory, not applied again\n", repeats);
    removeLossyLink();
}

// ---- hostile and heavy conditions ----

TEST_F(EndToEnd, SilentAddressesOnTheLanDoNotFailCallsToLiveTerminals)
{
    // A link where nobody answers address resolution: every datagram to one of
    // its addresses waits in the kernel, charged to the library's socket, until
    // resolution gives up. Both ends stay in this test's namespace; the far end
    // has no address, so nothing answers for 10.79.0.x.
    ASSERT_EQ(shell("ip link add vyrS type veth peer name vyrT && ip addr add 10.79.0.1/24 dev vyrS && "
                    "ip link set vyrS up && ip link set vyrT up"),
              0);
    auto terminal = startTerminals("127.0.31.1", 1);
    DevInfo live;
    ASSERT_TRUE(query("127.0.31.1", live));

    constexpr int kSilent = 50;
    // Starts as KORV_OK, which is not the expected result, so an entry that was never written
    // fails the last check. Each thread writes only its own element and the vector is never
    // resized, so no lock is needed.
    std::vector<int> silentResults(kSilent, KORV_OK);
    std::vector<std::thread> silent;
    for (int i = 0; i < kSilent; ++i)
        silent.emplace_back([i, &silentResults] {
            DevInfo info;
            const std::string address = "10.79.0." + std::to_string(10 + i);
            silentResults[i] = KORVEXSDK_SearchDeviceByIp(address.c_str(), &info);
        });
    std::this_thread::sleep_for(300ms); // the send buffer is full by now
    int liveFailures = 0;
    // Ten calls to the live terminal, a query and a reset in each round, made after the silent
    // searches have taken up the send buffer.
    for (int i = 0; i < 5; ++i) {
        DevInfo info;
        if (KORVEXSDK_SearchDeviceByIp("127.0.31.1", &info) != KORV_OK)
            ++liveFailures;
        if (configure(live.iNo, CFG_RESET_ALL, nullptr) != KORV_OK)
            ++liveFailures;
    }
    // All threads must be done before the link they send through is removed and before their
    // results are read.
    for (auto& t : silent)
        t.join();
    shell("ip link del vyrS");

    EXPECT_EQ(liveFailures, 0);
    // Silence is what the silent addresses give, not a refused socket.
    for (int i = 0; i < kSilent; ++i)
        EXPECT_EQ(silentResults[i], KORV_ERR_NO_ANSWER) << "10.79.0." << 10 + i;
}

namespace {

// A UDP socket of a host the test plays, bound to address:port (port 0: any).
int hostSocket(const char* address, std::uint16_t port)
{
    // Non-blocking, so a datagram that poll announced but that is gone by the time it is read
    // cannot hang a loop. The flood test also relies on this to drain its socket until nothing is
    // left.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    inet_pton(AF_INET, address, &at.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        ::close(fd);
        // The descriptor is already closed here; callers check for a negative result.
        return -1;
    }
    return fd;
}

void sendFrom(int fd, const sockaddr_in& to, const std::vector<std::uint8_t>& bytes)
{
    (void)::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

sockaddr_in terminalAt(const char* address)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(vyr::wire::kTerminalPort);
    inet_pton(AF_INET, address, &to.sin_addr);
    return to;
}

// The next well-formed datagram on fd within `limit`, with its sender.
std::optional<std::pair<vyr::wire::Message, sockaddr_in>> receiveFrom(int fd, std::chrono::milliseconds limit)
{
    // A fixed end time, so a stream of datagrams that do not decode cannot extend the wait.
    const auto until = Clock::now() + limit;
    std::vector<std::uint8_t> buffer(65536);
    while (Clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        // Waits in steps of 5 ms, so a shorter limit is overrun: a call with 1 ms can take about 5
        // ms when nothing arrives. Errors are treated like silence.
        if (::poll(&p, 1, 5) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t n =
            ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (n <= 0)
            continue;
        if (auto m = vyr::wire::decode({buffer.data(), static_cast<std::size_t>(n)}))
            return std::make_pair(std::move(*m), from);
    }
    return std::nullopt;
}

// Asks the terminal for its identity the way any host on the LAN can.
std::optional<vyr::wire::Identity> learnIdentity(int fd, const char* address, int tries)
{
    for (int i = 0; i < tries; ++i) {
        // Each try has its own transaction id, so a late answer to an earlier try is passed over.
        // With no answer at all a try takes about 300 ms, so 20 tries take about 6 s.
        const auto txid = static_cast<std::uint32_t>(0x5150000 + i);
        sendFrom(fd, terminalAt(address), vyr::wire::encode({txid, vyr::wire::Query{}}));
        const auto until = Clock::now() + 300ms;
        while (Clock::now() < until)
            if (auto got = receiveFrom(fd, 50ms); got && got->first.txid == txid)
                if (const auto* d = std::get_if<vyr::wire::Device>(&got->first.body))
                    return d->identity;
    }
    return std::nullopt;
}

struct ConflictLog {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> kept_other;
    // Static so that it can be passed as a plain function pointer, with the log as context. Both
    // addresses are copied into strings.
    static void callback(std::int32_t, const char* kept, const char* other, void* context)
    {
        auto* self = static_cast<ConflictLog*>(context);
        std::lock_guard lock(self->mutex);
        self->kept_other.emplace_back(kept, other);
    }
};

} // namespace

TEST_F(EndToEnd, AHostAnsweringSearchesLateWithATerminalsIdentityGetsNoCommands)
{
    auto terminal = startTerminals("127.0.40.1", 1);
    // The forger hears searches on the shared port and answers from an address
    // of its own, 300 ms late, after the terminal's answer.
    const int ear = hostSocket("0.0.0.0", vyr::wire::kTerminalPort);
    // Bound to the forger's own address on the terminal port. It sends the forged answers and is
    // also where a command would arrive if the library took the forger for the terminal.
    const int mouth = hostSocket("127.0.40.9", vyr::wire::kTerminalPort);
    ASSERT_GE(ear, 0);
    ASSERT_GE(mouth, 0);
    // Obtained with an ordinary query, so the forged answers carry the real terminal's identity
    // and differ in sender address and parameters.
    const auto identity = learnIdentity(mouth, "127.0.40.1", 3);
    ASSERT_TRUE(identity);
    DevInfo forged{};
    vyr::putFieldText(forged.stBase.szDeviceNo, "FORGED");
    std::atomic<bool> stop{false};
    std::atomic<int> commandsToForger{0};
    std::thread forger([&] {
        // Answers waiting for their time to be sent. Queuing them keeps the thread listening, so
        // the answer to one broadcast does not delay hearing the next.
        std::vector<std::pair<Clock::time_point, std::pair<vyr::wire::Message, sockaddr_in>>> due;
        while (!stop) {
            if (auto heard = receiveFrom(ear, 5ms);
                heard && std::holds_alternative<vyr::wire::Discover>(heard->first.body))
                due.push_back({Clock::now() + 300ms,
                               {vyr::wire::Message{heard->first.txid, vyr::wire::Device{*identity, forged}},
                                heard->second}});
            // Only configuration commands count; other datagrams that reach this address are read
            // and dropped.
            if (auto got = receiveFrom(mouth, 1ms);
                got && std::holds_alternative<vyr::wire::Config>(got->first.body))
                ++commandsToForger;
            for (auto it = due.begin(); it != due.end();)
                if (it->first <= Clock::now()) {
                    sendFrom(mouth, it->second.second, vyr::wire::encode(it->second.first));
                    // erase returns the next element, so the iterator moves on only in the other
                    // branch.
                    it = due.erase(it);
                } else {
                    ++it;
                }
        }
    });

    static ConflictLog conflicts; // reports may come late; the log outlives the test
    // Set before the search starts, so a conflict caused by the first forged answer is already
    // logged.
    KORVEXSDK_SetAddressConflictCallback(ConflictLog::callback, &conflicts);
    SearchLog log;
    const char* list[] = {"127.255.255.255", nullptr};
    ASSERT_EQ(KORVEXSDK_StartSearchDevice(collectReport, &log, list), KORV_OK);
    std::this_thread::sleep_for(1200ms); // past the third broadcast's forged answer
    KORVEXSDK_SetAddressConflictCallback(nullptr, nullptr);

    std::int32_t number = -1;
    {
        std::lock_guard lock(log.mutex);
        // Exactly one report: the late answer with the same identity neither adds a second
        // terminal nor replaces the first one's record.
        ASSERT_EQ(log.reports.size(), 1u);
        EXPECT_NE(vyr::readFieldText(log.reports[0].stBase.szDeviceNo), "FORGED");
        number = log.reports[0].iNo;
    }
    {
        std::lock_guard lock(conflicts.mutex);
        ASSERT_FALSE(conflicts.kept_other.empty());
        // The address kept is the terminal's, which answered first; the other is the forger's.
        EXPECT_EQ(conflicts.kept_other[0],
                  std::make_pair(std::string("127.0.40.1"), std::string("127.0.40.9")));
    }
    // The Wi-Fi password goes to the terminal, not to the forger.
    WifiParam wifi{};
    wifi.ucWorkMode = 3;
    vyr::putFieldText(wifi.szSsid, "yard");
    vyr::putFieldText(wifi.szPasswd, "s3cret");
    EXPECT_EQ(configure(number, CFG_WIFI, &wifi), KORV_OK);
    DevInfo after;
    ASSERT_TRUE(query("127.0.40.1", after));
    EXPECT_EQ(vyr::readFieldText(after.stWifi.szPasswd), "s3cret");
    // Stopped only after the password has been sent and read back, so the forger was listening the
    // whole time. The thread is joined before the sockets it uses are closed.
    stop = true;
    forger.join();
    ::close(ear);
    ::close(mouth);
    EXPECT_EQ(commandsToForger.load(), 0);
}

TEST_F(EndToEnd, AThirdHostsCustomFloodOverTheLossyLinkMakesNoCommandApplyTwice)
{
    const std::string d = dir.path();
    ChildProcess inner;
    bool skip = false;
    if (const std::string why = startTerminalBehindLossyLink(inner, d, skip); !why.empty()) {
        removeLossyLink();
        if (skip)
            GTEST_SKIP() << why;
        FAIL() << why;
    }
    // A third host on the link asks for the largest custom replies, 200 a second.
    ASSERT_EQ(shell("ip addr add 10.77.0.3/24 dev vyrA"), 0);
    const int third = hostSocket("10.77.0.3", 0);
    ASSERT_GE(third, 0);
    // With 30% lost each way, a query and its answer both get through with a chance of 0.7 times
    // 0.7, about 0.49, so a single try fails about half the time. Twenty tries make a complete
    // failure very unlikely.
    const auto identity = learnIdentity(third, "10.77.0.2", 20);
    ASSERT_TRUE(identity);
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        std::uint32_t txid = 0x7000000;
        std::vector<std::uint8_t> sink(65536);
        while (!stop) {
            sendFrom(
                third, terminalAt("10.77.0.2"),
                vyr::wire::encode(
                    {++txid, vyr::wire::Custom{*identity, R"(<VariCfgSec Action="ECHO_SIZE" n="20480"/>)"}}));
            // Empties the socket of replies without looking at them; the loop ends when the
            // non-blocking read finds nothing.
            while (::recv(third, sink.data(), sink.size(), 0) > 0) {
            }
            std::this_thread::sleep_for(5ms);
        }
    });

    DevInfo info;
    ASSERT_TRUE(query("10.77.0.2", info, 3));
    constexpr int kResets = 40;
    for (int i = 0; i < kResets; ++i)
        configure(info.iNo, CFG_RESET_ALL, nullptr); // a lost acknowledgement does not matter here
    stop = true;
    flood.join();
    ::close(third);

    ASSERT_EQ(inner.stop(), 0);
    const auto state = vyr::terminal::loadStateFile(d + "/state", 0x0A4D0002);
    ASSERT_EQ(state.kind, vyr::terminal::LoadResult::Loaded) << state.message;
    // Must be exactly 40. A terminal that forgot a reset under the flood and applied its
    // retransmission would count more; a reset lost on every try would make it fewer.
    EXPECT_EQ(state.state->resetCount, std::uint32_t(kResets)) << "retransmitted resets applied again";
    removeLossyLink();
}
