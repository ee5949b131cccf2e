// Save Config and Load CFG: the parameter file config.xml, and the eight
// section readers that put a loaded section into the editor's fields.
//
// The document itself (its bytes, its reading rules, the safety checks and the
// file handling) is made below the widgets in paramfile/; this file only reads
// the controls into plain values and stores what a loaded document gives.
#include "config_dev_dlg.h"
#include "editor_control_ids.h"
#include "local_text.h"

#include "config_file.h"
#include "document_reader.h"
#include "document_writer.h"
#include "ip_address_edit.h"
#include "message_box.h"

#include <QCheckBox>
#include <QComboBox>

#include <cstdio>
#include <string>

namespace pf = vyr::paramfile;

namespace {

using namespace editor_ids;

// The staged flags and what the fields hold now (members already pulled).
pf::StagedValues stagedValues(const CConfigDevDlg& d)
{
    pf::StagedValues v;
    v.stageBase = d.m_bStageBase;
    v.stageCms = d.m_bStageCms;
    v.stageEth0 = d.m_bStageEth0;
    v.stageWifi = d.m_bStageWifi;
    v.stageMobile = d.m_bStageMobile;
    v.stageOsd = d.m_bStageOsd;
    v.stageNetMode = d.m_bStageNetMode;

    v.devNo = local8(d.m_strDevNo);
    v.carPlate = local8(d.m_strCarPlate);
    v.mac = local8(d.m_strMac);
    v.ssid = local8(d.m_strSSID);
    v.wifiPasswd = local8(d.m_strWifiPasswd);
    v.apn = local8(d.m_strApn);
    v.phoneNo = local8(d.m_strPhoneNo);
    v.userName = local8(d.m_strUserName);
    v.userPasswd = local8(d.m_strUserPasswd);
    v.port = d.m_nPort;

    v.timeZone = d.m_cbTimeZone->currentIndex();
    v.netMode = d.m_cbNetMode->currentIndex();
    v.workMode = d.m_cbWorkMode->currentIndex();
    v.authMode = d.m_cbAuthMode->currentIndex();
    v.cryptType = d.m_cbCryptType->currentIndex();
    v.netType = d.m_cbNetType->currentIndex();

    v.cmsIp = d.m_ipCmsIp->address();
    v.localIp = d.m_ipLocalIp->address();
    v.mask = d.m_ipMask->address();
    v.gateway = d.m_ipGateway->address();

    v.localDhcp = d.checkBox(kIdEthDhcp)->isChecked();
    v.enable808 = d.checkBox(kIdEnable808)->isChecked();
    v.wifiDhcp = d.checkBox(kIdWifiDhcp)->isChecked();
    v.osdDevId = d.checkBox(kIdOsdDeviceNo)->isChecked();
    v.osdChnName = d.checkBox(kIdOsdChnName)->isChecked();
    v.osdTime = d.checkBox(kIdOsdTime)->isChecked();
    v.osdGps = d.checkBox(kIdOsdGps)->isChecked();
    v.osdPlate = d.checkBox(kIdOsdPlate)->isChecked();
    return v;
}

// Where a loaded section's values go: the text members and the port (shown by
// the final push), and the lists, address fields and check boxes directly.
// Selections are made on the lists themselves, so none of the editor's
// reactions to a user's choice runs.
class EditorFields : public pf::ImportTarget {
public:
    explicit EditorFields(CConfigDevDlg& dlg) : d(dlg) {}

