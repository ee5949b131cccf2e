// The Qt dialog that runs any template for the window logic: what the user does
// with keys and the mouse reaches the logic as the logic's own events, and
// what the logic sets reaches the controls the user sees.
#include "ip_address_edit.h"
#include "message_box.h"
#include "password_dialog.h"
#include "qt_dialog_port.h"
#include "status_line.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <thread>

using namespace vyr;

namespace {

// A logic that writes down what its dialog handed it.
class RecordingLogic : public ui::DialogLogic {
public:
    void attach(ui::DialogPort& port) override { this->port = &port; }
    void onInitDialog() override { events << QStringLiteral("init"); }
    void onCommand(int id) override { events << QStringLiteral("command %1").arg(id); }
    void onRowClicked(int id, int row) override { events << QStringLiteral("row %1 %2").arg(id).arg(row); }
    bool onOk() override
    {
        events << QStringLiteral("ok");
        return allowOk;
    }
    void onMenuCommand(unsigned command) override { events << QStringLiteral("menu %1").arg(command); }
    std::vector<ui::MenuItem> contextMenu() override { return menu; }
    void onDestroy() override { events << QStringLiteral("destroy"); }

    ui::DialogPort* port = nullptr;
    QStringList events;
    bool allowOk = true;
    std::vector<ui::MenuItem> menu;
};

constexpr int kDeviceList = kDeviceListDialogId;
constexpr int kEditor = kConfigDialogId;

} // namespace

class TestQtDialogPort : public QObject {
    Q_OBJECT
private slots:
    void userActionsReachTheLogic();
    void enterAndEscapeEndTheDialogAsThePlatformDoes();
    void codeMadeChoicesRunNothing();
    void valuesTheLogicSetsAreWhatTheUserSees();
    void secretFieldsGiveTheirTextOnceAndShowDots();
    void postedWorkRunsOnTheWindowsThreadAndNeverAfterTheDialog();
    void childDialogsRunThroughTheModalRunner();
    void questionsAreAnsweredByTyping();
    void contextMenuOffersTheLogicsItems();
};

void TestQtDialogPort::userActionsReachTheLogic()
{
    QtDialogPort dialog(kDeviceList);
    RecordingLogic logic;
    dialog.attachLogic(logic);
    QCOMPARE(logic.port, static_cast<ui::DialogPort*>(&dialog));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(logic.events, QStringList{QStringLiteral("init")});

    // A click, and Space on a focused button.
    QTest::mouseClick(dialog.control(1000), Qt::LeftButton);
    dialog.control(1001)->setFocus();
    QTest::keyClick(dialog.control(1001), Qt::Key_Space);
    // Enter on a focused button presses it.
    dialog.control(1044)->setFocus();
    QTest::keyClick(dialog.control(1044), Qt::Key_Return);
    // A disabled button runs nothing.
    dialog.setEnabled(1006, false);
    QTest::mouseClick(dialog.control(1006), Qt::LeftButton);

    // A row clicked.
    dialog.setColumns(1005, {{"NO", 30}, {"DevNo", 80}, {"DevIp", 120}});
    dialog.insertRow(1005, 0, {"3", "D3", "10.0.0.3"});
    dialog.insertRow(1005, 0, {"5", "D5", "10.0.0.5"});
    auto* rows = dialog.controlAs<QTreeWidget>(1005);
    const QRect second = rows->visualItemRect(rows->topLevelItem(1));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, second.center());

    QCOMPARE(logic.events, (QStringList{QStringLiteral("init"), QStringLiteral("command 1000"),
                                        QStringLiteral("command 1001"), QStringLiteral("command 1044"),
                                        QStringLiteral("row 1005 1")}));
    dialog.detachLogic();
    QCOMPARE(logic.events.last(), QStringLiteral("destroy"));
    QTest::mouseClick(dialog.control(1000), Qt::LeftButton);
    QCOMPARE(logic.events.last(), QStringLiteral("destroy"));
}

