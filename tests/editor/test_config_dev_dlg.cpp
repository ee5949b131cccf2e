// The parameter editor window: its controls, the data exchange, what it shows
// when it opens (New Config and a terminal's record), the three lists that react
// to the user's choice, and how Enter, Esc and "Close" end it.
#include "config_dev_dlg.h"
#include "editor_test_support.h"
#include "ip_address_edit.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <cstring>
#include <functional>
#include <memory>

using editor_test::MessageCatcher;
using editor_test::sampleRecord;
using editor_test::shown;
using editor_test::userChooses;

using RecordChange = std::function<void(DevInfo&)>;
Q_DECLARE_METATYPE(RecordChange)

namespace {

const QString kDeviceQuery = QStringLiteral("<VariCfgSec Action=\"DEVICE_QUERY\"><stVersion></VariCfgSec>");

// A dialog opened on `record` (or offline when null) and initialised, not shown.
std::unique_ptr<CConfigDevDlg> openedOn(const DevInfo* record)
{
    auto dlg = std::make_unique<CConfigDevDlg>();
    if (record)
        dlg->SetDevInfo(record);
    else
        dlg->SetOffline();
    dlg->OnInitDialog();
    return dlg;
}

QLineEdit* edit(const CConfigDevDlg& dlg, int id)
{
    return dlg.controlAs<QLineEdit>(id);
}

// The numbered control that owns the widget holding the focus.
int controlIdOf(QWidget* widget)
{
    for (; widget; widget = widget->parentWidget()) {
        const QVariant id = widget->property("controlId");
        if (id.isValid())
            return id.toInt();
    }
    return 0;
}

} // namespace

class TestConfigDevDlg : public QObject {
    Q_OBJECT

private slots:
    void constructionDefaults();
    void controlsOfTemplate129_data();
    void controlsOfTemplate129();
    void noDefaultButtonAndEditableLists();
    void keyboardOrderAndInitialFocus();

    void newConfigInitialState();
    void recordFillsEveryControl();
    void recordValuesAtTheEdges_data();
    void recordValuesAtTheEdges();

    void portPull_data();
    void portPull();
    void portWithoutNumberStopsThePull();
    void portOfRecordRoundTripsItsSixteenBits();
    void domainLongerThanSixtyFourFailsThePull();

    void authChoiceRebuildsCiphers_data();
    void authChoiceRebuildsCiphers();
    void authChoiceAfterUnknownAuthCodeFillsCiphers();
    void netTypeChoiceFillsDialDefaults_data();
    void netTypeChoiceFillsDialDefaults();
    void netTypeChoiceRewritesUnpulledTyping();
    void keyboardChoiceRunsTheHandler();
    void selectionsByCodeRunNoHandler();
    void typingOverAChoiceDropsIt();
    void passwordsHiddenUntilShown();
    void longEntriesReadWhole_data();
    void longEntriesReadWhole();
    void workModeChoiceShowsTheChosenSet();
    void workModeChoiceReadsTheSlotAgain();
    void workModeChoiceWithoutRecord();

    void enterAcceptsAfterSuccessfulPull_data();
    void enterAcceptsAfterSuccessfulPull();
    void enterStaysOpenWhenThePullFails();
    void ctrlEnterBreaksTheConsoleLine();
    void enterOnFocusedButtonPressesIt();
    void cancelPathsDoNoExchange_data();
    void cancelPathsDoNoExchange();
};

void TestConfigDevDlg::constructionDefaults()
{
    CConfigDevDlg dlg;
    QCOMPARE(QString::fromStdString(dlg.editor().m_strCustomCmd), kDeviceQuery);
    QCOMPARE(dlg.editor().m_strCustomCmd.size(), std::size_t(58));
    for (const std::string* text :
         {&dlg.editor().m_strNo, &dlg.editor().m_strDevNo, &dlg.editor().m_strCarPlate, &dlg.editor().m_strMac, &dlg.editor().m_strWifiExist,
          &dlg.editor().m_strSSID, &dlg.editor().m_strWifiPasswd, &dlg.editor().m_strApn, &dlg.editor().m_strPhoneNo, &dlg.editor().m_strUserName,
          &dlg.editor().m_strUserPasswd, &dlg.editor().m_strDomain, &dlg.editor().m_strCustomReply})
        QVERIFY(text->empty());
    QCOMPARE(dlg.editor().m_nPort, qint16(0));
    QCOMPARE(dlg.editor().m_pDevInfo, nullptr);
    for (bool flag : {dlg.editor().m_bOffline, dlg.editor().m_bStageBase, dlg.editor().m_bStageCms, dlg.editor().m_bStageEth0, dlg.editor().m_bStageWifi,
                      dlg.editor().m_bStageMobile, dlg.editor().m_bStageOsd, dlg.editor().m_bStageNetMode})
        QVERIFY(!flag);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Config"));

    const DevInfo record = sampleRecord();
    CConfigDevDlg online;
    online.SetDevInfo(&record);
    QCOMPARE(online.editor().m_pDevInfo, &record);
    QVERIFY(!online.editor().m_bOffline);
    CConfigDevDlg offline;
    offline.SetOffline();
    QVERIFY(offline.editor().m_bOffline);
    QCOMPARE(offline.editor().m_pDevInfo, nullptr);
}

