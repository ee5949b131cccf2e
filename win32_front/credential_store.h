// The Windows Credential Manager as the program's password store ("Remember on
// this computer"): one generic credential per terminal, named
// "Vyr_Config/<key>", kept for this user on this computer.
#pragma once

#include "password_store.h"

#include <memory>
#include <string>

namespace vyr::win32 {

// The credential's target name for a store key (UTF-16 for the wide API).
std::wstring credentialTarget(const std::string& key);

std::unique_ptr<PasswordStore> makeCredentialStore();

} // namespace vyr::win32
