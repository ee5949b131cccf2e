/*
 * Holds the program's three dialogs as constant tables and hands them out by number. Each builder
 * returns one whole template; dialogTemplate keeps a single copy of each and returns references to
 * it, so a TemplateDialog can hold its template by reference. findControl then searches the rows
 * of one template. The order of the rows carries meaning: it is the keyboard order and also
 * decides which control lies over another, so a new row belongs where the focus should reach it,
 * not where its number would sort.
 */
#include "dialog_templates.h"

#include <stdexcept>
#include <string>

namespace vyr {
namespace {

using K = ControlKind;
// Fills the id column of controls without a number. It is not style::None: this one is -1 and goes
// first in a row, style::None is 0 and goes in the style column.
constexpr int none = kNoControlId;

// The values of a row are id, kind, text, style, x, y, width and height. The icon's text is its
// resource number written as digits, so it has to be changed together with kProgramIconId. The
// button ends at 178 + 50 = 228, which leaves 7 units to the right edge at 235, the same as above
// it.
DialogTemplate aboutDialog()
{
    return {kAboutDialogId,
            "关于 Vyr_Config",
            235,
            55,
            "宋体",
            9,
            {
                {none, K::Icon, "128", style::None, 11, 17, 20, 20},
                {none, K::Label, "Vyr_Config 1.10 版", style::NoMnemonic, 40, 10, 119, 8},
                {1, K::DefaultPushButton, "确定", style::None, 178, 7, 50, 14},
            }};
}

// Control numbers are unique within a dialog, not across them: 1044 is "New Config" here but "GET"
// in the editor, and 1067 is a label here but a button there. A lookup therefore needs the right
// template as well as the number.
DialogTemplate deviceListDialog()
{
    // The list and the large edit must stay inside their frames when sizes change. The list ends
    // at 21 + 191 = 212 and 43 + 137 = 180, just within the "DevList" frame's 215 and 181; the
    // edit ends at 437 and 177, within the "Static" frame's 441 and 181.
    return {kDeviceListDialogId,
            "Vyr_Config",
            456,
            291,
            "宋体",
            9,
            {
                {1, K::DefaultPushButton, "Close", style::None, 381, 262, 50, 14},
                {1000, K::PushButton, "Search", style::None, 18, 14, 50, 14},
                {none, K::GroupBox, "DevList", style::None, 17, 36, 198, 145},
                {1001, K::PushButton, "Query", style::None, 394, 16, 50, 14},
                {none, K::Label, "Device IP:", style::None, 243, 19, 41, 8},
                {none, K::GroupBox, "Static", style::None, 239, 36, 202, 145},
                {1003, K::IpAddress, "", style::None, 288, 16, 100, 15},
                {1004, K::MultiLineEdit, "", style::AutoHScroll | style::Border, 243, 46, 194, 131},
                {1005, K::ListView, "",
                 style::ReportView | style::SingleSelection | style::Border | style::SunkenEdge, 21, 43, 191,
                 137},
                {1006, K::PushButton, "Change", style::None, 386, 185, 50, 14},
                {1044, K::PushButton, "New Config", style::None, 24, 213, 50, 14},
                // The fleet window, in the free space beside "New Config".
                {1100, K::PushButton, "Fleet…", style::None, 80, 213, 50, 14},
                {1067, K::Label, "Build Time", style::None, 16, 267, 178, 8},
            }};
}

// The editor. The group frames come first so that they lie beneath the controls
// they frame; each label sits just before the control it names. The controls
// that take the focus follow the editor's keyboard order.
DialogTemplate configDialog()
{
    // Texts do not identify a control here: each of the seven frames has its own "Set" button, and
    // "DHCP" is 1059 in the LocalNet frame but 1031 in the Wifi frame. Code must go by number. The
    // numbers do not rise steadily (1026 follows 1034, 1031 follows 1059), and sorting the rows
    // would change the keyboard order. The combo boxes carry no entries in the template. This
    // dialog's font differs from that of the other two, so equal dialog units need not give equal
    // pixels.
    return {kConfigDialogId,
            "Config",
            518,
            341,
            "System",
            10,
            {
                {none, K::GroupBox, "Base", style::None, 7, 7, 339, 30},
                {none, K::GroupBox, "CMS", style::None, 7, 38, 340, 54},
                {none, K::GroupBox, "NetMode", style::None, 7, 94, 341, 28},
                {none, K::GroupBox, "LocalNet", style::None, 7, 124, 342, 49},
                {none, K::GroupBox, "Wifi", style::None, 7, 173, 342, 50},
                {none, K::GroupBox, "3G/4G", style::None, 7, 227, 342, 43},
                {none, K::GroupBox, "OSD", style::None, 7, 275, 342, 40},

                {2, K::PushButton, "Close", style::None, 296, 320, 50, 14},
                {none, K::Label, "NO:", style::None, 12, 18, 13, 8},
                {1009, K::Label, "Static", style::None, 28, 18, 13, 8},
                {1010, K::Label, "DevNo:", style::None, 44, 18, 23, 8},
                {1011, K::Edit, "", style::Border, 69, 15, 59, 14},
                {1012, K::Label, "Car Plate:", style::None, 129, 18, 33, 8},
                {1013, K::Edit, "", style::Border, 164, 15, 46, 14},
                {none, K::Label, "TimeZone:", style::None, 212, 18, 36, 8},
                {1015, K::ComboBox, "", style::None, 249, 16, 36, 30},
                {1016, K::PushButton, "Set", style::None, 292, 18, 45, 14},
                {none, K::Label, "IP:", style::None, 15, 77, 10, 8},
                {1018, K::IpAddress, "", style::None, 32, 74, 100, 15},
                {none, K::Label, "PORT:", style::None, 134, 55, 22, 8},
                {1019, K::Edit, "", style::DigitsOnly | style::Border, 160, 53, 40, 14},
                {1020, K::PushButton, "Set", style::None, 306, 74, 37, 14},
                {none, K::Label, "IP:", style::None, 44, 136, 10, 8},
                {1021, K::IpAddress, "", style::None, 57, 132, 97, 15},
                {none, K::Label, "Mask:", style::None, 156, 139, 21, 8},
                {1022, K::IpAddress, "", style::None, 180, 135, 96, 15},
                {none, K::Label, "Notice: Make sure in the same subnet.", style::None, 279, 133, 67, 17},
                {none, K::Label, "GW:", style::None, 38, 158, 15, 8},
                {1023, K::IpAddress, "", style::None, 58, 154, 96, 15},
                {none, K::Label, "MAC:", style::None, 160, 158, 18, 8},
                {1024, K::Edit, "", style::Border, 180, 156, 97, 14},
                {1025, K::PushButton, "Set", style::None, 296, 156, 50, 14},
                {none, K::Label, "AuthMode:", style::None, 163, 186, 37, 8},
                {1028, K::ComboBox, "", style::None, 204, 184, 48, 35},
                {none, K::Label, "CryptType:", style::None, 259, 186, 36, 8},
                {1030, K::ComboBox, "", style::None, 298, 184, 48, 36},
                {none, K::Label, "SSID:", style::None, 60, 207, 19, 8},
                {1032, K::Edit, "", style::Border, 86, 205, 74, 14},
                {none, K::Label, "Password:", style::None, 172, 207, 35, 8},
                {1033, K::Edit, "", style::Border, 212, 205, 64, 14},
                {1034, K::PushButton, "Set", style::None, 294, 204, 50, 14},
                {none, K::Label, "Existed:", style::None, 9, 186, 30, 8},
                {1026, K::Label, "Static", style::None, 39, 186, 37, 8},
                {none, K::Label, "WorkMode:", style::None, 73, 186, 38, 8},
                {1035, K::ComboBox, "", style::None, 116, 184, 39, 30},
                {none, K::Label, "NetType:", style::None, 10, 240, 30, 8},
                {1036, K::ComboBox, "", style::None, 45, 239, 48, 30},
                {none, K::Label, "APN:", style::None, 100, 241, 17, 8},
                {1038, K::Edit, "", style::Border, 120, 238, 54, 14},
                {none, K::Label, "PhoneNo:", style::None, 182, 241, 33, 8},
                {1039, K::Edit, "", style::Border, 217, 238, 57, 14},
                {none, K::Label, "UserName:", style::None, 13, 258, 38, 8},
                {1040, K::Edit, "", style::Border, 53, 255, 67, 14},
                {none, K::Label, "UserPasswd:", style::None, 128, 258, 44, 8},
                {1041, K::Edit, "", style::Border, 178, 256, 75, 14},
                {1042, K::PushButton, "Set", style::None, 296, 253, 50, 14},
                {1043, K::PushButton, "SAVE", style::None, 233, 50, 29, 14},
                {1044, K::PushButton, "GET", style::None, 268, 50, 29, 14},
                {1045, K::PushButton, "Save Config", style::None, 15, 320, 50, 14},
                {1050, K::PushButton, "Set", style::None, 296, 296, 50, 14},
                {1052, K::CheckBox, "Chn Name", style::None, 209, 295, 50, 10},
                {1053, K::CheckBox, "License Plate", style::None, 142, 295, 60, 10},
                {1054, K::CheckBox, "GPS", style::None, 101, 295, 30, 10},
                {1055, K::CheckBox, "Time", style::None, 55, 295, 32, 10},
                {1056, K::CheckBox, "DEVID", style::None, 13, 295, 37, 10},
                {1057, K::PushButton, "Load CFG", style::None, 73, 320, 51, 14},
                {1059, K::CheckBox, "DHCP", style::None, 9, 135, 29, 10},
                {1031, K::CheckBox, "DHCP", style::None, 9, 205, 35, 10},
                {none, K::Label, "Mode:", style::None, 15, 105, 21, 8},
                {1062, K::ComboBox, "", style::None, 43, 102, 57, 30},
                {1063, K::PushButton, "Set", style::None, 309, 102, 31, 14},
                {1037, K::CheckBox, "Enable808", style::None, 131, 103, 51, 10},
                {1064, K::PushButton, "Reset All", style::None, 132, 320, 50, 14},
                {none, K::Label, "Domain:", style::None, 142, 76, 28, 8},
                {1065, K::Edit, "", style::Border, 172, 74, 124, 14},
                {none, K::Label, "AddrType:", style::None, 14, 56, 34, 8},
                {1066, K::ComboBox, "", style::Sorted, 51, 54, 48, 30},
                {1068, K::MultiLineEdit, "", style::VerticalScroll | style::Border, 354, 41, 156, 142},
                {1069, K::MultiLineEdit, "", style::VerticalScroll | style::ReadOnly | style::Border, 355,
                 189, 156, 138},
                {none, K::Label, "自定义命令", style::None, 355, 9, 41, 10},
                {1071, K::PushButton, "发送", style::None, 405, 7, 99, 11},
                {1067, K::PushButton, "Sync Time", style::None, 200, 320, 50, 14},
                {1072, K::PushButton, "清除", style::None, 354, 24, 50, 14},
            }};
}

} // namespace

const DialogTemplate& dialogTemplate(int id)
{
    // All three templates are built on the first call, whichever number it asks for, and only
    // once, even when several threads call together. As statics they outlive the call; returning a
    // reference to a local template would leave the caller's reference dangling.
    static const DialogTemplate about = aboutDialog();
    static const DialogTemplate deviceList = deviceListDialog();
    static const DialogTemplate config = configDialog();
    switch (id) {
    case kAboutDialogId:
        return about;
    case kDeviceListDialogId:
        return deviceList;
    case kConfigDialogId:
        return config;
    default:
        // Reached for a number such as 101, which is a string's and not a dialog's; the message
        // carries the number so that the wrong call can be found.
        throw std::out_of_range("no dialog template " + std::to_string(id));
    }
}

const ControlTemplate* findControl(const DialogTemplate& dialog, int controlId)
{
    // Many controls share this value, so a search for it would return whichever comes first, for
    // example the "Base" frame in the editor, as if it had been asked for.
    if (controlId == kNoControlId)
        return nullptr;
    // The loop must go by reference: the returned pointer refers to the element inside the
    // template's vector and would dangle if it pointed to a copy. It stays valid as long as that
    // vector is neither changed nor destroyed.
    for (const ControlTemplate& control : dialog.controls) {
        if (control.id == controlId)
            return &control;
    }
    return nullptr;
}

} // namespace vyr
