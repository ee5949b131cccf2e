// Passwords of locked terminals below the windows: what reaches the library,
// in which order, and what it is left holding, for reading a locked
// terminal's record and for setting, changing and removing its password; and
// that a password taken from a field leaves no copy behind.
#include "password_store.h"
#include "sdk_calls.h"
#include "secret_bytes.h"
#include "terminal_passwords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// The library's password calls, noted as text; the terminal's answers scripted.
struct ScriptedLibrary {
    // One text per noted call, in order and with its arguments in clear, so a test compares order
    // and content at once.
    std::vector<std::string> calls;
    int adminResult = KORV_OK;
    int queryResult = KORV_OK;
    // Without one, deviceIdentity fails and the tests expect passwords to be given for the address
    // instead.
    std::optional<std::string> identity; // none: the library knows none
    // Copied as a member initializer, so before the constructor body replaces entries in the
    // table; the destructor puts this copy back.
    vyr::SdkCalls saved = vyr::sdkCalls();

    // The functions installed here capture this object, so they are valid only during its
    // lifetime. A test declares it first, before it calls anything that goes through the table.
    ScriptedLibrary()
    {
        vyr::SdkCalls& sdk = vyr::sdkCalls();
        sdk.setPassword = [this](const char* target, const char* password) {
            calls.push_back(std::string("set ") + target + " " + password);
            return 0;
        };
        // A null target is noted as "*", which keeps it apart from forgetting one terminal.
        sdk.forgetPassword = [this](const char* target) {
            calls.push_back(std::string("forget ") + (target ? target : "*"));
            return 0;
        };
        // A null password means removal and is noted as "(none)", as the Remove rows of the table
        // expect.
        sdk.setAdminPassword = [this](int number, const char* password) {
            calls.push_back("admin " + std::to_string(number) + " " + (password ? password : "(none)"));
            return adminResult;
        };
        // The record is written only on success, so a test can tell from its own text whether a
        // failed query left it alone.
        sdk.searchDeviceByIp = [this](const char* address, DevInfo* info) {
            calls.push_back(std::string("query ") + address);
            if (queryResult == KORV_OK) {
                std::memset(info, 0, sizeof *info);
                std::strcpy(info->stWifi.szPasswd, "whole");
            }
            return queryResult;
        };
        // The number is ignored and the call is not noted, so looking up an identity never shows
        // in the expected lists. On failure hex stays untouched.
        sdk.deviceIdentity = [this](int, char* hex) {
            if (!identity)
                return static_cast<int>(KORV_ERR_UNKNOWN_DEVICE);
            std::strcpy(hex, identity->c_str());
            return 0;
        };
        sdk.deviceAddress = nullptr;
        // The session's passwords are shared by the whole process, so what an earlier test left is
        // dropped here. The list is emptied afterwards because this clearing may itself be noted
        // through the functions just installed.
        vyr::sessionPasswords().clear();
        calls.clear();
    }
    ~ScriptedLibrary()
    {
        // Cleared while the scripted functions are still in place, so that any forgetting it
        // causes lands in calls and not in the restored library.
        vyr::sessionPasswords().clear();
        vyr::sdkCalls() = saved;
    }
};

// A password store over a map owned by the test, which can then look at what was written or
// removed. The map has to outlive the store, as only a pointer is held.
class MemoryKeyring final : public vyr::PasswordStore {
public:
    std::map<std::string, std::string>* entries;
    explicit MemoryKeyring(std::map<std::string, std::string>* store) : entries(store) {}
    // Never calls back, so it suits only tests that do not wait for a stored password.
    void read(const std::string&, std::function<void(vyr::StoredPassword)>) override {}
    void write(const std::string& key, const vyr::SecretBytes& password) override
    {
        (*entries)[key] = password.c_str();
    }
    void remove(const std::string& key) override { entries->erase(key); }
};

// One row of the table: the change and its passwords, what the scripted terminal answers, and the
// result and library calls expected from it.
struct AdminCase {
    const char* name;
    vyr::AdminChange change;
    const char* current; // null: none given
    const char* next;
    int terminalAnswer;
    int result;
    std::vector<std::string> calls;
};

