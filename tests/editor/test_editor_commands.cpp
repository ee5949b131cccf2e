// The editor's commands as the device library sees them: the bytes of every
// record the seven "Set" buttons, "Sync Time", "Reset All" and the console hand
// over, offline staging, and the CMS address memory ("SAVE", "GET").
#include "command_records.h"
#include "config_dev_dlg.h"
#include "dialog_templates.h"
#include "editor_logic.h"
#include "editor_test_support.h"
#include "history.h"
#include "ip_address_edit.h"
#include "sdk_calls.h"
#include "status_line.h"
#include "value_forms.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

using editor_test::MessageCatcher;
using editor_test::sampleRecord;
using editor_test::shown;

using EditorSetup = std::function<void(CConfigDevDlg&)>;
// Lets a row carry its setup as a function: QTest::addColumn and QFETCH work only with types known
// to Qt's metatype system. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(EditorSetup)

namespace {

// The request expected when the console text is left as the editor opened it. sendDefaultQuery
// compares it byte for byte.
const QByteArray kDeviceQuery = "<VariCfgSec Action=\"DEVICE_QUERY\"><stVersion></VariCfgSec>";

// Control ids of the "Set" buttons in the dialog template, as press() needs them.
constexpr int kSetBase = 1016, kSetCms = 1020, kSetEth0 = 1025, kSetWifi = 1034, kSetMobile = 1042,
              kSetOsd = 1050, kSetNetMode = 1063;
// The first three reach a terminal and are disabled in an offline editor. "Clear", "SAVE" and
// "GET" work on the dialog or on process memory and stay enabled.
constexpr int kResetAll = 1064, kSyncTime = 1067, kSend = 1071, kClear = 1072, kSaveCms = 1043,
              kGetCms = 1044;
// The order is part of the offline tests: a button's position here is the index of its flag in
// stagedFlags(), so both lists must change together.
const int kSetButtons[] = {kSetBase, kSetCms, kSetEth0, kSetWifi, kSetMobile, kSetOsd, kSetNetMode};

// Gives the number of bytes to copy behind the untyped pParam pointer. A type not listed yields 0,
// so its payload is recorded as empty even when the pointer is not null.
int payloadSize(int type)
{
    switch (type) {
    case CFG_BASE_INFO:
        return sizeof(BaseInfoParam);
    case CFG_CMS:
        return sizeof(CmsParam);
    case CFG_LOCAL_ETH0:
        return sizeof(LocalEthParam);
    case CFG_WIFI:
        return sizeof(WifiParam);
    case CFG_MOBILE_NET:
        return sizeof(MobileNetParam);
    case CFG_OSD:
        return sizeof(OsdParam);
    case CFG_NET_MODE:
        return sizeof(NetModeParam);
    case CFG_SYNC_TIME:
        return sizeof(SyncTimeParam);
    default:
        return 0;
    }
}

// Stands in for the library while alive: remembers every header and a copy of
// its payload (the editor's block is gone once the call returns), and answers
// custom commands with a scripted result and reply.
class FakeSdk {
public:
    // One configDevice call. payloadNull is kept apart from payload because an empty array alone
    // cannot tell a null pointer from a type that payloadSize() does not know.
    struct ConfigCall {
        std::int32_t iNo;
        std::int32_t type;
        bool payloadNull;
        QByteArray payload;
    };
    struct CustomCall {
        std::int32_t iNo;
        QByteArray requestArea; // all 20480 bytes
        // Taken before the scripted reply is copied in, so it tells whether the editor handed over
        // a cleared reply area and not one still holding an earlier answer.
        bool replyAreaZero;
    };

    // Saves the whole call table first and then replaces three entries. The two recording lambdas
    // hold this object's address, so they may be called only while it is alive.
    FakeSdk() : m_saved(vyr::sdkCalls())
    {
        // A second argument other than zero only logs a warning; it does not fail the test.
        vyr::sdkCalls().configDevice = [this](DevConfigCmd* cmd, int reserved) {
            if (reserved != 0)
                qWarning("second argument %d", reserved);
            // Null is a legal value here: "Reset All" sends a header without a payload, and the
            // conditional below then avoids reading through the pointer.
            const char* p = static_cast<const char*>(cmd->pParam);
            configCalls.push_back({cmd->iNo, cmd->iCmdType, p == nullptr,
                                   p ? QByteArray(p, payloadSize(cmd->iCmdType)) : QByteArray()});
            return configResult;
        };
        // Terminal 12 answers at 127.0.1.12; no other number is known.
        vyr::sdkCalls().deviceAddress = [](std::int32_t number, char* text, int size) {
            if (number != 12)
                return int(KORV_ERR_UNKNOWN_DEVICE);
            // snprintf cuts the text to the caller's buffer and ends it with a zero whenever size
            // is above 0.
            std::snprintf(text, std::size_t(size), "127.0.1.12");
            return int(KORV_OK);
        };
        vyr::sdkCalls().customDevice = [this](DevCustomCmd* cmd, int) {
            // Copies the reply area as it arrives. The memcpy below overwrites it, so this must
            // come first for replyAreaZero to mean anything.
            const QByteArray reply(cmd->szReply, sizeof cmd->szReply);
            customCalls.push_back({cmd->iNo, QByteArray(cmd->szRequest, sizeof cmd->szRequest),
                                   reply.count('\0') == reply.size()});
            // A failing result leaves the reply area untouched, so a scripted reply never reaches
            // the editor with it. On success the copy is cut to the area and adds no terminator; a
            // shorter reply is ended by the zeros the editor put there.
            if (customResult == 0)
                std::memcpy(cmd->szReply, customReply.constData(),
                            std::min<std::size_t>(customReply.size(), sizeof cmd->szReply));
            return customResult;
        };
    }
    // Puts the earlier table back, which also drops the lambdas that point to this object. If two
    // of these were alive at once, they would have to end in reverse order.
    ~FakeSdk() { vyr::sdkCalls() = m_saved; }
    // A copy would leave the lambdas pointing to the first object, and both destructors would
    // write the table back.
    FakeSdk(const FakeSdk&) = delete;
    FakeSdk& operator=(const FakeSdk&) = delete;

    std::vector<ConfigCall> configCalls;
    std::vector<CustomCall> customCalls;
    // Results the next calls return; 0 is success. They are read at call time, so a test can
    // change them between two presses.
    int customResult = 0;
    int configResult = 0;
    QByteArray customReply;

private:
    // Initialised before the constructor body runs, so it holds the table as it was before any
    // entry was replaced.
    vyr::SdkCalls m_saved;
};

// The expected image of a payload: all zero, then fields at their offsets.
struct Image {
    QByteArray bytes;
    // Starting from zeros makes each comparison cover the gaps too: bytes after a text and fields
    // a test leaves out must arrive as zero.
    explicit Image(int size) : bytes(size, '\0') {}
    // Overwrites as many bytes as the text has and writes no terminator, relying on the zero
    // already behind it. The text has to fit inside the image, or the array would no longer have
    // the payload's size.
    Image& text(int at, const QByteArray& t)
    {
        bytes.replace(at, t.size(), t);
        return *this;
    }
    Image& u8(int at, quint8 v)
    {
        bytes[at] = char(v);
        return *this;
    }
    // Low byte first, whatever the host's byte order: 8080 is 0x1F90, so offset 100 gets 0x90 and
    // offset 101 gets 0x1F.
    Image& u16(int at, quint16 v) { return u8(at, v & 0xFF).u8(at + 1, v >> 8); }
    // Low half first, so 5 at offset 20 becomes 05 00 00 00.
    Image& u32(int at, quint32 v) { return u16(at, v & 0xFFFF).u16(at + 2, v >> 16); }
    // Lets a chain of setters end as a QByteArray. Rows still spell out the conversion, because
    // the operator that fills a data row takes the type it is given and would see an Image.
    operator QByteArray() const { return bytes; }
};

// Opens an editor on a record, or offline when the pointer is null. The source is set before
// OnInitDialog runs. The window is not shown, so a test that needs focus, keys or a popup calls
// show() and waits. Tests passing their own record declare it before the dialog, so it outlives
// the editor.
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

void press(CConfigDevDlg& dlg, int id)
{
    // click() needs no visible window and does nothing on a disabled button. The offline tests use
    // that to show that a second press has no effect.
    dlg.controlAs<QPushButton>(id)->click();
}

// Typing: the text goes into the control only; a handler's pull takes it up.
void type(CConfigDevDlg& dlg, int id, const QString& text)
{
    // The console box is a plain text edit and the other typed fields are line edits, so the
    // control's own class picks the branch. The text is set in one go without key events; tests of
    // what the keyboard may enter use QTest::keyClicks instead.
    if (auto* box = dlg.controlAs<QPlainTextEdit>(id))
        box->setPlainText(text);
    else
        edit(dlg, id)->setText(text);
}

quint32 address(const char* dotted)
{
    return vyr::hostAddressFromText(dotted);
}

std::time_t localTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 2017 and March become 117 and 2.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // Minus one lets mktime find out whether daylight saving applies. A fixed value could shift
    // the hour in some time zones, and the text expected from "Sync Time" would no longer match.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// A terminal record whose values differ from everything the tests type.
const DevInfo& terminal12()
{
    // Built once and shared by all tests, hence const. A test that needs another port or number
    // copies the record and changes the copy before opening the editor.
    static const DevInfo info = sampleRecord();
    return info;
}

} // namespace

