// The editor's logic through a dialog without a toolkit: what it shows when
// opened, what each button hands the device library, offline staging, the
// parameter file, and the terminal password items of its context menu. The
// same logic runs under the Qt and the Win32 front end.
#include "editor_logic.h"
#include "fake_dialog_port.h"

#include "command_records.h"
#include "sdk_calls.h"
#include "terminal_passwords.h"
#include "value_forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using vyr::ui::EditorLogic;
using vyr::ui::MenuItem;
using vyr::ui::MessageKind;
using vyr::ui::testing::FakeDialogPort;
namespace fs = std::filesystem;

constexpr int kClose = 2;
constexpr int kNo = 1009, kDevNo = 1011, kPlate = 1013, kTimeZone = 1015, kCmsIp = 1018, kPort = 1019,
              kLocalIp = 1021, kMask = 1022, kGateway = 1023, kMac = 1024, kWifiExist = 1026, kAuth = 1028,
              kCrypt = 1030, kWifiDhcp = 1031, kSsid = 1032, kWifiPw = 1033, kWorkMode = 1035,
              kNetType = 1036, k808 = 1037, kApn = 1038, kPhone = 1039, kUser = 1040, kUserPw = 1041,
              kEthDhcp = 1059, kNetMode = 1062, kDomain = 1065, kAddrType = 1066, kConsole = 1068,
              kReply = 1069;
constexpr int kSetBase = 1016, kSetCms = 1020, kSetEth0 = 1025, kSetWifi = 1034, kSetMobile = 1042,
              kSetOsd = 1050, kSetNetMode = 1063;
constexpr int kSaveCms = 1043, kGetCms = 1044, kSaveConfig = 1045, kLoadCfg = 1057, kResetAll = 1064,
              kSyncTime = 1067, kSend = 1071, kClear = 1072;
// The order must match flags[] in the offline staging test, which uses one index for a button here
// and its staging flag there.
const int kSetButtons[] = {kSetBase, kSetCms, kSetEth0, kSetWifi, kSetMobile, kSetOsd, kSetNetMode};
// The numbers do not ascend: 1055 comes third, so ticking it alone sets the third byte of the OSD
// payload. The expected on/off arrays below are indexed the same way.
const int kOsdBoxes[] = {1056, 1052, 1055, 1054, 1053}; // in the record's order

// Tells FakeSdk how many bytes to copy from a command's parameter block. A type without a case
// gives 0 and is recorded with an empty payload, so a new section needs its case here before a
// test can look at its bytes.
std::size_t payloadSize(int type)
{
    switch (type) {
    case CFG_BASE_INFO:
        return sizeof(BaseInfoParam);
    case CFG_CMS:
        return sizeof(CmsParam);
    case CFG_LOCAL_ETH0:
        return sizeof(LocalEthParam);
    case CFG_WIFI:
        return sizeof(WifiParam);
    case CFG_MOBILE_NET:
        return sizeof(MobileNetParam);
    case CFG_OSD:
        return sizeof(OsdParam);
    case CFG_NET_MODE:
        return sizeof(NetModeParam);
    case CFG_SYNC_TIME:
        return sizeof(SyncTimeParam);
    default:
        return 0;
    }
}

// Stands in for the library while alive: keeps every header with a copy of
// its payload (the editor's block is gone once the call returns), answers
// custom commands with a scripted result and reply, and holds terminal 12's
// lock and password.
class FakeSdk {
public:
    // One recorded command. `payloadNull` is kept apart from `payload` because a null block and a
    // block of a type unknown to payloadSize() both leave the string empty.
    struct ConfigCall {
        std::int32_t iNo;
        std::int32_t type;
        bool payloadNull;
        std::string payload;
    };
    struct CustomCall {
        std::int32_t iNo;
        std::string request;
    };

    // Copies the whole call table before replacing entries in it, so that the destructor can put
    // everything back. Several of the functions installed here capture `this`, so they are valid
    // only while this object lives.
    FakeSdk() : m_saved(vyr::sdkCalls())
    {
        vyr::SdkCalls& sdk = vyr::sdkCalls();
        sdk.configDevice = [this](DevConfigCmd* cmd, int) {
            const char* p = static_cast<const char*>(cmd->pParam);
            configCalls.push_back({cmd->iNo, cmd->iCmdType, p == nullptr,
                                   p ? std::string(p, payloadSize(cmd->iCmdType)) : std::string()});
            return configResult;
        };
        // Terminal 12 answers at 127.0.1.12; no other number is known.
        sdk.deviceAddress = [](std::int32_t number, char* text, int size) {
            if (number != 12)
                return int(KORV_ERR_UNKNOWN_DEVICE);
            std::snprintf(text, std::size_t(size), "127.0.1.12");
            return int(KORV_OK);
        };
        sdk.deviceIdentity = [](int, char*) { return int(KORV_ERR_UNKNOWN_DEVICE); };
        sdk.customDevice = [this](DevCustomCmd* cmd, int) {
            customCalls.push_back({cmd->iNo, std::string(cmd->szRequest)});
            // The reply buffer is written only on success. After a scripted failure the editor
            // therefore gets no reply text, and whatever its reply field shows must come from an
            // earlier command.
            if (customResult == KORV_OK)
                std::snprintf(cmd->szReply, sizeof cmd->szReply, "%s", customReply.c_str());
            return customResult;
        };
        sdk.isDeviceLocked = [this](int) { return locked; };
        sdk.setPassword = [this](const char* target, const char* password) {
            // The three password functions write into one list, so a test can check the order
            // across them. A null password is noted as "-", which keeps it apart from an empty
            // one.
            calls.push_back(std::string("password ") + target + " " + (password ? password : "-"));
            return KORV_OK;
        };
        sdk.forgetPassword = [this](const char* target) {
            calls.push_back(std::string("forget ") + target);
            return KORV_OK;
        };
        sdk.setAdminPassword = [this](int number, const char* password) {
            calls.push_back("admin " + std::to_string(number) + " " + (password ? password : "-"));
            return adminResult;
        };
        // Starts out empty. The test that needs setup codes installs its own function, and the
        // destructor takes it out again together with the rest of the table.
        sdk.setSetupCode = nullptr;
    }
    // The table is shared by the whole process, so leaving the fakes in it would make later tests
    // call into a destroyed object.
    ~FakeSdk() { vyr::sdkCalls() = m_saved; }
    // A copy would restore the table a second time, while the installed functions would still
    // point at the first object.
    FakeSdk(const FakeSdk&) = delete;
    FakeSdk& operator=(const FakeSdk&) = delete;

    std::vector<ConfigCall> configCalls;
    std::vector<CustomCall> customCalls;
    std::vector<std::string> calls; // the password calls, in order
    int configResult = KORV_OK;
    int customResult = KORV_OK;
    int adminResult = KORV_OK;
    // What the lock query answers: 0 enables the first item of the context menu, 1 the other two,
    // and -1 none of them.
    int locked = 0;
    std::string customReply;

private:
    vyr::SdkCalls m_saved;
};

