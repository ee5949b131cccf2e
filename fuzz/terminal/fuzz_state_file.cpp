// Feeds the state file reader arbitrary files, as they are (almost always
// refused by the checksum) and with the checksum made right, so the fields
// behind it are reached. A file it accepts must write back to a file that
// reads as the same state, and the terminal it gives must answer a query and
// the device query, whatever its texts hold (a file need not end its texts).
#include "custom_reply.h"
#include "state_file.h"
#include "terminal.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace vyr::terminal;
namespace wire = vyr::wire;

constexpr std::uint32_t kAddress = 0x7F000101;

std::uint32_t crc32(const std::uint8_t* p, std::size_t n)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void check(const std::vector<std::uint8_t>& bytes)
{
    std::string why;
    const auto state = parseState(bytes, kAddress, why);
    if (!state) {
        if (why.empty())
            std::abort(); // a refusal always says why
        return;
    }
    const auto again = parseState(serializeState(*state), kAddress, why);
    if (!again || !(*again == *state))
        std::abort();
    Terminal terminal(*state, nullptr);
    const auto now = Clock::time_point{} + std::chrono::hours(1);
    const Outcome query = terminal.onDatagram(wire::encode({1, wire::Query{}}), Requester{0x7F000001, 40000},
                                              Arrival::OwnAddress, now);
    const auto answer = wire::decode(query.answer);
    if (!answer)
        std::abort();
    // A locked terminal's file gives a terminal that keeps its secrets.
    if (state->locked != std::holds_alternative<wire::LockedDevice>(answer->body))
        std::abort();
    (void)customReplyText(*state, kDeviceQueryText);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> bytes(data, data + size);
    check(bytes);
    if (bytes.size() == kStateFileSize || bytes.size() == kLockedStateFileSize) {
        const std::size_t n = bytes.size();
        const std::uint32_t crc = crc32(bytes.data(), n - 4);
        for (int i = 0; i < 4; ++i)
            bytes[n - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
        check(bytes);
    }
    return 0;
}