    void setText(pf::TextField field, const std::string& text) override
    {
        member(field) = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
    }
    void selectEntry(pf::ChoiceList list, int index) override
    {
        CConfigDevDlg::selectPosition(choiceList(list), index);
    }
    void setAddress(pf::AddressField field, std::uint32_t hostOrder) override
    {
        vyr::IpAddressEdit* const fields[] = {d.m_ipCmsIp, d.m_ipLocalIp, d.m_ipMask, d.m_ipGateway};
        fields[static_cast<int>(field)]->setAddress(hostOrder);
    }
    void setPort(std::int16_t port) override { d.m_nPort = port; }
    void setCipherChoices(const std::vector<std::string>& entries) override
    {
        d.m_cbCryptType->clear();
        for (const std::string& entry : entries)
            d.m_cbCryptType->addItem(QString::fromStdString(entry));
        // A list that gets its first entry selects it by itself; the reader
        // selects the position it read right after.
        CConfigDevDlg::selectPosition(d.m_cbCryptType, -1);
    }
    void setCheck(pf::CheckBox box, bool ticked) override
    {
        d.checkBox(static_cast<int>(box))->setChecked(ticked);
    }

private:
    QString& member(pf::TextField field)
    {
        QString* const members[] = {&d.m_strDevNo,   &d.m_strCarPlate,   &d.m_strMac,
                                    &d.m_strSSID,    &d.m_strWifiPasswd, &d.m_strApn,
                                    &d.m_strPhoneNo, &d.m_strUserName,   &d.m_strUserPasswd};
        return *members[static_cast<int>(field)];
    }
    QComboBox* choiceList(pf::ChoiceList list)
    {
        QComboBox* const lists[] = {d.m_cbTimeZone, d.m_cbNetMode,   d.m_cbWorkMode,
                                    d.m_cbAuthMode, d.m_cbCryptType, d.m_cbNetType};
        return lists[static_cast<int>(list)];
    }

    CConfigDevDlg& d;
};

} // namespace

void CConfigDevDlg::ExportVariPara2XML()
{
    // A field that fails the pull has told the user; the save goes on with the
    // members as they then are.
    UpdateData(true);

    const pf::StagedValues values = stagedValues(*this);
    const std::string document = pf::printDocument(values);

    // The passwords stay in the file, which needs them, but not on the console.
    std::printf("CConfigDevDlg::ExportVariPara2XML, new size:%d.\n", static_cast<int>(document.size()));
    std::printf("CConfigDevDlg::ExportVariPara2XML, XML:\n%s\n",
                pf::printDocument(values, pf::Passwords::Masked).c_str());
    std::fflush(stdout);

    // The old file is replaced only once the new one is wholly on disk.
    const pf::SaveResult saved = pf::saveConfigFile(document, pf::kConfigPath);
    if (saved.ok)
        vyr::showMessage(this, QString::fromLatin1(pf::kMsgCreateSuccess));
    else
        vyr::showMessage(this, QString::fromLocal8Bit(pf::saveFailureMessage(saved)), QMessageBox::Warning);
}

void CConfigDevDlg::ImportVariParaFromXML()
{
    const pf::LoadedFile file = pf::loadConfigFile(pf::kConfigPath);
    if (file.status != pf::LoadStatus::Loaded) {
        vyr::showMessage(this, QString::fromLatin1(pf::loadFailureMessage(file.status)));
        return;
    }
    const pf::ParsedDocument document(file.text);
    if (!document.firstSection()) {
        vyr::showMessage(this, QString::fromLatin1(pf::kMsgFormatError));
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

void CConfigDevDlg::ImportBaseInfo(const TiXmlElement& element)
{
    EditorFields fields(*this);
    pf::importBaseInfo(element, fields);
}

void CConfigDevDlg::ImportCarInfo(const TiXmlElement& element)
{
    EditorFields fields(*this);
    pf::importCarInfo(element, fields);
}

void CConfigDevDlg::ImportCMS(const TiXmlElement& element)
{
    EditorFields fields(*this);
    pf::importCms(element, fields);
}

void CConfigDevDlg::ImportLocalEth0(const TiXmlElement& element)
{
    EditorFields fields(*this);
    pf::importLocalEth0(element, fields);
}

void CConfigDevDlg::ImportNetWorkMode(const TiXmlElement& element)
{
    EditorFields fields(*this);
    pf::importNetWorkMode(element, fields);
}

void CConfigDevDlg::ImportWifi(const TiXmlElement& element)
{
    EditorFields fields(*this);
    pf::importWifi(element, fields);
}

void CConfigDevDlg::ImportMobileGNet(const TiXmlElement& element)
{
    EditorFields fields(*this);
    pf::importMobileGNet(element, fields);
}

void CConfigDevDlg::ImportOSD(const TiXmlElement& element)
{
    EditorFields fields(*this);
    pf::importOsd(element, fields);
}
