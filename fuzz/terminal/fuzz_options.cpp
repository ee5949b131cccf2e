// Feeds vyr_terminal's option parser arbitrary command lines (arguments
// separated by zero bytes). Whatever it accepts must be playable: 1 to 4096
// terminals, a port, and every address from the first to the last a terminal
// address (not 0.x.x.x, multicast or above), without running past
// 255.255.255.255. Whatever it refuses, it says why.
#include "options.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace vyr::terminal;

namespace {

bool playable(std::uint64_t a)
{
    return (a >> 24) != 0 && a < 0xE0000000u;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back().push_back(static_cast<char>(data[i]));
    }
    const ParseResult r = parseOptions(args);
    if (!r.error.empty() || r.options.help)
        return 0;
    const Options& o = r.options;
    if (o.count < 1 || o.count > kMaxCount || o.port == 0)
        std::abort();
    const std::uint64_t last = std::uint64_t(o.firstAddress) + o.count - 1;
    if (last > 0xFFFFFFFFull || !playable(o.firstAddress) || !playable(last))
        std::abort();
    return 0;
}
