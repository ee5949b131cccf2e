// Save Config and Load CFG: the parameter file config.xml, and the eight
// section readers that put a loaded section into the editor's fields.
//
// The document itself (its bytes, its reading rules, the safety checks and the
// file handling) is made in paramfile/; this file only reads the controls into
// plain values and stores what a loaded document gives.
#include "editor_logic.h"
#include "editor_logic_ids.h"

#include "config_file.h"
#include "document_reader.h"
#include "document_writer.h"

#include <cstdio>
#include <string>

namespace pf = vyr::paramfile;

namespace vyr::ui {

using namespace editor_ids;

namespace {

// The staged flags and what the fields hold now (members already pulled).
pf::StagedValues stagedValues(const EditorLogic& d, const DialogPort& p)
{
    pf::StagedValues v;
    v.stageBase = d.m_bStageBase;
    v.stageCms = d.m_bStageCms;
    v.stageEth0 = d.m_bStageEth0;
    v.stageWifi = d.m_bStageWifi;
    v.stageMobile = d.m_bStageMobile;
    v.stageOsd = d.m_bStageOsd;
    v.stageNetMode = d.m_bStageNetMode;

    v.devNo = d.m_strDevNo;
    v.carPlate = d.m_strCarPlate;
    v.mac = d.m_strMac;
    v.ssid = d.m_strSSID;
    v.wifiPasswd = d.m_strWifiPasswd;
    v.apn = d.m_strApn;
    v.phoneNo = d.m_strPhoneNo;
    v.userName = d.m_strUserName;
    v.userPasswd = d.m_strUserPasswd;
    v.port = d.m_nPort;

    v.timeZone = p.selection(kIdTimeZone);
    v.netMode = p.selection(kIdNetMode);
    v.workMode = p.selection(kIdWorkMode);
    v.authMode = p.selection(kIdAuthMode);
    v.cryptType = p.selection(kIdCryptType);
    v.netType = p.selection(kIdNetType);

    v.cmsIp = p.address(kIdCmsIp);
    v.localIp = p.address(kIdLocalIp);
    v.mask = p.address(kIdMask);
    v.gateway = p.address(kIdGateway);

    v.localDhcp = p.isChecked(kIdEthDhcp);
    v.enable808 = p.isChecked(kIdEnable808);
    v.wifiDhcp = p.isChecked(kIdWifiDhcp);
    v.osdDevId = p.isChecked(kIdOsdDeviceNo);
    v.osdChnName = p.isChecked(kIdOsdChnName);
    v.osdTime = p.isChecked(kIdOsdTime);
    v.osdGps = p.isChecked(kIdOsdGps);
    v.osdPlate = p.isChecked(kIdOsdPlate);
    return v;
}

// Where a loaded section's values go: the text members and the port (shown by
// the final push), and the lists, address fields and check boxes directly.
// Selections are made through the port, which runs none of the editor's
// reactions to a user's choice.
class EditorFields : public pf::ImportTarget {
public:
    EditorFields(EditorLogic& editor, DialogPort& port) : d(editor), p(port) {}

    void setText(pf::TextField field, const std::string& text) override { member(field) = text; }
    void selectEntry(pf::ChoiceList list, int index) override
    {
        constexpr int lists[] = {kIdTimeZone, kIdNetMode, kIdWorkMode, kIdAuthMode, kIdCryptType, kIdNetType};
        p.select(lists[static_cast<int>(list)], index);
    }
    void setAddress(pf::AddressField field, std::uint32_t hostOrder) override
    {
        constexpr int fields[] = {kIdCmsIp, kIdLocalIp, kIdMask, kIdGateway};
        p.setAddress(fields[static_cast<int>(field)], hostOrder);
    }
    void setPort(std::int16_t port) override { d.m_nPort = port; }
    // Filling a list selects nothing; the reader selects the position it read right after.
    void setCipherChoices(const std::vector<std::string>& entries) override
    {
        p.setEntries(kIdCryptType, entries);
    }
    void setCheck(pf::CheckBox box, bool ticked) override { p.setChecked(static_cast<int>(box), ticked); }

private:
    std::string& member(pf::TextField field)
    {
        std::string* const members[] = {&d.m_strDevNo,   &d.m_strCarPlate,   &d.m_strMac,
                                        &d.m_strSSID,    &d.m_strWifiPasswd, &d.m_strApn,
                                        &d.m_strPhoneNo, &d.m_strUserName,   &d.m_strUserPasswd};
        return *members[static_cast<int>(field)];
    }

