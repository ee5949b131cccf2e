#include "config_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace vyr::paramfile {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string describe(const char* step, int error)
{
    return std::string(step) + ": " + std::strerror(error);
}

// The directory part of `path` with its final slash, or "./" for a bare name.
std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// Writes all of `text`; a write that stores nothing is a failure, not a retry.
bool writeAll(int fd, std::string_view text, int& error)
{
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error = written < 0 ? errno : EIO;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Permissions the plain create-or-truncate open would have given the file: an
// existing file keeps its own (the file holds passwords, and a user who made it
// private must not find it readable by all after a save), a new one gets the
// usual 0666 less the umask.
mode_t replacementMode(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The file a write to `path` lands in: config.xml itself, or, when it is a
// symbolic link, the file it points to (as writing through the link would), so
// that a save replaces that file and leaves the link in place.
std::string writeTarget(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : path;
}

// The new text is written into ".config.xml.XXXXXX" beside the target.
constexpr std::string_view kTempPrefix = ".config.xml.";

bool isOurTemporaryName(std::string_view name)
{
    if (name.size() != kTempPrefix.size() + 6 || name.substr(0, kTempPrefix.size()) != kTempPrefix)
        return false;
    for (const char c : name.substr(kTempPrefix.size()))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// Removes what saves that were killed on the way left in `directory`: full
// copies of the parameters, passwords included. A save under way holds a lock
// on its file for as long as it writes, and the lock dies with its process, so
// only files of our naming, ours, regular and unlocked, are removed.
void removeStaleTemporaries(const std::string& directory)
{
    const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isOurTemporaryName(entry->d_name))
            continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            stale.emplace_back(entry->d_name);
        ::close(fd);
    }
    for (const std::string& name : stale)
        ::unlinkat(dirFd, name.c_str(), 0);
    ::closedir(dir); // closes dirFd too
}

} // namespace

LoadedFile loadConfigFile(const std::string& path, std::size_t maxBytes)
{
    LoadedFile result;
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        result.status = LoadStatus::OpenError;
        return result;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size <= 0 ||
        st.st_size > std::numeric_limits<std::int32_t>::max()) {
        result.status = LoadStatus::SizeError;
        return result;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size > maxBytes) {
        result.status = LoadStatus::FormatError;
        return result;
    }
    // The size plus 64 zero bytes: the text is zero-terminated with room to spare.
    std::vector<char> buffer(size + 64, '\0');
    if (std::fread(buffer.data(), 1, size, file.get()) != size) {
        result.status = LoadStatus::ReadError;
        return result;
    }
    result.status = LoadStatus::Loaded;
    result.text.assign(buffer.data(), size);
    return result;
}

SaveResult saveConfigFile(std::string_view text, const std::string& linkOrPath, FileAccess access)
{
    SaveResult result;
    const std::string path = writeTarget(linkOrPath);
    const std::string directory = directoryOf(path);
    removeStaleTemporaries(directory);
    const mode_t mode = access == FileAccess::OwnerOnly ? mode_t(0600) : replacementMode(path);
    std::string temp = directory + std::string(kTempPrefix) + "XXXXXX";
    // Owner only while it is written (and no wider than the target), so a
    // save killed on the way leaves no copy of the passwords that others can
    // read; the target's permissions come once the text is complete.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        result.error = describe("cannot create a new file beside config.xml", errno);
        return result;
    }
    ::flock(fd, LOCK_EX); // a fresh file: nobody else holds it; the lock marks the save as alive
    int error = 0;
    const char* step = nullptr;
    if (::fchmod(fd, mode & 0600) != 0) {
        error = errno;
        step = "cannot set the new file's permissions";
    } else if (!writeAll(fd, text, error)) {
        step = "cannot write the new file";
    } else if (::fchmod(fd, mode) != 0) {
        error = errno;
        step = "cannot set the new file's permissions";
    } else if (::fsync(fd) != 0) {
        error = errno;
        step = "cannot flush the new file to disk";
    }
    if (::close(fd) != 0 && !step) {
        error = errno;
        step = "cannot close the new file";
    }
    if (!step && ::rename(temp.c_str(), path.c_str()) != 0) {
        error = errno;
        step = "cannot replace config.xml";
    }
    if (step) {
        ::unlink(temp.c_str());
        result.error = describe(step, error);
        return result;
    }
    // Make the rename itself durable; the file is in place either way.
    const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    result.ok = true;
    return result;
}

} // namespace vyr::paramfile
