// Files on Linux: the UTF-8 path goes to the system as it is.
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vyr::platform {

namespace {

std::string errnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

std::string lastFileError()
{
    return std::strerror(errno);
}

std::FILE* openFile(const std::string& path, const char* mode)
{
    return std::fopen(path.c_str(), (std::string(mode) + "e").c_str()); // e: O_CLOEXEC
}

FileBytes readFile(const std::string& path, std::size_t maxBytes)
{
    FileBytes r;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        r.status = errno == ENOENT ? FileBytes::Missing : FileBytes::Failed;
        r.error = errnoText("cannot open " + path);
        return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        r.status = FileBytes::TooLarge;
        return r;
    }
    r.othersMayAccess = (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
    // One byte more than it should hold, to see a file that grew meanwhile.
    r.bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    while (got < r.bytes.size()) {
        const ssize_t n = ::read(fd, r.bytes.data() + got, r.bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r.error = errnoText("cannot read " + path);
            ::close(fd);
            r.bytes.clear();
            return r;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    r.bytes.resize(got);
    r.status = got > maxBytes ? FileBytes::TooLarge : FileBytes::Read;
    return r;
}

bool makeDirectories(const std::string& path)
{
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        const std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

void makeOwnerOnly(const std::string& path)
{
    (void)::chmod(path.c_str(), 0600);
}

std::string replaceFile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    const std::string folder = folderOf(path);
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string temp = folder + "/." + name + ".tmp";
    // Made new, never opened through whatever stands at its name: a link
    // planted there must not be followed and overwritten. A stale one left by
    // a crash goes first; unlink removes a link itself, never its target.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT)
        return errnoText("cannot remove the stale " + temp);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errnoText("cannot create " + temp);
    std::size_t put = 0;
    while (put < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::string e = n < 0 ? errnoText("cannot write " + temp) : "cannot write " + temp;
            ::close(fd);
            ::unlink(temp.c_str());
            return e;
        }
        put += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const std::string e = errnoText("cannot flush " + temp);
        ::close(fd);
        ::unlink(temp.c_str());
        return e;
    }
    if (::close(fd) != 0) {
        const std::string e = errnoText("cannot close " + temp);
        ::unlink(temp.c_str());
        return e;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string e = errnoText("cannot rename " + temp + " to " + path);
        ::unlink(temp.c_str());
        return e;
    }
    // The rename itself must reach the disk, or a crash could bring back the old name.
    // The new file is in place by now; a failure here says it may not last.
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return errnoText("cannot open " + folder + " to flush the rename");
    if (::fsync(dfd) != 0) {
        const std::string e = errnoText("cannot flush " + folder);
        ::close(dfd);
        return e;
    }
    ::close(dfd);
    return {};
}

} // namespace vyr::platform
