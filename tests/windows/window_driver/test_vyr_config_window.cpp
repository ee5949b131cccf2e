// Vyr_Config.exe used as a person uses it, from another process in the same
// Wine prefix: the driver starts it, finds its window by the caption, reaches
// each control by its number, types into the control that has the focus,
// clicks buttons and rows, reads the list and the texts back, and then asks
// the terminals themselves (through korv_sdk.dll, and vyr_terminal's log)
// what reached them.
//
// tests/windows/window_driver.sh starts the terminals, a virtual display and
// Wine, and then window_driver.exe (driver_main.cpp).
#include "driver_options.h"
#include "polling.h"
#include "program_under_test.h"
#include "terminal_probe.h"
#include "window_access.h"

#include "field_text.h"
#include "utf8_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace vyr::window_driver;
using vyr::platform::utf8FromWide;
using vyr::platform::wideFromUtf8;

namespace {

const DriverOptions& g_options = driverOptions();

// The template's numbers.
constexpr int kSearch = 1000, kQuery = 1001, kQueryAddress = 1003, kSummary = 1004, kDeviceList = 1005,
              kNewConfig = 1044;
constexpr int kEditorDevNo = 1011, kEditorPlate = 1013, kEditorSetBase = 1016, kEditorCmsIp = 1018,
              kEditorSetCms = 1020, kEditorSaveConfig = 1045, kEditorLoadCfg = 1057, kEditorClose = 2;
// The status line each window has below its template's controls.
constexpr int kStatusLine = 1200;
constexpr int kNumberColumn = 0, kDevNoColumn = 1, kAddressColumn = 2;

bool startsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

bool anyStartsWith(const std::vector<std::string>& entries, const std::string& start)
{
    return std::any_of(entries.begin(), entries.end(),
                       [&](const std::string& e) { return startsWith(e, start); });
}

std::string fileText(const std::wstring& path)
{
    std::string text;
    if (FILE* file = _wfopen(path.c_str(), L"rb")) {
        for (int c; (c = std::fgetc(file)) != EOF;)
            text.push_back(static_cast<char>(c));
        std::fclose(file);
    }
    return text;
}

class VyrConfigWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = g_options.folder + L"\\" + wideFromUtf8(test->name());
        CreateDirectoryW(folder_.c_str(), nullptr);
        std::string error;
        ASSERT_TRUE(program_.start(g_options.program, folder_, error)) << error;
        ASSERT_TRUE(
            waitUntil([&] { return (window_ = mainWindowOf(program_.id(), "Vyr_Config")) != nullptr; }, 30s))
            << "no window captioned \"Vyr_Config\" 30 s after the start of "
            << utf8FromWide(g_options.program);
    }

    void TearDown() override { program_.stop(); }

    HWND control(int id) const { return GetDlgItem(window_, id); }

    std::vector<std::vector<std::string>> rows() const
    {
        return listRows(program_.handle(), control(kDeviceList), 3);
    }

    // Search, and the list once all three terminals are in it.
    ::testing::AssertionResult search()
    {
        if (!clickButton(control(kSearch)))
            return ::testing::AssertionFailure() << "Search (1000) could not be clicked";
        const std::size_t want = g_options.terminals.size();
        if (!waitUntil([&] { return rows().size() >= want; }, 10s))
            return ::testing::AssertionFailure()
                   << "Search listed " << rows().size() << " terminals in 10 s, not " << want
                   << "; the status line: " << controlText(window_, kStatusLine);
        return ::testing::AssertionSuccess();
    }

    int rowOf(const std::string& address) const
    {
        const auto all = rows();
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i][kAddressColumn] == address)
                return static_cast<int>(i);
        }
        return -1;
    }

    // The editor, opened by a click on the terminal's row after a Search.
    HWND openEditorOn(const std::string& address)
    {
        EXPECT_TRUE(search());
        const int row = rowOf(address);
        EXPECT_GE(row, 0) << address << " is not listed";
        if (row < 0 || !clickListRow(program_.handle(), control(kDeviceList), row))
            return nullptr;
        HWND editor = nullptr;
        EXPECT_TRUE(waitUntil(
            [&] { return (editor = ownedWindow(program_.id(), window_, "Config")) != nullptr; }, 10s))
            << "a click on the row of " << address << " opened no editor";
        return editor;
    }

    // The message box that is up now (waiting for it), its text; it is closed with OK.
    std::string answerMessageBox()
    {
        HWND box = nullptr;
        if (!waitUntil([&] { return (box = messageBoxOf(program_.id())) != nullptr; }, 10s))
            return "(no message box)";
        const std::string said = controlText(box, 0xFFFF);
        clickButton(GetDlgItem(box, IDOK));
        waitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 5s);
        return said;
    }

    // Replaces an edit's text by typing, as a person would.
    void retype(HWND edit, const std::string& text)
    {
        ASSERT_TRUE(clearEdit(edit)) << "could not empty " << describe(edit);
        ASSERT_TRUE(typeText(edit, text));
        ASSERT_EQ(vyr::window_driver::text(edit), text) << "typing did not land in " << describe(edit);
    }

    std::wstring folder_;
    ProgramUnderTest program_;
    HWND window_ = nullptr;
};

