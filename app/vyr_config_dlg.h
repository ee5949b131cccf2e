// CVyr_ConfigDlg: the device list window (dialog 102), the program's home screen.
// Starts the device library, lists the terminals that discovery and Query
// report (newest first), keeps their records in the DeviceTable, prints a short
// summary of a queried terminal, and opens the parameter editor.
//
// Where the code lives:
//   vyr_config_dlg.cpp            construction, initialisation, About item, Change
//   vyr_config_dlg_discovery.cpp  Search, Query, DiscoveryCallback, AddDevice
//   vyr_config_dlg_editor.cpp     opening the editor on a row or with New Config
//   vyr_config_dlg_fleet.cpp      opening the fleet window
//   vyr_config_dlg_locked.cpp     locked terminals: the lock mark, the password
//                                 question and the reading of the whole record
#pragma once

#include "broadcast_addresses.h"
#include "command_outcome.h"
#include "korv_sdk.h"
#include "template_dialog.h"
#include "terminal_passwords.h"

#include <QIcon>
#include <array>
#include <bitset>
#include <functional>
#include <memory>
#include <string>

class QMenu;
class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace vyr {
class DiscoveryInbox;
class IpAddressEdit;
namespace fleetwin {
class FleetWindow;
}
} // namespace vyr

class CVyr_ConfigDlg : public vyr::TemplateDialog {
    Q_OBJECT
public:
    // Slots of the DeviceTable: terminal numbers 0 to 127.
    static constexpr int kDeviceSlots = 128;
    // Command number of the About item.
    static constexpr unsigned kAboutCommand = 16;
    // The query address the window starts with.
    static constexpr const char* kDefaultQueryAddress = "192.168.43.253";

    // Initialises the window and, with it, the device library.
    explicit CVyr_ConfigDlg(QWidget* parent = nullptr);
    ~CVyr_ConfigDlg() override;

    // Where Search gets the adapter list (the system's by default; tests hand in their own).
    void setAdapterSource(vyr::AdapterSource source);

    // How the About box and the editor are run (exec() by default; tests look
    // at the dialog instead of running a modal loop).
    using ModalRunner = std::function<void(QDialog&)>;
    void setModalRunner(ModalRunner runner);

    // Whether slot n of the DeviceTable holds a record; the record, or nullptr
    // when n is outside 0-127 or the slot has none.
    bool hasRecord(int n) const;
    const DevInfo* record(int n) const;

    // The texts collected by the last Search and their number.
    int broadcastCount() const { return m_nBroadcastCount; }
    const std::string& broadcastText(int i) const { return m_strBroadcast.at(static_cast<std::size_t>(i)); }

    // The window's menu with the About item (the system menu elsewhere); null
    // when string 101 is missing.
    QMenu* systemMenu() const { return m_systemMenu; }
    // The menu the right button opens: "Fleet…", then the system menu's items.
    QMenu* contextMenu() const { return m_contextMenu; }

    // The fleet window, once "Fleet…" opened it (it stays until this window goes).
    vyr::fleetwin::FleetWindow* fleetWindow() const { return m_fleetWindow; }
    // The control number of "Fleet…".
    static constexpr int kFleetButtonId = 1100;

    // The status line below the controls says what became of the last command.
    // showStatus puts any text there (other outcomes report through it too);
    // reportOutcome writes "<command> to <address>: <meaning>." for a result of
    // the device library.
    void showStatus(const QString& text);
    void reportOutcome(const QString& command, const QString& address, int result, vyr::CommandKind kind);

    // Handlers.
    void OnSysCommand(unsigned nID);
    void OnBnClickedSearch();
    void OnBnClickedQuery();
    void OnBnClickedChange();
    // `item`: the row the click hit, -1 for none.
    void OnNMClickDevList(int item);
    void OnBnClickedNewConfig();
    // Opens the editor on a locked terminal reported as `record` (its passwords
    // blank): the password first, then its whole record, then the editor. The
    // fleet window opens locked terminals through here.
    void openLockedEditor(const DevInfo& record);
    // "Fleet…" (button, context menu, Ctrl+Shift+F): shows the fleet window.
    void OnBnClickedFleet();

    // Discovery.
    void CollectBroadcastAddresses();
    static void DiscoveryCallback(DevInfo* pDevInfo, void* pContext);
    void AddDevice(const DevInfo* pDevInfo);

    // Members bound to the controls.
    QTreeWidget* m_listDev = nullptr;         // 1005
    QPlainTextEdit* m_editSummary = nullptr;  // 1004
    vyr::IpAddressEdit* m_ipDevice = nullptr; // 1003
    QIcon m_hIcon;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void DoDataExchange(bool saveAndValidate);
    bool OnInitDialog();
    void connectHandlers();
    void runModal(QDialog& dialog);
    void appendSummary(const DevInfo& info);
    // Window's thread: lists the records discovery has handed over since the last drain.
    void drainDiscoveries();
    // Locked terminals. The row of a locked terminal carries the lock.
    void markLock(QTreeWidgetItem* row, int number) const;
    // After the editor: a terminal's lock may have been set or removed.
    void refreshLockMarks();
    // Gets the whole record of the locked terminal: with the password the session keeps, from the keyring, or
    // asked for. `done` gets the record, or null when there is none (cancelled,
    // refused; the user has been told why). The library keeps the password
    // until the caller releases it (sessionPasswords().release).
    void readLockedRecord(const vyr::TerminalRef& terminal, std::function<void(const DevInfo*)> done);
    void askForPassword(const vyr::TerminalRef& terminal, bool keyringAvailable,
                        const std::function<void(const DevInfo*)>& done);
    void openEditorOn(int n);
    void runEditorOn(const DevInfo* record);
    // Before the window goes: later reports for it are dropped.
    void stopDiscoveryReports();
    // While the status line tells of the last Search: the terminals it listed so far.
    void showSearchProgress();

    // The DeviceTable: zeroed at construction; m_slotFilled says which slots AddDevice wrote.
    std::unique_ptr<DevInfo[]> m_devTable;
    std::bitset<kDeviceSlots> m_slotFilled;
    int m_nBroadcastCount = 0;
    std::array<std::string, vyr::kMaxBroadcastAddresses> m_strBroadcast;

    std::shared_ptr<vyr::DiscoveryInbox> m_inbox;
    vyr::AdapterSource m_adapterSource;
    ModalRunner m_modalRunner;
    QMenu* m_systemMenu = nullptr;
    QMenu* m_contextMenu = nullptr;
    vyr::fleetwin::FleetWindow* m_fleetWindow = nullptr;
    // The last command was a Search, whose answers the status line counts.
    bool m_statusFollowsSearch = false;
    int m_searchAnswers = 0;
    QString m_searchTargets;
    // A password question (or keyring read) is under way: clicks wait for it.
    bool m_unlockPending = false;
};
