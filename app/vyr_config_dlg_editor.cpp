// Opening the parameter editor on a listed terminal or with no terminal.
#include "vyr_config_dlg.h"

#include "config_dev_dlg.h"
#include "value_forms.h"

#include <QTreeWidget>

void CVyr_ConfigDlg::OnNMClickDevList(int item)
{
    // A click on no row, on a row whose number has no slot (outside 0-127), or
    // on a slot that holds no record opens nothing: the editor only ever reads
    // a record that a terminal reported.
    QTreeWidgetItem* row = m_listDev->topLevelItem(item);
    if (!row)
        return;
    const int n = vyr::parseDecimal(row->text(0).toLocal8Bit().toStdString());
    const DevInfo* slot = record(n);
    if (!slot)
        return;
    CConfigDevDlg editor(nullptr);
    editor.SetDevInfo(slot);
    runModal(editor);
}

void CVyr_ConfigDlg::OnBnClickedNewConfig()
{
    CConfigDevDlg editor(nullptr);
    editor.SetOffline();
    runModal(editor);
}
