// The passwords the caller has supplied, by terminal identity, by address, or
// for every terminal; each kept in locked, wiped memory. Not locked: its owner
// serialises access.
#pragma once

#include "lock_crypto.h"
#include "wire.h"

#include "ipv4.h"

#include <map>
#include <optional>
#include <string>

namespace vyr::sdk {

class PasswordBook {
public:
    // The book's name for a target text: "id:<32 hex>", "ip:<dotted quad>", or
    // "" for a null text (every terminal); nullopt for a text of neither form.
    static std::optional<std::string> targetKey(const char* text);
    static std::string identityKey(const wire::Identity& identity);
    static std::string addressKey(in_addr address);
    static std::string identityHex(const wire::Identity& identity);

    void set(const std::string& key, std::string_view password);
    // Whether this entry holds exactly this password.
    bool holds(const std::string& key, std::string_view password) const;
    // Forgets one entry, or with an empty key every entry.
    void forget(const std::string& key, bool everything);

    struct Found {
        std::string key; // which entry it came from
        lock::SecretBuffer password;
    };
    // The password for this terminal: by identity first, then by address, then
    // the one for every terminal.
    std::optional<Found> find(const wire::Identity& identity, in_addr address) const;
    // Whether a password was given for this terminal's identity (one for its
    // address or for every terminal names no terminal in particular).
    bool holdsFor(const wire::Identity& identity) const;

private:
    std::map<std::string, lock::SecretBuffer> entries_;
};

} // namespace vyr::sdk