// Qt Test runs these private slots as tests, calls init() before each test and each data row, and
// takes the rows for a slot from the one with the same name plus "_data".
class TestEditorCommands : public QObject {
    Q_OBJECT

private slots:
    void init();

    void sectionRecords_data();
    void sectionRecords();
    void sameSetTwiceSendsTheSameRecordTwice();
    void deviceNumberIsTheNumberTextReadAsDecimal();
    void overLongDeviceIdOrPlateIsRefused_data();
    void overLongDeviceIdOrPlateIsRefused();
    void failedPullStillSendsWithThePreviousValues();
    void portTakesDigitsOnly_data();
    void portTakesDigitsOnly();
    void passwordEditKeepsTheValue_data();
    void passwordEditKeepsTheValue();
    void typedListTextIsNoChoice_data();
    void typedListTextIsNoChoice();
    void popupChoiceStillReacts_data();
    void popupChoiceStillReacts();

    void offlineSetStagesOnlyItsSection_data();
    void offlineSetStagesOnlyItsSection();
    void offlineSevenSetsStageSeven();
    void offlineTerminalCommandsReachNothing();

    void syncTimeSendsLocalTimeWithoutPull();
    void resetAllSendsBareHeader();
    void sendDefaultQuery();
    void sendCutsLongRequest();
    void sendReplaceOnlyOnSuccess();
    void sendTextsAreLocal8Bit();
    void sendWithAFailingPullKeepsTheTypedRequest();
    void clearEmptiesConsoleAndDropsUnappliedTyping();

    void statusLineTellsTheOutcome_data();
    void statusLineTellsTheOutcome();
    void windowCommandsGoToTheHistoryWithoutSecrets();

    void getBeforeSave();
    void saveInOneEditorGetInAnother();

    void anyQtDialogOfTheTemplateRunsTheSameEditor();
};

void TestEditorCommands::windowCommandsGoToTheHistoryWithoutSecrets()
{
    // ctest names the test's own history; a run by hand gets one in a fresh folder.
    if (qEnvironmentVariableIsEmpty("VYR_HISTORY_DB"))
        QSKIP("VYR_HISTORY_DB is not set: the test does not write the user's history");
    // The database may already hold entries, so the test notes the count first and afterwards
    // looks only at what was added.
    vyr::fleet::History history(vyr::fleet::History::defaultPath());
    std::string error;
    const auto before = history.read({}, error);
    QVERIFY2(before, error.c_str());

    FakeSdk sdk;
    sdk.customReply = "<ok/>";
    auto dlg = openedOn(&terminal12());
    type(*dlg, 1033, QStringLiteral("TypedSecret9")); // the Wi-Fi password
    press(*dlg, kSetWifi);
    press(*dlg, kSetCms);
    press(*dlg, kResetAll);
    // Here the password sits inside free console text, not in a field of its own, so this checks
    // that the history leaves it out on this path as well.
    type(*dlg, 1068, QStringLiteral(R"(<VariCfgSec><stWifi strFD_Passwd="ConsoleSecret" /></VariCfgSec>)"));
    press(*dlg, kSend);
    // Wi-Fi, CMS and reset go through configDevice. The console request goes through customDevice,
    // which is why the history below grows by four and not three.
    QCOMPARE(sdk.configCalls.size(), std::size_t(3));

    const auto after = history.read({}, error);
    QVERIFY2(after, error.c_str());
    QCOMPARE(after->size(), before->size() + 4);
    QStringList commands;
    // Starting at the old count relies on read() returning the oldest entries first.
    for (std::size_t i = before->size(); i < after->size(); ++i) {
        const vyr::fleet::HistoryEntry& e = (*after)[i];
        commands << QString::fromStdString(e.command);
        QCOMPARE(QString::fromStdString(e.origin), QStringLiteral("window"));
        QCOMPARE(QString::fromStdString(e.outcome), QStringLiteral("acknowledged"));
        QCOMPARE(QString::fromStdString(e.deviceNo), QString::fromLocal8Bit(terminal12().stBase.szDeviceNo));
        // Every field is searched for both secrets, whichever command wrote it. On failure only
        // the field's name is printed.
        for (const auto& [name, value] : e.fields) {
            QVERIFY2(value.find("TypedSecret9") == std::string::npos, name.c_str());
            QVERIFY2(value.find("ConsoleSecret") == std::string::npos, name.c_str());
        }
    }
    // The entries stand in the order of the presses.
    QCOMPARE(commands, (QStringList{QStringLiteral("wifi"), QStringLiteral("cms"), QStringLiteral("reset"),
                                    QStringLiteral("custom")}));
}

void TestEditorCommands::init()
{
    // The saved CMS address and port are globals shared by all editors in the process. Without
    // this reset, a "SAVE" in one test would show up in getBeforeSave.
    g_strCmsAddress.clear();
    g_usCmsPort = 0;
    // syncTimeSendsLocalTimeWithoutPull puts a fixed clock here and does not take it back, so the
    // real one is restored before each test.
    vyr::syncTimeClock() = [] { return std::time(nullptr); };
}

