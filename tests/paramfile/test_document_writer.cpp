/*
 * Compares the text printDocument makes from a StagedValues with the exact bytes expected. The
 * stage flags choose which sections appear, and the other fields fill their attributes. Most tests
 * start from everythingStaged, then switch flags off or change values; printedAttribute picks a
 * single value out of the result where the rest does not matter. The parameterized suites cover
 * cutting long texts, escaping, and the masked copy that hides passwords.
 */
#include "document_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using vyr::paramfile::Passwords;
using vyr::paramfile::printDocument;
using vyr::paramfile::StagedValues;

constexpr char kDeclaration[] = R"(<?xml version="1.0" encoding="UTF-8" ?>)";

std::uint32_t ip(unsigned a, unsigned b, unsigned c, unsigned d)
{
    return a << 24 | b << 16 | c << 8 | d;
}

StagedValues everythingStaged()
{
    StagedValues v;
    v.stageBase = v.stageCms = v.stageEth0 = v.stageWifi = v.stageMobile = v.stageOsd = v.stageNetMode = true;
    v.devNo = "1001";
    v.timeZone = 20;
    v.carPlate = "AB1234";
    v.cmsIp = ip(192, 168, 1, 100);
    v.port = 6608;
    v.localIp = ip(192, 168, 1, 50);
    v.mask = ip(255, 255, 255, 0);
    v.gateway = ip(192, 168, 1, 1);
    v.mac = "00:11:22:33:44:55";
    // Differs from wifiDhcp below on purpose or not, the effect is useful: both print as
    // ucFD_DhcpEnableFlag, so a mix-up of the two sections would show.
    v.localDhcp = true;
    v.netMode = 2;
    v.enable808 = true;
    v.workMode = 1;
    v.ssid = "depot";
    v.wifiPasswd = "secret";
    v.authMode = 2;
    v.cryptType = 1;
    v.wifiDhcp = false;
    // Prints as ucFD_NetType in stMobileGNet, while netMode prints under the same attribute name
    // in stNetWorkMode. The values 0 and 2 keep them apart.
    v.netType = 0;
    v.apn = "cmnet";
    v.phoneNo = "*99#";
    v.userName = "card";
    v.userPasswd = "pw";
    // Only three of the five stOSD attributes are switched on here; the channel name and GPS ones
    // are expected as 0.
    v.osdDevId = true;
    v.osdTime = true;
    v.osdPlate = true;
    return v;
}

// The value text of `attribute` as printed, quotes included.
std::string printedAttribute(const std::string& document, const std::string& attribute)
{
    // The blank before and the equals sign after make the whole name match, not the tail of a
    // longer one. The first match in the document wins, which matters for names that occur in two
    // sections, such as ucFD_NetType.
    const std::size_t at = document.find(" " + attribute + "=");
    if (at == std::string::npos)
        return "<missing>";
    // Skips the blank, the name and the equals sign to reach the opening quote: for uiFD_IP that
    // is 7 + 2 = 9 places after the blank.
    const std::size_t open = at + attribute.size() + 2;
    // Searches for the same quote character that opened the value, because a text holding double
    // quotes is printed between single ones. Quotes within the value are printed as entities, so
    // the next match is the closing one.
    const std::size_t close = document.find(document[open], open + 1);
    return document.substr(open, close - open + 1);
}

TEST(DocumentWriter, NothingStagedGivesTheEmptyRootIn53Bytes)
{
    const std::string doc = printDocument(StagedValues{});
    EXPECT_EQ(doc, R"(<?xml version="1.0" encoding="UTF-8" ?><VariCfgSec />)");
    // The declaration takes 39 bytes and the empty root 14, with no line break between or after
    // them.
    EXPECT_EQ(doc.size(), 53u);
}

