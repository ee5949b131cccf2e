// CConfigDevDlg: the parameter editor (dialog 129). Shows one terminal's
// parameters in seven groups, sends or stages a group with its "Set" button,
// and hosts the maintenance commands and the parameter file buttons.
//
// Where the code lives:
//   config_dev_dlg.cpp           window, data exchange, construction, SetDevInfo/SetOffline
//   config_dev_dlg_init.cpp      OnInitDialog and the three dependent choice lists
//   config_dev_dlg_commands.cpp  the seven Set buttons, Sync Time, Reset All, console, SAVE/GET
//   config_dev_dlg_paramfile.cpp Save Config, Load CFG and the eight section readers
//   config_dev_dlg_admin.cpp     the terminal's own password: set, change, remove
//
// The section readers (ImportBaseInfo ... ImportOSD) are declared here taking the
// section element of the parsed document, `const TiXmlElement&`; the Load CFG
// handler hands each child of the VariCfgSec root to one of them.
//
// Members are public: the handlers in the other files, the import target and
// the tests reach the controls through them (tests also find every control by
// its number with control(id)).
#pragma once

#include "command_outcome.h"
#include "korv_sdk.h"
#include "template_dialog.h"
#include "terminal_passwords.h"

#include <QString>
#include <QtGlobal>

#include <functional>

class QCheckBox;
class QComboBox;
class QContextMenuEvent;
class QMenu;
class QKeyEvent;
class QShowEvent;
class TiXmlElement;

namespace vyr {
class IpAddressEdit;
}

class CConfigDevDlg : public vyr::TemplateDialog {
    Q_OBJECT

public:
    explicit CConfigDevDlg(QWidget* parent = nullptr);
    ~CConfigDevDlg() override;

    // Opening (called by the device list window before the dialog runs; one or the other).
    void SetDevInfo(const DevInfo* pDevInfo);
    void SetOffline();

    // How the editor runs the dialogs it opens (exec() by default; the device
    // list window hands in its own, and tests look at the dialog instead).
    using ModalRunner = std::function<void(QDialog&)>;
    void setModalRunner(ModalRunner runner);

    // true: pull the controls into the members (may fail with a prompt);
    // false: push the members into the controls. Reports success.
    bool UpdateData(bool saveAndValidate = true);
    bool DoDataExchange(bool saveAndValidate);

    // Fills the lists, the defaults and, with a record, every value of it. Runs
    // once, from the first show; tests may call it on a dialog never shown, and
    // the show then leaves it alone.
    bool OnInitDialog();

    // The check box with control number `id` (1031, 1037, 1052-1056, 1059).
    QCheckBox* checkBox(int id) const;

    // Selects `position` in `list`; a position the list does not have leaves it
    // without a selection (index -1), as the platform's list does.
    static void selectPosition(QComboBox* list, int position);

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

    // The status line below the controls says what became of the last command.
    // showStatus puts any text there (other outcomes report through it too);
    // reportOutcome writes "<command> to <address>: <meaning>." for a result
    // of the device library, naming the address this editor's commands go to.
    void showStatus(const QString& text);
    void reportOutcome(const QString& command, int result, vyr::CommandKind kind = vyr::CommandKind::Setting);
    // Where commands naming this editor's terminal go: the address the library
    // holds for the number, or "terminal N" while it knows none.
    QString terminalAddress() const;

    // The terminal's own password, from the editor's context menu: lock an open
    // terminal, change a locked terminal's password, open a locked terminal.
    // Each asks for the current password where there is one.
    void OnSetTerminalPassword();
    void OnChangeTerminalPassword();
    void OnRemoveTerminalPassword();
    // The context menu, its items enabled as the terminal's lock allows.
    QMenu* terminalMenu();

    // Offline there is no terminal: "Sync Time", "Reset All" and "发送" are
    // disabled (OnInitDialog calls this; the three handlers also refuse offline).
    void disableTerminalCommandsWhenOffline();

    // Section readers of Load CFG: each walks its element's attributes.
    void ImportBaseInfo(const TiXmlElement& element);
    void ImportCarInfo(const TiXmlElement& element);
    void ImportCMS(const TiXmlElement& element);
    void ImportLocalEth0(const TiXmlElement& element);
    void ImportNetWorkMode(const TiXmlElement& element);
    void ImportWifi(const TiXmlElement& element);
    void ImportMobileGNet(const TiXmlElement& element);
    void ImportOSD(const TiXmlElement& element);

    // The editor's members, in this order. Control objects point at the
    // dialog's own controls (owned by the dialog); texts are exchanged with
    // their controls by DoDataExchange and cross to records as toLocal8Bit().
    QComboBox* m_cbAddrType = nullptr;         // 1066
    QCheckBox* m_chkEnable808 = nullptr;       // 1037
    QComboBox* m_cbNetMode = nullptr;          // 1062
    QComboBox* m_cbNetType = nullptr;          // 1036
    QComboBox* m_cbCryptType = nullptr;        // 1030
    QComboBox* m_cbWorkMode = nullptr;         // 1035
    QComboBox* m_cbAuthMode = nullptr;         // 1028
    vyr::IpAddressEdit* m_ipMask = nullptr;    // 1022
    vyr::IpAddressEdit* m_ipGateway = nullptr; // 1023
    vyr::IpAddressEdit* m_ipLocalIp = nullptr; // 1021
    vyr::IpAddressEdit* m_ipCmsIp = nullptr;   // 1018
    QComboBox* m_cbTimeZone = nullptr;         // 1015
    QString m_strNo;                           // 1009
    QString m_strDevNo;                        // 1011
    QString m_strCarPlate;                     // 1013
    qint16 m_nPort = 0;                        // 1019
    QString m_strMac;                          // 1024
    QString m_strWifiExist;                    // 1026
    QString m_strSSID;                         // 1032
    QString m_strWifiPasswd;                   // 1033
    QString m_strApn;                          // 1038
    QString m_strPhoneNo;                      // 1039
    QString m_strUserName;                     // 1040
    QString m_strUserPasswd;                   // 1041
    QString m_strDomain;                       // 1065
    QString m_strCustomCmd;                    // 1068
    QString m_strCustomReply;                  // 1069
    const DevInfo* m_pDevInfo = nullptr;       // the DeviceTable slot, read only; none offline
    bool m_bOffline = false;
    bool m_bStageBase = false;
    bool m_bStageCms = false;
    bool m_bStageEth0 = false;
    bool m_bStageWifi = false;
    bool m_bStageMobile = false;
    bool m_bStageOsd = false;
    bool m_bStageNetMode = false;

    // Greatest length of the CMS domain text.
    static constexpr int kDomainMaxChars = 64;

public slots:
    // Enter: pull first; stay open when the pull fails.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void bindControls();
    void connectHandlers();
    // Enter pressed somewhere in the dialog: a focused push button takes it as
    // its click, anything else accepts the dialog.
    void enterPressed();
    void fillFromRecord(const DevInfo& info);

    void changeTerminalPassword(vyr::AdminChange change);

    bool m_bInitDone = false;
    ModalRunner m_modalRunner;
    QMenu* m_terminalMenu = nullptr;
};