class AdminChanges : public ::testing::TestWithParam<AdminCase> {};

// The library is given no identity, so every target in the expected calls is the address
// 127.0.1.7.
TEST_P(AdminChanges, ReachTheLibraryInOrder)
{
    const AdminCase& c = GetParam();
    ScriptedLibrary library;
    library.adminResult = c.terminalAnswer;
    const vyr::TerminalRef terminal = vyr::terminalRef(7, "127.0.1.7");
    // Optionals keep two cases apart: a null in the row becomes a null pointer, while "" becomes a
    // password that is present but empty. Both have to be refused where the change needs one.
    std::optional<vyr::SecretBytes> current, next;
    if (c.current)
        current.emplace(c.current);
    if (c.next)
        next.emplace(c.next);
    EXPECT_EQ(
        vyr::applyAdminChange(c.change, terminal, current ? &*current : nullptr, next ? &*next : nullptr),
        c.result);
    EXPECT_EQ(library.calls, c.calls);
}

// In the Change row the current password is set first, the admin call follows, and the new
// password then replaces the old: "old", "n3w", "n3w". After any failed answer the last call is a
// forget, so a guess does not stay with the library. The rows with a missing or empty password
// expect no call at all.
INSTANTIATE_TEST_SUITE_P(
    Table, AdminChanges,
    ::testing::Values(
        AdminCase{
            "SetOnOpen", vyr::AdminChange::Set, nullptr, "n3w", 0, 0, {"admin 7 n3w", "set 127.0.1.7 n3w"}},
        AdminCase{"Change",
                  vyr::AdminChange::Change,
                  "old",
                  "n3w",
                  0,
                  0,
                  {"set 127.0.1.7 old", "admin 7 n3w", "set 127.0.1.7 n3w"}},
        AdminCase{"ChangeRefused",
                  vyr::AdminChange::Change,
                  "guess",
                  "n3w",
                  KORV_ERR_WRONG_PASSWORD,
                  KORV_ERR_WRONG_PASSWORD,
                  {"set 127.0.1.7 guess", "admin 7 n3w", "forget 127.0.1.7"}},
        AdminCase{"Remove",
                  vyr::AdminChange::Remove,
                  "old",
                  nullptr,
                  0,
                  0,
                  {"set 127.0.1.7 old", "admin 7 (none)", "forget 127.0.1.7"}},
        AdminCase{"RemoveRefused",
                  vyr::AdminChange::Remove,
                  "guess",
                  nullptr,
                  KORV_ERR_WRONG_PASSWORD,
                  KORV_ERR_WRONG_PASSWORD,
                  {"set 127.0.1.7 guess", "admin 7 (none)", "forget 127.0.1.7"}},
        AdminCase{"ImpostorIsNotSuccess",
                  vyr::AdminChange::Change,
                  "old",
                  "n3w",
                  KORV_ERR_IMPOSTOR,
                  KORV_ERR_IMPOSTOR,
                  {"set 127.0.1.7 old", "admin 7 n3w", "forget 127.0.1.7"}},
        // Nothing is sent without the passwords the change needs.
        AdminCase{
            "ChangeWithoutCurrent", vyr::AdminChange::Change, nullptr, "n3w", 0, KORV_ERR_INVALID_ARG, {}},
        AdminCase{"SetWithEmptyNew", vyr::AdminChange::Set, nullptr, "", 0, KORV_ERR_INVALID_ARG, {}},
        AdminCase{
            "RemoveWithEmptyCurrent", vyr::AdminChange::Remove, "", nullptr, 0, KORV_ERR_INVALID_ARG, {}}),
    [](const ::testing::TestParamInfo<AdminCase>& info) { return std::string(info.param.name); });

