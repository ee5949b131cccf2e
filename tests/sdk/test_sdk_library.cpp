// The device library against terminals the test plays itself on loopback
// (127.0.5.x, inside the test's private network namespace).
#include "fake_terminal.h"
#include "korv_sdk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

using namespace vyr;
using namespace vyr::test;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr std::uint16_t kPort = wire::kTerminalPort;
// Hosts at other addresses than the terminal's that answer in its place: an
// impostor, a flooder. The Windows build's suites run under Wine, where a
// socket answers from the loopback address it was bound to only when that is
// 127.0.0.1 (give_own_links in tests/windows/wine_support.sh says why).
#if defined(_WIN32)
constexpr const char* kImpostorAddress = "127.0.0.1";
constexpr std::uint32_t kFlooderAddress = 0x7F000001; // 127.0.0.1
#else
constexpr const char* kImpostorAddress = "127.0.5.2";
constexpr std::uint32_t kFlooderAddress = 0x7F000503; // 127.0.5.3
#endif
// "At once": no waiting for any answer. Generous for a loaded machine, far below the deadline.
constexpr milliseconds kAtOnce{100};
constexpr milliseconds kDeadline{KORV_DEADLINE_MS};

class StartedLibrary : public testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(KORVEXSDK_Initialize(), KORV_OK);
        ASSERT_EQ(KORVEXSDK_StartWork(), KORV_OK);
    }
};
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new StartedLibrary);

template <class F> milliseconds timed(F&& f)
{
    const auto start = Clock::now();
    f();
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

std::string deviceNo(const DevInfo& info)
{
    return std::string(info.stBase.szDeviceNo,
                       strnlen(info.stBase.szDeviceNo, sizeof info.stBase.szDeviceNo));
}

// Answers QUERY and DISCOVER with this terminal's record.
FakeTerminal::Policy answeringAs(wire::Identity identity, const char* name)
{
    return [identity, name](const Received& r, std::size_t) -> std::vector<Answer> {
        const auto type = wire::typeOf(r.message.body);
        if (type != wire::MsgType::Query && type != wire::MsgType::Discover)
            return {};
        return {{0, datagramOf(r.message.txid, wire::Device{identity, recordNamed(name)})}};
    };
}

FakeTerminal::Policy acknowledgingWith(std::int32_t status)
{
    return [status](const Received& r, std::size_t) -> std::vector<Answer> {
        return {{0, datagramOf(r.message.txid, wire::ConfigAck{status})}};
    };
}

FakeTerminal::Policy replyingWith(std::int32_t status, std::string text)
{
    return [status, text](const Received& r, std::size_t) -> std::vector<Answer> {
        return {{0, datagramOf(r.message.txid, wire::CustomReply{status, text})}};
    };
}

// Discovery reports, collected from the library's thread.
struct Collector {
    std::mutex mutex;
    std::vector<DevInfo> reports;
    std::set<std::thread::id> threads;

    static void callback(DevInfo* info, void* context)
    {
        auto* self = static_cast<Collector*>(context);
        std::lock_guard lock(self->mutex);
        self->reports.push_back(*info);
        self->threads.insert(std::this_thread::get_id());
    }
    std::vector<DevInfo> taken()
    {
        std::lock_guard lock(mutex);
        return reports;
    }
    bool calledOn(std::thread::id thread)
    {
        std::lock_guard lock(mutex);
        return threads.contains(thread);
    }
};

// A report may arrive up to 3 s after a search started, after the test has
// ended; collectors therefore live as long as the process.
Collector* newCollector()
{
    static auto* const all = new std::deque<Collector>; // reachable, never destroyed
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    return &all->emplace_back();
}

class SdkWithTerminal : public testing::Test {
protected:
    // The terminal's own socket, an impostor on another address, and the
    // terminal's address on another port.
    FakeTerminal terminal{{{"127.0.5.1", kPort}, {kImpostorAddress, kPort}, {"127.0.5.1", kPort + 1}}};
    const wire::Identity identity = identityOf(1);

    // The library's number for the terminal, learnt by a query.
    std::int32_t numberOfTerminal()
    {
        terminal.setPolicy(answeringAs(identity, "GENUINE"));
        DevInfo info{};
        EXPECT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.5.1", &info), KORV_OK);
        if (const auto got = terminal.received(); !got.empty())
            learningTxid_ = got.front().message.txid;
        terminal.clear();
        return info.iNo;
    }

    // What the terminal received since numberOfTerminal, apart from late
    // copies of its query: on a loaded machine (the Windows suites under Wine)
    // the answer may take longer than the first retransmission, which then
    // arrives after the number is learnt.
    std::vector<Received> receivedSinceLearning() const
    {
        std::vector<Received> out;
        for (const auto& r : terminal.received())
            if (learningTxid_ == 0 || r.message.txid != learningTxid_)
                out.push_back(r);
        return out;
    }

    std::vector<wire::Message> receivedOfType(wire::MsgType type) const
    {
        std::vector<wire::Message> out;
        for (const auto& r : receivedSinceLearning())
            if (wire::typeOf(r.message.body) == type)
                out.push_back(r.message);
        return out;
    }

private:
    std::uint32_t learningTxid_ = 0;
};

} // namespace

