// Vyr_Config.exe: the device list window as the program's main window, built
// from template 102 and run by the shared window logic; the editor and the
// About box open from it as modal children. Closing the window ends the program.
#include "credential_store.h"
#include "device_list_logic.h"
#include "utf8_text.h"
#include "win32_dialog_port.h"

#include "dialog_templates.h"

#include <commctrl.h>
#include <objbase.h>
#include <winsock2.h>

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

    // Search, Query, the list, locked terminals, the editor and the About box:
    // the same logic as the Qt window's. Without a fleet opener it has no
    // "Fleet…" either.
    vyr::ui::DeviceListLogic logic;
    // The fleet window is the Qt program's alone: its button is left out here.
    const int result = vyr::win32::Win32DialogPort::run(instance, nullptr, vyr::kDeviceListDialogId, logic,
                                                        {vyr::ui::DeviceListLogic::kFleetButtonId});
    if (result < 0) {
        const std::wstring why = vyr::platform::wideFromUtf8(vyr::platform::systemErrorText(GetLastError()));
        MessageBoxW(nullptr, (L"Vyr_Config could not open its window: " + why + L".").c_str(), L"Vyr_Config",
                    MB_OK | MB_ICONERROR);
    }

    if (SUCCEEDED(com))
        CoUninitialize();
    return result < 0 ? 1 : 0;
}
