// EditorLogic: the parameter editor (dialog 129) without a toolkit. Shows one
// terminal's parameters in seven groups, sends or stages a group with its
// "Set" button, and runs the maintenance commands, the parameter file buttons
// and the terminal password items of the context menu. It reaches its
// controls only through the DialogPort it is attached to; each front end (Qt,
// Win32) draws the dialog from the template and hands the user's actions here.
//
// Opening: the device list window calls SetDevInfo (a record) or SetOffline
// (nothing to read, Sets are staged for Save Config), then runs the dialog
// with runChild(129, logic).
//
// Where the code lives:
//   editor_logic.cpp            attach, the command table, data exchange, Enter
//   editor_logic_init.cpp       onInitDialog and the three dependent choice lists
//   editor_logic_commands.cpp   the seven Sets, Sync Time, Reset All, console, SAVE/GET
//   editor_logic_paramfile.cpp  Save Config, Load CFG and the eight section readers
//   editor_logic_admin.cpp      the terminal's own password: set, change, remove
//
// Texts are held as the bytes the record and the parameter file carry (UTF-8
// on the systems the program runs on), and cross the port unchanged.
#pragma once

#include "dialog_port.h"
#include "korv_sdk.h"

#include <cstdint>
#include <string>
#include <vector>

class TiXmlElement;

namespace vyr {
enum class CommandKind;
enum class AdminChange;
} // namespace vyr

namespace vyr::ui {

// The editor's context menu commands (the terminal's own password).
inline constexpr unsigned kMenuSetTerminalPassword = 0x9101;
inline constexpr unsigned kMenuChangeTerminalPassword = 0x9102;
inline constexpr unsigned kMenuRemoveTerminalPassword = 0x9103;

class EditorLogic : public DialogLogic {
public:
    EditorLogic();
    ~EditorLogic() override;

    // Opening (called before the dialog runs; one or the other). The record is
    // the DeviceTable slot, read only, and must outlive the dialog.
    void SetDevInfo(const DevInfo* pDevInfo);
    void SetOffline();

    // DialogLogic.
    void attach(DialogPort& port) override;
    void onInitDialog() override;
    void onCommand(int id) override;
    bool onOk() override;
    void onMenuCommand(unsigned command) override;
    std::vector<MenuItem> contextMenu() override;

    // true: pull the controls into the members (fails with a prompt on a bad
    // port number or an over-long domain, focusing the field); false: push the
    // members into the controls. Reports success.
    bool UpdateData(bool saveAndValidate = true);

    // Handlers, in the order of the message map.
    void OnBnClickedSetBase();
    void OnBnClickedSetCms();
    void OnBnClickedSetEth0();
    void OnBnClickedSetWifi();
    void OnCbnSelchangeAuthMode();
    void OnBnClickedSetMobile();
    void OnCbnSelchangeNetType();
    void OnBnClickedSaveCms();
    void OnBnClickedGetCms();
    void ExportVariPara2XML();
    void OnBnClickedSetOsd();
    void ImportVariParaFromXML();
    void OnBnClickedSetNetMode();
    void OnCbnSelchangeWorkMode();
    void OnBnClickedResetAll();
    void OnBnClickedSendCustom();
    void OnBnClickedSyncTime();
    void OnBnClickedClearCustom();

    // The terminal's own password (context menu items).
    void OnSetTerminalPassword();
    void OnChangeTerminalPassword();
    void OnRemoveTerminalPassword();

    // Section readers of Load CFG: each walks its element's attributes.
    void ImportBaseInfo(const TiXmlElement& element);
    void ImportCarInfo(const TiXmlElement& element);
    void ImportCMS(const TiXmlElement& element);
    void ImportLocalEth0(const TiXmlElement& element);
    void ImportNetWorkMode(const TiXmlElement& element);
    void ImportWifi(const TiXmlElement& element);
    void ImportMobileGNet(const TiXmlElement& element);
    void ImportOSD(const TiXmlElement& element);

    // "<command> to <address>: <meaning>." on the status line.
    void reportOutcome(const std::string& command, int result, vyr::CommandKind kind);
    void reportOutcome(const std::string& command, int result);
    // Where commands naming this editor's terminal go: the address the library
    // holds for the number, or "terminal N" while it knows none.
    std::string terminalAddress() const;

    // The editor's members (the data exchange moves the texts and the port
    // between them and their controls; lists, addresses and check boxes are
    // read from the controls when needed).
    std::string m_strNo;                 // 1009
    std::string m_strDevNo;              // 1011
    std::string m_strCarPlate;           // 1013
    std::int16_t m_nPort = 0;            // 1019
    std::string m_strMac;                // 1024
    std::string m_strWifiExist;          // 1026
    std::string m_strSSID;               // 1032
    std::string m_strWifiPasswd;         // 1033
    std::string m_strApn;                // 1038
    std::string m_strPhoneNo;            // 1039
    std::string m_strUserName;           // 1040
    std::string m_strUserPasswd;         // 1041
    std::string m_strDomain;             // 1065
    std::string m_strCustomCmd;          // 1068
    std::string m_strCustomReply;        // 1069
    const DevInfo* m_pDevInfo = nullptr; // the DeviceTable slot, read only; none offline
    bool m_bOffline = false;
    bool m_bStageBase = false;
    bool m_bStageCms = false;
    bool m_bStageEth0 = false;
    bool m_bStageWifi = false;
    bool m_bStageMobile = false;
    bool m_bStageOsd = false;
    bool m_bStageNetMode = false;

    // Greatest length of the CMS domain text, in characters.
    static constexpr int kDomainMaxChars = 64;

private:
    DialogPort& port() const { return *m_port; }
    void fillFromRecord(const DevInfo& info);
    void disableTerminalCommandsWhenOffline();
    int switchState(int checkBoxId) const;
    bool stageWhenOffline(bool& stagedFlag, int buttonId);
    void changeTerminalPassword(vyr::AdminChange change);

    DialogPort* m_port = nullptr;
};

} // namespace vyr::ui
