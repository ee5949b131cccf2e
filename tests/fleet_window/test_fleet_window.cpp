// The fleet window with a fake device library, used with the keyboard as a
// person uses it: opened from the device list window, filled by Search and by
// typed addresses, filtered, sorted, ticked, exported (the file read back),
// and its table's state kept between runs.
#include "config_dev_dlg.h"
#include "csv_reader.h"
#include "fake_sdk.h"
#include "fleet_table_model.h"
#include "fleet_window.h"
#include "message_box.h"
#include "param_set.h"
#include "password_dialog.h"
#include "terminal_passwords.h"
#include "vyr_config_dlg.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <sys/stat.h>
#include <set>
#include <thread>

using vyr::fleetwin::FleetWindow;

namespace {

// Drives real FleetWindow objects with key presses and clicks while a FakeSdk stands in for the
// device library. Fixture builds the window and replaces its adapters, history path, file chooser
// and dialog runner, so that no test waits on a modal dialog. A typical test starts a search,
// reports records from a second thread, waits for the rows, acts on them, and then checks the
// table, an exported file or what the fake library was sent. Saved settings are the state shared
// between cases: main redirects them to a temporary folder before the tests run, and init clears
// them before each case.
QTemporaryDir* g_settingsDir = nullptr;

vyr::AdapterList oneLoopbackAdapter()
{
    return vyr::AdapterList{{vyr::Adapter{"lo", {vyr::AdapterIpv4{"127.0.0.1", "255.0.0.0"}}}}};
}

// A window with the fake library; files it asks for go to a temporary folder,
// dialogs it would run are noted, messages are caught.
struct Fixture {
    // Declared before window so that it is destroyed after it: the window can still reach the
    // library and the folder while it is being taken down.
    FakeSdk sdk;
    QTemporaryDir dir;
    std::unique_ptr<FleetWindow> window;
    QStringList messages;
    // Not owned. Tests read these after the dialog runner has returned, so the records have to
    // outlive the editor that was given them.
    QList<const DevInfo*> editorsOpened;
    QString chosenFile;
    vyr::MessageSink previousSink;

    Fixture()
    {
        // Installed before the window is made, so that messages from its construction are caught
        // as well.
        previousSink = vyr::setMessageSink(
            [this](QWidget*, const QString& text, QMessageBox::Icon) { messages.append(text); });
        makeWindow();
    }
    // The sink captures this fixture, so it has to be taken out before the members it appends to
    // are gone.
    ~Fixture() { vyr::setMessageSink(previousSink); }

    // Also called a second time within one test, after the first window is destroyed, to act as
    // the next run. The folder is the same, so the new window gets the same history path.
    void makeWindow()
    {
        window = std::make_unique<FleetWindow>();
        window->setAdapterSource(&oneLoopbackAdapter);
        window->setHistoryPath(dir.filePath(QStringLiteral("history.sqlite")));
        // Returns without running the dialog, since a modal loop would block the test. An editor
        // is noted by the record it was opened on, other dialogs pass unnoticed, and tests that
        // must answer a question set a runner of their own.
        window->setModalRunner([this](QDialog& dialog) {
            if (auto* editor = qobject_cast<CConfigDevDlg*>(&dialog))
                editorsOpened.append(editor->editor().m_pDevInfo);
        });
        // Accepts the suggested name but places it in the temporary folder, and remembers the path
        // so that the test can read the file back.
        window->setFileChooser([this](const QString&, const QString& suggested, bool) {
            chosenFile = dir.filePath(suggested);
            return chosenFile;
        });
        window->show();
        // Focus and keyboard shortcuts work only in an active window, so nothing is typed before
        // this.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    // Finds a child by both type and object name; null when no child has both.
    template <class T> T* find(const char* name) const { return window->findChild<T*>(QLatin1String(name)); }

    // Presses a button as a person does with the keyboard: focus, then Space.
    void press(const char* name) const
    {
        auto* b = find<QPushButton>(name);
        QVERIFY(b);
        b->setFocus(Qt::TabFocusReason);
        QTest::keyClick(b, Qt::Key_Space);
    }

    // Reports terminals as the library does, from a thread of its own.
    void reportFromLibraryThread(const std::vector<DevInfo>& records)
    {
        // The callback must be registered by now, so the tests start a search first. Each record
        // is a copy that lives only for its own call, which means the window has to copy what it
        // wants to keep.
        std::thread library([&] {
            for (DevInfo info : records)
                sdk.callback(&info, sdk.context);
        });
        // Once this returns all reports have been delivered, but the window may take them up later
        // in its own thread; callers therefore wait with QTRY_COMPARE.
        library.join();
    }

    // The first column of the table as shown.
    QStringList shownAddresses() const
    {
        QStringList out;
        // The view's own model, so rows hidden by the filter are absent and the order is the one
        // on screen.
        QAbstractItemModel* m = window->table()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out.append(m->index(r, 0).data().toString());
        return out;
    }

    // Exports through the button and reads the file back: the rows' addresses.
    QStringList exportedAddresses()
    {
        // This moves the keyboard focus to the button, so a test that goes on typing in the table
        // has to focus the table again.
        press("exportCsv");
        QFile file(chosenFile);
        // A text that is no address makes the caller's comparison fail with a readable reason.
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("no file")};
        const auto records = readCsv(file.readAll().toStdString());
        QStringList out;
        // Starts at 1 to pass over the header record.
        for (std::size_t i = 1; i < records.size(); ++i)
            out.append(QString::fromStdString(records[i].at(0)));
        return out;
    }
};

// Types text that has no key of its own (a CJK character), as an input method commits it.
void typeText(QWidget* widget, const QString& text)
{
    // Goes by UTF-16 unit, so one event carries one whole character only for those in the basic
    // plane, such as 粤.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Reported in neither address order nor device number order, so a table that merely kept the order
// of arrival would fail the sorting tests. Three device numbers contain "BUS-1", two of those have
// a 粤 plate, and the last three terminals have no plate.
std::vector<DevInfo> sixTerminals()
{
    return {makeRecord(1, "BUS-10", "127.0.1.10", "粤B10"), makeRecord(2, "BUS-11", "127.0.1.11", "粤B11"),
            makeRecord(3, "TRAM-1", "127.0.1.9", "沪A01"),  makeRecord(4, "BUS-12", "127.0.1.12"),
            makeRecord(5, "TRAM-2", "127.0.1.2"),           makeRecord(6, "VAN-1", "127.0.1.100")};
}

} // namespace

class TestFleetWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void opensFromTheDeviceListWindow();
    void searchFillsTheTableAsReportsArrive();
    void filterSelectFilteredAndExport();
    void sortByAnyColumn();
    void spaceTicksTheHighlightedRows();
    void typedAddressesAddRows_data();
    void typedAddressesAddRows();
    void enterOpensTheEditorOnTheTerminal();
    void tableStateIsKeptBetweenRuns();
    void autoRefreshSearchesEveryNSeconds();
    void everyControlIsNamedAndReachable();
    void lockedTerminalsAskForTheirPasswords_data();
    void lockedTerminalsAskForTheirPasswords();
    void resetAllIsConfirmedWithTheCount_data();
    void resetAllIsConfirmedWithTheCount();
    void inventoryAddsItsTerminals();
    void exportConfigWritesTheTerminalsParameters();
    void exportedConfigIsOwnerOnly_data();
    void exportedConfigIsOwnerOnly();
    void thisTerminalIsTheTickedOneElseTheHighlighted_data();
    void thisTerminalIsTheTickedOneElseTheHighlighted();
    void historyTabFiltersByTerminalAndDate();
};

