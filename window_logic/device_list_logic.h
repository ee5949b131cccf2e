// DeviceListLogic: the device list window (dialog 102), the program's home
// screen, without a toolkit. Starts the device library, lists the terminals
// that discovery and Query report (newest first), keeps their records in the
// DeviceTable, prints a short summary of a queried terminal, asks for the
// password of a locked terminal, and opens the parameter editor and the About
// box as child dialogs of its port.
//
// Where the code lives:
//   device_list_logic.cpp            start-up, the commands, About, Change, the table
//   device_list_logic_discovery.cpp  Search, Query, the discovery inbox, AddDevice, the summary
//   device_list_logic_locked.cpp     locked terminals: the lock mark, the keyring, the
//                                    password question, reading the whole record
//   device_list_logic_editor.cpp     opening the editor on a row or with New Config
#pragma once

#include "broadcast_addresses.h"
#include "command_outcome.h"
#include "dialog_port.h"
#include "korv_sdk.h"
#include "terminal_passwords.h"

#include <array>
#include <bitset>
#include <functional>
#include <memory>
#include <string>

namespace vyr {
class DiscoveryInbox;
}

namespace vyr::ui {

class DeviceListLogic final : public DialogLogic {
public:
    // Slots of the DeviceTable: terminal numbers 0 to 127.
    static constexpr int kDeviceSlots = 128;
    // Command number of the About item (system menu).
    static constexpr unsigned kAboutCommand = 16;
    // The query address the window starts with.
    static constexpr const char* kDefaultQueryAddress = "192.168.43.253";

    // The window's controls.
    static constexpr int kCloseId = 1;
    static constexpr int kSearchId = 1000;
    static constexpr int kQueryId = 1001;
    static constexpr int kAddressId = 1003;
    static constexpr int kSummaryId = 1004;
    static constexpr int kListId = 1005;
    static constexpr int kChangeId = 1006;
    static constexpr int kNewConfigId = 1044;
    static constexpr int kBuildLabelId = 1067;
    static constexpr int kFleetButtonId = 1100;

    DeviceListLogic();
    // Stops discovery reports to this logic.
    ~DeviceListLogic() override;

    // Where Search gets the adapter list (the system's by default; tests hand in their own).
    void setAdapterSource(AdapterSource source);
    const AdapterSource& adapterSource() const { return m_adapterSource; }
    // What "Fleet…" (1100) opens. Set before the dialog starts; without it the
    // button is hidden (a front end without a fleet window).
    void setFleetOpener(std::function<void()> opener);

    // Whether slot n of the DeviceTable holds a record; the record, or nullptr
    // when n is outside 0-127 or the slot has none.
    bool hasRecord(int n) const;
    const DevInfo* record(int n) const;

    // The texts collected by the last Search and their number.
    int broadcastCount() const { return m_nBroadcastCount; }
    const std::string& broadcastText(int i) const { return m_strBroadcast.at(static_cast<std::size_t>(i)); }

    // DialogLogic.
    void attach(DialogPort& port) override;
    void onInitDialog() override;
    void onCommand(int id) override;
    void onRowClicked(int id, int row) override;
    void onMenuCommand(unsigned command) override;
    void onDestroy() override;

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

    // Discovery. The callback runs on the library's thread; the records reach
    // the list on the window's thread.
    void CollectBroadcastAddresses();
    static void DiscoveryCallback(DevInfo* pDevInfo, void* pContext);
    void AddDevice(const DevInfo* pDevInfo);

    // The status line: any text, or "<command> to <address>: <meaning>." for
    // a result of the device library.
    void showStatus(const std::string& text);
    void reportOutcome(const std::string& command, const std::string& address, int result, CommandKind kind);

private:
    void appendSummary(const DevInfo& info);
    // Window's thread: lists the records discovery has handed over since the last drain.
    void drainDiscoveries();
    // While the status line tells of the last Search: the terminals it listed so far.
    void showSearchProgress();
    // Before the window goes: later reports for it are dropped.
    void stopDiscoveryReports();

    // Locked terminals. The row of a locked terminal carries the lock.
    void markLock(int row, int number);
    // After the editor: a terminal's lock may have been set or removed.
    void refreshLockMarks();
    // Gets the whole record of the locked terminal: with the password the
    // session keeps, from the keyring, or asked for. `done` gets the record,
    // or null when there is none (cancelled, refused; the user has been told
    // why). It may run later (the keyring answers when it does), never once
    // the window is gone. The library keeps the password until the caller
    // releases it (sessionPasswords().release).
    void readLockedRecord(const TerminalRef& terminal, std::function<void(const DevInfo*)> done);
    void askForPassword(const TerminalRef& terminal, bool keyringAvailable,
                        const std::function<void(const DevInfo*)>& done);
    void runEditorOn(const DevInfo* record);

    DialogPort* m_port = nullptr;
    // The DeviceTable: zeroed at construction; m_slotFilled says which slots AddDevice wrote.
    std::unique_ptr<DevInfo[]> m_devTable;
    std::bitset<kDeviceSlots> m_slotFilled;
    int m_nBroadcastCount = 0;
    std::array<std::string, kMaxBroadcastAddresses> m_strBroadcast;

    std::shared_ptr<DiscoveryInbox> m_inbox;
    AdapterSource m_adapterSource;
    std::function<void()> m_fleetOpener;
    // The last command was a Search, whose answers the status line counts.
    bool m_statusFollowsSearch = false;
    int m_searchAnswers = 0;
    std::string m_searchTargets;
    // A password question (or keyring read) is under way: clicks wait for it.
    bool m_unlockPending = false;
    // Held while the window lives: a keyring answer that comes after it went
    // finds it expired and reaches nothing.
    std::shared_ptr<int> m_alive;
};

} // namespace vyr::ui
