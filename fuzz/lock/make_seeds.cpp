// Writes the seed corpus of fuzz_lock_session: plain requests to be sealed
// (mode 0), session messages sent as they are (mode 1), and sealed answers to
// open (mode 2).
//   make_lock_seeds DIR
#include "wire.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace vyr::wire;
using Bytes = std::vector<std::uint8_t>;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    Identity id{};
    // Same formula as terminalIdentity() in fuzz_lock_session, giving 3, 20, 37 and so on. If the
    // two drift apart, the CONFIG, CUSTOM and SET_PASSWORD seeds name some other terminal.
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<std::uint8_t>(i * 17 + 3);
    int n = 0;
    auto put = [&](const char* name, std::uint8_t mode, const Message& m) {
        Bytes bytes = encode(m);
        // The target takes data[0] % 3 as the mode and the rest as the datagram, so the mode goes
        // in front of the encoded bytes.
        bytes.insert(bytes.begin(), mode);
        std::ofstream out(dir + "/" + std::to_string(n++) + "-" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    // The txid 1 in the mode 0 seeds does not reach the terminal: the target writes its own
    // counter over bytes 8 to 11 before sealing.
    put("sealed-query", 0, {1, Query{}});
    WifiParam wifi{};
    std::strcpy(wifi.szSsid, "yard");
    std::strcpy(wifi.szPasswd, "new-key");
    Bytes section(sizeof wifi);
    std::memcpy(section.data(), &wifi, sizeof wifi);
    put("sealed-wifi", 0, {1, Config{id, CFG_WIFI, section}});
    put("sealed-reset", 0, {1, Config{id, CFG_RESET_ALL, {}}});
    put("sealed-custom", 0, {1, Custom{id, "<VariCfgSec Action=\"DEVICE_QUERY\"><stVersion></VariCfgSec>"}});
    std::array<std::uint8_t, kVerifierSize> key{};
    key.fill(0x33);
    put("sealed-set-password", 0, {1, SetPassword{id, true, key}});
    put("sealed-remove-password", 0, {1, SetPassword{id, false, {}}});
    // Sent unsealed, so a locked terminal must stay as it was; the target aborts if its state
    // changes.
    put("plain-config", 1, {2, Config{id, CFG_RESET_ALL, {}}});
    Point point{};
    point.fill(0x5A);
    put("hello", 1, {3, Hello{kLockScheme, id, {}, point}});
    put("confirm", 1, {4, Confirm{0x0102030405060708ull, {}}});
    put("sealed-forged", 1, {5, SealedRequest{0x0102030405060708ull, 1, Bytes(272, 0xA5)}});
    put("answer-forged", 2, {6, SealedAnswer{0x0102030405060708ull, 1, Bytes(744, 0x5A)}});
    return 0;
}
