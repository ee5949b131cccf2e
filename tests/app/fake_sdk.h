// A stand-in for the device library, installed through vyr::sdkCalls(): it
// records every call and what was handed over, and answers queries as told.
#pragma once

#include "field_text.h"
#include "sdk_calls.h"

#include <QStringList>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The installed functions capture this object, hence no copying. Entries of the table that the
// constructor does not assign keep what they held before.
struct FakeSdk {
    QStringList calls;
    std::vector<std::vector<std::string>> broadcastLists; // one per search, without the null pointer
    DiscoveryCallback callback = nullptr;
    void* context = nullptr;
    std::vector<std::string> queriedAddresses;
    // Copied out whole for every address asked, so one answer serves all queries until a test
    // changes it.
    std::optional<DevInfo> queryAnswer; // nothing: the query fails
    int queryFailure = -3;              // ... with this result (no answer)
    int searchResult = 0;
    std::function<void()> onSearch; // runs inside StartSearchDevice

    FakeSdk()
    {
        vyr::SdkCalls& sdk = vyr::sdkCalls();
        // The comma expression notes the call and then yields 0, the success result.
        sdk.initialize = [this] { return calls.append(QStringLiteral("initialize")), 0; };
        sdk.startWork = [this] { return calls.append(QStringLiteral("startWork")), 0; };
        sdk.startSearchDevice = [this](DiscoveryCallback cb, void* ctx, const char* const* list) {
            calls.append(QStringLiteral("startSearchDevice"));
            std::vector<std::string> texts;
            // The list ends at a null pointer; one that starts with it is recorded as an empty
            // list.
            for (; *list; ++list)
                texts.emplace_back(*list);
            broadcastLists.push_back(texts);
            callback = cb;
            context = ctx;
            // Runs after callback and context are stored, so a test can call report() from inside
            // the search, before it has returned.
            if (onSearch)
                onSearch();
            return searchResult;
        };
        sdk.searchDeviceByIp = [this](const char* ip, DevInfo* info) {
            calls.append(QStringLiteral("searchDeviceByIp"));
            queriedAddresses.emplace_back(ip);
            // The address is already recorded at this point, and the caller's record stays as it
            // was.
            if (!queryAnswer)
                return queryFailure;
            *info = *queryAnswer;
            return 0;
        };
        // Only the call is noted; the commands and their count are not looked at.
        sdk.configDevice = [this](DevConfigCmd*, int) {
            return calls.append(QStringLiteral("configDevice")), 0;
        };
        sdk.customDevice = [this](DevCustomCmd*, int) {
            return calls.append(QStringLiteral("customDevice")), 0;
        };
    }
    // Puts back the real library's table, not the one found at construction.
    ~FakeSdk() { vyr::sdkCalls() = vyr::realSdkCalls(); }
    FakeSdk(const FakeSdk&) = delete;
    FakeSdk& operator=(const FakeSdk&) = delete;

    // Reports a terminal as the library would, on the calling thread.
    void report(DevInfo info) const { callback(&info, context); }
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
