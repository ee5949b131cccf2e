/*
 * Builds the dialog from its template and lets control 1 accept it.
 */
#include "about_dlg.h"

#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* parent) : vyr::TemplateDialog(vyr::kAboutDialogId, parent)
{
    connect(controlAs<QPushButton>(1), &QPushButton::clicked, this, &QDialog::accept);
}
