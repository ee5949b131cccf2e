// The terminals a fake device library answers for, without any toolkit: their
// records by address, the password each locked one asks for, and the password
// the library holds for each. A locked terminal answers without the password
// held for it with its passwords blank, with a wrong one not at all (wrong
// password). The fake libraries of the window logic's tests and of the Qt
// window tests both answer from here.
#pragma once

#include "field_text.h"
#include "korv_sdk.h"

#include <cstring>
#include <map>
#include <string>

struct FakeTerminals {
    std::map<std::string, DevInfo> terminals;  // by address
    std::map<std::string, std::string> lockOf; // address -> the terminal's password
    std::map<std::string, std::string> held;   // address -> the password the library holds

    // A terminal, optionally locked with `password`.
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
