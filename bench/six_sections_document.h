// The parameter document the fleet benchmarks apply: six sections (every one
// but the base information), as Save Config writes them.
#pragma once

namespace vyr::bench {

inline constexpr char kSixSectionsDocument[] =
    R"(<?xml version="1.0" encoding="UTF-8" ?><VariCfgSec>)"
    R"(<stCMS ucFD_AddressType="0" uiFD_IP="10.50.0.1" usFD_Port="7000" />)"
    R"(<stLocalEth0 uiFD_LocalIp="0.0.0.0" uiFD_NetMask="255.255.0.0" uiFD_GateWay="10.0.0.254" strFD_Mac="x" />)"
    R"(<stNetWorkMode ucFD_NetType="3" ucFD_EnableHR808="1" />)"
    R"(<stWifi ucFD_WorkMode="1" strFD_SSID="fleet-net" strFD_Passwd="bench-pass" ucFD_AuthMode="1" )"
    R"(ucFD_CryptType="0" ucFD_DhcpEnableFlag="0" />)"
    R"(<stMobileGNet ucFD_NetType="1" strFD_Apn="fleet.apn" strFD_PhoneNo="#777" strFD_UserName="u" )"
    R"(strFD_UserPasswd="p" />)"
    R"(<stOSD ucFD_DeviceNoEnable="0" ucFD_ChnNameEnable="0" ucFD_TimeEnable="0" ucFD_GPSEnable="1" )"
    R"(ucFD_LPlateEnable="0" /></VariCfgSec>)";

} // namespace vyr::bench
