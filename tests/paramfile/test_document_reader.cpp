/*
 * Checks importDocument by what it asks of its target, together with the UTF-8 and section name
 * helpers. The table-driven tests compare the recorded calls in order, and refused documents must
 * cause no call at all. The round-trip test prints staged fields, loads them into a target that
 * keeps them as the editor does, and compares the two. Other tests load documents laid out
 * differently, cut short or holding bytes that are not UTF-8, where the sections that follow the
 * odd bytes still have to arrive.
 */
#include "document_reader.h"
#include "document_writer.h"
#include "recording_target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vyr::paramfile;
using vyr::paramfile::test::FieldsTarget;
using vyr::paramfile::test::RecordingTarget;

// The sections go in as they are, without escaping, so a case writes its entities and broken
// markup itself.
std::string doc(const std::string& sections)
{
    return R"(<?xml version="1.0" encoding="UTF-8" ?><VariCfgSec>)" + sections + "</VariCfgSec>";
}

// One document and the full list of calls it must cause. An empty list means that the document is
// accepted but changes nothing.
struct ImportCase {
    // Also becomes the test's name in the output, so it has to be unique in its table and made of
    // letters, digits or underscores.
    const char* name;
    std::string sections;
    std::vector<std::string> calls; // what the target is asked, in order
};

class ImportCases : public ::testing::TestWithParam<ImportCase> {};

// For the cipher cases: reading ucFD_CryptType first sends the cipher list for the authentication
// seen so far in the same element, then selects the index. Modes 1 and 2 give TKIP and AES, none
// seen yet gives ASCII and HEX, and mode 5 drops both calls. Attribute order therefore matters,
// and a second stWifi element starts again without a mode.
TEST_P(ImportCases, TargetIsAskedExactlyThis)
{
    RecordingTarget target;
    // Applied is also expected when no section or attribute is taken, so the result alone does not
    // tell whether anything changed.
    ASSERT_EQ(importDocument(doc(GetParam().sections), target), ReadResult::Applied);
    // Whole lists are compared, so an extra call or a changed order fails as well as a missing
    // one.
    EXPECT_EQ(target.calls, GetParam().calls);
}

// 45 bytes, to show that the reader does not shorten a text; the writer does cut some values, as
// the SSID test below shows.
const std::string kLongPlate(45, 'L');