TEST_F(VyrConfigWindow, SearchListsTheThreeTerminalsNewestFirst)
{
    ASSERT_TRUE(search());
    // Each terminal once per search, however long one waits.
    Sleep(1500);
    const auto listed = rows();
    ASSERT_EQ(listed.size(), g_options.terminals.size());

    std::set<std::string> addresses;
    std::vector<int> numbers;
    for (const auto& row : listed) {
        addresses.insert(row[kAddressColumn]);
        numbers.push_back(std::stoi(row[kNumberColumn]));
        // The device number each terminal gives the driver's own query.
        std::string error;
        const auto record = askTerminal(row[kAddressColumn], &error);
        ASSERT_TRUE(record) << error;
        EXPECT_EQ(row[kDevNoColumn], vyr::readFieldText(record->stBase.szDeviceNo))
            << "the DevNo column of " << row[kAddressColumn];
    }
    EXPECT_EQ(addresses, std::set<std::string>(g_options.terminals.begin(), g_options.terminals.end()));
    const std::string status = controlText(window_, kStatusLine);
    EXPECT_NE(status.find(std::to_string(listed.size()) + " terminals answered"), std::string::npos)
        << "the status line: " << status;
    // Numbers are given in the order the terminals answered, and each answer
    // goes on top: newest first is falling numbers.
    EXPECT_TRUE(std::is_sorted(numbers.rbegin(), numbers.rend()) &&
                std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end())
        << "the NO column from the top: " << ::testing::PrintToString(numbers);
}

TEST_F(VyrConfigWindow, AddressTypedFluentlyThenQueryFillsTheSummary)
{
    const std::string address = g_options.terminals.back();
    ASSERT_TRUE(clearAddress(control(kQueryAddress))) << "the address control could not be emptied";
    // The dots move between the control's fields, as when a person types.
    ASSERT_TRUE(typeText(window_, address));
    EXPECT_EQ(text(control(kQueryAddress)), address);

    ASSERT_TRUE(clickButton(control(kQuery)));
    std::string summary;
    ASSERT_TRUE(waitUntil([&] { return !(summary = controlText(window_, kSummary)).empty(); }, 10s))
        << "Query of " << address << " left the summary (1004) empty";
    const auto record = askTerminal(address);
    ASSERT_TRUE(record);
    // The record's lines, as the terminal answers the driver.
    for (const std::string& line : {"DevNo:" + vyr::readFieldText(record->stBase.szDeviceNo),
                                    "DevicePlate:" + vyr::readFieldText(record->stBase.szLicensePlate),
                                    "CenterAddr:" + vyr::readFieldText(record->stCms.szIp),
                                    "CenterPort:" + std::to_string(record->stCms.usPort)})
        EXPECT_NE(summary.find(line + "\r\n"), std::string::npos) << "no \"" << line << "\" in:\n" << summary;
    // The answer also lists the terminal.
    EXPECT_GE(rowOf(address), 0);
}

