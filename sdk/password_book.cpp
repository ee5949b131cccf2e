/*
 * Keeps passwords in memory under text keys: "id:" plus a terminal's identity in hex, "ip:" plus
 * its address, or the empty key for the password shared by all others. targetKey turns a caller's
 * text into the key that the storing and forgetting methods take, while find rebuilds the same
 * keys from an identity and address, so both must spell them alike.
 */
#include "password_book.h"

#include <sodium.h>

#include "udp_endpoint.h"

#include "ipv4.h"

#include <cstring>

namespace vyr::sdk {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string PasswordBook::identityHex(const wire::Identity& identity)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t b : identity) {
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 15]);
    }
    return hex;
}

std::string PasswordBook::identityKey(const wire::Identity& identity)
{
    return "id:" + identityHex(identity);
}

std::string PasswordBook::addressKey(in_addr address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return std::string("ip:") + text;
}

std::optional<std::string> PasswordBook::targetKey(const char* text)
{
    // Null gives the empty key, which is a valid target; nullopt means the text has neither form.
    if (text == nullptr)
        return std::string();
    if (const auto address = parseDottedQuad(text))
        return addressKey(*address);
    // 32 hex digits and the end of the text, read no further than that.
    wire::Identity identity{};
    for (std::size_t i = 0; i < 2 * identity.size(); ++i) {
        // A short text stops here, because its NUL is no hex digit, so nothing past its end is
        // read.
        const int v = hexValue(text[i]);
        if (v < 0)
            return std::nullopt;
        // For "a7" the byte becomes 0x0a, then 0xa7.
        identity[i / 2] = static_cast<std::uint8_t>(identity[i / 2] << 4 | v);
    }
    if (text[2 * identity.size()] != '\0')
        return std::nullopt;
    // Rebuilding the key from the bytes makes upper-case and lower-case input name the same entry.
    return identityKey(identity);
}

void PasswordBook::set(const std::string& key, std::string_view password)
{
    entries_.insert_or_assign(key, lock::SecretBuffer(password));
}

bool PasswordBook::holds(const std::string& key, std::string_view password) const
{
    const auto it = entries_.find(key);
    const std::string_view kept = it == entries_.end() ? std::string_view() : it->second.view();
    // The sizes must match first, since sodium_memcmp reads password.size() bytes from both sides.
    return it != entries_.end() && kept.size() == password.size() &&
           sodium_memcmp(kept.data(), password.data(), password.size()) == 0;
}

void PasswordBook::forget(const std::string& key, bool everything)
{
    if (everything)
        entries_.clear();
    else
        entries_.erase(key);
}

std::optional<PasswordBook::Found> PasswordBook::find(const wire::Identity& identity, in_addr address) const
{
    // The order is the precedence: identity, then address, then the shared password.
    for (const std::string& key : {identityKey(identity), addressKey(address), std::string()}) {
        const auto it = entries_.find(key);
        if (it != entries_.end())
            return Found{key, lock::SecretBuffer(it->second.view())};
    }
    return std::nullopt;
}

bool PasswordBook::holdsFor(const wire::Identity& identity) const
{
    // An address or shared password does not count here.
    return entries_.contains(identityKey(identity));
}

} // namespace vyr::sdk
