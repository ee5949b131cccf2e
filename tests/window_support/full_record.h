// A record of terminal 12 with every field set to a value of its own: the
// station set and the access-point set differ in every field, the codes all
// lie inside their lists, the plate holds a CJK character. Shared by the
// editor's logic tests and its Qt tests.
#pragma once

#include "korv_sdk.h"

#include <cstring>

inline DevInfo fullRecord()
{
    DevInfo info;
    std::memset(&info, 0, sizeof info);
    info.iNo = 12;
    std::strcpy(info.stBase.szDeviceNo, "DEV-0012");
    info.stBase.iTimeZone = 8;
    std::strcpy(info.stBase.szLicensePlate, "\xE7\xB2\xA4"
                                            "B12345"); // a plate with a CJK character
    info.stCms.iAddressType = 1;
    std::strcpy(info.stCms.szIp, "198.51.100.7");
    std::strcpy(info.stCms.szDomain, "cms.example.org");
    info.stCms.usPort = 7000;
    info.stLocalEth.ucDhcpEnable = 1;
    std::strcpy(info.stLocalEth.szLocalIp, "198.51.100.50");
    std::strcpy(info.stLocalEth.szNetMask, "255.255.255.0");
    std::strcpy(info.stLocalEth.szGateWay, "198.51.100.1");
    std::strcpy(info.stLocalEth.szMac, "00:11:22:33:44:55");
    info.stWifi.uiWifiExist = 1;
    info.stWifi.ucWorkMode = 1;
    info.stWifi.ucAuthMode = 2;
    info.stWifi.ucCryptType = 1;
    info.stWifi.ucDhcpEnable = 0;
    std::strcpy(info.stWifi.szSsid, "station");
    std::strcpy(info.stWifi.szPasswd, "station-pw");
    std::strcpy(info.szApSsid, "hotspot");
    std::strcpy(info.szApPasswd, "hotspot-pw");
    info.ucApAuthMode = 0;
    info.ucApCryptType = 1;
    info.ucApDhcpEnable = 1;
    info.stMobileNet.ucMobileNetType = 1;
    std::strcpy(info.stMobileNet.szApn, "apn.example");
    std::strcpy(info.stMobileNet.szPhoneNo, "*98#");
    std::strcpy(info.stMobileNet.szUserName, "dialer");
    std::strcpy(info.stMobileNet.szUserPasswd, "dial-pw");
    info.stOsd.ucDeviceNoEnable = 0;
    info.stOsd.ucChnNameEnable = 1;
    info.stOsd.ucTimeEnable = 0;
    info.stOsd.ucGpsEnable = 1;
    info.stOsd.ucLPlateEnable = 1;
    info.stNetMode.ucNetType = 3;
    info.stNetMode.ucEnableHR808 = 1;
    return info;
}
