// Passwords saved on this computer ("remember on this computer"): the
// system's keyring (the desktop's keyring through QtKeychain, the Windows
// Credential Manager), reached through one replaceable store so that tests
// never touch a real keyring and the window never waits on one for long.
// Each program installs its system's store when it starts; until then the
// store in use says there is no keyring.
#pragma once

#include "secret_bytes.h"

#include <functional>
#include <memory>
#include <string>

namespace vyr {

struct StoredPassword {
    enum class Status {
        Found,    // `password` holds it
        NotFound, // the keyring works and has none for the key
        NoKeyring // no keyring here, it refused, or it did not answer in time
    };
    Status status = Status::NoKeyring;
    SecretBytes password;
};

class PasswordStore {
public:
    virtual ~PasswordStore() = default;
    // Calls `done` exactly once, on the calling (window's) thread, within a
    // bounded wait: later, or already before read returns. The caller makes
    // sure that what `done` reaches is still there when it runs.
    virtual void read(const std::string& key, std::function<void(StoredPassword)> done) = 0;
    // Saves or replaces the password under `key`; the outcome is not waited for.
    virtual void write(const std::string& key, const SecretBytes& password) = 0;
    virtual void remove(const std::string& key) = 0;
};

// The store in use: the one the program installed, or one without a keyring.
PasswordStore& passwordStore();
// Installs `store` (null: none, i.e. no keyring); returns the previous one.
std::unique_ptr<PasswordStore> setPasswordStore(std::unique_ptr<PasswordStore> store);

} // namespace vyr
