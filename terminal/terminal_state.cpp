/*
 * Builds the record of a played terminal and decides when two records count as equal. The factory
 * parameters are computed from the address alone, while the identity is random and is handed in to
 * factoryState, so resetting a record can bring back its parameters without touching who it is.
 * Nothing is kept between calls, and every result is returned by value.
 */
#include "terminal_state.h"

#include "field_text.h"
#include "value_forms.h"

#include "lock_crypto.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace vyr::terminal {

// The verifier counts only while locked, so a leftover key on an open terminal makes no
// difference. setupKey is not compared: records that differ in it alone are equal. memcmp sees
// every byte of info, also those behind a text's terminator.
bool operator==(const TerminalState& a, const TerminalState& b)
{
    return a.address == b.address && a.identity == b.identity &&
           std::memcmp(&a.info, &b.info, sizeof(DevInfo)) == 0 && a.lastSyncTime == b.lastSyncTime &&
           a.resetCount == b.resetCount && a.appliedCount == b.appliedCount && a.locked == b.locked &&
           (!a.locked || a.verifier == b.verifier);
}

DevInfo factoryParameters(std::uint32_t address)
{
    DevInfo d;
    // Whatever is not set below stays zero, iNo among it.
    std::memset(&d, 0, sizeof d);
    // A serial number from the low 16 bits of the address keeps neighbours apart
    // and stays readable (127.0.1.1 gives 257).
    const unsigned serial = address & 0xFFFFu;
    const unsigned b2 = (address >> 16) & 0xFFu, b1 = (address >> 8) & 0xFFu, b0 = address & 0xFFu;
    char buf[64];

    std::snprintf(buf, sizeof buf, "%u", 880000u + serial);
    putFieldText(d.stBase.szDeviceNo, buf);
    d.stBase.iTimeZone = 8;
    std::snprintf(buf, sizeof buf, "VYR-%05u", serial);
    putFieldText(d.stBase.szLicensePlate, buf);

    d.stCms.iAddressType = 0;
    putFieldText(d.stCms.szIp, "10.20.30.40");
    putFieldText(d.stCms.szDomain, "cms.fleet.example");
    d.stCms.usPort = 6608;

    d.stLocalEth.ucDhcpEnable = 0;
    putFieldText(d.stLocalEth.szLocalIp, dottedQuad(address));
    putFieldText(d.stLocalEth.szNetMask, "255.255.255.0");
    putFieldText(d.stLocalEth.szGateWay, dottedQuad((address & 0xFFFFFF00u) | 0xFEu));
    // A locally administered MAC that carries the address's low three bytes.
    std::snprintf(buf, sizeof buf, "02:56:59:%02X:%02X:%02X", b2, b1, b0);
    putFieldText(d.stLocalEth.szMac, buf);

    d.stWifi.uiWifiExist = 1;
    d.stWifi.ucWorkMode = 1;  // Client
    d.stWifi.ucAuthMode = 2;  // WPA2-PSK
    d.stWifi.ucCryptType = 1; // AES
    d.stWifi.ucDhcpEnable = 1;
    putFieldText(d.stWifi.szSsid, "depot-wifi");
    std::snprintf(buf, sizeof buf, "depot%05u", serial);
    putFieldText(d.stWifi.szPasswd, buf);
    std::snprintf(buf, sizeof buf, "VYR-AP-%05u", serial);
    putFieldText(d.szApSsid, buf);
    std::snprintf(buf, sizeof buf, "ap%05u-key", serial);
    putFieldText(d.szApPasswd, buf);
    d.ucApAuthMode = 1;  // WPA-PSK
    d.ucApCryptType = 0; // TKIP
    d.ucApDhcpEnable = 1;

    d.stMobileNet.ucMobileNetType = 0; // FDD-LTE/WCDMA
    putFieldText(d.stMobileNet.szApn, "cmnet");
    putFieldText(d.stMobileNet.szPhoneNo, "*99#");
    putFieldText(d.stMobileNet.szUserName, "card");
    putFieldText(d.stMobileNet.szUserPasswd, "card");

    d.stOsd.ucDeviceNoEnable = 1;
    d.stOsd.ucChnNameEnable = 1;
    d.stOsd.ucTimeEnable = 1;
    d.stOsd.ucGpsEnable = 0;
    d.stOsd.ucLPlateEnable = 1;

    d.stNetMode.ucNetType = 2; // 3/4G+WIFI
    d.stNetMode.ucEnableHR808 = 0;
    return d;
}

TerminalState factoryState(std::uint32_t address, const wire::Identity& identity)
{
    // The counters, the sync text and the lock keep their defaults, so the terminal starts open
    // and without a setup key.
    TerminalState s;
    s.address = address;
    s.identity = identity;
    s.info = factoryParameters(address);
    return s;
}

wire::Identity newIdentity()
{
    wire::Identity id{};
    if (lock::cryptoReady()) {
        // The system's random source (getrandom on Linux, RtlGenRandom on Windows).
        randombytes_buf(id.data(), id.size());
    } else {
        // libsodium could not start: fall back to the standard library's source.
        std::random_device rd;
        // One draw per byte, of which the low eight bits are kept.
        for (auto& b : id)
            b = static_cast<std::uint8_t>(rd());
    }
    return id;
}

} // namespace vyr::terminal
