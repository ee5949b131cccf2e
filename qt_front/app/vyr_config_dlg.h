// CVyr_ConfigDlg: the device list window (dialog 102), the program's home
// screen, in the Qt front end: the template's dialog run by the device list
// logic (window_logic/device_list_logic.h), which decides everything the
// window does. What is left here is Qt's alone: an application window of its
// own with the program icon, the window menu with the About item (right
// button, F1), and the fleet window that "Fleet…" opens.
//
// Where the code lives:
//   vyr_config_dlg.cpp        construction, the window menu
//   vyr_config_dlg_fleet.cpp  opening the fleet window
#pragma once

#include "broadcast_addresses.h"
#include "device_list_logic.h"
#include "qt_dialog_port.h"

#include <QIcon>

class QMenu;
class QPlainTextEdit;
class QTreeWidget;

namespace vyr {
class IpAddressEdit;
namespace fleetwin {
class FleetWindow;
}
} // namespace vyr

class CVyr_ConfigDlg : public vyr::QtDialogPort {
    Q_OBJECT
public:
    using Logic = vyr::ui::DeviceListLogic;
    static constexpr int kDeviceSlots = Logic::kDeviceSlots;
    static constexpr unsigned kAboutCommand = Logic::kAboutCommand;
    static constexpr int kFleetButtonId = Logic::kFleetButtonId;

    // Initialises the window and, with it, the device library.
    explicit CVyr_ConfigDlg(QWidget* parent = nullptr);
    ~CVyr_ConfigDlg() override;

    // What the window does.
    Logic& logic() { return m_logic; }
    const Logic& logic() const { return m_logic; }

    // For the window's callers: where Search gets the adapter list, the
    // DeviceTable, the texts of the last Search, a locked terminal's opening.
    void setAdapterSource(vyr::AdapterSource source) { m_logic.setAdapterSource(std::move(source)); }
    bool hasRecord(int n) const { return m_logic.hasRecord(n); }
    const DevInfo* record(int n) const { return m_logic.record(n); }
    int broadcastCount() const { return m_logic.broadcastCount(); }
    void openLockedEditor(const DevInfo& record) { m_logic.openLockedEditor(record); }

    // The window's menu with the About item (the system menu elsewhere); null
    // when string 101 is missing.
    QMenu* systemMenu() const { return m_systemMenu; }
    // The menu the right button opens: "Fleet…", then the system menu's items.
    QMenu* contextMenu() const { return m_contextMenu; }

    // The fleet window, once "Fleet…" opened it (it stays until this window goes).
    vyr::fleetwin::FleetWindow* fleetWindow() const { return m_fleetWindow; }

    // The controls, for the window's tests.
    QTreeWidget* m_listDev = nullptr;         // 1005
    QPlainTextEdit* m_editSummary = nullptr;  // 1004
    vyr::IpAddressEdit* m_ipDevice = nullptr; // 1003
    QIcon m_hIcon;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void buildMenus();
    // "Fleet…" (button, context menu, Ctrl+Shift+F): shows the fleet window.
    void openFleetWindow();

    Logic m_logic;
    QMenu* m_systemMenu = nullptr;
    QMenu* m_contextMenu = nullptr;
    vyr::fleetwin::FleetWindow* m_fleetWindow = nullptr;
};
