#include "passwords.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace vyr::fleet {

void wipe(std::string& secret)
{
    if (!secret.empty())
        explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

PasswordBook::~PasswordBook()
{
    for (auto& [ref, pw] : byReference_)
        wipe(pw);
    if (default_)
        wipe(*default_);
}

void PasswordBook::setDefault(std::string password)
{
    if (default_)
        wipe(*default_);
    default_ = std::move(password);
    wipe(password);
}

std::optional<std::string> PasswordBook::forReference(const std::string& reference) const
{
    if (!reference.empty())
        if (const auto it = byReference_.find(reference); it != byReference_.end())
            return it->second;
    return default_;
}

std::optional<PasswordBook> PasswordBook::fromFileText(std::string_view text, std::string& error)
{
    PasswordBook book;
    std::size_t start = 0;
    int lines = 0;
    std::string single;
    bool sawReference = false;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        ++lines;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) {
            single.assign(line);
            continue;
        }
        sawReference = true;
        const std::string ref(line.substr(0, eq));
        std::string pw(line.substr(eq + 1));
        if (ref == "*")
            book.setDefault(std::move(pw));
        else
            book.byReference_[ref] = std::move(pw);
        wipe(pw);
    }
    if (!single.empty()) {
        if (sawReference || lines != 1) {
            wipe(single);
            error = "a password file holds one password, or only REFERENCE=PASSWORD lines";
            return std::nullopt;
        }
        book.setDefault(std::move(single));
    }
    wipe(single);
    if (book.empty()) {
        error = "the password file holds no password";
        return std::nullopt;
    }
    return book;
}

std::optional<PasswordBook> PasswordBook::fromFile(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read the password file " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 65536) {
        ::close(fd);
        error = "the password file " + path + " is no regular file of at most 64 KiB";
        return std::nullopt;
    }
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        error = "the password file " + path + " can be read by others; make it private (chmod 600)";
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    auto book = fromFileText(text, error);
    wipe(text);
    if (!book)
        error = path + ": " + error;
    return book;
}

} // namespace vyr::fleet
