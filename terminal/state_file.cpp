/*
 * Converts a TerminalState to and from a byte image of fixed layout and keeps it in one file per
 * address. serializeState and parseState must agree on the order and width of the fields, since
 * the image carries no names or lengths; the format number tells whether the lock part is there.
 * Loading passes the bytes read through parseState, which checks them before it fills a state.
 * Saving hands the serialized image to replaceFile.
 */
#include "state_file.h"

#include "field_text.h"
#include "value_forms.h"

#include "files.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace vyr::terminal {

namespace {

constexpr char kMagic[8] = {'V', 'Y', 'R', 'T', 'E', 'R', 'M', '\0'};
constexpr std::uint32_t kFormat = 1;
constexpr std::uint32_t kLockedFormat = 2;
// Part of the file layout: 8 + 4 + 4 + 16 + 696 + 4 + 4 bytes before the text, these 128 and the 4
// of the checksum make the 868 bytes of format 1.
constexpr std::size_t kSyncTimeWidth = 128;

// Takes one byte per step through a table that is built on the first call and then reused. The
// text 123456789 gives 0xCBF43926, and empty input gives 0.
std::uint32_t crc32(std::span<const std::uint8_t> bytes)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes)
        c = table[(c ^ b) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Lowest byte first, whatever the machine's own order: 904 (0x388) becomes 88 03 00 00.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t getU32(const std::uint8_t* p)
{
    // Widened before the shift, because a plain byte becomes an int, where 0x80 shifted left by 24
    // does not fit.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

} // namespace

std::string stateFileName(std::uint32_t address)
{
    return "terminal-" + dottedQuad(address) + ".state";
}

std::vector<std::uint8_t> serializeState(const TerminalState& state)
{
    std::vector<std::uint8_t> out;
    out.reserve(kLockedStateFileSize);
    out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
    putU32(out, state.locked ? kLockedFormat : kFormat);
    putU32(out, state.address);
    out.insert(out.end(), state.identity.begin(), state.identity.end());
    // A copy, so that iNo can be written as 0 without touching the caller's state.
    DevInfo info = state.info;
    info.iNo = 0;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&info);
    out.insert(out.end(), raw, raw + sizeof info);
    putU32(out, state.resetCount);
    putU32(out, state.appliedCount);
    char time[kSyncTimeWidth];
    putFieldText(time, state.lastSyncTime);
    out.insert(out.end(), time, time + kSyncTimeWidth);
    if (state.locked) {
        putU32(out, 1);
        out.insert(out.end(), state.verifier.bytes.begin(), state.verifier.bytes.end());
    }
    // The sum over everything in out is complete before putU32 appends to it, so this has to stay
    // the last field.
    putU32(out, crc32(out));
    return out;
}

std::optional<TerminalState> parseState(std::span<const std::uint8_t> bytes, std::uint32_t address,
                                        std::string& why)
{
    // Twelve bytes are the magic and the format number, the least that the reads up to the size
    // check need.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        why = bytes.size() == kStateFileSize || bytes.size() == kLockedStateFileSize
                  ? "it is not a vyr_terminal state file"
                  : "it holds " + std::to_string(bytes.size()) + " bytes, a state file holds " +
                        std::to_string(kStateFileSize) + " (or " + std::to_string(kLockedStateFileSize) +
                        " when locked)";
        return std::nullopt;
    }
    const std::uint32_t format = getU32(bytes.data() + sizeof kMagic);
    // An unknown format is measured as format 1: a format 3 file of 868 bytes with a matching
    // checksum reaches the format message below, one of another size is refused for its size.
    const std::size_t expected = format == kLockedFormat ? kLockedStateFileSize : kStateFileSize;
    if (bytes.size() != expected) {
        why = "it holds " + std::to_string(bytes.size()) + " bytes, a state file holds " +
              std::to_string(kStateFileSize) + " (or " + std::to_string(kLockedStateFileSize) +
              " when locked)";
        return std::nullopt;
    }
    // Checked before the address, so a flipped bit there is reported as damage and not as another
    // terminal's file. The size is exact from here on, which is why the reads below need no bounds
    // checks.
    if (crc32(bytes.first(expected - 4)) != getU32(bytes.data() + expected - 4)) {
        why = "its checksum does not match (damaged)";
        return std::nullopt;
    }
    const std::uint8_t* p = bytes.data() + sizeof kMagic;
    if (format != kFormat && format != kLockedFormat) {
        why = "it has format " + std::to_string(format) + ", this program reads formats 1 and 2";
        return std::nullopt;
    }
    if (getU32(p + 4) != address) {
        why = "it belongs to the terminal at " + dottedQuad(getU32(p + 4));
        return std::nullopt;
    }
    p += 8;
    TerminalState s;
    s.address = address;
    std::memcpy(s.identity.data(), p, s.identity.size());
    p += s.identity.size();
    std::memcpy(&s.info, p, sizeof s.info);
    s.info.iNo = 0;
    p += sizeof s.info;
    s.resetCount = getU32(p);
    s.appliedCount = getU32(p + 4);
    p += 8;
    s.lastSyncTime = readFieldText(reinterpret_cast<const char*>(p), kSyncTimeWidth - 1);
    p += kSyncTimeWidth;
    if (format == kLockedFormat) {
        // In format 2 this field is at offset 864, the key at 868 and the checksum at 900.
        if (getU32(p) != 1) {
            why = "its lock field holds " + std::to_string(getU32(p)) + ", a locked terminal's file holds 1";
            return std::nullopt;
        }
        s.locked = true;
        std::memcpy(s.verifier.bytes.data(), p + 4, s.verifier.bytes.size());
    }
    return s;
}

LoadResult loadStateFile(const std::string& dir, std::uint32_t address)
{
    const std::string path = dir + "/" + stateFileName(address);
    LoadResult r;
    // One byte more than a state file holds is read, to tell a longer file apart.
    platform::FileBytes file = platform::readFile(path, kLockedStateFileSize + 1);
    switch (file.status) {
    case platform::FileBytes::Missing:
        r.kind = LoadResult::Missing;
        return r;
    case platform::FileBytes::Failed:
        r.kind = LoadResult::Unreadable;
        r.message = file.error;
        return r;
    // A file over the limit takes the same path as one read whole; if it is refused, only the
    // message differs.
    case platform::FileBytes::TooLarge:
    case platform::FileBytes::Read:
        break;
    }
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(file.bytes.data()), file.bytes.size());
    std::string why;
    r.state = parseState(bytes, address, why);
    if (r.state) {
        r.kind = LoadResult::Loaded;
    } else {
        r.kind = LoadResult::Damaged;
        r.message = path + " is refused: " +
                    (file.status == platform::FileBytes::TooLarge ? std::string("not a regular file of a state file's size")
                                                                  : why);
    }
    return r;
}

std::string saveStateFile(const std::string& dir, const TerminalState& state)
{
    // The name comes from the same address that is written inside the file, so parseState's
    // address check holds when it is loaded again.
    return platform::replaceFile(dir + "/" + stateFileName(state.address), serializeState(state));
}

} // namespace vyr::terminal
