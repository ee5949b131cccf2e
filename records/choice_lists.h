// The entries of the editor's choice lists. An entry's position is the code
// that records, commands and the parameter document carry.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

namespace vyr::choices {

inline constexpr int kTimeZoneCount = 24; // entry n shows n
inline constexpr int kDefaultTimeZone = 20;
inline constexpr std::array<const char*, 2> kAddrType = {"IP", "DOMAIN"};
inline constexpr std::array<const char*, 4> kNetMode = {"3/4G", "WIFI", "3/4G+WIFI", "Ethernet"};
inline constexpr std::array<const char*, 4> kWorkMode = {"UsbWifi", "Client", "AP", "AP+Client"};
inline constexpr std::array<const char*, 3> kAuthMode = {"WEP", "WPA-PSK", "WPA2-PSK"};
inline constexpr std::array<const char*, 4> kNetType = {"FDD-LTE/WCDMA", "EVDO", "TDD-LTE/TD-SCDMA",
                                                        "FDD-CTLTE"};
inline constexpr std::array<const char*, 2> kCipherWep = {"ASCII", "HEX"};
inline constexpr std::array<const char*, 2> kCipherWpa = {"TKIP", "AES"};

// "0" to "23".
std::vector<std::string> timeZoneEntries();

// Network mode position shown for a record's or document's code: 0 to 3 as
// they are, anything else "3/4G+WIFI".
int netModePositionForCode(int code);

// Cipher entries for an authentication code read from a record or a document:
// 0 "WEP" gives ASCII/HEX, 1 and 2 (the WPA modes) give TKIP/AES, any other
// code gives none (the cipher list is then left as it is).
std::span<const char* const> cipherEntriesForAuthCode(int code);

// Cipher entries after the user chose in the authentication list: "WEP"
// (position 0) gives ASCII/HEX, any other position, none included, TKIP/AES.
std::span<const char* const> cipherEntriesForChosenAuth(int position);

// The dial-up defaults filled in when the user chooses a network type.
struct DialDefaults {
    const char* apn;
    const char* phoneNo;
    const char* user; // also the password
};
inline constexpr std::array<DialDefaults, 4> kDialDefaults = {{
    {"3gnet", "*99#", "pold"},
    {"ctnet", "#777", "pold"},
    {"cmnet", "*99***1#", "pold"},
    {"ctlte", "*99#", "pold"},
}};

} // namespace vyr::choices
