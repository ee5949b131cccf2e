// Passwords saved on this computer ("remember on this computer"): the desktop's
// keyring, reached through one replaceable store so that tests never touch a
// real keyring and the window never waits on one for long.
#pragma once

#include "secret_bytes.h"

#include <QString>

#include <functional>
#include <memory>

class QObject;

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
    // Calls `done` exactly once on the thread of `context`, within a bounded
    // wait; never when `context` is gone by then.
    virtual void read(const QString& key, QObject* context, std::function<void(StoredPassword)> done) = 0;
    // Saves or replaces the password under `key`; the outcome is not waited for.
    virtual void write(const QString& key, const SecretBytes& password) = 0;
    virtual void remove(const QString& key) = 0;
};

// The store in use: the desktop's keyring unless a test installed another.
PasswordStore& passwordStore();
// Installs `store` (null: the keyring again); returns the previous one.
std::unique_ptr<PasswordStore> setPasswordStore(std::unique_ptr<PasswordStore> store);

// The keyring through QtKeychain. Reads that take longer than `waitMs` count
// as "no keyring" (the late answer is dropped).
std::unique_ptr<PasswordStore> makeKeychainStore(int waitMs = 3000);

} // namespace vyr