// A password marked as saved is kept in step with the terminal: Change overwrites the keyring
// entry and Remove erases it.
TEST(AdminChanges, SavedPasswordFollowsTheChange)
{
    ScriptedLibrary library;
    std::map<std::string, std::string> keyring;
    auto previous = vyr::setPasswordStore(std::make_unique<MemoryKeyring>(&keyring));
    const vyr::TerminalRef terminal = vyr::terminalRef(7, "127.0.1.7");
    // Built by the same function the code under test relies on, so the test does not fix the key's
    // form.
    const std::string key = vyr::keyringKey(terminal);
    keyring[key] = "old";
    vyr::sessionPasswords().markSaved(terminal, true);

    const vyr::SecretBytes old("old"), fresh("n3w");
    ASSERT_EQ(vyr::applyAdminChange(vyr::AdminChange::Change, terminal, &old, &fresh), 0);
    EXPECT_EQ(keyring.at(key), "n3w");
    // The current password is now the one the change before it set.
    ASSERT_EQ(vyr::applyAdminChange(vyr::AdminChange::Remove, terminal, &fresh, nullptr), 0);
    EXPECT_TRUE(keyring.empty());
    vyr::setPasswordStore(std::move(previous));
}

// The text "before" would turn into "whole" if a failed query wrote to the record. The password is
// given before the query and forgotten after its refusal.
TEST(UnlockAndRead, RefusedPasswordIsForgottenAndRecordLeftAlone)
{
    ScriptedLibrary library;
    library.queryResult = KORV_ERR_WRONG_PASSWORD;
    DevInfo record{};
    std::strcpy(record.stWifi.szPasswd, "before");
    EXPECT_EQ(vyr::unlockAndRead(vyr::terminalRef(3, "127.0.1.3"), vyr::SecretBytes("guess"), record),
              KORV_ERR_WRONG_PASSWORD);
    EXPECT_STREQ(record.stWifi.szPasswd, "before");
    EXPECT_EQ(library.calls,
              (std::vector<std::string>{"set 127.0.1.3 guess", "query 127.0.1.3", "forget 127.0.1.3"}));
}

// With an identity known, the password is set for it while the query still goes to the address. No
// forget follows, so the library keeps the accepted password.
TEST(UnlockAndRead, AcceptedPasswordReadsTheWholeRecordAndStays)
{
    ScriptedLibrary library;
    library.identity = "00112233445566778899aabbccddeeff";
    DevInfo record{};
    EXPECT_EQ(vyr::unlockAndRead(vyr::terminalRef(3, "127.0.1.3"), vyr::SecretBytes("right"), record), 0);
    EXPECT_STREQ(record.stWifi.szPasswd, "whole");
    // Given for the identity, asked at the address.
    EXPECT_EQ(library.calls,
              (std::vector<std::string>{"set 00112233445566778899aabbccddeeff right", "query 127.0.1.3"}));
}

// Releasing a remembered terminal makes no call; releasing the other one forgets its password.
TEST(SessionPasswords, ReleaseForgetsUnlessRemembered)
{
    ScriptedLibrary library;
    const vyr::TerminalRef kept = vyr::terminalRef(1, "127.0.1.1");
    const vyr::TerminalRef once = vyr::terminalRef(2, "127.0.1.2");
    vyr::sessionPasswords().remember(kept);
    vyr::sessionPasswords().release(kept);
    vyr::sessionPasswords().release(once);
    EXPECT_EQ(library.calls, std::vector<std::string>{"forget 127.0.1.2"});
    // True because an entry for the address was there; the second call below finds none and
    // returns false.
    EXPECT_TRUE(vyr::sessionPasswords().dropAddress("127.0.1.1"));
    EXPECT_FALSE(vyr::sessionPasswords().remembered(kept));
    EXPECT_FALSE(vyr::sessionPasswords().dropAddress("127.0.1.1"));
}


// A moved-from secret is empty and its c_str() is still a valid empty text. The copy has its own
// bytes: wiping the third leaves the second at "abc".
TEST(SecretBytes, MovesAndCopies)
{
    vyr::SecretBytes first("abc");
    vyr::SecretBytes second = first.copy();
    vyr::SecretBytes third = std::move(first);
    EXPECT_TRUE(first.empty());
    EXPECT_STREQ(first.c_str(), "");
    EXPECT_STREQ(second.c_str(), "abc");
    EXPECT_STREQ(third.c_str(), "abc");
    third.wipe();
    EXPECT_TRUE(third.empty());
    EXPECT_STREQ(second.c_str(), "abc");
}

} // namespace