TEST(DocumentWriter, BaseCmsAndWifiStagedPrintsExactlyTheseBytes)
{
    StagedValues v = everythingStaged();
    v.stageEth0 = v.stageMobile = v.stageOsd = v.stageNetMode = false;
    // An empty text still prints its attribute, as strFD_Passwd="", rather than dropping it.
    v.wifiPasswd.clear();
    const std::string expected =
        std::string(kDeclaration) + "<VariCfgSec>" +
        R"(<stBaseInfo strFD_DeviceNo="1001" ucFD_TimeZone="20" />)" +
        R"(<stCarInfo strFD_LicensePlate="AB1234" />)" +
        R"(<stCMS ucFD_AddressType="0" uiFD_IP="192.168.1.100" usFD_Port="6608" />)" +
        R"(<stWifi ucFD_WorkMode="1" strFD_SSID="depot" strFD_Passwd="" ucFD_AuthMode="2" ucFD_CryptType="1" ucFD_DhcpEnableFlag="0" />)" +
        "</VariCfgSec>";
    EXPECT_EQ(printDocument(v), expected);
}

TEST(DocumentWriter, AllSevenStagedGiveEightSectionsAnd29AttributesInTheFixedOrder)
{
    // There are eight sections for seven flags because stageBase brings both stBaseInfo and
    // stCarInfo. The order is part of the comparison, so moving a section in the writer fails
    // here.
    const std::string expected =
        std::string(kDeclaration) + "<VariCfgSec>" +
        R"(<stBaseInfo strFD_DeviceNo="1001" ucFD_TimeZone="20" />)" +
        R"(<stCarInfo strFD_LicensePlate="AB1234" />)" +
        R"(<stCMS ucFD_AddressType="0" uiFD_IP="192.168.1.100" usFD_Port="6608" />)" +
        R"(<stLocalEth0 uiFD_LocalIp="192.168.1.50" uiFD_NetMask="255.255.255.0" uiFD_GateWay="192.168.1.1" strFD_Mac="00:11:22:33:44:55" ucFD_DhcpEnableFlag="1" />)" +
        R"(<stNetWorkMode ucFD_NetType="2" ucFD_EnableHR808="1" />)" +
        R"(<stWifi ucFD_WorkMode="1" strFD_SSID="depot" strFD_Passwd="secret" ucFD_AuthMode="2" ucFD_CryptType="1" ucFD_DhcpEnableFlag="0" />)" +
        R"(<stMobileGNet ucFD_NetType="0" strFD_Apn="cmnet" strFD_PhoneNo="*99#" strFD_UserName="card" strFD_UserPasswd="pw" />)" +
        R"(<stOSD ucFD_DeviceNoEnable="1" ucFD_ChnNameEnable="0" ucFD_TimeEnable="1" ucFD_GPSEnable="0" ucFD_LPlateEnable="1" />)" +
        "</VariCfgSec>";
    const std::string doc = printDocument(everythingStaged());
    EXPECT_EQ(doc, expected);
    // By section the attributes are 2 + 1 + 3 + 5 + 2 + 6 + 5 + 5 = 29. No value in
    // everythingStaged may contain an equals sign, or this count goes wrong.
    EXPECT_EQ(std::count(doc.begin(), doc.end(), '='), 29 + 2); // two in the declaration
}

TEST(DocumentWriter, BaseAndOsdStagedWriteBaseCarAndOsdOnly)
{
    StagedValues v = everythingStaged();
    v.stageCms = v.stageEth0 = v.stageWifi = v.stageMobile = v.stageNetMode = false;
    const std::string doc = printDocument(v);
    const std::size_t base = doc.find("<stBaseInfo "), car = doc.find("<stCarInfo "),
                      osd = doc.find("<stOSD ");
    // Only osd needs this check. A section that is not found gives npos, the largest value, so a
    // missing base or car fails one of the comparisons below, but a missing osd would pass them.
    ASSERT_NE(osd, std::string::npos);
    EXPECT_LT(base, car);
    EXPECT_LT(car, osd);
    EXPECT_EQ(std::count(doc.begin(), doc.end(), '<'),
              2 + 3 + 1); // declaration, root start and end, 3 sections
}

