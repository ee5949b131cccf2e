// Locked terminals in the windows, with a fake device library and a fake
// keyring: the lock in the list, the password question before the editor or a
// Query reads a locked terminal, what the typed password and the editor's
// commands hand to the library, remembering the password, and the editor's
// commands for the terminal's own password.
#include "admin_password_dialog.h"
#include "fake_sdk.h"
#include "ip_address_edit.h"
#include "message_box.h"
#include "opened_dialogs.h"
#include "password_dialog.h"
#include "password_store.h"
#include "terminal_passwords.h"
#include "value_forms.h"
#include "vyr_config_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <deque>
#include <map>

namespace {

const char* const kLockedAddress = "127.0.1.5";
const char* const kOpenAddress = "127.0.1.6";
constexpr int kLockedNo = 5;
constexpr int kOpenNo = 6;
const char* const kTerminalPassword = "depot-7 key";
// Blanked records come out with an empty Wi-Fi password, so finding this text in a slot, an editor
// or a sent command proves that the record was read again with the terminal's password.
const char* const kWifiPassword = "wifi-secret-55";

// A keyring in memory: answers reads on the next turn of the event loop, as a
// real one answers later, or says there is no keyring.
class FakeKeyring final : public vyr::PasswordStore {
public:
    // Read when the answer is delivered, not when it is asked for. Only read() looks at it;
    // write() and remove() change `entries` either way.
    bool present = true;
    std::map<std::string, std::string> entries;
    // A key is noted as soon as read() is called, so a test can see that a question to the keyring
    // is pending before it is answered.
    std::vector<std::string> reads;

    void read(const std::string& key, std::function<void(vyr::StoredPassword)> done) override
    {
        reads.push_back(key);
        // A zero timer fires only once control is back in the event loop, so read() returns before
        // `done` runs. The lambda keeps copies of the key and callback but a bare pointer to this
        // keyring, which has to live until the timer has fired; tests that cause a read therefore
        // wait before the Fixture goes.
        QTimer::singleShot(0, [this, key, done] {
            vyr::StoredPassword answer;
            const auto entry = entries.find(key);
            // This comes before the entry is looked at, so a missing keyring wins even when
            // `entries` holds the key.
            if (!present)
                answer.status = vyr::StoredPassword::Status::NoKeyring;
            else if (entry == entries.end())
                answer.status = vyr::StoredPassword::Status::NotFound;
            else {
                answer.status = vyr::StoredPassword::Status::Found;
                answer.password = vyr::SecretBytes(entry->second);
            }
            done(std::move(answer));
        });
    }
    void write(const std::string& key, const vyr::SecretBytes& password) override
    {
        // Taking the length from size() copies the bytes exactly as held, without stopping at a
        // zero byte.
        entries[key] = std::string(password.c_str(), password.size());
    }
    void remove(const std::string& key) override { entries.erase(key); }
};

// Builds the record as read with full rights: the Wi-Fi and dial-up passwords are filled in. A
// test that wants what a locked terminal tells without its password passes the result through
// FakeSdk::blankSecrets(). Both terminals carry the device number "DEV-0005", so only the number
// and the address tell them apart.
DevInfo terminalRecord(int number, const char* address)
{
    DevInfo info = makeRecord(number, "DEV-0005", address, "B-12345", 8, "10.9.8.7", 6608);
    vyr::putFieldText(info.stWifi.szSsid, "depot-wifi");
    vyr::putFieldText(info.stWifi.szPasswd, kWifiPassword);
    vyr::putFieldText(info.stMobileNet.szUserPasswd, "dial-secret");
    info.stWifi.ucWorkMode = 1;
    info.stWifi.ucAuthMode = 2;
    info.stWifi.ucCryptType = 1;
    return info;
}

// How a person answers the password question.
struct PasswordAnswer {
    // Has to be set whenever an answer is queued: answer() calls it without a check, and calling
    // an empty std::function throws.
    std::function<void(QLineEdit*)> type; // keys into the field
    bool session = false;
    bool computer = false;
    // False presses Escape after the keys are typed, so a password can stand in the field and
    // still not be given.
    bool ok = true;
};

void typeText(const QString& text, QLineEdit* field)
{
    QTest::keyClicks(field, text);
}

// The window under test. Dialogs it runs modally are answered here: the
// password question from `answers` (none left: Cancel), the editor by
// `inEditor`, the terminal password dialog by `adminAnswers`.
struct Fixture {
    // Declared before the window, so it is constructed earlier and destroyed later: the window has
    // the fake library for its whole life.
    FakeSdk sdk;
    // Owned by the fixture only until the constructor hands it to setPasswordStore(). The pointer
    // is kept to preset and inspect entries, and must not be used once the destructor has replaced
    // the store.
    FakeKeyring* keyring = new FakeKeyring;
    CVyr_ConfigDlg window;
    std::deque<PasswordAnswer> answers;
    // Counts each question put, including one that finds no answer left. One wrong answer in the
    // queue thus gives 2: the refused one and the one then closed.
    int questions = 0;
    QStringList computerChoice; // per question: "offered" or "not offered"
    // One copy for each editor opened, taken before `inEditor` runs, so it shows what the editor
    // started with and its size tells how many editors opened.
    QList<DevInfo> editorRecords;
    std::function<void(vyr::QtDialogPort&)> inEditor;
    std::deque<std::function<void(vyr::AdminPasswordDialog&)>> adminAnswers;
    QStringList messages;
    vyr::MessageSink previousSink;