    EditorLogic& d;
    DialogPort& p;
};

} // namespace

void EditorLogic::ExportVariPara2XML()
{
    // A field that fails the pull has told the user; the save goes on with the
    // members as they then are.
    UpdateData(true);

    const pf::StagedValues values = stagedValues(*this, port());
    const std::string document = pf::printDocument(values);

    // The passwords stay in the file, which needs them, but not on the console.
    std::printf("CConfigDevDlg::ExportVariPara2XML, new size:%d.\n", static_cast<int>(document.size()));
    std::printf("CConfigDevDlg::ExportVariPara2XML, XML:\n%s\n",
                pf::printDocument(values, pf::Passwords::Masked).c_str());
    std::fflush(stdout);

    // The old file is replaced only once the new one is wholly on disk.
    const pf::SaveResult saved = pf::saveConfigFile(document, pf::kConfigPath);
    if (saved.ok)
        port().showMessage(pf::kMsgCreateSuccess, MessageKind::Information);
    else
        port().showMessage(pf::saveFailureMessage(saved), MessageKind::Warning);
}

void EditorLogic::ImportVariParaFromXML()
{
    const pf::LoadedFile file = pf::loadConfigFile(pf::kConfigPath);
    if (file.status != pf::LoadStatus::Loaded) {
        port().showMessage(pf::loadFailureMessage(file.status), MessageKind::Information);
        return;
    }
    const pf::ParsedDocument document(file.text);
    if (!document.firstSection()) {
        port().showMessage(pf::kMsgFormatError, MessageKind::Information);
        return;
    }
    for (const TiXmlElement* section = document.firstSection(); section;
         section = section->NextSiblingElement()) {
        switch (pf::sectionNamed(section->Value())) {
        case pf::Section::BaseInfo:
            ImportBaseInfo(*section);
            break;
        case pf::Section::CarInfo:
            ImportCarInfo(*section);
            break;
        case pf::Section::NetWorkMode:
            ImportNetWorkMode(*section);
            break;
        case pf::Section::LocalEth0:
            ImportLocalEth0(*section);
            break;
        case pf::Section::Cms:
            ImportCMS(*section);
            break;
        case pf::Section::MobileGNet:
            ImportMobileGNet(*section);
            break;
        case pf::Section::Wifi:
            ImportWifi(*section);
            break;
        case pf::Section::Osd:
            ImportOSD(*section);
            break;
        default:
            break; // the terminals' other sections, and unknown names
        }
    }
    // The loaded texts and port appear in their edits; an edit the file did not
    // touch shows its member again.
    UpdateData(false);
}

void EditorLogic::ImportBaseInfo(const TiXmlElement& element)
{
    EditorFields fields(*this, port());
    pf::importBaseInfo(element, fields);
}

void EditorLogic::ImportCarInfo(const TiXmlElement& element)
{
    EditorFields fields(*this, port());
    pf::importCarInfo(element, fields);
}

void EditorLogic::ImportCMS(const TiXmlElement& element)
{
    EditorFields fields(*this, port());
    pf::importCms(element, fields);
}

void EditorLogic::ImportLocalEth0(const TiXmlElement& element)
{
    EditorFields fields(*this, port());
    pf::importLocalEth0(element, fields);
}

void EditorLogic::ImportNetWorkMode(const TiXmlElement& element)
{
    EditorFields fields(*this, port());
    pf::importNetWorkMode(element, fields);
}

void EditorLogic::ImportWifi(const TiXmlElement& element)
{
    EditorFields fields(*this, port());
    pf::importWifi(element, fields);
}

void EditorLogic::ImportMobileGNet(const TiXmlElement& element)
{
    EditorFields fields(*this, port());
    pf::importMobileGNet(element, fields);
}

void EditorLogic::ImportOSD(const TiXmlElement& element)
{
    EditorFields fields(*this, port());
    pf::importOsd(element, fields);
}

} // namespace vyr::ui
