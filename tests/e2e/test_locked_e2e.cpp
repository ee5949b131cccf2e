// Locked terminals end to end: the real device library against real
// vyr_terminal processes that lock some of the terminals they play, inside the
// test's own network namespace. Each attack must fail and leave the terminal
// as it was.
#include "field_text.h"
#include "korv_sdk.h"
#include "lock_crypto.h"
#include "library_fixture.h"
#include "private_network.h"
#include "state_file.h"
#include "terminal_process.h"
#include "terminal_state.h"
#include "udp_client.h"
#include "value_forms.h"
#include "wire.h"
#include "wire_tools.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using namespace vyr::testing_support;
namespace wire = vyr::wire;
using namespace std::chrono_literals;

namespace {

constexpr char kPassword[] = "Yard-gate 7";

// Every test starts its own vyr_terminal processes on addresses that no other test body here uses,
// and drives them through the device library or over bare sockets. The library itself is started
// once per suite, so a test must not count on a library that has seen nothing yet; the base class
// just clears passwords and sessions around each test.
class LockedEndToEnd : public LockedLibraryOnPrivateNetwork {
protected:

    std::string passwordFile(const std::string& password)
    {
        const std::string path = dir.path() + "/password";
        // The unnamed stream is destroyed at the end of this statement, so the password is written
        // and the file closed before its mode changes and before a terminal reads it.
        std::ofstream(path) << password << "\n";
        ::chmod(path.c_str(), 0600);
        return path;
    }

    // `count` terminals from `first`; the ones in `locked` locked with kPassword.
    std::unique_ptr<ChildProcess> startTerminals(const std::string& first, int count,
                                                 const std::string& locked, bool keepState = false)
    {
        std::vector<std::string> args{terminalProgram(), "--address", first, "--count",
                                      std::to_string(count)};
        // With an empty `locked` neither option is passed, and the terminals start open unless a
        // kept state file says otherwise.
        if (!locked.empty()) {
            args.insert(args.end(), {"--password-file", passwordFile(kPassword), "--lock", locked});
        }
        // The state directory lies in the test's own temporary directory, so a second start at the
        // same address within one test finds what the first one saved.
        if (keepState)
            args.insert(args.end(), {"--state-dir", dir.path() + "/state"});
        auto p = std::make_unique<ChildProcess>();
        // EXPECT and not ASSERT: a failed gtest ASSERT leaves with a plain return, which does not
        // compile in a function that returns a value.
        EXPECT_TRUE(p->start(args, dir.path())) << p->error();
        // Requests sent before the ready line could reach a port on which nobody listens yet, and
        // the test would then fail for the wrong reason.
        EXPECT_TRUE(p->waitForOutput("vyr_terminal: ready", 10s)) << p->errors();
        return p;
    }

    // `payload` must point at the struct that belongs to `type`, such as WifiParam for CFG_WIFI or
    // OsdParam for CFG_OSD, and is null for CFG_RESET_ALL. It is a void pointer, so the compiler
    // cannot check the pairing.
    static int configure(std::int32_t number, std::int32_t type, void* payload)
    {
        DevConfigCmd cmd{};
        cmd.iNo = number;
        cmd.iCmdType = type;
        cmd.pParam = payload;
        return KORVEXSDK_ConfigDevice(&cmd, 0);
    }

    static int custom(std::int32_t number, const std::string& text, std::string* reply = nullptr)
    {
        auto cmd = std::make_unique<DevCustomCmd>();
        // Zeroing the command first supplies the terminator for the request text, which is copied
        // without one and must be shorter than szRequest.
        std::memset(cmd.get(), 0, sizeof *cmd);
        cmd->iNo = number;
        std::memcpy(cmd->szRequest, text.data(), text.size());
        const int r = KORVEXSDK_CustomDevice(cmd.get(), 0);
        // The reply is copied out whatever the result was, so callers check the returned code
        // before they look at it.
        if (reply)
            *reply = vyr::readFieldText(cmd->szReply);
        return r;
    }

    // The setup code vyr_terminal printed for the terminal at `address`.
    static std::string setupCodeOf(const ChildProcess& terminal, const std::string& address)
    {
        const std::string mark = "setup code of " + address + ": ";
        const std::string out = terminal.output();
        const auto at = out.find(mark);
        if (at == std::string::npos)
            return {};
        const auto from = at + mark.size();
        // The code runs from the end of the mark to the next newline. Should the newline not have
        // arrived yet, substr limits the length and the rest of the output is returned.
        return out.substr(from, out.find('\n', from) - from);
    }

    // Compares raw bytes from offset 4 to the end of the record. Bytes behind a text's terminator
    // count too, so two records that read the same still differ if one has leftovers there.
    static bool sameParameters(const DevInfo& a, const DevInfo& b)
    {
        return std::memcmp(reinterpret_cast<const char*>(&a) + 4, reinterpret_cast<const char*>(&b) + 4,
                           sizeof(DevInfo) - 4) == 0;
    }

    // Works on a copy, so the caller's record keeps its secrets. The result is what the tests
    // expect a locked terminal to show to somebody without the password.
    static DevInfo blanked(DevInfo info)
    {
        wire::blankSecrets(info);
        return info;
    }

    // The whole record through a session with the right password; the
    // password is forgotten again afterwards.
    static DevInfo fullRecord(const char* address)
    {
        DevInfo info{};
        EXPECT_EQ(KORVEXSDK_SetPassword(address, kPassword), KORV_OK);
        EXPECT_EQ(KORVEXSDK_SearchDeviceByIp(address, &info), KORV_OK);
        // A password left behind would spoil callers such as the NoPassword case, which expects
        // KORV_ERR_PASSWORD_NEEDED for the very next command.
        KORVEXSDK_ForgetPassword(address);
        return info;
    }

