// Opening the fleet window: one for the life of the device list window, shown
// beside it (not modal) and raised when asked for again.
#include "vyr_config_dlg.h"

#include "fleet_window.h"

void CVyr_ConfigDlg::openFleetWindow()
{
    if (!m_fleetWindow) {
        // A child of this window, so that this window's modal loop does not
        // block it; a top-level window of its own all the same.
        m_fleetWindow = new vyr::fleetwin::FleetWindow(this);
        m_fleetWindow->setAdapterSource(m_logic.adapterSource());
        m_fleetWindow->setLockedEditorOpener(
            [this](const DevInfo& record) { m_logic.openLockedEditor(record); });
    }
    m_fleetWindow->show();
    m_fleetWindow->raise();
    m_fleetWindow->activateWindow();
}
