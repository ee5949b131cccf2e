/*
 * Writes the bytes of one CONFIG command into a terminal's state in memory and returns the status
 * to acknowledge it with. applyConfig checks the type and the section's size first; the copying
 * helpers rely on that and check no bounds themselves. The lock and the target identity are not
 * looked at here: Terminal::freshAnswer settles both before it calls.
 */
#include "section_apply.h"

#include "field_text.h"

#include <cstring>

namespace vyr::terminal {

namespace {

template <class Block> void replaceBlock(Block& block, std::span<const std::uint8_t> section)
{
    static_assert(std::is_trivially_copyable_v<Block>);
    // Copied with memcpy because the section is raw bytes that need not be aligned for Block.
    std::memcpy(&block, section.data(), sizeof(Block));
}

void applyWifi(DevInfo& info, std::span<const std::uint8_t> section)
{
    WifiParam w;
    std::memcpy(&w, section.data(), sizeof w);
    // The mode is stored for both branches. Fields are copied one by one, as replacing the whole
    // block would overwrite uiWifiExist.
    info.stWifi.ucWorkMode = w.ucWorkMode;
    if (w.ucWorkMode == 2) {
        // The editor shows and edits the access-point set in AP mode.
        std::memcpy(info.szApSsid, w.szSsid, sizeof info.szApSsid);
        std::memcpy(info.szApPasswd, w.szPasswd, sizeof info.szApPasswd);
        info.ucApAuthMode = w.ucAuthMode;
        info.ucApCryptType = w.ucCryptType;
        info.ucApDhcpEnable = w.ucDhcpEnable;
    } else {
        info.stWifi.ucAuthMode = w.ucAuthMode;
        info.stWifi.ucCryptType = w.ucCryptType;
        info.stWifi.ucDhcpEnable = w.ucDhcpEnable;
        std::memcpy(info.stWifi.szSsid, w.szSsid, sizeof info.stWifi.szSsid);
        std::memcpy(info.stWifi.szPasswd, w.szPasswd, sizeof info.stWifi.szPasswd);
    }
}

} // namespace

std::int32_t applyConfig(TerminalState& state, std::int32_t cmdType, std::span<const std::uint8_t> section)
{
    const auto expected = wire::sectionSize(cmdType);
    // Refused before anything is written, so the state and its counters stay as they were.
    if (!expected || *expected != section.size())
        return wire::kStatusMalformed;

    DevInfo& info = state.info;
    switch (cmdType) {
    case CFG_BASE_INFO:
        replaceBlock(info.stBase, section);
        break;
    case CFG_CMS:
        replaceBlock(info.stCms, section);
        break;
    case CFG_LOCAL_ETH0:
        replaceBlock(info.stLocalEth, section);
        break;
    case CFG_WIFI:
        applyWifi(info, section);
        break;
    case CFG_MOBILE_NET:
        replaceBlock(info.stMobileNet, section);
        break;
    case CFG_OSD:
        replaceBlock(info.stOsd, section);
        break;
    case CFG_NET_MODE:
        replaceBlock(info.stNetMode, section);
        break;
    case CFG_SYNC_TIME: {
        SyncTimeParam t;
        std::memcpy(&t, section.data(), sizeof t);
        // At most 127 bytes are kept, so the text always fits back into a field.
        state.lastSyncTime = readFieldText(t.szTime, sizeof t.szTime - 1);
        break;
    }
    case CFG_RESET_ALL:
        // The clock is no parameter: the last Sync Time text survives a reset.
        info = factoryParameters(state.address);
        ++state.resetCount;
        break;
    default:
        // Returning instead of breaking keeps a type without a case from being counted as applied.
        return wire::kStatusMalformed;
    }
    ++state.appliedCount;
    return wire::kStatusOk;
}

} // namespace vyr::terminal