// ---- query ----

TEST_F(SdkWithTerminal, QueryFillsTheWholeRecordAndNumbersAreStablePerIdentity)
{
    terminal.setPolicy(answeringAs(identity, "GENUINE"));
    DevInfo info;
    std::memset(&info, 0xCC, sizeof info);
    ASSERT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.5.1", &info), KORV_OK);
    const DevInfo sent = recordNamed("GENUINE");
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&info) + 4, reinterpret_cast<const char*>(&sent) + 4,
                          sizeof info - 4),
              0);
    const std::int32_t number = info.iNo;
    EXPECT_GE(number, 0);

    DevInfo again{};
    ASSERT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.5.1", &again), KORV_OK);
    EXPECT_EQ(again.iNo, number);

    // Another identity at the same address is another terminal.
    terminal.setPolicy(answeringAs(identityOf(99), "OTHER"));
    DevInfo other{};
    ASSERT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.5.1", &other), KORV_OK);
    EXPECT_NE(other.iNo, number);
    EXPECT_EQ(deviceNo(other), "OTHER");
}

TEST_F(SdkWithTerminal, IdentityIsTheAnsweringTerminalsOwnInLowerCaseHex)
{
    const wire::Identity mixed = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xCD, 0xef, 0xff,
                                  0x10, 0x20, 0x30, 0x40, 0x5a, 0x6b, 0x7c, 0x8d};
    terminal.setPolicy(answeringAs(mixed, "NAMED"));
    DevInfo info{};
    ASSERT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.5.1", &info), KORV_OK);
    char hex[33];
    std::memset(hex, 'Z', sizeof hex);
    ASSERT_EQ(KORVEXSDK_GetDeviceIdentity(info.iNo, hex), KORV_OK);
    EXPECT_STREQ(hex, "00017f80abcdefff102030405a6b7c8d");

    // A number nobody named leaves the buffer alone; a null buffer is refused.
    char untouched[33] = "unchanged";
    EXPECT_EQ(KORVEXSDK_GetDeviceIdentity(INT_MAX, untouched), KORV_ERR_UNKNOWN_DEVICE);
    EXPECT_STREQ(untouched, "unchanged");
    EXPECT_EQ(KORVEXSDK_GetDeviceIdentity(info.iNo, nullptr), KORV_ERR_INVALID_ARG);
}

struct StrayAnswer {
    const char* name;
    std::size_t socket;    // 0 own, 1 another address, 2 another port
    std::uint32_t txidXor; // 0 keeps the request's txid
    bool asConfigAck;      // an answer of the wrong type
};

class SdkStrayAnswers : public SdkWithTerminal, public testing::WithParamInterface<StrayAnswer> {};

