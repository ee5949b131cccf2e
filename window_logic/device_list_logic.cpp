// The device list window's start-up, its commands, the About box, "Change"
// and the DeviceTable.
#include "device_list_logic.h"

#include "about_logic.h"
#include "dialog_templates.h"
#include "discovery_inbox.h"
#include "sdk_calls.h"
#include "value_forms.h"

namespace vyr::ui {

DeviceListLogic::DeviceListLogic()
    : m_devTable(std::make_unique<DevInfo[]>(kDeviceSlots)), // value-initialised: all zero
      m_adapterSource(&vyr::systemAdapters), m_alive(std::make_shared<int>(0))
{
}

// Also called from onDestroy(), so stopDiscoveryReports() has to bear being called twice.
DeviceListLogic::~DeviceListLogic()
{
    stopDiscoveryReports();
}

void DeviceListLogic::setAdapterSource(AdapterSource source)
{
    m_adapterSource = std::move(source);
}

// Set it before the dialog opens: onInitDialog() hides the button when there is no opener.
void DeviceListLogic::setFleetOpener(std::function<void()> opener)
{
    m_fleetOpener = std::move(opener);
}

void DeviceListLogic::attach(DialogPort& port)
{
    // Borrowed, not owned: the port lives only as long as the dialog's run.
    m_port = &port;
}

void DeviceListLogic::onInitDialog()
{
    // The library is initialised before its work is started.
    vyr::sdkCalls().initialize();
    vyr::sdkCalls().startWork();

    m_port->setAddress(kAddressId, vyr::hostAddressFromText(kDefaultQueryAddress));
    m_port->setColumns(kListId, {{"NO", 30}, {"DevNo", 80}, {"DevIp", 120}});
    // The date and time are those of compiling this source file, so a build that leaves it
    // untouched keeps the old label.
    m_port->setText(kBuildLabelId, std::string("Build:") + __DATE__ " " __TIME__);
    if (!m_fleetOpener)
        m_port->setVisible(kFleetButtonId, false);
}

void DeviceListLogic::onCommand(int id)
{
    switch (id) {
    case kSearchId:
        OnBnClickedSearch();
        break;
    case kQueryId:
        OnBnClickedQuery();
        break;
    case kChangeId:
        OnBnClickedChange();
        break;
    case kNewConfigId:
        OnBnClickedNewConfig();
        break;
    case kFleetButtonId:
        // Calling an empty std::function would throw.
        if (m_fleetOpener)
            m_fleetOpener();
        break;
    default:
        break;
    }
}

void DeviceListLogic::onRowClicked(int id, int row)
{
    if (id == kListId)
        OnNMClickDevList(row);
}

void DeviceListLogic::onMenuCommand(unsigned command)
{
    OnSysCommand(command);
}

void DeviceListLogic::onDestroy()
{
    stopDiscoveryReports();
    // A keyring answer still on its way reaches nothing now.
    m_alive.reset();
    m_unlockPending = false;
}

void DeviceListLogic::OnSysCommand(unsigned nID)
{
    if ((nID & 0xFFF0u) == kAboutCommand) {
        // Can live on the stack because runChild() returns only after the box has closed.
        AboutLogic about;
        m_port->runChild(vyr::kAboutDialogId, about);
    }
}

void DeviceListLogic::OnBnClickedChange()
{
    // "Change" has no action.
}

bool DeviceListLogic::hasRecord(int n) const
{
    // The range is checked first: -1 cast to size_t would be a huge index.
    return n >= 0 && n < kDeviceSlots && m_slotFilled.test(static_cast<std::size_t>(n));
}

const DevInfo* DeviceListLogic::record(int n) const
{
    // Null for a slot out of range or not filled, so callers must check before reading.
    return hasRecord(n) ? &m_devTable[static_cast<std::size_t>(n)] : nullptr;
}

void DeviceListLogic::showStatus(const std::string& text)
{
    // A text shown through here ends the state in which the status follows the search;
    // reportOutcome() passes through here too.
    m_statusFollowsSearch = false;
    m_port->showStatus(text);
}

void DeviceListLogic::reportOutcome(const std::string& command, const std::string& address, int result,
                                    CommandKind kind)
{
    showStatus(vyr::commandStatusText(command, address, result, kind));
}

} // namespace vyr::ui