    // gtest builds a new fixture object for every test, so password files and saved states are not
    // shared between tests. As a member it also outlives the terminals, which are locals of the
    // test bodies.
    TempDir dir;
};

// The struct starts zeroed, so bytes behind the two texts are zero. putFieldText cuts a text that
// does not fit, so a test that later looks for a secret needs one that fits its field.
WifiParam wifiWith(const char* ssid, const char* password)
{
    WifiParam w{};
    w.ucWorkMode = 1;
    w.ucAuthMode = 2;
    w.ucCryptType = 1;
    vyr::putFieldText(w.szSsid, ssid);
    vyr::putFieldText(w.szPasswd, password);
    return w;
}

// The search callback appends to this while the test body waits, so both sides take the mutex
// before they touch `reports`.
struct SearchLog {
    std::mutex mutex;
    std::vector<DevInfo> reports;
};

extern "C" void collect(DevInfo* info, void* context)
{
    auto* log = static_cast<SearchLog*>(context);
    std::lock_guard lock(log->mutex);
    // Stores a copy of the record, so the test can inspect it after the callback has returned.
    log->reports.push_back(*info);
}

} // namespace

TEST_F(LockedEndToEnd, SearchListsTheLockedTerminalWithItsSecretsZeroAndTheOpenOneWhole)
{
    auto terminals = startTerminals("127.0.20.1", 2, "127.0.20.2");
    SearchLog log;
    const char* list[] = {"127.255.255.255", nullptr};
    ASSERT_EQ(KORVEXSDK_StartSearchDevice(collect, &log, list), KORV_OK);
    std::this_thread::sleep_for(1500ms);
    std::lock_guard lock(log.mutex);
    // Exactly two: a terminal reported twice fails the test just as a missing one does.
    ASSERT_EQ(log.reports.size(), 2u);
    for (const DevInfo& d : log.reports) {
        const std::uint32_t address = vyr::hostAddressFromText(vyr::readFieldText(d.stLocalEth.szLocalIp));
        // The terminals start without a state directory, so their parameters are still the factory
        // ones, which can be computed from the address. The order in which the two reports arrive
        // therefore does not matter.
        const DevInfo factory = vyr::terminal::factoryParameters(address);
        if (address == 0x7F001402) {
            EXPECT_EQ(KORVEXSDK_IsDeviceLocked(d.iNo), 1);
            EXPECT_TRUE(sameParameters(d, blanked(factory)));
        } else {
            EXPECT_EQ(KORVEXSDK_IsDeviceLocked(d.iNo), 0);
            EXPECT_TRUE(sameParameters(d, factory));
        }
    }
}

TEST_F(LockedEndToEnd, TheRightPasswordReadsAppliesAndAsksThroughTheSession)
{
    auto terminal = startTerminals("127.0.21.1", 1, "127.0.21.1");
    DevInfo info{};
    ASSERT_EQ(KORVEXSDK_SetPassword("127.0.21.1", kPassword), KORV_OK);
    ASSERT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.21.1", &info), KORV_OK);
    EXPECT_EQ(KORVEXSDK_IsDeviceLocked(info.iNo), 1);
    EXPECT_TRUE(sameParameters(info, vyr::terminal::factoryParameters(0x7F001501)));
    EXPECT_EQ(vyr::readFieldText(info.stWifi.szPasswd), "depot05377"); // the real secret

    // This key differs from the factory one, so finding it in the custom reply below shows both
    // that the Set was applied and that the session reveals real secrets.
    WifiParam w = wifiWith("yard", "new-wifi-key");
    ASSERT_EQ(configure(info.iNo, CFG_WIFI, &w), KORV_OK);
    std::string reply;
    ASSERT_EQ(custom(info.iNo, R"(<VariCfgSec Action="DEVICE_QUERY"><stVersion></VariCfgSec>)", &reply),
              KORV_OK);
    EXPECT_NE(reply.find("new-wifi-key"), std::string::npos) << reply;

    // Reset All resets the parameters, not the lock.
    ASSERT_EQ(configure(info.iNo, CFG_RESET_ALL, nullptr), KORV_OK);
    // With the password forgotten, the next search comes as a stranger. It must see factory values
    // with the secrets blanked, which shows that the reset worked and that the lock survived it.
    KORVEXSDK_ForgetPassword(nullptr);
    DevInfo after{};
    ASSERT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.21.1", &after), KORV_OK);
    EXPECT_EQ(KORVEXSDK_IsDeviceLocked(after.iNo), 1);
    EXPECT_TRUE(sameParameters(after, blanked(vyr::terminal::factoryParameters(0x7F001501))));
}

namespace {

struct AttackCase {
    const char* name;
    const char* password; // null: none supplied
    // The result expected from the configure and custom calls; the search that follows them has
    // its own expectation in each branch.
    int expected;
};

class LockedAttack : public LockedEndToEnd, public testing::WithParamInterface<AttackCase> {};

} // namespace

