/*
 * Queries a terminal through the SDK, which is initialised once per process at the first query,
 * and filters a log file down to the entries of one address.
 */
#include "terminal_probe.h"

#include <cstdio>
#include <mutex>

namespace vyr::window_driver {

std::optional<DevInfo> askTerminal(const std::string& address, std::string* error)
{
    static std::once_flag started;
    std::call_once(started, [] {
        KORVEXSDK_Initialize();
        KORVEXSDK_StartWork();
    });
    DevInfo info{};
    const int result = KORVEXSDK_SearchDeviceByIp(address.c_str(), &info);
    if (result != KORV_OK) {
        if (error)
            *error =
                "the terminal at " + address + " gave " + std::to_string(result) + " to the driver's query";
        return std::nullopt;
    }
    return info;
}

std::vector<std::string> loggedAbout(const std::wstring& logPath, const std::string& address)
{
    std::vector<std::string> entries;
    FILE* log = _wfopen(logPath.c_str(), L"rb");
    if (!log)
        return entries;
    // The colon and space end the match, so an address ending in 1 does not also match one ending
    // in 12.
    const std::string prefix = address + ": ";
    std::string line;
    for (int c; (c = std::fgetc(log)) != EOF;) {
        if (c != '\n') {
            line.push_back(static_cast<char>(c));
            continue;
        }
        // Reached only at a newline, so an unfinished last line is left out.
        if (line.compare(0, prefix.size(), prefix) == 0)
            entries.push_back(line.substr(prefix.size()));
        line.clear();
    }
    std::fclose(log);
    return entries;
}

} // namespace vyr::window_driver
