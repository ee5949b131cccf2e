// Applying CONFIG sections to a terminal's record: each section lands on its
// own block and nowhere else; Wi-Fi keeps the terminal's presence and picks the
// set by work mode; Reset All brings the factory parameters back.
#include "section_apply.h"

#include "field_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

using namespace vyr::terminal;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint32_t kAddress = 0x7F000101; // 127.0.1.1

// The address and identity are fixed, so a test can compare a changed state with a second fresh
// one or with a copy taken earlier.
TerminalState freshState()
{
    vyr::wire::Identity id{};
    id.fill(0x5A);
    return factoryState(kAddress, id);
}

// The record seen as raw bytes, so that tests can address a block by its offset and compare the
// parts around it.
const std::uint8_t* bytesOf(const DevInfo& d)
{
    return reinterpret_cast<const std::uint8_t*>(&d);
}

// A section of the type's size whose bytes differ from every factory value.
Bytes patterned(std::size_t size)
{
    Bytes b(size);
    // Values run from 0xC0 to 0xC0 + 60 = 0xFC and then start over. None is zero, and neighbours
    // differ, so a block copied one byte off does not compare equal.
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>(0xC0 + i % 61);
    return b;
}

// One section type and the place in DevInfo where its bytes must land unchanged.
struct BlockCase {
    const char* name;
    std::int32_t type;
    std::size_t offset; // where the block sits in DevInfo
    std::size_t size;
};

class SectionBlock : public testing::TestWithParam<BlockCase> {};

} // namespace

TEST_P(SectionBlock, ReplacesItsBlockAndNothingElse)
{
    const BlockCase& c = GetParam();
    TerminalState s = freshState();
    const DevInfo before = s.info;
    const Bytes section = patterned(c.size);

    ASSERT_EQ(applyConfig(s, c.type, section), vyr::wire::kStatusOk);

    EXPECT_EQ(std::memcmp(bytesOf(s.info) + c.offset, section.data(), c.size), 0);
    // Walks the whole record and skips only offset to offset + size. For Osd these are bytes 628
    // to 632, so a write reaching byte 633 is caught and named.
    for (std::size_t i = 0; i < sizeof(DevInfo); ++i) {
        if (i < c.offset || i >= c.offset + c.size) {
            ASSERT_EQ(bytesOf(s.info)[i], bytesOf(before)[i]) << "byte " << i << " changed";
        }
    }
    EXPECT_EQ(s.appliedCount, 1u);
    EXPECT_EQ(s.resetCount, 0u);
}

// The offsets are plain numbers, so a change of the record's layout fails here. The blocks follow
// one another (4 + 56 = 60, 60 + 104 = 164), except that 164 + 97 = 261 to 499 is left out; the
// Wi-Fi tests below look at that part.
INSTANTIATE_TEST_SUITE_P(Blocks, SectionBlock,
                         testing::Values(BlockCase{"BaseInfo", CFG_BASE_INFO, 4, 56},
                                         BlockCase{"Cms", CFG_CMS, 60, 104},
                                         BlockCase{"LocalEth", CFG_LOCAL_ETH0, 164, 97},
                                         BlockCase{"MobileNet", CFG_MOBILE_NET, 499, 129},
                                         BlockCase{"Osd", CFG_OSD, 628, 5},
                                         BlockCase{"NetMode", CFG_NET_MODE, 633, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

WifiParam wifiCommand(std::uint8_t workMode)
{
    WifiParam w;
    // The factory value of uiWifiExist is not 0, so a handler that copied the whole section over
    // the record would be noticed.
    std::memset(&w, 0, sizeof w); // uiWifiExist travels as 0
    w.ucWorkMode = workMode;
    w.ucAuthMode = 0;
    w.ucCryptType = 1;
    w.ucDhcpEnable = 0;
    vyr::putFieldText(w.szSsid, "yard");
    vyr::putFieldText(w.szPasswd, "s3cret");
    return w;
}

Bytes asBytes(const WifiParam& w)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&w);
    return Bytes(p, p + sizeof w);
}

} // namespace

