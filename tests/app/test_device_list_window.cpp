// The device list window with a fake device library: start-up, the About box,
// ending the program, Search with handed-in adapter lists, the list and the
// DeviceTable, Query and its summary, and opening the editor.
#include "fake_sdk.h"
#include "grid_line_delegate.h"
#include "ip_address_edit.h"
#include "opened_dialogs.h"
#include "status_line.h"
#include "vyr_config_dlg.h"

#include <QAccessible>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <thread>

using vyr::Adapter;
using vyr::AdapterList;

namespace {

// The window under test with the fake library; dialogs it would run modally
// are recorded instead.
struct Fixture {
    // Declared before the window, so it is built first and destroyed last: the window's
    // constructor already calls the library, as startUpState shows by finding two calls right
    // after construction.
    FakeSdk sdk;
    CVyr_ConfigDlg window;
    // What a dialog looked like at the moment it was handed to the runner. The texts and flags are
    // copied, so they can be checked after the dialog is gone; devInfo stays a bare pointer, so
    // tests can compare it with the address record() returns.
    struct Opened {
        QString className;
        QString title;
        const DevInfo* devInfo = nullptr;
        bool offline = false;
        QString aboutText;
        QString okText;
        bool okIsDefault = false;
        bool iconShown = false;
    };
    QList<Opened> opened;

    Fixture()
    {
        // The runner notes the dialog and returns at once without running it, so no modal loop
        // holds up the test. It captures this, which ties it to the fixture's address: a Fixture
        // has to be used where it was built.
        window.setModalRunner([this](QDialog& dialog) {
            Opened seen;
            seen.className = QString::fromLatin1(dialog.metaObject()->className());
            seen.title = dialog.windowTitle();
            // The class name noted above is only a fallback. A dialog made from one of the two
            // known templates gets a short fixed name instead, which is what the tests compare.
            if (templateDialogOf(dialog, vyr::kConfigDialogId))
                seen.className = QStringLiteral("editor");
            if (auto* editor = editorLogicOf(dialog)) {
                seen.devInfo = editor->m_pDevInfo;
                seen.offline = editor->m_bOffline;
            }
            if (auto* about = templateDialogOf(dialog, vyr::kAboutDialogId)) {
                seen.className = QStringLiteral("About");
                // Labels are told apart by content: one with a pixmap counts as the icon, any
                // other supplies the text. With several text labels the last one would win.
                for (QWidget* widget : about->templateWidgets()) {
                    auto* label = qobject_cast<QLabel*>(widget);
                    if (label && !label->pixmap().isNull())
                        seen.iconShown = true;
                    else if (label)
                        seen.aboutText = label->text();
                }
                seen.okText = about->controlAs<QPushButton>(1)->text();
                seen.okIsDefault = about->controlAs<QPushButton>(1)->isDefault();
            }
            opened.append(seen);
        });
    }

    // The three column texts of a row, counted from the top. An index without a row gives an empty
    // list, so a comparison fails instead of dereferencing null.
    QStringList row(int index) const
    {
        QTreeWidgetItem* item = window.m_listDev->topLevelItem(index);
        return item ? QStringList{item->text(0), item->text(1), item->text(2)} : QStringList{};
    }
    QStringList numbers() const
    {
        QStringList texts;
        for (int i = 0; i < window.m_listDev->topLevelItemCount(); ++i)
            texts.append(window.m_listDev->topLevelItem(i)->text(0));
        return texts;
    }
};

// Puts a record in on the calling thread, past the library's callback, so the row is there when
// this returns. Callers pass temporaries that die with their statement, so a record read back
// later has to be held by the window.
void addDevice(CVyr_ConfigDlg& window, const DevInfo& info)
{
    window.logic().AddDevice(&info);
}

Adapter adapter(std::string name, std::vector<vyr::AdapterIpv4> ipv4)
{
    return Adapter{std::move(name), std::move(ipv4)};
}

} // namespace

// Qt Test stores the cells of a data table as meta types, so the types given to addColumn and
// QFETCH are declared here, outside any namespace as the macro requires.
Q_DECLARE_METATYPE(AdapterList)
Q_DECLARE_METATYPE(std::function<void(Fixture&)>)

