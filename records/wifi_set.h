// Which of a record's two Wi-Fi settings the editor shows: the access-point set
// in work mode 2 ("AP"), the station set of the Wi-Fi block for every other
// work mode ("AP+Client" and no choice included).
#pragma once

#include "korv_sdk.h"

#include <cstdint>
#include <string>

namespace vyr {

inline constexpr int kWorkModeAp = 2;

struct WifiSet {
    std::string ssid;
    std::string passwd;
    std::uint8_t authMode = 0;
    std::uint8_t cryptType = 0;
    std::uint8_t dhcpEnable = 0;
};

// `workMode` is the record's ucWorkMode at initialisation, or the position
// chosen in the work-mode list (-1 for none) on a change.
WifiSet wifiSetFor(const DevInfo& info, int workMode);

} // namespace vyr