void TestConfigDevDlg::controlsOfTemplate129_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    const auto row = [](int id, const char* kind, const char* text) {
        QTest::addRow("%d", id) << id << QString::fromUtf8(kind) << QString::fromUtf8(text);
    };
    row(1009, "QLabel", "Static");
    row(1010, "QLabel", "DevNo:");
    row(1011, "QLineEdit", "");
    row(1012, "QLabel", "Car Plate:");
    row(1013, "QLineEdit", "");
    row(1015, "QComboBox", "");
    row(1016, "QPushButton", "Set");
    row(1066, "QComboBox", "");
    row(1019, "QLineEdit", "");
    row(1043, "QPushButton", "SAVE");
    row(1044, "QPushButton", "GET");
    row(1018, "vyr::IpAddressEdit", "");
    row(1065, "QLineEdit", "");
    row(1020, "QPushButton", "Set");
    row(1062, "QComboBox", "");
    row(1037, "QCheckBox", "Enable808");
    row(1063, "QPushButton", "Set");
    row(1059, "QCheckBox", "DHCP");
    row(1021, "vyr::IpAddressEdit", "");
    row(1022, "vyr::IpAddressEdit", "");
    row(1023, "vyr::IpAddressEdit", "");
    row(1024, "QLineEdit", "");
    row(1025, "QPushButton", "Set");
    row(1026, "QLabel", "Static");
    row(1035, "QComboBox", "");
    row(1028, "QComboBox", "");
    row(1030, "QComboBox", "");
    row(1031, "QCheckBox", "DHCP");
    row(1032, "QLineEdit", "");
    row(1033, "QLineEdit", "");
    row(1034, "QPushButton", "Set");
    row(1036, "QComboBox", "");
    row(1038, "QLineEdit", "");
    row(1039, "QLineEdit", "");
    row(1040, "QLineEdit", "");
    row(1041, "QLineEdit", "");
    row(1042, "QPushButton", "Set");
    row(1056, "QCheckBox", "DEVID");
    row(1055, "QCheckBox", "Time");
    row(1054, "QCheckBox", "GPS");
    row(1053, "QCheckBox", "License Plate");
    row(1052, "QCheckBox", "Chn Name");
    row(1050, "QPushButton", "Set");
    row(1071, "QPushButton", "发送");
    row(1072, "QPushButton", "清除");
    row(1068, "QPlainTextEdit", "");
    row(1069, "QPlainTextEdit", "");
    row(1045, "QPushButton", "Save Config");
    row(1057, "QPushButton", "Load CFG");
    row(1064, "QPushButton", "Reset All");
    row(1067, "QPushButton", "Sync Time");
    row(2, "QPushButton", "Close");
}

void TestConfigDevDlg::controlsOfTemplate129()
{
    QFETCH(int, id);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    CConfigDevDlg dlg; // as built, before the first exchange
    QWidget* control = dlg.control(id);
    QVERIFY(control);
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        QCOMPARE(button->text(), text);
    else if (auto* label = qobject_cast<QLabel*>(control))
        QCOMPARE(label->text(), text);
}

void TestConfigDevDlg::noDefaultButtonAndEditableLists()
{
    CConfigDevDlg dlg;
    const QList<QPushButton*> buttons = dlg.findChildren<QPushButton*>();
    QCOMPARE(buttons.size(), 16);
    for (QPushButton* button : buttons) {
        QVERIFY2(!button->isDefault(), qPrintable(button->text()));
        QVERIFY2(!button->autoDefault(), qPrintable(button->text()));
    }
    const QList<QComboBox*> lists = dlg.findChildren<QComboBox*>();
    QCOMPARE(lists.size(), 7);
    for (QComboBox* list : lists) {
        QVERIFY(list->isEditable());
        QCOMPARE(list->insertPolicy(), QComboBox::NoInsert);
    }
    // The labels without a number and the seven group frames are there too.
    QStringList labels;
    for (QLabel* label : dlg.findChildren<QLabel*>()) {
        if (label->property("controlId").toInt() == -1)
            labels << label->text();
    }
    labels.sort();
    QStringList expectedLabels{
        QStringLiteral("NO:"),         QStringLiteral("TimeZone:"),
        QStringLiteral("AddrType:"),   QStringLiteral("PORT:"),
        QStringLiteral("IP:"),         QStringLiteral("Domain:"),
        QStringLiteral("Mode:"),       QStringLiteral("IP:"),
        QStringLiteral("Mask:"),       QStringLiteral("Notice: Make sure in the same subnet."),
        QStringLiteral("GW:"),         QStringLiteral("MAC:"),
        QStringLiteral("Existed:"),    QStringLiteral("WorkMode:"),
        QStringLiteral("AuthMode:"),   QStringLiteral("CryptType:"),
        QStringLiteral("SSID:"),       QStringLiteral("Password:"),
        QStringLiteral("NetType:"),    QStringLiteral("APN:"),
        QStringLiteral("PhoneNo:"),    QStringLiteral("UserName:"),
        QStringLiteral("UserPasswd:"), QStringLiteral("自定义命令")};
    expectedLabels.sort();
    QCOMPARE(labels, expectedLabels);
    QStringList frames;
    for (QGroupBox* frame : dlg.findChildren<QGroupBox*>())
        frames << frame->title();
    frames.sort();
    QCOMPARE(frames, (QStringList{QStringLiteral("3G/4G"), QStringLiteral("Base"), QStringLiteral("CMS"),
                                  QStringLiteral("LocalNet"), QStringLiteral("NetMode"),
                                  QStringLiteral("OSD"), QStringLiteral("Wifi")}));
    QCOMPARE(qobject_cast<QPlainTextEdit*>(dlg.control(1069))->isReadOnly(), true);
    QCOMPARE(qobject_cast<QPlainTextEdit*>(dlg.control(1068))->isReadOnly(), false);
}

void TestConfigDevDlg::keyboardOrderAndInitialFocus()
{
    const QList<int> order{2,    1011, 1013, 1015, 1016, 1018, 1019, 1020, 1021, 1022, 1023, 1024,
                           1025, 1028, 1030, 1032, 1033, 1034, 1035, 1036, 1038, 1039, 1040, 1041,
                           1042, 1043, 1044, 1045, 1050, 1052, 1053, 1054, 1055, 1056, 1057, 1059,
                           1031, 1062, 1063, 1037, 1064, 1065, 1066, 1068, 1069, 1071, 1067, 1072};
    const DevInfo record = sampleRecord();
    CConfigDevDlg dlg;
    dlg.SetDevInfo(&record);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QCOMPARE(controlIdOf(QApplication::focusWidget()), 2);

    // Tab walks the controls in the template's order; an address field may
    // take several presses (one per octet), which count as one stop.
    QList<int> visited{2};
    for (int press = 0; press < 200 && visited.size() < order.size() + 1; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const int id = controlIdOf(QApplication::focusWidget());
        if (id != visited.last())
            visited << id;
    }
    QCOMPARE(visited.mid(0, order.size()), order);
    QCOMPARE(visited.value(order.size()), 2); // and round to "Close" again
    dlg.reject();
}