    // The store, the session passwords and the message sink are shared by the whole process. They
    // are set afresh here and reset in the destructor, or a password remembered in one test would
    // spare the next test its question. Both terminals become known to the fake library here, but
    // the list stays empty until a test lists or queries one.
    Fixture()
    {
        vyr::setPasswordStore(std::unique_ptr<vyr::PasswordStore>(keyring));
        vyr::sessionPasswords().clear();
        previousSink = vyr::setMessageSink(
            [this](QWidget*, const QString& text, QMessageBox::Icon) { messages.append(text); });
        // The third argument locks the terminal; the next call leaves it out and the terminal is
        // open.
        sdk.addTerminal(terminalRecord(kLockedNo, kLockedAddress), kTerminalPassword);
        sdk.addTerminal(terminalRecord(kOpenNo, kOpenAddress));
        // Dialogs that the window would run modally come to answer() instead. Its return ends the
        // dialog, whose result is whatever the simulated keys left in it.
        window.setModalRunner([this](QDialog& dialog) { answer(dialog); });
    }
    // The body runs before the members are destroyed, so the window still exists here. The sink
    // has to be put back because the one installed captures this fixture and would write to
    // `messages` after it is gone.
    ~Fixture()
    {
        vyr::sessionPasswords().clear();
        vyr::setMessageSink(previousSink);
        vyr::setPasswordStore(nullptr);
    }

    // Picks the reply by the dialog's kind: password question, then editor, then terminal password
    // dialog. Any other dialog returns at once, unanswered. The QVERIFY checks in here mark the
    // test as failed but return only from this function, so the test function itself runs on.
    void answer(QDialog& dialog)
    {
        if (auto* question = qobject_cast<vyr::PasswordDialog*>(&dialog)) {
            ++questions;
            // The box is looked up by object name, and a null result means the choice was not
            // offered. It is noted before the answer is fetched, so unanswered questions are
            // recorded too.
            computerChoice.append(question->findChild<QCheckBox*>(QStringLiteral("rememberComputer"))
                                      ? QStringLiteral("offered")
                                      : QStringLiteral("not offered"));
            if (answers.empty())
                return; // closed without OK
            // Copied, not referenced: pop_front() destroys the element that front() refers to.
            const PasswordAnswer reply = answers.front();
            answers.pop_front();
            question->show();
            QVERIFY(QTest::qWaitForWindowExposed(question));
            reply.type(question->passwordEdit());
            // Space toggles a check box, so a box starting unchecked ends checked. The `computer`
            // flag needs a keyring to be present, because without one the box does not exist and
            // findChild() gives null.
            if (reply.session)
                QTest::keyClick(question->findChild<QCheckBox*>(QStringLiteral("rememberSession")),
                                Qt::Key_Space);
            if (reply.computer)
                QTest::keyClick(question->findChild<QCheckBox*>(QStringLiteral("rememberComputer")),
                                Qt::Key_Space);
            QTest::keyClick(question->passwordEdit(), reply.ok ? Qt::Key_Return : Qt::Key_Escape);
            return;
        }
        // Null for a dialog that is not the editor, which lets the terminal password dialog fall
        // through to the next test.
        if (auto* editor = editorLogicOf(dialog)) {
            editorRecords.append(*editor->m_pDevInfo);
            if (inEditor)
                inEditor(*templateDialogOf(dialog, vyr::kConfigDialogId));
            return;
        }
        if (auto* admin = qobject_cast<vyr::AdminPasswordDialog*>(&dialog)) {
            if (adminAnswers.empty())
                return;
            const auto reply = adminAnswers.front();
            adminAnswers.pop_front();
            admin->show();
            QVERIFY(QTest::qWaitForWindowExposed(admin));
            reply(*admin);
        }
    }

