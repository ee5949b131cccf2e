// The Win32 dialog port with the editor's template, on a display: what a
// person sees of the drop-down lists the logic fills.
#include "choice_lists.h"
#include "dialog_templates.h"
#include "win32_dialog_port.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A logic that fills the NetType and AuthMode lists as the editor does, reads
// back how wide each list opens and how wide its longest entry is drawn,
// and closes the dialog.
class MeasuringLogic final : public vyr::ui::DialogLogic {
public:
    struct Measured {
        int control;
        LONG droppedWidth, widestEntry;
    };
    std::vector<Measured> measured;

    void attach(vyr::ui::DialogPort& port) override { m_port = &port; }
    void onCommand(int) override {}
    void onInitDialog() override
    {
        fill(1036, std::vector<std::string>(vyr::choices::kNetType.begin(), vyr::choices::kNetType.end()));
        fill(1028, std::vector<std::string>(vyr::choices::kAuthMode.begin(), vyr::choices::kAuthMode.end()));
        m_port->close(IDOK);
    }

private:
    void fill(int id, const std::vector<std::string>& entries)
    {
        m_port->setEntries(id, entries);
        // The dialog being made (not shown yet): found by its caption.
        HWND combo = GetDlgItem(FindWindowW(nullptr, L"Config"), id);
        ASSERT_NE(combo, nullptr);
        HDC dc = GetDC(combo);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(combo, WM_GETFONT, 0, 0)));
        LONG widest = 0;
        for (const std::string& entry : entries) {
            SIZE size{};
            GetTextExtentPoint32A(dc, entry.c_str(), static_cast<int>(entry.size()), &size);
            widest = std::max(widest, size.cx);
        }
        SelectObject(dc, old);
        ReleaseDC(combo, dc);
        measured.push_back({id, static_cast<LONG>(SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0)), widest});
    }
    vyr::ui::DialogPort* m_port = nullptr;
};

// The editor's boxes are narrower than some of their entries ("WPA2-PSK",
// "FDD-LTE/WCDMA"); the list that opens shows each entry whole, beside its
// scroll bar.
TEST(Win32DialogPort, AnOpenDropDownListShowsItsLongestEntryWhole)
{
    if (!std::getenv("VYR_TEST_DISPLAY"))
        GTEST_SKIP() << "needs a display (on_display.sh)";
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_INTERNET_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    MeasuringLogic logic;
    ASSERT_EQ(
        vyr::win32::Win32DialogPort::run(GetModuleHandleW(nullptr), nullptr, vyr::kConfigDialogId, logic),
        IDOK);
    ASSERT_EQ(logic.measured.size(), 2u);
    for (const MeasuringLogic::Measured& list : logic.measured) {
        SCOPED_TRACE(list.control);
        EXPECT_GE(list.droppedWidth, list.widestEntry + GetSystemMetrics(SM_CXVSCROLL));
    }
}

} // namespace
