// config.xml on Windows: read and replaced by its UTF-8 path through the
// wide-character API. The save goes through the system's atomic replace
// (platform/files.h): written beside the old file, flushed, then moved over it
// with write-through, so the old file is never lost.
#include "config_file.h"

#include "files.h"

#include <limits>

namespace vyr::paramfile {

LoadedFile loadConfigFile(const std::string& path, std::size_t maxBytes)
{
    LoadedFile result;
    // Larger than the caller takes is told apart from a size error.
    const std::size_t limit = std::min<std::size_t>(maxBytes, std::numeric_limits<std::int32_t>::max());
    platform::FileBytes file = platform::readFile(path, limit);
    switch (file.status) {
    case platform::FileBytes::Missing:
    case platform::FileBytes::Failed:
        result.status = LoadStatus::OpenError;
        return result;
    case platform::FileBytes::TooLarge:
        result.status = LoadStatus::FormatError;
        return result;
    case platform::FileBytes::Read:
        break;
    }
    if (file.bytes.empty()) {
        result.status = LoadStatus::SizeError;
        return result;
    }
    result.status = LoadStatus::Loaded;
    result.text = std::move(file.bytes);
    return result;
}

SaveResult saveConfigFile(std::string_view text, const std::string& path, FileAccess /*access*/)
{
    // A new file takes its folder's access list (the user's own under
    // %LOCALAPPDATA% and the profile), so there is no mode to choose here.
    SaveResult result;
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    result.error = platform::replaceFile(path, bytes);
    result.ok = result.error.empty();
    return result;
}

} // namespace vyr::paramfile
