/*
 * Builds the device list window and holds the small services that its search, query and editor
 * handlers lean on. The constructor binds the control pointers first, because the steps after it
 * fill and connect those controls. Record lookups ask m_slotFilled before touching the table, so a
 * slot that is still zeroed is not taken for terminal 0. Dialogs run through the replaceable
 * m_modalRunner, and command results end up on the status line.
 */
#include "vyr_config_dlg.h"

#include "about_dlg.h"
#include "discovery_inbox.h"
#include "grid_line_delegate.h"
#include "ip_address_edit.h"
#include "program_icon.h"
#include "resource_strings.h"
#include "sdk_calls.h"
#include "status_line.h"
#include "value_forms.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>

CVyr_ConfigDlg::CVyr_ConfigDlg(QWidget* parent)
    : vyr::TemplateDialog(vyr::kDeviceListDialogId, parent), m_hIcon(vyr::programIcon()),
      m_devTable(std::make_unique<DevInfo[]>(kDeviceSlots)), // value-initialised: all zero
      m_adapterSource(&vyr::systemAdapters), m_modalRunner([](QDialog& dialog) { dialog.exec(); })
{
    // An application window of its own (in the task bar), not a dialog box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Must precede OnInitDialog, which dereferences m_ipDevice and m_listDev without a check.
    DoDataExchange(false);
    OnInitDialog();
    connectHandlers();
    addStatusLine();
}

void CVyr_ConfigDlg::showStatus(const QString& text)
{
    // With the flag cleared, drainDiscoveries no longer writes its answer count over this text.
    // showSearchProgress writes to the status line directly, so the counting does not switch
    // itself off.
    m_statusFollowsSearch = false;
    statusLine()->showStatus(text);
}

void CVyr_ConfigDlg::reportOutcome(const QString& command, const QString& address, int result,
                                   vyr::CommandKind kind)
{
    // Going through showStatus means that a Query made after a Search also ends the Search's
    // running count.
    showStatus(QString::fromStdString(
        vyr::commandStatusText(command.toStdString(), address.toStdString(), result, kind)));
}

CVyr_ConfigDlg::~CVyr_ConfigDlg()
{
    // Has to happen while the window is still whole: the inbox's wake-up and the discovery
    // callback both hold this window as a raw pointer.
    stopDiscoveryReports();
}

// The argument is ignored, so Query's call with true just looks the pointers up again and reads
// nothing from the controls.
void CVyr_ConfigDlg::DoDataExchange(bool)
{
    // Binds the controls; no values move.
    m_listDev = controlAs<QTreeWidget>(1005);
    m_editSummary = controlAs<QPlainTextEdit>(1004);
    m_ipDevice = controlAs<vyr::IpAddressEdit>(1003);
}

bool CVyr_ConfigDlg::OnInitDialog()
{
    // The About item: the window's menu (right button) and F1.
    const char* aboutText = vyr::resourceString(vyr::kAboutMenuStringId);
    // With the string missing or empty there is no system menu and no F1, and the right button's
    // menu offers the fleet item alone.
    if (aboutText && *aboutText) {
        m_systemMenu = new QMenu(this);
        // A separator, then the item, as appended to a system menu (a menu
        // does not draw a leading separator).
        m_systemMenu->addSeparator();
        QAction* about = m_systemMenu->addAction(QString::fromUtf8(aboutText));
        about->setData(kAboutCommand);
        connect(about, &QAction::triggered, this, [this] { OnSysCommand(kAboutCommand); });
        auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
        connect(help, &QShortcut::activated, this, [this] { OnSysCommand(kAboutCommand); });
    }

    // The right button's menu: the fleet window, then the system menu's items.
    m_contextMenu = new QMenu(this);
    QAction* fleet = m_contextMenu->addAction(QStringLiteral("Fleet…"));
    fleet->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    connect(fleet, &QAction::triggered, this, &CVyr_ConfigDlg::OnBnClickedFleet);
    // The popup belongs to no menu bar, so its action's shortcut does not fire by itself; this one
    // on the window catches the keys.
    auto* fleetKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), this);
    connect(fleetKey, &QShortcut::activated, this, &CVyr_ConfigDlg::OnBnClickedFleet);
    // Both menus share the same QAction objects, so the one triggered connection serves both. The
    // separator comes along and divides the fleet item from About.
    if (m_systemMenu)
        m_contextMenu->addActions(m_systemMenu->actions());

    setWindowIcon(m_hIcon);

    vyr::sdkCalls().initialize();
    vyr::sdkCalls().startWork();

    m_ipDevice->setAddress(vyr::hostAddressFromText(kDefaultQueryAddress));

    // Column 0 is more than display: OnNMClickDevList parses its text back into the terminal
    // number to find the slot.
    m_listDev->setColumnCount(3);
    m_listDev->setHeaderLabels({QStringLiteral("NO"), QStringLiteral("DevNo"), QStringLiteral("DevIp")});
    m_listDev->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const int widths[] = {30, 80, 120};
    for (int column = 0; column < 3; ++column) {
        m_listDev->headerItem()->setTextAlignment(column, Qt::AlignLeft | Qt::AlignVCenter);
        m_listDev->setColumnWidth(column, widths[column]);
    }

    // Grid lines and full-row selection, nothing else.
    m_listDev->setItemDelegate(new vyr::GridLineDelegate(m_listDev));
    m_listDev->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listDev->setAllColumnsShowFocus(true);

    // The date and time are those of compiling this source file; rebuilding other files alone
    // leaves the label as it was.
    controlAs<QLabel>(1067)->setText(QStringLiteral("Build:") + QLatin1String(__DATE__ " " __TIME__));

    DoDataExchange(false);
    return true;
}