TEST(DocumentWriter, ValueFormsForNoSelectionBlankAddressAndNegativePort)
{
    StagedValues v;
    v.stageCms = v.stageWifi = true;
    v.port = -25536; // a port of 40000 held in 16 bits
    const std::string doc = printDocument(v);
    EXPECT_EQ(printedAttribute(doc, "uiFD_IP"), "\"0.0.0.0\"");
    // The number is printed with its sign as held: 40000 - 65536 = -25536. It is not turned back
    // into 40000.
    EXPECT_EQ(printedAttribute(doc, "usFD_Port"), "\"-25536\"");
    EXPECT_EQ(printedAttribute(doc, "ucFD_WorkMode"), "\"-1\"");
    EXPECT_EQ(printedAttribute(doc, "ucFD_CryptType"), "\"-1\"");
    EXPECT_EQ(printedAttribute(doc, "ucFD_AddressType"), "\"0\"");
}

TEST(DocumentWriter, TextsAreCutTo31BytesButTheDeviceNumberIsWrittenWhole)
{
    // The lengths lie around the limit: 31 bytes stay whole, 32 lose one and 40 lose nine, while
    // the 40 digits of the device number all remain.
    StagedValues v;
    v.stageBase = v.stageWifi = true;
    v.devNo = std::string(40, '7');
    v.wifiPasswd = std::string(40, 'p');
    v.ssid = std::string(31, 's');
    v.carPlate = std::string(32, 'c');
    const std::string doc = printDocument(v);
    EXPECT_EQ(printedAttribute(doc, "strFD_DeviceNo"), "\"" + std::string(40, '7') + "\"");
    EXPECT_EQ(printedAttribute(doc, "strFD_Passwd"), "\"" + std::string(31, 'p') + "\"");
    EXPECT_EQ(printedAttribute(doc, "strFD_SSID"), "\"" + std::string(31, 's') + "\"");
    EXPECT_EQ(printedAttribute(doc, "strFD_LicensePlate"), "\"" + std::string(31, 'c') + "\"");
}

// The cut counts bytes but never splits a character: the file stays UTF-8.
struct CutCase {
    const char* name;
    std::string plate;
    std::string written;
};

