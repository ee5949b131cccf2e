// The editor's decisions that need no window: the port number text, the Wi-Fi
// set a record shows and the choice lists' codes.
#include "choice_lists.h"
#include "signed16_text.h"
#include "wifi_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// One row of the scan table; an empty `expected` means that the text holds no number, which is
// different from reading 0.
struct ScanCase {
    std::string text;
    std::optional<std::int16_t> expected;
};

class ScanSigned16 : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanSigned16, ReadsAsPercentHd)
{
    EXPECT_EQ(vyr::scanSigned16(GetParam().text), GetParam().expected)
        << "text: \"" << GetParam().text << '"';
}

// The expected values are the number's low 16 bits taken as signed: 40000 - 65536 = -25536, 70000
// - 65536 = 4464, and -40000 + 65536 = 25536. In the last row 60 blanks leave room for three
// digits within 63 characters, so "12345" reads as 123.
INSTANTIATE_TEST_SUITE_P(
    Texts, ScanSigned16,
    ::testing::Values(
        ScanCase{"6608", 6608}, ScanCase{"0", 0}, ScanCase{"32767", 32767}, ScanCase{"32768", -32768},
        ScanCase{"40000", -25536}, ScanCase{"65535", -1}, ScanCase{"65536", 0}, ScanCase{"70000", 4464},
        ScanCase{"-1", -1}, ScanCase{"-25536", -25536}, ScanCase{"-40000", 25536}, ScanCase{"+12", 12},
        // Very long digit runs keep exactly the number's low 16 bits.
        ScanCase{"123456789012", 6676}, ScanCase{"-123456789012", -6676},
        // Blanks before, anything after the digits.
        ScanCase{"  \t\n\v\f\r42", 42}, ScanCase{"12abc", 12}, ScanCase{"7 8", 7}, ScanCase{"0x10", 0},
        // No number at all.
        ScanCase{"", std::nullopt}, ScanCase{"abc", std::nullopt}, ScanCase{"-", std::nullopt},
        ScanCase{"+", std::nullopt}, ScanCase{"   ", std::nullopt}, ScanCase{"- 5", std::nullopt},
        ScanCase{"--5", std::nullopt},
        // Only the first 63 characters are read.
        ScanCase{std::string(62, ' ') + "5", 5}, ScanCase{std::string(63, ' ') + "5", std::nullopt},
        ScanCase{std::string(60, ' ') + "12345", 123}));

TEST(FormatSigned16, PrintsTheSignedValue)
{
    EXPECT_EQ(vyr::formatSigned16(6608), "6608");
    // The bit pattern of 40000 prints as 40000 - 65536 = -25536, so an unsigned port above 32767
    // appears negative.
    EXPECT_EQ(vyr::formatSigned16(static_cast<std::int16_t>(40000)), "-25536");
    EXPECT_EQ(vyr::formatSigned16(0), "0");
    EXPECT_EQ(vyr::formatSigned16(-32768), "-32768");
}

TEST(ScanSigned16, FormatThenScanKeepsEvery16BitPattern)
{
    // The counter is an int because a 16-bit one would wrap to 0 after 0xFFFF and the loop would
    // not end.
    for (int bits = 0; bits <= 0xFFFF; ++bits) {
        const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
        // ASSERT rather than EXPECT: the first mismatch ends the test instead of adding up to
        // 65536 reports.
        ASSERT_EQ(vyr::scanSigned16(vyr::formatSigned16(value)), value) << bits;
    }
}

// Gives the station set and the access-point set different values in every field, so a result that
// mixes the two sets fails.
DevInfo recordWithBothSets()
{
    DevInfo info;
    std::memset(&info, 0, sizeof info);
    std::strcpy(info.stWifi.szSsid, "station");
    std::strcpy(info.stWifi.szPasswd, "station-pw");
    info.stWifi.ucAuthMode = 1;
    info.stWifi.ucCryptType = 1;
    info.stWifi.ucDhcpEnable = 0;
    std::strcpy(info.szApSsid, "hotspot");
    std::strcpy(info.szApPasswd, "hotspot-pw");
    info.ucApAuthMode = 0;
    info.ucApCryptType = 0;
    // A value other than 0 or 1 shows that the byte is handed on as it is and not turned into a
    // yes/no.
    info.ucApDhcpEnable = 7;
    return info;
}

