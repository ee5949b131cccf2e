// A stand-in for the device library without any toolkit, installed through
// vyr::sdkCalls() for the window logic's tests: it records the calls and what
// was handed over, and answers as its terminals (FakeTerminals) would.
#pragma once

#include "fake_terminals.h"
#include "password_store.h"
#include "sdk_calls.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vyr::ui::testing {

// Routes the global sdkCalls() table to lambdas that capture this object, and puts realSdkCalls()
// back on destruction, so one instance at a time can be in charge. A search through the table
// stores the callback and context that report() later uses, so a search has to come before a
// report; address conflicts travel the same way through reportConflict(). ScriptedKeyring is
// independent of the table: it answers reads from its own map, either inside read() or when the
// test calls answerAll().
struct FakeDeviceLibrary : FakeTerminals {
    std::vector<std::string> calls;
    std::vector<std::vector<std::string>> broadcastLists; // one per search, without the null pointer
    DiscoveryCallback callback = nullptr;
    void* context = nullptr;
    // Returned by startSearchDevice; a test sets it beforehand, and the list and callback are
    // recorded whatever its value.
    int searchResult = 0;
    AddressConflictCallback conflictCallback = nullptr;
    void* conflictContext = nullptr;
    std::vector<std::string> queriedAddresses;

    FakeDeviceLibrary()
    {
        SdkCalls& sdk = sdkCalls();
        // The comma operator records the call, then yields 0 as the lambda's int result.
        sdk.initialize = [this] { return calls.push_back("initialize"), 0; };
        sdk.startWork = [this] { return calls.push_back("startWork"), 0; };
        sdk.startSearchDevice = [this](DiscoveryCallback cb, void* ctx, const char* const* list) {
            calls.push_back("startSearchDevice");
            std::vector<std::string> texts;
            // The null pointer ends the list, so the list itself must not be null.
            for (; *list; ++list)
                texts.emplace_back(*list);
            broadcastLists.push_back(texts);
            callback = cb;
            context = ctx;
            return searchResult;
        };
        sdk.searchDeviceByIp = [this](const char* ip, DevInfo* info) {
            calls.push_back("searchDeviceByIp");
            queriedAddresses.emplace_back(ip);
            const auto terminal = terminals.find(ip);
            if (terminal == terminals.end())
                return static_cast<int>(KORV_ERR_NO_ANSWER);
            // A copy, so that blanking the secrets leaves the stored terminal intact.
            DevInfo answer = terminal->second;
            const int access = accessTo(ip);
            // A missing password still gives success, with the secrets blanked; other errors
            // return before info is written.
            if (access == KORV_ERR_PASSWORD_NEEDED)
                blankSecrets(answer);
            else if (access != KORV_OK)
                return access;
            *info = answer;
            return 0;
        };
        sdk.setPassword = [this](const char* target, const char* password) {
            calls.push_back("setPassword");
            // A null target is kept under "*", and a null password as an empty string, which is
            // still an entry.
            held[target ? target : "*"] = password ? password : "";
            return 0;
        };
        sdk.forgetPassword = [this](const char* target) {
            calls.push_back("forgetPassword");
            if (target)
                held.erase(target);
            else
                held.clear();
            return 0;
        };
        // Not recorded in calls. The result is an error code for an unknown number, otherwise 1 or
        // 0.
        sdk.isDeviceLocked = [this](int number) {
            const std::string address = addressOf(number);
            if (address.empty())
                return static_cast<int>(KORV_ERR_UNKNOWN_DEVICE);
            return lockOf.count(address) ? 1 : 0;
        };
        // Empty entries: logic running against the fake has to check them before calling.
        sdk.deviceAddress = nullptr;
        sdk.deviceIdentity = nullptr;
        sdk.setAddressConflictCallback = [this](AddressConflictCallback cb, void* ctx) {
            conflictCallback = cb;
            conflictContext = ctx;
            return 0;
        };
    }
    ~FakeDeviceLibrary() { sdkCalls() = realSdkCalls(); }
    // The installed lambdas hold the address of this object, which a copy would not share.
    FakeDeviceLibrary(const FakeDeviceLibrary&) = delete;
    FakeDeviceLibrary& operator=(const FakeDeviceLibrary&) = delete;

    int count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }

    // Reports a terminal as the library would, on the calling thread.
    void report(DevInfo info) const { callback(&info, context); }
    void reportConflict(std::int32_t number, const char* kept, const char* other) const
    {
        if (conflictCallback)
            conflictCallback(number, kept, other, conflictContext);
    }
};

// A keyring whose answers the test hands out when it likes (a real keyring
// answers later, or never), or at once.
class ScriptedKeyring final : public PasswordStore {
public:
    // Looked at before the entries, so false gives NoKeyring even for a stored key.
    bool present = true;
    bool answerAtOnce = false;
    std::map<std::string, std::string> entries;
    std::vector<std::string> reads;
    std::vector<std::function<void()>> pending;

    void read(const std::string& key, std::function<void(StoredPassword)> done) override
    {
        reads.push_back(key);
        // Holds copies of key and done because it may run after read() has returned. The lookup
        // happens when it runs, so an entry written in between is found.
        auto answer = [this, key, done] {
            StoredPassword stored;
            const auto entry = entries.find(key);
            if (!present)
                stored.status = StoredPassword::Status::NoKeyring;
            else if (entry == entries.end())
                stored.status = StoredPassword::Status::NotFound;
            else {
                stored.status = StoredPassword::Status::Found;
                stored.password = SecretBytes(entry->second);
            }
            done(std::move(stored));
        };
        if (answerAtOnce)
            answer();
        else
            pending.push_back(answer);
    }
    void write(const std::string& key, const SecretBytes& password) override
    {
        // The explicit size keeps zero bytes inside a password.
        entries[key] = std::string(password.c_str(), password.size());
    }
    void remove(const std::string& key) override { entries.erase(key); }
    // Hands out every answer waiting.
    void answerAll()
    {
        // Swapped out first because an answer may call read() again; what that adds waits for the
        // next answerAll().
        std::vector<std::function<void()>> now;
        now.swap(pending);
        for (auto& answer : now)
            answer();
    }
};

} // namespace vyr::ui::testing
