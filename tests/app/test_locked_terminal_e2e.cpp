// End to end: a locked vyr_terminal opened from the device list window through
// the password question, with the real device library, in a network namespace
// of the test's own with only loopback. The editor shows the terminal's real
// Wi-Fi password and a Set keeps it; a wrong password opens nothing and sends
// nothing and keeps what was typed (the refusal cannot be authenticated); the
// editor's terminal password commands lock an open terminal with its setup
// code, typed with keys.
// Skipped when not in a private network.
#include "admin_password_dialog.h"
#include "field_text.h"
#include "fleet_apply_dialog.h"
#include "fleet_table_model.h"
#include "fleet_window.h"
#include "message_box.h"
#include "opened_dialogs.h"
#include "password_dialog.h"
#include "password_store.h"
#include "private_network.h"
#include "sdk_calls.h"
#include "terminal_passwords.h"
#include "terminal_process.h"
#include "terminal_values.h"
#include "vyr_config_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>

using namespace std::chrono_literals;
using vyr::testing_support::ChildProcess;
using vyr::testing_support::TempDir;

namespace {

const char* const kLockedAddress = "127.0.1.1";
const char* const kOpenAddress = "127.0.1.2";
const char* const kPassword = "e2e depot password";
// The simulator's factory Wi-Fi password for 127.0.1.1 ("depot" and the
// address's low 16 bits).
const char* const kFactoryWifiPassword = "depot00257";

std::string& skipReason()
{
    static std::string why;
    return why;
}

// No keyring in this test: the password question offers session memory only.
class NoKeyring final : public vyr::PasswordStore {
public:
    void read(const std::string&, std::function<void(vyr::StoredPassword)> done) override
    {
        QTimer::singleShot(0, [done] { done(vyr::StoredPassword{}); });
    }
    void write(const std::string&, const vyr::SecretBytes&) override {}
    void remove(const std::string&) override {}
};

// The terminal's record read with its password straight through the library,
// the library forgetting the password afterwards.
bool readWithPassword(const char* address, const char* password, DevInfo& info)
{
    vyr::SdkCalls& sdk = vyr::sdkCalls();
    if (sdk.setPassword(address, password) != KORV_OK)
        return false;
    std::memset(&info, 0, sizeof info);
    const int result = sdk.searchDeviceByIp(address, &info);
    sdk.forgetPassword(address);
    return result == KORV_OK;
}

} // namespace

class TestLockedTerminalE2e : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void searchShowsTheLock();
    void wrongPasswordOpensNothing();
    void rightPasswordShowsTheRealWifiPassword();
    void editorLocksAnOpenTerminal();
    void fleetApplyUsesTheTypedPassword_data();
    void fleetApplyUsesTheTypedPassword();

private:
    int rowOf(const char* address) const
    {
        for (int i = 0; i < m_window->m_listDev->topLevelItemCount(); ++i)
            if (m_window->m_listDev->topLevelItem(i)->text(2) == QString::fromLatin1(address))
                return i;
        return -1;
    }
    int numberOf(const char* address) const
    {
        return m_window->m_listDev->topLevelItem(rowOf(address))->text(0).toInt();
    }
    void answer(QDialog& dialog);

    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<ChildProcess> m_terminals;
    std::unique_ptr<CVyr_ConfigDlg> m_window;
    std::deque<QString> m_typedPasswords; // one per password question; none left: Cancel
    int m_questions = 0;
    QStringList m_fieldAtQuestion; // what each password question's field held when it came
    std::deque<QMessageBox::StandardButton> m_boxAnswers; // one per yes/no question
    QStringList m_boxQuestions;
    std::function<void(vyr::QtDialogPort&)> m_inEditor;
    int m_editors = 0;
    std::function<void(vyr::AdminPasswordDialog&)> m_inAdmin;
    QStringList m_messages;
};

