// A stand-in for the device library as the editor's tests want it, without
// any toolkit, installed through vyr::sdkCalls() while alive: it keeps every
// command header with a copy of its payload (the editor's block is gone once
// the call returns), answers custom commands with a scripted result and reply,
// records the password calls, and knows terminal 12 at 127.0.1.12 only. The
// editor's logic tests and its Qt tests both install this one.
#pragma once

#include "sdk_calls.h"
#include "wire.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vyr::ui::testing {

class RecordingLibrary {
public:
    struct ConfigCall {
        std::int32_t iNo;
        std::int32_t type;
        bool payloadNull;
        std::string payload; // the section the type carries (wire::sectionSize)
        int reserved;        // the call's second argument
    };
    struct CustomCall {
        std::int32_t iNo;
        std::string request;     // up to the first zero
        std::string requestArea; // the whole request area
        bool replyAreaZero;      // the reply area came all zero
    };

    RecordingLibrary() : m_saved(sdkCalls())
    {
        SdkCalls& sdk = sdkCalls();
        sdk.configDevice = [this](DevConfigCmd* cmd, int reserved) {
            const char* p = static_cast<const char*>(cmd->pParam);
            configCalls.push_back(
                {cmd->iNo, cmd->iCmdType, p == nullptr,
                 p ? std::string(p, wire::sectionSize(cmd->iCmdType).value_or(0)) : std::string(), reserved});
            return configResult;
        };
        // Terminal 12 answers at 127.0.1.12; no other number is known.
        sdk.deviceAddress = [](std::int32_t number, char* text, int size) {
            if (number != 12)
                return int(KORV_ERR_UNKNOWN_DEVICE);
            std::snprintf(text, std::size_t(size), "127.0.1.12");
            return int(KORV_OK);
        };
        sdk.deviceIdentity = [](int, char*) { return int(KORV_ERR_UNKNOWN_DEVICE); };
        sdk.customDevice = [this](DevCustomCmd* cmd, int) {
            const char* reply = cmd->szReply;
            customCalls.push_back(
                {cmd->iNo, std::string(cmd->szRequest), std::string(cmd->szRequest, sizeof cmd->szRequest),
                 std::all_of(reply, reply + sizeof cmd->szReply, [](char c) { return c == '\0'; })});
            if (customResult == KORV_OK)
                std::memcpy(cmd->szReply, customReply.data(),
                            std::min(customReply.size(), sizeof cmd->szReply));
            return customResult;
        };
        sdk.isDeviceLocked = [this](int) { return locked; };
        sdk.setPassword = [this](const char* target, const char* password) {
            calls.push_back(std::string("password ") + target + " " + (password ? password : "-"));
            return int(KORV_OK);
        };
        sdk.forgetPassword = [this](const char* target) {
            calls.push_back(std::string("forget ") + target);
            return int(KORV_OK);
        };
        sdk.setAdminPassword = [this](int number, const char* password) {
            calls.push_back("admin " + std::to_string(number) + " " + (password ? password : "-"));
            return adminResult;
        };
        sdk.setSetupCode = nullptr;
    }
    ~RecordingLibrary() { sdkCalls() = m_saved; }
    RecordingLibrary(const RecordingLibrary&) = delete;
    RecordingLibrary& operator=(const RecordingLibrary&) = delete;

    std::vector<ConfigCall> configCalls;
    std::vector<CustomCall> customCalls;
    std::vector<std::string> calls; // the password calls, in order
    int configResult = KORV_OK;
    int customResult = KORV_OK;
    int adminResult = KORV_OK;
    int locked = 0; // what isDeviceLocked answers
    std::string customReply;

private:
    SdkCalls m_saved;
};

} // namespace vyr::ui::testing
