// CAboutDlg: the About box (dialog 100): the program icon, "Vyr_Config 1.10 版"
// and "确定", which closes it.
#pragma once

#include "template_dialog.h"

class CAboutDlg : public vyr::TemplateDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
