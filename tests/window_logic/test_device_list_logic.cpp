// The device list window's logic through a fake dialog and a fake library, no
// toolkit: start-up, Search and the reports it brings (handed over on the
// window's thread only), Query and its summary, the status line, opening the
// editor and the About box, and locked terminals (the keyring, the password
// question, a window that goes while the keyring has not answered).
#include "device_list_logic.h"
#include "editor_logic.h"
#include "fake_device_library.h"
#include "fake_dialog_port.h"
#include "field_text.h"
#include "password_store.h"
#include "terminal_passwords.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace vyr::ui;
using namespace vyr::ui::testing;

namespace {

using L = DeviceListLogic;

vyr::Adapter adapter(std::string name, std::string address, std::string mask)
{
    return vyr::Adapter{std::move(name), {vyr::AdapterIpv4{std::move(address), std::move(mask)}}};
}

vyr::AdapterSource adapters(std::vector<vyr::Adapter> list)
{
    return [list] { return vyr::AdapterList{list}; };
}

struct DeviceList : ::testing::Test {
    FakeDeviceLibrary library;
    FakeDialogPort dialog{vyr::kDeviceListDialogId};
    std::unique_ptr<DeviceListLogic> logic = std::make_unique<DeviceListLogic>();
    ScriptedKeyring* keyring = nullptr;
    // The editors opened: the record each was opened on (null: offline), and
    // the terminal number it showed.
    struct Editor {
        const DevInfo* record;
        bool offline;
        std::string number;
    };
    std::vector<Editor> editors;

    DeviceList()
    {
        auto store = std::make_unique<ScriptedKeyring>();
        keyring = store.get();
        vyr::setPasswordStore(std::move(store));
        logic->setAdapterSource(adapters({adapter("lo", "127.0.0.1", "255.0.0.0")}));
        dialog.onChild([this](FakeDialogPort& child) {
            if (child.templateId() == vyr::kConfigDialogId) {
                auto* editor = dynamic_cast<EditorLogic*>(dialog.children().back().logic);
                editors.push_back({editor->m_pDevInfo, editor->m_bOffline, child.text(1009)});
            }
            child.pressEscape();
            return 2;
        });
    }
    ~DeviceList() override
    {
        dialog.destroy();
        vyr::sessionPasswords().clear();
        vyr::setPasswordStore(nullptr);
    }
    void start() { dialog.start(*logic); }
    void add(const DevInfo& info) { logic->AddDevice(&info); }
    std::vector<std::string> numbers() const
    {
        std::vector<std::string> texts;
        for (const auto& row : dialog.control(L::kListId).rows)
            texts.push_back(row.at(0));
        return texts;
    }
};

} // namespace

TEST_F(DeviceList, StartsTheLibraryAndShowsTheDefaults)
{
    start();
    EXPECT_EQ(library.calls, (std::vector<std::string>{"initialize", "startWork"}));
    EXPECT_EQ(dialog.address(L::kAddressId), 0xC0A82BFDu); // 192.168.43.253
    const auto& columns = dialog.control(L::kListId).columns;
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].title, "NO");
    EXPECT_EQ(columns[1].title, "DevNo");
    EXPECT_EQ(columns[2].title, "DevIp");
    EXPECT_EQ(columns[2].width, 120);
    EXPECT_EQ(dialog.text(L::kBuildLabelId).rfind("Build:", 0), 0u);
    // No fleet window in this front end: no button for it.
    EXPECT_FALSE(dialog.control(L::kFleetButtonId).visible);
    for (int slot = 0; slot < L::kDeviceSlots; ++slot)
        EXPECT_FALSE(logic->hasRecord(slot));
}

TEST_F(DeviceList, FleetButtonOpensWhatTheFrontEndGave)
{
    int opened = 0;
    logic->setFleetOpener([&] { ++opened; });
    start();
    EXPECT_TRUE(dialog.control(L::kFleetButtonId).visible);
    dialog.click(L::kFleetButtonId);
    EXPECT_EQ(opened, 1);
}

TEST_F(DeviceList, AboutOpensOnItsMenuCommandOnly)
{
    start();
    dialog.chooseMenuItem(0xF020); // minimise
    dialog.chooseMenuItem(0xF060); // close
    EXPECT_TRUE(dialog.children().empty());
    dialog.chooseMenuItem(L::kAboutCommand | 0x3); // the low four bits do not matter
    ASSERT_EQ(dialog.children().size(), 1u);
    EXPECT_EQ(dialog.children()[0].templateId, vyr::kAboutDialogId);
}

