/*
 * Turns a password file into a map of passwords by reference plus an optional default, and answers
 * lookups from the two. fromFile reads the file and checks its size and access, fromFileText does
 * the parsing, and forReference tries the reference before the default. A failure comes back as an
 * empty optional with the reason in `error`.
 */
#include "passwords.h"

#include "files.h"

#include <sodium.h>

namespace vyr::fleet {

void wipe(std::string& secret)
{
    if (!secret.empty())
        sodium_memzero(secret.data(), secret.size());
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
    // A reference listed with nothing after the '=', as in "12=", still counts as found: the
    // result is an empty string, not the default.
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
        // For a last line without a break this is size + 1, which ends the loop.
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        ++lines;
        const auto eq = line.find('=');
        // Without an '=', or with one in front, the whole line is the password: "=abc" stands for
        // "=abc". Otherwise the first '=' splits, so "a=b=c" gives reference "a" the password
        // "b=c".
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
        // Skipped lines are not counted, so two bare lines give 2 and are refused, as is a bare
        // line beside a reference line.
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
    platform::FileBytes file = platform::readFile(path, 65536);
    if (file.status == platform::FileBytes::Missing || file.status == platform::FileBytes::Failed) {
        error = file.error; // "cannot open FILE: reason"
        return std::nullopt;
    }
    if (file.status == platform::FileBytes::TooLarge) {
        error = "the password file " + path + " is no regular file of at most 64 KiB";
        return std::nullopt;
    }
    if (file.othersMayAccess) {
        wipe(file.bytes);
        error = "the password file " + path + " can be read by others; make it private (chmod 600)";
        return std::nullopt;
    }
    std::string& text = file.bytes;
    auto book = fromFileText(text, error);
    // The parser has copied what it needs into the book, so the buffer goes whether or not parsing
    // succeeded.
    wipe(text);
    if (!book)
        error = path + ": " + error;
    return book;
}

} // namespace vyr::fleet
