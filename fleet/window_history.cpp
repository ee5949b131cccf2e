/*
 * Writes the commands sent from the window into the command history. Both record functions start
 * an entry with entryFor(), add the command's name and fields, and pass it to the one History that
 * windowHistory() opens when first needed. setWindowHistoryServer() drops that object so that the
 * next command opens another. Since windowHistory() hands out a reference that outlives its lock,
 * a server change must not overlap a recording.
 */
#include "window_history.h"

#include "device_access.h"
#include "field_text.h"
#include "fleet_run.h"
#include "history.h"
#include "sections.h"
#include "wire.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace vyr::fleet {

namespace {

// Opened on the first command, kept for the life of the process (the
// window's commands come from its one thread), reopened when the window's
// server setting changes. At the end its queue goes to the server if it can.
std::mutex g_mutex;
std::unique_ptr<History> g_history;
std::string g_server;

History& windowHistory()
{
    std::lock_guard lock(g_mutex);
    if (!g_history) {
        HistoryLocation where = History::defaultLocation();
        if (!g_server.empty())
            where.serverUrl = g_server;
        g_history = std::make_unique<History>(where, [](const std::string& problem) {
            std::fprintf(stderr, "Vyr_Config: %s\n", problem.c_str());
        });
    }
    return *g_history;
}

HistoryEntry entryFor(std::int32_t number, const std::string& deviceNo, int result)
{
    HistoryEntry e;
    // Room for 32 characters and the ending zero. If the call fails, the entry simply goes without
    // an identity.
    char hex[33] = {};
    if (KORVEXSDK_GetDeviceIdentity(number, hex) == KORV_OK)
        e.identity = hex;
    // Fits the longest dotted address, 15 characters, and its ending zero.
    char address[16] = {};
    if (KORVEXSDK_GetDeviceAddress(number, address, sizeof address) == KORV_OK)
        e.address = address;
    e.deviceNo = deviceNo;
    e.outcome = result == KORV_OK ? "acknowledged" : resultText(result);
    e.origin = "window";
    return e;
}

} // namespace

void setWindowHistoryServer(const std::string& url)
{
    // Declared before the lock so that it is destroyed after the lock is released; closing the old
    // history then does not hold the mutex.
    std::unique_ptr<History> old;
    std::lock_guard lock(g_mutex);
    if (url == g_server)
        return;
    g_server = url;
    old = std::move(g_history);
}

void recordWindowCommand(const DevConfigCmd& cmd, const std::string& deviceNo, int result)
{
    HistoryEntry e = entryFor(cmd.iNo, deviceNo, result);
    if (cmd.iCmdType == CFG_SYNC_TIME) {
        e.command = "sync-time";
        // Without a parameter block the command is still recorded, just without its time.
        if (cmd.pParam)
            e.fields.emplace_back("time",
                                  readFieldText(static_cast<const SyncTimeParam*>(cmd.pParam)->szTime));
    } else if (cmd.iCmdType == CFG_RESET_ALL) {
        e.command = "reset";
    } else {
        for (Section s : kAllSections) {
            const auto type = commandTypeOf(s);
            // A section command without parameters is skipped as well, so it is named below by its
            // type number, not by its section.
            if (type != cmd.iCmdType || cmd.pParam == nullptr)
                continue;
            const auto* p = static_cast<const std::uint8_t*>(cmd.pParam);
            // The command carries no length here, so the section's size decides how many bytes are
            // copied, and pParam has to point at that many. An unknown size copies none.
            SectionCommand c{s, std::vector<std::uint8_t>(p, p + wire::sectionSize(type).value_or(0))};
            e.command = sectionName(s);
            e.fields = fieldValues(c);
        }
        if (e.command.empty())
            e.command = "type " + std::to_string(cmd.iCmdType);
    }
    windowHistory().record(std::move(e));
}

void recordWindowCustom(const DevCustomCmd& cmd, const std::string& deviceNo, int result)
{
    HistoryEntry e = entryFor(cmd.iNo, deviceNo, result);
    e.command = "custom";
    // Masked before it enters the entry, so the history receives only the masked text.
    e.fields.emplace_back("text", maskedRequestText(readFieldText(cmd.szRequest)));
    windowHistory().record(std::move(e));
}

} // namespace vyr::fleet
