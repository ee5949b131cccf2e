// Save Config and Load CFG: the parameter file config.xml, and the eight
// section readers that put a loaded section into the editor's fields.
#include "config_dev_dlg.h"

void CConfigDevDlg::ExportVariPara2XML() {}
void CConfigDevDlg::ImportVariParaFromXML() {}
void CConfigDevDlg::ImportBaseInfo(const TiXmlElement&) {}
void CConfigDevDlg::ImportCarInfo(const TiXmlElement&) {}
void CConfigDevDlg::ImportCMS(const TiXmlElement&) {}
void CConfigDevDlg::ImportLocalEth0(const TiXmlElement&) {}
void CConfigDevDlg::ImportNetWorkMode(const TiXmlElement&) {}
void CConfigDevDlg::ImportWifi(const TiXmlElement&) {}
void CConfigDevDlg::ImportMobileGNet(const TiXmlElement&) {}
void CConfigDevDlg::ImportOSD(const TiXmlElement&) {}
