// The keyring store answers every read exactly once and within its bounded
// wait, also where no keyring answers at all, and never after the object it
// answers to is gone. Run with a session bus address that leads nowhere, so
// no real keyring is touched.
#include "keychain_password_store.h"
#include "secret_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <cstdlib>
#include <memory>

class TestKeychainStore : public QObject {
    Q_OBJECT
private slots:
    void readWithoutAKeyringAnswersOnceInTime();
    void takingFromAFieldZeroesTheFieldsCopy();
};

void TestKeychainStore::readWithoutAKeyringAnswersOnceInTime()
{
    const std::unique_ptr<vyr::PasswordStore> store = vyr::makeKeychainStore(800);
    int answers = 0;
    vyr::StoredPassword::Status status = vyr::StoredPassword::Status::Found;
    QElapsedTimer clock;
    clock.start();
    store->read("terminal test-no-keyring", [&](vyr::StoredPassword stored) {
        ++answers;
        status = stored.status;
    });
    QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 3000);
    QVERIFY(clock.elapsed() < 2000);
    QVERIFY(status != vyr::StoredPassword::Status::Found);
    // The late answer of the job, if any, is not a second one.
    QTest::qWait(1200);
    QCOMPARE(answers, 1);
}

void TestKeychainStore::takingFromAFieldZeroesTheFieldsCopy()
{
    // A line edit's text() shares its buffer with the edit.
    QString field = QString::fromUtf8("pässwort");
    QString handedOut = field;
    const vyr::SecretBytes secret = vyr::takeSecret(handedOut);
    QCOMPARE(std::string(secret.c_str(), secret.size()), std::string("pässwort"));
    QVERIFY(handedOut.isEmpty());
    QCOMPARE(field.size(), 8);
    for (QChar c : field)
        QCOMPARE(c.unicode(), 0);
}

int main(int argc, char** argv)
{
    // A bus address that leads nowhere, and no display to launch one from.
    const QByteArray nowhere = "unix:path=" + QDir::tempPath().toUtf8() + "/vyr-no-session-bus";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", nowhere.constData(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    QCoreApplication app(argc, argv);
    TestKeychainStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_keychain_store.moc"