// Each row gives a function that fills the controls, the button to press, and the type and exact
// payload expected. Values follow the order of the addColumn calls. Offsets in the images count
// from the start of the payload.
void TestEditorCommands::sectionRecords_data()
{
    QTest::addColumn<EditorSetup>("setup");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("payload");

    // The literal is split because a hex escape takes in as many hex digits as follow, and
    // "A99999" consists of nothing else. The bytes are UTF-8, so the row expects the system's
    // 8-bit encoding to be UTF-8.
    const QByteArray plate = "\xE7\xB2\xA4"
                             "A99999"; // 粤A99999 in the system's 8-bit encoding
    QTest::newRow("base") << EditorSetup([](CConfigDevDlg& d) {
        type(d, 1011, QStringLiteral("DEV-77"));
        type(d, 1013,
             QString::fromUtf8("\xE7\xB2\xA4"
                               "A99999"));
        d.controlAs<QComboBox>(1015)->setCurrentIndex(5);
    }) << kSetBase << int(CFG_BASE_INFO)
                          << QByteArray(Image(56).text(0, "DEV-77").u32(20, 5).text(24, plate));
    // No selection is index -1, which the 32-bit time zone field carries as FF FF FF FF. The
    // emptied texts must come out as zeros and not as the record's old values.
    QTest::newRow("base, no time zone") << EditorSetup([](CConfigDevDlg& d) {
        type(d, 1011, QString());
        type(d, 1013, QString());
        d.controlAs<QComboBox>(1015)->setCurrentIndex(-1);
    }) << kSetBase << int(CFG_BASE_INFO) << QByteArray(Image(56).u32(20, 0xFFFFFFFF));

    // The type's index 0 leaves the first four bytes zero. The address starts at 4, the domain at
    // 36 and the port at 100.
    QTest::newRow("cms") << EditorSetup([](CConfigDevDlg& d) {
        d.controlAs<QComboBox>(1066)->setCurrentIndex(0);
        d.controlAs<vyr::IpAddressEdit>(1018)->setAddress(address("10.1.2.3"));
        type(d, 1065, QStringLiteral("cms.example"));
        type(d, 1019, QStringLiteral("8080"));
    }) << kSetCms << int(CFG_CMS)
                         << QByteArray(Image(104).text(4, "10.1.2.3").text(36, "cms.example").u16(100, 8080));
    QTest::newRow("cms, DOMAIN, blank address, port 40000")
        << EditorSetup([](CConfigDevDlg& d) {
               d.controlAs<QComboBox>(1066)->setCurrentIndex(1);
               d.controlAs<vyr::IpAddressEdit>(1018)->clearAddress();
               type(d, 1065, QStringLiteral("cms.example"));
               type(d, 1019, QStringLiteral("40000"));
           })
        << kSetCms << int(CFG_CMS)
        << QByteArray(
               Image(104).u32(0, 1).text(4, "0.0.0.0").text(36, "cms.example").u8(100, 0x40).u8(101, 0x9C));
    // The domain field runs from 36 to 99, which is 64 bytes with its terminator. Of 64 typed
    // characters 63 are sent and the last byte stays zero.
    QTest::newRow("cms, no type, port 65535, 64-char domain") << EditorSetup([](CConfigDevDlg& d) {
        d.controlAs<QComboBox>(1066)->setCurrentIndex(-1);
        d.controlAs<vyr::IpAddressEdit>(1018)->setAddress(address("127.0.0.1"));
        type(d, 1065, QString(64, QLatin1Char('d')));
        type(d, 1019, QStringLiteral("65535"));
    }) << kSetCms << int(CFG_CMS)
                                                              << QByteArray(Image(104)
                                                                                .u32(0, 0xFFFFFFFF)
                                                                                .text(4, "127.0.0.1")
                                                                                .text(36, QByteArray(63, 'd'))
                                                                                .u16(100, 0xFFFF));

    // The MAC text starts at 73 in a payload of 97 bytes, leaving 24 with the terminator. The 30
    // characters are cut to the first 23 without a prompt, unlike an over-long device ID or plate,
    // which is refused.
    QTest::newRow("local ethernet, 30-char MAC") << EditorSetup([](CConfigDevDlg& d) {
        d.checkBox(1059)->setChecked(true);
        d.controlAs<vyr::IpAddressEdit>(1021)->setAddress(address("192.168.1.10"));
        d.controlAs<vyr::IpAddressEdit>(1022)->setAddress(address("255.255.255.0"));
        d.controlAs<vyr::IpAddressEdit>(1023)->clearAddress();
        type(d, 1024, QStringLiteral("0123456789abcdefghijABCDEFGHIJ"));
    }) << kSetEth0 << int(CFG_LOCAL_ETH0)
                                                 << QByteArray(Image(97)
                                                                   .u8(0, 1)
                                                                   .text(1, "192.168.1.10")
                                                                   .text(25, "255.255.255.0")
                                                                   .text(49, "0.0.0.0")
                                                                   .text(73, "0123456789abcdefghijABC"));

    QTest::newRow("wifi")
        << EditorSetup([](CConfigDevDlg& d) {
               d.controlAs<QComboBox>(1035)->setCurrentIndex(3);
               d.controlAs<QComboBox>(1028)->setCurrentIndex(0);
               // Rebuilds the cipher list for the chosen authentication mode. It has to run before
               // the next line, where index 1 must mean an entry of the new list.
               d.editor().OnCbnSelchangeAuthMode(); // ASCII, HEX
               d.controlAs<QComboBox>(1030)->setCurrentIndex(1);
               d.checkBox(1031)->setChecked(true);
               type(d, 1032, QStringLiteral("fleet-net"));
               type(d, 1033, QStringLiteral("s3cret"));
           })
        << kSetWifi << int(CFG_WIFI)
        << QByteArray(Image(168).u8(4, 3).u8(5, 0).u8(6, 1).u8(7, 1).text(8, "fleet-net").text(40, "s3cret"));
    // These three indexes are one byte wide, so -1 becomes 0xFF in each. The unticked box and the
    // empty texts remain zero.
    QTest::newRow("wifi, nothing chosen") << EditorSetup([](CConfigDevDlg& d) {
        d.controlAs<QComboBox>(1035)->setCurrentIndex(-1);
        d.controlAs<QComboBox>(1028)->setCurrentIndex(-1);
        d.controlAs<QComboBox>(1030)->setCurrentIndex(-1);
        d.checkBox(1031)->setChecked(false);
        type(d, 1032, QString());
        type(d, 1033, QString());
    }) << kSetWifi << int(CFG_WIFI) << QByteArray(Image(168).u8(4, 0xFF).u8(5, 0xFF).u8(6, 0xFF));

    QTest::newRow("3g/4g")
        << EditorSetup([](CConfigDevDlg& d) {
               d.controlAs<QComboBox>(1036)->setCurrentIndex(2);
               type(d, 1038, QStringLiteral("cmnet"));
               type(d, 1039, QStringLiteral("*99***1#"));
               type(d, 1040, QStringLiteral("user"));
               type(d, 1041, QStringLiteral("pass"));
           })
        << kSetMobile << int(CFG_MOBILE_NET)
        << QByteArray(
               Image(129).u8(0, 2).text(1, "cmnet").text(33, "*99***1#").text(57, "user").text(93, "pass"));
    // Emptying the four texts matters: the record fills them on opening, and what the editor shows
    // is what it sends.
    QTest::newRow("3g/4g, no type") << EditorSetup([](CConfigDevDlg& d) {
        d.controlAs<QComboBox>(1036)->setCurrentIndex(-1);
        for (int id : {1038, 1039, 1040, 1041})
            type(d, id, QString());
    }) << kSetMobile << int(CFG_MOBILE_NET)
                                    << QByteArray(Image(129).u8(0, 0xFF));

    // One overlay box ticked at a time, so any two swapped fields show.
    const std::pair<int, int> osdOrder[] = {{1056, 0}, {1052, 1}, {1055, 2}, {1054, 3}, {1053, 4}};
    // The boxes' ids do not follow the order of the bytes: 1056 goes to byte 0, while 1052 goes to
    // byte 1 and 1053 to byte 4.
    for (auto [box, offset] : osdOrder) {
        // box is captured by value because the function runs later, in sectionRecords, when this
        // loop is over.
        QTest::addRow("osd, only %d", box) << EditorSetup([box](CConfigDevDlg& d) {
            // The other four are cleared explicitly, since the record may have ticked some of
            // them.
            for (int id : {1052, 1053, 1054, 1055, 1056})
                d.checkBox(id)->setChecked(id == box);
        }) << kSetOsd << int(CFG_OSD) << QByteArray(Image(5).u8(offset, 1));
    }

    // The length 5 is passed because the literal contains zeros; without it the array would end
    // after the first byte.
    QTest::newRow("net mode, Ethernet and 808") << EditorSetup([](CConfigDevDlg& d) {
        d.controlAs<QComboBox>(1062)->setCurrentIndex(3);
        d.checkBox(1037)->setChecked(true);
    }) << kSetNetMode << int(CFG_NET_MODE) << QByteArray("\x03\x00\x00\x00\x01", 5);
    // Here -1 fills only the first byte, FF 00 00 00, unlike the time zone and the CMS type, where
    // it fills all four.
    QTest::newRow("net mode, nothing chosen") << EditorSetup([](CConfigDevDlg& d) {
        d.controlAs<QComboBox>(1062)->setCurrentIndex(-1);
        d.checkBox(1037)->setChecked(false);
    }) << kSetNetMode << int(CFG_NET_MODE) << QByteArray("\xFF\x00\x00\x00\x00", 5);
}