// Qt Test calls this before each test function and again before each data row, so no row inherits
// the sort order, filter or column widths of the one before.
void TestFleetWindow::init()
{
    // Each case starts without saved state.
    QSettings(QStringLiteral("Vyr_Config"), QStringLiteral("Vyr_Config")).clear();
}

void TestFleetWindow::opensFromTheDeviceListWindow()
{
    // Made before the list window so that it outlives it.
    FakeSdk sdk;
    CVyr_ConfigDlg list;
    list.show();
    QVERIFY(QTest::qWaitForWindowActive(&list));
    // The fleet window is not made until it is first asked for.
    QVERIFY(!list.fleetWindow());

    // The button: focus it and press Space.
    auto* fleetButton = list.controlAs<QPushButton>(CVyr_ConfigDlg::kFleetButtonId);
    QVERIFY(fleetButton);
    QCOMPARE(fleetButton->text(), QStringLiteral("Fleet…"));
    fleetButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(fleetButton, Qt::Key_Space);
    FleetWindow* fleet = list.fleetWindow();
    QVERIFY(fleet);
    QVERIFY(fleet->isVisible());
    QVERIFY(fleet->isWindow());
    QCOMPARE(fleet->windowModality(), Qt::NonModal);

    // The list window stays usable: its own buttons still work.
    list.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&list));
    // Hidden before each further way of opening it, so that being visible afterwards proves this
    // way worked.
    fleet->hide();
    // Sent to the list window, which owns the shortcut Ctrl+Shift+F.
    QTest::keyClick(&list, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(list.fleetWindow(), fleet); // one window, shown again
    QVERIFY(fleet->isVisible());

    fleet->hide();
    QMenu* menu = list.contextMenu();
    QVERIFY(menu);
    // Position matters here: the Fleet item comes first in the menu and the About item last.
    QAction* item = menu->actions().constFirst();
    QCOMPARE(item->text(), QStringLiteral("Fleet…"));
    item->trigger();
    QCOMPARE(list.fleetWindow(), fleet);
    QVERIFY(fleet->isVisible());
    // The About item is still there, after it.
    QCOMPARE(menu->actions().constLast()->data().toUInt(), CVyr_ConfigDlg::kAboutCommand);

    // The list window's own columns are as they were.
    QCOMPARE(list.m_listDev->columnCount(), 3);
}

