// Files named by UTF-8 paths: the bytes go to the system unchanged on Linux
// and through the wide-character API on Windows, so a folder or file name with
// Chinese characters or spaces works on both.
#pragma once

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>

namespace vyr::platform {

// fopen by a UTF-8 path (_wfopen on Windows); the file is not inherited by
// child processes.
std::FILE* openFile(const std::string& path, const char* mode);

struct FileBytes {
    enum Status {
        Read,     // `bytes` holds the whole file
        Missing,  // no such file
        TooLarge, // larger than the limit asked for, or not a regular file
        Failed,   // could not be opened or read: `error` says why
    } status = Failed;
    std::string bytes;
    std::string error;
    // Others than the owner may read or write it (group or other permission
    // bits on Linux). Windows keeps access in the folder's inherited ACLs, which
    // are the user's own under the profile; there it is false.
    bool othersMayAccess = false;
};
// Reads a whole regular file of at most `maxBytes`.
FileBytes readFile(const std::string& path, std::size_t maxBytes);

// Makes the folder and any missing folders above it, new ones owner-only;
// false when one cannot be made. "a/b/c" makes a, a/b and a/b/c.
bool makeDirectories(const std::string& path);

// Gives the file to its owner alone (0600 on Linux); on Windows the file keeps
// the ACL it has from its folder.
void makeOwnerOnly(const std::string& path);

// Replaces `path` with `bytes` so that a crash or a full disk at any moment
// leaves the old file or the new one, never a mix: the bytes go into a new
// file "." NAME ".tmp" beside it (owner-only on Linux, the folder's access
// list on Windows) (a stale one from a crash removed
// first, a link planted at that name never followed), are flushed to disk,
// and the file is moved over `path` (rename and a flushed folder on Linux;
// ReplaceFileW, or MoveFileExW with write-through, on Windows). An existing
// file's access rights carry over on Windows; on Linux the new file is 0600.
// Returns "" or what failed; the old file is then as it was.
std::string replaceFile(const std::string& path, std::span<const std::uint8_t> bytes);

// What the last failed file call of the system said (errno or GetLastError).
std::string lastFileError();

} // namespace vyr::platform
