// A stand-in for the device library, installed through vyr::sdkCalls(): it
// records every call and what was handed over, and answers queries as told.
#pragma once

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

struct FakeSdk {
    QStringList calls;
    std::vector<std::vector<std::string>> broadcastLists; // one per search, without the null pointer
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

    // Terminals by address, answered before queryAnswer; a locked one (with an
    // entry in lockOf) answers without the library holding its password with
    // its passwords blank, with a wrong one not at all (wrong password), and
    // takes commands only with the right one.
    std::map<std::string, DevInfo> terminals;
    std::map<std::string, std::string> lockOf; // address -> terminal's password
    std::map<std::string, std::string> held;   // address -> password the library holds
    std::vector<std::pair<std::string, std::string>> suppliedPasswords; // every SetPassword
    std::vector<std::string> forgotten;                                 // every ForgetPassword ("*": all)
    struct Sent {
        int iNo;
        int type;
        QByteArray payload;
    };
    std::vector<Sent> sent; // every command a terminal took

    FakeSdk()
    {
        vyr::SdkCalls& sdk = vyr::sdkCalls();
        sdk.initialize = [this] { return calls.append(QStringLiteral("initialize")), 0; };
        sdk.startWork = [this] { return calls.append(QStringLiteral("startWork")), 0; };
        sdk.startSearchDevice = [this](DiscoveryCallback cb, void* ctx, const char* const* list) {
            calls.append(QStringLiteral("startSearchDevice"));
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
            calls.append(QStringLiteral("searchDeviceByIp"));
            queriedAddresses.emplace_back(ip);
            const auto terminal = terminals.find(ip);
            if (terminal != terminals.end()) {
                DevInfo answer = terminal->second;
                const int access = accessTo(ip);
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
            if (address.empty())
                return static_cast<int>(KORV_ERR_UNKNOWN_DEVICE);
            return lockOf.count(address) ? 1 : 0;
        };
        sdk.setAdminPassword = [this](int number, const char* password) {
            calls.append(QStringLiteral("setAdminPassword"));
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
        sdk.setAddressConflictCallback = [this](AddressConflictCallback cb, void* ctx) {
            conflictCallback = cb;
            conflictContext = ctx;
            return 0;
        };
    }

    // A terminal of `terminals`, optionally locked with `password`.
    void addTerminal(const DevInfo& info, const char* password = nullptr)
    {
        const std::string address = vyr::readFieldText(info.stLocalEth.szLocalIp);
        terminals[address] = info;
        if (password)
            lockOf[address] = password;
    }
    std::string addressOf(int number) const
    {
        for (const auto& [address, info] : terminals)
            if (info.iNo == number)
                return address;
        return std::string();
    }
    // What a locked terminal makes of the password the library holds for it.
    int accessTo(const std::string& address) const
    {
        const auto lock = lockOf.find(address);
        if (lock == lockOf.end())
            return 0;
        const auto password = held.find(address);
        if (password == held.end())
            return KORV_ERR_PASSWORD_NEEDED;
        return password->second == lock->second ? 0 : static_cast<int>(KORV_ERR_WRONG_PASSWORD);
    }
    static void blankSecrets(DevInfo& info)
    {
        std::memset(info.stWifi.szPasswd, 0, sizeof info.stWifi.szPasswd);
        std::memset(info.szApPasswd, 0, sizeof info.szApPasswd);
        std::memset(info.stMobileNet.szUserPasswd, 0, sizeof info.stMobileNet.szUserPasswd);
    }
    ~FakeSdk() { vyr::sdkCalls() = vyr::realSdkCalls(); }
    FakeSdk(const FakeSdk&) = delete;
    FakeSdk& operator=(const FakeSdk&) = delete;

    // Reports a terminal as the library would, on the calling thread.
    void report(DevInfo info) const { callback(&info, context); }
    // Reports an address conflict as the library would, on the calling thread.
    void reportConflict(std::int32_t number, const char* kept, const char* other) const
    {
        if (conflictCallback)
            conflictCallback(number, kept, other, conflictContext);
    }
};

inline DevInfo makeRecord(int number, const char* devNo, const char* localIp = "127.0.1.1",
                          const char* plate = "", int timeZone = 0, const char* center = "",
                          unsigned short port = 0)
{
    DevInfo info;
    std::memset(&info, 0, sizeof info);
    info.iNo = number;
    vyr::putFieldText(info.stBase.szDeviceNo, devNo);
    vyr::putFieldText(info.stLocalEth.szLocalIp, localIp);
    vyr::putFieldText(info.stBase.szLicensePlate, plate);
    info.stBase.iTimeZone = timeZone;
    vyr::putFieldText(info.stCms.szIp, center);
    info.stCms.usPort = port;
    return info;
}