class TestDeviceListWindow : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs these slots in the order of declaration. Each test builds its own Fixture, so
    // none depends on what an earlier one left behind.
    void startUpState();
    void aboutItemOpensTheAboutBox();
    void otherSystemCommandsOpenNothing();
    void closeEscAndEnterEndTheWindow();
    void enterOnAFocusedButtonPressesThatButton();
    void changeDoesNothing();

    // Qt Test calls a slot ending in _data first and then runs the slot of the same name once for
    // each row it added. The two names must stay in step.
    void searchHandsOverTheBroadcastList_data();
    void searchHandsOverTheBroadcastList();
    void searchClearsRowsButKeepsTableAndSummary();
    void systemAdapterListReachesTheLibrary();

    void addDeviceOrderAndSlots();
    void sameTerminalTwiceGivesTwoRowsAndTheLaterRecord();
    void reportsFromAnotherThreadArriveInOrder();
    void reportForAClosedWindowIsDropped();

    void queryWritesRowAndSummary();
    void statusLineTellsTheLastCommand_data();
    void statusLineTellsTheLastCommand();
    void statusLineCountsSearchAnswersUntilTheNextCommand();
    void statusLineWarnsOfAnAddressClaimedByAnotherHost();
    void failedQueryAddsNothing();
    void queryAsksTheAddressInTheControl_data();
    void queryAsksTheAddressInTheControl();
    void summaryGoesWhereTheCaretIs();

    void clickOnRowOpensItsSlot();
    void clickWithoutARecordOpensNothing();
    void mouseClicksOnTheList();
    void newConfigOpensTheEditorOffline();
};

void TestDeviceListWindow::startUpState()
{
    Fixture f;
    // The library is set up first, once, before the window can even be shown.
    QCOMPARE(f.sdk.calls, (QStringList{QStringLiteral("initialize"), QStringLiteral("startWork")}));

    QCOMPARE(f.window.windowTitle(), QStringLiteral("Vyr_Config"));
    QCOMPARE(f.window.m_ipDevice->address(), 0xC0A82BFDu); // 192.168.43.253
    QTreeWidget* list = f.window.m_listDev;
    QCOMPARE(list->topLevelItemCount(), 0);
    QCOMPARE(list->columnCount(), 3);
    const QStringList headers{QStringLiteral("NO"), QStringLiteral("DevNo"), QStringLiteral("DevIp")};
    const int widths[] = {30, 80, 120};
    for (int column = 0; column < 3; ++column) {
        QCOMPARE(list->headerItem()->text(column), headers[column]);
        QCOMPARE(list->columnWidth(column), widths[column]);
        // The mask drops the vertical part of the alignment, so only left, right or centre is
        // compared.
        QCOMPARE(Qt::Alignment(list->headerItem()->textAlignment(column)) & Qt::AlignHorizontal_Mask,
                 Qt::AlignLeft);
    }
    QCOMPARE(list->header()->defaultAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    QVERIFY(qobject_cast<vyr::GridLineDelegate*>(list->itemDelegate()));
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(f.window.m_editSummary->toPlainText().isEmpty());
    QVERIFY(!f.window.windowIcon().isNull());

    // "Build:" directly followed by "Mmm dd yyyy", one blank, "hh:mm:ss".
    const QString label = f.window.controlAs<QLabel>(1067)->text();
    // The day is two characters wide and a day below ten has a blank in front, as in "Jan  5
    // 2024"; hence the blank in the first character class. The anchors refuse extra text on either
    // side.
    static const QRegularExpression form(QStringLiteral("^Build:(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|"
                                                        "Dec) [ 123]\\d \\d{4} [0-2]\\d:[0-5]\\d:[0-5]\\d$"));
    QVERIFY2(form.match(label).hasMatch(), qPrintable(label));

    // Rows and slots are separate state: an empty list does not prove that the table is empty, so
    // the slots are checked one by one.
    for (int slot = 0; slot < CVyr_ConfigDlg::kDeviceSlots; ++slot)
        QVERIFY(!f.window.hasRecord(slot));
    QCOMPARE(f.window.broadcastCount(), 0);
}

void TestDeviceListWindow::aboutItemOpensTheAboutBox()
{
    Fixture f;
    QMenu* menu = f.window.systemMenu();
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 2);
    QVERIFY(menu->actions().constFirst()->isSeparator());
    QAction* item = menu->actions().constLast();
    QCOMPARE(item->text(), QStringLiteral("关于 Vyr_Config(&A)..."));
    QCOMPARE(item->data().toUInt(), CVyr_ConfigDlg::kAboutCommand);
    // First of two ways to the same box. The menu item works while the window is still hidden; F1
    // is sent below, once the window is active. Together they make the two entries checked
    // afterwards.
    item->trigger();

    f.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QTest::keyClick(&f.window, Qt::Key_F1);

    QCOMPARE(f.opened.size(), 2);
    for (const Fixture::Opened& about : std::as_const(f.opened)) {
        QCOMPARE(about.className, QStringLiteral("About"));
        QCOMPARE(about.title, QStringLiteral("关于 Vyr_Config"));
        QCOMPARE(about.aboutText, QStringLiteral("Vyr_Config 1.10 版"));
        QCOMPARE(about.okText, QStringLiteral("确定"));
        QVERIFY(about.okIsDefault);
        QVERIFY(about.iconShown);
    }
    // Still the two start-up calls, initialize and startWork: opening the box asks nothing of the
    // library.
    QCOMPARE(f.sdk.calls.size(), 2);
}

