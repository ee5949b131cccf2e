/*
 * Checks, byte for byte, the records that the vyr builders make from the editors' values. In most
 * tests a builder fills a record, bytesOf copies its memory, and an Image of the same size, zero
 * except for the fields written at fixed offsets, says what it must be; a moved field, a dirty gap
 * or a changed size therefore fails. Later tests cover the command header, which points to such a
 * record, and the large custom command, which is filled in place and whose reply is read back as
 * text.
 */
#include "command_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the object's memory as it lies, padding included, so the builders must leave even unused
// bytes zero. It takes arrays too: given szReply, Record is the array type and sizeof its full
// length.
template <class Record> Bytes bytesOf(const Record& r)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
    return Bytes(p, p + sizeof r);
}

// The expected image of a record: all zero, then the fields written at their offsets.
struct Image {
    Bytes bytes;
    // Starting from zeros makes each byte that a test does not write an expectation of its own.
    explicit Image(std::size_t size) : bytes(size, 0) {}
    // Writes the characters without a closing zero, which the zero fill supplies. Unlike the
    // number writers it does not check the range, so at plus the length must stay within the
    // image.
    Image& text(std::size_t at, const std::string& t)
    {
        std::memcpy(bytes.data() + at, t.data(), t.size());
        return *this;
    }
    // at() throws on an offset outside the image, so a wrong size in a test shows as an exception.
    // Returning the image lets the calls be chained.
    Image& u8(std::size_t at, std::uint8_t v)
    {
        bytes.at(at) = v;
        return *this;
    }
    // Low byte first, whatever the machine: 6608 is 0x19D0 and is written as D0 19.
    Image& u16(std::size_t at, std::uint16_t v)
    {
        bytes.at(at) = v & 0xFF;
        bytes.at(at + 1) = v >> 8;
        return *this;
    }
    // Low byte first as well: 8 becomes 08 00 00 00.
    Image& u32(std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.at(at + i) = (v >> (8 * i)) & 0xFF;
        return *this;
    }
};

// The layout is 20 bytes of id, a 4-byte time zone at 20 and 32 bytes of plate at 24, 56 in all.
TEST(BaseInfoRecord, CarriesDeviceIdTimeZoneAndPlateAtTheirOffsets)
{
    const auto r = vyr::makeBaseInfoParam({"DEV-1001", 8, "A12345"});
    EXPECT_EQ(bytesOf(r), Image(56).text(0, "DEV-1001").u32(20, 8).text(24, "A12345").bytes);
}

// -1 stands for no choice in the list; kept as a 32-bit number it is FF in all four bytes.
TEST(BaseInfoRecord, UnchosenTimeZoneIsAllOnes)
{
    const auto r = vyr::makeBaseInfoParam({"", -1, ""});
    EXPECT_EQ(bytesOf(r), Image(56).u32(20, 0xFFFFFFFFu).bytes);
}

// 19 characters and a zero fill the 20-byte id, 31 and a zero the 32-byte plate. The message
// function must accept exactly what the record can hold uncut.
TEST(BaseInfoRecord, LongestTextsThatFitKeepTheirZeroInsideTheField)
{
    const std::string id(19, '7'), plate(31, 'P');
    const auto r = vyr::makeBaseInfoParam({id, 0, plate});
    EXPECT_EQ(bytesOf(r), Image(56).text(0, id).text(24, plate).bytes);
    EXPECT_EQ(vyr::baseInfoTooLongMessage({id, 0, plate}), "");
}

// Both texts are one byte over the limit, each beside a short partner, so the message has to name
// the right field.
TEST(BaseInfoRecord, OverLongDeviceIdOrPlateIsRefusedNamingTheLimit)
{
    const std::string idMsg = vyr::baseInfoTooLongMessage({std::string(20, '7'), 0, "A1"});
    EXPECT_NE(idMsg.find("DevNo"), std::string::npos) << idMsg;
    EXPECT_NE(idMsg.find("19 bytes"), std::string::npos) << idMsg;

    const std::string plateMsg = vyr::baseInfoTooLongMessage({"1", 0, std::string(32, 'P')});
    EXPECT_NE(plateMsg.find("Car Plate"), std::string::npos) << plateMsg;
    EXPECT_NE(plateMsg.find("31 bytes"), std::string::npos) << plateMsg;
}

