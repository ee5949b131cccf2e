// The numbers of dialog 129's controls that the editor's logic reaches.
#pragma once

namespace vyr::ui::editor_ids {

// 2 is also Win32's IDCANCEL, the number a Win32 dialog reports for Esc.
inline constexpr int kIdClose = 2;

// Text fields and value labels, exchanged with the members.
inline constexpr int kIdNo = 1009;
inline constexpr int kIdDevNo = 1011;
inline constexpr int kIdCarPlate = 1013;
// Backed by a signed 16-bit member, so a record's port 40000 shows as 40000 - 65536 = -25536.
inline constexpr int kIdPort = 1019;
inline constexpr int kIdMac = 1024;
inline constexpr int kIdWifiExist = 1026;
inline constexpr int kIdSsid = 1032;
inline constexpr int kIdWifiPasswd = 1033;
inline constexpr int kIdApn = 1038;
inline constexpr int kIdPhoneNo = 1039;
inline constexpr int kIdUserName = 1040;
inline constexpr int kIdUserPasswd = 1041;
inline constexpr int kIdDomain = 1065;
inline constexpr int kIdCustomCmd = 1068;
inline constexpr int kIdCustomReply = 1069;

// Drop-down lists.
inline constexpr int kIdTimeZone = 1015;
// The entries depend on the authentication choice, so the list is refilled first and selected
// after; an old position could name another cipher.
inline constexpr int kIdCryptType = 1030;
inline constexpr int kIdAuthMode = 1028;
inline constexpr int kIdWorkMode = 1035;
inline constexpr int kIdNetType = 1036;
// Works in list positions, not the record's code; netModePositionForCode converts when a record is
// shown.
inline constexpr int kIdNetMode = 1062;
inline constexpr int kIdAddrType = 1066;

// Address fields.
inline constexpr int kIdCmsIp = 1018;
inline constexpr int kIdLocalIp = 1021;
inline constexpr int kIdMask = 1022;
inline constexpr int kIdGateway = 1023;

// Buttons.
inline constexpr int kIdSetBase = 1016;
// Pressed offline, a Set button takes no snapshot: Save Config reads the fields as they stand
// then, so later edits still reach the file.
inline constexpr int kIdSetCms = 1020;
inline constexpr int kIdSetEth0 = 1025;
inline constexpr int kIdSetWifi = 1034;
inline constexpr int kIdSetMobile = 1042;
inline constexpr int kIdSaveCms = 1043;
inline constexpr int kIdGetCms = 1044;
inline constexpr int kIdSaveConfig = 1045;
inline constexpr int kIdSetOsd = 1050;
inline constexpr int kIdLoadCfg = 1057;
inline constexpr int kIdSetNetMode = 1063;
inline constexpr int kIdResetAll = 1064;
inline constexpr int kIdSyncTime = 1067;
inline constexpr int kIdSendCustom = 1071;
inline constexpr int kIdClearCustom = 1072;

// Check boxes.
inline constexpr int kIdEnable808 = 1037;
// Load CFG casts pf::CheckBox straight to a control number, so renumbering a check box here needs
// the same change in that enum.
inline constexpr int kIdEthDhcp = 1059;
inline constexpr int kIdWifiDhcp = 1031;
inline constexpr int kIdOsdDeviceNo = 1056;
inline constexpr int kIdOsdChnName = 1052;
inline constexpr int kIdOsdTime = 1055;
inline constexpr int kIdOsdGps = 1054;
inline constexpr int kIdOsdPlate = 1053;

} // namespace vyr::ui::editor_ids
