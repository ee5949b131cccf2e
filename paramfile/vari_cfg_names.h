// The VariCfgSec vocabulary: the names of the parameter document's root, its
// sections and their attributes, as the terminals' own command texts spell them.
#pragma once

namespace vyr::paramfile::names {

inline constexpr char kRoot[] = "VariCfgSec";

// Sections this program writes and reads.
inline constexpr char kBaseInfo[] = "stBaseInfo";
inline constexpr char kCarInfo[] = "stCarInfo";
inline constexpr char kCms[] = "stCMS";
inline constexpr char kLocalEth0[] = "stLocalEth0";
inline constexpr char kNetWorkMode[] = "stNetWorkMode";
inline constexpr char kWifi[] = "stWifi";
inline constexpr char kMobileGNet[] = "stMobileGNet";
inline constexpr char kOsd[] = "stOSD";

// Sections of the terminals' vocabulary that a reader knows and passes over.
inline constexpr char kUserSec[] = "stUserSec";
inline constexpr char kPtt[] = "stPtt";
inline constexpr char kTtCms[] = "stTTCMS";
inline constexpr char kPttDcn[] = "stPttDcn";
inline constexpr char kMainStream[] = "stMainStream";
inline constexpr char kSubStream[] = "stSubStream";

// stBaseInfo
inline constexpr char kDeviceNo[] = "strFD_DeviceNo";
inline constexpr char kTimeZone[] = "ucFD_TimeZone";
// stCarInfo
inline constexpr char kCompanyName[] = "strFD_CompanyName"; // known, never taken
inline constexpr char kLicensePlate[] = "strFD_LicensePlate";
// stCMS
inline constexpr char kAddressType[] = "ucFD_AddressType"; // written as "0", never taken
inline constexpr char kIp[] = "uiFD_IP";
inline constexpr char kDomain[] = "strFD_Domain"; // known, never taken
inline constexpr char kPort[] = "usFD_Port";
// stLocalEth0
inline constexpr char kLocalIp[] = "uiFD_LocalIp";
inline constexpr char kNetMask[] = "uiFD_NetMask";
inline constexpr char kGateWay[] = "uiFD_GateWay";
inline constexpr char kMac[] = "strFD_Mac";
inline constexpr char kDhcpEnableFlag[] = "ucFD_DhcpEnableFlag"; // stLocalEth0 (never taken) and stWifi
// stNetWorkMode and stMobileGNet: the same name with two meanings, told apart by the section.
inline constexpr char kNetType[] = "ucFD_NetType";
inline constexpr char kEnableHR808[] = "ucFD_EnableHR808";
// stWifi
inline constexpr char kWorkMode[] = "ucFD_WorkMode";
inline constexpr char kSsid[] = "strFD_SSID";
inline constexpr char kPasswd[] = "strFD_Passwd";
inline constexpr char kAuthMode[] = "ucFD_AuthMode";
inline constexpr char kCryptType[] = "ucFD_CryptType";
// stMobileGNet
inline constexpr char kApn[] = "strFD_Apn";
inline constexpr char kPhoneNo[] = "strFD_PhoneNo";
inline constexpr char kUserName[] = "strFD_UserName";
inline constexpr char kUserPasswd[] = "strFD_UserPasswd";
// stOSD
inline constexpr char kDeviceNoEnable[] = "ucFD_DeviceNoEnable";
inline constexpr char kChnNameEnable[] = "ucFD_ChnNameEnable";
inline constexpr char kTimeEnable[] = "ucFD_TimeEnable";
inline constexpr char kGpsEnable[] = "ucFD_GPSEnable";
inline constexpr char kLPlateEnable[] = "ucFD_LPlateEnable";

} // namespace vyr::paramfile::names