TEST(BaseInfoRecord, PlateLimitCountsBytesNotCharacters)
{
    // Ten three-byte characters and one letter: 11 characters, 31 bytes, fits.
    std::string plate;
    // Ten times three bytes is 30; with "A" the plate has 31 bytes and fits, with "AB" it has 32
    // and is refused, though that is only 12 characters.
    for (int i = 0; i < 10; ++i)
        plate += "\xE4\xBA\xAC"; // U+4EAC
    EXPECT_EQ(vyr::baseInfoTooLongMessage({"1", 0, plate + "A"}), "");
    EXPECT_NE(vyr::baseInfoTooLongMessage({"1", 0, plate + "AB"}), "");
}

// The builder cuts by itself and does not rely on the length check having been called: a
// 40-character id must not run into the time zone at 20.
TEST(BaseInfoRecord, EvenIfAskedToBuildOverLongTextsNothingPassesTheField)
{
    const auto r = vyr::makeBaseInfoParam({std::string(40, 'D'), 3, std::string(40, 'P')});
    EXPECT_EQ(bytesOf(r),
              Image(56).text(0, std::string(19, 'D')).u32(20, 3).text(24, std::string(31, 'P')).bytes);
}

// Type at 0, address text at 4, domain at 36 and port at 100; the two bytes after the port stay
// zero. The address number has its first part in the highest byte, so 0x0A010203 reads 10.1.2.3.
TEST(CmsRecord, CarriesTypeAddressDomainAndPort)
{
    const auto r = vyr::makeCmsParam({0, 0x0A010203u, "cms.example", 6608});
    EXPECT_EQ(bytesOf(r),
              Image(104).u32(0, 0).text(4, "10.1.2.3").text(36, "cms.example").u16(100, 6608).bytes);
}

TEST(CmsRecord, DomainChosenWithBlankAddressSendsBothTexts)
{
    const auto r = vyr::makeCmsParam({1, 0, "cms.example", 6608});
    EXPECT_EQ(bytesOf(r),
              Image(104).u32(0, 1).text(4, "0.0.0.0").text(36, "cms.example").u16(100, 6608).bytes);
}

TEST(CmsRecord, UnchosenAddressTypeIsAllOnes)
{
    const auto r = vyr::makeCmsParam({-1, 0x7F000001u, "", 1});
    EXPECT_EQ(bytesOf(r), Image(104).u32(0, 0xFFFFFFFFu).text(4, "127.0.0.1").u16(100, 1).bytes);
}

// The domain may use bytes 36 to 98, which is 63 characters. Byte 99 must stay zero, because the
// port follows at 100 and the text would otherwise run on into it.
TEST(CmsRecord, DomainOf64CharactersKeeps63AndAZeroAtOffset99)
{
    const std::string domain(64, 'd');
    const auto r = vyr::makeCmsParam({1, 0, domain, 0});
    const Bytes b = bytesOf(r);
    EXPECT_EQ(b, Image(104).u32(0, 1).text(4, "0.0.0.0").text(36, domain.substr(0, 63)).bytes);
    EXPECT_EQ(b[98], 'd');
    EXPECT_EQ(b[99], 0);
}

// A port as the signed member holds it, with the two bytes expected in the record.
struct PortCase {
    std::int16_t editorValue; // what the signed 16-bit port member holds
    std::uint8_t low, high;
};

class CmsPort : public ::testing::TestWithParam<PortCase> {};

// Ports above 32767 are negative in the member: 40000 is held as -25536 and must still go out as
// 40 9C, that is 0x9C40. Bytes 102 and 103 are checked because widening the negative number would
// put FF there.
TEST_P(CmsPort, SixteenBitsGoOutAsTheyAreLittleEndian)
{
    const auto r = vyr::makeCmsParam({0, 0, "", GetParam().editorValue});
    const Bytes b = bytesOf(r);
    EXPECT_EQ(b[100], GetParam().low);
    EXPECT_EQ(b[101], GetParam().high);
    EXPECT_EQ(b[102], 0);
    EXPECT_EQ(b[103], 0);
}