// Takes a reference record with the right password, tries to change and read the terminal without
// it, then compares with a second full record. The number of tries matters, because in the
// wrong-password case each one counts towards the terminal's wait.
TEST_P(LockedAttack, ChangesNothingAndSaysWhy)
{
    const AttackCase& c = GetParam();
    auto terminal = startTerminals("127.0.22.1", 1, "127.0.22.1");
    const DevInfo before = fullRecord("127.0.22.1");
    if (c.password) {
        ASSERT_EQ(KORVEXSDK_SetPassword(nullptr, c.password), KORV_OK);
    }

    // Three tries: a wrong password may be tried three times before the
    // terminal makes this address wait.
    WifiParam w = wifiWith("evil", "evil-key");
    EXPECT_EQ(configure(before.iNo, CFG_WIFI, &w), c.expected);
    EXPECT_EQ(configure(before.iNo, CFG_RESET_ALL, nullptr), c.expected);
    EXPECT_EQ(custom(before.iNo, R"(<VariCfgSec Action="DEVICE_QUERY"><stVersion></VariCfgSec>)"),
              c.expected);
    DevInfo seen{};
    // In the WrongPassword case the two configures and the custom call have used up the three free
    // failures, so this fourth try is turned away with KORV_ERR_TRY_LATER and not judged.
    const int query = KORVEXSDK_SearchDeviceByIp("127.0.22.1", &seen);
    if (c.password == nullptr) {
        EXPECT_EQ(query, KORV_OK);
        EXPECT_TRUE(sameParameters(seen, blanked(before))); // what anyone may see
        // One more command fits in here because without a password there is no guess to count, and
        // so no wait.
        CmsParam cms{};
        vyr::putFieldText(cms.szIp, "203.0.113.9");
        EXPECT_EQ(configure(before.iNo, CFG_CMS, &cms), c.expected);
    } else {
        EXPECT_EQ(query, KORV_ERR_TRY_LATER);
        // Sits out the one-second wait that the three failures started; fullRecord below would
        // otherwise be turned away even with the right password.
        std::this_thread::sleep_for(1100ms);
    }

    // The wrong password was given with a null address, so it is cleared the same way before the
    // right one is used.
    KORVEXSDK_ForgetPassword(nullptr);
    EXPECT_TRUE(sameParameters(fullRecord("127.0.22.1"), before));
}

// The wrong password differs from kPassword in the case of its first letter alone, so the row also
// shows that case matters.
INSTANTIATE_TEST_SUITE_P(Table, LockedAttack,
                         testing::Values(AttackCase{"NoPassword", nullptr, KORV_ERR_PASSWORD_NEEDED},
                                         AttackCase{"WrongPassword", "yard-gate 7", KORV_ERR_WRONG_PASSWORD}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LockedEndToEnd, ADiscoverAnswerHoldsNoByteOfTheSecrets)
{
    auto terminal = startTerminals("127.0.23.1", 1, "127.0.23.1");
    const DevInfo before = fullRecord("127.0.23.1");
    // Distinct secrets, so a search for their bytes finds nothing else.
    ASSERT_EQ(KORVEXSDK_SetPassword("127.0.23.1", kPassword), KORV_OK);
    // The three secrets share the word "Secret", which is searched for as well, so that a fragment
    // of one is noticed even when the whole text is not there.
    WifiParam station = wifiWith("yard", "Station-Secret-41");
    ASSERT_EQ(configure(before.iNo, CFG_WIFI, &station), KORV_OK);
    WifiParam ap = wifiWith("yard-ap", "Access-Point-Secret-42");
    ap.ucWorkMode = 2;
    ASSERT_EQ(configure(before.iNo, CFG_WIFI, &ap), KORV_OK);
    MobileNetParam mobile{};
    vyr::putFieldText(mobile.szApn, "cmnet");
    vyr::putFieldText(mobile.szUserName, "dialer");
    vyr::putFieldText(mobile.szUserPasswd, "Dial-Up-Secret-43");
    ASSERT_EQ(configure(before.iNo, CFG_MOBILE_NET, &mobile), KORV_OK);

    UdpClient client;
    // The requests go out by hand rather than through the library, so the test examines the bytes
    // the terminal really sent and not a record the library has already processed.
    for (const wire::Body& request : {wire::Body{wire::Discover{}}, wire::Body{wire::Query{}}}) {
        ASSERT_TRUE(client.sendTo(0x7F001701, wire::kTerminalPort, wire::encode({0x5EC1, request})));
        const auto answer = client.receive(1s);
        ASSERT_TRUE(answer);
        const auto message = wire::decode(answer->bytes);
        ASSERT_TRUE(message && std::holds_alternative<wire::LockedDevice>(message->body));
        // Built from the byte range and not from a C string, so the search does not stop at the
        // zero bytes that fill the record's fields.
        const std::string bytes(answer->bytes.begin(), answer->bytes.end());
        for (const char* secret :
             {"Station-Secret-41", "Access-Point-Secret-42", "Dial-Up-Secret-43", "Secret"})
            EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
        EXPECT_NE(bytes.find("yard-ap"), std::string::npos); // the rest of the record is there
    }
}

TEST_F(LockedEndToEnd, ABurstOfWrongPasswordsMakesTheWaitGrowAndTheRightOneStillWorks)
{
    auto terminal = startTerminals("127.0.24.1", 1, "127.0.24.1");
    DevInfo info{};
    // Fetches the device number before a password is set, which adds no failure to the count.
    ASSERT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.24.1", &info), KORV_OK);
    ASSERT_EQ(KORVEXSDK_SetPassword("127.0.24.1", "guess"), KORV_OK);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(configure(info.iNo, CFG_RESET_ALL, nullptr), KORV_ERR_WRONG_PASSWORD) << "guess " << i;
    }
    // Three failures: one second before the next try is taken.
    EXPECT_EQ(configure(info.iNo, CFG_RESET_ALL, nullptr), KORV_ERR_TRY_LATER);
    std::this_thread::sleep_for(1100ms);
    // The one-second wait is over, so this try is judged again. It is the fourth failure and makes
    // the wait two seconds.
    EXPECT_EQ(configure(info.iNo, CFG_RESET_ALL, nullptr), KORV_ERR_WRONG_PASSWORD);
    // The fourth failure doubles the wait: a second is no longer enough.
    std::this_thread::sleep_for(1100ms);
    // About 1.1 of the two seconds have passed, so the answer is still to wait.
    EXPECT_EQ(configure(info.iNo, CFG_RESET_ALL, nullptr), KORV_ERR_TRY_LATER);
    // Together with the 1100 ms above this makes 2.1 seconds. That is enough only if the try just
    // turned away did not start the wait anew.
    std::this_thread::sleep_for(1000ms);
    ASSERT_EQ(KORVEXSDK_SetPassword("127.0.24.1", kPassword), KORV_OK);
    EXPECT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.24.1", &info), KORV_OK);
    EXPECT_TRUE(sameParameters(info, vyr::terminal::factoryParameters(0x7F001801)));
}