void TestDeviceListWindow::otherSystemCommandsOpenNothing()
{
    Fixture f;
    f.window.logic().OnSysCommand(0xF020); // minimise
    f.window.logic().OnSysCommand(0xF060); // close
    QVERIFY(f.opened.isEmpty());
    // Nothing has been opened up to here, so the single entry below can only come from this
    // command.
    f.window.logic().OnSysCommand(CVyr_ConfigDlg::kAboutCommand | 0x3); // low four bits do not matter
    QCOMPARE(f.opened.size(), 1);
}

void TestDeviceListWindow::closeEscAndEnterEndTheWindow()
{
    {
        // Each way of ending gets a fixture of its own, because ending leaves the window hidden
        // with its result set, and the next case needs a visible window to start from.
        Fixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QTest::mouseClick(f.window.control(1), Qt::LeftButton);
        QVERIFY(!f.window.isVisible());
        QCOMPARE(f.window.result(), int(QDialog::Accepted));
    }
    {
        Fixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QTest::keyClick(&f.window, Qt::Key_Escape);
        QVERIFY(!f.window.isVisible());
    }
    {
        Fixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        f.window.m_ipDevice->setFocus();
        // The key goes to the widget that really holds the focus after setFocus, as a key press
        // from a person would. Return in the address control ends the window as accepted; on a
        // focused button it behaves differently, see the next test.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!f.window.isVisible());
        QCOMPARE(f.window.result(), int(QDialog::Accepted));
    }
}

void TestDeviceListWindow::enterOnAFocusedButtonPressesThatButton()
{
    Fixture f;
    // A source without a list keeps the machine's own adapters out of the test. The search still
    // reaches the fake library, with an empty list, so the call can be counted.
    f.window.setAdapterSource([] { return AdapterList{}; });
    f.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.window.control(1000)->setFocus();
    QTest::keyClick(f.window.control(1000), Qt::Key_Return);
    // Both checks are needed: the window staying open shows that Return did not end the dialog,
    // and the one search call shows that it pressed the focused button.
    QVERIFY(f.window.isVisible());
    QCOMPARE(f.sdk.calls.count(QStringLiteral("startSearchDevice")), 1);
}

void TestDeviceListWindow::changeDoesNothing()
{
    Fixture f;
    addDevice(f.window, makeRecord(3, "D3"));
    f.window.m_editSummary->setPlainText(QStringLiteral("kept"));
    QTest::mouseClick(f.window.control(1006), Qt::LeftButton);
    // Two is the count after start-up, so the click added no library call. The row, the summary
    // and the opened dialogs are given known states to show that they are left alone as well.
    QCOMPARE(f.sdk.calls.size(), 2);
    QCOMPARE(f.numbers(), QStringList{QStringLiteral("3")});
    QCOMPARE(f.window.m_editSummary->toPlainText(), QStringLiteral("kept"));
    QVERIFY(f.opened.isEmpty());
}

void TestDeviceListWindow::searchHandsOverTheBroadcastList_data()
{
    QTest::addColumn<AdapterList>("adapters");
    QTest::addColumn<QStringList>("expected");
    using A = vyr::AdapterIpv4;
    QTest::newRow("/24") << AdapterList{{adapter("eth0", {A{"192.168.1.20", "255.255.255.0"}})}}
                         << QStringList{QStringLiteral("192.168.1.255")};
    QTest::newRow("/8") << AdapterList{{adapter("eth0", {A{"10.1.2.3", "255.0.0.0"}})}}
                        << QStringList{QStringLiteral("10.255.255.255")};
    // A full mask leaves no host bits to set, so the address itself is handed over.
    QTest::newRow("/32") << AdapterList{{adapter("ppp0", {A{"172.16.5.9", "255.255.255.255"}})}}
                         << QStringList{QStringLiteral("172.16.5.9")};
    QTest::newRow("no address") << AdapterList{{adapter("eth1", {A{"0.0.0.0", "0.0.0.0"}})}}
                                << QStringList{QStringLiteral("255.255.255.255")};
    QTest::newRow("two addresses on one adapter")
        << AdapterList{{adapter("eth0", {A{"192.168.7.5", "255.255.255.0"}, A{"10.9.9.9", "255.0.0.0"}}),
                        adapter("lo", {A{"127.0.0.1", "255.0.0.0"}})}}
        << QStringList{QStringLiteral("192.168.7.255"), QStringLiteral("127.255.255.255")};
    // The list is capped at eight texts. Adapters nine and ten are dropped and the first eight
    // keep their order.
    std::vector<Adapter> ten;
    QStringList firstEight;
    for (int i = 1; i <= 10; ++i) {
        ten.push_back(
            adapter("eth" + std::to_string(i), {A{"10.0." + std::to_string(i) + ".1", "255.255.255.0"}}));
        if (i <= 8)
            firstEight.append(QStringLiteral("10.0.%1.255").arg(i));
    }
    QTest::newRow("ten adapters") << AdapterList{ten} << firstEight;
    // An adapter list with no entries and no list at all are different values of the optional, and
    // both must lead to an empty hand-over.
    QTest::newRow("empty adapter list") << AdapterList{std::vector<Adapter>{}} << QStringList{};
    QTest::newRow("no adapter list") << AdapterList{} << QStringList{};
}