INSTANTIATE_TEST_SUITE_P(Ports, CmsPort,
                         ::testing::Values(PortCase{static_cast<std::int16_t>(40000), 0x40, 0x9C},
                                           PortCase{static_cast<std::int16_t>(65535), 0xFF, 0xFF},
                                           PortCase{8080, 0x90, 0x1F}, PortCase{0, 0, 0}));

// One switch byte and four texts of 24 bytes each: 1 + 4 * 24 = 97.
TEST(LocalEthRecord, CarriesSwitchAddressesAndMac)
{
    const auto r = vyr::makeLocalEthParam({1, 0xC0A8010Au, 0xFFFFFF00u, 0xC0A80101u, "00:11:22:33:44:55"});
    EXPECT_EQ(bytesOf(r), Image(97)
                              .u8(0, 1)
                              .text(1, "192.168.1.10")
                              .text(25, "255.255.255.0")
                              .text(49, "192.168.1.1")
                              .text(73, "00:11:22:33:44:55")
                              .bytes);
}

TEST(LocalEthRecord, MacOf30CharactersKeeps23AndLeavesTheOtherFieldsAlone)
{
    const std::string mac = "0123456789abcdefghijABCDEFGHIJ";
    ASSERT_EQ(mac.size(), 30u);
    const auto r = vyr::makeLocalEthParam({0, 0xFFFFFFFFu, 0, 0x01020304u, mac});
    EXPECT_EQ(bytesOf(r), Image(97)
                              .text(1, "255.255.255.255")
                              .text(25, "0.0.0.0")
                              .text(49, "1.2.3.4")
                              .text(73, mac.substr(0, 23))
                              .bytes);
}

// The three codes and the switch go to bytes 4 to 7, and the first four bytes stay zero. The texts
// start at 8 and 40; everything behind them, up to 168, must be zero.
TEST(WifiRecord, CarriesCodesSwitchAndTextsButNeverThePresence)
{
    const auto r = vyr::makeWifiParam({3, 2, 1, 1, "fleet-net", "s3cret"});
    EXPECT_EQ(bytesOf(r), Image(168)
                              .u32(0, 0)
                              .u8(4, 3)
                              .u8(5, 2)
                              .u8(6, 1)
                              .u8(7, 1)
                              .text(8, "fleet-net")
                              .text(40, "s3cret")
                              .bytes);
}

// Each list code is a single byte, so -1 becomes FF. The texts keep 31 characters and a zero, so
// the first cannot reach the second at 40.
TEST(WifiRecord, UnchosenListsAreAllOnesAndLongTextsAreCut)
{
    const auto r = vyr::makeWifiParam({-1, -1, -1, 0, std::string(40, 'S'), std::string(40, 'W')});
    EXPECT_EQ(bytesOf(r), Image(168)
                              .u8(4, 0xFF)
                              .u8(5, 0xFF)
                              .u8(6, 0xFF)
                              .text(8, std::string(31, 'S'))
                              .text(40, std::string(31, 'W'))
                              .bytes);
}

// The builder only narrows the codes to a byte: 300 is 0x12C and leaves 0x2C, 44. Any check of the
// range has to happen before it.
TEST(WifiRecord, CodesOutsideTheListsAreStoredUnchecked)
{
    const auto r = vyr::makeWifiParam({7, 300, 2, 1, "", ""});
    const Bytes b = bytesOf(r);
    EXPECT_EQ(b[4], 7);
    EXPECT_EQ(b[5], 300 & 0xFF);
    EXPECT_EQ(b[6], 2);
}

// One type byte, then texts of 32, 24, 36 and 36 bytes, which gives the offsets 1, 33, 57 and 93
// and the size 129.
TEST(MobileNetRecord, CarriesTypeAndFourTexts)
{
    const auto r = vyr::makeMobileNetParam({1, "ctnet", "#777", "pold", "pold"});
    EXPECT_EQ(bytesOf(r),
              Image(129).u8(0, 1).text(1, "ctnet").text(33, "#777").text(57, "pold").text(93, "pold").bytes);
}