TEST(WifiSetFor, ApModeTakesTheAccessPointSetEveryOtherModeTheStationSet)
{
    const DevInfo info = recordWithBothSets();
    const vyr::WifiSet ap = vyr::wifiSetFor(info, 2);
    EXPECT_EQ(ap.ssid, "hotspot");
    EXPECT_EQ(ap.passwd, "hotspot-pw");
    EXPECT_EQ(ap.authMode, 0);
    EXPECT_EQ(ap.cryptType, 0);
    EXPECT_EQ(ap.dhcpEnable, 7);
    // Includes -1 for no choice and 255 for the same value kept in an unsigned byte; both fall to
    // the station set, as only 2 selects the access point.
    for (int mode : {-1, 0, 1, 3, 4, 255}) {
        const vyr::WifiSet station = vyr::wifiSetFor(info, mode);
        EXPECT_EQ(station.ssid, "station") << mode;
        EXPECT_EQ(station.passwd, "station-pw") << mode;
        EXPECT_EQ(station.authMode, 1) << mode;
        EXPECT_EQ(station.cryptType, 1) << mode;
        EXPECT_EQ(station.dhcpEnable, 0) << mode;
    }
}

TEST(WifiSetFor, NameFillingItsFieldIsReadWholeAndStopsThere)
{
    DevInfo info = recordWithBothSets();
    // No terminating zero is left in either name field, so the reader has to stop at the field's
    // size; the password check shows that the neighbouring value is unharmed.
    std::memset(info.stWifi.szSsid, 'S', sizeof info.stWifi.szSsid);
    std::memset(info.szApSsid, 'A', sizeof info.szApSsid);
    EXPECT_EQ(vyr::wifiSetFor(info, 1).ssid, std::string(32, 'S'));
    EXPECT_EQ(vyr::wifiSetFor(info, 1).passwd, "station-pw");
    EXPECT_EQ(vyr::wifiSetFor(info, 2).ssid, std::string(32, 'A'));
}

// Turns the C strings into std::string so that EXPECT_EQ compares their characters and not their
// addresses.
std::vector<std::string> entries(std::span<const char* const> list)
{
    return {list.begin(), list.end()};
}

TEST(ChoiceLists, CipherEntriesFollowTheAuthentication)
{
    const std::vector<std::string> wep{"ASCII", "HEX"}, wpa{"TKIP", "AES"};
    EXPECT_EQ(entries(vyr::choices::cipherEntriesForAuthCode(0)), wep);
    EXPECT_EQ(entries(vyr::choices::cipherEntriesForAuthCode(1)), wpa);
    EXPECT_EQ(entries(vyr::choices::cipherEntriesForAuthCode(2)), wpa);
    // An unknown code from a record gives no ciphers at all, whereas an unknown position after a
    // user's choice gives the WPA ones below.
    for (int code : {-1, 3, 5, 255})
        EXPECT_TRUE(vyr::choices::cipherEntriesForAuthCode(code).empty()) << code;
    // After the user's choice every position but "WEP", none included, gives the WPA ciphers.
    EXPECT_EQ(entries(vyr::choices::cipherEntriesForChosenAuth(0)), wep);
    for (int position : {-1, 1, 2})
        EXPECT_EQ(entries(vyr::choices::cipherEntriesForChosenAuth(position)), wpa) << position;
}

TEST(ChoiceLists, NetworkModeCodesBeyondTheListShowThreeFourGPlusWifi)
{
    for (int code : {0, 1, 2, 3})
        EXPECT_EQ(vyr::choices::netModePositionForCode(code), code);
    // Position 2 is the fallback for codes without an entry of their own, negative ones included,
    // so the list is not left unchosen.
    for (int code : {-1, 4, 7, 9, 255})
        EXPECT_EQ(vyr::choices::netModePositionForCode(code), 2) << code;
}

TEST(ChoiceLists, TimeZoneEntriesAreZeroToTwentyThree)
{
    const std::vector<std::string> zones = vyr::choices::timeZoneEntries();
    // ASSERT on the size first, since the loop would pass without checking anything if the list
    // were empty.
    ASSERT_EQ(zones.size(), 24u);
    for (std::size_t n = 0; n < zones.size(); ++n)
        EXPECT_EQ(zones[n], std::to_string(n));
}

} // namespace