TEST_F(DeviceList, ChangeAndCloseTouchNothing)
{
    start();
    add(makeRecord(3, "D3", "127.0.1.3"));
    dialog.setText(L::kSummaryId, "kept");
    dialog.click(L::kChangeId);
    EXPECT_EQ(library.calls.size(), 2u);
    EXPECT_EQ(dialog.text(L::kSummaryId), "kept");
    EXPECT_EQ(numbers(), std::vector<std::string>{"3"});
    EXPECT_FALSE(dialog.closedWith());
    dialog.click(L::kCloseId);
    EXPECT_EQ(dialog.closedWith(), 1);
}

TEST_F(DeviceList, SearchHandsTheBroadcastListAndTellsTheLine)
{
    struct Case {
        const char* name;
        vyr::AdapterSource source;
        int libraryResult;
        std::vector<std::string> handed;
        std::string status;
    };
    const Case cases[] = {
        {"two adapters",
         adapters({adapter("eth0", "10.1.2.3", "255.0.0.0"), adapter("lo", "127.0.0.1", "255.0.0.0")}),
         0,
         {"10.255.255.255", "127.255.255.255"},
         "Search to 10.255.255.255, 127.255.255.255: sent; no terminal has answered yet."},
        {"no adapter",
         [] { return vyr::AdapterList{}; },
         0,
         {},
         "Search: no network adapter with an IPv4 address; nothing sent."},
        {"refused",
         adapters({adapter("lo", "127.0.0.1", "255.0.0.0")}),
         KORV_ERR_NOT_STARTED,
         {"127.255.255.255"},
         "Search to 127.255.255.255: not sent: the device library is not started."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDeviceLibrary fresh;
        FakeDialogPort window(vyr::kDeviceListDialogId);
        DeviceListLogic searching;
        searching.setAdapterSource(c.source);
        window.start(searching);
        window.insertRow(L::kListId, 0, {"9", "OLD", "127.0.1.9"});
        fresh.searchResult = c.libraryResult;
        window.click(L::kSearchId);
        ASSERT_EQ(fresh.broadcastLists.size(), 1u);
        EXPECT_EQ(fresh.broadcastLists[0], c.handed);
        EXPECT_EQ(fresh.context, static_cast<void*>(&searching));
        EXPECT_EQ(window.rowCount(L::kListId), 0); // the rows go, the table stays
        EXPECT_EQ(window.lastStatus(), c.status);
        window.destroy();
    }
}

TEST_F(DeviceList, ReportsAreListedOnTheWindowsThreadNewestFirst)
{
    start();
    dialog.click(L::kSearchId);
    // From the library's thread: nothing reaches the list until the window's thread runs.
    std::thread([this] {
        library.report(makeRecord(5, "DEV-5", "127.0.1.5"));
        library.report(makeRecord(127, "DEV-127", "127.0.1.127"));
        library.report(makeRecord(128, "DEV-128", "127.0.1.128"));
        library.report(makeRecord(5, "DEV-5b", "127.0.1.50"));
    }).join();
    EXPECT_EQ(dialog.rowCount(L::kListId), 0);
    EXPECT_EQ(dialog.runPosted(), 1); // one wake-up for the batch
    EXPECT_EQ(numbers(), (std::vector<std::string>{"5", "128", "127", "5"}));
    EXPECT_EQ(dialog.row(L::kListId, 1), (std::vector<std::string>{"128", "DEV-128", "127.0.1.128"}));
    EXPECT_EQ(vyr::readFieldText(logic->record(5)->stBase.szDeviceNo), "DEV-5b"); // the later record
    EXPECT_TRUE(logic->hasRecord(127));
    EXPECT_FALSE(logic->hasRecord(128));
    EXPECT_EQ(logic->record(128), nullptr);
    EXPECT_EQ(dialog.lastStatus(), "Search to 127.255.255.255: sent; 4 terminals answered.");

    // A conflict warning stays on the line; later answers are listed, not counted over it.
    library.reportConflict(5, "127.0.1.5", "127.0.1.99");
    library.report(makeRecord(6, "DEV-6", "127.0.1.6"));
    dialog.runPosted();
    EXPECT_EQ(dialog.lastStatus(), "Terminal 5 at 127.0.1.5: 127.0.1.99 also answered with its identity. "
                                   "Commands go to 127.0.1.5 only; check 127.0.1.99.");
    library.report(makeRecord(7, "DEV-7", "127.0.1.7"));
    dialog.runPosted();
    EXPECT_EQ(dialog.rowCount(L::kListId), 6);
    EXPECT_EQ(dialog.lastStatus().rfind("Terminal 5 at", 0), 0u);
}

TEST_F(DeviceList, AReportAfterTheWindowWentIsDropped)
{
    start();
    dialog.click(L::kSearchId);
    const DiscoveryCallback callback = library.callback;
    void* const context = library.context;
    dialog.destroy();
    logic.reset();
    // The library has no call to stop a search: a late report must do no harm.
    DevInfo late = makeRecord(1, "LATE", "127.0.1.1");
    callback(&late, context);
    callback(nullptr, context);
    EXPECT_EQ(dialog.postedCount(), 0u);
}

TEST_F(DeviceList, QueryListsTheTerminalAndAppendsItsSummary)
{
    start();
    library.addTerminal(makeRecord(7, "DEV-007", "127.0.1.7", "京A12345", 20, "10.0.0.5", 6608));
    dialog.setAddress(L::kAddressId, 0x7F000107);
    dialog.setText(L::kSummaryId, "head:");
    dialog.click(L::kQueryId);
    EXPECT_EQ(library.queriedAddresses, std::vector<std::string>{"127.0.1.7"});
    EXPECT_EQ(numbers(), std::vector<std::string>{"7"});
    EXPECT_TRUE(logic->hasRecord(7));
    EXPECT_EQ(dialog.text(L::kSummaryId),
              "head:----base info----:\r\nDevNo:DEV-007\r\nDevicePlate:京A12345\r\n"
              "TimeZone:20\r\n----cms info----:\r\nCenterAddr:10.0.0.5\r\n"
              "CenterPort:6608\r\n");
    EXPECT_EQ(dialog.lastStatus(), "Query to 127.0.1.7: a terminal answered.");

    // No answer: nothing listed, the summary kept.
    dialog.clearAddress(L::kAddressId);
    dialog.click(L::kQueryId);
    EXPECT_EQ(library.queriedAddresses.back(), "0.0.0.0");
    EXPECT_EQ(dialog.rowCount(L::kListId), 1);
    EXPECT_EQ(dialog.lastStatus(), "Query to 0.0.0.0: no terminal answered at 0.0.0.0.");
}

TEST_F(DeviceList, ARowOpensTheEditorOnItsSlotAndNothingElseDoes)
{
    start();
    add(makeRecord(12, "DEV-12", "127.0.1.12"));
    add(makeRecord(3, "DEV-3", "127.0.1.3"));
    add(makeRecord(128, "BIG", "127.0.1.128"));
    dialog.clickRow(L::kListId, 1); // the row reading 3
    dialog.clickRow(L::kListId, 2); // the row reading 12
    dialog.clickRow(L::kListId, 0); // 128: no slot
    dialog.clickRow(L::kListId, -1);
    dialog.clickRow(L::kListId, 9);
    ASSERT_EQ(dialog.children().size(), 2u);
    EXPECT_EQ(dialog.children()[0].templateId, vyr::kConfigDialogId);
    ASSERT_EQ(editors.size(), 2u);
    EXPECT_EQ(editors[0].record, logic->record(3));
    EXPECT_EQ(editors[0].number, "3");
    EXPECT_EQ(editors[1].record, logic->record(12));
    EXPECT_FALSE(editors[1].offline);

    // New Config: the editor with no terminal.
    dialog.click(L::kNewConfigId);
    ASSERT_EQ(editors.size(), 3u);
    EXPECT_EQ(editors[2].record, nullptr);
    EXPECT_TRUE(editors[2].offline);
    EXPECT_EQ(numbers(), (std::vector<std::string>{"128", "3", "12"}));
}

TEST_F(DeviceList, ALockedRowCarriesTheLockAndAsksForThePassword)
{
    const char* const address = "127.0.1.5";
    DevInfo locked = makeRecord(5, "DEV-5", address);
    vyr::putFieldText(locked.stWifi.szPasswd, "wifi-55");
    library.addTerminal(locked, "depot-7 key");
    library.addTerminal(makeRecord(6, "DEV-6", "127.0.1.6"));
    start();
    add(makeRecord(6, "DEV-6", "127.0.1.6"));
    add(makeRecord(5, "DEV-5", address));
    EXPECT_EQ(dialog.control(L::kListId).marks, (std::vector<RowMark>{RowMark::Locked, RowMark::None}));

    // A wrong password: told, and the typed one is put back; then the right one.
    dialog.answerPassword("depot-7 kex");
    dialog.answerPassword("depot-7 key", /*forSession=*/true);
    dialog.clickRow(L::kListId, 0);
    // The keyring is asked first; until it answers, clicks wait.
    ASSERT_EQ(keyring->reads.size(), 1u);
    dialog.clickRow(L::kListId, 0);
    EXPECT_TRUE(dialog.passwordQuestions().empty());
    keyring->answerAll();
    ASSERT_EQ(dialog.passwordQuestions().size(), 2u);
    EXPECT_EQ(dialog.passwordQuestions()[0].terminal, "Terminal 5 at 127.0.1.5");
    EXPECT_TRUE(dialog.passwordQuestions()[0].keyringAvailable);
    EXPECT_EQ(dialog.passwordQuestions()[0].typed, "");
    EXPECT_EQ(dialog.passwordQuestions()[1].typed, "depot-7 kex");
    ASSERT_EQ(dialog.messages().size(), 1u);
    EXPECT_EQ(dialog.messages()[0].kind, MessageKind::Warning);
    ASSERT_EQ(editors.size(), 1u);
    EXPECT_EQ(editors[0].record, logic->record(5));
    // The editor reads the whole record, read with the password.
    EXPECT_EQ(vyr::readFieldText(logic->record(5)->stWifi.szPasswd), "wifi-55");
    // Remembered for the session: the next opening asks nothing.
    EXPECT_TRUE(vyr::sessionPasswords().remembered(vyr::terminalRef(5, address)));
    dialog.clickRow(L::kListId, 0);
    EXPECT_EQ(dialog.passwordQuestions().size(), 2u);
    EXPECT_EQ(editors.size(), 2u);
}

TEST_F(DeviceList, ACancelledQuestionOpensNothingAndLeavesNoPassword)
{
    library.addTerminal(makeRecord(5, "DEV-5", "127.0.1.5"), "depot-7 key");
    keyring->answerAtOnce = true; // the keyring answers before read returns
    start();
    add(makeRecord(5, "DEV-5", "127.0.1.5"));
    dialog.clickRow(L::kListId, 0);
    EXPECT_EQ(dialog.passwordQuestions().size(), 1u);
    EXPECT_TRUE(editors.empty());
    EXPECT_TRUE(library.held.empty());
    // The window is not left waiting.
    dialog.answerPassword("depot-7 key");
    dialog.clickRow(L::kListId, 0);
    EXPECT_EQ(editors.size(), 1u);
    // Not remembered: the library forgets the password after the editor.
    EXPECT_TRUE(library.held.empty());
}

TEST_F(DeviceList, AWindowClosedWhileTheKeyringReadsGetsNoCall)
{
    library.addTerminal(makeRecord(5, "DEV-5", "127.0.1.5"), "depot-7 key");
    keyring->entries[vyr::keyringKey(vyr::terminalRef(5, "127.0.1.5"))] = "depot-7 key";
    start();
    add(makeRecord(5, "DEV-5", "127.0.1.5"));
    dialog.clickRow(L::kListId, 0);
    ASSERT_EQ(keyring->pending.size(), 1u);
    const std::size_t callsBefore = library.calls.size();

    // The window goes, then its logic; then the keyring answers.
    dialog.destroy();
    logic.reset();
    keyring->answerAll();
    EXPECT_EQ(library.calls.size(), callsBefore); // no unlock, no read
    EXPECT_TRUE(dialog.passwordQuestions().empty());
    EXPECT_TRUE(dialog.children().empty());
    EXPECT_TRUE(library.held.empty());
}

TEST_F(DeviceList, ASavedPasswordOpensTheEditorWithoutAQuestion)
{
    library.addTerminal(makeRecord(5, "DEV-5", "127.0.1.5"), "depot-7 key");
    keyring->entries[vyr::keyringKey(vyr::terminalRef(5, "127.0.1.5"))] = "depot-7 key";
    start();
    // A Query of the locked terminal: its whole record, read with the saved password.
    dialog.setAddress(L::kAddressId, 0x7F000105);
    dialog.click(L::kQueryId);
    keyring->answerAll();
    EXPECT_TRUE(dialog.passwordQuestions().empty());
    EXPECT_EQ(numbers(), std::vector<std::string>{"5"});
    EXPECT_EQ(dialog.lastStatus(), "Password to 127.0.1.5: a terminal answered.");
    EXPECT_TRUE(vyr::sessionPasswords().remembered(vyr::terminalRef(5, "127.0.1.5")));
}