// One 50-character text goes into all four fields, so a cut made with a neighbour's width would
// show. Each keeps one character less than its field, for the zero.
TEST(MobileNetRecord, UnchosenTypeIsFFAndEachTextIsCutToItsOwnWidth)
{
    const std::string l(50, 'x');
    const auto r = vyr::makeMobileNetParam({-1, l, l, l, l});
    EXPECT_EQ(bytesOf(r), Image(129)
                              .u8(0, 0xFF)
                              .text(1, l.substr(0, 31))
                              .text(33, l.substr(0, 23))
                              .text(57, l.substr(0, 35))
                              .text(93, l.substr(0, 35))
                              .bytes);
}

TEST(OsdRecord, SwitchesGoInTheOrderDevIdChnNameTimeGpsPlate)
{
    // Each pattern sets exactly one switch, so a swapped pair shows.
    EXPECT_EQ(bytesOf(vyr::makeOsdParam({1, 0, 0, 0, 0})), (Bytes{1, 0, 0, 0, 0}));
    EXPECT_EQ(bytesOf(vyr::makeOsdParam({0, 1, 0, 0, 0})), (Bytes{0, 1, 0, 0, 0}));
    EXPECT_EQ(bytesOf(vyr::makeOsdParam({0, 0, 1, 0, 0})), (Bytes{0, 0, 1, 0, 0}));
    EXPECT_EQ(bytesOf(vyr::makeOsdParam({0, 0, 0, 1, 0})), (Bytes{0, 0, 0, 1, 0}));
    EXPECT_EQ(bytesOf(vyr::makeOsdParam({0, 0, 0, 0, 1})), (Bytes{0, 0, 0, 0, 1}));
}

// The mode takes one byte only: -1 gives a single FF and leaves the three bytes after it zero.
TEST(NetModeRecord, ModeFirstThenThreeZerosThenEnable808)
{
    EXPECT_EQ(bytesOf(vyr::makeNetModeParam({3, 1})), (Bytes{3, 0, 0, 0, 1}));
    EXPECT_EQ(bytesOf(vyr::makeNetModeParam({-1, 0})), (Bytes{0xFF, 0, 0, 0, 0}));
}

TEST(SyncTimeRecord, LocalTimeTextFollowedBy109Zeros)
{
    std::tm local{};
    local.tm_year = 2017 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 8;
    local.tm_min = 4;
    local.tm_sec = 9;
    // A negative value lets mktime find out itself whether daylight saving time applies on that
    // day.
    local.tm_isdst = -1;
    // The time is built from local parts and must come back as local text, so the expected string
    // does not depend on the machine's time zone. Months count from 0, so 2 is March.
    const std::time_t when = std::mktime(&local);
    ASSERT_NE(when, static_cast<std::time_t>(-1));

    EXPECT_EQ(vyr::syncTimeText(when), "2017-03-05 08:04:09");
    // The text has 19 characters and the record 128 bytes, which leaves 109 zeros.
    EXPECT_EQ(bytesOf(vyr::makeSyncTimeParam(when)), Image(128).text(0, "2017-03-05 08:04:09").bytes);
}

struct HeaderCase {
    const char* deviceNoText;
    std::int32_t iNo;
};

class ConfigHeader : public ::testing::TestWithParam<HeaderCase> {};

// Checks the header for a command with a payload. The 8 is written as a number so that a
// renumbered CFG_SYNC_TIME fails here.
TEST_P(ConfigHeader, DeviceNumberIsTheTextReadAsDecimal)
{
    SyncTimeParam payload{};
    const DevConfigCmd h = vyr::makeConfigCmd(GetParam().deviceNoText, CFG_SYNC_TIME, &payload);
    EXPECT_EQ(h.iNo, GetParam().iNo);
    EXPECT_EQ(h.iCmdType, 8);
    // The header keeps the address and makes no copy, so the payload has to live as long as the
    // header is in use.
    EXPECT_EQ(h.pParam, &payload);
}