void TestLockedTerminalE2e::answer(QDialog& dialog)
{
    if (auto* question = qobject_cast<vyr::PasswordDialog*>(&dialog)) {
        ++m_questions;
        // A copy of its own: the dialog wipes the field's buffer when it goes.
        m_fieldAtQuestion.append(QString::fromUtf8(question->passwordEdit()->text().toUtf8()));
        if (m_typedPasswords.empty())
            return;
        question->show();
        QVERIFY(QTest::qWaitForWindowExposed(question));
        QTest::keyClicks(question->passwordEdit(), m_typedPasswords.front());
        m_typedPasswords.pop_front();
        QTest::keyClick(question->passwordEdit(), Qt::Key_Return);
    } else if (auto* editor = templateDialogOf(dialog, vyr::kConfigDialogId)) {
        ++m_editors;
        if (m_inEditor)
            m_inEditor(*editor);
    } else if (auto* admin = qobject_cast<vyr::AdminPasswordDialog*>(&dialog)) {
        admin->show();
        QVERIFY(QTest::qWaitForWindowExposed(admin));
        if (m_inAdmin)
            m_inAdmin(*admin);
    } else if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
        m_boxQuestions.append(box->text());
        QVERIFY(!m_boxAnswers.empty());
        box->show();
        QTest::mouseClick(box->button(m_boxAnswers.front()), Qt::LeftButton);
        m_boxAnswers.pop_front();
    }
}

void TestLockedTerminalE2e::initTestCase()
{
    if (!skipReason().empty())
        QSKIP(skipReason().c_str());
    m_dir = std::make_unique<TempDir>();
    const std::string passwordFile = m_dir->path() + "/password";
    {
        std::ofstream file(passwordFile);
        file << kPassword << '\n';
    }
    ::chmod(passwordFile.c_str(), 0600);
    m_terminals = std::make_unique<ChildProcess>();
    QVERIFY2(
        m_terminals->start({vyr::testing_support::terminalProgram(), "--address", kLockedAddress, "--count",
                            "2", "--password-file", passwordFile, "--lock", kLockedAddress, "--quiet"},
                           m_dir->path()),
        m_terminals->error().c_str());
    QVERIFY2(m_terminals->waitForOutput("vyr_terminal: ready", 10s), m_terminals->errors().c_str());

    vyr::setPasswordStore(std::make_unique<NoKeyring>());
    vyr::setMessageSink(
        [this](QWidget*, const QString& text, QMessageBox::Icon) { m_messages.append(text); });
    m_window = std::make_unique<CVyr_ConfigDlg>();
    m_window->setModalRunner([this](QDialog& dialog) { answer(dialog); });
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestLockedTerminalE2e::cleanupTestCase()
{
    m_window.reset();
    vyr::sessionPasswords().clear();
    vyr::setMessageSink({});
    vyr::setPasswordStore(nullptr);
    if (m_terminals)
        m_terminals->stop();
}

void TestLockedTerminalE2e::searchShowsTheLock()
{
    QTest::mouseClick(m_window->control(1000), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->m_listDev->topLevelItemCount(), 2, 5000);
    QTreeWidgetItem* locked = m_window->m_listDev->topLevelItem(rowOf(kLockedAddress));
    QTreeWidgetItem* open = m_window->m_listDev->topLevelItem(rowOf(kOpenAddress));
    QVERIFY(!locked->icon(0).isNull());
    QVERIFY(!locked->toolTip(0).isEmpty());
    QVERIFY(open->icon(0).isNull());
    // Discovery gave the locked terminal's record with its passwords blank.
    QCOMPARE(QString::fromLatin1(m_window->record(numberOf(kLockedAddress))->stWifi.szPasswd), QString());
}

void TestLockedTerminalE2e::wrongPasswordOpensNothing()
{
    m_messages.clear();
    m_fieldAtQuestion.clear();
    m_typedPasswords = {QStringLiteral("not the password")};
    m_questions = m_editors = 0;
    m_window->logic().OnNMClickDevList(rowOf(kLockedAddress));
    QTRY_COMPARE_WITH_TIMEOUT(m_questions, 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), 1, 5000);
    QVERIFY2(m_messages.at(0).contains(QStringLiteral("did not accept the password")),
             qPrintable(m_messages.at(0)));
    QVERIFY2(m_messages.at(0).contains(QStringLiteral("cannot be authenticated")),
             qPrintable(m_messages.at(0)));
    // The refusal may be forged: the question comes again with what was typed
    // still in its field (Cancel here).
    QCOMPARE(m_fieldAtQuestion, QStringList({QString(), QStringLiteral("not the password")}));
    QCOMPARE(m_editors, 0);

    // The terminal is as it was: factory Wi-Fi set, still locked.
    DevInfo now;
    QVERIFY(readWithPassword(kLockedAddress, kPassword, now));
    QCOMPARE(QString::fromLatin1(now.stWifi.szPasswd), QString::fromLatin1(kFactoryWifiPassword));
    QCOMPARE(QString::fromLatin1(now.stWifi.szSsid), QStringLiteral("depot-wifi"));
    QCOMPARE(vyr::sdkCalls().isDeviceLocked(numberOf(kLockedAddress)), 1);
}