void TestConfigDevDlg::newConfigInitialState()
{
    MessageCatcher catcher;
    const auto dlg = openedOn(nullptr);
    QCOMPARE(shown(*dlg, 1009), QString());
    QCOMPARE(shown(*dlg, 1026), QString());
    QCOMPARE(shown(*dlg, 1015), QStringLiteral("20:20 [24 entries]"));
    for (int n = 0; n < 24; ++n)
        QCOMPARE(dlg->controlAs<QComboBox>(1015)->itemText(n), QString::number(n));
    QCOMPARE(shown(*dlg, 1019), QStringLiteral("6608"));
    QCOMPARE(dlg->editor().m_nPort, qint16(6608));
    QCOMPARE(shown(*dlg, 1066), QStringLiteral("-1: [IP,DOMAIN]"));
    QCOMPARE(shown(*dlg, 1062), QStringLiteral("-1: [3/4G,WIFI,3/4G+WIFI,Ethernet]"));
    QCOMPARE(shown(*dlg, 1035), QStringLiteral("-1: [UsbWifi,Client,AP,AP+Client]"));
    QCOMPARE(shown(*dlg, 1028), QStringLiteral("-1: [WEP,WPA-PSK,WPA2-PSK]"));
    QCOMPARE(shown(*dlg, 1036), QStringLiteral("-1: [FDD-LTE/WCDMA,EVDO,TDD-LTE/TD-SCDMA,FDD-CTLTE]"));
    QCOMPARE(shown(*dlg, 1030), QStringLiteral("-1: []"));
    QCOMPARE(shown(*dlg, 1031), QStringLiteral("on"));
    QCOMPARE(shown(*dlg, 1056), QStringLiteral("on"));
    QCOMPARE(shown(*dlg, 1052), QStringLiteral("off"));
    QCOMPARE(shown(*dlg, 1055), QStringLiteral("on"));
    QCOMPARE(shown(*dlg, 1054), QStringLiteral("on"));
    QCOMPARE(shown(*dlg, 1053), QStringLiteral("off"));
    QCOMPARE(shown(*dlg, 1059), QStringLiteral("off"));
    QCOMPARE(shown(*dlg, 1037), QStringLiteral("off"));
    for (int id : {1018, 1021, 1022, 1023})
        QVERIFY(dlg->controlAs<vyr::IpAddressEdit>(id)->isBlank());
    for (int id : {1011, 1013, 1024, 1032, 1033, 1038, 1039, 1040, 1041, 1065, 1069})
        QCOMPARE(shown(*dlg, id), QString());
    QCOMPARE(shown(*dlg, 1068), kDeviceQuery);
    QCOMPARE(edit(*dlg, 1065)->maxLength(), 64);
    QVERIFY(dlg->editor().m_bOffline);
    // No terminal to reach: the three commands that would need one are off,
    // every other button is in use.
    for (QPushButton* button : dlg->findChildren<QPushButton*>()) {
        const int id = button->property("controlId").toInt();
        QCOMPARE(button->isEnabled(), id != 1064 && id != 1067 && id != 1071);
    }
    QVERIFY(catcher.messages.isEmpty());
}

void TestConfigDevDlg::recordFillsEveryControl()
{
    const DevInfo record = sampleRecord();
    const auto dlg = openedOn(&record);
    const QList<QPair<int, QString>> expected{
        {1009, QStringLiteral("12")},
        {1011, QStringLiteral("DEV-0012")},
        {1013, QStringLiteral("粤B12345")},
        {1015, QStringLiteral("8:8 [24 entries]")},
        {1019, QStringLiteral("7000")},
        {1018, QStringLiteral("198.51.100.7")},
        {1065, QStringLiteral("cms.example.org")},
        {1066, QStringLiteral("1:DOMAIN [IP,DOMAIN]")},
        {1021, QStringLiteral("198.51.100.50")},
        {1023, QStringLiteral("198.51.100.1")},
        {1022, QStringLiteral("255.255.255.0")},
        {1024, QStringLiteral("00:11:22:33:44:55")},
        {1059, QStringLiteral("on")},
        {1026, QStringLiteral("Exist")},
        {1062, QStringLiteral("3:Ethernet [3/4G,WIFI,3/4G+WIFI,Ethernet]")},
        {1037, QStringLiteral("on")},
        {1035, QStringLiteral("1:Client [UsbWifi,Client,AP,AP+Client]")},
        {1028, QStringLiteral("2:WPA2-PSK [WEP,WPA-PSK,WPA2-PSK]")},
        {1030, QStringLiteral("1:AES [TKIP,AES]")},
        {1031, QStringLiteral("off")},
        {1032, QStringLiteral("station")},
        {1033, QStringLiteral("station-pw")},
        {1036, QStringLiteral("1:EVDO [FDD-LTE/WCDMA,EVDO,TDD-LTE/TD-SCDMA,FDD-CTLTE]")},
        {1038, QStringLiteral("apn.example")},
        {1039, QStringLiteral("*98#")},
        {1040, QStringLiteral("dialer")},
        {1041, QStringLiteral("dial-pw")},
        {1056, QStringLiteral("off")},
        {1052, QStringLiteral("on")},
        {1055, QStringLiteral("off")},
        {1054, QStringLiteral("on")},
        {1053, QStringLiteral("on")},
        {1068, kDeviceQuery},
        {1069, QString()},
    };
    for (const auto& [id, text] : expected)
        QVERIFY2(shown(*dlg, id) == text,
                 qPrintable(
                     QStringLiteral("%1 shows \"%2\", expected \"%3\"").arg(id).arg(shown(*dlg, id), text)));
    // The members hold what the fields show; the record is not copied.
    QCOMPARE(QString::fromStdString(dlg->editor().m_strNo), QStringLiteral("12"));
    QCOMPARE(dlg->editor().m_nPort, qint16(7000));
    QCOMPARE(dlg->editor().m_pDevInfo, &record);
    QVERIFY(!dlg->editor().m_bOffline);
}