// Takes one terminal through the whole life of its lock: open, first password with the setup code,
// changed password, restart, and open again. The steps build on each other, since both the
// terminal's state and the passwords held by the library carry over from one to the next.
TEST_F(LockedEndToEnd, AdministratorSetsChangesAndRemovesThePassword)
{
    auto terminal = startTerminals("127.0.25.1", 1, "", true);
    DevInfo info{};
    ASSERT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.25.1", &info), KORV_OK);
    ASSERT_EQ(KORVEXSDK_IsDeviceLocked(info.iNo), 0);

    // A first password needs the unit's setup code; without it nothing is sent.
    EXPECT_EQ(KORVEXSDK_SetAdminPassword(info.iNo, "first one"), KORV_ERR_SETUP_CODE_NEEDED);
    // A wrong code gets its own error, distinct from a missing one, and must leave the terminal
    // open.
    ASSERT_EQ(KORVEXSDK_SetSetupCode("127.0.25.1", "WRONG-CODE"), KORV_OK);
    EXPECT_EQ(KORVEXSDK_SetAdminPassword(info.iNo, "first one"), KORV_ERR_WRONG_SETUP_CODE);
    EXPECT_EQ(KORVEXSDK_IsDeviceLocked(info.iNo), 0);
    const std::string code = setupCodeOf(*terminal, "127.0.25.1");
    // An empty string, which setupCodeOf returns when the line is not found, stops the test here
    // too, before it is used as a code.
    ASSERT_EQ(code.size(), 24u) << terminal->output();
    ASSERT_EQ(KORVEXSDK_SetSetupCode("127.0.25.1", code.c_str()), KORV_OK);
    ASSERT_EQ(KORVEXSDK_SetAdminPassword(info.iNo, "first one"), KORV_OK);
    EXPECT_EQ(KORVEXSDK_IsDeviceLocked(info.iNo), 1);
    OsdParam osd{1, 0, 1, 0, 1};
    EXPECT_EQ(configure(info.iNo, CFG_OSD, &osd), KORV_OK); // the library remembers the new password
    KORVEXSDK_ForgetPassword(nullptr);
    EXPECT_EQ(configure(info.iNo, CFG_OSD, &osd), KORV_ERR_PASSWORD_NEEDED);

    // Room for 32 hex digits and the terminating zero. From here on the passwords are given under
    // the identity instead of the address.
    char identity[33] = {};
    ASSERT_EQ(KORVEXSDK_GetDeviceIdentity(info.iNo, identity), KORV_OK);
    ASSERT_EQ(KORVEXSDK_SetPassword(identity, "first one"), KORV_OK);
    ASSERT_EQ(KORVEXSDK_SetAdminPassword(info.iNo, "second one"), KORV_OK);
    // Goes back to the old password on purpose. The terminal must refuse it, which shows the
    // change took effect; this single failure stays below the three that would start a wait.
    ASSERT_EQ(KORVEXSDK_SetPassword(identity, "first one"), KORV_OK);
    EXPECT_EQ(configure(info.iNo, CFG_OSD, &osd), KORV_ERR_WRONG_PASSWORD);
    ASSERT_EQ(KORVEXSDK_SetPassword(identity, "second one"), KORV_OK);
    EXPECT_EQ(configure(info.iNo, CFG_OSD, &osd), KORV_OK);

    // The lock outlives a restart (the state file keeps the key, not the password).
    ASSERT_EQ(terminal->stop(), 0);
    const std::string state = readFile(dir.path() + "/state/terminal-127.0.25.1.state");
    EXPECT_EQ(state.size(), vyr::terminal::kLockedStateFileSize);
    EXPECT_EQ(state.find("second one"), std::string::npos);
    // No lock options are passed this time, so the lock can come only from the saved state.
    terminal = startTerminals("127.0.25.1", 1, "", true);
    // Works without giving the password again, because the library still holds "second one" from
    // before the restart.
    EXPECT_EQ(configure(info.iNo, CFG_OSD, &osd), KORV_OK);

    // A null password removes the lock, and the library must report the terminal as open at once.
    ASSERT_EQ(KORVEXSDK_SetAdminPassword(info.iNo, nullptr), KORV_OK);
    EXPECT_EQ(KORVEXSDK_IsDeviceLocked(info.iNo), 0);
    KORVEXSDK_ForgetPassword(nullptr);
    EXPECT_EQ(configure(info.iNo, CFG_OSD, &osd), KORV_OK); // open again, plain
}