void TestDeviceListWindow::searchHandsOverTheBroadcastList()
{
    QFETCH(AdapterList, adapters);
    QFETCH(QStringList, expected);
    Fixture f;
    f.window.setAdapterSource([adapters] { return adapters; });
    QTest::mouseClick(f.window.control(1000), Qt::LeftButton);

    // A failed comparison leaves the test function, so front() below is not reached when no search
    // was made.
    QCOMPARE(f.sdk.calls.count(QStringLiteral("startSearchDevice")), 1);
    QStringList handed;
    for (const std::string& text : f.sdk.broadcastLists.front())
        handed.append(QString::fromStdString(text));
    QCOMPARE(handed, expected);
    QCOMPARE(f.window.broadcastCount(), expected.size());
    // The context must be the address of the logic object itself, not of the window: the library
    // hands it back with each report as an untyped pointer, so nothing but this agreement tells
    // the callback what it points to.
    QCOMPARE(f.sdk.context, static_cast<void*>(&f.window.logic()));
    QVERIFY(f.sdk.callback);
}

void TestDeviceListWindow::searchClearsRowsButKeepsTableAndSummary()
{
    Fixture f;
    f.window.setAdapterSource([] { return AdapterList{}; });
    // The row and slot 4 come from the same report. The search takes away the row only; the record
    // and the summary text outlive it.
    addDevice(f.window, makeRecord(4, "D4"));
    f.window.m_editSummary->setPlainText(QStringLiteral("earlier summary"));
    QTest::mouseClick(f.window.control(1000), Qt::LeftButton);
    QCOMPARE(f.window.m_listDev->topLevelItemCount(), 0);
    QVERIFY(f.window.hasRecord(4));
    QCOMPARE(f.window.m_editSummary->toPlainText(), QStringLiteral("earlier summary"));

    // A later search with fewer adapters hands over only its own texts.
    using A = vyr::AdapterIpv4;
    f.window.setAdapterSource([] {
        return AdapterList{
            {adapter("a", {A{"10.0.0.1", "255.0.0.0"}}), adapter("b", {A{"10.1.0.1", "255.255.0.0"}})}};
    });
    QTest::mouseClick(f.window.control(1000), Qt::LeftButton);
    f.window.setAdapterSource([] { return AdapterList{{adapter("c", {A{"10.2.0.1", "255.255.0.0"}})}}; });
    QTest::mouseClick(f.window.control(1000), Qt::LeftButton);
    QCOMPARE(f.sdk.broadcastLists.back(), (std::vector<std::string>{"10.2.255.255"}));
    QCOMPARE(f.window.broadcastCount(), 1);
}

void TestDeviceListWindow::systemAdapterListReachesTheLibrary()
{
    // The real adapter list (this suite runs in a namespace with only loopback).
    Fixture f;
    QTest::mouseClick(f.window.control(1000), Qt::LeftButton);
    QCOMPARE(f.sdk.broadcastLists.size(), std::size_t(1));
    const auto& list = f.sdk.broadcastLists.front();
    QVERIFY(list.size() <= 8);
    QVERIFY(std::find(list.begin(), list.end(), "127.255.255.255") != list.end());
}

void TestDeviceListWindow::addDeviceOrderAndSlots()
{
    Fixture f;
    const DevInfo first = makeRecord(5, "DEV-5", "127.0.1.5");
    const DevInfo last = makeRecord(127, "DEV-127", "127.0.1.127");
    f.window.logic().AddDevice(&first);
    f.window.logic().AddDevice(&last);
    // 127 is the last number with a slot. 128 and -1 lie just outside on either side: they get a
    // row like any other terminal but no record.
    addDevice(f.window, makeRecord(128, "DEV-128"));
    addDevice(f.window, makeRecord(-1, "DEV-M1"));

    // Each new row goes in at the top, so the list reads in reverse order of the reports.
    QCOMPARE(f.numbers(), (QStringList{QStringLiteral("-1"), QStringLiteral("128"), QStringLiteral("127"),
                                       QStringLiteral("5")}));
    QCOMPARE(f.row(2),
             (QStringList{QStringLiteral("127"), QStringLiteral("DEV-127"), QStringLiteral("127.0.1.127")}));
    QVERIFY(f.window.hasRecord(5));
    QVERIFY(f.window.hasRecord(127));
    // The whole record is compared byte for byte, since a row shows only three of its fields and
    // would not reveal a loss in the others.
    QVERIFY(std::memcmp(f.window.record(127), &last, sizeof last) == 0);
    QVERIFY(std::memcmp(f.window.record(5), &first, sizeof first) == 0);
    QVERIFY(!f.window.hasRecord(128));
    QVERIFY(!f.window.hasRecord(-1));
    QCOMPARE(f.window.record(128), nullptr);
    QCOMPARE(f.window.record(-1), nullptr);
    // Slot 0 was not reported, so a record here would mean that 128 or -1 had been turned into a
    // valid index.
    QVERIFY(!f.window.hasRecord(0));
}