void CVyr_ConfigDlg::connectHandlers()
{
    // Enter on a focused push button presses that button, as on the original
    // platform; elsewhere it presses the default button "Close".
    for (int id : {1000, 1001, 1006, 1044, kFleetButtonId})
        controlAs<QPushButton>(id)->setAutoDefault(true);

    connect(controlAs<QPushButton>(1), &QPushButton::clicked, this, &QDialog::accept);
    connect(controlAs<QPushButton>(1000), &QPushButton::clicked, this, &CVyr_ConfigDlg::OnBnClickedSearch);
    connect(controlAs<QPushButton>(1001), &QPushButton::clicked, this, &CVyr_ConfigDlg::OnBnClickedQuery);
    connect(controlAs<QPushButton>(1006), &QPushButton::clicked, this, &CVyr_ConfigDlg::OnBnClickedChange);
    connect(controlAs<QPushButton>(1044), &QPushButton::clicked, this, &CVyr_ConfigDlg::OnBnClickedNewConfig);
    connect(controlAs<QPushButton>(kFleetButtonId), &QPushButton::clicked, this,
            &CVyr_ConfigDlg::OnBnClickedFleet);
    // The row index is worked out at the click, since AddDevice inserts at row 0 and shifts the
    // older rows down.
    connect(m_listDev, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { OnNMClickDevList(m_listDev->indexOfTopLevelItem(item)); });
}

void CVyr_ConfigDlg::setAdapterSource(vyr::AdapterSource source)
{
    // An empty source is allowed: CollectBroadcastAddresses then treats the adapter list as absent
    // and leaves the count at 0.
    m_adapterSource = std::move(source);
}

void CVyr_ConfigDlg::setModalRunner(ModalRunner runner)
{
    // The runner must hold a callable, because runModal invokes it unchecked and an empty
    // std::function throws.
    m_modalRunner = std::move(runner);
}

void CVyr_ConfigDlg::runModal(QDialog& dialog)
{
    m_modalRunner(dialog);
}

bool CVyr_ConfigDlg::hasRecord(int n) const
{
    // The range test comes first because bitset::test throws for 128 and above, and -1 would turn
    // into a huge index in the cast.
    return n >= 0 && n < kDeviceSlots && m_slotFilled.test(static_cast<std::size_t>(n));
}

const DevInfo* CVyr_ConfigDlg::record(int n) const
{
    // Points into the table and is no copy: a later AddDevice for the same number changes what the
    // caller sees.
    return hasRecord(n) ? &m_devTable[static_cast<std::size_t>(n)] : nullptr;
}

void CVyr_ConfigDlg::OnSysCommand(unsigned nID)
{
    // The low four bits are masked off, as is usual for system commands: 0x13 & 0xFFF0 gives 0x10,
    // which is 16 and opens About, while 0x20 does not.
    if ((nID & 0xFFF0u) == kAboutCommand) {
        CAboutDlg about(this);
        runModal(about);
    }
}

void CVyr_ConfigDlg::contextMenuEvent(QContextMenuEvent* event)
{
    m_contextMenu->exec(event->globalPos());
}

void CVyr_ConfigDlg::OnBnClickedChange()
{
    // "Change" has no action.
}
