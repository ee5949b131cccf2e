// Writes the seed corpus: a few valid datagrams of every message type.
//   make_datagram_seeds DIR
#include "wire.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace vyr::wire;

// Builds sample messages in memory, encodes each one and writes it to its own file in the
// directory given as the sole argument. The shared id, info and lock values are filled first,
// because the put calls copy them into the messages. Contents are fixed, so a rerun with the same
// encoder gives the same files.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    Identity id{};
    // The cast keeps the low eight bits, so the pattern wraps past 255: index 14 gives 241, index
    // 15 would give 258, stored as 2.
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<std::uint8_t>(i * 17 + 3);
    DevInfo info{};
    std::strcpy(info.stBase.szDeviceNo, "VT-0001");
    std::strcpy(info.stBase.szLicensePlate, "AB-123");
    std::strcpy(info.stCms.szIp, "127.0.0.1");
    info.stCms.usPort = 6608;
    std::strcpy(info.stLocalEth.szLocalIp, "127.0.1.1");
    std::strcpy(info.stWifi.szSsid, "yard");

    int n = 0;
    // The counter advances on each call, so names follow call order: 0-discover, 1-query,
    // 2-device, 3-config0. Inserting a call renumbers every later file. The directory must already
    // exist, since ofstream does not create it.
    auto put = [&](const char* name, const Message& m) {
        const auto bytes = encode(m);
        std::ofstream out(dir + "/" + std::to_string(n++) + "-" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    put("discover", {0x11111111, Discover{}});
    put("query", {0x22222222, Query{}});
    put("device", {0x33333333, Device{id, info}});
    for (std::int32_t type : {0, 1, 2, 3, 5, 6, 7, 8, 9}) {
        // The size is dereferenced unchecked, so list only types for which sectionSize yields a
        // value.
        std::vector<std::uint8_t> section(*sectionSize(type));
        // Every seventh byte is zero, which breaks the letters into short terminated runs: 0, b,
        // c, d, e, f, g, 0, i.
        for (std::size_t i = 0; i < section.size(); ++i)
            section[i] = static_cast<std::uint8_t>(i % 7 == 0 ? 0 : 'a' + i % 26);
        put(("config" + std::to_string(type)).c_str(),
            {0x44444444u + static_cast<std::uint32_t>(type), Config{id, type, section}});
    }
    put("ack", {0x55555555, ConfigAck{kStatusOk}});
    put("ack-wrong-terminal", {0x55555556, ConfigAck{kStatusWrongTerminal}});
    put("custom", {0x66666666, Custom{id, "<VariCfgSec Action=\"DEVICE_QUERY\"><stVersion></VariCfgSec>"}});
    put("custom-unpadded", {0x66666667, Custom{id, std::string(7000, 'q')}});
    // Sized from the constant, so this seed follows the limit if it changes.
    put("custom-longest", {0x66666668, Custom{id, std::string(kMaxRequestText, 'q')}});
    put("reply",
        {0x77777777, CustomReply{kStatusOk, "<VariCfgSec><stVersion strFD_Version=\"1\"/></VariCfgSec>"}});
    put("reply-refused", {0x77777778, CustomReply{kStatusTooLarge, ""}});
    // Locked terminals.
    Point point{};
    point.fill(0x5A);
    Tag tag{};
    tag.fill(0xC3);
    Nonce nonce{};
    nonce.fill(0x3C);
    put("locked-device", {0x88888881, LockedDevice{id, kLockSchemes, info}});
    put("hello", {0x88888882, Hello{kLockScheme, id, nonce, point}});
    put("hello-reply", {0x88888883, HelloReply{kStatusOk, kLockSchemes, 0, 0x0102030405060708ull, point}});
    put("hello-wait", {0x88888884, HelloReply{kStatusWait, kLockSchemes, 4000, 0, {}}});
    put("confirm", {0x88888885, Confirm{0x0102030405060708ull, tag}});
    put("confirmed", {0x88888886, Confirmed{kStatusOk, tag}});
    // Nothing is encrypted here; the payload is one repeated filler byte.
    put("sealed-request",
        {0x88888887, SealedRequest{0x0102030405060708ull, 1, std::vector<std::uint8_t>(272, 0xA5)}});
    put("sealed-answer",
        {0x88888888, SealedAnswer{0x0102030405060708ull, 1, std::vector<std::uint8_t>(744, 0x5A)}});
    put("session-end", {0x88888889, SessionEnd{0x0102030405060708ull, kStatusNoSession}});
    std::array<std::uint8_t, kVerifierSize> verifier{};
    verifier.fill(0x11);
    put("set-password", {0x8888888A, SetPassword{id, true, verifier}});
    put("remove-password", {0x8888888B, SetPassword{id, false, {}}});
    return 0;
}