void TestFleetWindow::searchFillsTheTableAsReportsArrive()
{
    Fixture f;
    // Alt+S is the mnemonic of the Search button.
    QTest::keyClick(f.window.get(), Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE(f.sdk.broadcastLists.size(), std::size_t(1));
    QCOMPARE(f.sdk.broadcastLists.back(), (std::vector<std::string>{"127.255.255.255"}));

    f.reportFromLibraryThread({makeRecord(1, "BUS-1", "127.0.1.1"), makeRecord(2, "BUS-2", "127.0.1.2")});
    QTRY_COMPARE(f.shownAddresses(), (QStringList{QStringLiteral("127.0.1.1"), QStringLiteral("127.0.1.2")}));

    // The same terminal again, from another address (a second adapter, a new
    // lease): still one row, now showing the new address.
    f.reportFromLibraryThread({makeRecord(1, "BUS-1", "127.0.1.201")});
    QTRY_COMPARE(f.shownAddresses(),
                 (QStringList{QStringLiteral("127.0.1.2"), QStringLiteral("127.0.1.201")}));
    QCOMPARE(f.window->table()->model()->index(1, 1).data().toString(), QStringLiteral("BUS-1"));
    QVERIFY(!f.window->table()->model()->index(1, 6).data().toString().isEmpty()); // last seen
}

void TestFleetWindow::filterSelectFilteredAndExport()
{
    Fixture f;
    f.press("search");
    f.reportFromLibraryThread(sixTerminals());
    QTRY_COMPARE(f.shownAddresses().size(), 6);

    // Ctrl+F goes to the filter; typing narrows the table.
    QTest::keyClick(f.window.get(), Qt::Key_F, Qt::ControlModifier);
    // Typed into whatever holds the focus, so the rows narrow only if Ctrl+F really moved it to
    // the filter.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("bus-1"));
    QCOMPARE(f.shownAddresses(), (QStringList{QStringLiteral("127.0.1.10"), QStringLiteral("127.0.1.11"),
                                              QStringLiteral("127.0.1.12")}));
    // Any column: the plate narrows it further.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" "));
    typeText(QApplication::focusWidget(), QStringLiteral("粤"));
    QCOMPARE(f.shownAddresses(), (QStringList{QStringLiteral("127.0.1.10"), QStringLiteral("127.0.1.11")}));
    // Two presses take away the 粤 and the blank, which leaves "bus-1" and its three rows.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);

    // Nothing ticked: the export holds the table as shown.
    QCOMPARE(f.exportedAddresses(), (QStringList{QStringLiteral("127.0.1.10"), QStringLiteral("127.0.1.11"),
                                                 QStringLiteral("127.0.1.12")}));

    // Select all, then filtered: exactly the shown rows stay ticked, even those
    // the filter hides no longer are.
    f.press("selectAll");
    // Pressed while all the rows are ticked, so it has to clear ticks as well as set them.
    f.press("selectFiltered");
    QLineEdit* filter = f.find<QLineEdit>("filter");
    // With the filter emptied all six rows show again. An export of only three proves that the
    // ticks decide, and that the hidden rows have lost theirs.
    filter->setFocus();
    filter->selectAll();
    QTest::keyClick(filter, Qt::Key_Backspace);
    QCOMPARE(f.shownAddresses().size(), 6);
    QCOMPARE(f.exportedAddresses(), (QStringList{QStringLiteral("127.0.1.10"), QStringLiteral("127.0.1.11"),
                                                 QStringLiteral("127.0.1.12")}));

    f.press("selectNone");
    // With no tick left the export falls back to the table as shown, which is now all six rows.
    QCOMPARE(f.exportedAddresses().size(), 6);
    f.press("selectAll");
    QCOMPARE(f.exportedAddresses().size(), 6);
}

void TestFleetWindow::sortByAnyColumn()
{
    Fixture f;
    f.press("search");
    f.reportFromLibraryThread(sixTerminals());
    QTRY_COMPARE(f.shownAddresses().size(), 6);
    // Addresses by value, not as text.
    QCOMPARE(f.shownAddresses(), (QStringList{QStringLiteral("127.0.1.2"), QStringLiteral("127.0.1.9"),
                                              QStringLiteral("127.0.1.10"), QStringLiteral("127.0.1.11"),
                                              QStringLiteral("127.0.1.12"), QStringLiteral("127.0.1.100")}));
    // A click on "Device No" sorts by it; a second click turns the order.
    QHeaderView* header = f.window->table()->horizontalHeader();
    // Aims at the middle of the section, because a press near its edge takes hold of the resize
    // handle instead of sorting.
    const auto clickHeader = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                 header->height() / 2));
    };
    clickHeader(1);
    // By device number the order is BUS-10, BUS-11, BUS-12, TRAM-1, TRAM-2, VAN-1; these are their
    // addresses.
    QCOMPARE(f.shownAddresses(), (QStringList{QStringLiteral("127.0.1.10"), QStringLiteral("127.0.1.11"),
                                              QStringLiteral("127.0.1.12"), QStringLiteral("127.0.1.9"),
                                              QStringLiteral("127.0.1.2"), QStringLiteral("127.0.1.100")}));
    clickHeader(1);
    // VAN-1, the last device number, leads once the order is turned.
    QCOMPARE(f.shownAddresses().constFirst(), QStringLiteral("127.0.1.100"));
    // The export follows the order shown.
    QCOMPARE(f.exportedAddresses().constFirst(), QStringLiteral("127.0.1.100"));
}

