// The Credential Manager store against the system's own credential store (in
// a test run, the Wine prefix's): what is written reads back byte for byte,
// replaced and removed, each key on its own, as a generic credential kept on
// this computer.
#include "credential_store.h"

#include <windows.h>

#include <wincred.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using vyr::StoredPassword;

// Keys of this run only, so a run never reads another's credentials.
std::string key(const std::string& name)
{
    return "test-" + std::to_string(GetCurrentProcessId()) + "/" + name;
}

StoredPassword readBack(vyr::PasswordStore& store, const std::string& storeKey)
{
    StoredPassword answer;
    int calls = 0;
    store.read(storeKey, [&](StoredPassword stored) {
        ++calls;
        answer = std::move(stored);
    });
    EXPECT_EQ(calls, 1) << "the answer comes once, before read returns";
    return answer;
}

TEST(Win32CredentialStore, WrittenPasswordsReadBackByteForByteUntilRemoved)
{
    auto store = vyr::win32::makeCredentialStore();
    const std::string passwords[] = {"s3cret", "车牌 密码", std::string("with\0zero", 9), "x"};
    for (const std::string& password : passwords) {
        SCOPED_TRACE(password);
        const std::string storeKey = key("round-trip");
        store->write(storeKey, vyr::SecretBytes(password));
        StoredPassword stored = readBack(*store, storeKey);
        ASSERT_EQ(stored.status, StoredPassword::Status::Found);
        EXPECT_EQ(std::string(stored.password.c_str(), stored.password.size()), password);
        store->remove(storeKey);
        EXPECT_EQ(readBack(*store, storeKey).status, StoredPassword::Status::NotFound);
    }
}

TEST(Win32CredentialStore, AWriteReplacesAndKeysStayApart)
{
    auto store = vyr::win32::makeCredentialStore();
    const std::string first = key("terminal 3 at 127.0.1.1");
    const std::string second = key("terminal 4 at 127.0.1.2");
    store->write(first, vyr::SecretBytes("old"));
    store->write(first, vyr::SecretBytes("new"));
    store->write(second, vyr::SecretBytes("other"));
    EXPECT_STREQ(readBack(*store, first).password.c_str(), "new");
    store->remove(first);
    EXPECT_EQ(readBack(*store, first).status, StoredPassword::Status::NotFound);
    EXPECT_STREQ(readBack(*store, second).password.c_str(), "other");
    store->remove(second);
    // Removing what is not there is harmless.
    store->remove(second);
    EXPECT_EQ(readBack(*store, second).status, StoredPassword::Status::NotFound);
}

// What other tools (cmdkey, the Credential Manager's window) see: a generic
// credential named after the program and the key, kept on this computer.
TEST(Win32CredentialStore, TheCredentialIsGenericNamedAfterTheProgramAndKeptOnThisComputer)
{
    auto store = vyr::win32::makeCredentialStore();
    const std::string storeKey = key("seen by others");
    store->write(storeKey, vyr::SecretBytes("pw"));
    const std::wstring target = vyr::win32::credentialTarget(storeKey);
    EXPECT_EQ(target.rfind(L"Vyr_Config/", 0), 0u);
    PCREDENTIALW credential = nullptr;
    ASSERT_TRUE(CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) << GetLastError();
    EXPECT_EQ(credential->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
    EXPECT_EQ(credential->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
    EXPECT_EQ(credential->CredentialBlobSize, 2u);
    CredFree(credential);
    store->remove(storeKey);
}

} // namespace