// Numbers are read as decimals that stop at the first other character and are held at the 32-bit
// limits. The port then keeps the low 16 bits as a signed value: 40000 - 65536 = -25536 and 70000
// - 65536 = 4464. 99999999999 is held at 0x7FFFFFFF, whose low half 0xFFFF is -1, and -99999999999
// at 0x80000000, whose low half is 0. For the network mode, -1 and 7 fall back to 2, but "x" reads
// as 0, which is in range.
INSTANTIATE_TEST_SUITE_P(
    Part, ImportCases,
    ::testing::Values(
        ImportCase{
            "EveryReaderInDocumentOrder",
            R"(<stBaseInfo strFD_DeviceNo="1001" ucFD_TimeZone="20" />)"
            R"(<stCarInfo strFD_LicensePlate="AB1234" />)"
            R"(<stCMS ucFD_AddressType="0" uiFD_IP="192.168.1.100" usFD_Port="6608" />)"
            R"(<stLocalEth0 uiFD_LocalIp="10.0.0.2" uiFD_NetMask="255.0.0.0" uiFD_GateWay="10.0.0.1" strFD_Mac="m" ucFD_DhcpEnableFlag="1" />)"
            R"(<stNetWorkMode ucFD_NetType="3" ucFD_EnableHR808="1" />)"
            R"(<stWifi ucFD_WorkMode="1" strFD_SSID="depot" strFD_Passwd="pw" ucFD_AuthMode="1" ucFD_CryptType="0" ucFD_DhcpEnableFlag="1" />)"
            R"(<stMobileGNet ucFD_NetType="1" strFD_Apn="a" strFD_PhoneNo="p" strFD_UserName="u" strFD_UserPasswd="s" />)"
            R"(<stOSD ucFD_DeviceNoEnable="1" ucFD_ChnNameEnable="0" ucFD_TimeEnable="1" ucFD_GPSEnable="0" ucFD_LPlateEnable="1" />)",
            {"text DevNo=1001",
             "select TimeZone 20",
             "text CarPlate=AB1234",
             "address CmsIp 0xC0A80164",
             "port 6608",
             "address LocalIp 0x0A000002",
             "address Mask 0xFF000000",
             "address Gateway 0x0A000001",
             "text Mac=m",
             "select NetMode 3",
             "check 1037 1",
             "select WorkMode 1",
             "text Ssid=depot",
             "text WifiPasswd=pw",
             "select AuthMode 1",
             "ciphers TKIP AES",
             "select CryptType 0",
             "check 1031 1",
             "select NetType 1",
             "text Apn=a",
             "text PhoneNo=p",
             "text UserName=u",
             "text UserPasswd=s",
             "check 1056 1",
             "check 1052 0",
             "check 1055 1",
             "check 1054 0",
             "check 1053 1"}},
        ImportCase{
            "KnownSkippedSectionChangesNothing", R"(<stPtt ucFD_NetType="1" strFD_DeviceNo="9" />)", {}},
        ImportCase{
            "AllKnownSkippedSectionsAndUnknownOnes",
            R"(<stUserSec a="1"/><stTTCMS/><stPttDcn/><stMainStream/><stSubStream/><stVersion/><stbaseinfo strFD_DeviceNo="9"/>)",
            {}},
        ImportCase{
            "KnownSkippedAttributes",
            R"(<stCarInfo strFD_CompanyName="ACME" /><stCMS ucFD_AddressType="1" strFD_Domain="x.example" />)"
            R"(<stLocalEth0 ucFD_DhcpEnableFlag="1" />)",
            {}},
        ImportCase{"NamesAreCaseSensitive",
                   R"(<stBaseInfo STRFD_DeviceNo="9" strfd_deviceno="9" ucFD_Timezone="3" />)",
                   {}},
        ImportCase{
            "NetModeOutOfRangeFallsBackToBoth",
            R"(<stNetWorkMode ucFD_NetType="-1" /><stNetWorkMode ucFD_NetType="7" /><stNetWorkMode ucFD_NetType="x" />)",
            {"select NetMode 2", "select NetMode 2", "select NetMode 0"}},
        ImportCase{"CellularTypeOutOfRangeIsPassedAsIs",
                   R"(<stMobileGNet ucFD_NetType="-1" /><stMobileGNet ucFD_NetType="7" />)",
                   {"select NetType -1", "select NetType 7"}},
        ImportCase{
            "FlagIsTickedOnlyAboveZero",
            R"(<stNetWorkMode ucFD_EnableHR808="2" /><stNetWorkMode ucFD_EnableHR808="-1" />)"
            R"(<stNetWorkMode ucFD_EnableHR808="0" /><stNetWorkMode ucFD_EnableHR808="" />)"
            R"(<stNetWorkMode ucFD_EnableHR808="x" /><stNetWorkMode ucFD_EnableHR808=" +1x" />)",
            {"check 1037 1", "check 1037 0", "check 1037 0", "check 1037 0", "check 1037 0", "check 1037 1"}},
        ImportCase{"PortKeepsTheLow16Bits",
                   R"(<stCMS usFD_Port="40000" /><stCMS usFD_Port="70000" /><stCMS usFD_Port="-1" />)"
                   R"(<stCMS usFD_Port="99999999999" /><stCMS usFD_Port="-99999999999" />)",
                   {"port -25536", "port 4464", "port -1", "port -1", "port 0"}},
        ImportCase{"AddressTextTheConversionRejectsIsAllOnes",
                   R"(<stCMS uiFD_IP="abc" /><stCMS uiFD_IP="" /><stCMS uiFD_IP="1.2.3.4" />)",
                   {"address CmsIp 0xFFFFFFFF", "address CmsIp 0xFFFFFFFF", "address CmsIp 0x01020304"}},
        ImportCase{"CipherIsRebuiltForTheAuthenticationSetBefore",
                   R"(<stWifi ucFD_AuthMode="2" ucFD_CryptType="1" />)",
                   {"select AuthMode 2", "ciphers TKIP AES", "select CryptType 1"}},
        ImportCase{"CipherBeforeAnyAuthenticationCountsAsWep",
                   R"(<stWifi ucFD_CryptType="1" ucFD_AuthMode="2" />)",
                   {"ciphers ASCII HEX", "select CryptType 1", "select AuthMode 2"}},
        ImportCase{"RememberedModeStartsAgainInEachElement",
                   R"(<stWifi ucFD_AuthMode="1" /><stWifi ucFD_CryptType="0" />)",
                   {"select AuthMode 1", "ciphers ASCII HEX", "select CryptType 0"}},
        ImportCase{"UnknownAuthenticationLeavesTheCipherListAlone",
                   R"(<stWifi ucFD_AuthMode="5" ucFD_CryptType="1" />)",
                   {"select AuthMode 5"}},
        ImportCase{"TwoCmsSectionsApplyInOrder",
                   R"(<stCMS uiFD_IP="1.1.1.1" usFD_Port="1" /><stCMS uiFD_IP="2.2.2.2" usFD_Port="2" />)",
                   {"address CmsIp 0x01010101", "port 1", "address CmsIp 0x02020202", "port 2"}},
        ImportCase{"LongTextsAreTakenWhole",
                   R"(<stCarInfo strFD_LicensePlate=")" + kLongPlate + R"(" />)",
                   {"text CarPlate=" + kLongPlate}},
        ImportCase{"EntitiesAreDecoded",
                   R"(<stCarInfo strFD_LicensePlate="A&amp;B&#x43;&#68;&lt;&apos;&quot;" />)",
                   {"text CarPlate=A&BCD<'\""}},
        ImportCase{"ValueStopsAtADecodedZeroByte",
                   R"(<stCarInfo strFD_LicensePlate="ab&#x0;cd" />)",
                   {"text CarPlate=ab"}},
        ImportCase{
            "DecimalsReadLikeTheRuntime",
            R"(<stBaseInfo ucFD_TimeZone="  12abc" /><stBaseInfo ucFD_TimeZone="+7" /><stBaseInfo ucFD_TimeZone="99999999999" />)",
            {"select TimeZone 12", "select TimeZone 7", "select TimeZone 2147483647"}},
        ImportCase{"DeeperElementsAndTextAreIgnored",
                   R"(text<stBaseInfo strFD_DeviceNo="5"><stCMS usFD_Port="1"/>inner</stBaseInfo><!-- c -->)",
                   {"text DevNo=5"}}),
    [](const ::testing::TestParamInfo<ImportCase>& info) { return std::string(info.param.name); });