namespace {

// The workstation's side played by hand over a bare socket, so the test holds
// the sealed datagrams it sends and can replay them.
struct HandSession {
    vyr::wire::SessionId id = 0;
    vyr::lock::SessionKeys keys;
    // The number last used for a sealed request. It is raised before use, so the first request of
    // a session carries 1.
    std::uint64_t seq = 0;
};

// Sends once and never repeats, then waits about half a second for a datagram from `to` with the
// same txid, passing over everything else. An empty result therefore means that no matching answer
// came, which the replay test uses as its proof of silence.
std::optional<wire::Message> askOnce(UdpClient& client, std::uint32_t to,
                                     const std::vector<std::uint8_t>& datagram, std::uint32_t txid)
{
    client.sendTo(to, wire::kTerminalPort, datagram);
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

// Sets up a session in two round trips: HELLO brings the terminal's point and the session id, from
// which finish derives the keys, and CONFIRM proves to the terminal that this side has them. It
// gives up on an answer other than HELLO_REPLY, so a terminal that asks for a cookie first counts
// as a failure.
std::optional<HandSession> openByHand(UdpClient& client, std::uint32_t to, const wire::Identity& identity,
                                      const char* password)
{
    // A null password: the open key.
    const auto key = password ? vyr::lock::passwordKey(password, identity) : vyr::lock::openKey();
    vyr::lock::ClientHandshake handshake(*key, identity);
    const auto reply = askOnce(client, to, wire::encode({0xA001, handshake.hello()}), 0xA001);
    if (!reply || !std::holds_alternative<wire::HelloReply>(reply->body))
        return std::nullopt;
    const auto& r = std::get<wire::HelloReply>(reply->body);
    auto keys = handshake.finish(r);
    if (!keys)
        return std::nullopt;
    // The tag covers both points, the workstation's first and then the terminal's, and so ties the
    // proof to this one handshake.
    const wire::Confirm confirm{r.session,
                                vyr::lock::workstationTag(*keys, handshake.hello().point, r.point)};
    const auto confirmed = askOnce(client, to, wire::encode({0xA002, confirm}), 0xA002);
    if (!confirmed || std::get<wire::Confirmed>(confirmed->body).status != wire::kStatusOk)
        return std::nullopt;
    return HandSession{r.session, *keys, 0};
}

} // namespace

TEST_F(LockedEndToEnd, ACapturedSealedCommandReplayedFromThisOrAnotherHostIsNotAppliedAgain)
{
    auto terminal = startTerminals("127.0.26.1", 1, "127.0.26.1");
    const DevInfo before = fullRecord("127.0.26.1");
    char hex[33] = {};
    ASSERT_EQ(KORVEXSDK_GetDeviceIdentity(before.iNo, hex), KORV_OK);
    wire::Identity identity{};
    // Characters 2i and 2i + 1 make byte i, so "c0" at the start gives 192 as the first byte.
    for (std::size_t i = 0; i < identity.size(); ++i)
        identity[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));

    constexpr std::uint32_t kTerminal = 0x7F001A01;
    UdpClient workstation(0x7F000001);
    auto session = openByHand(workstation, kTerminal, identity, kPassword);
    ASSERT_TRUE(session);
    // Encodes a Wi-Fi Set as a plain CONFIG and seals it under the session's key with the next
    // sequence number. The same txid goes inside and outside, so askOnce can match the answer
    // without opening it.
    const auto sealedWifi = [&](std::uint32_t txid, const char* password) {
        WifiParam w = wifiWith("yard", password);
        std::vector<std::uint8_t> section(sizeof w);
        std::memcpy(section.data(), &w, sizeof w);
        const auto inner = wire::encode({txid, wire::Config{identity, CFG_WIFI, section}});
        return vyr::lock::seal(session->keys.toTerminal, wire::MsgType::SealedRequest, txid, session->id,
                               ++session->seq, inner);
    };
    const auto captured = sealedWifi(0xB001, "captured-key");
    const auto first = askOnce(workstation, kTerminal, captured, 0xB001);
    ASSERT_TRUE(first && std::holds_alternative<wire::SealedAnswer>(first->body));
    // A second, later Set makes a replay visible: if the captured one were applied again, the
    // password would go back from "newer-key" to "captured-key".
    ASSERT_TRUE(askOnce(workstation, kTerminal, sealedWifi(0xB002, "newer-key"), 0xB002));

    // The same bytes again: from this host (the answer memory answers, nothing
    // is applied), from a new port of this host, and from another host.
    const auto again = askOnce(workstation, kTerminal, captured, 0xB001);
    ASSERT_TRUE(again);
    // Byte for byte the first answer, as expected of one that was remembered and not made afresh.
    EXPECT_EQ(wire::encode(*again), wire::encode(*first));
    UdpClient otherPort(0x7F000001);
    EXPECT_FALSE(askOnce(otherPort, kTerminal, captured, 0xB001));
    UdpClient otherHost(0x7F000063);
    EXPECT_FALSE(askOnce(otherHost, kTerminal, captured, 0xB001));

    const DevInfo after = fullRecord("127.0.26.1");
    EXPECT_EQ(vyr::readFieldText(after.stWifi.szPasswd), "newer-key");
}

// ---- An attacker on the path: impostors, forged sources, relays ----