void TestEditorCommands::sectionRecords()
{
    QFETCH(EditorSetup, setup);
    QFETCH(int, button);
    QFETCH(int, type);
    QFETCH(QByteArray, payload);

    FakeSdk sdk;
    MessageCatcher catcher;
    auto dlg = openedOn(&terminal12());
    setup(*dlg);
    press(*dlg, button);

    QCOMPARE(sdk.configCalls.size(), std::size_t(1));
    const FakeSdk::ConfigCall& call = sdk.configCalls.front();
    QCOMPARE(call.iNo, 12);
    QCOMPARE(call.type, type);
    QVERIFY(!call.payloadNull);
    // Compared as spaced hex so that a mismatch prints readable bytes.
    QCOMPARE(call.payload.toHex(' '), payload.toHex(' '));
    QVERIFY(catcher.messages.isEmpty());
    // On a terminal a "Set" can be repeated at once. Only an offline editor disables the button
    // after use.
    QVERIFY(dlg->control(button)->isEnabled());
    QVERIFY(sdk.customCalls.empty());
}

void TestEditorCommands::sameSetTwiceSendsTheSameRecordTwice()
{
    FakeSdk sdk;
    auto dlg = openedOn(&terminal12());
    press(*dlg, kSetWifi);
    press(*dlg, kSetWifi);
    // The first "Set" must leave controls and members as they were, or the second payload would
    // differ.
    QCOMPARE(sdk.configCalls.size(), std::size_t(2));
    QCOMPARE(sdk.configCalls[0].payload, sdk.configCalls[1].payload);
    // The record's station set, as the editor shows it; its presence flag is never sent.
    QCOMPARE(
        sdk.configCalls[0].payload.toHex(' '),
        QByteArray(Image(168).u8(4, 1).u8(5, 2).u8(6, 1).u8(7, 0).text(8, "station").text(40, "station-pw"))
            .toHex(' '));
}

void TestEditorCommands::deviceNumberIsTheNumberTextReadAsDecimal()
{
    FakeSdk sdk;
    auto dlg = openedOn(&terminal12());
    // Leading digits count and the rest is dropped, so "12abc" gives 12. A leading blank is
    // skipped, so " 7" gives 7. With no digits at the start, as in "" and "x9", the number is 0,
    // and the command is still sent.
    for (const char* text : {"12abc", "", " 7", "x9"}) {
        dlg->editor().m_strNo = text;
        // Pushes the text into the label. "Set" pulls the controls first, so without this step the
        // pull would put the old number back into the member.
        dlg->UpdateData(false);
        press(*dlg, kSetOsd);
    }
    QCOMPARE(sdk.configCalls.size(), std::size_t(4));
    QCOMPARE(sdk.configCalls[0].iNo, 12);
    QCOMPARE(sdk.configCalls[1].iNo, 0);
    QCOMPARE(sdk.configCalls[2].iNo, 7);
    QCOMPARE(sdk.configCalls[3].iNo, 0);
}

void TestEditorCommands::overLongDeviceIdOrPlateIsRefused_data()
{
    QTest::addColumn<QString>("deviceNo");
    QTest::addColumn<QString>("plate");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("limitNamed");
    QTest::addColumn<int>("focused");

    const QString cjk = QString::fromUtf8("\xE7\xB2\xA4"); // three bytes in the 8-bit encoding
    // 19 and 31 bytes fill the fields of 20 and 32 bytes and leave one byte each for the
    // terminator, so this pair is the longest that is sent.
    QTest::newRow("both at their limit")
        << QString(19, QLatin1Char('7')) << QString(31, QLatin1Char('P')) << true << QString() << 0;
    QTest::newRow("device ID of 20") << QString(20, QLatin1Char('7')) << QStringLiteral("A1") << false
                                     << QStringLiteral("19 bytes") << 1011;
    QTest::newRow("plate of 32") << QStringLiteral("1") << QString(32, QLatin1Char('P')) << false
                                 << QStringLiteral("31 bytes") << 1013;
    // 11 characters, 33 bytes: the limit is in bytes, as the field holds bytes.
    QTest::newRow("plate of 11 wide characters")
        << QStringLiteral("1") << cjk.repeated(11) << false << QStringLiteral("31 bytes") << 1013;
}

void TestEditorCommands::overLongDeviceIdOrPlateIsRefused()
{
    QFETCH(QString, deviceNo);
    QFETCH(QString, plate);
    QFETCH(bool, sent);
    QFETCH(QString, limitNamed);
    QFETCH(int, focused);

    FakeSdk sdk;
    MessageCatcher catcher;
    auto dlg = openedOn(&terminal12());
    dlg->show();
    // The dialog is shown because a refusal is also judged by which field has the focus
    // afterwards.
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    type(*dlg, 1011, deviceNo);
    type(*dlg, 1013, plate);
    press(*dlg, kSetBase);

    if (sent) {
        QCOMPARE(sdk.configCalls.size(), std::size_t(1));
        // The whole field is compared: 19 bytes of text and the closing zero, which also shows
        // that nothing was cut.
        QCOMPARE(sdk.configCalls[0].payload.mid(0, 20), deviceNo.toLocal8Bit() + '\0');
        QCOMPARE(sdk.configCalls[0].payload.mid(24, 32), plate.toLocal8Bit() + '\0');
        QVERIFY(catcher.messages.isEmpty());
        return;
    }
    QVERIFY(sdk.configCalls.empty());
    QCOMPARE(catcher.messages.size(), 1);
    // The row's limit is expected as part of the message, so the rest of the wording may change
    // freely.
    QVERIFY2(catcher.messages[0].text.contains(limitNamed), qPrintable(catcher.messages[0].text));
    QCOMPARE(catcher.messages[0].owner, dlg.get());
    QCOMPARE(catcher.messages[0].icon, QMessageBox::Warning);
    // The focus goes to the field that was too long: 1011 for the device ID, 1013 for the plate.
    QCOMPARE(dlg->focusWidget(), dlg->control(focused));
    // Nothing typed is lost: the field still holds the whole text.
    QCOMPARE(edit(*dlg, 1013)->text(), plate);
    QCOMPARE(edit(*dlg, 1011)->text(), deviceNo);
}

// A pull that stops does not hold back a "Set": the record goes out with a mix of new and old
// values. The console's "Send" behaves differently, as sendWithAFailingPullKeepsTheTypedRequest
// shows.
void TestEditorCommands::failedPullStillSendsWithThePreviousValues()
{
    // The port prompt stops the pull: the port and every member after it in
    // the exchange (the domain among them) keep their previous values.
    FakeSdk sdk;
    MessageCatcher catcher;
    auto dlg = openedOn(&terminal12()); // port 7000, domain cms.example.org
    type(*dlg, 1019, QString());
    type(*dlg, 1065, QStringLiteral("new.example"));
    press(*dlg, kSetCms);

    QCOMPARE(catcher.messages.size(), 1);
    QCOMPARE(sdk.configCalls.size(), std::size_t(1));
    const QByteArray p = sdk.configCalls[0].payload;
    // Fifteen characters and the terminator make 16 bytes. Comparing the zero as well rules out
    // anything left behind the domain.
    QCOMPARE(p.mid(36, 16), QByteArray("cms.example.org\0", 16));
    // The casts to quint8 stop a byte above 0x7F from being sign-extended. 7000 is 0x1B58, so the
    // bytes are 0x58 and 0x1B.
    QCOMPARE(quint8(p[100]) | quint8(p[101]) << 8, 7000);
}

void TestEditorCommands::portTakesDigitsOnly_data()
{
    QTest::addColumn<QString>("keys"); // "A" stands for Ctrl+A, "<" for Backspace
    QTest::addColumn<int>("port");     // what the CMS Set sends
    // The record's port 40000 shows as -25536.
    QTest::newRow("letters after a negative number") << "a" << 40000;
    QTest::newRow("signs, blanks and letters") << "-+ x.e" << 40000;
    QTest::newRow("letters between digits") << "<a6" << 40000; // -2553, then -25536 again
    QTest::newRow("a new number over the old") << "Ax6608" << 6608;
    // Ctrl+A selects the old number, the minus is refused, and 7 replaces the selection.
    QTest::newRow("no sign can be typed") << "A-7" << 7;
}