void TestConfigDevDlg::recordValuesAtTheEdges_data()
{
    QTest::addColumn<RecordChange>("change");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* name, RecordChange change, int id, const QString& expected) {
        QTest::newRow(name) << change << id << expected;
    };
    const QString netModes = QStringLiteral("[3/4G,WIFI,3/4G+WIFI,Ethernet]");
    row(
        "net mode 7", [](DevInfo& r) { r.stNetMode.ucNetType = 7; }, 1062,
        QStringLiteral("2:3/4G+WIFI ") + netModes);
    row(
        "net mode 9", [](DevInfo& r) { r.stNetMode.ucNetType = 9; }, 1062,
        QStringLiteral("2:3/4G+WIFI ") + netModes);
    row(
        "net mode 0", [](DevInfo& r) { r.stNetMode.ucNetType = 0; }, 1062,
        QStringLiteral("0:3/4G ") + netModes);
    row(
        "808 flag 2", [](DevInfo& r) { r.stNetMode.ucEnableHR808 = 2; }, 1037, QStringLiteral("on"));
    row(
        "808 flag 0", [](DevInfo& r) { r.stNetMode.ucEnableHR808 = 0; }, 1037, QStringLiteral("off"));

    // Work mode 2 shows the access-point set, every other mode the station set.
    const auto apMode = [](DevInfo& r) { r.stWifi.ucWorkMode = 2; };
    row("AP: ssid", apMode, 1032, QStringLiteral("hotspot"));
    row("AP: password", apMode, 1033, QStringLiteral("hotspot-pw"));
    row("AP: work mode", apMode, 1035, QStringLiteral("2:AP [UsbWifi,Client,AP,AP+Client]"));
    row("AP: auth", apMode, 1028, QStringLiteral("0:WEP [WEP,WPA-PSK,WPA2-PSK]"));
    row("AP: cipher", apMode, 1030, QStringLiteral("1:HEX [ASCII,HEX]"));
    row("AP: dhcp", apMode, 1031, QStringLiteral("on"));
    const auto apClient = [](DevInfo& r) { r.stWifi.ucWorkMode = 3; };
    row("AP+Client: ssid", apClient, 1032, QStringLiteral("station"));
    row("AP+Client: password", apClient, 1033, QStringLiteral("station-pw"));
    row("AP+Client: auth", apClient, 1028, QStringLiteral("2:WPA2-PSK [WEP,WPA-PSK,WPA2-PSK]"));
    row("AP+Client: dhcp", apClient, 1031, QStringLiteral("off"));
    const auto mode4 = [](DevInfo& r) { r.stWifi.ucWorkMode = 4; };
    row("work mode 4: no choice", mode4, 1035, QStringLiteral("-1: [UsbWifi,Client,AP,AP+Client]"));
    row("work mode 4: station set", mode4, 1032, QStringLiteral("station"));

    const auto auth5 = [](DevInfo& r) { r.stWifi.ucAuthMode = 5; };
    row("auth 5: no auth", auth5, 1028, QStringLiteral("-1: [WEP,WPA-PSK,WPA2-PSK]"));
    row("auth 5: no cipher", auth5, 1030, QStringLiteral("-1: []"));
    row(
        "cipher 7", [](DevInfo& r) { r.stWifi.ucCryptType = 7; }, 1030, QStringLiteral("-1: [TKIP,AES]"));
    row(
        "WEP cipher 0",
        [](DevInfo& r) {
            r.stWifi.ucAuthMode = 0;
            r.stWifi.ucCryptType = 0;
        },
        1030, QStringLiteral("0:ASCII [ASCII,HEX]"));
    row(
        "WPA cipher 0",
        [](DevInfo& r) {
            r.stWifi.ucAuthMode = 1;
            r.stWifi.ucCryptType = 0;
        },
        1028, QStringLiteral("1:WPA-PSK [WEP,WPA-PSK,WPA2-PSK]"));

    row(
        "wifi exist 256", [](DevInfo& r) { r.stWifi.uiWifiExist = 256; }, 1026, QStringLiteral("Exist"));
    row(
        "wifi exist 0", [](DevInfo& r) { r.stWifi.uiWifiExist = 0; }, 1026, QStringLiteral("No Exist"));

    row(
        "time zone 30", [](DevInfo& r) { r.stBase.iTimeZone = 30; }, 1015,
        QStringLiteral("-1: [24 entries]"));
    row(
        "time zone -1", [](DevInfo& r) { r.stBase.iTimeZone = -1; }, 1015,
        QStringLiteral("-1: [24 entries]"));
    row(
        "time zone 24", [](DevInfo& r) { r.stBase.iTimeZone = 24; }, 1015,
        QStringLiteral("-1: [24 entries]"));
    row(
        "time zone 0", [](DevInfo& r) { r.stBase.iTimeZone = 0; }, 1015, QStringLiteral("0:0 [24 entries]"));
    row(
        "time zone 23", [](DevInfo& r) { r.stBase.iTimeZone = 23; }, 1015,
        QStringLiteral("23:23 [24 entries]"));
    row(
        "addr type 2", [](DevInfo& r) { r.stCms.iAddressType = 2; }, 1066, QStringLiteral("-1: [IP,DOMAIN]"));
    row(
        "addr type -1", [](DevInfo& r) { r.stCms.iAddressType = -1; }, 1066,
        QStringLiteral("-1: [IP,DOMAIN]"));
    row(
        "addr type 0", [](DevInfo& r) { r.stCms.iAddressType = 0; }, 1066,
        QStringLiteral("0:IP [IP,DOMAIN]"));
    row(
        "net type 4", [](DevInfo& r) { r.stMobileNet.ucMobileNetType = 4; }, 1036,
        QStringLiteral("-1: [FDD-LTE/WCDMA,EVDO,TDD-LTE/TD-SCDMA,FDD-CTLTE]"));

    row(
        "empty CMS address", [](DevInfo& r) { r.stCms.szIp[0] = 0; }, 1018,
        QStringLiteral("255.255.255.255"));
    row(
        "CMS address abc", [](DevInfo& r) { std::strcpy(r.stCms.szIp, "abc"); }, 1018,
        QStringLiteral("255.255.255.255"));
    row(
        "empty gateway", [](DevInfo& r) { r.stLocalEth.szGateWay[0] = 0; }, 1023,
        QStringLiteral("255.255.255.255"));
    row(
        "mask 0.0.0.0", [](DevInfo& r) { std::strcpy(r.stLocalEth.szNetMask, "0.0.0.0"); }, 1022,
        QStringLiteral("0.0.0.0"));

    row(
        "ssid of 32 bytes", [](DevInfo& r) { std::memset(r.stWifi.szSsid, 'S', 32); }, 1032,
        QString(32, QLatin1Char('S')));
    row(
        "ssid of 32 bytes: password", [](DevInfo& r) { std::memset(r.stWifi.szSsid, 'S', 32); }, 1033,
        QStringLiteral("station-pw"));
    row(
        "device no of 20 bytes", [](DevInfo& r) { std::memset(r.stBase.szDeviceNo, 'D', 20); }, 1011,
        QString(20, QLatin1Char('D')));
    row(
        "domain of 64 bytes", [](DevInfo& r) { std::memset(r.stCms.szDomain, 'd', 64); }, 1065,
        QString(64, QLatin1Char('d')));
    row(
        "user password of 36 bytes", [](DevInfo& r) { std::memset(r.stMobileNet.szUserPasswd, 'p', 36); },
        1041, QString(36, QLatin1Char('p')));

    row(
        "port 40000", [](DevInfo& r) { r.stCms.usPort = 40000; }, 1019, QStringLiteral("-25536"));
    row(
        "port 65535", [](DevInfo& r) { r.stCms.usPort = 65535; }, 1019, QStringLiteral("-1"));
    row(
        "number -5", [](DevInfo& r) { r.iNo = -5; }, 1009, QStringLiteral("-5"));
    row(
        "eth dhcp 255", [](DevInfo& r) { r.stLocalEth.ucDhcpEnable = 255; }, 1059, QStringLiteral("on"));
    row(
        "eth dhcp 0", [](DevInfo& r) { r.stLocalEth.ucDhcpEnable = 0; }, 1059, QStringLiteral("off"));
    row(
        "osd time 9", [](DevInfo& r) { r.stOsd.ucTimeEnable = 9; }, 1055, QStringLiteral("on"));
    row(
        "osd plate 0", [](DevInfo& r) { r.stOsd.ucLPlateEnable = 0; }, 1053, QStringLiteral("off"));
}