    // Listed as discovery lists it.
    void list(const DevInfo& info) { window.logic().AddDevice(&info); }
    // Gives -1 when no row has the number, so open() needs a terminal that is already listed. It
    // relies on column 0 holding the bare number; the lock is an icon and leaves that text alone.
    int rowOf(int number) const
    {
        for (int i = 0; i < window.m_listDev->topLevelItemCount(); ++i)
            if (window.m_listDev->topLevelItem(i)->text(0) == QString::number(number))
                return i;
        return -1;
    }
    // A click on the terminal's row, then whatever the keyring makes wait.
    void open(int number)
    {
        // The handler is called directly, as a click on the row would. For a locked terminal it
        // can return before the keyring has answered, so the 20 ms of event loop that follow let
        // the zero timer fire and the question and the editor run inside this call.
        window.logic().OnNMClickDevList(rowOf(number));
        QTest::qWait(20);
    }
    // Passwords in the order they were supplied, refused ones included, so a test can check both
    // how often and with what the terminal was tried.
    std::vector<std::string> suppliedTo(const std::string& address) const
    {
        std::vector<std::string> passwords;
        for (const auto& [target, password] : sdk.suppliedPasswords)
            if (target == address)
                passwords.push_back(password);
        return passwords;
    }
    // The Wi-Fi password each Wi-Fi Set handed to the library.
    QStringList wifiPasswordsSent() const
    {
        QStringList passwords;
        for (const FakeSdk::Sent& command : sdk.sent)
            if (command.type == CFG_WIFI) {
                WifiParam wifi;
                // The payload is raw bytes with no promise of alignment, so it is copied into a
                // real WifiParam before its fields are read.
                std::memcpy(&wifi, command.payload.constData(), sizeof wifi);
                passwords.append(QString::fromUtf8(vyr::readFieldText(wifi.szPasswd).c_str()));
            }
        return passwords;
    }
};

// The lambda holds its own copy of the text, so the answer can wait in the queue after the
// caller's string is gone. The last value is `ok`, which confirms with Return.
PasswordAnswer typing(const QString& text, bool session = false, bool computer = false)
{
    return PasswordAnswer{[text](QLineEdit* field) { typeText(text, field); }, session, computer, true};
}

// The click makes the editor send its Wi-Fi fields as a CFG_WIFI command, which
// wifiPasswordsSent() later decodes. This shows which password the editor really held.
void clickWifiSet(vyr::QtDialogPort& editor)
{
    editor.controlAs<QPushButton>(1034)->click();
}

// Matches the start of the text, so the rest of the caption may change, and the first match wins.
// Null means there is no menu or no such item.
QAction* menuItem(vyr::QtDialogPort& editor, const QString& startsWith)
{
    QMenu* menu = editor.buildContextMenu();
    if (!menu)
        return nullptr;
    for (QAction* action : menu->actions())
        if (action->text().startsWith(startsWith))
            return action;
    return nullptr;
}

} // namespace

using KeyScript = std::function<void(QLineEdit*)>;
// Lets a std::function be a test data column, since addColumn and QFETCH need a type known to Qt's
// meta-type system. The macro specialises a Qt template, so it has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(KeyScript)

class TestLockedTerminals : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs these slots in the order declared. A slot ending in _data fills the table
    // first, and its partner then runs once per row. Each test builds its own Fixture, so none
    // depends on what an earlier one left.
    void lockedRowsCarryTheLock();
    void typedPasswordReachesTheLibrary_data();
    void typedPasswordReachesTheLibrary();
    void refusedOrCancelledOpensNothing_data();
    void refusedOrCancelledOpensNothing();
    void openTerminalOpensWithoutAQuestion();
    void lockedTerminalWithoutARowOpensOnACopy();
    void rememberedForTheSessionAsksOnce_data();
    void rememberedForTheSessionAsksOnce();
    void rememberedPasswordChangedElsewhereAsksAgain();
    void rememberedOnThisComputer();
    void staleSavedPasswordAsksAgain();
    void noKeyringNoComputerChoice();
    void windowClosedWhileTheKeyringReadsGetsNoCall();
    void queryOfALockedTerminal_data();
    void queryOfALockedTerminal();
    void terminalPasswordCommands_data();
    void terminalPasswordCommands();
    void newPasswordsThatDifferSendNothing();
    void terminalPasswordChangeFollowsTheKeyring();
    void offlineEditorHasNoTerminalPasswordCommands();
};

void TestLockedTerminals::lockedRowsCarryTheLock()
{
    Fixture f;
    f.list(terminalRecord(kOpenNo, kOpenAddress));
    DevInfo blanked = terminalRecord(kLockedNo, kLockedAddress);
    FakeSdk::blankSecrets(blanked);
    f.list(blanked);

    QCOMPARE(f.window.m_listDev->columnCount(), 3);
    QTreeWidgetItem* locked = f.window.m_listDev->topLevelItem(f.rowOf(kLockedNo));
    QTreeWidgetItem* open = f.window.m_listDev->topLevelItem(f.rowOf(kOpenNo));
    // The lock must not leak into the text of any column: rowOf() compares column 0 with the plain
    // number.
    QCOMPARE((QStringList{locked->text(0), locked->text(1), locked->text(2)}),
             (QStringList{QString::number(kLockedNo), QStringLiteral("DEV-0005"),
                          QString::fromLatin1(kLockedAddress)}));
    QVERIFY(!locked->icon(0).isNull());
    QVERIFY(locked->toolTip(0).contains(QStringLiteral("Locked")));
    QVERIFY(open->icon(0).isNull());
    QVERIFY(open->toolTip(0).isEmpty());

    // The number in the narrow NO column is drawn whole and where it is
    // without the lock: the lock takes only the room after it.
    QTreeWidget* list = f.window.m_listDev;
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    // Grabs only the strip under the number: from the left edge of column 0, 6 pixels wider than
    // the text's advance. If "5" advances 7 pixels the strip is 13 wide, and a lock drawn after
    // the number falls outside it.
    const auto numberPixels = [&] {
        const QRect row = list->visualItemRect(locked);
        const int textWidth = 6 + list->fontMetrics().horizontalAdvance(locked->text(0));
        return list->viewport()
            ->grab(QRect(list->header()->sectionViewportPosition(0), row.top(), textWidth, row.height()))
            .toImage();
    };
    const QImage withLock = numberPixels();
    const QIcon lock = locked->icon(0);
    // The same row is grabbed again without its icon. Equal images mean the lock neither shifted
    // nor covered the number; a shift of a single pixel would make them differ.
    locked->setIcon(0, QIcon());
    QCOMPARE(withLock, numberPixels());
    locked->setIcon(0, lock);
}

