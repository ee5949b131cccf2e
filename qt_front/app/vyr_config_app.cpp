#include "vyr_config_app.h"

#include "fleet_window.h"
#include "keychain_password_store.h"
#include "program_icon.h"
#include "vyr_config_dlg.h"

CVyr_ConfigApp::CVyr_ConfigApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Vyr_Config"));
    setApplicationVersion(QStringLiteral("1.10"));
    setDesktopFileName(QStringLiteral("vyr_config"));
    setWindowIcon(vyr::programIcon());
}

bool CVyr_ConfigApp::InitInstance()
{
    // The socket layer needs no start-up here; the device library opens its own.
    // The editor's commands go to the shared history the fleet window names.
    vyr::fleetwin::FleetWindow::applySavedHistoryServer();
    // Passwords remembered on this computer go to the desktop's keyring.
    vyr::setPasswordStore(vyr::makeKeychainStore());
    CVyr_ConfigDlg dlg(nullptr);
    dlg.exec();
    // No socket or library shutdown: the process ends.
    return false;
}
