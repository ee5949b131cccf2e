// A stand-in for the device library without any toolkit, installed through
// vyr::sdkCalls() while alive: it records every call and what was handed
// over, and answers as its terminals (FakeTerminals) would. The window logic's
// tests, the Qt window tests and the fleet window's tests all install this one.
#pragma once

#include "fake_terminals.h"
#include "sdk_calls.h"
#include "wire.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vyr::ui::testing {

struct FakeDeviceLibrary : FakeTerminals {
    std::vector<std::string> calls;
    std::vector<std::vector<std::string>> broadcastLists; // one per search, without the null pointer
    DiscoveryCallback callback = nullptr;
    void* context = nullptr;
    std::vector<std::string> queriedAddresses;
    // An address none of the terminals has: answered with this record, or
    // (nothing) refused with queryFailure.
    std::optional<DevInfo> queryAnswer;
    int queryFailure = KORV_ERR_NO_ANSWER;
    int searchResult = 0;
    std::function<void()> onSearch; // runs inside StartSearchDevice
    AddressConflictCallback conflictCallback = nullptr;
    void* conflictContext = nullptr;
    // The fleet engine calls from several worker threads at once.
    std::mutex mutex;

    std::vector<std::pair<std::string, std::string>> suppliedPasswords; // every SetPassword ("*": all)
    std::vector<std::string> forgotten;                                 // every ForgetPassword ("*": all)
    struct Sent {
        int iNo;
        int type;            // -1: a custom command
        std::string payload; // the Wi-Fi record's bytes, a custom command's request
    };
    std::vector<Sent> sent; // every command a terminal took

    FakeDeviceLibrary()
    {
        SdkCalls& sdk = sdkCalls();
        sdk.initialize = [this] { return record("initialize"), 0; };
        sdk.startWork = [this] { return record("startWork"), 0; };
        sdk.startSearchDevice = [this](DiscoveryCallback cb, void* ctx, const char* const* list) {
            record("startSearchDevice");
            std::vector<std::string> texts;
            for (; *list; ++list)
                texts.emplace_back(*list);
            broadcastLists.push_back(texts);
            callback = cb;
            context = ctx;
            if (onSearch)
                onSearch();
            return searchResult;
        };
        sdk.searchDeviceByIp = [this](const char* ip, DevInfo* info) {
            std::lock_guard lock(mutex);
            calls.push_back("searchDeviceByIp");
            queriedAddresses.emplace_back(ip);
            const auto terminal = terminals.find(ip);
            if (terminal != terminals.end()) {
                DevInfo answer = terminal->second;
                const int access = accessTo(ip);
                if (access == KORV_ERR_PASSWORD_NEEDED)
                    wire::blankSecrets(answer);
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
            std::string payload;
            if (cmd->iCmdType == CFG_WIFI)
                payload.assign(static_cast<const char*>(cmd->pParam), sizeof(WifiParam));
            return take("configDevice", {cmd->iNo, cmd->iCmdType, payload});
        };
        sdk.customDevice = [this](DevCustomCmd* cmd, int) {
            return take("customDevice", {cmd->iNo, -1, std::string(cmd->szRequest)});
        };
        sdk.setPassword = [this](const char* target, const char* password) {
            std::lock_guard lock(mutex);
            calls.push_back("setPassword");
            const std::string where = target ? target : "*";
            suppliedPasswords.emplace_back(where, password ? password : "");
            held[where] = password ? password : "";
            return 0;
        };
        sdk.forgetPassword = [this](const char* target) {
            std::lock_guard lock(mutex);
            calls.push_back("forgetPassword");
            forgotten.emplace_back(target ? target : "*");
            if (target)
                held.erase(target);
            else
                held.clear();
            return 0;
        };
        sdk.isDeviceLocked = [this](int number) {
            const std::string address = addressOf(number);
            if (address.empty())
                return static_cast<int>(KORV_ERR_UNKNOWN_DEVICE);
            return lockOf.count(address) ? 1 : 0;
        };
        sdk.setAdminPassword = [this](int number, const char* password) {
            std::lock_guard lock(mutex);
            calls.push_back("setAdminPassword");
            const std::string address = addressOf(number);
            if (address.empty())
                return static_cast<int>(KORV_ERR_UNKNOWN_DEVICE);
            const int access = accessTo(address);
            if (access != KORV_OK)
                return access;
            if (password && *password)
                lockOf[address] = password;
            else
                lockOf.erase(address);
            return 0;
        };
        // The windows fall back to "terminal <number>" without these.
        sdk.deviceAddress = nullptr;
        sdk.deviceIdentity = nullptr;
        sdk.setAddressConflictCallback = [this](AddressConflictCallback cb, void* ctx) {
            conflictCallback = cb;
            conflictContext = ctx;
            return 0;
        };
    }
    ~FakeDeviceLibrary() { sdkCalls() = realSdkCalls(); }
    FakeDeviceLibrary(const FakeDeviceLibrary&) = delete;
    FakeDeviceLibrary& operator=(const FakeDeviceLibrary&) = delete;

    int count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }

    // Reports a terminal as the library would, on the calling thread.
    void report(DevInfo info) const { callback(&info, context); }
    // Reports an address conflict as the library would, on the calling thread.
    void reportConflict(std::int32_t number, const char* kept, const char* other) const
    {
        if (conflictCallback)
            conflictCallback(number, kept, other, conflictContext);
    }

private:
    // A command reaches its terminal when the library holds the password its
    // lock asks for.
    int take(const char* call, Sent command)
    {
        std::lock_guard lock(mutex);
        calls.push_back(call);
        const int access = accessTo(addressOf(command.iNo));
        if (access != KORV_OK)
            return access;
        sent.push_back(std::move(command));
        return 0;
    }
    void record(const char* call)
    {
        std::lock_guard lock(mutex);
        calls.push_back(call);
    }
};

} // namespace vyr::ui::testing