void TestLockedTerminals::typedPasswordReachesTheLibrary_data()
{
    QTest::addColumn<KeyScript>("keys");
    // What the field should hold after the keys. The test also sets it as the terminal's password,
    // so each row types the right one.
    QTest::addColumn<QString>("typed");
    QTest::newRow("typed") << KeyScript([](QLineEdit* field) {
        QTest::keyClicks(field, QString::fromLatin1(kTerminalPassword));
    }) << QString::fromLatin1(kTerminalPassword);
    QTest::newRow("typo mended with Backspace") << KeyScript([](QLineEdit* field) {
        // "depot-7 kex" loses its last letter and gains "y", which gives "depot-7 key".
        QTest::keyClicks(field, QStringLiteral("depot-7 kex"));
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QStringLiteral("y"));
    }) << QString::fromLatin1(kTerminalPassword);
    QTest::newRow("pasted") << KeyScript([](QLineEdit* field) {
        QGuiApplication::clipboard()->setText(QString::fromLatin1(kTerminalPassword));
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        // The clipboard is shared beyond this field, so the password is taken off it once pasted.
        QGuiApplication::clipboard()->clear();
    }) << QString::fromLatin1(kTerminalPassword);
    QTest::newRow("not ASCII") << KeyScript([](QLineEdit* field) {
        // Keys of another layout, and Chinese as an input method commits it.
        for (QChar c : QStringLiteral("пароль-"))
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
        // A commit string is how an input method delivers finished text, with no key events.
        // sendEvent() delivers it before returning, so the event may live on the stack.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("密码"));
        QApplication::sendEvent(field, &commit);
    }) << QStringLiteral("пароль-密码");
}

void TestLockedTerminals::typedPasswordReachesTheLibrary()
{
    QFETCH(KeyScript, keys);
    QFETCH(QString, typed);
    Fixture f;
    // The library is expected to get UTF-8. In the last row 9 characters become 19 bytes: six
    // Cyrillic letters of 2, a hyphen of 1 and two Chinese characters of 3.
    const std::string password = typed.toUtf8().toStdString();
    f.sdk.lockOf[kLockedAddress] = password;
    // The list gets the blanked record while the fake library keeps the full one, so the Wi-Fi
    // password checked below can only come from a second read with the typed password.
    DevInfo blanked = terminalRecord(kLockedNo, kLockedAddress);
    FakeSdk::blankSecrets(blanked);
    f.list(blanked);
    // Only the keys are given; the defaults confirm with Return and remember nothing, which is why
    // the library must hold no password at the end.
    f.answers.push_back(PasswordAnswer{keys});
    f.inEditor = clickWifiSet;
    f.open(kLockedNo);

    QCOMPARE(f.questions, 1);
    QCOMPARE(f.suppliedTo(kLockedAddress), std::vector<std::string>{password});
    // The editor opened on the whole record, read with the password into the
    // slot: its Wi-Fi Set sends the terminal's real Wi-Fi password, not a blank.
    QCOMPARE(f.editorRecords.size(), 1);
    QCOMPARE(QString::fromLatin1(f.editorRecords.at(0).stWifi.szPasswd), QString::fromLatin1(kWifiPassword));
    QCOMPARE(f.wifiPasswordsSent(), QStringList{QString::fromLatin1(kWifiPassword)});
    QCOMPARE(QString::fromLatin1(f.window.record(kLockedNo)->stWifi.szPasswd),
             QString::fromLatin1(kWifiPassword));
    QVERIFY2(f.messages.isEmpty(), qPrintable(f.messages.join(QLatin1Char('\n'))));
    // Not remembered: the library forgets it once the editor is closed.
    QVERIFY(f.sdk.held.count(kLockedAddress) == 0);
}

void TestLockedTerminals::refusedOrCancelledOpensNothing_data()
{
    // `answered` becomes the reply's `ok`. With an empty `typed` no reply is queued at all, so the
    // question closes without being shown.
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("questions");
    // A refusal may be forged: the question comes again with the password
    // typed still in it (then closed here).
    QTest::newRow("wrong password") << true << QStringLiteral("depot-7 kez")
                                    << QStringLiteral("did not accept the password") << 2;
    // The right password is typed and then abandoned, which shows that text in the field goes
    // nowhere until it is confirmed.
    QTest::newRow("Esc") << false << QStringLiteral("depot-7 key") << QString() << 1;
    QTest::newRow("closed") << false << QString() << QString() << 1;
}

