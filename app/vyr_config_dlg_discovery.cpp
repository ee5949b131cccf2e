// Search, Query and the filling of the list and the DeviceTable.
#include "vyr_config_dlg.h"

#include "discovery_inbox.h"
#include "field_text.h"
#include "ip_address_edit.h"
#include "sdk_calls.h"
#include "status_line.h"
#include "terminal_passwords.h"
#include "value_forms.h"

#include <QMetaObject>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTreeWidget>
#include <cstring>

namespace {

QString fieldText(const char* field, std::size_t width)
{
    return QString::fromLocal8Bit(vyr::readFieldText(field, width));
}

template <std::size_t N> QString fieldText(const char (&field)[N])
{
    return fieldText(field, N);
}

} // namespace

void CVyr_ConfigDlg::CollectBroadcastAddresses()
{
    const vyr::AdapterList adapters = m_adapterSource ? m_adapterSource() : std::nullopt;
    m_nBroadcastCount = 0;
    if (!adapters)
        return;
    // Slots beyond the new count keep older texts; they are not used.
    for (const std::string& text : vyr::directedBroadcasts(*adapters))
        m_strBroadcast[static_cast<std::size_t>(m_nBroadcastCount++)] = text;
}

void CVyr_ConfigDlg::OnBnClickedSearch()
{
    m_listDev->clear();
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
        m_inbox = std::make_shared<vyr::DiscoveryInbox>([this] {
            QMetaObject::invokeMethod(this, &CVyr_ConfigDlg::drainDiscoveries, Qt::QueuedConnection);
        });
        vyr::registerDiscoveryInbox(this, m_inbox);
    }
    // A host claiming a listed terminal's identity is told on the status line.
    if (vyr::sdkCalls().setAddressConflictCallback)
        vyr::sdkCalls().setAddressConflictCallback(&vyr::deliverAddressConflict, this);
    const int result = vyr::sdkCalls().startSearchDevice(&CVyr_ConfigDlg::DiscoveryCallback, this, list);

    QStringList targets;
    for (int i = 0; i < m_nBroadcastCount; ++i)
        targets << QString::fromStdString(m_strBroadcast[static_cast<std::size_t>(i)]);
    if (targets.isEmpty()) {
        showStatus(QStringLiteral("Search: no network adapter with an IPv4 address; nothing sent."));
    } else if (result != KORV_OK) {
        const std::string where = targets.join(QStringLiteral(", ")).toStdString();
        showStatus(
            QStringLiteral("Search to %1: %2.")
                .arg(targets.join(QStringLiteral(", ")),
                     QString::fromStdString(vyr::resultMeaning(result, vyr::CommandKind::Setting, where))));
    } else {
        m_searchTargets = targets.join(QStringLiteral(", "));
        m_searchAnswers = 0;
        showSearchProgress();
        m_statusFollowsSearch = true;
    }
}

void CVyr_ConfigDlg::showSearchProgress()
{
    const QString answered = m_searchAnswers == 0 ? QStringLiteral("no terminal has answered yet")
                             : m_searchAnswers == 1
                                 ? QStringLiteral("1 terminal answered")
                                 : QStringLiteral("%1 terminals answered").arg(m_searchAnswers);
    statusLine()->showStatus(QStringLiteral("Search to %1: sent; %2.").arg(m_searchTargets, answered));
}

void CVyr_ConfigDlg::stopDiscoveryReports()
{
    // After this no report reaches the window, and none is under way.
    vyr::unregisterDiscoveryInbox(this, m_inbox);
}

void CVyr_ConfigDlg::DiscoveryCallback(DevInfo* pDevInfo, void* pContext)
{
    // Called on the library's thread: copy the record and hand it over.
    vyr::deliverDiscovery(pDevInfo, pContext);
}

void CVyr_ConfigDlg::drainDiscoveries()
{
    if (!m_inbox)
        return;
    const std::vector<DevInfo> records = m_inbox->take();
    const std::vector<vyr::AddressConflict> conflicts = m_inbox->takeConflicts();
    if (!records.empty()) {
        // One repaint for the whole batch, not one per row.
        m_listDev->setUpdatesEnabled(false);
        for (const DevInfo& info : records)
            AddDevice(&info);
        m_listDev->setUpdatesEnabled(true);
        if (m_statusFollowsSearch) {
            m_searchAnswers += int(records.size());
            showSearchProgress();
        }
    }
    // The warning stays on the line: later answers do not count over it.
    if (!conflicts.empty())
        showStatus(QString::fromStdString(vyr::addressConflictText(conflicts.back())));
}

void CVyr_ConfigDlg::AddDevice(const DevInfo* pDevInfo)
{
    auto* row = new QTreeWidgetItem;
    row->setText(0, QString::number(pDevInfo->iNo));
    row->setText(1, fieldText(pDevInfo->stBase.szDeviceNo));
    row->setText(2, fieldText(pDevInfo->stLocalEth.szLocalIp));
    markLock(row, pDevInfo->iNo);
    m_listDev->insertTopLevelItem(0, row);

    const int n = pDevInfo->iNo;
    if (n >= 0 && n < kDeviceSlots) {
        std::memcpy(&m_devTable[static_cast<std::size_t>(n)], pDevInfo, sizeof(DevInfo));
        m_slotFilled.set(static_cast<std::size_t>(n));
    }
}

void CVyr_ConfigDlg::OnBnClickedQuery()
{
    DoDataExchange(true);
    if (m_unlockPending)
        return;
    const std::string address = vyr::dottedQuad(m_ipDevice->address());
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
    reportOutcome(QStringLiteral("Query"), QString::fromStdString(address), result, vyr::CommandKind::Query);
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

void CVyr_ConfigDlg::appendSummary(const DevInfo& info)
{
    const QString texts[] = {
        QStringLiteral("----base info----:\r\n"),
        QStringLiteral("DevNo:") + fieldText(info.stBase.szDeviceNo) + QStringLiteral("\r\n"),
        QStringLiteral("DevicePlate:") + fieldText(info.stBase.szLicensePlate) + QStringLiteral("\r\n"),
        QStringLiteral("TimeZone:") + QString::number(info.stBase.iTimeZone) + QStringLiteral("\r\n"),
        QStringLiteral("----cms info----:\r\n"),
        QStringLiteral("CenterAddr:") + fieldText(info.stCms.szIp) + QStringLiteral("\r\n"),
        QStringLiteral("CenterPort:") + QString::number(info.stCms.usPort) + QStringLiteral("\r\n"),
    };
    // Each text replaces the selection, i.e. goes where the caret is. The
    // insertions cannot be undone (turning undo off and on empties its history).
    m_editSummary->setUndoRedoEnabled(false);
    for (const QString& text : texts)
        m_editSummary->insertPlainText(text);
    m_editSummary->setUndoRedoEnabled(true);
}
