// The parameter file on disk: loading it for an import and replacing it safely
// for an export (config_file.cpp on Linux, config_file_windows.cpp on
// Windows). No toolkit.
#pragma once

#include <string>
#include <string_view>

namespace vyr::paramfile {

// config.xml in the process's current directory.
inline constexpr char kConfigPath[] = ".//config.xml";

// The messages of Save Config and Load CFG.
inline constexpr char kMsgCreateSuccess[] = "Create config.xml Success!";
inline constexpr char kMsgOpenError[] = "Open File[config.xml] Error!";
inline constexpr char kMsgSizeError[] = "Read File Size Error!";
inline constexpr char kMsgReadError[] = "Read Find Error!";
inline constexpr char kMsgFormatError[] = "File Format Error!";

enum class LoadStatus {
    Loaded,
    OpenError,   // cannot be opened for reading
    SizeError,   // size 0 or less, or not to be had
    ReadError,   // fewer bytes read than the size
    FormatError, // larger than any parameter file can be: not read at all
};

struct LoadedFile {
    LoadStatus status = LoadStatus::OpenError;
    std::string text; // the file's bytes, when loaded
};

// Reads the whole file. A file larger than `maxBytes` is refused before it is read.
LoadedFile loadConfigFile(const std::string& path = kConfigPath, std::size_t maxBytes = 1024 * 1024);

// The message for a load that did not succeed ("" for Loaded).
const char* loadFailureMessage(LoadStatus status);

struct SaveResult {
    bool ok = false;
    std::string error; // what went wrong, when not ok
};

// Who may read the file a save leaves.
enum class FileAccess {
    // An existing file keeps its permissions; a new one gets 0666 less the umask.
    AsBefore,
    // The owner alone (0600), whatever the file had: for a terminal's export,
    // which holds its Wi-Fi, access-point and dial-up passwords.
    OwnerOnly,
};

// Replaces the file with `text` so that the old file is never lost: the bytes go
// to a new file in the same directory, every write is checked, the data is
// flushed to disk, and only then is the new file renamed over the old one. On any
// failure the temporary file is removed and the old file stays as it was.
SaveResult saveConfigFile(std::string_view text, const std::string& path = kConfigPath,
                          FileAccess access = FileAccess::AsBefore);

// The message shown when a save fails.
std::string saveFailureMessage(const SaveResult& result);

} // namespace vyr::paramfile