void TestEditorCommands::portTakesDigitsOnly()
{
    QFETCH(QString, keys);
    QFETCH(int, port);
    FakeSdk sdk;
    DevInfo record = terminal12();
    // 40000 does not fit a signed 16-bit value and shows as 40000 - 65536 = -25536. The minus sign
    // comes from the editor itself, so the field must accept it there although nobody can type
    // one.
    record.stCms.usPort = 40000;
    const auto dlg = openedOn(&record);
    dlg->show();
    // Key events depend on focus, and focus needs an active window.
    QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
    QLineEdit* field = edit(*dlg, 1019);
    QCOMPARE(field->text(), QStringLiteral("-25536"));

    QTest::mouseClick(field, Qt::LeftButton);
    // The click gives the field the focus but may set the cursor anywhere in the text. End makes
    // Backspace and typing act on the last character.
    QTest::keyClick(field, Qt::Key_End);
    for (QChar key : keys) {
        if (key == QLatin1Char('A'))
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        else if (key == QLatin1Char('<'))
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, QString(key));
    }
    press(*dlg, kSetCms);
    QCOMPARE(int(sdk.configCalls.size()), 1);
    const QByteArray& sent = sdk.configCalls[0].payload;
    // Puts the port back together from its two bytes, low byte first. It is read as unsigned, so
    // the untouched -25536 on screen counts as 40000 again.
    QCOMPARE(int(quint8(sent[100])) | int(quint8(sent[101])) << 8, port);
    dlg->reject();
}

void TestEditorCommands::passwordEditKeepsTheValue_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<bool>("shown"); // the show toggle pressed first
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("offset");   // of the password in the section
    QTest::addColumn<QString>("keys"); // "<" stands for Backspace
    QTest::addColumn<QByteArray>("sent");
    // The record's passwords are "station-pw" at offset 40 and "dial-pw" at offset 93. The keys
    // edit the end of that value: "<<7" removes "pw" and adds 7, giving "station-7". A field that
    // emptied itself on the first key would send just the new characters.
    QTest::newRow("Wi-Fi, one more character")
        << 1033 << false << kSetWifi << 40 << "Z" << QByteArray("station-pwZ");
    QTest::newRow("Wi-Fi, Backspace") << 1033 << false << kSetWifi << 40 << "<" << QByteArray("station-p");
    QTest::newRow("Wi-Fi, last character retyped")
        << 1033 << false << kSetWifi << 40 << "<<7" << QByteArray("station-7");
    QTest::newRow("Wi-Fi, shown") << 1033 << true << kSetWifi << 40 << "<9" << QByteArray("station-p9");
    QTest::newRow("dial-up, one more character")
        << 1041 << false << kSetMobile << 93 << "Z" << QByteArray("dial-pwZ");
    QTest::newRow("dial-up, Backspace") << 1041 << false << kSetMobile << 93 << "<" << QByteArray("dial-p");
    QTest::newRow("dial-up, shown") << 1041 << true << kSetMobile << 93 << "Z" << QByteArray("dial-pwZ");
}

void TestEditorCommands::passwordEditKeepsTheValue()
{
    QFETCH(int, field);
    // This local hides the shown() helper of the same name inside this function.
    QFETCH(bool, shown);
    QFETCH(int, button);
    QFETCH(int, offset);
    QFETCH(QString, keys);
    QFETCH(QByteArray, sent);
    FakeSdk sdk;
    const auto dlg = openedOn(&terminal12());
    dlg->show();
    QVERIFY(QTest::qWaitForWindowActive(dlg.get()));

    QLineEdit* password = edit(*dlg, field);
    // The edit holds the real password while the screen shows something else. The later edits
    // therefore work on the value and not on the mask.
    QVERIFY(!password->displayText().contains(password->text())); // hidden on screen
    if (shown) {
        QTest::mouseClick(password, Qt::LeftButton);
        // Alt+F8 is the show toggle and acts on the field that has the focus, hence the click
        // before it.
        QTest::keyClick(password, Qt::Key_F8, Qt::AltModifier);
        QCOMPARE(password->displayText(), password->text());
    }
    QTest::mouseClick(password, Qt::LeftButton);
    QTest::keyClick(password, Qt::Key_End);
    for (QChar key : keys) {
        if (key == QLatin1Char('<'))
            QTest::keyClick(password, Qt::Key_Backspace);
        else
            QTest::keyClicks(password, QString(key));
    }
    press(*dlg, button);

    QCOMPARE(int(sdk.configCalls.size()), 1);
    // One byte more than the password is compared. After Backspace the result is "station-p" and a
    // zero, so no leftover of the longer value can follow it.
    QCOMPARE(sdk.configCalls[0].payload.mid(offset, sent.size() + 1), sent + '\0');
    dlg->reject();
}

// Wi-Fi and dial-up sections as terminal 12's record fills them.
Image stationWifi()
{
    // The setters return a reference to the temporary image. Moving from it builds the returned
    // value before the temporary is gone and saves a copy. Each call gives a fresh image, so a row
    // can change a byte without touching the others.
    return std::move(
        Image(168).u8(4, 1).u8(5, 2).u8(6, 1).u8(7, 0).text(8, "station").text(40, "station-pw"));
}

// Same pattern for the dial-up section: type at 0, then four texts at 1, 33, 57 and 93.
Image recordDialUp()
{
    return std::move(
        Image(129).u8(0, 1).text(1, "apn.example").text(33, "*98#").text(57, "dialer").text(93, "dial-pw"));
}

void TestEditorCommands::typedListTextIsNoChoice_data()
{
    QTest::addColumn<int>("list");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("button");
    QTest::addColumn<QByteArray>("payload");

    // Each expected payload is the record's own section with a single byte changed to 0xFF, the
    // value for no selection. The other fields must stay as they were.
    const QByteArray wifiNoWorkMode = stationWifi().u8(4, 0xFF);
    const QByteArray wifiNoAuth = stationWifi().u8(5, 0xFF);
    const QByteArray dialNoType = recordDialUp().u8(0, 0xFF);
    for (const auto& [key, name] :
         {std::pair{int(Qt::Key_Tab), "Tab"}, std::pair{int(Qt::Key_Return), "Enter"}}) {
        // Both a prefix and the full text of an entry are typed. Even an exact "AP" chooses
        // nothing; only a pick from the list does, as popupChoiceStillReacts shows.
        QTest::addRow("WorkMode A, %s", name) << 1035 << "A" << key << kSetWifi << wifiNoWorkMode;
        QTest::addRow("WorkMode AP, %s", name) << 1035 << "AP" << key << kSetWifi << wifiNoWorkMode;
        QTest::addRow("AuthMode W, %s", name) << 1028 << "W" << key << kSetWifi << wifiNoAuth;
        QTest::addRow("AuthMode wep, %s", name) << 1028 << "wep" << key << kSetWifi << wifiNoAuth;
        QTest::addRow("NetType E, %s", name) << 1036 << "E" << key << kSetMobile << dialNoType;
        QTest::addRow("NetType EVDO, %s", name) << 1036 << "EVDO" << key << kSetMobile << dialNoType;
    }
}

void TestEditorCommands::typedListTextIsNoChoice()
{
    QFETCH(int, list);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, button);
    QFETCH(QByteArray, payload);
    FakeSdk sdk;
    const auto dlg = openedOn(&terminal12());
    dlg->show();
    QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
    auto* box = dlg->controlAs<QComboBox>(list);
    // Kept to compare later: if the typed text were taken as a choice of mode, the cipher box
    // could change with it.
    const QString ciphers = shown(*dlg, 1030);

    QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
    // The keys go to whichever widget has the focus, as a user's would, and not to the combo box
    // directly.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), typed);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));

    // The box still shows what was typed, and Enter is the dialog's accept.
    QCOMPARE(box->currentText(), typed);
    if (key == Qt::Key_Return)
        QCOMPARE(dlg->result(), int(QDialog::Accepted));
    else
        QVERIFY(dlg->isVisible());
    QCOMPARE(shown(*dlg, 1030), ciphers); // no cipher list rebuilt

    // After Enter the dialog is already closed, but click() works on a hidden one too, so both key
    // variants can check what would be sent.
    press(*dlg, button);
    QCOMPARE(int(sdk.configCalls.size()), 1);
    QCOMPARE(sdk.configCalls[0].payload, payload);
    dlg->reject();
}