void TestLockedTerminals::refusedOrCancelledOpensNothing()
{
    QFETCH(bool, answered);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(int, questions);
    Fixture f;
    DevInfo blanked = terminalRecord(kLockedNo, kLockedAddress);
    FakeSdk::blankSecrets(blanked);
    f.list(blanked);
    if (!typed.isEmpty()) {
        PasswordAnswer reply = typing(typed);
        reply.ok = answered;
        f.answers.push_back(reply);
    }
    // Set although no editor should open: if one did, it would send a command and the check on
    // `sent` would fail as well.
    f.inEditor = clickWifiSet;
    f.open(kLockedNo);

    QCOMPARE(f.questions, questions);
    QVERIFY(f.editorRecords.isEmpty());
    QVERIFY(!f.sdk.calls.contains(QStringLiteral("configDevice")));
    QVERIFY(!f.sdk.calls.contains(QStringLiteral("customDevice")));
    QVERIFY(f.sdk.sent.empty());
    QVERIFY(f.sdk.held.empty());
    // The slot keeps the record as the terminal gave it without the password.
    QCOMPARE(QString::fromLatin1(f.window.record(kLockedNo)->stWifi.szPasswd), QString());
    if (message.isEmpty()) {
        QVERIFY(f.messages.isEmpty());
        QVERIFY(f.sdk.suppliedPasswords.empty());
    } else {
        // Two questions but one message: the second question is closed without an answer, and
        // giving up is not reported.
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages.at(0).contains(message), qPrintable(f.messages.at(0)));
        QVERIFY(f.messages.at(0).contains(QString::fromLatin1(kLockedAddress)));
    }
}

void TestLockedTerminals::openTerminalOpensWithoutAQuestion()
{
    Fixture f;
    f.list(terminalRecord(kOpenNo, kOpenAddress));
    f.inEditor = clickWifiSet;
    f.open(kOpenNo);
    QCOMPARE(f.questions, 0);
    // An open terminal is not even looked up in the keyring.
    QVERIFY(f.keyring->reads.empty());
    QVERIFY(f.sdk.suppliedPasswords.empty());
    QCOMPARE(f.wifiPasswordsSent(), QStringList{QString::fromLatin1(kWifiPassword)});
}

void TestLockedTerminals::lockedTerminalWithoutARowOpensOnACopy()
{
    // As the fleet window hands over a locked terminal the list never showed.
    Fixture f;
    DevInfo blanked = terminalRecord(kLockedNo, kLockedAddress);
    FakeSdk::blankSecrets(blanked);
    f.answers.push_back(typing(QString::fromLatin1(kTerminalPassword)));
    f.inEditor = clickWifiSet;
    // No AddDevice() came first, so there is no slot for the window to fill. The editor has to
    // work on a record of its own, and afterwards the window still has none for this number.
    f.window.openLockedEditor(blanked);
    QTest::qWait(20);
    QCOMPARE(f.questions, 1);
    QCOMPARE(f.wifiPasswordsSent(), QStringList{QString::fromLatin1(kWifiPassword)});
    QVERIFY(!f.window.hasRecord(kLockedNo));
    QVERIFY(f.sdk.held.empty());
}

void TestLockedTerminals::rememberedForTheSessionAsksOnce_data()
{
    QTest::addColumn<bool>("session");
    QTest::addColumn<int>("questions");
    QTest::newRow("remember for this session") << true << 1;
    QTest::newRow("not remembered") << false << 2;
}

void TestLockedTerminals::rememberedForTheSessionAsksOnce()
{
    QFETCH(bool, session);
    QFETCH(int, questions);
    Fixture f;
    DevInfo blanked = terminalRecord(kLockedNo, kLockedAddress);
    FakeSdk::blankSecrets(blanked);
    f.list(blanked);
    // Two answers are queued in both rows. When the first is remembered the second stays unused
    // and one question is counted; otherwise each opening uses one, which makes two.
    f.answers = {typing(QString::fromLatin1(kTerminalPassword), session),
                 typing(QString::fromLatin1(kTerminalPassword))};
    f.inEditor = clickWifiSet;
    f.open(kLockedNo);
    // Checked between the two openings: a remembered password stays with the library after the
    // editor closes, one not remembered is gone.
    QCOMPARE(f.sdk.held.count(kLockedAddress), std::size_t(session ? 1 : 0));
    f.open(kLockedNo);

    QCOMPARE(f.questions, questions);
    QCOMPARE(f.editorRecords.size(), 2);
    QCOMPARE(f.wifiPasswordsSent(),
             (QStringList{QString::fromLatin1(kWifiPassword), QString::fromLatin1(kWifiPassword)}));
    // Nothing ever reached the keyring.
    QVERIFY(f.keyring->entries.empty());
}

void TestLockedTerminals::rememberedPasswordChangedElsewhereAsksAgain()
{
    Fixture f;
    DevInfo blanked = terminalRecord(kLockedNo, kLockedAddress);
    FakeSdk::blankSecrets(blanked);
    f.list(blanked);
    f.answers = {typing(QString::fromLatin1(kTerminalPassword), true),
                 typing(QStringLiteral("changed elsewhere"))};
    // `inEditor` is still empty, so this first editor closes without sending. That is why a single
    // Wi-Fi password is expected at the end, from the second editor.
    f.open(kLockedNo);
    // Another workstation changes the terminal's password.
    f.sdk.lockOf[kLockedAddress] = "changed elsewhere";
    f.inEditor = clickWifiSet;
    f.open(kLockedNo);

    QCOMPARE(f.questions, 2);
    QCOMPARE(f.editorRecords.size(), 2);
    // Two entries, not three: the remembered password was held by the library and is not supplied
    // again on the second opening. Its refusal leads straight to the question.
    QCOMPARE(f.suppliedTo(kLockedAddress),
             (std::vector<std::string>{kTerminalPassword, "changed elsewhere"}));
    QCOMPARE(f.wifiPasswordsSent(), QStringList{QString::fromLatin1(kWifiPassword)});
    // The new one was not asked to be remembered.
    QVERIFY(f.sdk.held.empty());
}

