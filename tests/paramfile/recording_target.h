// Import targets for the reader tests: one that records every call as a line,
// and one that keeps the fields the way the editor's controls do.
#pragma once

#include "import_target.h"
#include "staged_values.h"

#include <cstdio>
#include <string>
#include <vector>

namespace vyr::paramfile::test {

// The enumerator's value is the index, so the names must stand in TextField's declaration order,
// and a value past the last one would read outside the table.
inline const char* nameOf(TextField f)
{
    static const char* const kNames[] = {"DevNo", "CarPlate", "Mac",      "Ssid",      "WifiPasswd",
                                         "Apn",   "PhoneNo",  "UserName", "UserPasswd"};
    return kNames[static_cast<int>(f)];
}

inline const char* nameOf(ChoiceList l)
{
    static const char* const kNames[] = {"TimeZone", "NetMode",   "WorkMode",
                                         "AuthMode", "CryptType", "NetType"};
    return kNames[static_cast<int>(l)];
}

inline const char* nameOf(AddressField a)
{
    static const char* const kNames[] = {"CmsIp", "LocalIp", "Mask", "Gateway"};
    return kNames[static_cast<int>(a)];
}

// Every call as one line, e.g. "select NetMode 2", "address CmsIp 0xFFFFFFFF".
class RecordingTarget : public ImportTarget {
public:
    std::vector<std::string> calls;

    // An empty text is recorded as "text Ssid=", so it still differs from no call at all.
    void setText(TextField field, const std::string& text) override
    {
        calls.push_back(std::string("text ") + nameOf(field) + "=" + text);
    }
    void selectEntry(ChoiceList list, int index) override
    {
        calls.push_back(std::string("select ") + nameOf(list) + " " + std::to_string(index));
    }
    void setAddress(AddressField field, std::uint32_t hostOrder) override
    {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", hostOrder);
        calls.push_back(std::string("address ") + nameOf(field) + " " + hex);
    }
    // The port is printed as a signed number: 40000 arrives as -25536 and is recorded as "port
    // -25536".
    void setPort(std::int16_t port) override { calls.push_back("port " + std::to_string(port)); }
    void setCipherChoices(const std::vector<std::string>& entries) override
    {
        std::string line = "ciphers";
        for (const std::string& e : entries)
            line += " " + e;
        calls.push_back(line);
    }
    // The box is recorded by its enumerator value, so expected lines such as "check 1037 1" for
    // Enable808 change if the enumerators are renumbered.
    void setCheck(CheckBox box, bool ticked) override
    {
        calls.push_back("check " + std::to_string(static_cast<int>(box)) + " " + (ticked ? "1" : "0"));
    }
};

// The fields as the editor keeps them: lists of the editor's lengths, where a
// position outside the list selects nothing.
class FieldsTarget : public ImportTarget {
public:
    StagedValues fields;
    // The size of this list is the range for CryptType, so index 1 is valid from the start and
    // index 2 is not.
    std::vector<std::string> ciphers{"ASCII", "HEX"};

    void setText(TextField field, const std::string& text) override { textOf(field) = text; }
    void selectEntry(ChoiceList list, int index) override
    {
        // Lengths by ChoiceList value. The -1 holds CryptType's place and is not read, because
        // that list's length comes from ciphers.
        static const int kLengths[] = {24, 4, 4, 3, -1, 4};
        const int length = list == ChoiceList::CryptType ? static_cast<int>(ciphers.size())
                                                         : kLengths[static_cast<int>(list)];
        // TimeZone 23 is kept and 24 becomes -1; NetType 7, which the reader passes on unchanged,
        // also ends as -1 here.
        indexOf(list) = index >= 0 && index < length ? index : -1;
    }
    void setAddress(AddressField field, std::uint32_t hostOrder) override
    {
        std::uint32_t* const addresses[] = {&fields.cmsIp, &fields.localIp, &fields.mask, &fields.gateway};
        *addresses[static_cast<int>(field)] = hostOrder;
    }
    void setPort(std::int16_t port) override { fields.port = port; }
    void setCipherChoices(const std::vector<std::string>& entries) override
    {
        ciphers = entries;
        // A new list drops the old selection, so the cipher has to be selected after this call;
        // selected before it, the index would be lost.
        fields.cryptType = -1;
    }
    void setCheck(CheckBox box, bool ticked) override
    {
        // No case writes fields.localDhcp, so a load through this target leaves it as it was.
        switch (box) {
        case CheckBox::Enable808:
            fields.enable808 = ticked;
            break;
        case CheckBox::WifiDhcp:
            fields.wifiDhcp = ticked;
            break;
        case CheckBox::OsdDevId:
            fields.osdDevId = ticked;
            break;
        case CheckBox::OsdChnName:
            fields.osdChnName = ticked;
            break;
        case CheckBox::OsdTime:
            fields.osdTime = ticked;
            break;
        case CheckBox::OsdGps:
            fields.osdGps = ticked;
            break;
        case CheckBox::OsdPlate:
            fields.osdPlate = ticked;
            break;
        }
    }

private:
    // The table holds addresses of this object's own members, so it is built on each call; a
    // static one would keep pointing into the first object used. Its order follows TextField, as
    // in nameOf.
    std::string& textOf(TextField f)
    {
        std::string* const texts[] = {&fields.devNo,   &fields.carPlate,   &fields.mac,
                                      &fields.ssid,    &fields.wifiPasswd, &fields.apn,
                                      &fields.phoneNo, &fields.userName,   &fields.userPasswd};
        return *texts[static_cast<int>(f)];
    }
    int& indexOf(ChoiceList l)
    {
        int* const indices[] = {&fields.timeZone, &fields.netMode,   &fields.workMode,
                                &fields.authMode, &fields.cryptType, &fields.netType};
        return *indices[static_cast<int>(l)];
    }
};

} // namespace vyr::paramfile::test
