// Feeds arbitrary bytes to the datagram decoder. Whatever it accepts must
// encode back to the very same bytes (a DEVICE's or LOCKED_DEVICE's number field travels as 0),
// so the decoder can neither accept something it misreads nor over-read.
#include "wire.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto message = vyr::wire::decode({data, size});
    if (!message)
        return 0;
    const std::vector<std::uint8_t> again = vyr::wire::encode(*message); // must not throw
    std::vector<std::uint8_t> expected(data, data + size);
    if (std::holds_alternative<vyr::wire::Device>(message->body))
        std::memset(expected.data() + vyr::wire::kHeaderSize + vyr::wire::kIdentitySize, 0, 4);
    // A locked record's number sits after the identity and the schemes word.
    if (std::holds_alternative<vyr::wire::LockedDevice>(message->body))
        std::memset(expected.data() + vyr::wire::kHeaderSize + vyr::wire::kIdentitySize + 4, 0, 4);
    if (again != expected)
        std::abort();
    if (!vyr::wire::decode(again))
        std::abort();
    return 0;
}