void TestFleetWindow::spaceTicksTheHighlightedRows()
{
    Fixture f;
    f.press("search");
    f.reportFromLibraryThread(sixTerminals());
    QTRY_COMPARE(f.shownAddresses().size(), 6);
    QTableView* table = f.window->table();
    table->setFocus(Qt::TabFocusReason);
    // Second and third row: Down to the second, Shift+Down to the third, Space.
    QTest::keyClick(table, Qt::Key_Home, Qt::ControlModifier);
    // In address order the rows begin .2, .9, .10, so the two highlighted here are .9 and .10.
    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClick(table, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(table, Qt::Key_Space);
    QCOMPARE(f.exportedAddresses(), (QStringList{QStringLiteral("127.0.1.9"), QStringLiteral("127.0.1.10")}));
    // Space again on the same rows clears them; then the whole table goes out.
    table->setFocus(Qt::TabFocusReason);
    // The export took the focus away but left the two rows highlighted, so after focusing the
    // table again Space acts on the same pair.
    QTest::keyClick(table, Qt::Key_Space);
    QCOMPARE(f.exportedAddresses().size(), 6);
}

void TestFleetWindow::typedAddressesAddRows_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("rows");
    // How many messages the entry should cause: one for text that is refused, none for text that
    // adds rows.
    QTest::addColumn<int>("messages");
    QTest::newRow("one address") << QStringLiteral("127.0.1.7") << QStringList{QStringLiteral("127.0.1.7")}
                                 << 0;
    QTest::newRow("blanks around") << QStringLiteral("  127.0.1.7 ")
                                   << QStringList{QStringLiteral("127.0.1.7")} << 0;
    QTest::newRow("range") << QStringLiteral("127.0.1.7-127.0.1.9")
                           << QStringList{QStringLiteral("127.0.1.7"), QStringLiteral("127.0.1.8"),
                                          QStringLiteral("127.0.1.9")}
                           << 0;
    // The part after the dash may be a last octet alone: 9-10 gives .9 and .10, both ends
    // included.
    QTest::newRow("range by last octet")
        << QStringLiteral("127.0.1.9-10")
        << QStringList{QStringLiteral("127.0.1.9"), QStringLiteral("127.0.1.10")} << 0;
    // A refused entry adds no row at all, not even the valid address at its start.
    QTest::newRow("range backwards") << QStringLiteral("127.0.1.9-127.0.1.7") << QStringList{} << 1;
    QTest::newRow("not an address") << QStringLiteral("bus-17") << QStringList{} << 1;
    QTest::newRow("octet too big") << QStringLiteral("127.0.1.256") << QStringList{} << 1;
}

void TestFleetWindow::typedAddressesAddRows()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, rows);
    QFETCH(int, messages);
    Fixture f;
    QLineEdit* edit = f.find<QLineEdit>("addressEdit");
    QTest::keyClick(f.window.get(), Qt::Key_D, Qt::AltModifier); // the label's mnemonic
    // Proves that Alt+D reached the field before anything is typed into it.
    QCOMPARE(QApplication::focusWidget(), edit);
    QTest::keyClicks(edit, typed);
    QTest::keyClick(edit, Qt::Key_Return);
    // Compared without waiting: typed rows are there as soon as Return has been handled, unlike
    // rows that come from the library's thread.
    QCOMPARE(f.shownAddresses(), rows);
    QCOMPARE(f.messages.size(), messages);
    // A typed address nobody has answered yet opens no editor.
    f.window->table()->setFocus();
    // These rows have an address but no record from a terminal, so there is nothing to open an
    // editor on. In the refused cases the table is empty and Return must do nothing either.
    QTest::keyClick(f.window->table(), Qt::Key_Return);
    QVERIFY(f.editorsOpened.isEmpty());
}