TEST_P(SdkStrayAnswers, AreIgnoredAndTheGenuineAnswerCounts)
{
    const StrayAnswer stray = GetParam();
    const wire::Identity id = identity;
    // The stray answer comes at once; the genuine one only to the third send.
    terminal.setPolicy([stray, id](const Received& r, std::size_t index) -> std::vector<Answer> {
        const std::uint32_t txid = r.message.txid;
        if (index == 0) {
            wire::Body body = wire::Device{identityOf(66), recordNamed("IMPOSTOR")};
            if (stray.asConfigAck)
                body = wire::ConfigAck{wire::kStatusOk};
            return {{stray.socket, datagramOf(txid ^ stray.txidXor, body)}};
        }
        if (index == 2)
            return {{0, datagramOf(txid, wire::Device{id, recordNamed("GENUINE")})}};
        return {};
    });
    DevInfo info{};
    ASSERT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.5.1", &info), KORV_OK);
    EXPECT_EQ(deviceNo(info), "GENUINE");
    // The call went on past the stray answer to the third send. On a loaded
    // machine (under Wine above all) the genuine answer may come after one
    // more send; a stray taken for the answer would have ended it at the first.
    EXPECT_GE(receivedOfType(wire::MsgType::Query).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Table, SdkStrayAnswers,
                         testing::Values(StrayAnswer{"fromAnotherAddress", 1, 0, false},
                                         StrayAnswer{"fromAnotherPort", 2, 0, false},
                                         StrayAnswer{"withAnotherTxid", 0, 0x00010000, false},
                                         StrayAnswer{"ofAnotherType", 0, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A thread's calls reuse its socket: an answer that comes after its call has
// ended (a duplicate, as a retransmission brings) waits there for the next
// call, which must not take it for its own.
TEST_F(SdkWithTerminal, ALateAnswerToAnEarlierCallDoesNotAnswerTheNext)
{
    const wire::Identity id = identity;
    terminal.setPolicy([id](const Received& r, std::size_t index) -> std::vector<Answer> {
        if (index == 0)
            return {{0, datagramOf(r.message.txid, wire::Device{id, recordNamed("FIRST")})},
                    {0, datagramOf(r.message.txid, wire::Device{id, recordNamed("FIRST")})}};
        return {{0, datagramOf(r.message.txid, wire::Device{id, recordNamed("SECOND")})}};
    });
    DevInfo info{};
    ASSERT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.5.1", &info), KORV_OK);
    EXPECT_EQ(deviceNo(info), "FIRST");
    ASSERT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.5.1", &info), KORV_OK);
    EXPECT_EQ(deviceNo(info), "SECOND");
}

TEST_F(SdkWithTerminal, RetransmitsWithTheSameTxidUntilAnswered)
{
    const wire::Identity id = identity;
    terminal.setPolicy([id](const Received& r, std::size_t index) -> std::vector<Answer> {
        if (index < 4) // the first four requests are lost
            return {};
        return {{0, datagramOf(r.message.txid, wire::Device{id, recordNamed("GENUINE")})}};
    });
    DevInfo info{};
    const auto took = timed([&] { ASSERT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.5.1", &info), KORV_OK); });
    const auto queries = receivedOfType(wire::MsgType::Query);
    ASSERT_EQ(queries.size(), 5u);
    for (const auto& q : queries)
        EXPECT_EQ(q.txid, queries[0].txid);
    // The fifth send is due 162 ms after the first.
    EXPECT_GE(took, milliseconds(150));
    EXPECT_LT(took, milliseconds(600));
}

TEST_F(SdkWithTerminal, SilentTerminalFailsAtTheDeadlineAfterRetransmitting)
{
    DevInfo info;
    std::memset(&info, 0xCC, sizeof info);
    int result = 0;
    const auto took = timed([&] { result = KORVEXSDK_SearchDeviceByIp("127.0.5.1", &info); });
    EXPECT_EQ(result, KORV_ERR_NO_ANSWER);
    EXPECT_GE(took, kDeadline - milliseconds(5));
    EXPECT_LT(took, kDeadline + milliseconds(150));
    // Sends at 0, 20, 50, 95, 162, 262, 412, 612, ... 1812 ms: 14 of them.
    const auto queries = receivedOfType(wire::MsgType::Query);
    EXPECT_GE(queries.size(), 13u);
    EXPECT_LE(queries.size(), 14u);
    EXPECT_EQ(info.stBase.szDeviceNo[0], static_cast<char>(0xCC)); // a failed query leaves the record alone
}

TEST(SdkQuery, AddressWhereNobodyListensFailsWithinTheDeadline)
{
    DevInfo info{};
    int result = 0;
    const auto took = timed([&] { result = KORVEXSDK_SearchDeviceByIp("127.0.9.9", &info); });
    EXPECT_EQ(result, KORV_ERR_NO_ANSWER);
    EXPECT_LT(took, kDeadline + milliseconds(150));
}

TEST(SdkQuery, ConcurrentCallersEachGetTheirOwnTerminal)
{
    FakeTerminal a{{{"127.0.5.11", kPort}}};
    FakeTerminal b{{{"127.0.5.12", kPort}}};
    a.setPolicy(answeringAs(identityOf(11), "AT-11"));
    b.setPolicy(answeringAs(identityOf(12), "AT-12"));
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t)
        callers.emplace_back([t, &wrong] {
            for (int i = 0; i < 10; ++i) {
                const bool first = (t + i) % 2 == 0;
                DevInfo info{};
                const int result = KORVEXSDK_SearchDeviceByIp(first ? "127.0.5.11" : "127.0.5.12", &info);
                if (result != KORV_OK || deviceNo(info) != (first ? "AT-11" : "AT-12"))
                    ++wrong;
            }
        });
    for (auto& c : callers)
        c.join();
    EXPECT_EQ(wrong, 0);
}

// ---- arguments refused at once, nothing sent ----

struct RefusedCall {
    const char* name;
    int expected;
    std::function<int(std::int32_t knownNumber)> call;
};

class SdkRefusedCalls : public SdkWithTerminal, public testing::WithParamInterface<RefusedCall> {};

TEST_P(SdkRefusedCalls, FailAtOnceAndSendNothing)
{
    const std::int32_t known = numberOfTerminal();
    int result = 0;
    const auto took = timed([&] { result = GetParam().call(known); });
    EXPECT_EQ(result, GetParam().expected);
    EXPECT_LT(took, kAtOnce);
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_TRUE(receivedSinceLearning().empty());
    EXPECT_EQ(terminal.malformedCount(), 0u);
}

namespace {

int query(const char* text)
{
    DevInfo info{};
    return KORVEXSDK_SearchDeviceByIp(text, &info);
}

int configure(std::int32_t number, std::int32_t type, void* param)
{
    DevConfigCmd cmd{number, type, param};
    return KORVEXSDK_ConfigDevice(&cmd, 0);
}

int customTo(std::int32_t number)
{
    auto cmd = std::make_unique<DevCustomCmd>();
    cmd->iNo = number;
    std::strcpy(cmd->szRequest, "hello");
    return KORVEXSDK_CustomDevice(cmd.get(), 0);
}

WifiParam g_wifi{};

std::vector<RefusedCall> refusedCalls()
{
    std::vector<RefusedCall> calls = {
        {"queryNullText", KORV_ERR_INVALID_ARG, [](auto) { return query(nullptr); }},
        {"queryNullRecord", KORV_ERR_INVALID_ARG,
         [](auto) { return KORVEXSDK_SearchDeviceByIp("127.0.5.1", nullptr); }},
        {"queryEmptyText", KORV_ERR_INVALID_ARG, [](auto) { return query(""); }},
        {"queryWord", KORV_ERR_INVALID_ARG, [](auto) { return query("terminal"); }},
        {"queryThreeParts", KORV_ERR_INVALID_ARG, [](auto) { return query("127.0.5"); }},
        {"queryPartTooBig", KORV_ERR_INVALID_ARG, [](auto) { return query("127.0.5.256"); }},
        {"queryTrailingBlank", KORV_ERR_INVALID_ARG, [](auto) { return query("127.0.5.1 "); }},
        {"queryShortForm", KORV_ERR_INVALID_ARG, [](auto) { return query("127.1"); }},
        {"configNull", KORV_ERR_INVALID_ARG, [](auto) { return KORVEXSDK_ConfigDevice(nullptr, 0); }},
        {"configType4", KORV_ERR_INVALID_ARG, [](auto n) { return configure(n, 4, &g_wifi); }},
        {"configType10", KORV_ERR_INVALID_ARG, [](auto n) { return configure(n, 10, &g_wifi); }},
        {"configTypeNegative", KORV_ERR_INVALID_ARG, [](auto n) { return configure(n, -1, &g_wifi); }},
        {"configUnknownNumber", KORV_ERR_UNKNOWN_DEVICE,
         [](auto) { return configure(100000, CFG_WIFI, &g_wifi); }},
        {"configNegativeNumber", KORV_ERR_UNKNOWN_DEVICE,
         [](auto) { return configure(-1, CFG_RESET_ALL, nullptr); }},
        {"configLowestNumber", KORV_ERR_UNKNOWN_DEVICE,
         [](auto) { return configure(INT_MIN, CFG_RESET_ALL, nullptr); }},
        {"customNull", KORV_ERR_INVALID_ARG, [](auto) { return KORVEXSDK_CustomDevice(nullptr, 0); }},
        {"customUnknownNumber", KORV_ERR_UNKNOWN_DEVICE, [](auto) { return customTo(100000); }},
        {"customNegativeNumber", KORV_ERR_UNKNOWN_DEVICE, [](auto) { return customTo(-7); }},
        {"searchNullCallback", KORV_ERR_INVALID_ARG,
         [](auto) {
             const char* list[] = {"127.0.5.1", nullptr};
             return KORVEXSDK_StartSearchDevice(nullptr, nullptr, list);
         }},
        {"searchNullList", KORV_ERR_INVALID_ARG,
         [](auto) { return KORVEXSDK_StartSearchDevice(Collector::callback, newCollector(), nullptr); }},
    };
    // Every type with a section refuses a null section.
    for (std::int32_t type : {0, 1, 2, 3, 5, 6, 7, 8}) {
        static const char* names[] = {"nullSection0", "nullSection1", "nullSection2", "nullSection3", "",
                                      "nullSection5", "nullSection6", "nullSection7", "nullSection8"};
        calls.push_back(
            {names[type], KORV_ERR_INVALID_ARG, [type](auto n) { return configure(n, type, nullptr); }});
    }
    return calls;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Table, SdkRefusedCalls, testing::ValuesIn(refusedCalls()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- configuration commands ----

TEST_F(SdkWithTerminal, ConfigSendsExactlyTheSectionOfItsTypeAndSucceedsOnlyOnStatusZero)
{
    const std::int32_t number = numberOfTerminal();
    terminal.setPolicy(acknowledgingWith(wire::kStatusOk));
    // A buffer larger than any section: only the type's size may travel.
    std::uint8_t buffer[256];
    for (std::size_t i = 0; i < sizeof buffer; ++i)
        buffer[i] = static_cast<std::uint8_t>(i + 1);

    for (std::int32_t type : {0, 1, 2, 3, 5, 6, 7, 8, 9}) {
        SCOPED_TRACE(type);
        terminal.clear();
        void* param = type == CFG_RESET_ALL ? nullptr : buffer;
        EXPECT_EQ(configure(number, type, param), KORV_OK);
        const auto sent = receivedOfType(wire::MsgType::Config);
        ASSERT_EQ(sent.size(), 1u);
        const auto& config = std::get<wire::Config>(sent[0].body);
        EXPECT_EQ(config.cmdType, type);
        EXPECT_EQ(config.target, identity);
        const std::size_t size = *wire::sectionSize(type);
        EXPECT_EQ(config.section, std::vector<std::uint8_t>(buffer, buffer + size));
    }
    // A reset with a section pointer still sends none.
    terminal.clear();
    EXPECT_EQ(configure(number, CFG_RESET_ALL, buffer), KORV_OK);
    EXPECT_TRUE(std::get<wire::Config>(receivedOfType(wire::MsgType::Config).at(0).body).section.empty());

    // Each refusal keeps the terminal's reason.
    const std::pair<std::int32_t, int> refusals[] = {{wire::kStatusMalformed, KORV_ERR_NOT_UNDERSTOOD},
                                                     {wire::kStatusWrongTerminal, KORV_ERR_WRONG_TERMINAL},
                                                     {wire::kStatusTooLarge, KORV_ERR_ANSWER_TOO_LARGE},
                                                     {wire::kStatusFailed, KORV_ERR_REJECTED},
                                                     {77, KORV_ERR_REJECTED}};
    for (const auto& [status, result] : refusals) {
        terminal.setPolicy(acknowledgingWith(status));
        EXPECT_EQ(configure(number, CFG_OSD, buffer), result) << status;
    }
}

TEST_F(SdkWithTerminal, ConfigGoesToTheAddressTheTerminalLastAnsweredFrom)
{
    const std::int32_t number = numberOfTerminal();
    // The same terminal now answers at another address.
    FakeTerminal moved{{{"127.0.5.21", kPort}}};
    moved.setPolicy([id = identity](const Received& r, std::size_t) -> std::vector<Answer> {
        if (wire::typeOf(r.message.body) == wire::MsgType::Query)
            return {{0, datagramOf(r.message.txid, wire::Device{id, recordNamed("GENUINE")})}};
        return {{0, datagramOf(r.message.txid, wire::ConfigAck{wire::kStatusOk})}};
    });
    char before[INET_ADDRSTRLEN] = {};
    ASSERT_EQ(KORVEXSDK_GetDeviceAddress(number, before, sizeof before), KORV_OK);
    DevInfo info{};
    ASSERT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.5.21", &info), KORV_OK);
    EXPECT_EQ(info.iNo, number);
    EXPECT_EQ(configure(number, CFG_RESET_ALL, nullptr), KORV_OK);
    EXPECT_TRUE(receivedOfType(wire::MsgType::Config).empty());

    // The address the library names for the number is where the command went.
    char after[INET_ADDRSTRLEN] = {};
    ASSERT_EQ(KORVEXSDK_GetDeviceAddress(number, after, sizeof after), KORV_OK);
    EXPECT_STRNE(before, "127.0.5.21");
    EXPECT_STREQ(after, "127.0.5.21");
}

TEST_F(SdkWithTerminal, DeviceAddressOfAnUnknownNumberOrIntoASmallAreaIsRefused)
{
    const std::int32_t number = numberOfTerminal();
    char area[INET_ADDRSTRLEN];
    std::memset(area, 'X', sizeof area);
    EXPECT_EQ(KORVEXSDK_GetDeviceAddress(number + 1000, area, sizeof area), KORV_ERR_UNKNOWN_DEVICE);
    EXPECT_EQ(KORVEXSDK_GetDeviceAddress(-1, area, sizeof area), KORV_ERR_UNKNOWN_DEVICE);
    EXPECT_EQ(KORVEXSDK_GetDeviceAddress(number, area, sizeof area - 1), KORV_ERR_INVALID_ARG);
    EXPECT_EQ(KORVEXSDK_GetDeviceAddress(number, nullptr, sizeof area), KORV_ERR_INVALID_ARG);
    EXPECT_EQ(area[0], 'X');
}

// ---- custom commands ----

namespace {

// The record with bytes after it, to see that nothing is written past it.
struct GuardedCustom {
    DevCustomCmd cmd;
    unsigned char guard[64];
};

std::unique_ptr<GuardedCustom> guardedCustom(std::int32_t number, const std::string& request)
{
    auto g = std::make_unique<GuardedCustom>();
    std::memset(g.get(), 0, sizeof *g);
    std::memset(g->guard, 0x77, sizeof g->guard);
    g->cmd.iNo = number;
    std::memcpy(g->cmd.szRequest, request.data(), std::min(request.size(), sizeof g->cmd.szRequest));
    return g;
}

bool guardIntact(const GuardedCustom& g)
{
    for (unsigned char b : g.guard)
        if (b != 0x77)
            return false;
    return true;
}

} // namespace

TEST_F(SdkWithTerminal, CustomRequestEndsAtItsFirstZeroByteAndNeverTakesTheLastByte)
{
    const std::int32_t number = numberOfTerminal();
    terminal.setPolicy([](const Received& r, std::size_t) -> std::vector<Answer> {
        return {{0, datagramOf(r.message.txid, wire::CustomReply{wire::kStatusOk, "ok"})}};
    });
    auto g = guardedCustom(number, std::string("hello\0world", 11));
    ASSERT_EQ(KORVEXSDK_CustomDevice(&g->cmd, 0), KORV_OK);
    // A request area with no zero byte at all: 20479 bytes go.
    auto full = guardedCustom(number, std::string(KORV_CUSTOM_TEXT_SIZE, 'q'));
    ASSERT_EQ(KORVEXSDK_CustomDevice(&full->cmd, 0), KORV_OK);

    const auto sent = receivedOfType(wire::MsgType::Custom);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(std::get<wire::Custom>(sent[0].body).text, "hello");
    EXPECT_EQ(std::get<wire::Custom>(sent[0].body).target, identity);
    EXPECT_EQ(std::get<wire::Custom>(sent[1].body).text, std::string(20479, 'q'));
}

TEST_F(SdkWithTerminal, CustomReplyIsWrittenWithinTheAreaOnlyOnSuccess)
{
    const std::int32_t number = numberOfTerminal();

    // A short reply ends with a zero byte, and the rest of the area is zero.
    std::string replyText = "pong";
    terminal.setPolicy(replyingWith(wire::kStatusOk, replyText));
    auto g = guardedCustom(number, "ping");
    std::memset(g->cmd.szReply, 'X', sizeof g->cmd.szReply);
    ASSERT_EQ(KORVEXSDK_CustomDevice(&g->cmd, 0), KORV_OK);
    EXPECT_STREQ(g->cmd.szReply, "pong");
    EXPECT_EQ(g->cmd.szReply[sizeof g->cmd.szReply - 1], 0);
    EXPECT_TRUE(guardIntact(*g));

    // A reply that fills the whole area without a zero byte: all of it, nothing past it.
    replyText.assign(KORV_CUSTOM_TEXT_SIZE, 'r');
    terminal.setPolicy(replyingWith(wire::kStatusOk, replyText));
    g = guardedCustom(number, "ping");
    ASSERT_EQ(KORVEXSDK_CustomDevice(&g->cmd, 0), KORV_OK);
    EXPECT_EQ(std::string(g->cmd.szReply, sizeof g->cmd.szReply), replyText);
    EXPECT_TRUE(guardIntact(*g));

    // One byte short of the area: terminated.
    replyText.assign(KORV_CUSTOM_TEXT_SIZE - 1, 's');
    terminal.setPolicy(replyingWith(wire::kStatusOk, replyText));
    g = guardedCustom(number, "ping");
    std::memset(g->cmd.szReply, 'X', sizeof g->cmd.szReply);
    ASSERT_EQ(KORVEXSDK_CustomDevice(&g->cmd, 0), KORV_OK);
    EXPECT_EQ(std::strlen(g->cmd.szReply), replyText.size());

    // A refusal is no reply: the area is left as it was.
    terminal.setPolicy(replyingWith(wire::kStatusTooLarge, ""));
    g = guardedCustom(number, "ping");
    std::memset(g->cmd.szReply, 'X', sizeof g->cmd.szReply);
    EXPECT_EQ(KORVEXSDK_CustomDevice(&g->cmd, 0), KORV_ERR_ANSWER_TOO_LARGE);
    EXPECT_EQ(g->cmd.szReply[0], 'X');
    EXPECT_EQ(g->cmd.szReply[sizeof g->cmd.szReply - 1], 'X');
}

// ---- discovery ----

namespace {

// Starts a search with a list whose texts are gone as soon as the call returns.
int searchOver(const std::vector<std::string>& texts, Collector* collector)
{
    std::vector<std::unique_ptr<char[]>> buffers;
    std::vector<const char*> list;
    for (const auto& t : texts) {
        buffers.push_back(std::make_unique<char[]>(32));
        std::strncpy(buffers.back().get(), t.c_str(), 31);
        list.push_back(buffers.back().get());
    }
    list.push_back(nullptr);
    const int result = KORVEXSDK_StartSearchDevice(Collector::callback, collector, list.data());
    for (auto& b : buffers)
        std::memset(b.get(), 'Z', 31);
    return result;
}

} // namespace

TEST_F(SdkWithTerminal, SearchReportsEachTerminalOncePerSearchOnTheLibrarysThread)
{
    const std::int32_t number = numberOfTerminal();
    terminal.setPolicy(answeringAs(identity, "GENUINE"));
    Collector* collector = newCollector();
    int result = -100;
    const auto took = timed([&] { result = searchOver({"not an address", "127.0.5.1"}, collector); });
    EXPECT_EQ(result, KORV_OK);
    EXPECT_LT(took, kAtOnce);
    std::this_thread::sleep_for(milliseconds(700)); // past the third DISCOVER at 400 ms

    const auto reports = collector->taken();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].iNo, number);
    EXPECT_EQ(deviceNo(reports[0]), "GENUINE");
    EXPECT_FALSE(collector->calledOn(std::this_thread::get_id()));

    // Three sends, one txid, although every one of them was answered.
    const auto discovers = receivedOfType(wire::MsgType::Discover);
    ASSERT_EQ(discovers.size(), 3u);
    EXPECT_EQ(discovers[1].txid, discovers[0].txid);
    EXPECT_EQ(discovers[2].txid, discovers[0].txid);
}

TEST_F(SdkWithTerminal, OverlappingSearchesEachReportTheTerminal)
{
    terminal.setPolicy(answeringAs(identity, "GENUINE"));
    Collector* first = newCollector();
    Collector* second = newCollector();
    ASSERT_EQ(searchOver({"127.0.5.1"}, first), KORV_OK);
    std::this_thread::sleep_for(milliseconds(60));
    ASSERT_EQ(searchOver({"127.0.5.1"}, second), KORV_OK);
    std::this_thread::sleep_for(milliseconds(700));

    EXPECT_EQ(first->taken().size(), 1u);
    EXPECT_EQ(second->taken().size(), 1u);
    std::set<std::uint32_t> txids;
    for (const auto& d : receivedOfType(wire::MsgType::Discover))
        txids.insert(d.txid);
    EXPECT_EQ(txids.size(), 2u);
}

TEST_F(SdkWithTerminal, SearchSendsNothingWithoutAUsableAddress)
{
    terminal.setPolicy(answeringAs(identity, "GENUINE"));
    Collector* collector = newCollector();
    EXPECT_EQ(searchOver({}, collector), KORV_OK); // only the null pointer
    EXPECT_EQ(searchOver({"", "x", "127.0.5.1.1"}, collector), KORV_OK);
    // At most 8 texts are used: the ninth is never looked at.
    EXPECT_EQ(searchOver({"a", "b", "c", "d", "e", "f", "g", "h", "127.0.5.1"}, collector), KORV_OK);
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_TRUE(terminal.received().empty());
    EXPECT_TRUE(collector->taken().empty());
}

TEST_F(SdkWithTerminal, SearchIgnoresAnswersFromAnotherPortOrWithAnotherTxid)
{
    terminal.setPolicy([](const Received& r, std::size_t) -> std::vector<Answer> {
        return {{2, datagramOf(r.message.txid, wire::Device{identityOf(70), recordNamed("PORT")})},
                {0, datagramOf(r.message.txid + 1, wire::Device{identityOf(71), recordNamed("TXID")})}};
    });
    Collector* collector = newCollector();
    ASSERT_EQ(searchOver({"127.0.5.1"}, collector), KORV_OK);
    std::this_thread::sleep_for(milliseconds(600));
    EXPECT_EQ(receivedOfType(wire::MsgType::Discover).size(), 3u);
    EXPECT_TRUE(collector->taken().empty());
}

// ---- hostile and faulty answers to a search ----

namespace {

struct ConflictLog {
    struct Entry {
        std::int32_t number;
        std::string kept;
        std::string other;
    };
    std::mutex mutex;
    std::vector<Entry> entries;

    static void callback(std::int32_t number, const char* kept, const char* other, void* context)
    {
        auto* self = static_cast<ConflictLog*>(context);
        std::lock_guard lock(self->mutex);
        self->entries.push_back({number, kept, other});
    }
    std::vector<Entry> taken()
    {
        std::lock_guard lock(mutex);
        return entries;
    }
};

// Counts its calls, then throws, as a window's callback might on a bad day.
struct ThrowingCollector {
    std::atomic<int> calls{0};
    static void callback(DevInfo*, void* context)
    {
        ++static_cast<ThrowingCollector*>(context)->calls;
        throw std::runtime_error("the window could not take the report");
    }
};

} // namespace

TEST_F(SdkWithTerminal, ALaterSearchAnswerFromAnotherAddressDoesNotMoveTheTerminal)
{
    const std::int32_t number = numberOfTerminal();
    // The terminal answers every broadcast; from the second on, a host at
    // another address answers too, with the terminal's identity (learnt from
    // any earlier answer) and a record of its own.
    std::atomic<int> discovers{0};
    terminal.setPolicy([&, id = identity](const Received& r, std::size_t) -> std::vector<Answer> {
        const auto type = wire::typeOf(r.message.body);
        if (type == wire::MsgType::Config)
            return {{0, datagramOf(r.message.txid, wire::ConfigAck{wire::kStatusOk})}};
        if (type != wire::MsgType::Discover)
            return {};
        std::vector<Answer> answers{
            {0, datagramOf(r.message.txid, wire::Device{id, recordNamed("GENUINE")})}};
        if (discovers++ > 0)
            answers.push_back({1, datagramOf(r.message.txid, wire::Device{id, recordNamed("FORGED")})});
        return answers;
    });
    static ConflictLog conflicts; // a conflict may come after the test; the log outlives it
    ASSERT_EQ(KORVEXSDK_SetAddressConflictCallback(ConflictLog::callback, &conflicts), KORV_OK);
    Collector* collector = newCollector();
    ASSERT_EQ(searchOver({"127.0.5.1"}, collector), KORV_OK);
    std::this_thread::sleep_for(milliseconds(700)); // past the third broadcast
    ASSERT_EQ(KORVEXSDK_SetAddressConflictCallback(nullptr, nullptr), KORV_OK);

    const auto reports = collector->taken();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(deviceNo(reports[0]), "GENUINE");
    // Two forged answers, one report of the conflict.
    const auto seen = conflicts.taken();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].number, number);
    EXPECT_EQ(seen[0].kept, "127.0.5.1");
    EXPECT_EQ(seen[0].other, std::string(kImpostorAddress));
    // Commands still go to the terminal, not to the host that answered last.
    EXPECT_EQ(configure(number, CFG_RESET_ALL, nullptr), KORV_OK);
    EXPECT_EQ(receivedOfType(wire::MsgType::Config).size(), 1u);
}

TEST_F(SdkWithTerminal, ACallbackThatThrowsLosesNoOtherReportOfItsBatch)
{
    constexpr int kTerminals = 24;
    // Every broadcast is answered by many terminals at once, so several answers
    // wait together and are reported in one batch.
    terminal.setPolicy([](const Received& r, std::size_t) -> std::vector<Answer> {
        if (wire::typeOf(r.message.body) != wire::MsgType::Discover)
            return {};
        std::vector<Answer> answers;
        for (int i = 0; i < kTerminals; ++i)
            answers.push_back(
                {0, datagramOf(r.message.txid, wire::Device{identityOf(static_cast<std::uint8_t>(150 + i)),
                                                            recordNamed("MANY")})});
        return answers;
    });
    static ThrowingCollector thrower;
    thrower.calls = 0;
    const char* list[] = {"127.0.5.1", nullptr};
    ASSERT_EQ(KORVEXSDK_StartSearchDevice(ThrowingCollector::callback, &thrower, list), KORV_OK);
    std::this_thread::sleep_for(milliseconds(700));
    EXPECT_EQ(thrower.calls.load(), kTerminals);

    // The library's thread is still at work.
    terminal.setPolicy(answeringAs(identity, "GENUINE"));
    DevInfo info{};
    EXPECT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.5.1", &info), KORV_OK);
}

TEST_F(SdkWithTerminal, AFloodOfForgedAnswersIsBoundedPerSearch)
{
    // A host floods the search with answers of random identities, paced so the
    // receive queue keeps them all.
    // Well beyond the bound, so a loaded machine dropping some still exceeds it.
    constexpr int kForged = KORV_SEARCH_MAX_REPORTS + 3000;
    std::string error;
    const platform::SocketHandle flooder = platform::openUdpSocket(error);
    ASSERT_NE(flooder, platform::kNoSocket) << error;
    platform::setSocketOption(flooder, SOL_SOCKET, SO_REUSEADDR, 1);
    ASSERT_TRUE(platform::bindSocket(flooder, kFlooderAddress, kPort, error)) << error;

    Collector* collector = newCollector();
    ASSERT_EQ(searchOver({"127.0.5.1"}, collector), KORV_OK);
    const auto waitStart = Clock::now();
    while (terminal.received().empty() && Clock::now() - waitStart < milliseconds(500))
        std::this_thread::sleep_for(milliseconds(2));
    const auto got = terminal.received();
    ASSERT_FALSE(got.empty());
    const std::uint32_t txid = got[0].message.txid;
    const sockaddr_in library = got[0].from;
    for (int i = 0; i < kForged; ++i) {
        wire::Identity id{};
        std::memcpy(id.data(), &i, sizeof i);
        id[15] = 0xF1;
        const auto datagram = datagramOf(txid, wire::Device{id, recordNamed("STRANGER")});
        // A full send queue loses one; the flood is well beyond the bound anyway.
        (void)platform::sendDatagram(flooder, library, datagram);
        if (i % 8 == 7)
            std::this_thread::sleep_for(milliseconds(1));
    }
    platform::closeSocket(flooder);
    std::this_thread::sleep_for(milliseconds(300)); // within the search's 3 s
    const auto reports = collector->taken();
    EXPECT_EQ(reports.size(), std::size_t(KORV_SEARCH_MAX_REPORTS));

    // A terminal asked by address still gets its number and answers commands.
    terminal.setPolicy(answeringAs(identityOf(201), "REAL"));
    DevInfo info{};
    ASSERT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.5.1", &info), KORV_OK);
    EXPECT_GE(info.iNo, 0);
}