TEST_F(VyrConfigWindow, ClickOnARowOpensTheEditorOnThatRecord)
{
    const std::string address = g_options.terminals.back();
    HWND editor = openEditorOn(address);
    ASSERT_TRUE(editor);
    const auto record = askTerminal(address);
    ASSERT_TRUE(record);
    EXPECT_EQ(controlText(editor, kEditorDevNo), vyr::readFieldText(record->stBase.szDeviceNo));
    EXPECT_EQ(controlText(editor, kEditorPlate), vyr::readFieldText(record->stBase.szLicensePlate));
    ASSERT_TRUE(clickButton(GetDlgItem(editor, kEditorClose)));
    EXPECT_TRUE(waitUntil([&] { return !IsWindow(editor); }, 5s)) << "Close left the editor open";
}

TEST_F(VyrConfigWindow, PlateTypedAndBaseSetReachesTheTerminal)
{
    const std::string address = g_options.terminals.back();
    HWND editor = openEditorOn(address);
    ASSERT_TRUE(editor);
    // A plate in Chinese: the wide characters typed reach the terminal as UTF-8.
    const std::string plate = "粤B·DRV01";
    retype(GetDlgItem(editor, kEditorPlate), plate);
    ASSERT_TRUE(clickButton(GetDlgItem(editor, kEditorSetBase)));
    std::string seen;
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto record = askTerminal(address);
            seen = record ? vyr::readFieldText(record->stBase.szLicensePlate) : "";
            return seen == plate;
        },
        10s))
        << "the terminal's plate reads \"" << seen << "\" after Base Set";
    const std::string status = controlText(editor, kStatusLine);
    EXPECT_EQ(status.rfind("Base Set to " + address + ": ", 0), 0u) << "the editor's status line: " << status;
    const auto log = loggedAbout(g_options.terminalLog, address);
    EXPECT_TRUE(anyStartsWith(log, "applied base info"))
        << "vyr_terminal's log: " << ::testing::PrintToString(log);
}

TEST_F(VyrConfigWindow, AddressTypedFluentlyIntoTheEditorReachesTheTerminal)
{
    const std::string address = g_options.terminals.back();
    HWND editor = openEditorOn(address);
    ASSERT_TRUE(editor);
    const std::string cms = "10.77.3.9";
    ASSERT_TRUE(clearAddress(GetDlgItem(editor, kEditorCmsIp)));
    ASSERT_TRUE(typeText(editor, cms));
    EXPECT_EQ(text(GetDlgItem(editor, kEditorCmsIp)), cms);
    ASSERT_TRUE(clickButton(GetDlgItem(editor, kEditorSetCms)));
    std::string seen;
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto record = askTerminal(address);
            seen = record ? vyr::readFieldText(record->stCms.szIp) : "";
            return seen == cms;
        },
        10s))
        << "the terminal's CMS address reads \"" << seen << "\" after CMS Set";
}

TEST_F(VyrConfigWindow, SaveConfigThenLoadCfgRoundTrip)
{
    // A document is made in the editor opened on no terminal: each Set marks
    // its section for the file instead of sending it.
    ASSERT_TRUE(clickButton(control(kNewConfig)));
    HWND editor = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (editor = ownedWindow(program_.id(), window_, "Config")) != nullptr; }, 10s))
        << "New Config opened no editor";
    HWND plateField = GetDlgItem(editor, kEditorPlate);
    const std::string saved = "粤B·SAVED";
    retype(plateField, saved);
    HWND setBase = GetDlgItem(editor, kEditorSetBase);
    ASSERT_TRUE(clickButton(setBase));
    EXPECT_TRUE(waitUntil([&] { return !IsWindowEnabled(setBase); }, 5s))
        << "Base Set did not mark its section";

    ASSERT_TRUE(clickButton(GetDlgItem(editor, kEditorSaveConfig)));
    EXPECT_EQ(answerMessageBox(), "Create config.xml Success!");
    // config.xml in the program's working folder, the plate in it as UTF-8.
    const std::string file = fileText(folder_ + L"\\config.xml");
    ASSERT_FALSE(file.empty()) << "no config.xml in " << utf8FromWide(folder_);
    EXPECT_NE(file.find("\"" + saved + "\""), std::string::npos) << file;

    retype(plateField, "OTHER-02");
    ASSERT_TRUE(clickButton(GetDlgItem(editor, kEditorLoadCfg)));
    EXPECT_TRUE(waitUntil([&] { return text(plateField) == saved; }, 10s))
        << "after Load CFG the plate field reads \"" << text(plateField) << "\"";
    EXPECT_EQ(messageBoxOf(program_.id()), nullptr) << "Load CFG of a good file said: " << answerMessageBox();
}