TEST(DocumentReader, UnfinishedDocumentAppliesWhatTheParserDelivered)
{
    RecordingTarget target;
    // The text ends inside an attribute name of stOSD. That section was never completed, so it
    // gives no call, while the two before it count.
    const std::string text =
        R"(<VariCfgSec><stBaseInfo strFD_DeviceNo="7" /><stCMS usFD_Port="9" /><stOSD ucFD_Ti)";
    // A cut file is not refused as long as a section was delivered, so callers can't take Applied
    // as proof that the file was complete.
    EXPECT_EQ(importDocument(text, target), ReadResult::Applied);
    EXPECT_EQ(target.calls, (std::vector<std::string>{"text DevNo=7", "port 9"}));
}

TEST(DocumentReader, RootIsTheFirstTopLevelVariCfgSec)
{
    RecordingTarget target;
    // Port 1 sits in a root nested inside another element and port 3 in a second root, so both are
    // passed over; port 2 is in the first root at the top level.
    const std::string text = R"(<!-- x --><other><VariCfgSec><stCMS usFD_Port="1"/></VariCfgSec></other>)"
                             R"(<VariCfgSec><stCMS usFD_Port="2"/></VariCfgSec>)"
                             R"(<VariCfgSec><stCMS usFD_Port="3"/></VariCfgSec>)";
    EXPECT_EQ(importDocument(text, target), ReadResult::Applied);
    EXPECT_EQ(target.calls, (std::vector<std::string>{"port 2"}));
}

