/*
 * Attaches a name and a description to a control through the COM annotation service. Setting and
 * clearing address the same object, the control's client area itself, so clearing removes what was
 * set.
 */
#include "accessible_text.h"

#include <initguid.h>
#include <oleacc.h>

namespace vyr::win32 {
namespace {

// The annotation service of the thread (COM is started by the program).
IAccPropServices* services()
{
    // Made on the first call and kept. A failure is kept too, as null, so COM must be running
    // before that first call or later ones do nothing.
    static IAccPropServices* made = [] {
        IAccPropServices* service = nullptr;
        if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                    reinterpret_cast<void**>(&service))))
            return static_cast<IAccPropServices*>(nullptr);
        return service;
    }();
    return made;
}

void setProperty(HWND control, const MSAAPROPID& property, const std::wstring& value)
{
    if (IAccPropServices* service = services())
        service->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, property, value.c_str());
}

} // namespace

void setAccessibleName(HWND control, const std::wstring& name)
{
    setProperty(control, PROPID_ACC_NAME, name);
}

void setAccessibleDescription(HWND control, const std::wstring& description)
{
    setProperty(control, PROPID_ACC_DESCRIPTION, description);
    // Sent after the text is set, so that a listener reading it on this event gets the new one.
    NotifyWinEvent(EVENT_OBJECT_DESCRIPTIONCHANGE, control, OBJID_CLIENT, CHILDID_SELF);
}

void clearAccessibleTexts(HWND control)
{
    if (IAccPropServices* service = services()) {
        MSAAPROPID properties[] = {PROPID_ACC_NAME, PROPID_ACC_DESCRIPTION};
        service->ClearHwndProps(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, properties, 2);
    }
}

} // namespace vyr::win32
