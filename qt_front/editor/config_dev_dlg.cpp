// The editor window in the Qt front end: the template dialog 129 running the
// editor's logic.
#include "config_dev_dlg.h"

#include "dialog_templates.h"

#include <QCheckBox>
#include <QMenu>

CConfigDevDlg::CConfigDevDlg(QWidget* parent) : vyr::QtDialogPort(vyr::kConfigDialogId, parent)
{
    attachLogic(m_editor);
}

CConfigDevDlg::~CConfigDevDlg()
{
    // The logic goes with this object, before the dialog itself.
    detachLogic();
}

bool CConfigDevDlg::OnInitDialog()
{
    initDialog();
    return true;
}

QCheckBox* CConfigDevDlg::checkBox(int id) const
{
    return controlAs<QCheckBox>(id);
}

QMenu* CConfigDevDlg::terminalMenu()
{
    return buildContextMenu();
}