struct RefusedCase {
    const char* name;
    std::string text;
};

class RefusedDocuments : public ::testing::TestWithParam<RefusedCase> {};

// The target must be untouched on a refusal, so a caller can report the error without having to
// restore any field.
TEST_P(RefusedDocuments, AreAFormatErrorThatChangesNothing)
{
    RecordingTarget target;
    EXPECT_EQ(importDocument(GetParam().text, target), ReadResult::FormatError);
    EXPECT_TRUE(target.calls.empty());
}

// A root counts only if it has at least one element inside. Blank text, comments and CDATA are not
// elements, even when they contain something that looks like a section, so those rows are refused
// although they are well-formed. In the zero byte row the text is joined from parts to keep the
// zero, and the root behind it is not found. In the last row the blank after "<" means that no
// section ever gets a name, so the root stays empty.
INSTANTIATE_TEST_SUITE_P(
    Part, RefusedDocuments,
    ::testing::Values(
        RefusedCase{"EmptyRootAsSaved", R"(<?xml version="1.0" encoding="UTF-8" ?><VariCfgSec />)"},
        RefusedCase{"RootWithTextAndCommentsOnly", "<VariCfgSec> text <!-- <stCMS/> --></VariCfgSec>"},
        RefusedCase{"RootWithCDataOnly", "<VariCfgSec><![CDATA[<stCMS usFD_Port='1'/>]]></VariCfgSec>"},
        RefusedCase{"NoRoot", R"(<?xml version="1.0" ?><Other><stCMS usFD_Port="1"/></Other>)"},
        RefusedCase{"RootOnlyNested", R"(<a><VariCfgSec><stCMS usFD_Port="1"/></VariCfgSec></a>)"},
        RefusedCase{"RootNameInOtherCase", R"(<varicfgsec><stCMS usFD_Port="1"/></varicfgsec>)"},
        RefusedCase{"Empty", ""}, RefusedCase{"NotXml", "hello, world"},
        RefusedCase{"RootAfterAZeroByte",
                    std::string("<!-- -->") + '\0' + "<VariCfgSec><stCMS/></VariCfgSec>"},
        RefusedCase{"SectionBrokenBeforeItsName", "<VariCfgSec>< stCMS usFD_Port=\"1\"/>"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(DocumentReader, SavedFieldsComeBackTheSame)
{
    StagedValues saved;
    // Marks the seven groups of fields for printDocument; the other tests here mark just the
    // groups they compare.
    saved.stageBase = saved.stageCms = saved.stageEth0 = saved.stageWifi = saved.stageMobile =
        saved.stageOsd = saved.stageNetMode = true;
    // 42 bytes, which must come back without being cut.
    saved.devNo = "D-" + std::string(40, '9'); // whole
    saved.timeZone = 23;
    // The literal is split because a hex escape takes as many hex digits as follow: joined, "\xAC"
    // and "A" would be read as one escape.
    saved.carPlate = "\xE4\xBA\xAC"
                     "A&#x41;<\"'>"; // non-ASCII bytes, a typed reference, markup
    saved.cmsIp = 0xC0A80164;
    // The signed 16-bit form of port 40000. The reader brings 40000 back to the same value by
    // keeping the low 16 bits.
    saved.port = -25536;
    saved.localIp = 0x0A000002;
    saved.mask = 0xFFFFFF00;
    saved.gateway = 0; // blank field
    saved.mac = "00:11:22:33:44:55";
    saved.netMode = 3;
    saved.enable808 = true;
    saved.workMode = 2;
    // An XML parser turns a raw tab in an attribute value into a blank, so the tab survives only
    // if it is written and read in a way that avoids this.
    saved.ssid = "depot\tyard";
    saved.wifiPasswd = "p&ss";
    saved.authMode = 0;
    // Index 1 is valid for authentication 0 because the list then has two entries; FieldsTarget
    // would store -1 for an index outside it.
    saved.cryptType = 1;
    saved.wifiDhcp = true;
    saved.netType = 3;
    saved.apn = "cmnet";
    saved.phoneNo = "*99#";
    saved.userName = "card";
    saved.userPasswd = "x";
    saved.osdDevId = saved.osdGps = true;

    FieldsTarget loaded;
    // Set before the load and to the value that is not the saved one, so a load that wrote this
    // field from the file would be noticed.
    loaded.fields.localDhcp = true; // the load leaves the LocalNet DHCP box alone
    ASSERT_EQ(importDocument(printDocument(saved), loaded), ReadResult::Applied);

    // The expected result is what was saved except for the one field that a load must not touch.
    StagedValues expected = saved;
    expected.localDhcp = true;
    const StagedValues& got = loaded.fields;
    // The fields are compared one by one, so a field added to StagedValues is not covered until it
    // gets a line here.
    EXPECT_EQ(got.devNo, expected.devNo);
    EXPECT_EQ(got.carPlate, expected.carPlate); // "&#x41;" as typed, not "A"
    EXPECT_EQ(got.mac, expected.mac);
    EXPECT_EQ(got.ssid, expected.ssid);
    EXPECT_EQ(got.wifiPasswd, expected.wifiPasswd);
    EXPECT_EQ(got.apn, expected.apn);
    EXPECT_EQ(got.phoneNo, expected.phoneNo);
    EXPECT_EQ(got.userName, expected.userName);
    EXPECT_EQ(got.userPasswd, expected.userPasswd);
    EXPECT_EQ(got.port, expected.port);
    EXPECT_EQ(got.timeZone, expected.timeZone);
    EXPECT_EQ(got.netMode, expected.netMode);
    EXPECT_EQ(got.workMode, expected.workMode);
    EXPECT_EQ(got.authMode, expected.authMode);
    EXPECT_EQ(got.cryptType, expected.cryptType);
    EXPECT_EQ(got.netType, expected.netType);
    EXPECT_EQ(got.cmsIp, expected.cmsIp);
    EXPECT_EQ(got.localIp, expected.localIp);
    EXPECT_EQ(got.mask, expected.mask);
    EXPECT_EQ(got.gateway, expected.gateway);
    EXPECT_EQ(got.localDhcp, expected.localDhcp);
    EXPECT_EQ(got.enable808, expected.enable808);
    EXPECT_EQ(got.wifiDhcp, expected.wifiDhcp);
    EXPECT_EQ(got.osdDevId, expected.osdDevId);
    EXPECT_EQ(got.osdChnName, expected.osdChnName);
    EXPECT_EQ(got.osdTime, expected.osdTime);
    EXPECT_EQ(got.osdGps, expected.osdGps);
    EXPECT_EQ(got.osdPlate, expected.osdPlate);
    EXPECT_EQ(loaded.ciphers, (std::vector<std::string>{"ASCII", "HEX"}));
}

TEST(DocumentReader, FileFromAnotherXmlToolLoadsTheSameValues)
{
    // The reference text also carries ucFD_AddressType, which the other one leaves out; the reader
    // skips that attribute, so the results still have to agree.
    const std::string ours = doc(
        R"(<stBaseInfo strFD_DeviceNo="1001" ucFD_TimeZone="20" />)"
        R"(<stCMS ucFD_AddressType="0" uiFD_IP="192.168.1.100" usFD_Port="6608" />)"
        R"(<stWifi ucFD_WorkMode="1" strFD_SSID="depot" strFD_Passwd="a b" ucFD_AuthMode="2" ucFD_CryptType="1" ucFD_DhcpEnableFlag="0" />)"
        R"(<stOSD ucFD_DeviceNoEnable="1" ucFD_ChnNameEnable="0" ucFD_TimeEnable="1" ucFD_GPSEnable="0" ucFD_LPlateEnable="1" />)");
    // Other attribute order (authentication still before the cipher), single
    // quotes, blanks around '=', CRLF line breaks, tabs, comments, an empty
    // element written with an end tag, no declaration.
    const std::string theirs =
        "\xEF\xBB\xBF<!-- written by hand -->\r\n"
        "<VariCfgSec>\r\n"
        "\t<!-- base -->\r\n"
        "\t<stBaseInfo ucFD_TimeZone = '20'\r\n\t\tstrFD_DeviceNo=\"1001\"></stBaseInfo>\r\n"
        "\t<stCMS usFD_Port=\"6608\" uiFD_IP='192.168.1.100'/>\r\n"
        "\t<stWifi ucFD_DhcpEnableFlag=\"0\" ucFD_AuthMode=\"2\" strFD_Passwd=\"a b\"\r\n"
        "\t        strFD_SSID=\"depot\" ucFD_CryptType=\"1\" ucFD_WorkMode=\"1\" />\r\n"
        "\t<stOSD\r\n\t\tucFD_LPlateEnable=\"1\" ucFD_GPSEnable=\"0\" ucFD_TimeEnable=\"1\"\r\n"
        "\t\tucFD_ChnNameEnable=\"0\" ucFD_DeviceNoEnable=\"1\"/>\r\n"
        "</VariCfgSec>\r\n<!-- end -->\r\n";
    // Both start from the same defaults, so a difference after the two loads comes from the
    // documents.
    FieldsTarget a, b;
    ASSERT_EQ(importDocument(ours, a), ReadResult::Applied);
    ASSERT_EQ(importDocument(theirs, b), ReadResult::Applied);
    // Comparing the printed forms checks what the four marked sections write in one step, instead
    // of field by field.
    EXPECT_EQ(printDocument([&] {
                  // A copy is marked for printing because FieldsTarget never sets the stage flags;
                  // without them the printed text would not cover these sections.
                  auto v = b.fields;
                  v.stageBase = v.stageCms = v.stageWifi = v.stageOsd = true;
                  return v;
              }()),
              printDocument([&] {
                  auto v = a.fields;
                  v.stageBase = v.stageCms = v.stageWifi = v.stageOsd = true;
                  return v;
              }()));
    // Fixed values as well, since two loads that both missed a field would still print alike.
    EXPECT_EQ(b.fields.devNo, "1001");
    EXPECT_EQ(b.fields.wifiPasswd, "a b");
    EXPECT_EQ(b.fields.cryptType, 1);
    // The list shows that authentication 2 was known when the cipher was read. Index 1 alone would
    // not, as it is valid in the ASCII and HEX list too.
    EXPECT_EQ(b.ciphers, (std::vector<std::string>{"TKIP", "AES"}));
}

TEST(DocumentReader, TextCutInsideACharacterDoesNotSwallowTheRestOfTheFile)
{
    StagedValues saved;
    saved.stageWifi = saved.stageMobile = saved.stageOsd = true;
    // Eleven characters of three bytes each. The tenth ends at byte 30 and the eleventh would end
    // at byte 33.
    for (int i = 0; i < 11; ++i)
        saved.ssid += "\xE4\xB8\xAD"; // 33 bytes
    saved.apn = "cmnet";
    saved.osdGps = true;
    // The writer cuts before the eleventh character; earlier versions cut at 31
    // bytes, inside it, and such files are still about.
    std::string file = printDocument(saved);
    // The value as the writer is expected to give it, with its quotes, so that a longer run of the
    // same characters does not match.
    const std::string written = "\"" + saved.ssid.substr(0, 30) + "\"";
    // Confirms the cut at 30 bytes and also guards the next line, where replace would throw if the
    // text had not been found.
    ASSERT_NE(file.find(written), std::string::npos);
    // Byte 31 is 0xE4, the first byte of a three-byte character, and the closing quote comes right
    // after it. A parser that trusted the lead byte would take the quote and the byte behind it as
    // part of the character and run on past the end of the value.
    file.replace(file.find(written), written.size(), "\"" + saved.ssid.substr(0, 31) + "\"");

    FieldsTarget loaded;
    ASSERT_EQ(importDocument(file, loaded), ReadResult::Applied);
    // The stray byte stays in the value; it is neither dropped nor replaced.
    EXPECT_EQ(loaded.fields.ssid, saved.ssid.substr(0, 31));
    // This field and the next come from sections after the cut text, so they show that the closing
    // quote was still seen.
    EXPECT_EQ(loaded.fields.apn, "cmnet");
    EXPECT_TRUE(loaded.fields.osdGps);
}

TEST(DocumentReader, DoubleByteCodePageValuesAreTakenByteForByte)
{
    // GBK bytes, the second character's lead byte as in a UTF-8 three-byte form.
    const std::string plate = "\xD6\xD0\xE4\xBA";
    RecordingTarget target;
    // The byte order mark announces UTF-8 although the value is not valid UTF-8, so the mark alone
    // must not decide how the bytes are read.
    ASSERT_EQ(importDocument("\xEF\xBB\xBF<VariCfgSec><stCarInfo strFD_LicensePlate=\"" + plate +
                                 "\" /><stCMS usFD_Port=\"5\"/></VariCfgSec>",
                             target),
              ReadResult::Applied);
    // The port call shows that the section after the plate was reached, and the plate has to match
    // in all four bytes.
    EXPECT_EQ(target.calls, (std::vector<std::string>{"text CarPlate=" + plate, "port 5"}));
}

TEST(DocumentReader, CharacterReferencesInAUtf8DocumentGiveUtf8)
{
    RecordingTarget target;
    // The same character twice, in hexadecimal and in decimal: 0x4E2D is 20013, and its UTF-8 form
    // is E4 B8 AD.
    ASSERT_EQ(importDocument(doc(R"(<stCarInfo strFD_LicensePlate="&#x4E2D;&#20013;" />)"), target),
              ReadResult::Applied);
    EXPECT_EQ(target.calls, (std::vector<std::string>{"text CarPlate=\xE4\xB8\xAD\xE4\xB8\xAD"}));
}

TEST(DocumentReader, Utf8Validity)
{
    // Empty text counts as valid.
    EXPECT_TRUE(isValidUtf8(""));
    EXPECT_TRUE(isValidUtf8("plain ASCII <>&\"'"));
    // Two-, three- and four-byte forms, then the byte order mark, and last U+10FFFF, the highest
    // code point there is.
    EXPECT_TRUE(isValidUtf8("\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xEF\xBB\xBF \xF4\x8F\xBF\xBF"));
    EXPECT_FALSE(isValidUtf8("\xE4\xB8"));         // cut short at the end
    // The same situation as a value cut inside a character: the lead byte must not make the quote
    // count as part of it.
    EXPECT_FALSE(isValidUtf8("\xE4\"x"));          // a quote where a continuation byte belongs
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));         // overlong
    EXPECT_FALSE(isValidUtf8("\xE0\x80\xAF"));     // overlong
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));     // surrogate
    // This would be U+110000, the first value past the range, so it tests the upper limit together
    // with the last form accepted above.
    EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80")); // above U+10FFFF
    EXPECT_FALSE(isValidUtf8("\xB2"));             // continuation byte alone
    EXPECT_FALSE(isValidUtf8("\xFF"));
}

TEST(DocumentReader, SectionNamesAreComparedInTheKnownOrder)
{
    // BaseInfo and Osd are sections the reader applies, while Ptt is recognised but skipped; it
    // still has its own value and is not Other.
    EXPECT_EQ(sectionNamed("stBaseInfo"), Section::BaseInfo);
    EXPECT_EQ(sectionNamed("stPtt"), Section::Ptt);
    EXPECT_EQ(sectionNamed("stOSD"), Section::Osd);
    // The comparison is case-sensitive, so a name that differs in case alone is treated like an
    // unknown one.
    EXPECT_EQ(sectionNamed("stOsd"), Section::Other);
    EXPECT_EQ(sectionNamed(""), Section::Other);
}

} // namespace
