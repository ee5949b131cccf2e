// Writes the seed corpora of the terminal's fuzz targets:
//   make_terminal_seeds DIR   (fills DIR/requests, DIR/state and DIR/options)
#include "state_file.h"
#include "terminal_state.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace vyr::terminal;
namespace wire = vyr::wire;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Must match terminalIdentity() in fuzz_requests, which lets a plain CONFIG change the terminal
// only if it carries this identity; with another formula the command seeds would name some other
// terminal.
wire::Identity terminalIdentity()
{
    wire::Identity id{};
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<std::uint8_t>(i * 17 + 3);
    return id;
}

void save(const std::string& path, const Bytes& bytes)
{
    // The stream creates no directories, so requests, state and options must exist under DIR
    // before the run.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One step of a request sequence: requester (bit 2: broadcast), 10 ms units, length, datagram.
void step(Bytes& seq, std::uint8_t who, std::uint8_t wait, const wire::Message& m)
{
    const Bytes d = wire::encode(m);
    seq.push_back(who);
    seq.push_back(wait);
    // Low byte first, as the target reads it back: 300 bytes become 0x2C, 0x01. Two bytes hold at
    // most 65535.
    seq.push_back(static_cast<std::uint8_t>(d.size() & 0xFF));
    seq.push_back(static_cast<std::uint8_t>(d.size() >> 8));
    seq.insert(seq.end(), d.begin(), d.end());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const wire::Identity id = terminalIdentity();
    const wire::Identity other{};

    Bytes commands;
    step(commands, 0, 0, {1, wire::Query{}});
    step(commands, 0, 1, {2, wire::Config{id, CFG_RESET_ALL, {}}});
    step(commands, 0, 2, {2, wire::Config{id, CFG_RESET_ALL, {}}}); // a retransmission
    step(commands, 1, 0, {2, wire::Config{id, CFG_RESET_ALL, {}}}); // another port: another request
    step(commands, 2, 0, {3, wire::Config{id, CFG_OSD, Bytes(5, 1)}});
    // An all-zero identity differs from ours, whose first byte is 3, so this CONFIG must change
    // nothing.
    step(commands, 2, 0, {4, wire::Config{other, CFG_OSD, Bytes(5, 1)}});
    save(dir + "/requests/commands", commands);

    Bytes sections;
    std::uint32_t tx = 10;
    // A fresh txid per section, 10 to 18, because the terminal takes a second datagram with the
    // same txid as a repeat and does not apply it.
    for (std::int32_t type : {0, 1, 2, 3, 5, 6, 7, 8, 9})
        step(sections, 0, 1, {tx++, wire::Config{id, type, Bytes(*wire::sectionSize(type), 'a')}});
    save(dir + "/requests/sections", sections);

    Bytes discovery;
    step(discovery, 4, 0, {20, wire::Discover{}});
    // The target's terminal gets a callback returning 100 ms. Waits add up, so this step comes at
    // 50 ms and the next at 250 ms.
    step(discovery, 4, 5, {20, wire::Discover{}});  // before the answer went out
    step(discovery, 4, 20, {20, wire::Discover{}}); // after
    step(discovery, 4, 0, {21, wire::Query{}});     // no query by broadcast
    save(dir + "/requests/discovery", discovery);

    Bytes custom;
    step(custom, 0, 0,
         {30, wire::Custom{id, "<VariCfgSec Action=\"DEVICE_QUERY\"><stVersion></VariCfgSec>"}});
    step(custom, 0, 0, {31, wire::Custom{id, "<VariCfgSec Action=\"ECHO_SIZE\" n=\"20480\"/>"}});
    step(custom, 0, 0, {31, wire::Query{}}); // a small datagram naming a large answer's txid
    // The 20000 spaces make the request itself large, which lifts the limit of three times its
    // size above 60000 bytes.
    step(custom, 0, 0,
         {32, wire::Custom{id, std::string(20000, ' ') + "<VariCfgSec Action=\"ECHO_SIZE\" n=\"20480\"/>"}});
    save(dir + "/requests/custom", custom);

    Bytes lock;
    step(lock, 0, 0, {40, wire::Hello{wire::kLockScheme, id, {}, {}}});
    step(lock, 0, 1, {41, wire::Confirm{1, {}}});
    step(lock, 0, 1, {42, wire::SealedRequest{1, 1, Bytes(64, 0x5A)}});
    step(lock, 1, 0, {40, wire::Hello{wire::kLockScheme, id, {}, {}}});
    save(dir + "/requests/lock", lock);

    TerminalState state = factoryState(0x7F000101, id);
    save(dir + "/state/factory", serializeState(state));
    // The same state is carried on, so the locked file also holds the counters and time set here.
    state.resetCount = 3;
    state.appliedCount = 17;
    state.lastSyncTime = "2017-03-05 08:04:09";
    save(dir + "/state/used", serializeState(state));
    state.locked = true;
    state.verifier.bytes.fill(0x42);
    save(dir + "/state/locked", serializeState(state));

    const auto options = [&](const std::string& name, const std::vector<std::string>& args) {
        Bytes b;
        for (std::size_t i = 0; i < args.size(); ++i) {
            // Zero bytes go between arguments only: the target starts a new argument at each one,
            // so a trailing zero would add an empty argument.
            if (i)
                b.push_back(0);
            b.insert(b.end(), args[i].begin(), args[i].end());
        }
        save(dir + "/options/" + name, b);
    };
    options("one", {"--address", "127.0.1.1"});
    options("many", {"--address", "127.0.1.1", "--count", "4096", "--port", "28620", "--quiet"});
    options("inline", {"--address=10.0.0.1", "--count=2", "--state-dir=/tmp/x", "-q"});
    options("edge", {"--address", "223.255.255.250", "--count", "6"});
    options("help", {"--help"});
    return 0;
}