void TestConfigDevDlg::recordValuesAtTheEdges()
{
    QFETCH(RecordChange, change);
    QFETCH(int, id);
    QFETCH(QString, expected);
    DevInfo record = sampleRecord();
    change(record);
    const auto dlg = openedOn(&record);
    QCOMPARE(shown(*dlg, id), expected);
}

void TestConfigDevDlg::portPull_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("6608") << QStringLiteral("6608") << 6608;
    QTest::newRow("40000") << QStringLiteral("40000") << -25536;
    QTest::newRow("70000") << QStringLiteral("70000") << 4464;
    QTest::newRow("-25536") << QStringLiteral("-25536") << -25536;
    QTest::newRow("blanks and tail") << QStringLiteral("  12x") << 12;
    QTest::newRow("62 blanks") << QString(62, QLatin1Char(' ')) + QStringLiteral("5") << 5;
    QTest::newRow("cut at 63") << QString(60, QLatin1Char(' ')) + QStringLiteral("12345") << 123;
}

void TestConfigDevDlg::portPull()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    MessageCatcher catcher;
    const auto dlg = openedOn(nullptr);
    edit(*dlg, 1019)->setText(text);
    QVERIFY(dlg->UpdateData(true));
    QCOMPARE(int(dlg->editor().m_nPort), value);
    QVERIFY(catcher.messages.isEmpty());
    // Pushed back, the field shows the signed number.
    QVERIFY(dlg->UpdateData(false));
    QCOMPARE(edit(*dlg, 1019)->text(), QString::number(value));
}

void TestConfigDevDlg::portWithoutNumberStopsThePull()
{
    for (const QString& bad : {QStringLiteral("abc"), QString(), QStringLiteral("-"),
                               QString(63, QLatin1Char(' ')) + QStringLiteral("5")}) {
        MessageCatcher catcher;
        const auto dlg = openedOn(nullptr);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        edit(*dlg, 1011)->setText(QStringLiteral("new-devno"));
        edit(*dlg, 1013)->setText(QStringLiteral("new-plate"));
        edit(*dlg, 1019)->setText(bad);
        edit(*dlg, 1032)->setText(QStringLiteral("new-ssid"));
        edit(*dlg, 1038)->setText(QStringLiteral("new-apn"));
        edit(*dlg, 1065)->setText(QStringLiteral("new-domain"));
        qobject_cast<QPlainTextEdit*>(dlg->control(1068))->setPlainText(QStringLiteral("new-cmd"));

        QVERIFY(!dlg->UpdateData(true));
        QCOMPARE(catcher.messages.size(), 1);
        QCOMPARE(catcher.messages[0].text, QStringLiteral("请输入一个整数。"));
        QCOMPARE(catcher.messages[0].icon, QMessageBox::Warning);
        QCOMPARE(catcher.messages[0].owner, dlg.get());
        // Focus on the port with its whole text selected.
        QCOMPARE(dlg->focusWidget(), dlg->control(1019));
        QCOMPARE(edit(*dlg, 1019)->selectedText(), bad);
        // What comes before the port was taken, nothing after it.
        QCOMPARE(QString::fromStdString(dlg->editor().m_strDevNo), QStringLiteral("new-devno"));
        QCOMPARE(QString::fromStdString(dlg->editor().m_strCarPlate), QStringLiteral("new-plate"));
        QCOMPARE(dlg->editor().m_nPort, qint16(6608));
        QCOMPARE(QString::fromStdString(dlg->editor().m_strSSID), QString());
        QCOMPARE(QString::fromStdString(dlg->editor().m_strApn), QString());
        QCOMPARE(QString::fromStdString(dlg->editor().m_strDomain), QString());
        QCOMPARE(QString::fromStdString(dlg->editor().m_strCustomCmd), kDeviceQuery);
        dlg->reject();
    }
}

void TestConfigDevDlg::portOfRecordRoundTripsItsSixteenBits()
{
    DevInfo record = sampleRecord();
    record.stCms.usPort = 40000;
    const auto dlg = openedOn(&record);
    QCOMPARE(edit(*dlg, 1019)->text(), QStringLiteral("-25536"));
    QVERIFY(dlg->UpdateData(true));
    QCOMPARE(static_cast<quint16>(dlg->editor().m_nPort), quint16(40000));
}