void TestDeviceListWindow::sameTerminalTwiceGivesTwoRowsAndTheLaterRecord()
{
    Fixture f;
    addDevice(f.window, makeRecord(12, "OLD"));
    addDevice(f.window, makeRecord(12, "NEW"));
    QCOMPARE(f.window.m_listDev->topLevelItemCount(), 2);
    QCOMPARE(vyr::readFieldText(f.window.record(12)->stBase.szDeviceNo), std::string("NEW"));
    // Both rows read 12 and lead to the one slot 12, so the older row opens the newer record too.
    // The rows are a log of reports; the slot holds the latest state.
    f.window.logic().OnNMClickDevList(0);
    f.window.logic().OnNMClickDevList(1);
    QCOMPARE(f.opened.size(), 2);
    QCOMPARE(f.opened[0].devInfo, f.window.record(12));
    QCOMPARE(f.opened[1].devInfo, f.window.record(12));
}

void TestDeviceListWindow::reportsFromAnotherThreadArriveInOrder()
{
    Fixture f;
    f.window.setAdapterSource([] { return AdapterList{}; });
    constexpr int kReports = 300;
    std::thread reporter;
    // The hook starts the reports while the search call is running. The inner lambda takes the
    // fake library by a reference of its own, because the thread may outlive the hook.
    f.sdk.onSearch = [&] {
        reporter = std::thread([&sdk = f.sdk] {
            for (int i = 0; i < kReports; ++i) {
                const std::string devNo = "T" + std::to_string(i);
                // Numbers run from 0 to 199 and then from 0 to 99 again, so some slots are written
                // twice, while numbers from 128 on get a row without a slot. The running index in
                // the device text keeps each report recognisable.
                sdk.report(makeRecord(i % 200, devNo.c_str()));
            }
        });
    };
    QTest::mouseClick(f.window.control(1000), Qt::LeftButton);
    // Joined before the first check, since a failing check would return and destroy a running
    // thread, which ends the program. The join also holds the window's thread, so report() must
    // not wait for that thread or both would hang.
    reporter.join();
    // Nothing is listed off the window's thread; the rows come with its event loop.
    QTRY_COMPARE(f.window.m_listDev->topLevelItemCount(), kReports);
    // Newest on top: row 0 reads T299 and row 299 reads T0. One report out of order would shift a
    // row and fail here.
    for (int i = 0; i < kReports; ++i)
        QCOMPARE(f.row(i).at(1), QStringLiteral("T%1").arg(kReports - 1 - i));
    // Slot 50 was reported twice (reports 50 and 250): it holds the later one.
    QCOMPARE(vyr::readFieldText(f.window.record(50)->stBase.szDeviceNo), std::string("T250"));
    QVERIFY(!f.window.hasRecord(200));
}

void TestDeviceListWindow::reportForAClosedWindowIsDropped()
{
    DiscoveryCallback callback = nullptr;
    void* context = nullptr;
    {
        // The inner scope destroys the window and the fake library and leaves only what a real
        // library would still have: the function and the context pointer.
        Fixture f;
        f.window.setAdapterSource([] { return AdapterList{}; });
        QTest::mouseClick(f.window.control(1000), Qt::LeftButton);
        callback = f.sdk.callback;
        context = f.sdk.context;
    }
    // The library has no call to stop a search: a late report must do no harm.
    DevInfo late = makeRecord(1, "LATE");
    // The context now points to a destroyed object, so the callback has to turn the report down
    // without reading through it. The second call adds a null record. Events are then processed in
    // case something was queued; getting to the end is the pass.
    callback(&late, context);
    callback(nullptr, context);
    QCoreApplication::processEvents();
}

void TestDeviceListWindow::queryWritesRowAndSummary()
{
    Fixture f;
    // The two answers cover the edges of the summary: number 130 has a row but no slot, the empty
    // plate leaves its label bare, -3 keeps its sign, and 65535 must print as an unsigned port.
    f.sdk.queryAnswer = makeRecord(7, "DEV-007", "127.0.1.7", "京A12345", 20, "10.0.0.5", 6608);
    QTest::mouseClick(f.window.control(1001), Qt::LeftButton);
    f.sdk.queryAnswer = makeRecord(130, "DEV-130", "127.0.1.9", "", -3, "cms.example", 65535);
    QTest::mouseClick(f.window.control(1001), Qt::LeftButton);

    QCOMPARE(f.numbers(), (QStringList{QStringLiteral("130"), QStringLiteral("7")}));
    QCOMPARE(f.row(1),
             (QStringList{QStringLiteral("7"), QStringLiteral("DEV-007"), QStringLiteral("127.0.1.7")}));
    QVERIFY(f.window.hasRecord(7));
    QVERIFY(!f.window.hasRecord(130));
    // The second block follows the first because the caret stands behind the inserted text after
    // the first query.
    const QString expected = QStringLiteral("----base info----:\n"
                                            "DevNo:DEV-007\n"
                                            "DevicePlate:京A12345\n"
                                            "TimeZone:20\n"
                                            "----cms info----:\n"
                                            "CenterAddr:10.0.0.5\n"
                                            "CenterPort:6608\n"
                                            "----base info----:\n"
                                            "DevNo:DEV-130\n"
                                            "DevicePlate:\n"
                                            "TimeZone:-3\n"
                                            "----cms info----:\n"
                                            "CenterAddr:cms.example\n"
                                            "CenterPort:65535\n");
    QCOMPARE(f.window.m_editSummary->toPlainText(), expected);
}