void TestLockedTerminalE2e::rightPasswordShowsTheRealWifiPassword()
{
    m_messages.clear();
    m_typedPasswords = {QString::fromLatin1(kPassword)};
    m_questions = m_editors = 0;
    QString shownPassword;
    const QString newSsid = QStringLiteral("locked-e2e");
    m_inEditor = [&](vyr::QtDialogPort& editor) {
        // A copy of its own: the editor wipes its secret fields when it goes.
        shownPassword = QString::fromUtf8(editor.controlAs<QLineEdit>(1033)->text().toUtf8());
        // Change the network name only, and apply the Wi-Fi section.
        QLineEdit* ssid = editor.controlAs<QLineEdit>(1032);
        ssid->selectAll();
        QTest::keyClicks(ssid, newSsid);
        editor.controlAs<QPushButton>(1034)->click();
    };
    // Wait for a possible growing delay after the wrong password above.
    QTest::qWait(1100);
    m_window->logic().OnNMClickDevList(rowOf(kLockedAddress));
    QTRY_COMPARE_WITH_TIMEOUT(m_editors, 1, 8000);
    m_inEditor = nullptr;
    QCOMPARE(m_questions, 1);
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(QLatin1Char('\n'))));
    QCOMPARE(shownPassword, QString::fromLatin1(kFactoryWifiPassword));

    // The Set went through the session and sent the real password back with
    // the new name: nothing was blanked on the terminal.
    DevInfo now;
    QVERIFY(readWithPassword(kLockedAddress, kPassword, now));
    QCOMPARE(QString::fromLatin1(now.stWifi.szSsid), newSsid);
    QCOMPARE(QString::fromLatin1(now.stWifi.szPasswd), QString::fromLatin1(kFactoryWifiPassword));

    // Not remembered: once the editor is closed the library holds no password
    // for it, and the terminal answers with its passwords blank again.
    DevInfo withoutPassword;
    QCOMPARE(vyr::sdkCalls().searchDeviceByIp(kLockedAddress, &withoutPassword), 0);
    QCOMPARE(QString::fromLatin1(withoutPassword.stWifi.szPasswd), QString());
}