void TestFleetWindow::enterOpensTheEditorOnTheTerminal()
{
    Fixture f;
    f.press("search");
    f.reportFromLibraryThread(sixTerminals());
    QTRY_COMPARE(f.shownAddresses().size(), 6);
    QTableView* table = f.window->table();
    table->setFocus(Qt::TabFocusReason);
    QTest::keyClick(table, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(table, Qt::Key_Down); // 127.0.1.9: TRAM-1
    QTest::keyClick(table, Qt::Key_Return);
    QCOMPARE(f.editorsOpened.size(), 1);
    QVERIFY(f.editorsOpened[0]);
    // Terminal 3 was reported third but stands second in the sorted table, so this checks that the
    // shown row is traced back to the right record.
    QCOMPARE(f.editorsOpened[0]->iNo, 3);
    QCOMPARE(QByteArray(f.editorsOpened[0]->stBase.szDeviceNo), QByteArray("TRAM-1"));
}

// Changes the sort order, a column width, the filter and the interval, ends the first window, and
// looks for the same values in a second one. Both live in one case because init would clear the
// saved settings between cases.
void TestFleetWindow::tableStateIsKeptBetweenRuns()
{
    Fixture f;
    QHeaderView* header = f.window->table()->horizontalHeader();
    f.window->table()->sortByColumn(2, Qt::DescendingOrder);
    header->resizeSection(3, 211);
    f.find<QLineEdit>("filter")->setFocus();
    QTest::keyClicks(f.find<QLineEdit>("filter"), QStringLiteral("tram"));
    f.find<QSpinBox>("refreshSeconds")->setValue(45);
    // Closed and then destroyed, as at the end of a run; the next window must be made only after
    // the first is gone.
    f.window->close();
    f.window.reset();

    f.makeWindow();
    header = f.window->table()->horizontalHeader();
    QCOMPARE(header->sortIndicatorSection(), 2);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(header->sectionSize(3), 211);
    QCOMPARE(f.find<QLineEdit>("filter")->text(), QStringLiteral("tram"));
    QCOMPARE(f.find<QSpinBox>("refreshSeconds")->value(), 45);
    // Automatic searches start off in every run.
    QVERIFY(!f.find<QCheckBox>("autoRefresh")->isChecked());
    // The filter and the order kept work on new rows: plates descending.
    f.press("search");
    f.reportFromLibraryThread(sixTerminals());
    // "tram" leaves TRAM-1 with plate 沪A01 and TRAM-2 with none. Descending by plate puts the
    // empty one last, so .9 comes before .2.
    QTRY_COMPARE(f.shownAddresses(), (QStringList{QStringLiteral("127.0.1.9"), QStringLiteral("127.0.1.2")}));
}

void TestFleetWindow::autoRefreshSearchesEveryNSeconds()
{
    Fixture f;
    QVERIFY(!f.find<QCheckBox>("autoRefresh")->isChecked());
    QSpinBox* seconds = f.find<QSpinBox>("refreshSeconds");
    seconds->setFocus();
    // Selects the old number so that the typed 5 replaces it instead of being added to it.
    seconds->selectAll();
    QTest::keyClicks(seconds, QStringLiteral("5"));
    // Leaving the box makes it take the typed text as its value.
    QTest::keyClick(seconds, Qt::Key_Tab);
    QCOMPARE(seconds->value(), 5);
    QTest::qWait(200);
    // Setting the interval alone must not start any search while the box is unticked.
    QCOMPARE(f.sdk.broadcastLists.size(), std::size_t(0));
    QCheckBox* autoRefresh = f.find<QCheckBox>("autoRefresh");
    autoRefresh->setFocus();
    QTest::keyClick(autoRefresh, Qt::Key_Space);
    // Allows two seconds beyond the interval of five, for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(f.sdk.broadcastLists.size(), std::size_t(1), 7000);
    QTest::keyClick(autoRefresh, Qt::Key_Space);
    // Longer than one interval, so a timer left running after the untick would have sent a second
    // search by now.
    QTest::qWait(5500);
    QCOMPARE(f.sdk.broadcastLists.size(), std::size_t(1));
}

void TestFleetWindow::everyControlIsNamedAndReachable()
{
    Fixture f;
    // Tab from the first control goes round every control that takes the
    // focus, and each is named for a screen reader.
    QWidget* first = f.find<QPushButton>("search");
    first->setFocus(Qt::TabFocusReason);
    QSet<QWidget*> reached;
    QWidget* w = first;
    // The limit ends the walk if Tab gets stuck or circles without coming back to the first
    // control; the comparison after the loop then fails.
    for (int i = 0; i < 100; ++i) {
        reached.insert(w);
        QTest::keyClick(w, Qt::Key_Tab);
        w = QApplication::focusWidget();
        if (w == first)
            break;
    }
    QCOMPARE(w, first);
    const QList<QWidget*> all = f.window->findChildren<QWidget*>();
    for (QWidget* widget : all) {
        // Leaves out what Tab is not expected to stop at: widgets hidden within the window,
        // disabled ones, those that refuse Tab focus, tab bars, and widgets that hand their focus
        // to another.
        if (!widget->isVisibleTo(f.window.get()) || !(widget->focusPolicy() & Qt::TabFocus) ||
            !widget->isEnabled() || qobject_cast<QTabBar*>(widget) || widget->focusProxy())
            continue;
        QVERIFY2(reached.contains(widget), qPrintable(widget->objectName() + QStringLiteral(" not reached")));
        QVERIFY2(!widget->accessibleName().isEmpty(),
                 qPrintable(widget->objectName() + QStringLiteral(" unnamed")));
    }
    // The window is a window to a screen reader, not a filler, and names are whole.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(f.window.get());
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Fleet"));
    // Checks the end of the name, which would be missing if the name were cut short.
    QVERIFY(f.find<QPushButton>("syncTime")->accessibleName().endsWith(QStringLiteral("computer's time")));
}

namespace {

// Four terminals, three locked: 127.0.1.1 and .4 with "alpha", .2 with "beta".
void playLockedFleet(Fixture& f)
{
    const std::vector<DevInfo> fleet{makeRecord(1, "A", "127.0.1.1"), makeRecord(2, "B", "127.0.1.2"),
                                     makeRecord(3, "C", "127.0.1.3"), makeRecord(4, "D", "127.0.1.4")};
    // The second argument is the password the terminal wants; terminal 3 gets none and is the
    // unlocked one. A terminal has to be added here as well as reported below: the report makes
    // its row, while this lets the fake library answer for it.
    f.sdk.addTerminal(fleet[0], "alpha");
    f.sdk.addTerminal(fleet[1], "beta");
    f.sdk.addTerminal(fleet[2]);
    f.sdk.addTerminal(fleet[3], "alpha");
    f.press("search");
    f.reportFromLibraryThread(fleet);
    QTRY_COMPARE(f.shownAddresses().size(), 4);
}

QStringList outcomeColumn(const Fixture& f)
{
    QStringList out;
    QAbstractItemModel* m = f.window->table()->model();
    // Column 7 is Last Outcome, the last of the eight.
    for (int r = 0; r < m->rowCount(); ++r)
        out.append(m->index(r, 7).data().toString());
    return out;
}

} // namespace

void TestFleetWindow::lockedTerminalsAskForTheirPasswords_data()
{
    QTest::addColumn<QStringList>("typed");    // one per question asked
    QTest::addColumn<bool>("useForAll");       // ticked in the first question
    QTest::addColumn<QStringList>("outcomes"); // rows .1 to .4
    QTest::newRow("one each") << QStringList{QStringLiteral("alpha"), QStringLiteral("beta"),
                                             QStringLiteral("alpha")}
                              << false
                              << QStringList{QStringLiteral("done"), QStringLiteral("done"),
                                             QStringLiteral("done"), QStringLiteral("done")};
    // The wrong answer goes to .2, whose password is "beta"; the other three must still be carried
    // out.
    QTest::newRow("one wrong") << QStringList{QStringLiteral("alpha"), QStringLiteral("gamma"),
                                              QStringLiteral("alpha")}
                               << false
                               << QStringList{QStringLiteral("done"), QStringLiteral("wrong password"),
                                              QStringLiteral("done"), QStringLiteral("done")};
    // One question for all: the terminal with another password fails alone.
    QTest::newRow("one for all") << QStringList{QStringLiteral("alpha")} << true
                                 << QStringList{QStringLiteral("done"), QStringLiteral("wrong password"),
                                                QStringLiteral("done"), QStringLiteral("done")};
}

void TestFleetWindow::lockedTerminalsAskForTheirPasswords()
{
    QFETCH(QStringList, typed);
    QFETCH(bool, useForAll);
    QFETCH(QStringList, outcomes);
    Fixture f;
    playLockedFleet(f);
    QAbstractItemModel* m = f.window->table()->model();
    // Column 5 is Locked. This confirms the starting point: .1 is locked and .3 is not.
    QCOMPARE(m->index(0, 5).data().toString(), QStringLiteral("locked"));
    QCOMPARE(m->index(2, 5).data().toString(), QStringLiteral("no"));

    QStringList asked;
    // Stands in for the person: each password question is shown, filled in and accepted by key
    // presses. Any other kind of dialog fails the test.
    f.window->setModalRunner([&](QDialog& dialog) {
        auto* question = qobject_cast<vyr::PasswordDialog*>(&dialog);
        QVERIFY(question);
        dialog.show();
        asked.append(dialog.windowTitle());
        // A question beyond those expected is left unanswered, which keeps the index into typed in
        // range; the count compared after the button press then fails.
        if (asked.size() > typed.size())
            return;
        QTest::keyClicks(question->passwordEdit(), typed[asked.size() - 1]);
        if (useForAll) {
            auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("useForAll"));
            QVERIFY(box);
            box->setFocus();
            QTest::keyClick(box, Qt::Key_Space);
        }
        // Ticking the box took the focus away, so it goes back to the password field before
        // Return.
        question->passwordEdit()->setFocus();
        QTest::keyClick(question->passwordEdit(), Qt::Key_Return);
    });
    f.press("selectAll");
    f.press("syncTime");
    // All questions have been asked by the time the key press returns, so the count needs no
    // waiting.
    QCOMPARE(asked.size(), typed.size());
    // The button is disabled while the action runs, so its being enabled again marks the end of
    // the work.
    QTRY_VERIFY(f.find<QPushButton>("syncTime")->isEnabled());
    const QStringList shown = outcomeColumn(f);
    // Looks for the expected words within the cell, since the shown text may say more than the
    // outcome.
    for (int i = 0; i < outcomes.size(); ++i)
        QVERIFY2(shown[i].contains(outcomes[i]), qPrintable(shown.join(QStringLiteral(" | "))));
    // What reached the terminals: a Sync Time for each that took its password.
    std::set<int> synced;
    for (const auto& sent : f.sdk.sent)
        if (sent.type == CFG_SYNC_TIME)
            synced.insert(sent.iNo);
    std::set<int> expected;
    // Terminal numbers run from 1 in the same order as the rows, so row i is terminal i + 1. With
    // one wrong password on the second row the set is 1, 3 and 4.
    for (int i = 0; i < outcomes.size(); ++i)
        if (outcomes[i] == QStringLiteral("done"))
            expected.insert(i + 1);
    QCOMPARE(synced, expected);
    // Passwords given for this action alone are forgotten after it.
    QTRY_VERIFY(f.sdk.held.empty());
}