TEST_F(VyrConfigWindow, AboutItemOfTheSystemMenuOpensTheAboutBox)
{
    // What choosing the item sends the window.
    ASSERT_TRUE(PostMessageW(window_, WM_SYSCOMMAND, 16, 0));
    HWND about = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (about = ownedWindow(program_.id(), window_, "关于 Vyr_Config")) != nullptr; }, 10s))
        << "no About box";
    ASSERT_TRUE(clickButton(GetDlgItem(about, IDOK)));
    EXPECT_TRUE(waitUntil([&] { return !IsWindow(about); }, 5s)) << "OK left the About box open";
}

TEST_F(VyrConfigWindow, LockedTerminalAsksForItsPasswordAndAWrongOneSendsNothing)
{
    const std::string address = g_options.locked;
    const auto before = loggedAbout(g_options.terminalLog, address);
    ASSERT_TRUE(search());
    const int row = rowOf(address);
    ASSERT_GE(row, 0) << address << " is not listed";
    ASSERT_TRUE(clickListRow(program_.handle(), control(kDeviceList), row));

    HWND question = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (question = passwordDialogOf(program_.id())) != nullptr; }, 10s))
        << "a click on the locked terminal's row asked for no password";
    HWND field = passwordEditOf(question);
    ASSERT_TRUE(giveFocus(field));
    ASSERT_TRUE(typeText(question, "not the password"));
    ASSERT_TRUE(clickButton(GetDlgItem(question, IDOK)));
    const std::string refusal = answerMessageBox();
    EXPECT_NE(refusal.find(address), std::string::npos)
        << "the refusal does not name the terminal: " << refusal;

    // A wrong password may be a forged answer: the question comes again; cancelled.
    ASSERT_TRUE(waitUntil([&] { return (question = passwordDialogOf(program_.id())) != nullptr; }, 10s));
    ASSERT_TRUE(clickButton(GetDlgItem(question, IDCANCEL)));
    ASSERT_TRUE(waitUntil([&] { return passwordDialogOf(program_.id()) == nullptr; }, 5s));
    EXPECT_EQ(ownedWindow(program_.id(), window_, "Config"), nullptr)
        << "the editor opened without the password";

    // The terminal heard a wrong password and nothing else: no command applied or refused.
    auto after = loggedAbout(g_options.terminalLog, address);
    after.erase(after.begin(),
                after.begin() + static_cast<std::ptrdiff_t>(std::min(before.size(), after.size())));
    EXPECT_TRUE(anyStartsWith(after, "wrong password")) << "the terminal logged no wrong password";
    for (const std::string& entry : after)
        EXPECT_TRUE(startsWith(entry, "wrong password"))
            << "the terminal logged more than the wrong password: " << entry;

    // Its password opens the editor on its record.
    std::string password = fileText(g_options.passwordFile);
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r'))
        password.pop_back();
    ASSERT_TRUE(clickListRow(program_.handle(), control(kDeviceList), rowOf(address)));
    ASSERT_TRUE(waitUntil([&] { return (question = passwordDialogOf(program_.id())) != nullptr; }, 10s));
    ASSERT_TRUE(giveFocus(passwordEditOf(question)));
    ASSERT_TRUE(typeText(question, password));
    // Enter, as a person ends typing a password: the dialog's default button.
    ASSERT_TRUE(pressKey(question, VK_RETURN));
    HWND editor = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (editor = ownedWindow(program_.id(), window_, "Config")) != nullptr; }, 10s))
        << "its password opened no editor";
    const auto record = askTerminal(address);
    ASSERT_TRUE(record);
    EXPECT_EQ(controlText(editor, kEditorDevNo), vyr::readFieldText(record->stBase.szDeviceNo));
}

} // namespace