void TestEditorCommands::popupChoiceStillReacts_data()
{
    QTest::addColumn<int>("list");
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("button");
    QTest::addColumn<QByteArray>("payload");
    // "AP": the access-point set, with the first cipher of the rebuilt list.
    QTest::newRow("WorkMode AP")
        << 1035 << 2 << kSetWifi
        << QByteArray(
               Image(168).u8(4, 2).u8(5, 0).u8(6, 0).u8(7, 1).text(8, "hotspot").text(40, "hotspot-pw"));
    // Picking WEP changes the authentication byte to 0 and rebuilds the cipher list, whose first
    // entry gives cipher 0 where the record had 1.
    QTest::newRow("AuthMode WEP") << 1028 << 0 << kSetWifi << QByteArray(stationWifi().u8(5, 0).u8(6, 0));
    // The record's type is already 1, so this pick does not change the index. It must still run
    // the handler, which replaces the record's APN, dial number, user and password.
    QTest::newRow("NetType EVDO")
        << 1036 << 1 << kSetMobile
        << QByteArray(
               Image(129).u8(0, 1).text(1, "ctnet").text(33, "#777").text(57, "pold").text(93, "pold"));
}

void TestEditorCommands::popupChoiceStillReacts()
{
    QFETCH(int, list);
    QFETCH(int, entry);
    QFETCH(int, button);
    QFETCH(QByteArray, payload);
    FakeSdk sdk;
    const auto dlg = openedOn(&terminal12());
    dlg->show();
    QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
    auto* box = dlg->controlAs<QComboBox>(list);

    box->showPopup();
    QAbstractItemView* view = box->view();
    QTRY_VERIFY(view->isVisible());
    // The entry's rectangle is taken only once the list is visible, when its layout is settled.
    const QRect rect = view->visualRect(box->model()->index(entry, 0));
    // An item view receives its mouse events on the viewport, so the click goes there.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    // Waits until the list has closed, so that the choice has been handled before the button is
    // pressed.
    QTRY_VERIFY(!view->isVisible());

    press(*dlg, button);
    QCOMPARE(int(sdk.configCalls.size()), 1);
    QCOMPARE(sdk.configCalls[0].payload, payload);
    dlg->reject();
}

void TestEditorCommands::offlineSetStagesOnlyItsSection_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("flagIndex");
    for (int i = 0; i < 7; ++i)
        QTest::addRow("%d", kSetButtons[i]) << kSetButtons[i] << i;
}

namespace {
// Gathers the seven staging flags in the order of kSetButtons, so that one comparison shows both
// the flag that is set and the six that are not.
std::vector<bool> stagedFlags(const CConfigDevDlg& d)
{
    return {d.editor().m_bStageBase,   d.editor().m_bStageCms, d.editor().m_bStageEth0,   d.editor().m_bStageWifi,
            d.editor().m_bStageMobile, d.editor().m_bStageOsd, d.editor().m_bStageNetMode};
}
} // namespace

void TestEditorCommands::offlineSetStagesOnlyItsSection()
{
    QFETCH(int, button);
    QFETCH(int, flagIndex);

    FakeSdk sdk;
    MessageCatcher catcher;
    auto dlg = openedOn(nullptr);
    // Typing that would fail a pull: offline nothing is read, so no prompt.
    type(*dlg, 1019, QString());
    type(*dlg, 1032, QStringLiteral("typed"));
    press(*dlg, button);

    std::vector<bool> expected(7, false);
    expected[flagIndex] = true;
    QCOMPARE(stagedFlags(*dlg), expected);
    // Only the pressed button is disabled; the other six sections can still be staged.
    for (int other : kSetButtons)
        QCOMPARE(dlg->control(other)->isEnabled(), other != button);
    QVERIFY(sdk.configCalls.empty());
    QVERIFY(sdk.customCalls.empty());
    QVERIFY(catcher.messages.isEmpty());
    // The box holds "typed" but the member is still empty. Offline, "Set" marks the section and
    // leaves reading the controls for later.
    QCOMPARE(QString::fromStdString(dlg->editor().m_strSSID), QString()); // no pull

    // A disabled button cannot stage twice or withdraw its section.
    press(*dlg, button);
    QCOMPARE(stagedFlags(*dlg), expected);
}

void TestEditorCommands::offlineSevenSetsStageSeven()
{
    FakeSdk sdk;
    auto dlg = openedOn(nullptr);
    for (int button : kSetButtons)
        press(*dlg, button);
    // The sections add up: staging one does not take back another.
    QCOMPARE(stagedFlags(*dlg), std::vector<bool>(7, true));
    for (int button : kSetButtons)
        QVERIFY(!dlg->control(button)->isEnabled());
    QVERIFY(sdk.configCalls.empty());
}

void TestEditorCommands::offlineTerminalCommandsReachNothing()
{
    FakeSdk sdk;
    MessageCatcher catcher;
    auto dlg = openedOn(nullptr); // an offline editor opens with the three disabled
    for (int id : {kSyncTime, kResetAll, kSend})
        QVERIFY2(!dlg->control(id)->isEnabled(), qPrintable(QString::number(id)));

    // Even reached another way, the handlers send nothing offline.
    dlg->editor().OnBnClickedSyncTime();
    dlg->editor().OnBnClickedResetAll();
    dlg->editor().OnBnClickedSendCustom();
    QVERIFY(sdk.configCalls.empty());
    QVERIFY(sdk.customCalls.empty());
    QVERIFY(catcher.messages.isEmpty());

    // The buttons that reach no terminal stay in use offline.
    for (int id : {kClear, kSaveCms, kGetCms})
        QVERIFY(dlg->control(id)->isEnabled());
    // And an editor on a terminal keeps all three.
    auto online = openedOn(&terminal12());
    // Guards against disabling these buttons for every editor, which the offline checks above
    // would not notice.
    for (int id : {kSyncTime, kResetAll, kSend})
        QVERIFY(online->control(id)->isEnabled());
}

void TestEditorCommands::syncTimeSendsLocalTimeWithoutPull()
{
    FakeSdk sdk;
    MessageCatcher catcher;
    const std::time_t when = localTime(2017, 3, 5, 8, 4, 9);
    // A fixed clock makes the expected text exact. init() puts the real one back before the next
    // test.
    vyr::syncTimeClock() = [when] { return when; };
    auto dlg = openedOn(&terminal12());
    type(*dlg, 1019, QStringLiteral("abc"));                     // a pull would prompt
    dlg->controlAs<QLabel>(1009)->setText(QStringLiteral("99")); // a pull would take this number
    press(*dlg, kSyncTime);

    QVERIFY(catcher.messages.isEmpty());
    QCOMPARE(sdk.configCalls.size(), std::size_t(1));
    QCOMPARE(sdk.configCalls[0].iNo, 12); // the member, not the control
    QCOMPARE(sdk.configCalls[0].type, int(CFG_SYNC_TIME));
    // The time text has 19 characters, with month, day and hours padded to two digits. With 109
    // zeros after it the payload is 128 bytes.
    QCOMPARE(sdk.configCalls[0].payload, QByteArray("2017-03-05 08:04:09") + QByteArray(109, '\0'));
}

void TestEditorCommands::resetAllSendsBareHeader()
{
    FakeSdk sdk;
    MessageCatcher catcher;
    auto dlg = openedOn(&terminal12());
    press(*dlg, kResetAll);
    QCOMPARE(sdk.configCalls.size(), std::size_t(1));
    QCOMPARE(sdk.configCalls[0].iNo, 12);
    QCOMPARE(sdk.configCalls[0].type, int(CFG_RESET_ALL));
    // A null pointer and not an empty block: the command consists of the header alone.
    QVERIFY(sdk.configCalls[0].payloadNull);
    QVERIFY(catcher.messages.isEmpty()); // no question before, nothing after
}

