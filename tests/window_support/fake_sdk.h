// A stand-in for the device library, installed through vyr::sdkCalls(): it
// records every call and what was handed over, and answers queries as told.
#pragma once

#include "fake_terminals.h"
#include "field_text.h"
#include "sdk_calls.h"

#include <QByteArray>
#include <QStringList>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Swaps the entries of the shared vyr::sdkCalls() table for lambdas that capture this object, and
// puts the real table back on destruction. A test fills in the answers first, lets the program
// call, then reads what was recorded. Device calls look the terminal up in the inherited tables
// (terminals, held, lockOf), so a password supplied or an admin password set changes that shared
// state for later calls. The lambdas hold a raw pointer to this object, which is why copying is
// deleted.
struct FakeSdk : FakeTerminals {
    QStringList calls;
    std::vector<std::vector<std::string>> broadcastLists; // one per search, without the null pointer
    // report() needs a search to have run first, as startSearchDevice is what sets this pointer
    // and its context.
    DiscoveryCallback callback = nullptr;
    void* context = nullptr;
    std::vector<std::string> queriedAddresses;
    std::optional<DevInfo> queryAnswer; // nothing: the query fails
    int queryFailure = -3;              // ... with this result (no answer)
    int searchResult = 0;
    std::function<void()> onSearch; // runs inside StartSearchDevice
    AddressConflictCallback conflictCallback = nullptr;
    void* conflictContext = nullptr;
    // The fleet engine calls from several worker threads at once.
    std::mutex mutex;

    // The terminals (FakeTerminals) are answered before queryAnswer; what the
    // library was told of passwords is recorded.
    std::vector<std::pair<std::string, std::string>> suppliedPasswords; // every SetPassword
    std::vector<std::string> forgotten;                                 // every ForgetPassword ("*": all)
    // For a configDevice command, type is its iCmdType and payload stays empty unless that is
    // CFG_WIFI; a customDevice command has type -1 and its request text as payload.
    struct Sent {
        int iNo;
        int type;
        QByteArray payload;
    };
    // A command refused for lack of access shows up in calls but not here.
    std::vector<Sent> sent; // every command a terminal took

    FakeSdk()
    {
        vyr::SdkCalls& sdk = vyr::sdkCalls();
        sdk.initialize = [this] { return calls.append(QStringLiteral("initialize")), 0; };
        sdk.startWork = [this] { return calls.append(QStringLiteral("startWork")), 0; };
        sdk.startSearchDevice = [this](DiscoveryCallback cb, void* ctx, const char* const* list) {
            calls.append(QStringLiteral("startSearchDevice"));
            std::vector<std::string> texts;
            // The list ends at a null pointer. The strings are copied, so they can be checked
            // after the caller's list is gone.
            for (; *list; ++list)
                texts.emplace_back(*list);
            broadcastLists.push_back(texts);
            callback = cb;
            context = ctx;
            // Runs after callback and context are stored, so the hook may call report() and
            // deliver terminals before the search call returns.
            if (onSearch)
                onSearch();
            return searchResult;
        };
        sdk.searchDeviceByIp = [this](const char* ip, DevInfo* info) {
            std::lock_guard lock(mutex);
            calls.append(QStringLiteral("searchDeviceByIp"));
            queriedAddresses.emplace_back(ip);
            const auto terminal = terminals.find(ip);
            if (terminal != terminals.end()) {
                // A copy, so that blanking secrets leaves the stored terminal as it was.
                DevInfo answer = terminal->second;
                const int access = accessTo(ip);
                // A missing password still gives a successful answer, only with the secrets
                // blanked; any other refusal returns its code and leaves *info untouched.
                if (access == KORV_ERR_PASSWORD_NEEDED)
                    blankSecrets(answer);
                else if (access != KORV_OK)
                    return access;
                *info = answer;
                return 0;
            }
            if (!queryAnswer)
                return queryFailure;
            *info = *queryAnswer;
            return 0;
        };
        sdk.configDevice = [this](DevConfigCmd* cmd, int) {
            std::lock_guard lock(mutex);
            calls.append(QStringLiteral("configDevice"));
            const int access = accessTo(addressOf(cmd->iNo));
            if (access != KORV_OK)
                return access;
            QByteArray payload;
            // The bytes are copied because pParam points at the caller's memory.
            if (cmd->iCmdType == CFG_WIFI)
                payload = QByteArray(static_cast<const char*>(cmd->pParam), sizeof(WifiParam));
            sent.push_back({cmd->iNo, cmd->iCmdType, payload});
            return 0;
        };
        sdk.customDevice = [this](DevCustomCmd* cmd, int) {
            std::lock_guard lock(mutex);
            calls.append(QStringLiteral("customDevice"));
            const int access = accessTo(addressOf(cmd->iNo));
            if (access != KORV_OK)
                return access;
            sent.push_back({cmd->iNo, -1, QByteArray(cmd->szRequest)});
            return 0;
        };
        sdk.setPassword = [this](const char* target, const char* password) {
            calls.append(QStringLiteral("setPassword"));
            // A null target is recorded and held under the key "*", and a null password becomes an
            // empty one.
            const std::string where = target ? target : "*";
            suppliedPasswords.emplace_back(where, password ? password : "");
            held[where] = password ? password : "";
            return 0;
        };
        sdk.forgetPassword = [this](const char* target) {
            calls.append(QStringLiteral("forgetPassword"));
            forgotten.emplace_back(target ? target : "*");
            if (target)
                held.erase(target);
            else
                held.clear();
            return 0;
        };
        sdk.isDeviceLocked = [this](int number) {
            const std::string address = addressOf(number);
            // A lambda without a stated return type needs the same type from each return, hence
            // the cast to int.
            if (address.empty())
                return static_cast<int>(KORV_ERR_UNKNOWN_DEVICE);
            return lockOf.count(address) ? 1 : 0;
        };
        sdk.setAdminPassword = [this](int number, const char* password) {
            calls.append(QStringLiteral("setAdminPassword"));
            const std::string address = addressOf(number);
            if (address.empty())
                return static_cast<int>(KORV_ERR_UNKNOWN_DEVICE);
            // Checked before the lock changes, so a refused caller leaves the old password in
            // force.
            const int access = accessTo(address);
            if (access != KORV_OK)
                return access;
            // A null or empty password removes the lock, after which isDeviceLocked answers 0 for
            // this terminal.
            if (password && *password)
                lockOf[address] = password;
            else
                lockOf.erase(address);
            return 0;
        };
        sdk.setAddressConflictCallback = [this](AddressConflictCallback cb, void* ctx) {
            conflictCallback = cb;
            conflictContext = ctx;
            return 0;
        };
    }

    ~FakeSdk() { vyr::sdkCalls() = vyr::realSdkCalls(); }
    FakeSdk(const FakeSdk&) = delete;
    FakeSdk& operator=(const FakeSdk&) = delete;

    // Reports a terminal as the library would, on the calling thread.
    void report(DevInfo info) const { callback(&info, context); }
    // Reports an address conflict as the library would, on the calling thread.
    void reportConflict(std::int32_t number, const char* kept, const char* other) const
    {
        // A conflict reported before the program has registered a callback is dropped.
        if (conflictCallback)
            conflictCallback(number, kept, other, conflictContext);
    }
};