void TestConfigDevDlg::domainLongerThanSixtyFourFailsThePull()
{
    MessageCatcher catcher;
    const auto dlg = openedOn(nullptr);
    QLineEdit* domain = edit(*dlg, 1065);
    QCOMPARE(domain->maxLength(), 64);
    // Typing stops at 64 characters.
    domain->setText(QString(70, QLatin1Char('x')));
    QCOMPARE(domain->text().size(), 64);
    QVERIFY(dlg->UpdateData(true));
    QCOMPARE(dlg->editor().m_strDomain.size(), std::size_t(64));
    QVERIFY(catcher.messages.isEmpty());

    // A longer text (the limit lifted behind the dialog's back) fails the pull.
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    domain->setMaxLength(1000);
    domain->setText(QString(65, QLatin1Char('y')));
    qobject_cast<QPlainTextEdit*>(dlg->control(1068))->setPlainText(QStringLiteral("new-cmd"));
    edit(*dlg, 1041)->setText(QStringLiteral("new-userpw"));
    QVERIFY(!dlg->UpdateData(true));
    QCOMPARE(catcher.messages.size(), 1);
    QCOMPARE(catcher.messages[0].text, QStringLiteral("输入的字符请不要多于 64 个。"));
    QCOMPARE(catcher.messages[0].icon, QMessageBox::Warning);
    QCOMPARE(dlg->focusWidget(), static_cast<QWidget*>(domain));
    QCOMPARE(QString::fromStdString(dlg->editor().m_strUserPasswd), QStringLiteral("new-userpw")); // before the domain: taken
    QCOMPARE(QString::fromStdString(dlg->editor().m_strCustomCmd), kDeviceQuery);                  // after it: kept
    // The next push puts the limit back.
    QVERIFY(dlg->UpdateData(false));
    QCOMPARE(domain->maxLength(), 64);
    dlg->reject();
}

void TestConfigDevDlg::authChoiceRebuildsCiphers_data()
{
    QTest::addColumn<int>("auth");
    QTest::addColumn<QString>("cipher");
    QTest::newRow("WEP") << 0 << QStringLiteral("0:ASCII [ASCII,HEX]");
    QTest::newRow("WPA-PSK") << 1 << QStringLiteral("0:TKIP [TKIP,AES]");
    QTest::newRow("WPA2-PSK") << 2 << QStringLiteral("0:TKIP [TKIP,AES]");
}

void TestConfigDevDlg::authChoiceRebuildsCiphers()
{
    QFETCH(int, auth);
    QFETCH(QString, cipher);
    // Whatever the list held before, the choice replaces it.
    DevInfo record = sampleRecord();
    record.stWifi.ucAuthMode = auth == 0 ? 1 : 0;
    record.stWifi.ucCryptType = 1;
    const auto dlg = openedOn(&record);
    dlg->editor().m_strSSID = "not pushed";
    userChooses(dlg->controlAs<QComboBox>(1028), auth);
    QCOMPARE(shown(*dlg, 1030), cipher);
    QCOMPARE(shown(*dlg, 1032), QStringLiteral("station")); // no push
}

void TestConfigDevDlg::authChoiceAfterUnknownAuthCodeFillsCiphers()
{
    DevInfo record = sampleRecord();
    record.stWifi.ucAuthMode = 5;
    const auto dlg = openedOn(&record);
    QCOMPARE(dlg->controlAs<QComboBox>(1030)->count(), 0);
    userChooses(dlg->controlAs<QComboBox>(1028), 0);
    QCOMPARE(shown(*dlg, 1030), QStringLiteral("0:ASCII [ASCII,HEX]"));
}

void TestConfigDevDlg::netTypeChoiceFillsDialDefaults_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("apn");
    QTest::addColumn<QString>("phone");
    QTest::newRow("FDD-LTE/WCDMA") << 0 << QStringLiteral("3gnet") << QStringLiteral("*99#");
    QTest::newRow("EVDO") << 1 << QStringLiteral("ctnet") << QStringLiteral("#777");
    QTest::newRow("TDD-LTE/TD-SCDMA") << 2 << QStringLiteral("cmnet") << QStringLiteral("*99***1#");
    QTest::newRow("FDD-CTLTE") << 3 << QStringLiteral("ctlte") << QStringLiteral("*99#");
}

void TestConfigDevDlg::netTypeChoiceFillsDialDefaults()
{
    QFETCH(int, position);
    QFETCH(QString, apn);
    QFETCH(QString, phone);
    const DevInfo record = sampleRecord();
    const auto dlg = openedOn(&record);
    userChooses(dlg->controlAs<QComboBox>(1036), position);
    QCOMPARE(QString::fromStdString(dlg->editor().m_strApn), apn);
    QCOMPARE(QString::fromStdString(dlg->editor().m_strPhoneNo), phone);
    QCOMPARE(QString::fromStdString(dlg->editor().m_strUserName), QStringLiteral("pold"));
    QCOMPARE(QString::fromStdString(dlg->editor().m_strUserPasswd), QStringLiteral("pold"));
    QCOMPARE(shown(*dlg, 1038), apn);
    QCOMPARE(shown(*dlg, 1039), phone);
    QCOMPARE(shown(*dlg, 1040), QStringLiteral("pold"));
    QCOMPARE(shown(*dlg, 1041), QStringLiteral("pold"));
}

void TestConfigDevDlg::netTypeChoiceRewritesUnpulledTyping()
{
    const DevInfo record = sampleRecord();
    const auto dlg = openedOn(&record);
    edit(*dlg, 1013)->setText(QStringLiteral("typed plate"));
    userChooses(dlg->controlAs<QComboBox>(1036), 1);
    QCOMPARE(shown(*dlg, 1013), QStringLiteral("粤B12345"));

    // With no choice the members stay, and are still pushed.
    edit(*dlg, 1038)->setText(QStringLiteral("typed apn"));
    userChooses(dlg->controlAs<QComboBox>(1036), -1);
    QCOMPARE(shown(*dlg, 1038), QStringLiteral("ctnet"));
}

void TestConfigDevDlg::keyboardChoiceRunsTheHandler()
{
    const auto dlg = openedOn(nullptr);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
    dlg->controlAs<QComboBox>(1036)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QVERIFY(dlg->controlAs<QComboBox>(1036)->currentIndex() >= 0);
    QVERIFY(!dlg->editor().m_strApn.empty());
    dlg->reject();
}

void TestConfigDevDlg::selectionsByCodeRunNoHandler()
{
    const DevInfo record = sampleRecord();
    const auto dlg = openedOn(&record);
    dlg->controlAs<QComboBox>(1036)->setCurrentIndex(0);
    dlg->controlAs<QComboBox>(1028)->setCurrentIndex(0);
    dlg->controlAs<QComboBox>(1035)->setCurrentIndex(2);
    QCOMPARE(QString::fromStdString(dlg->editor().m_strApn), QStringLiteral("apn.example"));
    QCOMPARE(shown(*dlg, 1030), QStringLiteral("1:AES [TKIP,AES]"));
    QCOMPARE(QString::fromStdString(dlg->editor().m_strSSID), QStringLiteral("station"));
}