void TestLockedTerminalE2e::editorLocksAnOpenTerminal()
{
    m_messages.clear();
    m_questions = m_editors = 0;
    const int number = numberOf(kOpenAddress);
    // The setup code vyr_terminal printed for the open terminal: its label.
    const std::string output = m_terminals->output();
    const std::string mark = std::string("setup code of ") + kOpenAddress + ": ";
    const auto at = output.find(mark);
    QVERIFY2(at != std::string::npos, output.c_str());
    const QString code = QString::fromStdString(output.substr(at + mark.size(), 24));
    // Typed as a person would: the code with its dashes, in lower case.
    std::deque<QString> codes = {QString(), QStringLiteral("WRONG-CODE-2345"), code.toLower()};
    m_boxAnswers = {QMessageBox::No}; // no code typed: not under the open key
    m_boxQuestions.clear();
    m_inAdmin = [&codes](vyr::AdminPasswordDialog& dialog) {
        QVERIFY(dialog.setupCodeEdit()->hasFocus());
        QTest::keyClicks(dialog.setupCodeEdit(), codes.front());
        codes.pop_front();
        QTest::keyClick(dialog.setupCodeEdit(), Qt::Key_Tab);
        QTest::keyClicks(dialog.nextEdit(), QStringLiteral("fresh lock"));
        QTest::keyClick(dialog.nextEdit(), Qt::Key_Tab);
        QTest::keyClicks(dialog.repeatEdit(), QStringLiteral("fresh lock"));
        QTest::keyClick(dialog.repeatEdit(), Qt::Key_Return);
    };
    m_inEditor = [](vyr::QtDialogPort& editor) {
        for (int attempt = 0; attempt < 3; ++attempt)
            for (QAction* action : editor.buildContextMenu()->actions())
                if (action->text().startsWith(QStringLiteral("Set")) && action->isEnabled())
                    action->trigger();
    };
    m_window->logic().OnNMClickDevList(rowOf(kOpenAddress));
    QTRY_COMPARE_WITH_TIMEOUT(m_editors, 1, 15000);
    m_inEditor = nullptr;
    QCOMPARE(m_questions, 0);
    QVERIFY(codes.empty());
    QCOMPARE(m_boxQuestions.size(), 1);
    QVERIFY2(m_boxQuestions.at(0).contains(QStringLiteral("open key")), qPrintable(m_boxQuestions.at(0)));
    QCOMPARE(m_messages.size(), 3);
    QVERIFY2(m_messages.at(0).contains(QStringLiteral("needs the terminal's setup code")),
             qPrintable(m_messages.at(0)));
    QVERIFY2(m_messages.at(1).contains(QStringLiteral("did not accept the setup code")),
             qPrintable(m_messages.at(1)));
    QVERIFY2(m_messages.at(2).contains(QStringLiteral("is locked now")), qPrintable(m_messages.at(2)));
    QCOMPARE(vyr::sdkCalls().isDeviceLocked(number), 1);
    QVERIFY(!m_window->m_listDev->topLevelItem(rowOf(kOpenAddress))->icon(0).isNull());

    // The terminal takes the new password and no other.
    DevInfo info;
    QVERIFY(readWithPassword(kOpenAddress, "fresh lock", info));
    vyr::sdkCalls().setPassword(kOpenAddress, "guess");
    QCOMPARE(vyr::sdkCalls().searchDeviceByIp(kOpenAddress, &info),
             static_cast<int>(KORV_ERR_WRONG_PASSWORD));
    vyr::sdkCalls().forgetPassword(kOpenAddress);
}

void TestLockedTerminalE2e::fleetApplyUsesTheTypedPassword_data()
{
    QTest::addColumn<bool>("rememberForSession");
    QTest::newRow("for this action") << false;
    QTest::newRow("remembered for the session") << true;
}