namespace {

wire::Identity identityOf(std::int32_t number)
{
    char hex[33] = {};
    EXPECT_EQ(KORVEXSDK_GetDeviceIdentity(number, hex), KORV_OK);
    wire::Identity identity{};
    for (std::size_t i = 0; i < identity.size(); ++i)
        identity[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    return identity;
}

bool holds(const std::vector<std::uint8_t>& bytes, std::string_view text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

struct ConflictLog {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> pairs; // kept, other
};

// Copies both addresses into the log's own strings under the lock, so the test can read them after
// the callback has returned.
extern "C" void noteConflict(std::int32_t, const char* kept, const char* other, void* context)
{
    auto* log = static_cast<ConflictLog*>(context);
    std::lock_guard lock(log->mutex);
    log->pairs.emplace_back(kept, other);
}

// A host that plays the locked terminal as an open one: it answers DISCOVER
// and QUERY with a plain DEVICE record carrying the terminal's identity,
// either at its own address or, forging the source, at the terminal's.
class PlainImpostor {
public:
    // A `forgedSource` of 0 means the answers go out from the impostor's own address; another
    // value is the address they pretend to come from.
    PlainImpostor(std::uint32_t own, std::uint32_t forgedSource, const wire::Identity& identity, DevInfo record)
        : own_(own), forged_(forgedSource), identity_(identity), record_(record)
    {
        // The record was filled in by the library and holds the number it gave the terminal, which
        // is cleared before the record is sent out as a terminal's own.
        record_.iNo = 0;
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The forger listens to broadcasts (any address); the impostor at its own one.
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(wire::kTerminalPort);
        sa.sin_addr.s_addr = htonl(forged_ ? INADDR_ANY : own_);
        // The outcome is kept for the test to assert through bound(): without the socket the
        // impostor would stay silent and the test would prove nothing.
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
        // Started last, when the socket is ready. thread_ is also the last member declared, so the
        // flags and the counter that run() uses are initialised before it.
        thread_ = std::thread([this] { run(); });
    }
    ~PlainImpostor()
    {
        // The order matters: flag, join, close. Closing the descriptor first would take it away
        // from a thread that may still be polling it; the 20 ms poll timeout keeps the join short.
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    bool bound() const { return bound_; }
    int configsReceived() const { return configs_; }

private:
    void run()
    {
        std::vector<std::uint8_t> buffer(70000);
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t got =
                ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            // A failed recvfrom returns -1, which is raised to 0 here; cast directly it would
            // become an enormous length.
            const auto m = wire::decode({buffer.data(), static_cast<std::size_t>(std::max<ssize_t>(got, 0))});
            if (!m)
                continue;
            // Counts commands that arrive in clear. A sealed request is a different message type
            // and does not count.
            if (std::holds_alternative<wire::Config>(m->body) || std::holds_alternative<wire::Custom>(m->body))
                ++configs_;
            if (!std::holds_alternative<wire::Discover>(m->body) && !std::holds_alternative<wire::Query>(m->body))
                continue;
            // Repeats the request's txid, since that is how an answer is matched to its request.
            const auto answer = wire::encode({m->txid, wire::Device{identity_, record_}});
            if (forged_) {
                // The terminal's port is used along with its address, so nothing in the datagram's
                // source tells it from a real answer.
                sendForged(forged_, wire::kTerminalPort, ntohl(from.sin_addr.s_addr), ntohs(from.sin_port),
                           answer);
            } else {
                ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&from), len);
            }
        }
    }
    std::uint32_t own_, forged_;
    wire::Identity identity_;
    DevInfo record_;
    int fd_ = -1;
    bool bound_ = false;
    // Atomic because the test thread sets the flag and reads the counter while the worker thread
    // runs.
    std::atomic<bool> stop_{false};
    std::atomic<int> configs_{0};
    std::thread thread_;
};

struct DowngradeCase {
    const char* name;
    bool forgedSource; // from the terminal's own address, else from the impostor's
};

class Downgrade : public LockedEndToEnd, public testing::WithParamInterface<DowngradeCase> {};

} // namespace

// Lets the library learn that the terminal is locked, then has an impostor claim the same identity
// with a plain, open record. The library must keep what it knew, report the conflict, and send the
// next Wi-Fi Set sealed to the real terminal.
TEST_P(Downgrade, APlainAnswerForALockedTerminalIsAnImpostorAndTheWifiPasswordNeverTravelsPlain)
{
    constexpr std::uint32_t kTerminal = 0x7F001B01, kImpostor = 0x7F001B09;
    auto terminal = startTerminals("127.0.27.1", 1, "127.0.27.1");
    ASSERT_EQ(KORVEXSDK_SetPassword("127.0.27.1", kPassword), KORV_OK);
    DevInfo before{};
    ASSERT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.27.1", &before), KORV_OK); // the library has seen it locked
    const wire::Identity identity = identityOf(before.iNo);

    // Opened before the search and the Wi-Fi Set, so the traffic that is judged at the end passes
    // while the capture is running.
    WireCapture wire;
    ASSERT_TRUE(wire.ok()) << "no packet socket on lo";
    PlainImpostor impostor(kImpostor, GetParam().forgedSource ? kTerminal : 0, identity, before);
    ASSERT_TRUE(impostor.bound());
    ConflictLog conflicts;
    KORVEXSDK_SetAddressConflictCallback(noteConflict, &conflicts);
    SearchLog log;
    // The first address reaches the impostor directly. The broadcast reaches the terminal, and
    // also the forger, which is bound to all addresses.
    const char* list[] = {"127.0.27.9", "127.255.255.255", nullptr};
    ASSERT_EQ(KORVEXSDK_StartSearchDevice(collect, &log, list), KORV_OK);
    std::this_thread::sleep_for(1500ms);
    // Unregistered while `conflicts` still exists, because the library was given a pointer to this
    // local.
    KORVEXSDK_SetAddressConflictCallback(nullptr, nullptr);
    {
        std::lock_guard lock(log.mutex);
        for (const DevInfo& d : log.reports) { // reported only as the locked terminal, secrets zero
            if (d.iNo == before.iNo) {
                EXPECT_TRUE(sameParameters(d, blanked(before)));
            }
        }
    }
    {
        std::lock_guard lock(conflicts.mutex);
        ASSERT_FALSE(conflicts.pairs.empty()); // the operator hears of the impostor
        EXPECT_EQ(conflicts.pairs.front().first, "127.0.27.1");
        // With a forged source both addresses of the pair are the same, so the conflict must be
        // noticed from the contents of the answer and not from where it came.
        EXPECT_EQ(conflicts.pairs.front().second, GetParam().forgedSource ? "127.0.27.1" : "127.0.27.9");
    }
    EXPECT_EQ(KORVEXSDK_IsDeviceLocked(before.iNo), 1);
    char address[16] = {};
    ASSERT_EQ(KORVEXSDK_GetDeviceAddress(before.iNo, address, sizeof address), KORV_OK);
    EXPECT_STREQ(address, "127.0.27.1");
    if (!GetParam().forgedSource) {
        DevInfo asked{};
        EXPECT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.27.9", &asked), KORV_ERR_IMPOSTOR);
    }

    // The next Wi-Fi Set goes sealed to the terminal, never plain to anyone.
    WifiParam w = wifiWith("yard", "Wifi-Secret-77");
    EXPECT_EQ(configure(before.iNo, CFG_WIFI, &w), KORV_OK);
    // Leaves time for stray datagrams to arrive before the counter and the capture are read.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(impostor.configsReceived(), 0);
    // Guards against an empty capture, on which the negative checks in the loop would all pass.
    bool sawSealed = false;
    for (const SeenDatagram& d : wire.seen()) {
        EXPECT_FALSE(holds(d.payload, "Wifi-Secret-77")) << "in clear from port " << d.fromPort;
        const auto m = wire::decode(d.payload);
        EXPECT_FALSE(m && std::holds_alternative<wire::Config>(m->body));
        sawSealed = sawSealed || (m && std::holds_alternative<wire::SealedRequest>(m->body));
    }
    EXPECT_TRUE(sawSealed); // the capture saw the traffic
    // Reads the password back from the terminal itself, so the OK above cannot have come from
    // somebody else.
    EXPECT_EQ(vyr::readFieldText(fullRecord("127.0.27.1").stWifi.szPasswd), "Wifi-Secret-77");
}