// Reading skips leading spaces, takes a sign and stops at the first character that is no digit:
// "12abc" gives 12. A text without a leading number gives 0 and no error.
INSTANTIATE_TEST_SUITE_P(Texts, ConfigHeader,
                         ::testing::Values(HeaderCase{"12abc", 12}, HeaderCase{"", 0}, HeaderCase{"abc", 0},
                                           HeaderCase{"  42", 42}, HeaderCase{"-3", -3},
                                           HeaderCase{"127", 127}));

// A payload is passed on purpose: for this command the builder must drop it and store null.
TEST(ConfigHeader, ResetAllHasNoPayload)
{
    int notAPayload = 0;
    const DevConfigCmd h = vyr::makeConfigCmd("5", CFG_RESET_ALL, &notAPayload);
    EXPECT_EQ(h.iNo, 5);
    EXPECT_EQ(h.iCmdType, 9);
    EXPECT_EQ(h.pParam, nullptr);
}

class CustomCommand : public ::testing::Test {
protected:
    // 40 KiB: on the heap, and dirtied first so a missing clear shows.
    std::unique_ptr<DevCustomCmd> cmd = std::make_unique<DevCustomCmd>();
    void SetUp() override { std::memset(cmd.get(), 'X', sizeof *cmd); }
};

// The area has 20480 bytes, so 20479 characters leave index 20479 for the zero. The reply area
// must be cleared too, or old bytes could be taken for an answer.
TEST_F(CustomCommand, RequestOfExactly20479BytesFillsAllButTheLastByte)
{
    const std::string request(20479, 'q');
    vyr::fillCustomCmd(*cmd, "3", request);
    EXPECT_EQ(cmd->iNo, 3);
    EXPECT_EQ(std::memcmp(cmd->szRequest, request.data(), 20479), 0);
    EXPECT_EQ(cmd->szRequest[20479], 0);
    EXPECT_EQ(bytesOf(cmd->szReply), Bytes(20480, 0));
}

// The "T" of "TAIL" would land on index 20479, where the zero belongs.
TEST_F(CustomCommand, LongerRequestIsCutTo20479Bytes)
{
    std::string request(20479, 'q');
    request += "TAIL";
    vyr::fillCustomCmd(*cmd, "12abc", request);
    EXPECT_EQ(cmd->iNo, 12);
    EXPECT_EQ(std::memcmp(cmd->szRequest, request.data(), 20479), 0);
    EXPECT_EQ(cmd->szRequest[20479], 0);
    EXPECT_EQ(bytesOf(cmd->szReply), Bytes(20480, 0));
}

// The whole area is compared, so an X left behind the request would show. The empty device number
// gives 0.
TEST_F(CustomCommand, ShortRequestKeepsLineBreaksAndZerosTheRestOfTheArea)
{
    const std::string request = "<VariCfgSec Action=\"DEVICE_QUERY\">\r\n<stVersion></VariCfgSec>";
    vyr::fillCustomCmd(*cmd, "", request);
    EXPECT_EQ(cmd->iNo, 0);
    Image expected(20480);
    expected.text(0, request);
    EXPECT_EQ(bytesOf(cmd->szRequest), expected.bytes);
    EXPECT_EQ(bytesOf(cmd->szReply), Bytes(20480, 0));
}

TEST_F(CustomCommand, ReplyIsReadToItsFirstZeroAndNeverPastTheArea)
{
    std::memset(cmd->szReply, 0, sizeof cmd->szReply);
    // The length 7 is given because the literal holds a zero in the middle; the four letters after
    // it must not appear in the text.
    std::memcpy(cmd->szReply, "OK\0junk", 7);
    EXPECT_EQ(vyr::customReplyText(*cmd), "OK");

    std::memset(cmd->szReply, 'r', sizeof cmd->szReply); // no zero at all
    // With no zero to stop at, the reader has to stop at the area's 20480 bytes; a plain string
    // read would run on beyond the structure's end.
    EXPECT_EQ(vyr::customReplyText(*cmd), std::string(20480, 'r'));
}

} // namespace
