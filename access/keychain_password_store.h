// The desktop's keyring through QtKeychain, as the program's password store.
// Its answers come on the thread of Qt's event loop (the window's).
#pragma once

#include "password_store.h"

#include <memory>

namespace vyr {

// Reads that take longer than `waitMs` count as "no keyring" (the late answer is dropped).
std::unique_ptr<PasswordStore> makeKeychainStore(int waitMs = 3000);

} // namespace vyr
