// Passwords for locked terminals: read from a file or typed at a prompt, never
// taken from the command line, never printed, logged or stored in the history,
// and wiped from memory when the book goes.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vyr::fleet {

class PasswordBook {
public:
    PasswordBook() = default;
    ~PasswordBook();
    PasswordBook(const PasswordBook&) = delete;
    PasswordBook& operator=(const PasswordBook&) = delete;
    PasswordBook(PasswordBook&&) = default;
    PasswordBook& operator=(PasswordBook&&) = default;

    // A password file holds either one line, the password for every locked
    // terminal, or lines "REFERENCE=PASSWORD" naming the references an
    // inventory uses ("*=PASSWORD" is the one for every other terminal).
    // Empty lines and lines beginning with '#' are skipped; a final line
    // break is no part of a password. The file must not be readable by others.
    static std::optional<PasswordBook> fromFileText(std::string_view text, std::string& error);
    static std::optional<PasswordBook> fromFile(const std::string& path, std::string& error);

    void setDefault(std::string password);

    // The password for a terminal whose inventory line gives `reference`
    // (empty: none): that reference's, else the default, else nothing.
    std::optional<std::string> forReference(const std::string& reference) const;
    bool empty() const { return byReference_.empty() && !default_; }

private:
    std::map<std::string, std::string> byReference_;
    std::optional<std::string> default_;
};

// Overwrites a string's bytes before it is released.
void wipe(std::string& secret);

} // namespace vyr::fleet
