// "Save Config" and "Load CFG" in the editor: what the file holds after a save
// from staged sections, what a load puts into the controls (and what it leaves
// alone), the messages, and that a failure changes nothing. Each test runs in a
// fresh current directory, where config.xml lives.
#include "config_dev_dlg.h"
#include "editor_test_support.h"
#include "ip_address_edit.h"
#include "value_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>

using editor_test::MessageCatcher;
using editor_test::sampleRecord;
using editor_test::shown;

using DirectorySetup = std::function<void(const QDir&)>;
// QTest keeps each data row's columns as QVariants, so this function type must be a registered
// metatype before loadFailures_data can add it as a column.
Q_DECLARE_METATYPE(DirectorySetup)

namespace {

// Control ids are dialog resource numbers; press() looks the buttons up by them, so they must
// match the ids the dialog uses.
constexpr int kSaveConfig = 1045, kLoadCfg = 1057;
constexpr int kSetBase = 1016, kSetCms = 1020, kSetEth0 = 1025, kSetWifi = 1034, kSetMobile = 1042,
              kSetOsd = 1050, kSetNetMode = 1063;
// This is the order in which the tests press the buttons, with the network mode last. The saved
// file puts stNetWorkMode between stLocalEth0 and stWifi, so the order of presses does not decide
// the order of sections.
const int kSetButtons[] = {kSetBase, kSetCms, kSetEth0, kSetWifi, kSetMobile, kSetOsd, kSetNetMode};

// Every control a document can reach, and its neighbours that it must not.
const int kFieldControls[] = {1011, 1013, 1015, 1018, 1019, 1021, 1022, 1023, 1024, 1028,
                              1030, 1031, 1032, 1033, 1035, 1036, 1037, 1038, 1039, 1040,
                              1041, 1052, 1053, 1054, 1055, 1056, 1059, 1062, 1065, 1066};

// Exactly 39 bytes, with a space before the closing mark and no line break after it; the tests
// compare whole files byte for byte, so both matter.
const QByteArray kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" ?>)";
// Built from kDeclaration, which must stay above it: within one source file, globals are
// initialized in the order they are defined.
const QByteArray kEmptyRoot = kDeclaration + "<VariCfgSec />";

// One record shared by the tests that open an editor on a terminal. It is const and lives until
// the program ends, so it outlasts every dialog opened on it.
const DevInfo& terminal12()
{
    static const DevInfo info = sampleRecord();
    return info;
}

// Brings up an editor without showing it. A null record means offline editing, otherwise the
// editor works on that terminal. The mode is chosen before OnInitDialog runs, and callers get a
// dialog whose controls are already filled.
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

// click() runs directly connected handlers before it returns, so a test can check files and
// messages on the next line. On a disabled button it does nothing, without any error.
void press(CConfigDevDlg& dlg, int id)
{
    dlg.controlAs<QPushButton>(id)->click();
}

// Replaces the whole text at once, with no key events. It fits line edits only; combo boxes and
// address fields are set through their own classes.
void type(CConfigDevDlg& dlg, int id, const QString& text)
{
    dlg.controlAs<QLineEdit>(id)->setText(text);
}

quint32 address(const char* dotted)
{
    return vyr::hostAddressFromText(dotted);
}

// Reads the controls as text, so two states can be compared as maps. A check box reads "on" or
// "off"; a combo box gives index, current text and entries, such as "1:AES [TKIP,AES]", with -1
// and no text when nothing is selected.
QMap<int, QString> snapshot(const CConfigDevDlg& dlg)
{
    QMap<int, QString> controls;
    for (int id : kFieldControls)
        controls[id] = shown(dlg, id);
    return controls;
}

// A file that cannot be opened yields a marker instead of an empty array, so a missing file is not
// mistaken for an empty one and a failed comparison says which it was.
QByteArray fileBytes()
{
    QFile file(QStringLiteral("config.xml"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

// The file is closed, and its bytes flushed, when the function returns, so a load pressed right
// afterwards reads all of them. A QVERIFY that fails here leaves only this helper; the calling
// test is marked failed but goes on.
void writeFile(const QByteArray& bytes)
{
    QFile file(QStringLiteral("config.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Serves both as the expected result of a save and as input to a load. The sections go in as they
// are, without separators, so the caller must already have escaped their attribute values.
QByteArray document(const QByteArray& sections)
{
    return kDeclaration + "<VariCfgSec>" + sections + "</VariCfgSec>";
}

// Sets every field of an offline editor to a value of its own.
void fillEverything(CConfigDevDlg& d)
{
    type(d, 1011, QStringLiteral("DEV-0001"));
    // The literal is split because a hexadecimal escape takes in every hex digit that follows:
    // joined together, the A of "A12345" would be read as part of \xA4.
    type(d, 1013,
         QString::fromUtf8("\xE7\xB2\xA4"
                           "A12345"));
    d.controlAs<QComboBox>(1015)->setCurrentIndex(3);
    d.controlAs<vyr::IpAddressEdit>(1018)->setAddress(address("10.9.8.7"));
    // Chosen to exceed a signed 16-bit number: the port is kept in 16 bits, so 40000 becomes 40000
    // - 65536 = -25536, which is what the file then holds.
    type(d, 1019, QStringLiteral("40000"));
    d.controlAs<vyr::IpAddressEdit>(1021)->setAddress(address("10.9.8.50"));
    d.controlAs<vyr::IpAddressEdit>(1022)->setAddress(address("255.255.255.0"));
    d.controlAs<vyr::IpAddressEdit>(1023)->clearAddress();
    type(d, 1024, QStringLiteral("00:aa:bb:cc:dd:ee"));
    d.checkBox(1059)->setChecked(true);
    d.controlAs<QComboBox>(1062)->setCurrentIndex(1);
    d.checkBox(1037)->setChecked(true);
    d.controlAs<QComboBox>(1035)->setCurrentIndex(3);
    type(d, 1032, QStringLiteral("yard & depot"));
    type(d, 1033, QStringLiteral("wifi-secret"));
    d.controlAs<QComboBox>(1028)->setCurrentIndex(0);
    // The entries are put in by hand because setting 1028 from code does not rebuild this list.
    // ASCII and HEX are also what a load builds for authentication 0 (WEP), so the round-trip test
    // can compare the two editors' lists directly.
    d.controlAs<QComboBox>(1030)->clear();
    d.controlAs<QComboBox>(1030)->addItems({QStringLiteral("ASCII"), QStringLiteral("HEX")});
    d.controlAs<QComboBox>(1030)->setCurrentIndex(1);
    d.checkBox(1031)->setChecked(true);
    d.controlAs<QComboBox>(1036)->setCurrentIndex(2);
    // The ampersand above, the double quotes here and the apostrophe in the user name each need
    // escaping in an XML attribute, so the save's escaping is exercised along with the values.
    type(d, 1038, QStringLiteral("apn \"x\""));
    type(d, 1039, QStringLiteral("*99#"));
    type(d, 1040, QStringLiteral("dialer's"));
    type(d, 1041, QStringLiteral("dial-secret"));
    // Device number and GPS on, the other three off. The mix is uneven so that swapped flags would
    // show in the file, where they read 1, 0, 0, 1, 0.
    for (int id : {1056, 1054})
        d.checkBox(id)->setChecked(true);
    for (int id : {1052, 1055, 1053})
        d.checkBox(id)->setChecked(false);
}

// Collects what the program writes to standard output while alive.
class StdoutCapture {
public:
    StdoutCapture()
    {
        // Text already buffered must go out to the real output first; otherwise it would be
        // flushed into the capture file later and appear as the program's output.
        std::fflush(stdout);
        // Keeps a second descriptor for the real output, since the redirection below replaces
        // descriptor 1 itself. Working on the descriptor catches output however it is written, not
        // just through one stream.
        m_saved = ::dup(STDOUT_FILENO);
        // A nameless temporary file that the system removes when it is closed, so nothing appears
        // in the test's own directory.
        m_file = std::tmpfile();
        ::dup2(::fileno(m_file), STDOUT_FILENO);
    }
    ~StdoutCapture()
    {
        // Puts the real output back even when a test returns early on a failed check, and does so
        // before the file behind the redirection is closed.
        restore();
        std::fclose(m_file);
    }
    // Ends the capture and returns what was collected. Later output goes to the real stdout again,
    // so call it only after the action being observed.
    QByteArray text()
    {
        restore();
        QByteArray all;
        // The duplicated descriptors share one file position, which the captured writes have left
        // at the end; without going back to the start the loop would read nothing.
        std::rewind(m_file);
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, m_file)) > 0;)
            all.append(buf, static_cast<qsizetype>(n));
        return all;
    }

private:
    // Called by both text() and the destructor, so it has to be harmless the second time; a
    // negative m_saved marks that the work is done.
    void restore()
    {
        if (m_saved < 0)
            return;
        // Captured text may still sit in the stdio buffer. It must be flushed while descriptor 1
        // points at the file, or it would be missing from text() and turn up on the real output.
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    // The descriptor of the real output while the redirection is on, -1 otherwise. Owned here and
    // closed by restore().
    int m_saved = -1;
    std::FILE* m_file = nullptr;
};

} // namespace

// Qt Test runs the private slots in the order declared and calls init() and cleanup() around every
// test and every data row. No test therefore sees a config.xml left by another, and a new test can
// assume an empty directory.
class TestEditorParamFile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void longChinesePlateSavesAsWholeCharacters();

    void savesStagedSectionsWithTheValuesOnScreenAtSaveTime();
    void savesAllSevenSectionsInTheFixedOrder();
    void editorOnATerminalSavesTheEmptyRootOverAnEarlierFile();
    void saveWritesAddressTypeZeroAndNoDomain();
    void diagnosticLinesShowTheSizeAndMaskThePasswords();
    void failedSaveSaysSoAndKeepsTheOldFile();
    void failedPullStillSavesWithTheMembersAsTheyAre();

    void loadPutsEveryValueIntoTheControls();
    void loadRunsNoSelectionHandler();
    void loadRebuildsTheCipherListTheSameEachTime();
    void loadWithUnknownAuthenticationLeavesTheCipherList();
    void loadOfAnUnknownSectionOnlyRepushesTheMembers();
    void loadStagesNothing();
    void loadFailures_data();
    void loadFailures();
    void savedFileLoadsBackIntoAnotherEditor();

private:
    // Owns the directory of the running test; releasing it deletes the directory with everything
    // in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previousDir;
};

void TestEditorParamFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Remembered before the switch, because cleanup() needs a directory to return to that still
    // exists after the temporary one is gone.
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void TestEditorParamFile::cleanup()
{
    // Leave the directory before deleting it: the process would otherwise stand in a directory
    // that no longer exists, and the next init() would have no valid path to remember.
    QDir::setCurrent(m_previousDir);
    m_dir.reset();
}

void TestEditorParamFile::savesStagedSectionsWithTheValuesOnScreenAtSaveTime()
{
    MessageCatcher catcher;
    auto dlg = openedOn(nullptr);
    type(*dlg, 1011, QStringLiteral("1001"));
    type(*dlg, 1013, QStringLiteral("OLD"));
    press(*dlg, kSetBase);
    press(*dlg, kSetOsd);
    // Changed after its Set: the file takes what is on screen when saving.
    type(*dlg, 1013, QStringLiteral("AB1234"));
    // The file takes the index of the selected entry, so 20 here is expected as
    // ucFD_TimeZone="20".
    dlg->controlAs<QComboBox>(1015)->setCurrentIndex(20);
    for (int id : {1056, 1052, 1055, 1054, 1053})
        dlg->checkBox(id)->setChecked(id == 1056 || id == 1053);

    press(*dlg, kSaveConfig);

    // Two buttons were pressed but three elements come out: the base button stages both stBaseInfo
    // and stCarInfo. The five sections whose buttons were not pressed are absent altogether, not
    // written empty.
    QCOMPARE(
        fileBytes(),
        document(
            R"(<stBaseInfo strFD_DeviceNo="1001" ucFD_TimeZone="20" />)"
            R"(<stCarInfo strFD_LicensePlate="AB1234" />)"
            R"(<stOSD ucFD_DeviceNoEnable="1" ucFD_ChnNameEnable="0" ucFD_TimeEnable="0" ucFD_GPSEnable="0" ucFD_LPlateEnable="1" />)"));
    QCOMPARE(catcher.messages.size(), 1);
    QCOMPARE(catcher.messages[0].text, QStringLiteral("Create config.xml Success!"));
    QCOMPARE(catcher.messages[0].owner, dlg.get());
    // The save stages and unstages nothing.
    QVERIFY(dlg->editor().m_bStageBase && dlg->editor().m_bStageOsd);
    QVERIFY(!dlg->editor().m_bStageCms && !dlg->editor().m_bStageEth0 && !dlg->editor().m_bStageWifi && !dlg->editor().m_bStageMobile &&
            !dlg->editor().m_bStageNetMode);
}

void TestEditorParamFile::savesAllSevenSectionsInTheFixedOrder()
{
    MessageCatcher catcher;
    auto dlg = openedOn(nullptr);
    fillEverything(*dlg);
    for (int button : kSetButtons)
        press(*dlg, button);
    press(*dlg, kSaveConfig);

    const QByteArray expected = document(
        R"(<stBaseInfo strFD_DeviceNo="DEV-0001" ucFD_TimeZone="3" />)"
        "<stCarInfo strFD_LicensePlate=\"\xE7\xB2\xA4"
        "A12345\" />"
        R"(<stCMS ucFD_AddressType="0" uiFD_IP="10.9.8.7" usFD_Port="-25536" />)"
        R"(<stLocalEth0 uiFD_LocalIp="10.9.8.50" uiFD_NetMask="255.255.255.0" uiFD_GateWay="0.0.0.0" strFD_Mac="00:aa:bb:cc:dd:ee" ucFD_DhcpEnableFlag="1" />)"
        R"(<stNetWorkMode ucFD_NetType="1" ucFD_EnableHR808="1" />)"
        R"(<stWifi ucFD_WorkMode="3" strFD_SSID="yard &amp; depot" strFD_Passwd="wifi-secret" ucFD_AuthMode="0" ucFD_CryptType="1" ucFD_DhcpEnableFlag="1" />)"
        R"(<stMobileGNet ucFD_NetType="2" strFD_Apn='apn &quot;x&quot;' strFD_PhoneNo="*99#" strFD_UserName="dialer&apos;s" strFD_UserPasswd="dial-secret" />)"
        R"(<stOSD ucFD_DeviceNoEnable="1" ucFD_ChnNameEnable="0" ucFD_TimeEnable="0" ucFD_GPSEnable="1" ucFD_LPlateEnable="0" />)");
    QCOMPARE(fileBytes(), expected);
    QCOMPARE(catcher.messages.size(), 1);
}

void TestEditorParamFile::editorOnATerminalSavesTheEmptyRootOverAnEarlierFile()
{
    // An earlier file of 87 bytes, longer than the 53 that replace it, so any remainder of the old
    // content would show in the comparison.
    writeFile(document(R"(<stCMS usFD_Port="1" />)"));
    MessageCatcher catcher;
    auto dlg = openedOn(&terminal12());
    press(*dlg, kSaveConfig);
    QCOMPARE(fileBytes(), kEmptyRoot);
    // 39 bytes of declaration and 14 of "<VariCfgSec />", with no line break in between or at the
    // end.
    QCOMPARE(fileBytes().size(), 53);
    QCOMPARE(catcher.messages.size(), 1);
    QCOMPARE(catcher.messages[0].text, QStringLiteral("Create config.xml Success!"));
}

void TestEditorParamFile::saveWritesAddressTypeZeroAndNoDomain()
{
    auto dlg = openedOn(nullptr);
    MessageCatcher catcher;
    // Even with a domain chosen and typed, the save writes address type 0 and no domain attribute.
    // The port in the expected text, 6608, is what an offline editor starts with.
    dlg->controlAs<QComboBox>(1066)->setCurrentIndex(1); // DOMAIN
    type(*dlg, 1065, QStringLiteral("cms.example.org"));
    dlg->controlAs<vyr::IpAddressEdit>(1018)->clearAddress();
    press(*dlg, kSetCms);
    press(*dlg, kSaveConfig);
    QCOMPARE(fileBytes(), document(R"(<stCMS ucFD_AddressType="0" uiFD_IP="0.0.0.0" usFD_Port="6608" />)"));
}

void TestEditorParamFile::diagnosticLinesShowTheSizeAndMaskThePasswords()
{
    MessageCatcher catcher;
    auto dlg = openedOn(nullptr);
    fillEverything(*dlg);
    press(*dlg, kSetWifi);
    press(*dlg, kSetMobile);

    // Started only after the fields are filled and staged, so the captured text is what the save
    // alone prints.
    StdoutCapture capture;
    press(*dlg, kSaveConfig);
    const QByteArray out = capture.text();

    const QByteArray file = fileBytes();
    QVERIFY(file.contains("strFD_Passwd=\"wifi-secret\""));
    QVERIFY(file.contains("strFD_UserPasswd=\"dial-secret\""));
    // The expected output is derived from the real file, which holds both passwords in clear. Only
    // the printed copy is masked.
    QByteArray masked = file;
    masked.replace("wifi-secret", "******").replace("dial-secret", "******");
    // The size printed is that of the file as written, not of the masked text below it:
    // "wifi-secret" has 11 characters and its mask 6, so the two lengths differ.
    QCOMPARE(out, "CConfigDevDlg::ExportVariPara2XML, new size:" + QByteArray::number(file.size()) +
                      ".\nCConfigDevDlg::ExportVariPara2XML, XML:\n" + masked + "\n");
}

void TestEditorParamFile::failedSaveSaysSoAndKeepsTheOldFile()
{
    // A directory with something in it stands where config.xml would go: the
    // new file cannot take its place.
    QVERIFY(QDir().mkpath(QStringLiteral("config.xml/kept")));
    MessageCatcher catcher;
    auto dlg = openedOn(nullptr);
    press(*dlg, kSetBase);
    press(*dlg, kSaveConfig);

    QCOMPARE(catcher.messages.size(), 1);
    // Only the beginning of the message is fixed here; the check accepts further text after it.
    QVERIFY2(catcher.messages[0].text.startsWith(QStringLiteral("Create config.xml Error!")),
             qPrintable(catcher.messages[0].text));
    QVERIFY(!catcher.messages[0].text.contains(QStringLiteral("Success")));
    QCOMPARE(catcher.messages[0].icon, QMessageBox::Warning);
    QVERIFY(QDir(QStringLiteral("config.xml/kept")).exists());
    // The directory started empty, so config.xml must be its single entry. Hidden names are listed
    // too, because a temporary file could begin with a dot.
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("config.xml")}); // no temporary file left
}

void TestEditorParamFile::failedPullStillSavesWithTheMembersAsTheyAre()
{
    MessageCatcher catcher;
    auto dlg = openedOn(nullptr);
    // The controls are pulled into the members one after another, and the pull stops at the first
    // that fails. These three stand before, at and after that point, so each shows a different
    // outcome in the file.
    type(*dlg, 1011, QStringLiteral("NEW-1"));
    type(*dlg, 1019, QStringLiteral("abc")); // the pull stops here
    type(*dlg, 1032, QStringLiteral("typed after the port"));
    press(*dlg, kSetBase);
    press(*dlg, kSetCms);
    press(*dlg, kSetWifi);
    press(*dlg, kSaveConfig);

    // Two messages in this order: first the pull's complaint, asking for an integer, then the
    // save's success. The failed pull does not cancel the save.
    QCOMPARE(catcher.messages.size(), 2);
    QCOMPARE(catcher.messages[0].text, QStringLiteral("请输入一个整数。"));
    QCOMPARE(catcher.messages[1].text, QStringLiteral("Create config.xml Success!"));
    const QByteArray file = fileBytes();
    QVERIFY(file.contains(R"(strFD_DeviceNo="NEW-1")")); // pulled before the port
    QVERIFY(file.contains(R"(usFD_Port="6608")"));       // the member as it was
    QVERIFY(file.contains(R"(strFD_SSID="")"));          // not pulled
}

void TestEditorParamFile::loadPutsEveryValueIntoTheControls()
{
    writeFile(document(
        R"(<stBaseInfo strFD_DeviceNo="D-77" ucFD_TimeZone="5" />)"
        "<stCarInfo strFD_CompanyName=\"ACME\" strFD_LicensePlate=\"\xE7\xB2\xA4Z9&amp;\" />"
        R"(<stCMS ucFD_AddressType="0" uiFD_IP="10.1.2.3" strFD_Domain="x.example" usFD_Port="40000" />)"
        R"(<stLocalEth0 uiFD_LocalIp="10.1.2.50" uiFD_NetMask="255.255.0.0" uiFD_GateWay="abc" strFD_Mac="AA:BB" ucFD_DhcpEnableFlag="0" />)"
        R"(<stNetWorkMode ucFD_NetType="7" ucFD_EnableHR808="0" />)"
        R"(<stWifi ucFD_WorkMode="3" strFD_SSID="yard" strFD_Passwd="yard-pw" ucFD_AuthMode="0" ucFD_CryptType="1" ucFD_DhcpEnableFlag="1" />)"
        R"(<stMobileGNet ucFD_NetType="-1" strFD_Apn="apn2" strFD_PhoneNo="#777" strFD_UserName="u2" strFD_UserPasswd="p2" />)"
        R"(<stOSD ucFD_DeviceNoEnable="1" ucFD_ChnNameEnable="0" ucFD_TimeEnable="2" ucFD_GPSEnable="-1" ucFD_LPlateEnable="0" />)"));
    MessageCatcher catcher;
    auto dlg = openedOn(&terminal12());
    // Taken before the load, so each control not overwritten below is expected to keep its earlier
    // value.
    QMap<int, QString> expected = snapshot(*dlg);
    // A precondition: the file gives ucFD_DhcpEnableFlag="0" for the local network, so the check
    // box staying "on" proves something only if it was on beforehand.
    QCOMPARE(expected[1059], QStringLiteral("on"));

    press(*dlg, kLoadCfg);

    expected[1011] = QStringLiteral("D-77");
    expected[1013] = QString::fromUtf8("\xE7\xB2\xA4Z9&");
    expected[1015] = QStringLiteral("5:5 [24 entries]");
    expected[1018] = QStringLiteral("10.1.2.3");
    // 40000 does not fit the signed 16-bit member, so it comes back as 40000 - 65536.
    expected[1019] = QStringLiteral("-25536");
    expected[1021] = QStringLiteral("10.1.2.50");
    expected[1022] = QStringLiteral("255.255.0.0");
    // The gateway text "abc" is not an address; it ends up as all ones instead of being skipped or
    // left blank.
    expected[1023] = QStringLiteral("255.255.255.255");
    expected[1024] = QStringLiteral("AA:BB");
    // 7 lies outside the four entries, 0 to 3, yet the list shows entry 2. Compare 1036 below,
    // where -1 leaves nothing selected.
    expected[1062] = QStringLiteral("2:3/4G+WIFI [3/4G,WIFI,3/4G+WIFI,Ethernet]");
    expected[1037] = QStringLiteral("off");
    expected[1035] = QStringLiteral("3:AP+Client [UsbWifi,Client,AP,AP+Client]");
    expected[1032] = QStringLiteral("yard");
    expected[1033] = QStringLiteral("yard-pw");
    expected[1028] = QStringLiteral("0:WEP [WEP,WPA-PSK,WPA2-PSK]");
    expected[1030] = QStringLiteral("1:HEX [ASCII,HEX]");
    expected[1031] = QStringLiteral("on");
    expected[1036] = QStringLiteral("-1: [FDD-LTE/WCDMA,EVDO,TDD-LTE/TD-SCDMA,FDD-CTLTE]");
    expected[1038] = QStringLiteral("apn2");
    expected[1039] = QStringLiteral("#777");
    expected[1040] = QStringLiteral("u2");
    expected[1041] = QStringLiteral("p2");
    expected[1056] = QStringLiteral("on");
    expected[1052] = QStringLiteral("off");
    // On-screen flags are not a plain zero test: the time flag's 2 shows as on, while the GPS
    // flag's -1 shows as off.
    expected[1055] = QStringLiteral("on");
    expected[1054] = QStringLiteral("off");
    expected[1053] = QStringLiteral("off");
    // 1059 (LocalNet DHCP), 1065 (domain) and 1066 (address type) keep what they showed.
    const QMap<int, QString> after = snapshot(*dlg);
    // Compared one control at a time with its id in both strings, so a failure names the control.
    for (int id : kFieldControls)
        QCOMPARE(QStringLiteral("%1: %2").arg(id).arg(after[id]),
                 QStringLiteral("%1: %2").arg(id).arg(expected[id]));
    QVERIFY(catcher.messages.isEmpty());
    // The member behind the port is checked too, since the screen alone would not show that the
    // load had stored it.
    QCOMPARE(dlg->editor().m_nPort, qint16(-25536));
}

void TestEditorParamFile::loadRunsNoSelectionHandler()
{
    // Chosen by a user, work mode "AP" would load the record's access-point set,
    // a cellular type would fill in dial-up defaults, and "WEP" would rebuild the
    // cipher list. Chosen by a load, none of that happens.
    writeFile(document(R"(<stWifi ucFD_WorkMode="2" ucFD_AuthMode="0" /><stMobileGNet ucFD_NetType="0" />)"));
    MessageCatcher catcher;
    auto dlg = openedOn(&terminal12());
    QMap<int, QString> expected = snapshot(*dlg);

    press(*dlg, kLoadCfg);

    // Only the three selections named in the file may differ from the earlier snapshot.
    expected[1035] = QStringLiteral("2:AP [UsbWifi,Client,AP,AP+Client]");
    expected[1028] = QStringLiteral("0:WEP [WEP,WPA-PSK,WPA2-PSK]");
    expected[1036] = QStringLiteral("0:FDD-LTE/WCDMA [FDD-LTE/WCDMA,EVDO,TDD-LTE/TD-SCDMA,FDD-CTLTE]");
    QCOMPARE(snapshot(*dlg), expected);
    QCOMPARE(shown(*dlg, 1032), QStringLiteral("station"));
    // The file names WEP but gives no ucFD_CryptType, and the list stays as it was. In
    // loadPutsEveryValueIntoTheControls the same WEP value comes with a cipher, and there the list
    // becomes ASCII and HEX.
    QCOMPARE(shown(*dlg, 1030), QStringLiteral("1:AES [TKIP,AES]"));
}

void TestEditorParamFile::loadRebuildsTheCipherListTheSameEachTime()
{
    writeFile(document(R"(<stWifi ucFD_AuthMode="2" ucFD_CryptType="1" />)"));
    MessageCatcher catcher;
    auto dlg = openedOn(nullptr);
    // Starts from a list that does not belong to WPA2, with an extra entry. A load that appended
    // instead of replacing would leave these behind, and the second load below would then double
    // the entries.
    dlg->controlAs<QComboBox>(1030)->clear();
    dlg->controlAs<QComboBox>(1030)->addItems({QStringLiteral("ASCII"), QStringLiteral("HEX"), QStringLiteral("junk")});
    press(*dlg, kLoadCfg);
    QCOMPARE(shown(*dlg, 1028), QStringLiteral("2:WPA2-PSK [WEP,WPA-PSK,WPA2-PSK]"));
    QCOMPARE(shown(*dlg, 1030), QStringLiteral("1:AES [TKIP,AES]"));
    press(*dlg, kLoadCfg);
    QCOMPARE(shown(*dlg, 1030), QStringLiteral("1:AES [TKIP,AES]"));
}

void TestEditorParamFile::loadWithUnknownAuthenticationLeavesTheCipherList()
{
    writeFile(document(R"(<stWifi ucFD_AuthMode="5" ucFD_CryptType="0" />)"));
    MessageCatcher catcher;
    auto dlg = openedOn(&terminal12());
    press(*dlg, kLoadCfg);
    // 5 matches none of the three entries, so nothing is selected. The cipher keeps AES although
    // the file asks for 0: without a known authentication that number is not applied.
    QCOMPARE(shown(*dlg, 1028), QStringLiteral("-1: [WEP,WPA-PSK,WPA2-PSK]"));
    QCOMPARE(shown(*dlg, 1030), QStringLiteral("1:AES [TKIP,AES]"));
}

void TestEditorParamFile::loadOfAnUnknownSectionOnlyRepushesTheMembers()
{
    writeFile(document(R"(<stPtt strFD_DeviceNo="9" />)"));
    MessageCatcher catcher;
    auto dlg = openedOn(&terminal12());
    // Taken before the typing, so equality after the load means the typed text was replaced.
    // loadFailures takes its snapshot after the typing to prove the opposite.
    const QMap<int, QString> before = snapshot(*dlg);
    type(*dlg, 1011, QStringLiteral("typed, not pulled"));

    press(*dlg, kLoadCfg);

    QVERIFY(catcher.messages.isEmpty());
    QCOMPARE(snapshot(*dlg), before); // the typed text gave way to the member
}

void TestEditorParamFile::loadStagesNothing()
{
    writeFile(
        document(R"(<stBaseInfo strFD_DeviceNo="5" /><stCMS usFD_Port="1" /><stOSD ucFD_GPSEnable="1" />)"));
    MessageCatcher catcher;
    auto dlg = openedOn(nullptr);
    press(*dlg, kLoadCfg);
    QVERIFY(!dlg->editor().m_bStageBase && !dlg->editor().m_bStageCms && !dlg->editor().m_bStageOsd);
    for (int button : kSetButtons)
        QVERIFY(dlg->control(button)->isEnabled());
    QVERIFY(dlg->editor().m_bOffline);

    // Saving straight after a load writes no sections, and the file just loaded is replaced by the
    // empty root. Loaded values reach a file only once their Set buttons are pressed.
    press(*dlg, kSaveConfig);
    QCOMPARE(fileBytes(), kEmptyRoot);
}

void TestEditorParamFile::loadFailures_data()
{
    QTest::addColumn<DirectorySetup>("setup");
    QTest::addColumn<QString>("message");

    // The bytes are captured by value because the setup runs later, when loadFailures fetches the
    // row and this function has long returned.
    const auto file = [](const QByteArray& bytes) {
        return DirectorySetup([bytes](const QDir&) { writeFile(bytes); });
    };
    QTest::newRow("missing") << DirectorySetup([](const QDir&) {})
                             << QStringLiteral("Open File[config.xml] Error!");
    QTest::newRow("empty") << file(QByteArray()) << QStringLiteral("Read File Size Error!");
    QTest::newRow("directory") << DirectorySetup([](const QDir& dir) {
        QVERIFY(dir.mkdir(QStringLiteral("config.xml")));
    }) << QStringLiteral("Read Find Error!");
    // Ties the two buttons together: the file that a save writes with nothing staged is well
    // formed and has the right root, but a load refuses it because it contains no section.
    QTest::newRow("saved with nothing staged") << file(kEmptyRoot) << QStringLiteral("File Format Error!");
    QTest::newRow("other root") << file(R"(<Other><stCMS usFD_Port="1"/></Other>)")
                                << QStringLiteral("File Format Error!");
    QTest::newRow("not xml") << file("port=1") << QStringLiteral("File Format Error!");
    // A valid port setting comes first here and in the next row. Were a load to apply sections
    // before rejecting the document, the port would change to 1 and the checks in loadFailures
    // would catch it.
    QTest::newRow("nested too deep") << file("<VariCfgSec><stCMS usFD_Port=\"1\"/>" +
                                             QByteArray("<a>").repeated(100000) + "</VariCfgSec>")
                                     << QStringLiteral("File Format Error!");
    // The padding alone is 1 MiB, so the markup around it takes the file over that size. The
    // document is otherwise well formed, which leaves its size as the reason for the refusal.
    QTest::newRow("larger than 1 MiB") << file("<VariCfgSec><stCMS usFD_Port=\"1\"/><!--" +
                                               QByteArray(1024 * 1024, 'x') + "--></VariCfgSec>")
                                       << QStringLiteral("File Format Error!");
}

void TestEditorParamFile::loadFailures()
{
    QFETCH(DirectorySetup, setup);
    QFETCH(QString, message);
    // Runs inside the fresh directory made by init(), which is called for each row, so a directory
    // named config.xml from one row cannot disturb the next.
    setup(QDir::current());

    MessageCatcher catcher;
    auto dlg = openedOn(&terminal12());
    // Typing that a final push would overwrite: a failed load pushes nothing.
    type(*dlg, 1011, QStringLiteral("typed, not pulled"));
    // Taken after the typing, so the later comparison requires the typed text to survive.
    const QMap<int, QString> before = snapshot(*dlg);
    const QString portMember = QString::number(dlg->editor().m_nPort);

    press(*dlg, kLoadCfg);

    QCOMPARE(catcher.messages.size(), 1);
    QCOMPARE(catcher.messages[0].text, message);
    QCOMPARE(catcher.messages[0].owner, dlg.get());
    QCOMPARE(snapshot(*dlg), before);
    QCOMPARE(QString::number(dlg->editor().m_nPort), portMember);
    // The member still holds the record's number while the control shows the typed text, so the
    // failed load neither pushed nor pulled.
    QCOMPARE(QString::fromStdString(dlg->editor().m_strDevNo), QStringLiteral("DEV-0012"));
}

void TestEditorParamFile::savedFileLoadsBackIntoAnotherEditor()
{
    MessageCatcher catcher;
    auto offline = openedOn(nullptr);
    fillEverything(*offline);
    for (int button : kSetButtons)
        press(*offline, button);
    press(*offline, kSaveConfig);

    // The second editor starts from a terminal's record, not from the values that were saved, so a
    // match must come from the file.
    auto online = openedOn(&terminal12());
    press(*online, kLoadCfg);

    // The expected state is the first editor's screen, corrected below for the values that a save
    // or load does not carry over unchanged.
    QMap<int, QString> expected = snapshot(*offline);
    const QMap<int, QString> loaded = snapshot(*online);
    expected[1019] = QStringLiteral("-25536");  // 40000 typed, kept as its 16 bits
    expected[1023] = QStringLiteral("0.0.0.0"); // blank on screen, saved as zeros
    for (int id : {1059, 1065, 1066})           // never taken from a file
        expected[id] = loaded[id];
    QCOMPARE(loaded, expected);
    QCOMPARE(catcher.messages.size(), 1); // the save's success only
}

void TestEditorParamFile::longChinesePlateSavesAsWholeCharacters()
{
    MessageCatcher catcher;
    const QString plate = QString::fromUtf8("粤一二三四五六七八九十"); // 11 characters, 33 bytes
    auto offline = openedOn(nullptr);
    // Each of these characters takes three bytes in UTF-8, so ten fill 30 bytes; a cut at byte 31
    // or 32 would leave a fragment of the eleventh.
    type(*offline, 1013, plate);
    press(*offline, kSetBase);
    press(*offline, kSaveConfig);

    // The file is UTF-8 throughout, and loads back as the plate's first ten characters.
    const QByteArray file = fileBytes();
    // Decoding turns malformed bytes into replacement characters, which encode differently, so the
    // round trip gives the same bytes only if no character was cut in half.
    QCOMPARE(QString::fromUtf8(file).toUtf8(), file);
    auto online = openedOn(&terminal12());
    press(*online, kLoadCfg);
    QCOMPARE(shown(*online, 1013), plate.left(10));
    QVERIFY(!shown(*online, 1013).contains(QChar::ReplacementCharacter));
}

// Supplies main() with the application object that the widgets need. The include below is required
// because a class with Q_OBJECT is defined in this source file, not in a header.
QTEST_MAIN(TestEditorParamFile)
#include "test_editor_paramfile.moc"
