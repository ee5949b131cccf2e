#include "credential_store.h"

#include "utf8_text.h"

#include <windows.h>

#include <wincred.h>

#include <string_view>

namespace vyr::win32 {
namespace {

// The store's calls return at once (the Credential Manager is local), so a
// read answers before it returns.
class CredentialStore final : public PasswordStore {
public:
    void read(const std::string& key, std::function<void(StoredPassword)> done) override
    {
        StoredPassword stored;
        PCREDENTIALW credential = nullptr;
        if (CredReadW(credentialTarget(key).c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
            // The password is kept as its UTF-8 bytes, the same on every system.
            stored.status = StoredPassword::Status::Found;
            stored.password = SecretBytes(std::string_view(reinterpret_cast<const char*>(credential->CredentialBlob),
                                                           credential->CredentialBlobSize));
            SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
            CredFree(credential);
        } else if (GetLastError() == ERROR_NOT_FOUND) {
            stored.status = StoredPassword::Status::NotFound;
        } else {
            // No logon session with a credential store (a service account), or a refusal.
            stored.status = StoredPassword::Status::NoKeyring;
        }
        done(std::move(stored));
    }

    void write(const std::string& key, const SecretBytes& password) override
    {
        std::wstring target = credentialTarget(key);
        std::wstring user = L"Vyr_Config";
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = target.data();
        credential.UserName = user.data();
        credential.CredentialBlobSize = static_cast<DWORD>(password.size());
        credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(password.c_str()));
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        CredWriteW(&credential, 0);
    }

    void remove(const std::string& key) override
    {
        CredDeleteW(credentialTarget(key).c_str(), CRED_TYPE_GENERIC, 0);
    }
};

} // namespace

std::wstring credentialTarget(const std::string& key)
{
    return L"Vyr_Config/" + platform::wideFromUtf8(key);
}

std::unique_ptr<PasswordStore> makeCredentialStore()
{
    return std::make_unique<CredentialStore>();
}

} // namespace vyr::win32