using WindowAction = std::function<void(Fixture&)>;

// What the status line below the controls shows, and what a screen reader reads.
QString statusShown(const CVyr_ConfigDlg& window)
{
    auto* line = window.findChild<vyr::StatusLine*>();
    if (!line)
        return QStringLiteral("<no status line>");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(line);
    // A screen reader gets a fixed name for the line and the status itself as the description. The
    // description is compared with the visible text so that the two cannot drift apart.
    if (!accessible || accessible->text(QAccessible::Name) != QStringLiteral("Last command") ||
        accessible->text(QAccessible::Description) != line->text())
        return QStringLiteral("<not readable by screen readers>");
    return line->text();
}

void TestDeviceListWindow::statusLineTellsTheLastCommand_data()
{
    QTest::addColumn<WindowAction>("action");
    QTest::addColumn<QString>("status");
    using A = vyr::AdapterIpv4;
    // The lambda is wrapped in WindowAction because the cell's type must match the column's; a
    // bare lambda has a type of its own. The action runs later, on the fixture the test builds.
    QTest::newRow("query answered") << WindowAction([](Fixture& f) {
        f.sdk.queryAnswer = makeRecord(7, "DEV-007", "127.0.1.7");
        QTest::mouseClick(f.window.control(1001), Qt::LeftButton);
    }) << QStringLiteral("Query to 192.168.43.253: a terminal answered.");
    QTest::newRow("query unanswered") << WindowAction([](Fixture& f) {
        f.window.m_ipDevice->setAddress(0x7F0001C8);
        QTest::mouseClick(f.window.control(1001), Qt::LeftButton);
    }) << QStringLiteral("Query to 127.0.1.200: no terminal answered at 127.0.1.200.");
    QTest::newRow("query refused by the library") << WindowAction([](Fixture& f) {
        f.sdk.queryFailure = KORV_ERR_SOCKET;
        QTest::mouseClick(f.window.control(1001), Qt::LeftButton);
    }) << QStringLiteral("Query to 192.168.43.253: not sent: the system refused the network socket.");
    // The status names the broadcast addresses in adapter order, so it shows where the search went
    // before any terminal has answered.
    QTest::newRow("search") << WindowAction([](Fixture& f) {
        f.window.setAdapterSource([] {
            return AdapterList{{adapter("eth0", {A{"10.1.2.3", "255.0.0.0"}}),
                                adapter("lo", {A{"127.0.0.1", "255.0.0.0"}})}};
        });
        QTest::mouseClick(f.window.control(1000), Qt::LeftButton);
    }) << QStringLiteral("Search to 10.255.255.255, 127.255.255.255: sent; no terminal has answered yet.");
    QTest::newRow("search without adapters") << WindowAction([](Fixture& f) {
        f.window.setAdapterSource([] { return AdapterList{}; });
        QTest::mouseClick(f.window.control(1000), Qt::LeftButton);
    }) << QStringLiteral("Search: no network adapter with an IPv4 address; nothing sent.");
    // The adapters give a valid address here, so the refusal comes from the library's result and
    // not from an empty list as in the row before.
    QTest::newRow("search refused by the library") << WindowAction([](Fixture& f) {
        f.sdk.searchResult = KORV_ERR_NOT_STARTED;
        f.window.setAdapterSource([] { return AdapterList{{adapter("lo", {A{"127.0.0.1", "255.0.0.0"}})}}; });
        QTest::mouseClick(f.window.control(1000), Qt::LeftButton);
    }) << QStringLiteral("Search to 127.255.255.255: not sent: the device library is not started.");
}

void TestDeviceListWindow::statusLineTellsTheLastCommand()
{
    QFETCH(WindowAction, action);
    QFETCH(QString, status);
    Fixture f;
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    action(f);
    QCOMPARE(statusShown(f.window), status);
}

