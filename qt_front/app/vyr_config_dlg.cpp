#include "vyr_config_dlg.h"

#include "ip_address_edit.h"
#include "program_icon.h"
#include "resource_strings.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>

CVyr_ConfigDlg::CVyr_ConfigDlg(QWidget* parent)
    : vyr::QtDialogPort(vyr::kDeviceListDialogId, parent), m_hIcon(vyr::programIcon())
{
    // An application window of its own (in the task bar), not a dialog box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowIcon(m_hIcon);
    m_listDev = controlAs<QTreeWidget>(Logic::kListId);
    m_editSummary = controlAs<QPlainTextEdit>(Logic::kSummaryId);
    m_ipDevice = controlAs<vyr::IpAddressEdit>(Logic::kAddressId);
    // Enter on a focused push button presses that button; the buttons show it.
    for (int id : {Logic::kSearchId, Logic::kQueryId, Logic::kChangeId, Logic::kNewConfigId, kFleetButtonId})
        controlAs<QPushButton>(id)->setAutoDefault(true);
    buildMenus();

    m_logic.setFleetOpener([this] { openFleetWindow(); });
    attachLogic(m_logic);
    // The library starts with the window, before it can even be shown.
    initDialog();
}

CVyr_ConfigDlg::~CVyr_ConfigDlg()
{
    detachLogic();
}

void CVyr_ConfigDlg::buildMenus()
{
    // The About item: the window's menu (right button) and F1.
    const char* aboutText = vyr::resourceString(vyr::kAboutMenuStringId);
    if (aboutText && *aboutText) {
        m_systemMenu = new QMenu(this);
        // A separator, then the item, as appended to a system menu (a menu
        // does not draw a leading separator).
        m_systemMenu->addSeparator();
        QAction* about = m_systemMenu->addAction(QString::fromUtf8(aboutText));
        about->setData(kAboutCommand);
        connect(about, &QAction::triggered, this, [this] { m_logic.onMenuCommand(kAboutCommand); });
        auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
        connect(help, &QShortcut::activated, this, [this] { m_logic.onMenuCommand(kAboutCommand); });
    }

    // The right button's menu: the fleet window, then the system menu's items.
    m_contextMenu = new QMenu(this);
    QAction* fleet = m_contextMenu->addAction(QStringLiteral("Fleet…"));
    fleet->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    connect(fleet, &QAction::triggered, this, [this] { m_logic.onCommand(kFleetButtonId); });
    auto* fleetKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), this);
    connect(fleetKey, &QShortcut::activated, this, [this] { m_logic.onCommand(kFleetButtonId); });
    if (m_systemMenu)
        m_contextMenu->addActions(m_systemMenu->actions());
}

void CVyr_ConfigDlg::contextMenuEvent(QContextMenuEvent* event)
{
    m_contextMenu->exec(event->globalPos());
}