void TestLockedTerminals::rememberedOnThisComputer()
{
    Fixture f;
    DevInfo blanked = terminalRecord(kLockedNo, kLockedAddress);
    FakeSdk::blankSecrets(blanked);
    f.list(blanked);
    f.answers = {typing(QString::fromLatin1(kTerminalPassword), false, true)};
    f.open(kLockedNo);
    QCOMPARE(f.computerChoice, QStringList{QStringLiteral("offered")});
    const std::string key = std::string("terminal ") + kLockedAddress;
    QCOMPARE(f.keyring->entries.size(), std::size_t(1));
    QCOMPARE(f.keyring->entries.at(key), std::string(kTerminalPassword));

    // Another run of the program: the session knows nothing, the keyring does.
    vyr::sessionPasswords().clear();
    // Emptied so that the check below sees only what the second opening supplies, which has to
    // come from the keyring.
    f.sdk.suppliedPasswords.clear();
    f.open(kLockedNo);
    // Still one question, though the queue is empty: a second question would have been counted and
    // then closed, and no second editor would have opened.
    QCOMPARE(f.questions, 1);
    QCOMPARE(f.editorRecords.size(), 2);
    QCOMPARE(f.suppliedTo(kLockedAddress), std::vector<std::string>{kTerminalPassword});
    QCOMPARE(QString::fromLatin1(f.editorRecords.at(1).stWifi.szPasswd), QString::fromLatin1(kWifiPassword));
}

void TestLockedTerminals::staleSavedPasswordAsksAgain()
{
    Fixture f;
    // Preset before the terminal is opened, so the saved password is tried first. It is refused,
    // one message says so, and only then does the question appear and the typed password get
    // through.
    f.keyring->entries[std::string("terminal ") + kLockedAddress] = "old password";
    DevInfo blanked = terminalRecord(kLockedNo, kLockedAddress);
    FakeSdk::blankSecrets(blanked);
    f.list(blanked);
    f.answers = {typing(QString::fromLatin1(kTerminalPassword))};
    f.open(kLockedNo);

    QCOMPARE(f.suppliedTo(kLockedAddress), (std::vector<std::string>{"old password", kTerminalPassword}));
    QCOMPARE(f.questions, 1);
    QCOMPARE(f.messages.size(), 1);
    QVERIFY2(f.messages.at(0).contains(QStringLiteral("no longer accepted")), qPrintable(f.messages.at(0)));
    QCOMPARE(f.editorRecords.size(), 1);
}

void TestLockedTerminals::noKeyringNoComputerChoice()
{
    Fixture f;
    f.keyring->present = false;
    DevInfo blanked = terminalRecord(kLockedNo, kLockedAddress);
    FakeSdk::blankSecrets(blanked);
    f.list(blanked);
    // The choice for the session does not depend on a keyring, so it is ticked here while the one
    // for the computer is absent.
    f.answers = {typing(QString::fromLatin1(kTerminalPassword), true)};
    f.open(kLockedNo);
    QCOMPARE(f.computerChoice, QStringList{QStringLiteral("not offered")});
    QCOMPARE(f.editorRecords.size(), 1);
    QVERIFY(f.keyring->entries.empty());
}

void TestLockedTerminals::queryOfALockedTerminal_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("wifiInSlot");
    QTest::addColumn<int>("messageCount");
    QTest::addColumn<int>("questions");
    QTest::newRow("right password") << QString::fromLatin1(kTerminalPassword)
                                    << QString::fromLatin1(kWifiPassword) << 0 << 1;
    // The refused password brings one message and a second question. That one finds no answer and
    // closes, so the slot keeps the blanks.
    QTest::newRow("wrong password") << QStringLiteral("nope") << QString() << 1 << 2;
    QTest::newRow("cancelled") << QString() << QString() << 0 << 1;
}

void TestLockedTerminals::queryOfALockedTerminal()
{
    QFETCH(QString, typed);
    QFETCH(QString, wifiInSlot);
    QFETCH(int, messageCount);
    QFETCH(int, questions);
    Fixture f;
    if (!typed.isEmpty())
        f.answers = {typing(typed)};
    // Nothing is listed beforehand: the query itself has to add the row, whatever becomes of the
    // password question.
    f.window.m_ipDevice->setAddress(vyr::hostAddressFromText(kLockedAddress));
    QTest::mouseClick(f.window.control(1001), Qt::LeftButton);
    QTest::qWait(20);

    QCOMPARE(f.questions, questions);
    // The row is listed either way, with its lock; the record read with the
    // password replaces the one with the blanks.
    QCOMPARE(f.window.m_listDev->topLevelItemCount(), 1);
    QVERIFY(!f.window.m_listDev->topLevelItem(0)->icon(0).isNull());
    QVERIFY(f.window.hasRecord(kLockedNo));
    QCOMPARE(QString::fromLatin1(f.window.record(kLockedNo)->stWifi.szPasswd), wifiInSlot);
    QVERIFY(f.window.m_editSummary->toPlainText().contains(QStringLiteral("DevNo:DEV-0005")));
    QCOMPARE(f.messages.size(), messageCount);
    QVERIFY(f.sdk.sent.empty());
    QVERIFY(f.sdk.held.empty());

    // An open terminal is queried without a question.
    f.window.m_ipDevice->setAddress(vyr::hostAddressFromText(kOpenAddress));
    QTest::mouseClick(f.window.control(1001), Qt::LeftButton);
    // Compared right after the click, with no wait: an open terminal needs no answer from the
    // keyring, so its query is finished when the click returns.
    QCOMPARE(f.questions, questions);
    QCOMPARE(f.window.m_listDev->topLevelItemCount(), 2);
}

