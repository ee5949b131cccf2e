// What Save Config writes: the staged sections and the values the editor's
// fields hold at the moment of saving. Plain values, filled by the editor.
#pragma once

#include <cstdint>
#include <string>

namespace vyr::paramfile {

struct StagedValues {
    // StagedSections: which sections go into the document.
    bool stageBase = false; // stBaseInfo and stCarInfo together
    bool stageCms = false;
    bool stageEth0 = false;
    bool stageWifi = false;
    bool stageMobile = false;
    bool stageOsd = false;
    bool stageNetMode = false;

    // Text members, 8-bit text as the editor holds it.
    std::string devNo;
    std::string carPlate;
    std::string mac;
    std::string ssid;
    std::string wifiPasswd;
    std::string apn;
    std::string phoneNo;
    std::string userName;
    std::string userPasswd;
    std::int16_t port = 0;

    // Selected entry of each choice list, -1 for none.
    int timeZone = -1;
    int netMode = -1;
    int workMode = -1;
    int authMode = -1;
    int cryptType = -1;
    int netType = -1;

    // Address fields in host order (first field in the most significant byte).
    std::uint32_t cmsIp = 0;
    std::uint32_t localIp = 0;
    std::uint32_t mask = 0;
    std::uint32_t gateway = 0;

    // Check boxes.
    bool localDhcp = false;  // 1059, LocalNet "DHCP"
    bool enable808 = false;  // 1037
    bool wifiDhcp = false;   // 1031, Wifi "DHCP"
    bool osdDevId = false;   // 1056 "DEVID"
    bool osdChnName = false; // 1052 "Chn Name"
    bool osdTime = false;    // 1055 "Time"
    bool osdGps = false;     // 1054 "GPS"
    bool osdPlate = false;   // 1053 "License Plate"
};

} // namespace vyr::paramfile