void TestConfigDevDlg::typingOverAChoiceDropsIt()
{
    const DevInfo record = sampleRecord();
    const auto dlg = openedOn(&record);
    QComboBox* auth = dlg->controlAs<QComboBox>(1028);
    QVERIFY(auth->currentIndex() >= 0);
    const QString ciphersBefore = shown(*dlg, 1030);

    auth->lineEdit()->selectAll();
    QTest::keyClicks(auth->lineEdit(), QStringLiteral("WPA3"));

    QCOMPARE(auth->currentText(), QStringLiteral("WPA3"));
    QCOMPARE(auth->currentIndex(), -1);
    QCOMPARE(shown(*dlg, 1030), ciphersBefore); // typing is no choice: no handler ran
}

void TestConfigDevDlg::passwordsHiddenUntilShown()
{
    const DevInfo record = sampleRecord();
    const auto dlg = openedOn(&record);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
    const QRect wifiGroupBefore = edit(*dlg, 1033)->geometry();
    for (int id : {1033, 1041}) {
        QLineEdit* password = edit(*dlg, id);
        QVERIFY(!password->text().isEmpty()); // the value itself is untouched
        QVERIFY(!password->displayText().contains(password->text()));
        // The toggle beside the text shows it, and hides it again.
        auto* toggle = password->findChild<QToolButton*>();
        QVERIFY(toggle);
        QVERIFY(password->rect().contains(toggle->geometry()));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(password->displayText(), password->text());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!password->displayText().contains(password->text()));
    }
    QCOMPARE(edit(*dlg, 1033)->geometry(), wifiGroupBefore);
    QCOMPARE(edit(*dlg, 1032)->displayText(), QStringLiteral("station"));
    dlg->reject();
}

void TestConfigDevDlg::longEntriesReadWhole_data()
{
    QTest::addColumn<int>("list");
    QTest::addColumn<QString>("entry");
    QTest::newRow("WorkMode") << 1035 << QStringLiteral("AP+Client");
    QTest::newRow("NetType") << 1036 << QStringLiteral("TDD-LTE/TD-SCDMA");
}

void TestConfigDevDlg::longEntriesReadWhole()
{
    QFETCH(int, list);
    QFETCH(QString, entry);
    DevInfo record = sampleRecord();
    record.stWifi.ucWorkMode = 3;
    record.stMobileNet.ucMobileNetType = 2;
    const auto dlg = openedOn(&record);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
    auto* box = dlg->controlAs<QComboBox>(list);
    const QRect templateRect = box->geometry();
    QCOMPARE(box->currentText(), entry);
    // Wider than the box, the entry shows from its start, and whole as a tooltip.
    QVERIFY(box->fontMetrics().horizontalAdvance(entry) > box->lineEdit()->width());
    QCOMPARE(box->lineEdit()->cursorPosition(), 0);
    QCOMPARE(box->toolTip(), entry);
    // The popup takes every entry whole; the box keeps its size and place.
    int widest = 0;
    for (int i = 0; i < box->count(); ++i)
        widest = qMax(widest, box->view()->fontMetrics().horizontalAdvance(box->itemText(i)));
    box->showPopup();
    QTRY_VERIFY(box->view()->isVisible());
    QVERIFY(box->view()->viewport()->width() >= widest);
    box->hidePopup();
    QCOMPARE(box->geometry(), templateRect);

    // A later choice in the list is shown from its start too.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Up);
    QTest::keyClick(box, Qt::Key_Tab);
    QCOMPARE(box->lineEdit()->cursorPosition(), 0);
    dlg->reject();
}

void TestConfigDevDlg::workModeChoiceShowsTheChosenSet()
{
    DevInfo record = sampleRecord();
    record.ucApCryptType = 1; // not taken: the rebuilt list starts at its first entry
    const auto dlg = openedOn(&record);
    dlg->checkBox(1031)->setChecked(true);

    userChooses(dlg->controlAs<QComboBox>(1035), 2);
    QCOMPARE(shown(*dlg, 1032), QStringLiteral("hotspot"));
    QCOMPARE(shown(*dlg, 1033), QStringLiteral("hotspot-pw"));
    QCOMPARE(shown(*dlg, 1028), QStringLiteral("0:WEP [WEP,WPA-PSK,WPA2-PSK]"));
    QCOMPARE(shown(*dlg, 1030), QStringLiteral("0:ASCII [ASCII,HEX]"));
    QCOMPARE(shown(*dlg, 1031), QStringLiteral("on"));

    for (int stationMode : {1, 3, 0}) {
        userChooses(dlg->controlAs<QComboBox>(1035), 2);
        userChooses(dlg->controlAs<QComboBox>(1035), stationMode);
        QCOMPARE(shown(*dlg, 1032), QStringLiteral("station"));
        QCOMPARE(shown(*dlg, 1033), QStringLiteral("station-pw"));
        QCOMPARE(shown(*dlg, 1028), QStringLiteral("2:WPA2-PSK [WEP,WPA-PSK,WPA2-PSK]"));
        QCOMPARE(shown(*dlg, 1030), QStringLiteral("0:TKIP [TKIP,AES]"));
        QCOMPARE(shown(*dlg, 1031), QStringLiteral("off"));
    }
}

void TestConfigDevDlg::workModeChoiceReadsTheSlotAgain()
{
    DevInfo slot = sampleRecord();
    const auto dlg = openedOn(&slot);
    QCOMPARE(shown(*dlg, 1032), QStringLiteral("station"));

    // A newer report for the same terminal overwrites the slot while the editor is open.
    DevInfo newer = sampleRecord();
    std::strcpy(newer.stWifi.szSsid, "renamed");
    std::strcpy(newer.stWifi.szPasswd, "new-pw");
    newer.stWifi.ucAuthMode = 0;
    newer.stWifi.ucDhcpEnable = 1;
    std::strcpy(newer.szApSsid, "new-hotspot");
    std::strcpy(newer.stBase.szLicensePlate, "other plate");
    slot = newer;
    QCOMPARE(shown(*dlg, 1032), QStringLiteral("station")); // nothing re-read until the choice

    userChooses(dlg->controlAs<QComboBox>(1035), 1);
    QCOMPARE(shown(*dlg, 1032), QStringLiteral("renamed"));
    QCOMPARE(shown(*dlg, 1033), QStringLiteral("new-pw"));
    QCOMPARE(shown(*dlg, 1028), QStringLiteral("0:WEP [WEP,WPA-PSK,WPA2-PSK]"));
    QCOMPARE(shown(*dlg, 1030), QStringLiteral("0:ASCII [ASCII,HEX]"));
    QCOMPARE(shown(*dlg, 1031), QStringLiteral("on"));
    QCOMPARE(shown(*dlg, 1013), QStringLiteral("粤B12345")); // only the Wi-Fi set is read again
    userChooses(dlg->controlAs<QComboBox>(1035), 2);
    QCOMPARE(shown(*dlg, 1032), QStringLiteral("new-hotspot"));
}