void TestDeviceListWindow::statusLineCountsSearchAnswersUntilTheNextCommand()
{
    Fixture f;
    f.window.setAdapterSource([] {
        return AdapterList{{adapter("lo", {vyr::AdapterIpv4{"127.0.0.1", "255.0.0.0"}})}};
    });
    QTest::mouseClick(f.window.control(1000), Qt::LeftButton);
    // Reports reach the list and the line through the event loop, so the checks after them retry
    // instead of comparing at once. One and three answers cover the singular and the plural
    // wording.
    f.sdk.report(makeRecord(1, "D1"));
    QTRY_COMPARE(statusShown(f.window),
                 QStringLiteral("Search to 127.255.255.255: sent; 1 terminal answered."));
    f.sdk.report(makeRecord(2, "D2"));
    f.sdk.report(makeRecord(3, "D3"));
    QTRY_COMPARE(statusShown(f.window),
                 QStringLiteral("Search to 127.255.255.255: sent; 3 terminals answered."));

    // A Query is now the last command; late search answers are listed but not counted on the line.
    QTest::mouseClick(f.window.control(1001), Qt::LeftButton);
    f.sdk.report(makeRecord(4, "D4"));
    // Waits for the fourth row first: only then has the late report been handled, and the status
    // check below means something. Checked earlier, it would pass even if the report were counted.
    QTRY_COMPARE(f.window.m_listDev->topLevelItemCount(), 4);
    QCOMPARE(statusShown(f.window),
             QStringLiteral("Query to 192.168.43.253: no terminal answered at 192.168.43.253."));
}

void TestDeviceListWindow::statusLineWarnsOfAnAddressClaimedByAnotherHost()
{
    Fixture f;
    f.window.setAdapterSource([] {
        return AdapterList{{adapter("lo", {vyr::AdapterIpv4{"127.0.0.1", "255.0.0.0"}})}};
    });
    QTest::mouseClick(f.window.control(1000), Qt::LeftButton);
    // From the library's thread, as the library reports.
    std::thread([&f] {
        f.sdk.report(makeRecord(3, "D3", "127.0.1.3"));
        // The terminal is reported before the conflict over it, so the warning concerns a terminal
        // that already has its row.
        f.sdk.reportConflict(3, "127.0.1.3", "127.0.1.99");
    }).join();
    const QString warning =
        QStringLiteral("Terminal 3 at 127.0.1.3: 127.0.1.99 also answered with its identity. "
                       "Commands go to 127.0.1.3 only; check 127.0.1.99.");
    QTRY_COMPARE(statusShown(f.window), warning);
    // The conflict changes the status line only; the other host gets no row of its own.
    QCOMPARE(f.window.m_listDev->topLevelItemCount(), 1);
    // Later answers of the search are listed, and the warning stays.
    f.sdk.report(makeRecord(4, "D4"));
    // The row shows that the later answer has been handled. Had it gone through the usual
    // counting, the line would now give a number of terminals instead of the warning.
    QTRY_COMPARE(f.window.m_listDev->topLevelItemCount(), 2);
    QCOMPARE(statusShown(f.window), warning);
}

void TestDeviceListWindow::failedQueryAddsNothing()
{
    Fixture f;
    f.window.m_editSummary->setPlainText(QStringLiteral("before"));
    QTest::mouseClick(f.window.control(1001), Qt::LeftButton);
    // The query was really made, so the unchanged list, summary and slots below are the result of
    // a missing answer and not of a click that did nothing.
    QCOMPARE(f.sdk.queriedAddresses, std::vector<std::string>{"192.168.43.253"});
    QCOMPARE(f.window.m_listDev->topLevelItemCount(), 0);
    QCOMPARE(f.window.m_editSummary->toPlainText(), QStringLiteral("before"));
    for (int slot = 0; slot < CVyr_ConfigDlg::kDeviceSlots; ++slot)
        QVERIFY(!f.window.hasRecord(slot));
}

void TestDeviceListWindow::queryAsksTheAddressInTheControl_data()
{
    // The first column is an instruction as much as a text: empty leaves the start-up address
    // alone, "clear" blanks the control, and anything else is split into four fields.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("asked");
    QTest::newRow("default") << QString() << QStringLiteral("192.168.43.253");
    QTest::newRow("blank") << QStringLiteral("clear") << QStringLiteral("0.0.0.0");
    QTest::newRow("loopback terminal") << QStringLiteral("127.0.1.2") << QStringLiteral("127.0.1.2");
    // A blank field counts as 0: "10..7." splits into 10, blank, 7, blank and is asked as
    // 10.0.7.0.
    QTest::newRow("partly blank") << QStringLiteral("10..7.") << QStringLiteral("10.0.7.0");
}

void TestDeviceListWindow::queryAsksTheAddressInTheControl()
{
    QFETCH(QString, typed);
    QFETCH(QString, asked);
    Fixture f;
    if (!typed.isEmpty()) {
        f.window.m_ipDevice->clearAddress();
        if (typed != QStringLiteral("clear")) {
            // The split keeps empty parts, so a text with three dots always gives the four parts
            // indexed below.
            const QStringList parts = typed.split(QLatin1Char('.'));
            for (int i = 0; i < 4; ++i)
                f.window.m_ipDevice->field(i)->setText(parts[i]);
        }
    }
    QTest::mouseClick(f.window.control(1001), Qt::LeftButton);
    QCOMPARE(f.sdk.queriedAddresses, std::vector<std::string>{asked.toStdString()});
}