void TestFleetWindow::resetAllIsConfirmedWithTheCount_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("refused") << false;
    QTest::newRow("confirmed") << true;
}

void TestFleetWindow::resetAllIsConfirmedWithTheCount()
{
    QFETCH(bool, confirm);
    Fixture f;
    // The fake library and the reports below must describe the same three terminals: the first
    // takes the commands, the second fills the table.
    for (int i = 1; i <= 3; ++i)
        f.sdk.addTerminal(makeRecord(i, "T", qPrintable(QStringLiteral("127.0.1.%1").arg(i))));
    f.press("search");
    f.reportFromLibraryThread(
        {makeRecord(1, "T", "127.0.1.1"), makeRecord(2, "T", "127.0.1.2"), makeRecord(3, "T", "127.0.1.3")});
    QTRY_COMPARE(f.shownAddresses().size(), 3);
    // Tick the first two with Space.
    QTableView* table = f.window->table();
    table->setFocus(Qt::TabFocusReason);
    QTest::keyClick(table, Qt::Key_Home, Qt::ControlModifier);
    // Extends the highlight from the first row to the second, so one Space ticks both and terminal
    // 3 stays out.
    QTest::keyClick(table, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(table, Qt::Key_Space);

    QString question;
    // Both cases answer the question by keyboard, and the text is kept so that the count in it can
    // be checked afterwards. The box is shown rather than run, so the key press is handled right
    // here.
    f.window->setModalRunner([&](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        QVERIFY(box);
        question = box->text();
        box->show();
        if (confirm) {
            auto* yes = box->findChild<QPushButton*>(QStringLiteral("confirmReset"));
            yes->setFocus();
            QTest::keyClick(yes, Qt::Key_Space);
        } else {
            // Enter takes the default answer, which resets nothing.
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    f.press("resetAll");
    // The count is of the ticked terminals, 2, not of the 3 in the table.
    QVERIFY2(question.contains(QStringLiteral("2 terminals")), qPrintable(question));
    QTRY_VERIFY(f.find<QPushButton>("resetAll")->isEnabled());
    // In the refused case there is no result to wait for, so this gives a reset sent by mistake
    // time to appear.
    QTest::qWait(50);
    std::set<int> reset;
    for (const auto& sent : f.sdk.sent)
        if (sent.type == CFG_RESET_ALL)
            reset.insert(sent.iNo);
    // Exactly the ticked terminals when confirmed and none when refused; terminal 3 must appear in
    // neither case.
    QCOMPARE(reset, confirm ? (std::set<int>{1, 2}) : std::set<int>{});
}

void TestFleetWindow::inventoryAddsItsTerminals()
{
    Fixture f;
    f.press("search");
    f.reportFromLibraryThread({makeRecord(1, "A", "127.0.1.1")});
    QTRY_COMPARE(f.shownAddresses().size(), 1);
    const QString path = f.dir.filePath(QStringLiteral("inventory.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("mac,device_no,plate\n127.0.1.7,BUS-7,P7\n127.0.1.1,BUS-1,P1\n02:00:00:00:00:99,BUS-9,P9\n");
    file.close();
    // Replaces the usual chooser, which would hand back a path built from the suggested name
    // instead of the file written above.
    f.window->setFileChooser([&](const QString&, const QString&, bool) { return path; });
    f.press("importInventory");
    QCOMPARE(f.shownAddresses(), (QStringList{QStringLiteral("127.0.1.1"), QStringLiteral("127.0.1.7")}));
    // A MAC no row has is told, with its line, not guessed.
    QCOMPARE(f.messages.size(), 1);
    QVERIFY2(f.messages[0].contains(QStringLiteral("line 4")), qPrintable(f.messages[0]));
}

void TestFleetWindow::exportConfigWritesTheTerminalsParameters()
{
    Fixture f;
    f.press("search");
    f.reportFromLibraryThread({makeRecord(1, "BUS-5", "127.0.1.5", "P5", 3, "10.1.2.3", 7005)});
    QTRY_COMPARE(f.shownAddresses().size(), 1);
    QTableView* table = f.window->table();
    table->setFocus(Qt::TabFocusReason);
    // The focus comes to the first row and highlights it.
    QTest::keyClick(table, Qt::Key_PageUp);
    f.press("exportConfig");
    QCOMPARE(QFileInfo(f.chosenFile).fileName(), QStringLiteral("config.xml"));
    std::string error;
    // Reading the file back through ParamSet shows that it can be used as input again, not only
    // that it contains the right words.
    const auto params = vyr::fleet::ParamSet::fromFile(f.chosenFile.toStdString(), error);
    QVERIFY2(params, error.c_str());
    QVERIFY(params->sections() == vyr::fleet::SectionSet::all());
    QFile file(f.chosenFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The quotes are part of the search, so a longer value that merely contains this text does not
    // match.
    QVERIFY(text.contains("\"BUS-5\""));
    QVERIFY(text.contains("\"10.1.2.3\""));
    QVERIFY(text.contains("\"7005\""));
}

void TestFleetWindow::exportedConfigIsOwnerOnly_data()
{
    QTest::addColumn<int>("oldMode"); // of a file already there; 0: none
    QTest::newRow("new file") << 0;
    // The harder case: creating a file with narrow permissions is not enough when one with wider
    // permissions is already there.
    QTest::newRow("over a file readable by all") << 0644;
}

void TestFleetWindow::exportedConfigIsOwnerOnly()
{
    // The export holds the terminal's Wi-Fi, access-point and dial-up
    // passwords: nobody but its owner reads it, under the usual umask too.
    QFETCH(int, oldMode);
    Fixture f;
    f.press("search");
    f.reportFromLibraryThread({makeRecord(1, "BUS-5", "127.0.1.5")});
    QTRY_COMPARE(f.shownAddresses().size(), 1);
    const QString path = f.dir.filePath(QStringLiteral("config.xml"));
    // The old file is put at the very path the export will choose, which is checked after the
    // export.
    if (oldMode) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("<old/>");
        old.close();
        // Set explicitly, because the mode of a newly created file depends on the umask of whoever
        // runs the tests.
        QCOMPARE(::chmod(path.toLocal8Bit().constData(), mode_t(oldMode)), 0);
    }
    // The umask belongs to the whole process, so it is put back right after the export, before any
    // check that could leave the function early. With 022 a file created in the ordinary way would
    // come out as 0644.
    const mode_t previousMask = ::umask(022);
    QTableView* table = f.window->table();
    table->setFocus(Qt::TabFocusReason);
    QTest::keyClick(table, Qt::Key_PageUp);
    f.press("exportConfig");
    ::umask(previousMask);
    QCOMPARE(f.chosenFile, path);
    struct stat st {};
    QCOMPARE(::stat(path.toLocal8Bit().constData(), &st), 0);
    // The mask takes in the special bits besides the nine permission bits, so the mode must be
    // exactly read and write for the owner.
    QCOMPARE(int(st.st_mode & 07777), 0600);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("\"BUS-5\""));
}

void TestFleetWindow::thisTerminalIsTheTickedOneElseTheHighlighted_data()
{
    QTest::addColumn<QList<int>>("ticked");   // rows ticked with Space (0: 127.0.1.1)
    QTest::addColumn<int>("highlighted");     // the row left highlighted; -1: none
    QTest::addColumn<QString>("expected");    // the device number acted on; empty: none
    // A single tick wins over the highlight: row 2 is ticked and row 1 highlighted, so C-3 is
    // used.
    QTest::newRow("one ticked, another highlighted") << QList<int>{2} << 1 << QStringLiteral("C-3");
    QTest::newRow("none ticked") << QList<int>{} << 1 << QStringLiteral("B-2");
    // Two ticks do not single out a terminal, so the highlighted B-2 is used although it is not
    // ticked itself.
    QTest::newRow("two ticked") << QList<int>{0, 2} << 1 << QStringLiteral("B-2");
    QTest::newRow("two ticked, none highlighted") << QList<int>{0, 2} << -1 << QString();
}

void TestFleetWindow::thisTerminalIsTheTickedOneElseTheHighlighted()
{
    // Export config.xml and Open Editor act on the ticked terminal when one
    // alone is ticked, else on the one highlighted row; the file question
    // names it; a row merely current (no highlight) is never acted on.
    QFETCH(QList<int>, ticked);
    QFETCH(int, highlighted);
    QFETCH(QString, expected);
    Fixture f;
    f.press("search");
    f.reportFromLibraryThread({makeRecord(1, "A-1", "127.0.1.1"), makeRecord(2, "B-2", "127.0.1.2"),
                               makeRecord(3, "C-3", "127.0.1.3")});
    QTRY_COMPARE(f.shownAddresses().size(), 3);
    QTableView* table = f.window->table();
    table->setFocus(Qt::TabFocusReason);
    // Starts from the top each time, so the result does not depend on where the last step ended.
    // Page Up reaches the first row because three rows fit on one page.
    const auto goTo = [&](int row) {
        QTest::keyClick(table, Qt::Key_PageUp);
        for (int i = 0; i < row; ++i)
            QTest::keyClick(table, Qt::Key_Down);
    };
    for (int row : ticked) {
        goTo(row);
        QTest::keyClick(table, Qt::Key_Space);
    }
    // For -1 this goes to row 0, so that there is a current row whose highlight the click below
    // can take away.
    goTo(std::max(highlighted, 0));
    if (highlighted < 0)
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          table->visualRect(table->currentIndex()).center()); // the highlight cleared
    // Confirms the starting point, since the Ctrl+click has to clear the highlight while the row
    // stays current.
    QCOMPARE(f.window->table()->selectionModel()->selectedRows().size(), highlighted < 0 ? 0 : 1);

    QString caption;
    // Keeps the caption as well as the path, because the question has to name the terminal. The
    // caption stays empty if no question is asked.
    f.window->setFileChooser([&](const QString& asked, const QString& suggested, bool) {
        caption = asked;
        f.chosenFile = f.dir.filePath(suggested);
        return f.chosenFile;
    });
    f.press("exportConfig");
    f.press("openEditor");
    if (expected.isEmpty()) {
        // With no terminal to act on, the file question is not even asked, no file is written, no
        // editor opens, and each of the two buttons gives one message.
        QVERIFY(caption.isEmpty());
        QVERIFY(!QFile::exists(f.dir.filePath(QStringLiteral("config.xml"))));
        QVERIFY(f.editorsOpened.isEmpty());
        QCOMPARE(f.messages.size(), 2);
        return;
    }
    QVERIFY2(caption.contains(expected), qPrintable(caption));
    QFile file(f.chosenFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The device number is looked for in the file itself, so a right caption over the wrong
    // terminal's parameters would still fail.
    QVERIFY2(text.contains("\"" + expected.toLatin1() + "\""), text.constData());
    QCOMPARE(f.editorsOpened.size(), 1);
    QCOMPARE(QString::fromLatin1(f.editorsOpened[0]->stBase.szDeviceNo), expected);
}

void TestFleetWindow::historyTabFiltersByTerminalAndDate()
{
    Fixture f;
    for (int i = 1; i <= 2; ++i)
        f.sdk.addTerminal(makeRecord(i, "T", qPrintable(QStringLiteral("127.0.1.%1").arg(i))));
    f.press("search");
    f.reportFromLibraryThread({makeRecord(1, "T", "127.0.1.1"), makeRecord(2, "T", "127.0.1.2")});
    QTRY_COMPARE(f.shownAddresses().size(), 2);
    f.press("selectAll");
    f.press("syncTime");
    QTRY_VERIFY(f.find<QPushButton>("syncTime")->isEnabled());
    // Pressed only after the first run has ended, since a disabled button would ignore the key.
    f.press("syncTime");
    QTRY_VERIFY(f.find<QPushButton>("syncTime")->isEnabled());

    // Alt+H shows the history, newest first: two Sync Times for each terminal.
    QTest::keyClick(f.window.get(), Qt::Key_H, Qt::AltModifier);
    auto* history = f.find<QTableWidget>("historyTable");
    // Two runs over two terminals make four entries.
    QTRY_COMPARE(history->rowCount(), 4);
    // Compares each entry's time text with the next one's; equal times pass, as several entries
    // may fall at the same moment.
    for (int r = 0; r + 1 < history->rowCount(); ++r)
        QVERIFY(history->item(r, 0)->text() >= history->item(r + 1, 0)->text());
    QCOMPARE(history->item(0, 4)->text(), QStringLiteral("sync-time"));
    QCOMPARE(history->item(0, 7)->text(), QStringLiteral("window"));

    // By terminal: its address typed in, Enter.
    QTest::keyClick(f.window.get(), Qt::Key_W, Qt::AltModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("127.0.1.2"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(history->rowCount(), 2);
    for (int r = 0; r < history->rowCount(); ++r)
        QCOMPARE(history->item(r, 1)->text(), QStringLiteral("127.0.1.2"));
    // By date: from tomorrow on there is nothing.
    QTest::keyClick(f.window.get(), Qt::Key_B, Qt::AltModifier);
    // The terminal filter still holds its two entries, both made today, so an empty table can come
    // only from the date.
    QTest::keyClicks(QApplication::focusWidget(),
                     QDate::currentDate().addDays(1).toString(QStringLiteral("yyyy-MM-dd")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(history->rowCount(), 0);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The settings of these runs go to a folder of their own.
    QTemporaryDir settingsDir;
    g_settingsDir = &settingsDir;
    // Has to come before any QSettings object is made, because objects that already exist keep
    // their old path. Otherwise init would clear the settings of the person running the tests.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    TestFleetWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_fleet_window.moc"