void TestConfigDevDlg::workModeChoiceWithoutRecord()
{
    const auto dlg = openedOn(nullptr);
    dlg->editor().m_strSSID = "kept";
    edit(*dlg, 1033)->setText(QStringLiteral("typed"));
    userChooses(dlg->controlAs<QComboBox>(1035), 2);
    QCOMPARE(shown(*dlg, 1028), QStringLiteral("-1: [WEP,WPA-PSK,WPA2-PSK]"));
    QCOMPARE(shown(*dlg, 1030), QStringLiteral("0:TKIP [TKIP,AES]"));
    QCOMPARE(shown(*dlg, 1031), QStringLiteral("on"));
    QCOMPARE(shown(*dlg, 1032), QStringLiteral("kept")); // members pushed
    QCOMPARE(shown(*dlg, 1033), QString());

    dlg->controlAs<QComboBox>(1028)->setCurrentIndex(0);
    userChooses(dlg->controlAs<QComboBox>(1035), 1);
    QCOMPARE(shown(*dlg, 1030), QStringLiteral("0:ASCII [ASCII,HEX]"));
    QCOMPARE(dlg->controlAs<QComboBox>(1028)->currentIndex(), 0);
}

void TestConfigDevDlg::enterAcceptsAfterSuccessfulPull_data()
{
    QTest::addColumn<int>("focusId");
    QTest::newRow("device number edit") << 1011;
    QTest::newRow("port edit") << 1019;
    QTest::newRow("custom command box") << 1068;
    QTest::newRow("reply box") << 1069;
    QTest::newRow("check box") << 1059;
    QTest::newRow("list") << 1015;
    QTest::newRow("address field") << 1018;
}

void TestConfigDevDlg::enterAcceptsAfterSuccessfulPull()
{
    QFETCH(int, focusId);
    MessageCatcher catcher;
    const auto dlg = openedOn(nullptr);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
    edit(*dlg, 1011)->setText(QStringLiteral("typed"));
    dlg->control(focusId)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!dlg->isVisible());
    QCOMPARE(dlg->result(), int(QDialog::Accepted));
    QCOMPARE(QString::fromStdString(dlg->editor().m_strDevNo), QStringLiteral("typed"));
    QCOMPARE(QString::fromStdString(dlg->editor().m_strCustomCmd), kDeviceQuery); // no line break went into the console
    QVERIFY(catcher.messages.isEmpty());
}

void TestConfigDevDlg::enterStaysOpenWhenThePullFails()
{
    MessageCatcher catcher;
    const auto dlg = openedOn(nullptr);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
    edit(*dlg, 1019)->setText(QStringLiteral("abc"));
    dlg->control(1068)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(dlg->isVisible());
    QCOMPARE(catcher.messages.size(), 1);
    QCOMPARE(catcher.messages[0].text, QStringLiteral("请输入一个整数。"));
    QCOMPARE(QApplication::focusWidget(), dlg->control(1019));
    // Corrected, Enter closes it.
    edit(*dlg, 1019)->setText(QStringLiteral("7001"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!dlg->isVisible());
    QCOMPARE(dlg->result(), int(QDialog::Accepted));
    QCOMPARE(dlg->editor().m_nPort, qint16(7001));
}

void TestConfigDevDlg::ctrlEnterBreaksTheConsoleLine()
{
    const auto dlg = openedOn(nullptr);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
    auto* console = qobject_cast<QPlainTextEdit*>(dlg->control(1068));
    console->clear();
    console->setFocus();
    QTest::keyClicks(console, QStringLiteral("ab"));
    QTest::keyClick(console, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(console, QStringLiteral("cd"));
    QVERIFY(dlg->isVisible());
    QCOMPARE(console->toPlainText(), QStringLiteral("ab\ncd"));
    dlg->reject();
}

void TestConfigDevDlg::enterOnFocusedButtonPressesIt()
{
    const auto dlg = openedOn(nullptr);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
    edit(*dlg, 1011)->setText(QStringLiteral("typed"));
    QCOMPARE(QApplication::focusWidget(), dlg->control(2));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // "Close" pressed
    QVERIFY(!dlg->isVisible());
    QCOMPARE(dlg->result(), int(QDialog::Rejected));
    QCOMPARE(QString::fromStdString(dlg->editor().m_strDevNo), QString());
}

void TestConfigDevDlg::cancelPathsDoNoExchange_data()
{
    QTest::addColumn<int>("path");
    QTest::addColumn<int>("focusId");
    QTest::newRow("Close button") << 0 << 1011;
    QTest::newRow("Escape in an edit") << 1 << 1011;
    QTest::newRow("Escape in a list") << 1 << 1015;
    QTest::newRow("Escape in an address field") << 1 << 1021;
    QTest::newRow("Escape in the console") << 1 << 1068;
    QTest::newRow("close box") << 2 << 1011;
}

void TestConfigDevDlg::cancelPathsDoNoExchange()
{
    QFETCH(int, path);
    QFETCH(int, focusId);
    MessageCatcher catcher;
    const auto dlg = openedOn(nullptr);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
    edit(*dlg, 1011)->setText(QStringLiteral("typed"));
    edit(*dlg, 1019)->setText(QStringLiteral("abc")); // a pull would complain
    dlg->control(focusId)->setFocus();
    switch (path) {
    case 0:
        QTest::mouseClick(dlg->control(2), Qt::LeftButton);
        break;
    case 1:
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        break;
    default:
        dlg->close();
        break;
    }
    QVERIFY(!dlg->isVisible());
    QCOMPARE(dlg->result(), int(QDialog::Rejected));
    QCOMPARE(QString::fromStdString(dlg->editor().m_strDevNo), QString());
    QVERIFY(catcher.messages.isEmpty());
}

QTEST_MAIN(TestConfigDevDlg)
#include "test_config_dev_dlg.moc"
