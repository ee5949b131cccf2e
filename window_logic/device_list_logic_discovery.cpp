// Search, Query and the filling of the list and the DeviceTable.
#include "device_list_logic.h"

#include "discovery_inbox.h"
#include "field_text.h"
#include "sdk_calls.h"
#include "value_forms.h"

#include <cstring>

namespace vyr::ui {
namespace {

// The record's texts are UTF-8 on the systems the program runs on.
template <std::size_t N> std::string fieldText(const char (&field)[N])
{
    return vyr::readFieldText(field, N);
}

std::string joined(const std::string* texts, int count)
{
    std::string all;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            all += ", ";
        all += texts[i];
    }
    return all;
}

} // namespace

void DeviceListLogic::CollectBroadcastAddresses()
{
    const vyr::AdapterList adapters = m_adapterSource ? m_adapterSource() : std::nullopt;
    m_nBroadcastCount = 0;
    if (!adapters)
        return;
    // Slots beyond the new count keep older texts; they are not used.
    for (const std::string& text : vyr::directedBroadcasts(*adapters))
        m_strBroadcast[static_cast<std::size_t>(m_nBroadcastCount++)] = text;
}

void DeviceListLogic::OnBnClickedSearch()
{
    m_port->clearRows(kListId);
    CollectBroadcastAddresses();

    // The BroadcastList: one 32-character buffer per text, then a null pointer.
    char buffers[vyr::kMaxBroadcastAddresses][32];
    const char* list[vyr::kMaxBroadcastAddresses + 1] = {};
    for (int i = 0; i < m_nBroadcastCount; ++i) {
        vyr::putFieldText(buffers[i], m_strBroadcast[static_cast<std::size_t>(i)]);
        list[i] = buffers[i];
    }
    list[m_nBroadcastCount] = nullptr;

    if (!m_inbox) {
        // Woken on the library's thread: only posts the drain to the window's.
        DialogPort* port = m_port;
        m_inbox = std::make_shared<vyr::DiscoveryInbox>(
            [this, port] { port->post([this] { drainDiscoveries(); }); });
        vyr::registerDiscoveryInbox(this, m_inbox);
    }
    // A host claiming a listed terminal's identity is told on the status line.
    if (vyr::sdkCalls().setAddressConflictCallback)
        vyr::sdkCalls().setAddressConflictCallback(&vyr::deliverAddressConflict, this);
    const int result = vyr::sdkCalls().startSearchDevice(&DeviceListLogic::DiscoveryCallback, this, list);

    const std::string targets = joined(m_strBroadcast.data(), m_nBroadcastCount);
    if (m_nBroadcastCount == 0) {
        showStatus("Search: no network adapter with an IPv4 address; nothing sent.");
    } else if (result != KORV_OK) {
        showStatus("Search to " + targets + ": " + vyr::resultMeaning(result, CommandKind::Setting, targets) +
                   ".");
    } else {
        m_searchTargets = targets;
        m_searchAnswers = 0;
        showSearchProgress();
        m_statusFollowsSearch = true;
    }
}

void DeviceListLogic::showSearchProgress()
{
    const std::string answered = m_searchAnswers == 0 ? std::string("no terminal has answered yet")
                                 : m_searchAnswers == 1
                                     ? std::string("1 terminal answered")
                                     : std::to_string(m_searchAnswers) + " terminals answered";
    m_port->showStatus("Search to " + m_searchTargets + ": sent; " + answered + ".");
}

void DeviceListLogic::stopDiscoveryReports()
{
    // After this no report reaches the window, and none is under way.
    if (m_inbox)
        vyr::unregisterDiscoveryInbox(this, m_inbox);
}

void DeviceListLogic::DiscoveryCallback(DevInfo* pDevInfo, void* pContext)
{
    // Called on the library's thread: copy the record and hand it over.
    vyr::deliverDiscovery(pDevInfo, pContext);
}

void DeviceListLogic::drainDiscoveries()
{
    if (!m_inbox)
        return;
    const std::vector<DevInfo> records = m_inbox->take();
    const std::vector<vyr::AddressConflict> conflicts = m_inbox->takeConflicts();
    if (!records.empty()) {
        for (const DevInfo& info : records)
            AddDevice(&info);
        if (m_statusFollowsSearch) {
            m_searchAnswers += int(records.size());
            showSearchProgress();
        }
    }
    // The warning stays on the line: later answers do not count over it.
    if (!conflicts.empty())
        showStatus(vyr::addressConflictText(conflicts.back()));
}

void DeviceListLogic::AddDevice(const DevInfo* pDevInfo)
{
    m_port->insertRow(kListId, 0,
                      {std::to_string(pDevInfo->iNo), fieldText(pDevInfo->stBase.szDeviceNo),
                       fieldText(pDevInfo->stLocalEth.szLocalIp)});
    markLock(0, pDevInfo->iNo);

    const int n = pDevInfo->iNo;
    if (n >= 0 && n < kDeviceSlots) {
        std::memcpy(&m_devTable[static_cast<std::size_t>(n)], pDevInfo, sizeof(DevInfo));
        m_slotFilled.set(static_cast<std::size_t>(n));
    }
}

void DeviceListLogic::OnBnClickedQuery()
{
    if (m_unlockPending)
        return;
    const std::string address = vyr::dottedQuad(m_port->address(kAddressId));
    vyr::SessionPasswords& session = vyr::sessionPasswords();
    // Zeroed, so that nothing undefined is read even from a library that fills less.
    DevInfo info{};
    int result = vyr::sdkCalls().searchDeviceByIp(address.c_str(), &info);
    if ((result == KORV_ERR_WRONG_PASSWORD || result == KORV_ERR_PASSWORD_NEEDED) &&
        session.dropAddress(address)) {
        // The password kept for the session is no longer the terminal's: ask
        // without it.
        result = vyr::sdkCalls().searchDeviceByIp(address.c_str(), &info);
    }
    reportOutcome("Query", address, result, CommandKind::Query);
    if (result != 0)
        return;
    const vyr::TerminalRef terminal = vyr::terminalRef(info.iNo, address);
    if (vyr::sdkCalls().isDeviceLocked(info.iNo) != 1 || session.remembered(terminal)) {
        AddDevice(&info);
        appendSummary(info);
        return;
    }

    // A locked terminal answered with its passwords blank: its whole record
    // needs its password. Without it the row and summary show what discovery
    // would show.
    readLockedRecord(terminal, [this, info, terminal](const DevInfo* full) {
        const DevInfo& shown = full ? *full : info;
        AddDevice(&shown);
        appendSummary(shown);
        if (full)
            vyr::sessionPasswords().release(terminal);
    });
}

void DeviceListLogic::appendSummary(const DevInfo& info)
{
    const std::string texts[] = {
        "----base info----:\r\n",
        "DevNo:" + fieldText(info.stBase.szDeviceNo) + "\r\n",
        "DevicePlate:" + fieldText(info.stBase.szLicensePlate) + "\r\n",
        "TimeZone:" + std::to_string(info.stBase.iTimeZone) + "\r\n",
        "----cms info----:\r\n",
        "CenterAddr:" + fieldText(info.stCms.szIp) + "\r\n",
        "CenterPort:" + std::to_string(info.stCms.usPort) + "\r\n",
    };
    // Each text replaces the selection, i.e. goes where the caret is.
    for (const std::string& text : texts)
        m_port->insertAtCaret(kSummaryId, text);
}

} // namespace vyr::ui