void TestLockedTerminalE2e::fleetApplyUsesTheTypedPassword()
{
    // The fleet window: the locked terminal ticked, Apply config.xml…, its
    // password typed, CMS ticked alone, Preview, Apply. The preview names the
    // change, the row is verified, and the terminal holds the new port.
    QFETCH(bool, rememberForSession);
    vyr::sessionPasswords().clear();
    m_messages.clear();
    QTest::qWait(1100); // past a growing delay after the wrong password above
    QPushButton* fleetButton = qobject_cast<QPushButton*>(m_window->control(CVyr_ConfigDlg::kFleetButtonId));
    QVERIFY(fleetButton);
    fleetButton->click();
    vyr::fleetwin::FleetWindow* fleet = m_window->fleetWindow();
    QVERIFY(fleet);
    QVERIFY(QTest::qWaitForWindowExposed(fleet));
    QTemporaryDir files;
    fleet->setHistoryPath(files.filePath(QStringLiteral("history.sqlite")));
    QString configPath;
    fleet->setFileChooser([&](const QString&, const QString&, bool) { return configPath; });
    int questions = 0;
    QString preview;
    fleet->setModalRunner([&](QDialog& dialog) {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        if (auto* question = qobject_cast<vyr::PasswordDialog*>(&dialog)) {
            ++questions;
            QTest::keyClicks(question->passwordEdit(), QString::fromLatin1(kPassword));
            if (rememberForSession) {
                auto* remember = question->findChild<QCheckBox*>(QStringLiteral("rememberSession"));
                remember->setFocus(Qt::TabFocusReason);
                QTest::keyClick(remember, Qt::Key_Space);
                question->passwordEdit()->setFocus(Qt::TabFocusReason);
            }
            QTest::keyClick(question->passwordEdit(), Qt::Key_Return);
        } else if (auto* apply = qobject_cast<vyr::fleetwin::ApplyConfigDialog*>(&dialog)) {
            for (QCheckBox* box : apply->findChildren<QCheckBox*>()) {
                if (box->isChecked() != (box->objectName() == QStringLiteral("cms"))) {
                    box->setFocus(Qt::TabFocusReason);
                    QTest::keyClick(box, Qt::Key_Space);
                }
            }
            QTest::keyClick(apply, Qt::Key_P, Qt::AltModifier);
            QTRY_VERIFY_WITH_TIMEOUT(apply->previewText().contains(QStringLiteral("(end of preview)")),
                                     15000);
            preview = apply->previewText();
            auto* go = apply->findChild<QPushButton*>(QStringLiteral("apply"));
            go->setFocus(Qt::TabFocusReason);
            QTest::keyClick(go, Qt::Key_Space);
        }
    });

    const auto press = [fleet](const char* name) {
        auto* button = fleet->findChild<QPushButton*>(QLatin1String(name));
        QVERIFY(button);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
    };
    press("search");
    QTRY_COMPARE_WITH_TIMEOUT(int(fleet->model()->rows().size()), 2, 8000);
    QTRY_VERIFY_WITH_TIMEOUT(
        fleet->model()->rows()[*fleet->model()->rows().findAddress(kLockedAddress)].locked ==
            std::optional<bool>(true),
        5000);
    // Only the locked one ticked (it sorts first), with Space.
    press("selectNone");
    QTableView* table = fleet->table();
    table->setFocus(Qt::TabFocusReason);
    QTest::keyClick(table, Qt::Key_PageUp);
    QTest::keyClick(table, Qt::Key_Space);
    QCOMPARE(fleet->model()->rows().checkedRows().size(), std::size_t(1));
    const std::size_t lockedRow = *fleet->model()->rows().findAddress(kLockedAddress);
    QVERIFY(fleet->model()->rows()[lockedRow].checked);

    // Two applies: the second with the password remembered, or asked again.
    for (const int port : {7201, 7202}) {
        DevInfo record = *fleet->model()->rows().record(fleet->model()->rows()[lockedRow].number);
        record.stCms.usPort = static_cast<std::uint16_t>(port);
        configPath = files.filePath(QStringLiteral("cms-%1.xml").arg(port));
        QFile file(configPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(vyr::fleet::exportDocument(record)));
        file.close();
        preview.clear();
        const int asked = questions;
        press("applyConfig");
        QTRY_VERIFY_WITH_TIMEOUT(!preview.isEmpty(), 20000);
        QCOMPARE(questions - asked, rememberForSession && port == 7202 ? 0 : 1);
        QVERIFY2(preview.contains(QStringLiteral("cms.port")), qPrintable(preview));
        QVERIFY2(!preview.contains(QStringLiteral("password needed")), qPrintable(preview));
        const auto outcome = [&] { return fleet->table()->model()->index(0, 7).data().toString(); };
        QTRY_COMPARE_WITH_TIMEOUT(outcome(), QStringLiteral("applied and verified"), 20000);
        QVERIFY(fleet->findChild<QPushButton*>(QStringLiteral("applyConfig"))->isEnabled());
        DevInfo now{};
        QVERIFY(readWithPassword(kLockedAddress, kPassword, now));
        QCOMPARE(int(now.stCms.usPort), port);
    }
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(QLatin1Char('\n'))));
    fleet->close();
    vyr::sessionPasswords().clear();
}

int main(int argc, char** argv)
{
    // Before any thread exists: move into a network namespace of our own, or
    // learn why the test must not run here.
    skipReason() = vyr::testing_support::enterPrivateNetwork();
    QApplication app(argc, argv);
    TestLockedTerminalE2e test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_locked_terminal_e2e.moc"
