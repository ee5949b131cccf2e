// What the fleet sends: the document loaded over a terminal's record as Load
// CFG loads it into the editor, each section built as its Set builds it, and
// the comparison that decides what changed and what differs after an apply.
#include "field_text.h"
#include "param_set.h"
#include "sections.h"
#include "terminal_state.h"
#include "terminal_values.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vyr::fleet;

namespace {

constexpr std::uint32_t kAddress = 0x7F000101; // 127.0.1.1

DevInfo factory()
{
    return vyr::terminal::factoryParameters(kAddress);
}

// The payload is raw bytes, so it is copied into a T instead of being read through a cast pointer,
// which could be misaligned. T must be a plain structure that can be copied this way.
template <class T> T payloadAs(const SectionCommand& c)
{
    T t;
    EXPECT_EQ(c.payload.size(), sizeof t);
    std::memcpy(&t, c.payload.data(), sizeof t);
    return t;
}

ParamSet document(const std::string& sections)
{
    std::string error;
    auto set = ParamSet::fromText("<?xml version=\"1.0\" ?><VariCfgSec>" + sections + "</VariCfgSec>", error);
    EXPECT_TRUE(set) << error;
    // The function returns a value, so ASSERT cannot be used here. After a recorded failure it
    // hands back a small document, and the test carries on to report the rest.
    return set ? std::move(*set) : *ParamSet::fromText("<VariCfgSec><x/></VariCfgSec>", error);
}

// Order matters: the terminal's own values come first and the document is laid over them. What the
// document leaves out therefore keeps the terminal's value, and the section is built from the
// mixture.
SectionCommand loaded(const ParamSet& set, Section s, const DevInfo& record)
{
    TerminalValues v = valuesFromRecord(record);
    set.loadInto(v);
    return commandFor(s, v);
}

} // namespace

TEST(FleetValues, ARecordRebuildsIntoTheSameSectionsItHolds)
{
    // Nothing loaded: every section built from the record is what it holds.
    const DevInfo r = factory();
    const TerminalValues v = valuesFromRecord(r);
    for (Section s : kAllSections)
        EXPECT_TRUE(differences(r, commandFor(s, v)).empty()) << sectionName(s);
}

TEST(FleetValues, DocumentSectionsAndFieldsItDoesNotCarryKeepTheTerminalsOwn)
{
    // The terminal is given values that differ from the document or have no place in it, so each
    // check below shows which side won.
    DevInfo r = factory();
    vyr::putFieldText(r.stCms.szDomain, "own.example");
    r.stCms.iAddressType = 1;
    r.stLocalEth.ucDhcpEnable = 1;
    // 40000 does not fit a signed 16-bit port: it passes through as -25536 and must come back as
    // 40000.
    const ParamSet set = document(R"(<stCMS ucFD_AddressType="0" uiFD_IP="10.9.8.7" usFD_Port="40000" />)"
                                  R"(<stLocalEth0 uiFD_LocalIp="10.1.1.9" ucFD_DhcpEnableFlag="0" />)");
    EXPECT_TRUE(set.sections().has(Section::Cms));
    EXPECT_TRUE(set.sections().has(Section::LocalEth));
    EXPECT_FALSE(set.sections().has(Section::Wifi));

    const auto cms = payloadAs<CmsParam>(loaded(set, Section::Cms, r));
    EXPECT_EQ(vyr::readFieldText(cms.szIp), "10.9.8.7");
    EXPECT_EQ(cms.usPort, 40000); // the same 16 bits through the editor's signed port
    EXPECT_EQ(vyr::readFieldText(cms.szDomain), "own.example"); // no place in the document
    EXPECT_EQ(cms.iAddressType, 1);                             // "0" in the file is never taken
    const auto eth = payloadAs<LocalEthParam>(loaded(set, Section::LocalEth, r));
    EXPECT_EQ(eth.ucDhcpEnable, 1); // the LocalNet DHCP box keeps its state across a load
    EXPECT_EQ(vyr::readFieldText(eth.szLocalIp), "10.1.1.9");
    // The document names no MAC, so the terminal's own stays.
    EXPECT_EQ(vyr::readFieldText(eth.szMac), "02:56:59:00:01:01");
}

TEST(FleetValues, WifiInApModeIsComparedWithTheAccessPointSet)
{
    DevInfo r = factory();
    // With work mode 2 the network name, password and security settings to compare are in the szAp
    // and ucAp fields. Comparing with stWifi's own would report changes on a terminal that already
    // holds the document's values.
    r.stWifi.ucWorkMode = 2;
    vyr::putFieldText(r.szApSsid, "ap-net");
    vyr::putFieldText(r.szApPasswd, "ap-secret");
    r.ucApAuthMode = 2;
    r.ucApCryptType = 1;
    r.ucApDhcpEnable = 1;
    const ParamSet same =
        document(R"(<stWifi ucFD_WorkMode="2" strFD_SSID="ap-net" strFD_Passwd="ap-secret" )"
                 R"(ucFD_AuthMode="2" ucFD_CryptType="1" ucFD_DhcpEnableFlag="1" />)");
    EXPECT_TRUE(differences(r, loaded(same, Section::Wifi, r)).empty());

    const ParamSet other =
        document(R"(<stWifi ucFD_WorkMode="2" strFD_SSID="ap-net" strFD_Passwd="new-secret" )"
                 R"(ucFD_AuthMode="2" ucFD_CryptType="1" ucFD_DhcpEnableFlag="1" />)");
    const auto changes = differences(r, loaded(other, Section::Wifi, r));
    // Exactly one change means that the four settings left alone in the second document compare
    // equal.
    ASSERT_EQ(changes.size(), 1u);
    // The password is compared but neither value is shown.
    EXPECT_EQ(changes[0], (FieldChange{"wifi.password", kSecretMask, kSecretMask, true}));
}

