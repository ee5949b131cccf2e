#include "editor_test_support.h"

#include "ip_address_edit.h"
#include "value_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>

#include <cstring>

namespace editor_test {

MessageCatcher::MessageCatcher()
{
    m_previous = vyr::setMessageSink([this](QWidget* owner, const QString& text, QMessageBox::Icon icon) {
        messages.append({owner, text, icon});
    });
}

MessageCatcher::~MessageCatcher()
{
    vyr::setMessageSink(m_previous);
}

DevInfo sampleRecord()
{
    DevInfo info;
    std::memset(&info, 0, sizeof info);
    info.iNo = 12;
    std::strcpy(info.stBase.szDeviceNo, "DEV-0012");
    info.stBase.iTimeZone = 8;
    std::strcpy(info.stBase.szLicensePlate, "\xE7\xB2\xA4"
                                            "B12345"); // a plate with a CJK character
    info.stCms.iAddressType = 1;
    std::strcpy(info.stCms.szIp, "198.51.100.7");
    std::strcpy(info.stCms.szDomain, "cms.example.org");
    info.stCms.usPort = 7000;
    info.stLocalEth.ucDhcpEnable = 1;
    std::strcpy(info.stLocalEth.szLocalIp, "198.51.100.50");
    std::strcpy(info.stLocalEth.szNetMask, "255.255.255.0");
    std::strcpy(info.stLocalEth.szGateWay, "198.51.100.1");
    std::strcpy(info.stLocalEth.szMac, "00:11:22:33:44:55");
    info.stWifi.uiWifiExist = 1;
    info.stWifi.ucWorkMode = 1;
    info.stWifi.ucAuthMode = 2;
    info.stWifi.ucCryptType = 1;
    info.stWifi.ucDhcpEnable = 0;
    std::strcpy(info.stWifi.szSsid, "station");
    std::strcpy(info.stWifi.szPasswd, "station-pw");
    std::strcpy(info.szApSsid, "hotspot");
    std::strcpy(info.szApPasswd, "hotspot-pw");
    info.ucApAuthMode = 0;
    info.ucApCryptType = 1;
    info.ucApDhcpEnable = 1;
    info.stMobileNet.ucMobileNetType = 1;
    std::strcpy(info.stMobileNet.szApn, "apn.example");
    std::strcpy(info.stMobileNet.szPhoneNo, "*98#");
    std::strcpy(info.stMobileNet.szUserName, "dialer");
    std::strcpy(info.stMobileNet.szUserPasswd, "dial-pw");
    info.stOsd.ucDeviceNoEnable = 0;
    info.stOsd.ucChnNameEnable = 1;
    info.stOsd.ucTimeEnable = 0;
    info.stOsd.ucGpsEnable = 1;
    info.stOsd.ucLPlateEnable = 1;
    info.stNetMode.ucNetType = 3;
    info.stNetMode.ucEnableHR808 = 1;
    return info;
}

QString shown(const CConfigDevDlg& dlg, int id)
{
    QWidget* control = dlg.control(id);
    if (auto* list = qobject_cast<QComboBox*>(control)) {
        QStringList entries;
        for (int i = 0; i < list->count(); ++i)
            entries << list->itemText(i);
        const QString content = list->count() <= 4 ? entries.join(QLatin1Char(','))
                                                   : QStringLiteral("%1 entries").arg(list->count());
        return QStringLiteral("%1:%2 [%3]").arg(list->currentIndex()).arg(list->currentText(), content);
    }
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // A text of its own: a password field wipes its text in place when it
        // changes, and with it every copy that still shares the buffer.
        const QString text = edit->text();
        return QString(text.constData(), text.size());
    }
    if (auto* box = qobject_cast<QPlainTextEdit*>(control))
        return box->toPlainText();
    if (auto* check = qobject_cast<QCheckBox*>(control))
        return check->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    if (auto* address = qobject_cast<vyr::IpAddressEdit*>(control))
        return address->isBlank() ? QString() : QString::fromStdString(vyr::dottedQuad(address->address()));
    return QStringLiteral("<no control %1>").arg(id);
}

void userChooses(QComboBox* list, int index)
{
    list->setCurrentIndex(index);
    emit list->activated(index);
}

} // namespace editor_test