TEST(WifiSection, StationModesChangeTheStationSetAndKeepWifiPresence)
{
    // Modes other than 2, the access-point mode, store their values in the station set.
    for (std::uint8_t mode : {0, 1, 3, 7}) {
        TerminalState s = freshState();
        // The comparison at the end of the loop needs this copy: it covers 67 bytes from 432 up to
        // 499, where the mobile network block begins.
        const DevInfo before = s.info;
        ASSERT_EQ(applyConfig(s, CFG_WIFI, asBytes(wifiCommand(mode))), vyr::wire::kStatusOk);
        EXPECT_EQ(s.info.stWifi.uiWifiExist, before.stWifi.uiWifiExist) << int(mode);
        EXPECT_EQ(s.info.stWifi.ucWorkMode, mode);
        EXPECT_EQ(vyr::readFieldText(s.info.stWifi.szSsid), "yard");
        EXPECT_EQ(vyr::readFieldText(s.info.stWifi.szPasswd), "s3cret");
        EXPECT_EQ(s.info.stWifi.ucAuthMode, 0);
        EXPECT_EQ(s.info.stWifi.ucCryptType, 1);
        EXPECT_EQ(s.info.stWifi.ucDhcpEnable, 0);
        // The access-point set is untouched.
        EXPECT_EQ(std::memcmp(bytesOf(s.info) + 432, bytesOf(before) + 432, 67), 0) << int(mode);
    }
}

// The same fields of the section go to the Ap members when the mode is 2. Only the work mode
// itself is still written to stWifi, whose other values checked here must stay as they were.
TEST(WifiSection, ApModeChangesTheAccessPointSetOnly)
{
    TerminalState s = freshState();
    const DevInfo before = s.info;
    ASSERT_EQ(applyConfig(s, CFG_WIFI, asBytes(wifiCommand(2))), vyr::wire::kStatusOk);
    EXPECT_EQ(s.info.stWifi.ucWorkMode, 2);
    EXPECT_EQ(vyr::readFieldText(s.info.szApSsid), "yard");
    EXPECT_EQ(vyr::readFieldText(s.info.szApPasswd), "s3cret");
    EXPECT_EQ(s.info.ucApAuthMode, 0);
    EXPECT_EQ(s.info.ucApCryptType, 1);
    EXPECT_EQ(s.info.ucApDhcpEnable, 0);
    EXPECT_EQ(s.info.stWifi.uiWifiExist, before.stWifi.uiWifiExist);
    EXPECT_EQ(std::memcmp(s.info.stWifi.szSsid, before.stWifi.szSsid, 64), 0);
    EXPECT_EQ(s.info.stWifi.ucAuthMode, before.stWifi.ucAuthMode);
}

TEST(SyncTimeSection, KeepsTheTextUpToItsZero)
{
    TerminalState s = freshState();
    SyncTimeParam t;
    std::memset(&t, 0, sizeof t);
    vyr::putFieldText(t.szTime, "2017-03-05 08:04:09");
    const auto* p = reinterpret_cast<const std::uint8_t*>(&t);
    const DevInfo before = s.info;
    ASSERT_EQ(applyConfig(s, CFG_SYNC_TIME, Bytes(p, p + sizeof t)), vyr::wire::kStatusOk);
    EXPECT_EQ(s.lastSyncTime, "2017-03-05 08:04:09");
    // The time text is kept beside the record, so the parameters themselves must not change.
    EXPECT_EQ(std::memcmp(&s.info, &before, sizeof before), 0);

    // A field without a zero byte is kept to 127 bytes, so it always fits back.
    ASSERT_EQ(applyConfig(s, CFG_SYNC_TIME, Bytes(128, 'x')), vyr::wire::kStatusOk);
    // 127 bytes and a closing zero fill the 128-byte field exactly.
    EXPECT_EQ(s.lastSyncTime, std::string(127, 'x'));
}