INSTANTIATE_TEST_SUITE_P(Table, Downgrade,
                         testing::Values(DowngradeCase{"ImpostorAnswersTheSearchFirst", false},
                                         DowngradeCase{"ForgedSourceFromTheTerminalsAddress", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Loses the answer to a Reset All that the terminal has already applied and puts a forged session
// end in its place. The library then has to send the command again in a new session, and the
// terminal has to recognise it as the same one.
TEST_F(LockedEndToEnd, AForgedSessionEndAfterADroppedAnswerDoesNotApplyTheCommandTwice)
{
    auto terminal = startTerminals("127.0.28.1", 1, "127.0.28.1", true);
    UdpRelay relay(0x7F001C09, 0x7F001C01);
    ASSERT_TRUE(relay.ok());
    ASSERT_EQ(KORVEXSDK_SetPassword("127.0.28.9", kPassword), KORV_OK);
    DevInfo info{};
    ASSERT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.28.9", &info), KORV_OK); // a session through the relay

    // Stays set until one sealed answer has been swallowed; the answer to the repeated command
    // must get through, or the library could not report success.
    std::atomic<bool> armed{true};
    std::atomic<int> sealedRequests{0};
    relay.setPolicy([&](bool toTerminal, const std::vector<std::uint8_t>& bytes) {
        UdpRelay::Decision d;
        const auto m = wire::decode(bytes);
        if (toTerminal && m && std::holds_alternative<wire::SealedRequest>(m->body))
            ++sealedRequests;
        if (!toTerminal && m && armed && std::holds_alternative<wire::SealedAnswer>(m->body)) {
            // The applied command's answer never arrives; a SESSION_END does.
            armed = false;
            const auto session = std::get<wire::SealedAnswer>(m->body).session;
            // Uses the txid and session id of the swallowed answer, both readable without the
            // session's keys, so the message appears to belong to the exchange in progress.
            d.passOn.push_back(wire::encode({m->txid, wire::SessionEnd{session, wire::kStatusNoSession}}));
            return d;
        }
        d.passOn.push_back(bytes);
        return d;
    });
    EXPECT_EQ(configure(info.iNo, CFG_RESET_ALL, nullptr), KORV_OK);
    EXPECT_FALSE(armed);
    // Shows that the command really travelled twice. Without that, the counts of one below would
    // say nothing about repetition.
    EXPECT_GE(sealedRequests, 2); // sent again in a new session
    // Stopped first, so the state file is read when the terminal can no longer change it.
    ASSERT_EQ(terminal->stop(), 0);
    const auto loaded = vyr::terminal::loadStateFile(dir.path() + "/state", 0x7F001C01);
    ASSERT_TRUE(loaded.state) << loaded.message;
    // The directory is new for this test, so the counts start from nothing and one means that just
    // one of the two sendings took effect.
    EXPECT_EQ(loaded.state->resetCount, 1u);
    EXPECT_EQ(loaded.state->appliedCount, 1u);
}

namespace {

struct FirstPasswordCase {
    const char* name;
    // What the relay does with a handshake: forwards it, answers it in the terminal's place, or
    // claims that the terminal knows no setup code.
    enum { PassesOn, PlaysTheTerminal, SaysItHasNoSetupCode } relay;
    int expected;
};

class FirstPasswordThroughARelay : public LockedEndToEnd,
                                   public testing::WithParamInterface<FirstPasswordCase> {};

} // namespace

// Sets a first password through a relay that forwards or interferes, then tries to use what the
// relay saw. Whatever the relay did, the terminal must end up either locked with the new password
// or open as before, in line with the result the library reported.
TEST_P(FirstPasswordThroughARelay, TheRelayLearnsNothingThatOpensASession)
{
    const FirstPasswordCase& c = GetParam();
    constexpr std::uint32_t kTerminal = 0x7F001D01, kRelay = 0x7F001D09;
    auto terminal = startTerminals("127.0.29.1", 1, "", true);
    UdpRelay relay(kRelay, kTerminal);
    ASSERT_TRUE(relay.ok());
    DevInfo info{};
    ASSERT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.29.9", &info), KORV_OK);
    ASSERT_EQ(KORVEXSDK_IsDeviceLocked(info.iNo), 0);
    const wire::Identity identity = identityOf(info.iNo);
    relay.setPolicy([&](bool toTerminal, const std::vector<std::uint8_t>& bytes) {
        UdpRelay::Decision d;
        const auto m = wire::decode(bytes);
        // Null unless the datagram is a plain HELLO on its way to the terminal, so the branches
        // below can test the pointer alone.
        const auto* hello = m && toTerminal ? std::get_if<wire::Hello>(&m->body) : nullptr;
        if (c.relay == FirstPasswordCase::PlaysTheTerminal && m && toTerminal) {
            if (hello) { // any point it can make: it has no key but the open one
                // Claims success and offers the setup scheme, as a terminal that does know its
                // setup code would.
                wire::HelloReply reply{wire::kStatusOk, wire::kLockSchemes | wire::kSetupSchemeBit, 0, 0x5151, {}};
                reply.point = vyr::lock::ClientHandshake(vyr::lock::openKey(), identity).hello().point;
                d.answer.push_back(wire::encode({m->txid, reply}));
                return d;
            }
            if (std::holds_alternative<wire::Confirm>(m->body)) {
                wire::Confirmed yes{wire::kStatusOk, {}};
                // A made-up tag: the relay does not have the setup code from which the right one
                // would follow. The library is expected to answer with KORV_ERR_IMPOSTOR.
                yes.tag.fill(0x77);
                d.answer.push_back(wire::encode({m->txid, yes}));
                return d;
            }
        }
        if (c.relay == FirstPasswordCase::SaysItHasNoSetupCode && hello) {
            // Lists the schemes without the setup bit. The library must stop with
            // KORV_ERR_NO_SETUP_CODE and not set the password in some weaker way.
            wire::HelloReply no{wire::kStatusSchemeUnknown, wire::kLockSchemes, 0, 0, {}};
            d.answer.push_back(wire::encode({m->txid, no}));
            return d;
        }
        // Everything not answered above goes on unchanged, which in the PassesOn case is the whole
        // traffic.
        d.passOn.push_back(bytes);
        return d;
    });

    // The code is printed under the terminal's own address but registered under the relay's, since
    // that is where the library reaches this terminal.
    ASSERT_EQ(KORVEXSDK_SetSetupCode("127.0.29.9", setupCodeOf(*terminal, "127.0.29.1").c_str()), KORV_OK);
    EXPECT_EQ(KORVEXSDK_SetAdminPassword(info.iNo, "first one"), c.expected);

    // What the relay saw: never the new key, and nothing it can open a session with.
    const auto key = vyr::lock::passwordKey("first one", identity);
    const std::string_view keyBytes(reinterpret_cast<const char*>(key->bytes.data()), key->bytes.size());
    UdpClient relayHost(kRelay);
    for (const SeenDatagram& d : relay.seen()) {
        EXPECT_FALSE(holds(d.payload, keyBytes));
        const auto m = wire::decode(d.payload);
        if (m && (std::holds_alternative<wire::Hello>(m->body) || std::holds_alternative<wire::Confirm>(m->body))) {
            // Replayed to the terminal from the relay's own address.
            const auto again = askOnce(relayHost, kTerminal, d.payload, m->txid);
            // A replayed HELLO may well be answered, which opens nothing yet. What must not come
            // back is a CONFIRMED with status OK, since that would mean a session.
            if (again && std::holds_alternative<wire::Confirmed>(again->body)) {
                EXPECT_NE(std::get<wire::Confirmed>(again->body).status, wire::kStatusOk);
            }
        }
    }
    KORVEXSDK_ForgetPassword(nullptr);
    const bool passwordSet = c.expected == KORV_OK;
    // The open key opens no session any more once the password is set.
    EXPECT_EQ(openByHand(relayHost, kTerminal, identity, nullptr).has_value(), !passwordSet);
    DevInfo direct{};
    // Asks the terminal at its own address, past the relay, so the lock state is the real one.
    ASSERT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.29.1", &direct), KORV_OK);
    EXPECT_EQ(KORVEXSDK_IsDeviceLocked(direct.iNo), passwordSet ? 1 : 0);
    if (passwordSet) {
        ASSERT_EQ(KORVEXSDK_SetPassword("127.0.29.1", "first one"), KORV_OK);
        EXPECT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.29.1", &direct), KORV_OK);
    }
}

// A relay that merely forwards does not prevent the set-up, so its row expects KORV_OK; the two
// that interfere must each produce their own error.
INSTANTIATE_TEST_SUITE_P(
    Table, FirstPasswordThroughARelay,
    testing::Values(FirstPasswordCase{"PassesOn", FirstPasswordCase::PassesOn, KORV_OK},
                    FirstPasswordCase{"PlaysTheTerminal", FirstPasswordCase::PlaysTheTerminal, KORV_ERR_IMPOSTOR},
                    FirstPasswordCase{"SaysItHasNoSetupCode", FirstPasswordCase::SaysItHasNoSetupCode,
                                      KORV_ERR_NO_SETUP_CODE}),
    [](const auto& info) { return std::string(info.param.name); });