using AdminScript = std::function<void(vyr::AdminPasswordDialog&)>;
Q_DECLARE_METATYPE(AdminScript)

namespace {

// Makes a script for whichever form of the dialog appears, since fields it does not have are null.
// Setting has no use for a current password and removing has no new one, so those arguments are
// left empty. The new password and its repeat are expected to exist together.
AdminScript fill(const QString& current, const QString& next, const QString& repeat)
{
    return [current, next, repeat](vyr::AdminPasswordDialog& dialog) {
        if (dialog.currentEdit())
            QTest::keyClicks(dialog.currentEdit(), current);
        if (dialog.nextEdit()) {
            QTest::keyClicks(dialog.nextEdit(), next);
            QTest::keyClicks(dialog.repeatEdit(), repeat);
        }
        // Return goes to the last field the dialog has: the repeat when a new password is asked
        // for, otherwise the current one.
        QLineEdit* last = dialog.repeatEdit() ? dialog.repeatEdit() : dialog.currentEdit();
        QTest::keyClick(last, Qt::Key_Return);
    };
}

} // namespace

void TestLockedTerminals::terminalPasswordCommands_data()
{
    QTest::addColumn<bool>("lockedBefore");
    QTest::addColumn<QString>("item");
    QTest::addColumn<AdminScript>("script");
    // After a refused command this is still the current password, which shows that the terminal
    // was left as it was.
    QTest::addColumn<QString>("lockAfter"); // the terminal's password afterwards, "" for none
    QTest::addColumn<QString>("messagePart");
    const QString current = QString::fromLatin1(kTerminalPassword);
    QTest::newRow("set on an open terminal")
        << false << QStringLiteral("Set") << fill({}, QStringLiteral("n3w"), QStringLiteral("n3w"))
        << QStringLiteral("n3w") << QStringLiteral("is locked now");
    QTest::newRow("change") << true << QStringLiteral("Change")
                            << fill(current, QStringLiteral("n3w"), QStringLiteral("n3w"))
                            << QStringLiteral("n3w") << QStringLiteral("is changed");
    QTest::newRow("change with a wrong current password")
        << true << QStringLiteral("Change")
        << fill(QStringLiteral("guess"), QStringLiteral("n3w"), QStringLiteral("n3w")) << current
        << QStringLiteral("did not accept the password");
    QTest::newRow("remove") << true << QStringLiteral("Remove") << fill(current, {}, {}) << QString()
                            << QStringLiteral("is open now");
    QTest::newRow("remove with a wrong current password")
        << true << QStringLiteral("Remove") << fill(QStringLiteral("guess"), {}, {}) << current
        << QStringLiteral("did not accept the password");
}

void TestLockedTerminals::terminalPasswordCommands()
{
    QFETCH(bool, lockedBefore);
    QFETCH(QString, item);
    QFETCH(AdminScript, script);
    QFETCH(QString, lockAfter);
    QFETCH(QString, messagePart);
    Fixture f;
    const int number = lockedBefore ? kLockedNo : kOpenNo;
    const char* address = lockedBefore ? kLockedAddress : kOpenAddress;
    f.list(terminalRecord(number, address));
    // Two separate questions are involved: this answer lets the locked terminal's editor open, and
    // `adminAnswers` then serves the dialog that the menu command opens inside it.
    if (lockedBefore)
        f.answers = {typing(QString::fromLatin1(kTerminalPassword))};
    f.adminAnswers = {script};
    // Captures locals by reference, which holds because the editor runs inside open() below. A
    // failed QVERIFY leaves only this lambda, so the null check keeps trigger() from running on a
    // missing item.
    f.inEditor = [&](vyr::QtDialogPort& editor) {
        QAction* action = menuItem(editor, item);
        QVERIFY(action && action->isEnabled());
        action->trigger();
    };
    f.open(number);

    QCOMPARE(f.editorRecords.size(), 1);
    // A terminal without a lock has no entry, so count() is asked before at(), which would throw.
    // The empty string then equals the empty `lockAfter`.
    QCOMPARE(QString::fromStdString(f.sdk.lockOf.count(address) ? f.sdk.lockOf.at(address) : std::string()),
             lockAfter);
    QCOMPARE(f.messages.size(), 1);
    QVERIFY2(f.messages.at(0).contains(messagePart), qPrintable(f.messages.at(0)));
    // The lock in the list follows the terminal.
    QCOMPARE(f.window.m_listDev->topLevelItem(f.rowOf(number))->icon(0).isNull(), lockAfter.isEmpty());
    // No password stays with the library once the editor is closed.
    QVERIFY(f.sdk.held.empty());
}