// A record with a value for every section. Its number is the one that FakeSdk has an address for,
// and its station and access-point sets differ, so a test can tell which of them is on screen.
DevInfo terminal12()
{
    DevInfo info;
    // Zeroing first leaves unnamed fields at 0 and strings shorter than their field terminated;
    // the station's DHCP flag, for example, is off because of this.
    std::memset(&info, 0, sizeof info);
    info.iNo = 12;
    std::strcpy(info.stBase.szDeviceNo, "DEV-0012");
    info.stBase.iTimeZone = 8;
    // The literal is split because a hex escape takes every hex digit that follows: in one piece,
    // the B and the digits after it would be read as part of \xA4.
    std::strcpy(info.stBase.szLicensePlate, "\xE7\xB2\xA4"
                                            "B12345"); // a plate with a CJK character
    info.stCms.iAddressType = 1;
    std::strcpy(info.stCms.szIp, "198.51.100.7");
    std::strcpy(info.stCms.szDomain, "cms.example.org");
    info.stCms.usPort = 40000; // shows as -25536
    info.stLocalEth.ucDhcpEnable = 1;
    std::strcpy(info.stLocalEth.szLocalIp, "198.51.100.50");
    std::strcpy(info.stLocalEth.szNetMask, "255.255.255.0");
    std::strcpy(info.stLocalEth.szGateWay, "198.51.100.1");
    std::strcpy(info.stLocalEth.szMac, "00:11:22:33:44:55");
    info.stWifi.uiWifiExist = 1;
    info.stWifi.ucWorkMode = 1;
    info.stWifi.ucAuthMode = 2;
    info.stWifi.ucCryptType = 1;
    std::strcpy(info.stWifi.szSsid, "station");
    std::strcpy(info.stWifi.szPasswd, "station-pw");
    std::strcpy(info.szApSsid, "hotspot");
    std::strcpy(info.szApPasswd, "hotspot-pw");
    info.ucApAuthMode = 0;
    // Set to 1 on purpose: the work mode test expects the cipher list at position 0, which shows
    // that this code is not taken over.
    info.ucApCryptType = 1;
    info.ucApDhcpEnable = 1;
    info.stMobileNet.ucMobileNetType = 1;
    std::strcpy(info.stMobileNet.szApn, "apn.example");
    std::strcpy(info.stMobileNet.szPhoneNo, "*98#");
    std::strcpy(info.stMobileNet.szUserName, "dialer");
    std::strcpy(info.stMobileNet.szUserPasswd, "dial-pw");
    info.stOsd.ucChnNameEnable = 1;
    info.stOsd.ucGpsEnable = 1;
    info.stOsd.ucLPlateEnable = 1;
    info.stNetMode.ucNetType = 3;
    info.stNetMode.ucEnableHR808 = 1;
    return info;
}

// What a control shows, as one text: a list "<position>:<entry>", a check box
// "on"/"off", an address its dotted quad ("" when blank), anything else its text.
std::string shown(const FakeDialogPort& port, int id)
{
    const FakeDialogPort::Control& c = port.control(id);
    // An empty list without a choice cannot be told from an edit and falls through to its text.
    // Tests of an empty cipher list therefore ask for entryCount() instead.
    if (!c.entries.empty() || c.selection != -1)
        return std::to_string(c.selection) + ":" +
               (c.selection >= 0 ? c.entries[std::size_t(c.selection)] : "");
    return c.text;
}
std::string onOff(const FakeDialogPort& port, int id)
{
    return port.isChecked(id) ? "on" : "off";
}
std::string addressShown(const FakeDialogPort& port, int id)
{
    return port.isAddressBlank(id) ? std::string() : vyr::dottedQuad(port.address(id));
}

// A payload as its record.
template <class Param> Param as(const std::string& payload)
{
    // Copies the bytes into a real record instead of casting the string's buffer, which need not
    // be aligned for it. The payload must hold at least sizeof(Param) bytes, so callers first
    // check that the command was recorded.
    Param p;
    std::memcpy(&p, payload.data(), sizeof p);
    return p;
}

// An editor opened on a record (or offline, without one) in a fake dialog.
struct Editor {
    // The record or the offline state is set before the dialog starts, because opening is what
    // fills the controls from it. The editor reads the record again on later choices, so the
    // record must outlive this object.
    explicit Editor(const DevInfo* record)
    {
        if (record)
            logic.SetDevInfo(record);
        else
            logic.SetOffline();
        port.start(logic);
    }
    // Declared before the port, so it is built first and destroyed last.
    EditorLogic logic;
    FakeDialogPort port{129};
};

// Google Test builds a new fixture for each test, so the library's call table is replaced and put
// back around every one and no recorded call carries over.
class EditorLogicTest : public ::testing::Test {
protected:
    // The session's passwords outlive a single test; without this a password set by one test could
    // be in force in the next.
    void SetUp() override { vyr::sessionPasswords().clear(); }
    FakeSdk sdk;
    const DevInfo record = terminal12();
};

// --- Opening ---------------------------------------------------------------