TEST(ResetAll, RestoresFactoryParametersAndKeepsIdentityAndHistory)
{
    TerminalState s = freshState();
    // Taken before any section is applied; Reset All has to bring info back to exactly this.
    const TerminalState factory = s;
    for (std::int32_t type : {CFG_BASE_INFO, CFG_CMS, CFG_LOCAL_ETH0, CFG_WIFI, CFG_MOBILE_NET, CFG_OSD,
                              CFG_NET_MODE, CFG_SYNC_TIME})
        ASSERT_EQ(applyConfig(s, type, patterned(*vyr::wire::sectionSize(type))), vyr::wire::kStatusOk);
    // The patterned section has no zero byte, so this is a text of 127 bytes and not an empty one;
    // keeping it is a real check.
    const std::string syncText = s.lastSyncTime;

    ASSERT_EQ(applyConfig(s, CFG_RESET_ALL, {}), vyr::wire::kStatusOk);
    EXPECT_EQ(std::memcmp(&s.info, &factory.info, sizeof(DevInfo)), 0);
    EXPECT_EQ(s.identity, factory.identity);
    EXPECT_EQ(s.lastSyncTime, syncText);
    EXPECT_EQ(s.resetCount, 1u);
    // Eight sections and the reset itself make nine: a reset counts as applied and does not clear
    // the counters.
    EXPECT_EQ(s.appliedCount, 9u);
}

TEST(ApplyConfig, RefusesWrongSizesAndTypesWithoutChange)
{
    struct Bad {
        std::int32_t type;
        std::size_t size;
    };
    // Sizes 55 and 57 lie on either side of the 56 that base info needs, and Reset All takes an
    // empty section only. Type 4 is refused with 56 bytes as well, so a size that fits another
    // type does not help an unknown one.
    for (const Bad b : {Bad{CFG_BASE_INFO, 55}, Bad{CFG_BASE_INFO, 57}, Bad{CFG_WIFI, 0},
                        Bad{CFG_RESET_ALL, 1}, Bad{4, 0}, Bad{4, 56}, Bad{10, 0}, Bad{-1, 5}}) {
        TerminalState s = freshState();
        const TerminalState before = s;
        EXPECT_EQ(applyConfig(s, b.type, Bytes(b.size, 0x33)), vyr::wire::kStatusMalformed)
            << "type " << b.type << " size " << b.size;
        EXPECT_TRUE(s == before);
    }
}

TEST(FactoryParameters, DifferPerAddressAndLookPlausible)
{
    const DevInfo a = factoryParameters(0x7F000101);
    const DevInfo b = factoryParameters(0x7F000102);
    const DevInfo c = factoryParameters(0x7F000201); // across an octet
    // The number ends in 257, which is 0x0101, the low two octets of 127.0.1.1.
    EXPECT_EQ(vyr::readFieldText(a.stBase.szDeviceNo), "880257");
    EXPECT_EQ(vyr::readFieldText(a.stLocalEth.szLocalIp), "127.0.1.1");
    // The last three octets of the MAC are those of the address, 0.1.1 here and 0.2.1 for the
    // address below. The leading 02 marks a locally administered address.
    EXPECT_EQ(vyr::readFieldText(a.stLocalEth.szMac), "02:56:59:00:01:01");
    EXPECT_EQ(vyr::readFieldText(c.stLocalEth.szMac), "02:56:59:00:02:01");
    EXPECT_NE(vyr::readFieldText(a.stBase.szDeviceNo), vyr::readFieldText(b.stBase.szDeviceNo));
    // Both addresses end in .1, so a plate made from the last octet alone would be the same for
    // both.
    EXPECT_NE(vyr::readFieldText(a.stBase.szLicensePlate), vyr::readFieldText(c.stBase.szLicensePlate));
    EXPECT_NE(vyr::readFieldText(a.szApSsid), vyr::readFieldText(b.szApSsid));
    EXPECT_NE(a.stWifi.uiWifiExist, 0u);
    EXPECT_EQ(a.iNo, 0);
    EXPECT_FALSE(vyr::readFieldText(a.stMobileNet.szApn).empty());
}