void TestLockedTerminals::newPasswordsThatDifferSendNothing()
{
    Fixture f;
    f.list(terminalRecord(kOpenNo, kOpenAddress));
    bool stayedOpen = false;
    f.adminAnswers = {[&](vyr::AdminPasswordDialog& dialog) {
        fill({}, QStringLiteral("one"), QStringLiteral("two"))(dialog);
        // Has to be read here, right after Return was pressed in the repeat field: once the script
        // ends the dialog is over and its state can no longer be seen.
        stayedOpen = dialog.isVisible() && dialog.result() != QDialog::Accepted;
        // The person gives up.
        QTest::keyClick(dialog.nextEdit(), Qt::Key_Escape);
    }};
    f.inEditor = [](vyr::QtDialogPort& editor) { menuItem(editor, QStringLiteral("Set"))->trigger(); };
    f.open(kOpenNo);
    QVERIFY(stayedOpen);
    QCOMPARE(f.messages.size(), 1);
    QVERIFY(f.messages.at(0).contains(QStringLiteral("differ")));
    QVERIFY(!f.sdk.calls.contains(QStringLiteral("setAdminPassword")));
    // count() only looks; the subscript operator would insert an empty entry for the address.
    QVERIFY(f.sdk.lockOf.count(kOpenAddress) == 0);
}

void TestLockedTerminals::windowClosedWhileTheKeyringReadsGetsNoCall()
{
    // The keyring holds the password, and answers on the next turn of the
    // event loop; the window is closed before that.
    Fixture f;
    f.keyring->entries[std::string("terminal ") + kLockedAddress] = kTerminalPassword;
    // A second window, apart from the fixture's, because it has to be destroyed in the middle of
    // the test while the keyring, the library and the sink live on.
    auto window = std::make_unique<CVyr_ConfigDlg>();
    int dialogs = 0;
    // The fixture's runner serves only its own window, so this one gets a counter that closes
    // whatever dialog comes.
    window->setModalRunner([&dialogs](QDialog&) { ++dialogs; });
    const DevInfo locked = terminalRecord(kLockedNo, kLockedAddress);
    window->logic().AddDevice(&locked);
    window->logic().OnNMClickDevList(0);
    // The read has been asked for but not answered, since the event loop has not turned since the
    // click. This proves that the window goes while an answer is still due.
    QCOMPARE(f.keyring->reads.size(), std::size_t(1));
    const qsizetype callsBefore = f.sdk.calls.size();
    window.reset();
    // Now the timer fires and the keyring calls back with the password found, after the window
    // that asked is gone.
    QTest::qWait(20);
    // Nothing reached the window that went: no unlock, no read, no dialog.
    QCOMPARE(f.sdk.calls.size(), callsBefore);
    QVERIFY(f.sdk.suppliedPasswords.empty());
    QCOMPARE(dialogs, 0);
    QVERIFY(f.messages.isEmpty());
}

void TestLockedTerminals::terminalPasswordChangeFollowsTheKeyring()
{
    Fixture f;
    const std::string key = std::string("terminal ") + kLockedAddress;
    // With the right password saved, the terminal opens without a question; `answers` is empty, so
    // any question would be counted and then cancelled.
    f.keyring->entries[key] = kTerminalPassword;
    f.list(terminalRecord(kLockedNo, kLockedAddress));
    const QString current = QString::fromLatin1(kTerminalPassword);
    f.adminAnswers = {fill(current, QStringLiteral("n3w"), QStringLiteral("n3w"))};
    f.inEditor = [](vyr::QtDialogPort& editor) { menuItem(editor, QStringLiteral("Change"))->trigger(); };
    f.open(kLockedNo);
    QCOMPARE(f.questions, 0);
    // The saved copy has to change along with the terminal, or the next opening would supply the
    // old password and be refused. The second half of the test relies on this, since it opens
    // again with no question.
    QCOMPARE(f.keyring->entries.at(key), std::string("n3w"));

    // Removed: the saved password goes with it.
    f.adminAnswers = {fill(QStringLiteral("n3w"), {}, {})};
    f.inEditor = [](vyr::QtDialogPort& editor) { menuItem(editor, QStringLiteral("Remove"))->trigger(); };
    f.open(kLockedNo);
    QCOMPARE(f.questions, 0);
    QVERIFY(f.keyring->entries.empty());
    QVERIFY(f.sdk.lockOf.empty());
    QVERIFY(f.sdk.held.empty());
}

void TestLockedTerminals::offlineEditorHasNoTerminalPasswordCommands()
{
    Fixture f;
    // Declared before the editor, so it outlives it, and detached at the end before either is
    // destroyed. SetOffline() comes before the logic is attached, so the dialog is initialised as
    // offline.
    vyr::ui::EditorLogic logic;
    logic.SetOffline();
    vyr::QtDialogPort editor(vyr::kConfigDialogId);
    editor.attachLogic(logic);
    editor.initDialog();
    QMenu* menu = editor.buildContextMenu();
    // The menu itself still exists offline; it is the commands in it that have to be disabled.
    QVERIFY(menu);
    for (QAction* action : menu->actions())
        QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
    editor.detachLogic();
}

int main(int argc, char** argv)
{
    // Has to exist before any widget is made, and as the first local it is destroyed last. The
    // value returned by qExec() becomes the exit status, so a failed check makes the program
    // report failure.
    QApplication app(argc, argv);
    TestLockedTerminals test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_locked_terminals.moc"
