// The seven section "Set" buttons with offline staging, and the maintenance
// commands: Sync Time, Reset All, the custom command console, SAVE and GET.
#include "config_dev_dlg.h"

void CConfigDevDlg::OnBnClickedSetBase() {}
void CConfigDevDlg::OnBnClickedSetCms() {}
void CConfigDevDlg::OnBnClickedSetEth0() {}
void CConfigDevDlg::OnBnClickedSetWifi() {}
void CConfigDevDlg::OnBnClickedSetMobile() {}
void CConfigDevDlg::OnBnClickedSaveCms() {}
void CConfigDevDlg::OnBnClickedGetCms() {}
void CConfigDevDlg::OnBnClickedSetOsd() {}
void CConfigDevDlg::OnBnClickedSetNetMode() {}
void CConfigDevDlg::OnBnClickedResetAll() {}
void CConfigDevDlg::OnBnClickedSendCustom() {}
void CConfigDevDlg::OnBnClickedSyncTime() {}
void CConfigDevDlg::OnBnClickedClearCustom() {}