TEST(FleetValues, CipherOutsideTheListChosenByTheAuthenticationGoesOutAsNoChoice)
{
    const DevInfo r = factory();
    // "WEP" offers two ciphers: position 5 is none of them; an unknown
    // authentication leaves the list as the record had it.
    const ParamSet set = document(R"(<stWifi ucFD_AuthMode="0" ucFD_CryptType="5" />)");
    const auto w = payloadAs<WifiParam>(loaded(set, Section::Wifi, r));
    EXPECT_EQ(w.ucAuthMode, 0);
    // 0xFF is -1, no selection, in an unsigned byte. The two ciphers have positions 0 and 1, so 5
    // cannot be kept.
    EXPECT_EQ(w.ucCryptType, 0xFF);
    EXPECT_EQ(w.uiWifiExist, 0u); // presence is never sent
}

struct DiffCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(DevInfo&); // made to the terminal after the command was built
    std::vector<std::string> fields;
};

class FleetDifferences : public testing::TestWithParam<DiffCase> {};

// Commands are built from the untouched record and compared with a changed copy, the same
// situation as a terminal that did not take what was sent.
TEST_P(FleetDifferences, NameExactlyTheFieldsThatDiffer)
{
    const DevInfo sent = factory();
    const TerminalValues v = valuesFromRecord(sent);
    DevInfo now = sent;
    GetParam().change(now);
    std::vector<std::string> names;
    // Names are gathered in the order of kAllSections, so a row that expects several fields must
    // list them in that order.
    for (Section s : kAllSections)
        for (const FieldChange& c : differences(now, commandFor(s, v)))
            names.push_back(c.field);
    EXPECT_EQ(names, GetParam().fields);
}

// Text fields count only up to their terminating null, so a stray byte at position 30 is no
// difference, and neither are reserved bytes. Flipping a bit with ^= 1 guarantees a change
// whatever the factory value is.
INSTANTIATE_TEST_SUITE_P(
    Table, FleetDifferences,
    testing::Values(DiffCase{"none", [](DevInfo&) {}, {}},
                    DiffCase{"port", [](DevInfo& d) { ++d.stCms.usPort; }, {"cms.port"}},
                    DiffCase{"text after its end", [](DevInfo& d) { d.stCms.szIp[30] = 'x'; }, {}},
                    DiffCase{"plate and osd",
                             [](DevInfo& d) {
                                 vyr::putFieldText(d.stBase.szLicensePlate, "B-1");
                                 d.stOsd.ucGpsEnable ^= 1;
                             },
                             {"base.plate", "osd.gps"}},
                    DiffCase{"wifi presence is no field", [](DevInfo& d) { d.stWifi.uiWifiExist = 0; }, {}},
                    DiffCase{"dial-up password",
                             [](DevInfo& d) { d.stMobileNet.szUserPasswd[0] ^= 1; },
                             {"mobile.password"}},
                    DiffCase{"net mode reserved bytes", [](DevInfo& d) { d.stNetMode.reserved[1] = 9; }, {}}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "plate and osd" becomes
        // plate_and_osd. The cast is needed because isalnum is undefined for negative char values.
        std::string n = info.param.name;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return n;
    });

TEST(FleetValues, ExportedDocumentLoadsBackIntoTheSameRecordOnAnotherTerminal)
{
    const DevInfo source = factory();
    std::string error;
    const auto set = ParamSet::fromText(exportDocument(source), error);
    ASSERT_TRUE(set) << error;
    EXPECT_EQ(set->sections(), SectionSet::all());

    // A second address gives the target its own factory record, so a section that failed to load
    // would show the target's values.
    const DevInfo other = vyr::terminal::factoryParameters(0x7F000202);
    for (Section s : kAllSections) {
        // Loaded over another terminal, every section comes out as the source holds it.
        EXPECT_TRUE(differences(source, loaded(*set, s, other)).empty()) << sectionName(s);
    }
}

TEST(FleetValues, ValuesListsEveryFieldWithPasswordsMasked)
{
    DevInfo r = factory();
    vyr::putFieldText(r.stWifi.szPasswd, "hunter2");
    // The second argument decides whether passwords appear: false masks them, true shows them as
    // stored.
    const auto fields = recordFields(r, false);
    bool sawSsid = false;
    for (const auto& [name, value] : fields) {
        EXPECT_EQ(value.find("hunter2"), std::string::npos) << name;
        sawSsid = sawSsid || name == "wifi.ssid";
    }
    EXPECT_TRUE(sawSsid);
    const auto shown = recordFields(r, true);
    bool sawPassword = false;
    for (const auto& [name, value] : shown)
        sawPassword = sawPassword || (name == "wifi.password" && value == "hunter2");
    EXPECT_TRUE(sawPassword);
    // fieldValues has no such switch, so values taken from a command must be masked every time.
    for (Section s : kAllSections)
        for (const auto& [name, value] : fieldValues(commandFor(s, valuesFromRecord(r))))
            EXPECT_EQ(value.find("hunter2"), std::string::npos) << name;
}

TEST(FleetValues, SectionListNamesAndRefusals)
{
    std::string bad;
    const auto set = parseSectionList("cms,wifi,osd", bad);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->list(), (std::vector<Section>{Section::Cms, Section::Wifi, Section::Osd}));
    // A trailing comma leaves an empty name, which is refused like an unknown one, and names are
    // case-sensitive.
    for (const char* text : {"cms,", "", "cms,wifii", "CMS"})
        EXPECT_FALSE(parseSectionList(text, bad)) << text;
    // Each refusal overwrites bad, so after the loop it holds the name from the last text tried.
    EXPECT_EQ(bad, "CMS");
}