void TestQtDialogPort::enterAndEscapeEndTheDialogAsThePlatformDoes()
{
    // The device list: Enter in the address field presses the default
    // button "Close", which is OK.
    {
        QtDialogPort dialog(kDeviceList);
        RecordingLogic logic;
        dialog.attachLogic(logic);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* address = dialog.controlAs<IpAddressEdit>(1003);
        address->field(0)->setFocus();
        QTest::keyClick(address->field(0), Qt::Key_Return);
        QCOMPARE(logic.events.last(), QStringLiteral("ok"));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    // The editor has no default button: Enter in an edit is OK, and the
    // logic may keep the dialog open; Esc is Cancel, without asking the logic.
    {
        QtDialogPort dialog(kEditor);
        RecordingLogic logic;
        logic.allowOk = false;
        dialog.attachLogic(logic);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* plate = dialog.controlAs<QLineEdit>(1013);
        plate->setFocus();
        QTest::keyClick(plate, Qt::Key_Return);
        QCOMPARE(logic.events.last(), QStringLiteral("ok"));
        QVERIFY(dialog.isVisible());
        // Enter in the console goes to the dialog; Ctrl+Enter breaks the line.
        auto* console = dialog.controlAs<QPlainTextEdit>(1068);
        console->setFocus();
        console->clear();
        QTest::keyClicks(console, QStringLiteral("ab"));
        QTest::keyClick(console, Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClicks(console, QStringLiteral("cd"));
        QTest::keyClick(console, Qt::Key_Return);
        QCOMPARE(dialog.text(1068), std::string("ab\ncd"));
        QCOMPARE(logic.events.count(QStringLiteral("ok")), 2);

        QTest::keyClick(plate, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(logic.events.count(QStringLiteral("ok")), 2);
    }
    // Button 2 ("Close" of the editor) is Cancel.
    {
        QtDialogPort dialog(kEditor);
        RecordingLogic logic;
        dialog.attachLogic(logic);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(dialog.control(2), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!logic.events.contains(QStringLiteral("command 2")));
    }
}

void TestQtDialogPort::codeMadeChoicesRunNothing()
{
    QtDialogPort dialog(kEditor);
    RecordingLogic logic;
    dialog.attachLogic(logic);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const int workMode = 1035;
    dialog.setEntries(workMode, {"Ethernet", "Wi-Fi", "Mobile"});
    QCOMPARE(dialog.selection(workMode), -1);
    dialog.select(workMode, 1);
    dialog.select(workMode, 7); // no such entry: no choice
    QCOMPARE(dialog.selection(workMode), -1);
    QCOMPARE(logic.events, QStringList{QStringLiteral("init")});

    // The user's choice with the keyboard reaches the logic.
    auto* list = dialog.controlAs<QComboBox>(workMode);
    dialog.select(workMode, 0);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(dialog.selection(workMode), 1);
    QCOMPARE(logic.events.last(), QStringLiteral("command 1035"));
    // Text typed over the choice drops it, and runs nothing.
    const int before = int(logic.events.size());
    list->lineEdit()->selectAll();
    QTest::keyClicks(list->lineEdit(), QStringLiteral("Eth"));
    QCOMPARE(dialog.selection(workMode), -1);
    QCOMPARE(dialog.text(workMode), std::string("Eth"));
    QCOMPARE(int(logic.events.size()), before);

    // A check box the user clicks reaches the logic; one the code sets does not.
    dialog.setChecked(1037, true);
    QCOMPARE(int(logic.events.size()), before);
    QTest::mouseClick(dialog.control(1037), Qt::LeftButton);
    QVERIFY(!dialog.isChecked(1037));
    QCOMPARE(logic.events.last(), QStringLiteral("command 1037"));
}

void TestQtDialogPort::valuesTheLogicSetsAreWhatTheUserSees()
{
    QtDialogPort dialog(kDeviceList);
    RecordingLogic logic;
    dialog.attachLogic(logic);

    // Texts are UTF-8 both ways.
    dialog.setText(1067, "Build:版");
    QCOMPARE(dialog.text(1067), std::string("Build:版"));
    // Insertions go where the caret is and cannot be undone.
    auto* summary = dialog.controlAs<QPlainTextEdit>(1004);
    dialog.insertAtCaret(1004, "DevNo:D1\r\n");
    dialog.insertAtCaret(1004, "TimeZone:8\r\n");
    QCOMPARE(summary->toPlainText(), QStringLiteral("DevNo:D1\nTimeZone:8\n"));
    QVERIFY(!summary->document()->isUndoAvailable());

    // The address control: typed fluently, read in host order.
    dialog.clearAddress(1003);
    QVERIFY(dialog.isAddressBlank(1003));
    auto* address = dialog.controlAs<IpAddressEdit>(1003);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    address->field(0)->setFocus();
    for (const QChar c : QStringLiteral("10.0.0.7"))
        QTest::keyClicks(QApplication::focusWidget(), QString(c));
    QCOMPARE(dialog.address(1003), 0x0A000007u);
    dialog.setAddress(1003, 0xC0A82BFDu);
    QCOMPARE(address->field(3)->text(), QStringLiteral("253"));

    // The list: rows, cells, marks.
    dialog.setColumns(1005, {{"NO", 30}, {"DevNo", 80}});
    auto* rows = dialog.controlAs<QTreeWidget>(1005);
    QCOMPARE(rows->headerItem()->text(1), QStringLiteral("DevNo"));
    QCOMPARE(rows->columnWidth(1), 80);
    dialog.insertRow(1005, 0, {"1", "D1"});
    dialog.insertRow(1005, 0, {"2", "D2"});
    dialog.insertRow(1005, 99, {"3", "D3"}); // past the end: the last row
    QCOMPARE(dialog.rowCount(1005), 3);
    QCOMPARE(dialog.cellText(1005, 0, 1), std::string("D2"));
    QCOMPARE(dialog.cellText(1005, 2, 0), std::string("3"));
    QCOMPARE(dialog.cellText(1005, 5, 0), std::string());
    dialog.setRowMark(1005, 1, ui::RowMark::Locked);
    QVERIFY(!rows->topLevelItem(1)->icon(0).isNull());
    QVERIFY(rows->topLevelItem(1)->toolTip(1).startsWith(QStringLiteral("Locked")));
    dialog.setRowMark(1005, 1, ui::RowMark::None);
    QVERIFY(rows->topLevelItem(1)->icon(0).isNull());
    dialog.clearRows(1005);
    QCOMPARE(dialog.rowCount(1005), 0);

    // The status line, enabled, visible, focus.
    dialog.showStatus("Query to 10.0.0.7: done.");
    QCOMPARE(dialog.statusLine()->text(), QStringLiteral("Query to 10.0.0.7: done."));
    dialog.setVisible(1100, false);
    QVERIFY(!dialog.control(1100)->isVisible());
    dialog.setEnabled(1001, false);
    QVERIFY(!dialog.isEnabled(1001));
    QVERIFY(dialog.isEnabled(1000));

    // A number the template lacks changes nothing and reads empty.
    QTest::ignoreMessage(QtWarningMsg, "Dialog 102 has no control 4242");
    QCOMPARE(dialog.text(4242), std::string());

    // The About box has no status line.
    QtDialogPort about(kAboutDialogId);
    QVERIFY(!about.statusLine());
}

void TestQtDialogPort::secretFieldsGiveTheirTextOnceAndShowDots()
{
    QtDialogPort dialog(kEditor);
    RecordingLogic logic;
    dialog.attachLogic(logic);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const int wifiPassword = 1033;
    dialog.makeSecret(wifiPassword);
    auto* field = dialog.controlAs<QLineEdit>(wifiPassword);
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("s3cret!"));
    QTest::keyClick(field, Qt::Key_Backspace);
    SecretBytes typed = dialog.takeSecret(wifiPassword);
    QCOMPARE(std::string(typed.c_str(), typed.size()), std::string("s3cret"));
    QVERIFY(field->text().isEmpty());
    QCOMPARE(dialog.takeSecret(wifiPassword).size(), std::size_t(0));
}

void TestQtDialogPort::postedWorkRunsOnTheWindowsThreadAndNeverAfterTheDialog()
{
    RecordingLogic logic;
    auto dialog = std::make_unique<QtDialogPort>(kDeviceList);
    dialog->attachLogic(logic);
    QStringList ran;
    // Posted from another thread: runs later, on this one, in order.
    std::thread poster([&] {
        dialog->post([&] { ran << QStringLiteral("first"); });
        dialog->post([&] { ran << QStringLiteral("second"); });
    });
    poster.join();
    QVERIFY(ran.isEmpty());
    QTRY_COMPARE(ran, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));

    // Work still waiting when the logic is detached, or the dialog deleted, never runs.
    dialog->post([&] { ran << QStringLiteral("after detach"); });
    dialog->detachLogic();
    QCoreApplication::processEvents();
    dialog->attachLogic(logic);
    dialog->post([&] { ran << QStringLiteral("after delete"); });
    dialog.reset();
    QCoreApplication::processEvents();
    QCOMPARE(ran.size(), 2);

    // The timer ticks until stopped, and stops with the logic.
    QtDialogPort timed(kDeviceList);
    timed.attachLogic(logic);
    int ticks = 0;
    timed.startTimer(10, [&] { ++ticks; });
    QTRY_VERIFY(ticks >= 2);
    timed.stopTimer();
    const int stopped = ticks;
    QTest::qWait(50);
    QCOMPARE(ticks, stopped);
}

void TestQtDialogPort::childDialogsRunThroughTheModalRunner()
{
    QtDialogPort dialog(kDeviceList);
    RecordingLogic logic;
    dialog.attachLogic(logic);
    RecordingLogic aboutLogic;
    QStringList seen;
    dialog.setModalRunner([&](QDialog& shown) {
        auto* child = qobject_cast<QtDialogPort*>(&shown);
        QVERIFY(child);
        seen << QString::number(child->templateId());
        // The child is set up before it runs; its OK closes it with 1.
        QCOMPARE(aboutLogic.events, QStringList{QStringLiteral("init")});
        QTest::mouseClick(child->control(1), Qt::LeftButton);
    });
    QCOMPARE(dialog.runChild(kAboutDialogId, aboutLogic), 1);
    QCOMPARE(seen, QStringList{QStringLiteral("100")});
    QCOMPARE(aboutLogic.events.last(), QStringLiteral("destroy"));

    // Cancelled: 2.
    dialog.setModalRunner([](QDialog& shown) { shown.reject(); });
    QCOMPARE(dialog.runChild(kAboutDialogId, aboutLogic), 2);
}

void TestQtDialogPort::questionsAreAnsweredByTyping()
{
    QtDialogPort dialog(kDeviceList);
    RecordingLogic logic;
    dialog.attachLogic(logic);

    // The password question: the typed password comes back, with the remember choices.
    QString asked;
    dialog.setModalRunner([&](QDialog& shown) {
        auto* question = qobject_cast<PasswordDialog*>(&shown);
        QVERIFY(question);
        asked = question->findChild<QLabel*>()->text();
        // What was typed before a refusal nobody can authenticate is put back.
        QCOMPARE(question->passwordEdit()->text(), QStringLiteral("old"));
        question->show();
        QVERIFY(QTest::qWaitForWindowExposed(question));
        question->passwordEdit()->clear();
        QTest::keyClicks(question->passwordEdit(), QStringLiteral("pa55"));
        question->findChild<QCheckBox*>(QStringLiteral("rememberSession"))->setChecked(true);
        QTest::keyClick(question->passwordEdit(), Qt::Key_Return);
    });
    ui::PasswordQuestion question;
    question.terminal = "Terminal 3 at 10.0.0.7";
    question.typed = SecretBytes("old");
    ui::PasswordAnswer answer = dialog.askPassword(std::move(question));
    QVERIFY(asked.startsWith(QStringLiteral("Terminal 3 at 10.0.0.7 is locked")));
    QVERIFY(answer.accepted);
    QCOMPARE(std::string(answer.password.c_str()), std::string("pa55"));
    QVERIFY(answer.rememberForSession);
    QVERIFY(!answer.rememberOnComputer);

    // Cancelled: nothing typed comes back.
    dialog.setModalRunner([](QDialog& shown) { shown.reject(); });
    answer = dialog.askPassword({"Terminal 3 at 10.0.0.7", false, {}});
    QVERIFY(!answer.accepted);
    QVERIFY(answer.password.empty());

    // Yes/No: No is the default, so Enter answers No.
    dialog.setModalRunner([](QDialog& shown) {
        shown.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown));
        QTest::keyClick(&shown, Qt::Key_Return);
    });
    QVERIFY(!dialog.askYesNo("Send it under the open key?"));
    dialog.setModalRunner([](QDialog& shown) {
        auto* box = qobject_cast<QMessageBox*>(&shown);
        QVERIFY(box);
        box->button(QMessageBox::Yes)->click();
    });
    QVERIFY(dialog.askYesNo("Send it under the open key?"));

    // Messages go through the program's one message box.
    QStringList shown;
    const MessageSink previous =
        setMessageSink([&](QWidget* owner, const QString& text, QMessageBox::Icon icon) {
            QCOMPARE(owner, &dialog);
            shown << text + (icon == QMessageBox::Warning ? QStringLiteral(" (warning)") : QString());
        });
    dialog.showMessage("Wrong password.", ui::MessageKind::Warning);
    dialog.showMessage("Done.", ui::MessageKind::Information);
    setMessageSink(previous);
    QCOMPARE(shown, (QStringList{QStringLiteral("Wrong password. (warning)"), QStringLiteral("Done.")}));
}

void TestQtDialogPort::contextMenuOffersTheLogicsItems()
{
    QtDialogPort dialog(kEditor);
    RecordingLogic logic;
    dialog.attachLogic(logic);
    QVERIFY(!dialog.buildContextMenu());
    logic.menu = {{31, "Set terminal password...", false}, {32, "Change terminal password...", true}};
    QMenu* menu = dialog.buildContextMenu();
    QVERIFY(menu);
    const QList<QAction*> items = menu->actions();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0]->text(), QStringLiteral("Set terminal password..."));
    QVERIFY(!items[0]->isEnabled());
    items[1]->trigger();
    QCOMPARE(logic.events.last(), QStringLiteral("menu 32"));
    delete menu;
}

QTEST_MAIN(TestQtDialogPort)
#include "test_qt_dialog_port.moc"