void TestDeviceListWindow::summaryGoesWhereTheCaretIs()
{
    Fixture f;
    f.sdk.queryAnswer = makeRecord(1, "A");
    f.window.m_editSummary->setPlainText(QStringLiteral("head\nXX\ntail"));
    QTextCursor cursor = f.window.m_editSummary->textCursor();
    cursor.setPosition(5);
    cursor.setPosition(7, QTextCursor::KeepAnchor); // "XX" selected
    // textCursor() returns a copy, so the selection takes effect only when the cursor is set back.
    f.window.m_editSummary->setTextCursor(cursor);
    QTest::mouseClick(f.window.control(1001), Qt::LeftButton);
    const QString text = f.window.m_editSummary->toPlainText();
    QVERIFY2(text.startsWith(QStringLiteral("head\n----base info----:\nDevNo:A\n")), qPrintable(text));
    // Two line breaks before "tail": the summary ends with its own, and the one that followed "XX"
    // in the old text is still there.
    QVERIFY2(text.endsWith(QStringLiteral("CenterPort:0\n\ntail")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("XX")));
    // The summary cannot be undone away.
    QVERIFY(!f.window.m_editSummary->document()->isUndoAvailable());
}

void TestDeviceListWindow::clickOnRowOpensItsSlot()
{
    Fixture f;
    addDevice(f.window, makeRecord(12, "DEV-12"));
    addDevice(f.window, makeRecord(3, "DEV-3"));
    addDevice(f.window, makeRecord(40, "DEV-40"));
    // The argument is a row position, and the slot comes from the number shown in that row. The
    // rows read 40, 3, 12 from the top, so no position equals its number and mixing the two up
    // would fail.
    f.window.logic().OnNMClickDevList(1); // the row reading 3
    f.window.logic().OnNMClickDevList(2); // the row reading 12, whatever its position
    QCOMPARE(f.opened.size(), 2);
    QCOMPARE(f.opened[0].className, QStringLiteral("editor"));
    QCOMPARE(f.opened[0].devInfo, f.window.record(3));
    QCOMPARE(f.opened[1].devInfo, f.window.record(12));
    QVERIFY(!f.opened[1].offline);
    QCOMPARE(f.opened[1].devInfo->iNo, 12);
}

void TestDeviceListWindow::clickWithoutARecordOpensNothing()
{
    Fixture f;
    // Both records get a row, -1 on top and 128 below, yet neither number has a slot. The clicks
    // try these two rows and a position outside the list at either end.
    addDevice(f.window, makeRecord(128, "BIG"));
    addDevice(f.window, makeRecord(-1, "NEG"));
    f.window.logic().OnNMClickDevList(-1); // no row: the original would have read 0
    f.window.logic().OnNMClickDevList(0);  // -1: no slot
    f.window.logic().OnNMClickDevList(1);  // 128: no slot
    f.window.logic().OnNMClickDevList(5);  // past the last row
    QVERIFY(f.opened.isEmpty());
    QCOMPARE(f.window.m_listDev->topLevelItemCount(), 2);
}

void TestDeviceListWindow::mouseClicksOnTheList()
{
    Fixture f;
    addDevice(f.window, makeRecord(12, "DEV-12"));
    // Number 0 is chosen on purpose: a click that hits no row and is wrongly read as number 0
    // would find a record here and open the editor.
    addDevice(f.window, makeRecord(0, "DEV-0"));
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QTreeWidget* list = f.window.m_listDev;
    // The rectangle is in the coordinates of the viewport, so the click has to go to the viewport
    // and not to the list. The window is shown first so that the rows are laid out.
    const QRect second = list->visualItemRect(list->topLevelItem(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(f.opened.size(), 1);
    QCOMPARE(f.opened[0].devInfo, f.window.record(12));
    // Below the last row: nothing, although slot 0 holds a record.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, list->viewport()->height() - 3));
    // Still the one entry from the first click.
    QCOMPARE(f.opened.size(), 1);
}

void TestDeviceListWindow::newConfigOpensTheEditorOffline()
{
    Fixture f;
    // A record is present so that the test can tell the offline editor from one opened on a
    // terminal: it must get no record even though one is available.
    addDevice(f.window, makeRecord(2, "DEV-2"));
    QTest::mouseClick(f.window.control(1044), Qt::LeftButton);
    QCOMPARE(f.opened.size(), 1);
    QCOMPARE(f.opened[0].className, QStringLiteral("editor"));
    QCOMPARE(f.opened[0].title, QStringLiteral("Config"));
    QVERIFY(f.opened[0].offline);
    QCOMPARE(f.opened[0].devInfo, nullptr);
    QCOMPARE(f.numbers(), QStringList{QStringLiteral("2")});
    QVERIFY(f.window.hasRecord(2));
    // Only the two start-up calls: opening the editor offline does not involve the library.
    QCOMPARE(f.sdk.calls.size(), 2);
}

// Supplies main with a QApplication and runs the slots. The .moc include after it is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDeviceListWindow)
#include "test_device_list_window.moc"