void TestEditorCommands::sendDefaultQuery()
{
    FakeSdk sdk;
    sdk.customReply = "<VariCfgSec Action=\"DEVICE_QUERY\" Result=\"OK\"/>";
    auto dlg = openedOn(&terminal12());
    press(*dlg, kSend);

    QCOMPARE(sdk.customCalls.size(), std::size_t(1));
    const FakeSdk::CustomCall& call = sdk.customCalls[0];
    QCOMPARE(call.iNo, 12);
    // The full 20480 bytes are compared, so anything left in the area behind the request would
    // fail the test.
    QCOMPARE(call.requestArea, kDeviceQuery + QByteArray(20480 - kDeviceQuery.size(), '\0'));
    QVERIFY(call.replyAreaZero);
    QCOMPARE(shown(*dlg, 1069), QString::fromLatin1(sdk.customReply));
}

void TestEditorCommands::sendCutsLongRequest()
{
    FakeSdk sdk;
    auto dlg = openedOn(&terminal12());
    // The area holds 20480 bytes including the terminator, so 20479 is the longest request. The
    // first text loses exactly "TAIL"; the second fits to the last byte and must arrive whole.
    type(*dlg, 1068, QString(20479, QLatin1Char('q')) + QStringLiteral("TAIL"));
    press(*dlg, kSend);
    type(*dlg, 1068, QString(20479, QLatin1Char('r')));
    press(*dlg, kSend);

    QCOMPARE(sdk.customCalls.size(), std::size_t(2));
    QCOMPARE(sdk.customCalls[0].requestArea, QByteArray(20479, 'q') + '\0');
    QCOMPARE(sdk.customCalls[1].requestArea, QByteArray(20479, 'r') + '\0');
}

void TestEditorCommands::sendReplaceOnlyOnSuccess()
{
    FakeSdk sdk;
    auto dlg = openedOn(&terminal12());

    sdk.customReply = "a long first reply";
    press(*dlg, kSend);
    QCOMPARE(shown(*dlg, 1069), QStringLiteral("a long first reply"));

    // A failure leaves the reply; the push still runs (typing elsewhere was pulled and shows).
    sdk.customResult = -3;
    sdk.customReply = "never shown";
    type(*dlg, 1032, QStringLiteral("typed-ssid"));
    press(*dlg, kSend);
    QCOMPARE(shown(*dlg, 1069), QStringLiteral("a long first reply"));
    QCOMPARE(QString::fromStdString(dlg->editor().m_strCustomReply), QStringLiteral("a long first reply"));
    // The pull took place before the failed call, so values typed in other fields have reached the
    // members all the same.
    QCOMPARE(QString::fromStdString(dlg->editor().m_strSSID), QStringLiteral("typed-ssid"));

    // Success replaces the reply whole, however short.
    sdk.customResult = 0;
    sdk.customReply = "ok";
    press(*dlg, kSend);
    QCOMPARE(shown(*dlg, 1069), QStringLiteral("ok"));
    QCOMPARE(sdk.customCalls.size(), std::size_t(3));
    // Holds for the second and third call too, although a long reply was on show by then: the
    // earlier answer is not passed back to the library.
    for (const auto& call : sdk.customCalls)
        QVERIFY(call.replyAreaZero);
}

void TestEditorCommands::sendTextsAreLocal8Bit()
{
    FakeSdk sdk;
    sdk.customReply = QString::fromUtf8("\xE6\x88\x90\xE5\x8A\x9F").toLocal8Bit(); // 成功
    auto dlg = openedOn(&terminal12());
    const QString request = QString::fromUtf8("\xE6\x9F\xA5\xE8\xAF\xA2\nline 2"); // 查询, a line break
    type(*dlg, 1068, request);
    press(*dlg, kSend);

    QCOMPARE(sdk.customCalls.size(), std::size_t(1));
    const QByteArray bytes = request.toLocal8Bit();
    // Includes the terminator, and shows that the line break travels as the single byte it has in
    // the text.
    QCOMPARE(sdk.customCalls[0].requestArea.left(bytes.size() + 1), bytes + '\0');
    QCOMPARE(shown(*dlg, 1069), QString::fromUtf8("\xE6\x88\x90\xE5\x8A\x9F"));
}

void TestEditorCommands::sendWithAFailingPullKeepsTheTypedRequest()
{
    // The port prompt stops the pull before the console's text is taken up:
    // nothing goes out, and the typed request stays in its box.
    FakeSdk sdk;
    MessageCatcher catcher;
    auto dlg = openedOn(&terminal12());
    type(*dlg, 1019, QString());
    type(*dlg, 1068, QStringLiteral("typed request"));
    press(*dlg, kSend);

    QCOMPARE(catcher.messages.size(), 1);
    QVERIFY(sdk.customCalls.empty());
    QCOMPARE(shown(*dlg, 1068), QStringLiteral("typed request"));

    // Once the port is valid again, the same request is sent without being typed a second time.
    type(*dlg, 1019, QStringLiteral("7000"));
    press(*dlg, kSend);
    QCOMPARE(sdk.customCalls.size(), std::size_t(1));
    QCOMPARE(sdk.customCalls[0].requestArea.left(14), QByteArray("typed request\0", 14));
}

void TestEditorCommands::clearEmptiesConsoleAndDropsUnappliedTyping()
{
    FakeSdk sdk;
    sdk.customReply = "reply";
    auto dlg = openedOn(&terminal12());
    press(*dlg, kSend);
    type(*dlg, 1068, QStringLiteral("typed request"));
    type(*dlg, 1032, QStringLiteral("unapplied-ssid"));
    dlg->controlAs<vyr::IpAddressEdit>(1018)->setAddress(address("10.9.8.7"));
    dlg->controlAs<QComboBox>(1062)->setCurrentIndex(1);
    // "Clear" empties the two console members and pushes the members to the controls without
    // pulling first. That is why the SSID typed above gives way to the member's "station", and why
    // nothing new goes to the terminal.
    press(*dlg, kClear);

    QCOMPARE(shown(*dlg, 1068), QString());
    QCOMPARE(shown(*dlg, 1069), QString());
    QCOMPARE(QString::fromStdString(dlg->editor().m_strCustomCmd), QString());
    QCOMPARE(QString::fromStdString(dlg->editor().m_strCustomReply), QString());
    QCOMPARE(shown(*dlg, 1032), QStringLiteral("station"));  // the member's value again
    QCOMPARE(shown(*dlg, 1018), QStringLiteral("10.9.8.7")); // controls outside the exchange untouched
    QCOMPARE(dlg->controlAs<QComboBox>(1062)->currentIndex(), 1);
    // The one call is the "Send" made before "Clear".
    QCOMPARE(sdk.customCalls.size(), std::size_t(1));
    QVERIFY(sdk.configCalls.empty());
}