std::string repeated(const char* text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

class PlateCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(PlateCut, KeepsTheLastWholeCharacterThatFits)
{
    StagedValues v;
    v.stageBase = true;
    v.carPlate = GetParam().plate;
    // The length of what is written may fall below 31 bytes, so each case spells out the expected
    // text instead of a count.
    EXPECT_EQ(printedAttribute(printDocument(v), "strFD_LicensePlate"), "\"" + GetParam().written + "\"");
}

// In twoByte, 1 + 15 * 2 = 31 bytes fit exactly and the sixteenth character is dropped. In
// fourByte the last character would fill bytes 30 to 33, so it goes as a whole and only 29 bytes
// remain.
INSTANTIATE_TEST_SUITE_P(
    Plates, PlateCut,
    ::testing::Values(
        // 11 three-byte characters are 33 bytes: 10 fit.
        CutCase{"chinese11", repeated("\xE4\xB8\xAD", 11), repeated("\xE4\xB8\xAD", 10)},
        CutCase{"chinese16", repeated("\xE4\xB8\xAD", 16), repeated("\xE4\xB8\xAD", 10)},
        // A character ending exactly at byte 31 stays.
        CutCase{"endsAt31", "A" + repeated("\xE4\xB8\xAD", 10) + "B", "A" + repeated("\xE4\xB8\xAD", 10)},
        CutCase{"twoByte", "a" + repeated("\xC3\xA9", 16), "a" + repeated("\xC3\xA9", 15)},
        CutCase{"fourByte", repeated("x", 29) + "\xF0\x9F\x9A\x97", repeated("x", 29)},
        CutCase{"ascii", std::string(32, 'c'), std::string(31, 'c')},
        // Bytes that are no UTF-8 character are cut as bytes.
        CutCase{"notUtf8", std::string(40, '\xFF'), std::string(31, '\xFF')}),
    [](const auto& info) { return std::string(info.param.name); });

// How a plate value is printed, quotes included.
struct EscapeCase {
    const char* typed;
    // Includes the quotes because their kind depends on the text: single ones when the typed value
    // holds a double quote.
    const char* printed;
};

class DocumentEscaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(DocumentEscaping, PlateIsPrintedAsTinyXmlEscapesIt)
{
    StagedValues v;
    v.stageBase = true;
    v.carPlate = GetParam().typed;
    EXPECT_EQ(printedAttribute(printDocument(v), "strFD_LicensePlate"), GetParam().printed);
}

// Control characters, the tab among them, become two-digit hexadecimal references in capitals,
// such as &#x1F;. An ampersand is escaped even where it starts a reference, so reading the file
// gives back the typed characters and not an A.
INSTANTIATE_TEST_SUITE_P(
    Values, DocumentEscaping,
    ::testing::Values(EscapeCase{"A&B", "\"A&amp;B\""},
                      // A typed character reference is kept as typed, not passed through.
                      EscapeCase{"&#x41;", "\"&amp;#x41;\""}, EscapeCase{"<tag>", "\"&lt;tag&gt;\""},
                      EscapeCase{"say \"hi\"", "'say &quot;hi&quot;'"}, EscapeCase{"it's", "\"it&apos;s\""},
                      EscapeCase{"a\x01z\x1f\t", "\"a&#x01;z&#x1F;&#x09;\""},
                      // Bytes of 0x80 and above go out unchanged, under the UTF-8 declaration.
                      EscapeCase{"\xC3\xA9\xB2\xE2\xFF", "\"\xC3\xA9\xB2\xE2\xFF\""}));

TEST(DocumentWriter, MaskedCopyHidesOnlyTheTwoPasswords)
{
    StagedValues v = everythingStaged();
    v.wifiPasswd = "wifi-secret";
    v.userPasswd = "dial-secret";
    const std::string file = printDocument(v);
    const std::string shown = printDocument(v, Passwords::Masked);

    EXPECT_NE(file.find("wifi-secret"), std::string::npos);
    EXPECT_NE(file.find("dial-secret"), std::string::npos);
    // Both passwords end in "secret" and no other staged value contains it, so one search covers
    // the two.
    EXPECT_EQ(shown.find("secret"), std::string::npos);
    // The mask is six stars for an 11-character password, so it does not show the length.
    EXPECT_EQ(printedAttribute(shown, "strFD_Passwd"), "\"******\"");
    EXPECT_EQ(printedAttribute(shown, "strFD_UserPasswd"), "\"******\"");

    StagedValues maskedByHand = v;
    maskedByHand.wifiPasswd = maskedByHand.userPasswd = "******";
    // Putting the stars in by hand and printing normally must give the same bytes, which proves
    // that masking changes nothing outside the two passwords.
    EXPECT_EQ(shown, printDocument(maskedByHand));
}

// An empty password has nothing to hide: the masked copy shows it empty, as the
// file holds it, so the line tells an empty password from a set one.
struct MaskCase {
    const char* wifi;
    const char* dial;
    // Expected values include the quotes, as printedAttribute returns them.
    const char* shownWifi;
    const char* shownDial;
};

class MaskedCopy : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskedCopy, MasksOnlyAPasswordThatIsSet)
{
    StagedValues v = everythingStaged();
    v.wifiPasswd = GetParam().wifi;
    v.userPasswd = GetParam().dial;
    const std::string shown = printDocument(v, Passwords::Masked);
    EXPECT_EQ(printedAttribute(shown, "strFD_Passwd"), GetParam().shownWifi);
    EXPECT_EQ(printedAttribute(shown, "strFD_UserPasswd"), GetParam().shownDial);
}

// The two passwords are masked independently, so either may be empty while the other shows stars.
// A single blank counts as set, and one letter gives the same six stars as a long password.
INSTANTIATE_TEST_SUITE_P(Passwords, MaskedCopy,
                         ::testing::Values(MaskCase{"", "", "\"\"", "\"\""},
                                           MaskCase{"w", "", "\"******\"", "\"\""},
                                           MaskCase{"", "d", "\"\"", "\"******\""},
                                           MaskCase{" ", "dial-secret", "\"******\"", "\"******\""}));

} // namespace
