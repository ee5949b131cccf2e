// The numbers of dialog 129's controls that the editor's code reaches by
// number: buttons it enables or disables, fields it focuses, and the check
// boxes that have no member of their own.
#pragma once

namespace editor_ids {

inline constexpr int kIdClose = 2;

inline constexpr int kIdDevNo = 1011;
inline constexpr int kIdCarPlate = 1013;
inline constexpr int kIdPort = 1019;
inline constexpr int kIdDomain = 1065;
inline constexpr int kIdWifiPasswd = 1033;
inline constexpr int kIdUserPasswd = 1041;
inline constexpr int kIdCustomCmd = 1068;

inline constexpr int kIdSetBase = 1016;
inline constexpr int kIdSetCms = 1020;
inline constexpr int kIdSetEth0 = 1025;
inline constexpr int kIdSetWifi = 1034;
inline constexpr int kIdSetMobile = 1042;
inline constexpr int kIdSetOsd = 1050;
inline constexpr int kIdSetNetMode = 1063;
inline constexpr int kIdResetAll = 1064;
inline constexpr int kIdSyncTime = 1067;
inline constexpr int kIdSendCustom = 1071;

inline constexpr int kIdEnable808 = 1037;
inline constexpr int kIdEthDhcp = 1059;
inline constexpr int kIdWifiDhcp = 1031;
inline constexpr int kIdOsdDeviceNo = 1056;
inline constexpr int kIdOsdChnName = 1052;
inline constexpr int kIdOsdTime = 1055;
inline constexpr int kIdOsdGps = 1054;
inline constexpr int kIdOsdPlate = 1053;

} // namespace editor_ids