// A status has three parts: the command's name, the target and the outcome. The target is the
// address found for number 12, or the bare number when no address is known, as in the row for 40.
// A successful "Set" is "applied", a successful console request "answered".
void TestEditorCommands::statusLineTellsTheOutcome_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("number"); // the editor's device number text
    QTest::addColumn<QString>("status");
    QTest::newRow("Wifi applied") << kSetWifi << int(KORV_OK) << "12"
                                  << "Wifi Set to 127.0.1.12: applied.";
    QTest::newRow("Base unanswered") << kSetBase << int(KORV_ERR_NO_ANSWER) << "12"
                                     << "Base Set to 127.0.1.12: no answer within the deadline (1.9 s).";
    QTest::newRow("CMS refused") << kSetCms << int(KORV_ERR_REJECTED) << "12"
                                 << "CMS Set to 127.0.1.12: refused by the terminal (it could not apply it).";
    QTest::newRow("LocalNet, another terminal") << kSetEth0 << int(KORV_ERR_WRONG_TERMINAL) << "12"
                                                << "LocalNet Set to 127.0.1.12: refused by the terminal (it "
                                                   "is not the terminal the command was meant "
                                                   "for).";
    QTest::newRow("3G/4G, locked")
        << kSetMobile << int(KORV_ERR_PASSWORD_NEEDED) << "12"
        << "3G/4G Set to 127.0.1.12: refused: password needed (the terminal is locked).";
    QTest::newRow("OSD, wrong password")
        << kSetOsd << int(KORV_ERR_WRONG_PASSWORD) << "12"
        << "OSD Set to 127.0.1.12: refused: wrong password (the terminal is locked; this answer cannot be "
           "authenticated).";
    QTest::newRow("NetMode not understood")
        << kSetNetMode << int(KORV_ERR_NOT_UNDERSTOOD) << "12"
        << "NetMode Set to 127.0.1.12: refused by the terminal (it did not understand the command).";
    QTest::newRow("Sync Time applied") << kSyncTime << int(KORV_OK) << "12"
                                       << "Sync Time to 127.0.1.12: applied.";
    QTest::newRow("Reset All unanswered")
        << kResetAll << int(KORV_ERR_NO_ANSWER) << "12"
        << "Reset All to 127.0.1.12: no answer within the deadline (1.9 s).";
    QTest::newRow("Reset All, number unknown")
        << kResetAll << int(KORV_ERR_UNKNOWN_DEVICE) << "40"
        << "Reset All to terminal 40: not sent: no search or query has found this terminal.";
    QTest::newRow("custom answered") << kSend << int(KORV_OK) << "12"
                                     << "Custom command to 127.0.1.12: answered.";
    QTest::newRow("custom reply too large") << kSend << int(KORV_ERR_ANSWER_TOO_LARGE) << "12"
                                            << "Custom command to 127.0.1.12: refused by the terminal (its "
                                               "answer would be too large for the request).";
}

void TestEditorCommands::statusLineTellsTheOutcome()
{
    QFETCH(int, button);
    QFETCH(int, result);
    QFETCH(QString, number);
    QFETCH(QString, status);
    FakeSdk sdk;
    // Both results are set because the row's button decides which of the two library calls is
    // made.
    sdk.configResult = result;
    sdk.customResult = result;
    DevInfo record = terminal12();
    // The number is changed in a copy before the editor opens, since the editor takes it from the
    // record.
    record.iNo = number.toInt();
    const auto dlg = openedOn(&record);
    auto* line = dlg->findChild<vyr::StatusLine*>();
    QVERIFY(line);
    // Empty before the first command, so the text checked below can only come from this press.
    QVERIFY(line->text().isEmpty());

    press(*dlg, button);
    QCOMPARE(line->text(), status);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(line);
    QVERIFY(accessible);
    // The accessible name stays fixed while the description carries the outcome, so a screen
    // reader can tell what the line is and what it says.
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Last command"));
    QCOMPARE(accessible->text(QAccessible::Description), status);
}

void TestEditorCommands::getBeforeSave()
{
    FakeSdk sdk;
    auto dlg = openedOn(&terminal12());
    // Nothing has been saved, so "GET" reads the globals as init() cleared them and overwrites the
    // record's own address and port in the controls.
    press(*dlg, kGetCms);
    QCOMPARE(shown(*dlg, 1019), QStringLiteral("0"));
    QCOMPARE(dlg->editor().m_nPort, qint16(0));
    QCOMPARE(shown(*dlg, 1018), QStringLiteral("255.255.255.255"));
    QVERIFY(sdk.configCalls.empty());
}

void TestEditorCommands::saveInOneEditorGetInAnother()
{
    FakeSdk sdk;
    {
        // The first editor is destroyed at the end of this block. What the second one reads must
        // therefore live outside any editor.
        auto first = openedOn(&terminal12());
        first->controlAs<vyr::IpAddressEdit>(1018)->setAddress(address("10.1.2.3"));
        type(*first, 1019, QStringLiteral("6608"));
        press(*first, kSaveCms);
    }
    QCOMPARE(QByteArray::fromStdString(g_strCmsAddress), QByteArray("10.1.2.3"));
    QCOMPARE(g_usCmsPort, std::uint16_t(6608));

    DevInfo other = sampleRecord();
    // Another terminal number, to show that the saved address is not tied to the terminal it was
    // saved from.
    other.iNo = 3;
    auto second = openedOn(&other);
    press(*second, kGetCms);
    QCOMPARE(shown(*second, 1018), QStringLiteral("10.1.2.3"));
    QCOMPARE(shown(*second, 1019), QStringLiteral("6608"));

    // Offline too, and a later SAVE replaces both; the port's 16 bits travel as they are.
    auto offline = openedOn(nullptr);
    offline->controlAs<vyr::IpAddressEdit>(1018)->clearAddress();
    type(*offline, 1019, QStringLiteral("40000"));
    press(*offline, kSaveCms);
    // The second editor has been open all along and still gets the new values, because "GET" reads
    // the globals at the moment of the press.
    press(*second, kGetCms);
    QCOMPARE(shown(*second, 1018), QStringLiteral("0.0.0.0"));
    // 40000 was typed and is saved with the same 16 bits; read as a signed number they show as
    // -25536.
    QCOMPARE(shown(*second, 1019), QStringLiteral("-25536"));
    QVERIFY(sdk.configCalls.empty());
    QVERIFY(sdk.customCalls.empty());
}

void TestEditorCommands::anyQtDialogOfTheTemplateRunsTheSameEditor()
{
    // The device list window opens the editor as a child dialog: the Qt
    // dialog of template 129 running an EditorLogic, with no CConfigDevDlg
    // around it. Typing, clicking and Enter reach the terminal alike.
    FakeSdk sdk;
    MessageCatcher catcher;
    const DevInfo record = terminal12();
    vyr::ui::EditorLogic logic;
    // The record is given to the logic before it is attached to the dialog, in the same order as
    // openedOn() uses.
    logic.SetDevInfo(&record);
    vyr::QtDialogPort dialog(vyr::kConfigDialogId);
    dialog.attachLogic(logic);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));

    QCOMPARE(dialog.controlAs<QLineEdit>(1033)->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog.controlAs<QLineEdit>(1041)->echoMode(), QLineEdit::Password);
    // The box takes 64 characters while the payload has room for 63 and a zero, so the last one is
    // cut on sending.
    QCOMPARE(dialog.controlAs<QLineEdit>(1065)->maxLength(), 64);

    auto* plate = dialog.controlAs<QLineEdit>(1013);
    plate->setFocus();
    // Selecting all makes the typed plate replace the record's plate instead of adding to it.
    plate->selectAll();
    QTest::keyClicks(plate, QStringLiteral("AB-777"));
    QTest::mouseClick(dialog.controlAs<QPushButton>(1016), Qt::LeftButton);
    QCOMPARE(sdk.configCalls.size(), std::size_t(1));
    QCOMPARE(sdk.configCalls[0].type, int(CFG_BASE_INFO));
    QCOMPARE(sdk.configCalls[0].payload.mid(24, 7), QByteArray("AB-777\0", 7));
    QCOMPARE(dialog.findChild<vyr::StatusLine*>()->text(), QStringLiteral("Base Set to 127.0.1.12: applied."));

    // Enter in an edit pulls and accepts; an empty port keeps the dialog open.
    auto* port = dialog.controlAs<QLineEdit>(1019);
    port->setFocus();
    port->selectAll();
    QTest::keyClick(port, Qt::Key_Delete);
    QTest::keyClick(port, Qt::Key_Return);
    // Enter pulls before it accepts. The empty port stops the pull with one message, so the dialog
    // stays open.
    QVERIFY(dialog.isVisible());
    QCOMPARE(catcher.messages.size(), 1);
    QCOMPARE(catcher.messages[0].text, QStringLiteral("请输入一个整数。"));
    // Typed without setting the focus again, so the prompt has to leave the focus in the port
    // field.
    QTest::keyClicks(port, QStringLiteral("6608"));
    QTest::keyClick(port, Qt::Key_Return);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The logic is read directly: its members hold the accepted values after the dialog has
    // closed.
    QCOMPARE(logic.m_nPort, qint16(6608));
    // Separates the two while both still exist, before either is destroyed at the end of the
    // function.
    dialog.detachLogic();
}

// Supplies main() with a QApplication, which the widgets need. The generated moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestEditorCommands)
#include "test_editor_commands.moc"
