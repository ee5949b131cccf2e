// Vyr_Config.exe: the device list window as the program's main window, built
// from template 102 and run by the shared window logic; the editor and the
// About box open from it as modal children. Closing the window ends the program.
#include "about_logic.h"
#include "credential_store.h"
#include "editor_logic.h"
#include "win32_dialog_port.h"

#include "dialog_templates.h"

#include <commctrl.h>
#include <objbase.h>
#include <winsock2.h>

namespace {

// The fleet window is the Qt program's alone: its button is left out here.
constexpr int kFleetButtonId = 1100;

// Stands in for the device list logic until it is in this tree: the list's
// columns, the default address, New Config, and the About box on the system menu.
class PlaceholderListLogic final : public vyr::ui::DialogLogic {
public:
    void attach(vyr::ui::DialogPort& port) override { m_port = &port; }
    void onInitDialog() override
    {
        m_port->setColumns(1005, {{"NO", 30}, {"DevNo", 80}, {"DevIp", 120}});
        m_port->setAddress(1003, 0xC0A82BFDu); // 192.168.43.253
    }
    void onCommand(int id) override
    {
        if (id == 1044) { // New Config: the editor with no terminal
            vyr::ui::EditorLogic editor;
            editor.SetOffline();
            m_port->runChild(vyr::kConfigDialogId, editor);
            return;
        }
        m_port->showStatus("Command " + std::to_string(id) + ": not wired yet.");
    }
    void onMenuCommand(unsigned command) override
    {
        if (command == 16) {
            vyr::ui::AboutLogic about;
            m_port->runChild(vyr::kAboutDialogId, about);
        }
    }

private:
    vyr::ui::DialogPort* m_port = nullptr;
};

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                  ICC_STANDARD_CLASSES | ICC_INTERNET_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    // COM for the accessibility annotations; the window's thread is an apartment.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    WSADATA sockets{};
    WSAStartup(MAKEWORD(2, 2), &sockets);

    // "Remember on this computer" keeps passwords in the Credential Manager.
    vyr::setPasswordStore(vyr::win32::makeCredentialStore());

    PlaceholderListLogic logic;
    vyr::win32::Win32DialogPort::run(instance, nullptr, vyr::kDeviceListDialogId, logic, {kFleetButtonId});

    if (SUCCEEDED(com))
        CoUninitialize();
    return 0;
}