TEST_F(EditorLogicTest, OpeningOnARecordShowsEveryValueOfIt)
{
    Editor e(&record);
    // Lists are written as position and entry, so a wrong choice and a wrong list both show. The
    // port stands as the signed reading of 40000, which is 40000 - 65536 = -25536.
    const std::vector<std::pair<int, std::string>> expected = {
        {kNo, "12"},
        {kDevNo, "DEV-0012"},
        {kPlate, "\xE7\xB2\xA4"
                 "B12345"},
        {kTimeZone, "8:8"},
        {kPort, "-25536"},
        {kDomain, "cms.example.org"},
        {kAddrType, "1:DOMAIN"},
        {kMac, "00:11:22:33:44:55"},
        {kWifiExist, "Exist"},
        {kNetMode, "3:Ethernet"},
        {kWorkMode, "1:Client"},
        {kAuth, "2:WPA2-PSK"},
        {kCrypt, "1:AES"},
        {kSsid, "station"},
        {kWifiPw, "station-pw"},
        {kNetType, "1:EVDO"},
        {kApn, "apn.example"},
        {kPhone, "*98#"},
        {kUser, "dialer"},
        {kUserPw, "dial-pw"},
        {kConsole, "<VariCfgSec Action=\"DEVICE_QUERY\"><stVersion></VariCfgSec>"},
        {kReply, ""},
    };
    for (const auto& [id, text] : expected)
        EXPECT_EQ(shown(e.port, id), text) << "control " << id;
    EXPECT_EQ(addressShown(e.port, kCmsIp), "198.51.100.7");
    EXPECT_EQ(addressShown(e.port, kLocalIp), "198.51.100.50");
    EXPECT_EQ(addressShown(e.port, kMask), "255.255.255.0");
    EXPECT_EQ(addressShown(e.port, kGateway), "198.51.100.1");
    EXPECT_EQ(onOff(e.port, kEthDhcp), "on");
    EXPECT_EQ(onOff(e.port, k808), "on");
    EXPECT_EQ(onOff(e.port, kWifiDhcp), "off");
    // In the order of kOsdBoxes: the second, fourth and fifth are on because the record enables
    // channel name, GPS and licence plate.
    const std::string osd[] = {"off", "on", "off", "on", "on"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(onOff(e.port, kOsdBoxes[i]), osd[i]) << kOsdBoxes[i];
    for (int id : {kSyncTime, kResetAll, kSend})
        EXPECT_TRUE(e.port.isEnabled(id));
    EXPECT_EQ(e.port.focus(), kClose);
    EXPECT_TRUE(e.port.messages().empty());
}

TEST_F(EditorLogicTest, NewConfigOpensWithTheDefaultsAndNoTerminalCommands)
{
    Editor e(nullptr);
    EXPECT_EQ(shown(e.port, kTimeZone), "20:20");
    EXPECT_EQ(e.port.entryCount(kTimeZone), 24);
    for (int id : {kAddrType, kNetMode, kWorkMode, kAuth, kNetType})
        EXPECT_EQ(e.port.selection(id), -1) << id;
    // The cipher list depends on the authentication, and with none chosen it has no entries, not
    // merely no selection.
    EXPECT_EQ(e.port.entryCount(kCrypt), 0);
    EXPECT_EQ(shown(e.port, kPort), "6608");
    EXPECT_EQ(shown(e.port, kNo), "");
    EXPECT_TRUE(e.port.isAddressBlank(kCmsIp));
    EXPECT_EQ(onOff(e.port, kWifiDhcp), "on");
    const std::string osd[] = {"on", "off", "on", "on", "off"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(onOff(e.port, kOsdBoxes[i]), osd[i]) << kOsdBoxes[i];
    for (int id : {kSyncTime, kResetAll, kSend})
        EXPECT_FALSE(e.port.isEnabled(id)) << id;
    // These work on the shared CMS values, the parameter file or the console texts, so they need
    // no terminal and stay available offline.
    for (int id : {kClear, kSaveCms, kGetCms, kSaveConfig, kLoadCfg})
        EXPECT_TRUE(e.port.isEnabled(id)) << id;
}

TEST_F(EditorLogicTest, AnAuthenticationCodeOutsideTheListLeavesBothListsUnchosen)
{
    // A copy, because the fixture's record is const. Code 7 has no entry in the authentication
    // list, and so there is no cipher list to show for it either.
    DevInfo odd = record;
    odd.stWifi.ucAuthMode = 7;
    Editor e(&odd);
    EXPECT_EQ(e.port.selection(kAuth), -1);
    EXPECT_EQ(e.port.entryCount(kCrypt), 0);
    // A choice afterwards fills the cipher list.
    e.port.choose(kAuth, 0);
    EXPECT_EQ(shown(e.port, kCrypt), "0:ASCII");
}

// --- Data exchange ---------------------------------------------------------

struct PortCase {
    const char* typed;
    bool pulls;
    // Compared only in rows where the pull succeeds; the failing rows expect the record's own port
    // instead.
    std::uint16_t sent; // the CMS Set's port bits when the pull succeeds
};

// Joins the fixture to a parameter table. WithParamInterface is used because EditorLogicTest
// already brings in ::testing::Test, which TestWithParam would add a second time.
class PortPull : public EditorLogicTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortPull, ReadsASigned16BitNumberOrStopsThePull)
{
    const PortCase& c = GetParam();
    Editor e(&record);
    e.port.type(kPort, c.typed);
    // The domain is exchanged after the port, so it tells whether the pull went on: the new text
    // is sent on success, the record's domain when the port stopped it.
    e.port.type(kDomain, "new.example");
    e.port.click(kSetCms);

    ASSERT_EQ(sdk.configCalls.size(), 1u); // a failed pull still sends, with the previous values
    const std::string& p = sdk.configCalls[0].payload;
    // Puts the port together from its two bytes, low byte first: 40000 is 0x9C40, stored as 0x40,
    // 0x9C. The casts to uint8_t matter where char is signed, since 0x9C would otherwise widen to
    // a negative int and spoil the upper bits.
    const std::uint16_t port = std::uint16_t(std::uint8_t(p[100]) | std::uint8_t(p[101]) << 8);
    if (c.pulls) {
        EXPECT_TRUE(e.port.messages().empty());
        EXPECT_EQ(port, c.sent);
        EXPECT_EQ(std::string(p.data() + 36), "new.example");
    } else {
        ASSERT_EQ(e.port.messages().size(), 1u);
        EXPECT_EQ(e.port.messages()[0].text, "请输入一个整数。");
        EXPECT_EQ(e.port.messages()[0].kind, MessageKind::Warning);
        EXPECT_EQ(e.port.focus(), kPort);
        // The port and every field after it keep the record's values.
        EXPECT_EQ(port, 40000);
        EXPECT_EQ(std::string(p.data() + 36), "cms.example.org");
        EXPECT_EQ(e.port.text(kPort), c.typed); // nothing typed is lost
    }
}

// "  -1x" reads as -1, whose 16 bits are 0xFFFF, and 70000 wraps to 70000 - 65536 = 4464. The last
// three rows hold no digits and must stop the pull.
INSTANTIATE_TEST_SUITE_P(Table, PortPull,
                         ::testing::Values(PortCase{"8080", true, 8080}, PortCase{"  -1x", true, 0xFFFF},
                                           PortCase{"70000", true, 4464}, PortCase{"", false, 0},
                                           PortCase{"abc", false, 0}, PortCase{"-", false, 0}));

TEST_F(EditorLogicTest, ADomainOverSixtyFourCharactersStopsThePullAndEnterKeepsTheDialogOpen)
{
    const std::string cjk = "\xE7\xB2\xA4";       // one character, one unit
    const std::string emoji = "\xF0\x9F\x9A\x97"; // one character, two units as the edit counts it
    struct Case {
        std::string domain;
        bool pulls;
    };
    std::string cjk64, cjk65, emoji32, emoji33;
    for (int i = 0; i < 64; ++i)
        cjk64 += cjk;
    cjk65 = cjk64 + cjk;
    for (int i = 0; i < 32; ++i)
        emoji32 += emoji;
    emoji33 = emoji32 + emoji;
    // The limit is counted in UTF-16 units, neither in bytes nor in characters: 64 CJK characters
    // are 192 bytes and pass, while 33 emoji are only 33 characters but 66 units and fail.
    const Case cases[] = {{std::string(64, 'd'), true},
                          {std::string(65, 'd'), false},
                          {cjk64, true},
                          {cjk65, false},
                          {emoji32, true},
                          {emoji33, false}};
    for (const Case& c : cases) {
        // A new editor for each case, so that exactly one message can be expected and the result
        // of an earlier close does not linger.
        Editor e(&record);
        // As a front end without a limit on the edit hands it over.
        e.port.setText(kDomain, c.domain);
        e.port.pressEnter();
        // A good pull closes the dialog with result 1. A failed one leaves no result at all, which
        // means that the dialog is still open.
        EXPECT_EQ(e.port.closedWith(), c.pulls ? std::optional<int>(1) : std::nullopt) << c.domain;
        if (!c.pulls) {
            ASSERT_EQ(e.port.messages().size(), 1u);
            EXPECT_EQ(e.port.messages()[0].text, "输入的字符请不要多于 64 个。");
            EXPECT_EQ(e.port.focus(), kDomain);
        }
    }
}

TEST_F(EditorLogicTest, TheDomainEditTakesSixtyFourCharactersFromTyping)
{
    Editor e(nullptr);
    EXPECT_EQ(e.port.control(kDomain).limit, 64);
    // The edit cuts the 70 characters to 64 as they are typed, so the pull finds nothing to refuse
    // and Enter closes the dialog.
    e.port.type(kDomain, std::string(70, 'x'));
    e.port.pressEnter();
    EXPECT_EQ(e.port.closedWith(), 1);
    EXPECT_EQ(e.logic.m_strDomain, std::string(64, 'x'));
}

TEST_F(EditorLogicTest, ThePasswordFieldsAreSecretFromTheStart)
{
    Editor e(&record);
    EXPECT_TRUE(e.port.control(kWifiPw).secret);
    EXPECT_TRUE(e.port.control(kUserPw).secret);
    EXPECT_FALSE(e.port.control(kSsid).secret);
    // They still edit and send their whole value.
    e.port.type(kWifiPw, "n3w-pw");
    e.port.click(kSetWifi);
    ASSERT_EQ(sdk.configCalls.size(), 1u);
    EXPECT_STREQ(as<WifiParam>(sdk.configCalls[0].payload).szPasswd, "n3w-pw");
}

TEST_F(EditorLogicTest, CloseCancelsWithoutAnyExchange)
{
    Editor e(&record);
    // A pull would refuse this text with a message, so closing without one shows that no pull ran.
    e.port.type(kPort, "abc");
    e.port.type(kSsid, "typed");
    e.port.click(kClose);
    EXPECT_EQ(e.port.closedWith(), 2);
    EXPECT_TRUE(e.port.messages().empty());
    EXPECT_EQ(e.logic.m_strSSID, "station");
}

// --- The dependent lists ---------------------------------------------------

TEST_F(EditorLogicTest, AuthenticationChoiceRebuildsTheCipherList)
{
    Editor e(&record);
    // The record starts at position 1, AES, and each choice comes back at position 0: the cipher
    // choice is reset and not carried over into the new list.
    const std::pair<int, std::string> cases[] = {{0, "0:ASCII"}, {1, "0:TKIP"}, {2, "0:TKIP"}};
    for (const auto& [auth, cipher] : cases) {
        e.port.choose(kAuth, auth);
        EXPECT_EQ(shown(e.port, kCrypt), cipher);
        EXPECT_EQ(e.port.entryCount(kCrypt), 2);
    }
}

TEST_F(EditorLogicTest, NetworkTypeChoiceFillsTheDialDefaultsOverUnpulledTyping)
{
    Editor e(&record);
    e.port.type(kApn, "typed-apn");
    e.port.type(kSsid, "typed-ssid"); // not pulled either: the push shows the member again
    // The reaction sets the dial values in the members and pushes all members to the controls
    // without pulling first. That is why the typed SSID gives way to the record's as well.
    e.port.choose(kNetType, 2);
    EXPECT_EQ(shown(e.port, kApn), "cmnet");
    EXPECT_EQ(shown(e.port, kPhone), "*99***1#");
    EXPECT_EQ(shown(e.port, kUser), "pold");
    EXPECT_EQ(shown(e.port, kUserPw), "pold");
    EXPECT_EQ(shown(e.port, kSsid), "station");
}

TEST_F(EditorLogicTest, WorkModeChoiceShowsTheChosenSetReadFromTheSlotAgain)
{
    // The test keeps this copy changeable and the editor keeps reading it, which is how a record
    // that is updated while the editor is open is imitated.
    DevInfo slot = record;
    Editor e(&slot);
    e.port.choose(kWorkMode, 2); // AP: the access-point set
    EXPECT_EQ(shown(e.port, kSsid), "hotspot");
    EXPECT_EQ(shown(e.port, kWifiPw), "hotspot-pw");
    EXPECT_EQ(shown(e.port, kAuth), "0:WEP");
    EXPECT_EQ(shown(e.port, kCrypt), "0:ASCII"); // the cipher code is not taken
    EXPECT_EQ(onOff(e.port, kWifiDhcp), "on");

    // A record that arrives while the editor is open is what the next choice shows.
    std::strcpy(slot.szApSsid, "hotspot-2");
    // Goes through another mode first, so the station set is on screen and the second choice of AP
    // has to read the access-point set anew.
    e.port.choose(kWorkMode, 3); // AP+Client: the station set
    EXPECT_EQ(shown(e.port, kSsid), "station");
    e.port.choose(kWorkMode, 2);
    EXPECT_EQ(shown(e.port, kSsid), "hotspot-2");
}

TEST_F(EditorLogicTest, WorkModeChoiceWithoutARecordOnlyRebuildsTheCipherList)
{
    Editor e(nullptr);
    e.port.type(kSsid, "typed");
    e.port.choose(kAuth, 1);
    // With no record there is no Wi-Fi set to show, so the authentication stays as chosen and the
    // cipher list is rebuilt from it at position 0.
    e.port.choose(kWorkMode, 2);
    EXPECT_EQ(shown(e.port, kAuth), "1:WPA-PSK");
    EXPECT_EQ(shown(e.port, kCrypt), "0:TKIP");
    EXPECT_EQ(shown(e.port, kSsid), ""); // the member, pushed again
}

// --- The seven Sets --------------------------------------------------------

struct SetCase {
    // Also the last part of the test's name, so it must be unique within the table and made of
    // letters and digits, as Google Test requires.
    const char* name;
    // Changes the controls on top of the opened record; anything left alone here is sent with the
    // record's value.
    std::function<void(FakeDialogPort&)> setup;
    int button;
    int type;
    std::function<void(const std::string& payload)> check;
};

class SectionSets : public EditorLogicTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SectionSets, SendWhatTheControlsHold)
{
    const SetCase& c = GetParam();
    Editor e(&record);
    c.setup(e.port);
    e.port.click(c.button);
    ASSERT_EQ(sdk.configCalls.size(), 1u);
    // The number comes from the number field, which the record filled with "12".
    EXPECT_EQ(sdk.configCalls[0].iNo, 12);
    EXPECT_EQ(sdk.configCalls[0].type, c.type);
    c.check(sdk.configCalls[0].payload);
    EXPECT_TRUE(e.port.messages().empty());
    // Unlike offline, where a Set stages its section and greys its own button, a Set sent to a
    // terminal can be repeated.
    EXPECT_TRUE(e.port.isEnabled(c.button));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SectionSets,
    ::testing::Values(SetCase{"Base",
                              [](FakeDialogPort& p) {
                                  p.type(kDevNo, "DEV-77");
                                  p.type(kPlate, "\xE7\xB2\xA4"
                                                 "A99999");
                                  p.select(kTimeZone, 5);
                              },
                              kSetBase, CFG_BASE_INFO,
                              [](const std::string& s) {
                                  const auto b = as<BaseInfoParam>(s);
                                  EXPECT_STREQ(b.szDeviceNo, "DEV-77");
                                  EXPECT_EQ(b.iTimeZone, 5);
                                  EXPECT_STREQ(b.szLicensePlate, "\xE7\xB2\xA4"
                                                                 "A99999");
                              }},
                      SetCase{"CmsBlankAddress",
                              [](FakeDialogPort& p) {
                                  p.select(kAddrType, 0);
                                  p.clearAddress(kCmsIp);
                                  p.type(kDomain, "cms.example");
                                  p.type(kPort, "6608");
                              },
                              kSetCms, CFG_CMS,
                              [](const std::string& s) {
                                  const auto c = as<CmsParam>(s);
                                  EXPECT_EQ(c.iAddressType, 0);
                                  EXPECT_STREQ(c.szIp, "0.0.0.0");
                                  EXPECT_STREQ(c.szDomain, "cms.example");
                                  EXPECT_EQ(c.usPort, 6608);
                              }},
                      SetCase{"LocalNet",
                              [](FakeDialogPort& p) {
                                  p.setChecked(kEthDhcp, false);
                                  p.setAddress(kLocalIp, vyr::hostAddressFromText("10.0.0.9"));
                                  p.setAddress(kMask, vyr::hostAddressFromText("255.0.0.0"));
                                  p.clearAddress(kGateway);
                                  p.type(kMac, "aa:bb");
                              },
                              kSetEth0, CFG_LOCAL_ETH0,
                              [](const std::string& s) {
                                  const auto l = as<LocalEthParam>(s);
                                  EXPECT_EQ(l.ucDhcpEnable, 0);
                                  EXPECT_STREQ(l.szLocalIp, "10.0.0.9");
                                  EXPECT_STREQ(l.szNetMask, "255.0.0.0");
                                  EXPECT_STREQ(l.szGateWay, "0.0.0.0");
                                  EXPECT_STREQ(l.szMac, "aa:bb");
                              }},
                      SetCase{"WifiNothingChosen",
                              [](FakeDialogPort& p) {
                                  // No choice is position -1, which becomes 255 (0xFF) in the
                                  // record's unsigned byte; the check expects that for all three
                                  // lists.
                                  for (int id : {kWorkMode, kAuth, kCrypt})
                                      p.select(id, -1);
                                  p.type(kSsid, "yard");
                                  p.type(kWifiPw, "s3cret");
                              },
                              kSetWifi, CFG_WIFI,
                              [](const std::string& s) {
                                  const auto w = as<WifiParam>(s);
                                  // The opened record has 1 here, so the zero shows that the value
                                  // is not simply copied back.
                                  EXPECT_EQ(w.uiWifiExist, 0u); // presence is never sent
                                  EXPECT_EQ(w.ucWorkMode, 0xFF);
                                  EXPECT_EQ(w.ucAuthMode, 0xFF);
                                  EXPECT_EQ(w.ucCryptType, 0xFF);
                                  EXPECT_STREQ(w.szSsid, "yard");
                                  EXPECT_STREQ(w.szPasswd, "s3cret");
                              }},
                      SetCase{"Mobile",
                              [](FakeDialogPort& p) {
                                  // select() and not choose(): the reaction to a choice would fill
                                  // in the dial defaults, and the phone number would turn into
                                  // *99***1# instead of staying *98#.
                                  p.select(kNetType, 2);
                                  p.type(kApn, "cmnet");
                                  p.type(kUserPw, "pass");
                              },
                              kSetMobile, CFG_MOBILE_NET,
                              [](const std::string& s) {
                                  const auto m = as<MobileNetParam>(s);
                                  EXPECT_EQ(m.ucMobileNetType, 2);
                                  EXPECT_STREQ(m.szApn, "cmnet");
                                  EXPECT_STREQ(m.szPhoneNo, "*98#");
                                  EXPECT_STREQ(m.szUserPasswd, "pass");
                              }},
                      SetCase{"OsdOneBoxEach",
                              [](FakeDialogPort& p) {
                                  // The box 1055 is third in kOsdBoxes and so sets the third of
                                  // five bytes. The expected string is built with its length,
                                  // because it would otherwise end at its first zero byte.
                                  for (int id : kOsdBoxes)
                                      p.setChecked(id, id == 1055); // Time only
                              },
                              kSetOsd, CFG_OSD,
                              [](const std::string& s) { EXPECT_EQ(s, std::string("\0\0\x01\0\0", 5)); }},
                      SetCase{"NetModeNothingChosen",
                              [](FakeDialogPort& p) {
                                  // No choice becomes 0xFF in the first byte, and with the box
                                  // cleared the other four bytes are zero.
                                  p.select(kNetMode, -1);
                                  p.setChecked(k808, false);
                              },
                              kSetNetMode, CFG_NET_MODE,
                              [](const std::string& s) { EXPECT_EQ(s, std::string("\xFF\0\0\0\0", 5)); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorLogicTest, AnOverLongPlateIsRefusedWithItsFieldFocusedAndNothingSent)
{
    Editor e(&record);
    std::string plate;
    // Eleven characters of three bytes make 33, over the 31 that fit, although eleven characters
    // alone would look short enough.
    for (int i = 0; i < 11; ++i)
        plate += "\xE7\xB2\xA4"; // 33 bytes: the limit is in bytes
    e.port.type(kPlate, plate);
    e.port.click(kSetBase);
    EXPECT_TRUE(sdk.configCalls.empty());
    ASSERT_EQ(e.port.messages().size(), 1u);
    EXPECT_NE(e.port.messages()[0].text.find("31 bytes"), std::string::npos) << e.port.messages()[0].text;
    EXPECT_EQ(e.port.focus(), kPlate);
    // The refused text stays in the field, so the user can shorten it instead of typing it again.
    EXPECT_EQ(e.port.text(kPlate), plate);

    // The plate is made valid first, so that the device number is what the second attempt is
    // refused for.
    e.port.type(kPlate, "A1");
    e.port.type(kDevNo, std::string(20, '7'));
    e.port.click(kSetBase);
    EXPECT_TRUE(sdk.configCalls.empty());
    EXPECT_EQ(e.port.focus(), kDevNo);
}

TEST_F(EditorLogicTest, TheDeviceNumberIsTheNumberTextReadAsDecimal)
{
    Editor e(&record);
    // Leading blanks are skipped and reading stops at the first other character: "12abc" gives 12
    // and " 7" gives 7. Text without leading digits gives 0, and the command is sent all the same.
    for (const char* text : {"12abc", "", " 7", "x9"}) {
        e.port.setText(kNo, text);
        e.port.click(kSetOsd);
    }
    ASSERT_EQ(sdk.configCalls.size(), 4u);
    EXPECT_EQ(sdk.configCalls[0].iNo, 12);
    EXPECT_EQ(sdk.configCalls[1].iNo, 0);
    EXPECT_EQ(sdk.configCalls[2].iNo, 7);
    EXPECT_EQ(sdk.configCalls[3].iNo, 0);
}

// --- Offline staging -------------------------------------------------------

TEST_F(EditorLogicTest, OfflineEachSetStagesOnlyItsSectionAndIsDisabled)
{
    // Pointers to members let the loop below pick a staging flag by index, in the order of
    // kSetButtons.
    bool EditorLogic::*const flags[] = {&EditorLogic::m_bStageBase,   &EditorLogic::m_bStageCms,
                                        &EditorLogic::m_bStageEth0,   &EditorLogic::m_bStageWifi,
                                        &EditorLogic::m_bStageMobile, &EditorLogic::m_bStageOsd,
                                        &EditorLogic::m_bStageNetMode};
    for (int i = 0; i < 7; ++i) {
        // A new editor for each button: staging flags add up within one editor, so a shared one
        // would show the earlier sections too.
        Editor e(nullptr);
        e.port.type(kPort, "abc"); // a pull would prompt
        e.port.click(kSetButtons[i]);
        for (int j = 0; j < 7; ++j) {
            EXPECT_EQ(e.logic.*flags[j], i == j) << kSetButtons[i];
            EXPECT_EQ(e.port.isEnabled(kSetButtons[j]), i != j) << kSetButtons[i];
        }
        EXPECT_TRUE(e.port.messages().empty());
    }
    EXPECT_TRUE(sdk.configCalls.empty());
}

TEST_F(EditorLogicTest, OfflineTheTerminalCommandsReachNothingEvenCalledDirectly)
{
    Editor e(nullptr);
    // A disabled button takes no click, so the handlers are called directly to show that they
    // check for a terminal themselves and do not rely on the greyed buttons.
    e.logic.OnBnClickedSyncTime();
    e.logic.OnBnClickedResetAll();
    e.logic.OnBnClickedSendCustom();
    for (const MenuItem& item : e.logic.contextMenu())
        EXPECT_FALSE(item.enabled) << item.text;
    e.logic.OnSetTerminalPassword();
    EXPECT_TRUE(sdk.configCalls.empty());
    EXPECT_TRUE(sdk.customCalls.empty());
    EXPECT_TRUE(e.port.adminQuestions().empty());
    EXPECT_TRUE(e.port.messages().empty());
}

// --- Maintenance commands --------------------------------------------------

TEST_F(EditorLogicTest, SyncTimeSendsTheLocalTimeWithoutAPull)
{
    // tm_year counts from 1900 and tm_mon from 0, so 117 and 2 stand for March 2017.
    std::tm t{};
    t.tm_year = 2017 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 8;
    t.tm_min = 4;
    t.tm_sec = 9;
    // Lets mktime decide whether daylight saving applies. The moment is built from local time and
    // printed as local time, so the expected text is the same in any time zone.
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    // The clock is shared by the whole process, so the real one is put back at the end of the
    // test.
    vyr::syncTimeClock() = [when] { return when; };
    Editor e(&record);
    e.port.type(kPort, "abc");
    e.port.setText(kNo, "99"); // a pull would take this number
    e.port.click(kSyncTime);
    EXPECT_TRUE(e.port.messages().empty());
    ASSERT_EQ(sdk.configCalls.size(), 1u);
    EXPECT_EQ(sdk.configCalls[0].iNo, 12);
    EXPECT_EQ(sdk.configCalls[0].type, CFG_SYNC_TIME);
    // The text is 19 characters long and the payload 128 bytes: 19 + 109 zeros. Comparing the
    // whole block shows that nothing stray follows the time.
    EXPECT_EQ(sdk.configCalls[0].payload, std::string("2017-03-05 08:04:09") + std::string(109, '\0'));
    vyr::syncTimeClock() = [] { return std::time(nullptr); };
}

TEST_F(EditorLogicTest, ResetAllSendsTheBareHeader)
{
    Editor e(&record);
    e.port.click(kResetAll);
    ASSERT_EQ(sdk.configCalls.size(), 1u);
    EXPECT_EQ(sdk.configCalls[0].type, CFG_RESET_ALL);
    // The command has no parameter block at all, which is not the same as an empty or zeroed one.
    EXPECT_TRUE(sdk.configCalls[0].payloadNull);
    EXPECT_TRUE(e.port.messages().empty());
    // The command goes out on the click itself; the editor asks for no confirmation.
    EXPECT_TRUE(e.port.yesNoQuestions().empty());
}

TEST_F(EditorLogicTest, TheConsoleReplyIsReplacedOnlyOnSuccess)
{
    Editor e(&record);
    sdk.customReply = "first reply";
    e.port.click(kSend);
    ASSERT_EQ(sdk.customCalls.size(), 1u);
    EXPECT_EQ(sdk.customCalls[0].request, "<VariCfgSec Action=\"DEVICE_QUERY\"><stVersion></VariCfgSec>");
    EXPECT_EQ(shown(e.port, kReply), "first reply");

    sdk.customResult = KORV_ERR_NO_ANSWER;
    // Differs from the first reply, so the check below tells a kept reply from a replaced one.
    sdk.customReply = "never shown";
    e.port.type(kSsid, "typed-ssid");
    e.port.click(kSend);
    EXPECT_EQ(shown(e.port, kReply), "first reply");
    EXPECT_EQ(e.logic.m_strSSID, "typed-ssid"); // the pull ran

    sdk.customResult = KORV_OK;
    sdk.customReply = "ok";
    e.port.type(kConsole, "\xE6\x9F\xA5\xE8\xAF\xA2\nline 2"); // 查询, a line break
    e.port.click(kSend);
    // The request reaches the library as typed, with its UTF-8 bytes and its line break unchanged.
    EXPECT_EQ(sdk.customCalls.back().request, "\xE6\x9F\xA5\xE8\xAF\xA2\nline 2");
    EXPECT_EQ(shown(e.port, kReply), "ok");
}

TEST_F(EditorLogicTest, AFailingPullSendsNoRequestAndKeepsTheTypedOne)
{
    Editor e(&record);
    e.port.type(kPort, "");
    e.port.type(kConsole, "typed request");
    e.port.click(kSend);
    EXPECT_EQ(e.port.messages().size(), 1u);
    // Differs from the Set buttons, which still send after a failed pull, using the previous
    // values. A custom request is held back until the pull succeeds.
    EXPECT_TRUE(sdk.customCalls.empty());
    EXPECT_EQ(shown(e.port, kConsole), "typed request");

    e.port.type(kPort, "7000");
    e.port.click(kSend);
    ASSERT_EQ(sdk.customCalls.size(), 1u);
    EXPECT_EQ(sdk.customCalls[0].request, "typed request");
}

TEST_F(EditorLogicTest, ClearEmptiesTheConsoleAndDropsUnappliedTyping)
{
    Editor e(&record);
    sdk.customReply = "reply";
    e.port.click(kSend);
    e.port.type(kConsole, "typed");
    e.port.type(kSsid, "unapplied");
    e.port.setAddress(kCmsIp, vyr::hostAddressFromText("10.9.8.7"));
    // Clear pushes the members back to the controls without pulling, so typing that has not been
    // pulled is lost. The address fields are not part of that exchange and keep their content.
    e.port.click(kClear);
    EXPECT_EQ(shown(e.port, kConsole), "");
    EXPECT_EQ(shown(e.port, kReply), "");
    EXPECT_EQ(shown(e.port, kSsid), "station");
    EXPECT_EQ(addressShown(e.port, kCmsIp), "10.9.8.7"); // outside the exchange: untouched
}

struct StatusCase {
    int button;
    int result;
    // The record's number. 12 has an address and is named by it in the status line; 40 has none
    // and appears as "terminal 40".
    int number;
    const char* status;
};

class StatusLine : public EditorLogicTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusLine, TellsWhatBecameOfTheCommand)
{
    const StatusCase& c = GetParam();
    // Both results are scripted alike, since the button under test decides which library call is
    // made.
    sdk.configResult = c.result;
    sdk.customResult = c.result;
    DevInfo numbered = record;
    numbered.iNo = c.number;
    Editor e(&numbered);
    EXPECT_TRUE(e.port.statuses().empty());
    e.port.click(c.button);
    // One command leaves exactly one line, and opening the editor left none.
    ASSERT_EQ(e.port.statuses().size(), 1u);
    EXPECT_EQ(e.port.statuses()[0], c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusLine,
    ::testing::Values(
        StatusCase{kSetWifi, KORV_OK, 12, "Wifi Set to 127.0.1.12: applied."},
        StatusCase{kSetBase, KORV_ERR_NO_ANSWER, 12,
                   "Base Set to 127.0.1.12: no answer within the deadline (1.9 s)."},
        StatusCase{kSetMobile, KORV_ERR_PASSWORD_NEEDED, 12,
                   "3G/4G Set to 127.0.1.12: refused: password needed (the terminal is locked)."},
        StatusCase{kResetAll, KORV_ERR_UNKNOWN_DEVICE, 40,
                   "Reset All to terminal 40: not sent: no search or query has found this terminal."},
        StatusCase{kSend, KORV_OK, 12, "Custom command to 127.0.1.12: answered."}));

TEST_F(EditorLogicTest, SaveInOneEditorGetInAnother)
{
    // The saved CMS values are globals shared by all editors, so they are cleared before and
    // after; otherwise the outcome would depend on which tests ran earlier.
    g_strCmsAddress.clear();
    g_usCmsPort = 0;
    {
        Editor fresh(&record);
        fresh.port.click(kGetCms); // before any SAVE
        EXPECT_EQ(shown(fresh.port, kPort), "0");
        EXPECT_EQ(addressShown(fresh.port, kCmsIp), "255.255.255.255");
    }
    {
        Editor first(&record);
        first.port.setAddress(kCmsIp, vyr::hostAddressFromText("10.1.2.3"));
        first.port.type(kPort, "-1");
        first.port.click(kSaveCms);
    }
    // Opened offline, so the values it gets can only come from what the first editor saved and not
    // from a record.
    Editor second(nullptr);
    second.port.click(kGetCms);
    EXPECT_EQ(addressShown(second.port, kCmsIp), "10.1.2.3");
    EXPECT_EQ(shown(second.port, kPort), "-1");
    EXPECT_TRUE(sdk.configCalls.empty());
    g_strCmsAddress.clear();
    g_usCmsPort = 0;
}

// --- Save Config and Load CFG ----------------------------------------------

class ParamFile : public EditorLogicTest {
protected:
    void SetUp() override
    {
        EditorLogicTest::SetUp();
        // A folder of this test's own (create_directory fails on one that exists).
        std::random_device random;
        // create_directory() returns true only when it made the folder itself, so a name already
        // taken leads to another draw.
        do
            m_dir = fs::temp_directory_path() / ("vyr_editor_logic_" + std::to_string(random()));
        while (!fs::create_directory(m_dir));
        m_previous = fs::current_path();
        fs::current_path(m_dir);
    }
    void TearDown() override
    {
        // Leaves the folder before deleting it, since some platforms refuse to remove the current
        // directory.
        fs::current_path(m_previous);
        fs::remove_all(m_dir);
    }
    static std::string fileBytes()
    {
        // Binary mode keeps line ends as written, so files can be compared byte by byte. If there
        // is no file, the result is an empty string.
        std::ifstream in("config.xml", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void writeFile(const std::string& bytes)
    {
        // The temporary stream is closed at the end of the statement, so the bytes are on disk
        // before the editor opens the file.
        std::ofstream("config.xml", std::ios::binary) << bytes;
    }

private:
    fs::path m_dir;
    fs::path m_previous;
};

const std::string kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" ?>)";

TEST_F(ParamFile, SavesTheStagedSectionsWithTheValuesOnScreenAtSaveTime)
{
    Editor e(nullptr);
    e.port.type(kDevNo, "1001");
    e.port.type(kPlate, "OLD");
    e.port.click(kSetBase);
    e.port.click(kSetOsd);
    // Typed after the Set. Staging only marks the section, and its values are taken from the
    // controls when the file is saved, so "AB1234" is written and "OLD" is not.
    e.port.type(kPlate, "AB1234");
    for (int id : kOsdBoxes)
        e.port.setChecked(id, id == 1056 || id == 1053);
    e.port.click(kSaveConfig);

    // The base section is written as two elements, one for device number and time zone and one for
    // the plate. Sections that were not staged are missing altogether, and the time zone is the
    // untouched default, 20.
    EXPECT_EQ(
        fileBytes(),
        kDeclaration + "<VariCfgSec>" + R"(<stBaseInfo strFD_DeviceNo="1001" ucFD_TimeZone="20" />)" +
            R"(<stCarInfo strFD_LicensePlate="AB1234" />)" +
            R"(<stOSD ucFD_DeviceNoEnable="1" ucFD_ChnNameEnable="0" ucFD_TimeEnable="0" ucFD_GPSEnable="0" ucFD_LPlateEnable="1" />)" +
            "</VariCfgSec>");
    ASSERT_EQ(e.port.messages().size(), 1u);
    EXPECT_EQ(e.port.messages()[0].text, "Create config.xml Success!");
    EXPECT_EQ(e.port.messages()[0].kind, MessageKind::Information);
}

TEST_F(ParamFile, AFailedSaveSaysSoAndLeavesWhatWasThere)
{
    // A directory where the file goes: no rename replaces it, whoever runs the test.
    fs::create_directory("config.xml");
    // With a file inside, the directory is not empty, and that file also shows afterwards that its
    // content was left alone.
    std::ofstream("config.xml/kept") << "kept";
    Editor e(nullptr);
    e.port.click(kSetBase);
    e.port.click(kSaveConfig);
    ASSERT_EQ(e.port.messages().size(), 1u);
    EXPECT_EQ(e.port.messages()[0].kind, MessageKind::Warning);
    EXPECT_NE(e.port.messages()[0].text, "Create config.xml Success!");
    EXPECT_TRUE(fs::is_regular_file("config.xml/kept"));
    // No temporary file is left beside it.
    int entries = 0;
    // Counts what lies beside the target: the directory config.xml itself should be the one entry
    // left.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("."))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(ParamFile, ASavedFileLoadsBackIntoAnotherEditor)
{
    {
        Editor offline(nullptr);
        // The choices first: each reaction shows the members again over unpulled typing.
        offline.port.choose(kWorkMode, 3);
        offline.port.choose(kAuth, 0);
        // Selected after the authentication, whose reaction rebuilds the cipher list and puts it
        // back to position 0.
        offline.port.select(kCrypt, 1);
        offline.port.choose(kNetType, 2);
        offline.port.select(kNetMode, 1);
        offline.port.select(kTimeZone, 3);
        offline.port.setChecked(k808, true);
        offline.port.setAddress(kCmsIp, vyr::hostAddressFromText("10.9.8.7"));
        offline.port.type(kDevNo, "DEV-0001");
        offline.port.type(kPlate, "\xE7\xB2\xA4"
                                  "A12345");
        offline.port.type(kPort, "40000");
        // The & has to be escaped in XML, so this name checks that saving and loading undo each
        // other.
        offline.port.type(kSsid, "yard & depot");
        offline.port.type(kWifiPw, "wifi-secret");
        // All seven sections are staged, because a section without its flag would not be written
        // to the file.
        for (int button : kSetButtons)
            offline.port.click(button);
        offline.port.click(kSaveConfig);
    }
    Editor e(&record);
    // The record switches this box on, so it is cleared here to make a load that touches it
    // visible.
    e.port.setChecked(kEthDhcp, false);
    e.port.click(kLoadCfg);

    EXPECT_TRUE(e.port.messages().empty());
    EXPECT_EQ(shown(e.port, kDevNo), "DEV-0001");
    EXPECT_EQ(shown(e.port, kPlate), "\xE7\xB2\xA4"
                                     "A12345");
    EXPECT_EQ(shown(e.port, kTimeZone), "3:3");
    EXPECT_EQ(addressShown(e.port, kCmsIp), "10.9.8.7");
    EXPECT_EQ(shown(e.port, kPort), "-25536");
    EXPECT_EQ(shown(e.port, kWorkMode), "3:AP+Client");
    EXPECT_EQ(shown(e.port, kAuth), "0:WEP");
    EXPECT_EQ(shown(e.port, kCrypt), "1:HEX");
    EXPECT_EQ(shown(e.port, kSsid), "yard & depot");
    EXPECT_EQ(shown(e.port, kWifiPw), "wifi-secret");
    EXPECT_EQ(shown(e.port, kNetType), "2:TDD-LTE/TD-SCDMA");
    EXPECT_EQ(shown(e.port, kApn), "cmnet");
    EXPECT_EQ(shown(e.port, kNetMode), "1:WIFI");
    EXPECT_EQ(onOff(e.port, k808), "on");
    EXPECT_EQ(onOff(e.port, kEthDhcp), "off"); // a load leaves the LocalNet DHCP box alone
    // Loading stages nothing and sends nothing.
    EXPECT_FALSE(e.logic.m_bStageBase || e.logic.m_bStageWifi);
    EXPECT_TRUE(sdk.configCalls.empty());
}

TEST_F(ParamFile, LoadFailuresSayWhyAndChangeNothing)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "Read File Size Error!"},
        {"<other/>", "File Format Error!"},
        {"not xml at all", "File Format Error!"},
    };
    {
        // Has to run before the loop, while the fixture's folder is still empty; writeFile() below
        // creates the file.
        Editor e(&record);
        e.port.click(kLoadCfg); // no file
        ASSERT_EQ(e.port.messages().size(), 1u);
        EXPECT_EQ(e.port.messages()[0].text, "Open File[config.xml] Error!");
    }
    for (const auto& [bytes, message] : cases) {
        writeFile(bytes);
        Editor e(&record);
        e.port.type(kSsid, "typed");
        e.port.click(kLoadCfg);
        ASSERT_EQ(e.port.messages().size(), 1u) << bytes;
        EXPECT_EQ(e.port.messages()[0].text, message);
        // A failed load leaves text that was typed but not pulled on screen, so the members were
        // not pushed over it.
        EXPECT_EQ(shown(e.port, kSsid), "typed"); // no push either
    }
}

TEST_F(ParamFile, LoadRunsNoChoiceReaction)
{
    // Holds one attribute for each of two sections. Both values would start a reaction if a user
    // chose them, and everything the file does not name should stay as the record has it.
    writeFile(kDeclaration +
              R"(<VariCfgSec><stMobileGNet ucFD_NetType="0" /><stWifi ucFD_WorkMode="2" /></VariCfgSec>)");
    Editor e(&record);
    e.port.click(kLoadCfg);
    EXPECT_EQ(shown(e.port, kNetType), "0:FDD-LTE/WCDMA");
    EXPECT_EQ(shown(e.port, kApn), "apn.example"); // no dial defaults
    EXPECT_EQ(shown(e.port, kWorkMode), "2:AP");
    EXPECT_EQ(shown(e.port, kSsid), "station"); // no access-point set
}

// --- The terminal's own password -------------------------------------------

TEST_F(EditorLogicTest, TheContextMenuOffersWhatTheLockAllows)
{
    Editor e(&record);
    const std::pair<int, std::vector<bool>> cases[] = {
        {0, {true, false, false}}, {1, {false, true, true}}, {-1, {false, false, false}}};
    for (const auto& [lock, enabled] : cases) {
        // The lock changes while the same editor stays open, so the menu has to ask for it each
        // time it is built.
        sdk.locked = lock;
        const std::vector<MenuItem> items = e.logic.contextMenu();
        ASSERT_EQ(items.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(items[i].enabled, enabled[i]) << lock << " " << items[i].text;
    }
}

TEST_F(EditorLogicTest, ACancelledPasswordQuestionSendsNothing)
{
    sdk.locked = 1;
    Editor e(&record);
    // No answer is scripted, and an unanswered question counts as cancelled.
    e.port.chooseMenuItem(vyr::ui::kMenuChangeTerminalPassword);
    ASSERT_EQ(e.port.adminQuestions().size(), 1u);
    EXPECT_EQ(e.port.adminQuestions()[0].kind, vyr::ui::AdminQuestionKind::Change);
    EXPECT_EQ(e.port.adminQuestions()[0].terminal, "terminal 12 at 127.0.1.12");
    EXPECT_TRUE(sdk.calls.empty());
    EXPECT_TRUE(e.port.messages().empty());
    EXPECT_TRUE(e.port.statuses().empty());
}

TEST_F(EditorLogicTest, ChangingThePasswordProvesTheCurrentOneFirst)
{
    sdk.locked = 1;
    Editor e(&record);
    vyr::ui::AdminPasswordAnswer answer;
    answer.accepted = true;
    answer.current = vyr::SecretBytes("old-pw");
    answer.next = vyr::SecretBytes("new-pw");
    e.port.answerAdminPasswords(std::move(answer));
    e.port.chooseMenuItem(vyr::ui::kMenuChangeTerminalPassword);

    // At least three, not exactly: the checks cover the order of the first three calls and leave
    // room for calls that may follow.
    ASSERT_GE(sdk.calls.size(), 3u);
    // The current password is set first, so that the change can be made under it. Once the change
    // has succeeded, the new one replaces it for this address, and later commands use that.
    EXPECT_EQ(sdk.calls[0], "password 127.0.1.12 old-pw");
    EXPECT_EQ(sdk.calls[1], "admin 12 new-pw");
    EXPECT_EQ(sdk.calls[2], "password 127.0.1.12 new-pw");
    ASSERT_EQ(e.port.messages().size(), 1u);
    EXPECT_EQ(e.port.messages()[0].text, "The password of the terminal at 127.0.1.12 is changed.");
    EXPECT_EQ(e.port.messages()[0].kind, MessageKind::Information);
    ASSERT_EQ(e.port.statuses().size(), 1u);
    EXPECT_EQ(e.port.statuses()[0], "Change terminal password to 127.0.1.12: applied.");
}

TEST_F(EditorLogicTest, ARefusedPasswordChangeSaysWhyAsAWarning)
{
    sdk.locked = 1;
    sdk.adminResult = KORV_ERR_WRONG_PASSWORD;
    Editor e(&record);
    vyr::ui::AdminPasswordAnswer answer;
    answer.accepted = true;
    // A removal needs no new password, so `next` stays empty.
    answer.current = vyr::SecretBytes("wrong");
    e.port.answerAdminPasswords(std::move(answer));
    e.port.chooseMenuItem(vyr::ui::kMenuRemoveTerminalPassword);

    ASSERT_EQ(e.port.messages().size(), 1u);
    EXPECT_EQ(e.port.messages()[0].kind, MessageKind::Warning);
    // Compared with the function that makes the texts and not with a copy of the wording, so
    // rewording it does not break this test.
    EXPECT_EQ(e.port.messages()[0].text, vyr::accessOutcomeText(KORV_ERR_WRONG_PASSWORD, "127.0.1.12"));
}

TEST_F(EditorLogicTest, AFirstPasswordWithoutASetupCodeAsksBeforeGoingUnderTheOpenKey)
{
    std::vector<std::string> codes;
    // Tells three cases apart: a null pointer takes the code away, the KORV_NO_SETUP_CODE text
    // stands for consent, and anything else is a code. Going through std::string compares the
    // characters, not the addresses.
    vyr::sdkCalls().setSetupCode = [&codes](const char*, const char* code) {
        codes.push_back(code == nullptr                           ? "(none)"
                        : code == std::string(KORV_NO_SETUP_CODE) ? "(consent)"
                                                                  : code);
        return int(KORV_OK);
    };
    // Stays refused even after consent, so the second round also shows that the editor tries once
    // more and then stops.
    sdk.adminResult = KORV_ERR_NO_SETUP_CODE;
    for (const bool consent : {false, true}) {
        codes.clear();
        // Emptied for each round, so that the attempts counted below belong to this answer alone.
        sdk.calls.clear();
        Editor e(&record);
        vyr::ui::AdminPasswordAnswer answer;
        answer.accepted = true;
        answer.next = vyr::SecretBytes("first-pw");
        e.port.answerAdminPasswords(std::move(answer));
        e.port.answerYesNo(consent);
        e.port.chooseMenuItem(vyr::ui::kMenuSetTerminalPassword);
        // Still one question in the round with consent, although the second attempt is refused for
        // the same reason.
        ASSERT_EQ(e.port.yesNoQuestions().size(), 1u);
        EXPECT_EQ(e.port.yesNoQuestions()[0], vyr::openKeyQuestion(KORV_ERR_NO_SETUP_CODE, "127.0.1.12"));
        // Without consent the library is asked once; with it, once more after the consent.
        EXPECT_EQ(std::count(sdk.calls.begin(), sdk.calls.end(), "admin 12 first-pw"), consent ? 2 : 1);
        EXPECT_EQ(codes.back(), "(none)"); // neither code nor consent outlives the change
    }
}

} // namespace
