/*
 * Reads, saves and deletes keyring entries through QtKeychain jobs that run from Qt's event loop
 * and delete themselves when finished. A read starts a job and a timer that share one state
 * object, and the first of the two to fire gives the caller its answer. Writes and deletes are
 * started and left alone, so their failures are not reported. The three operations use the same
 * service name and refuse the insecure fallback, so an entry written by one is found by the
 * others.
 */
#include "keychain_password_store.h"

#include "secret_text.h"

#include <qt6keychain/keychain.h>

#include <QObject>
#include <QTimer>

#include <utility>

namespace vyr {

namespace {

// The name the program's entries carry in the keyring.
const QString& serviceName()
{
    static const QString name = QStringLiteral("Vyr_Config");
    return name;
}

class KeychainStore final : public PasswordStore {
public:
    explicit KeychainStore(int waitMs) : m_waitMs(waitMs) {}

    void read(const std::string& key, std::function<void(StoredPassword)> done) override
    {
        // Whichever comes first, the job's answer or the end of the wait, is
        // the one answer `done` gets.
        struct Pending {
            bool answered = false;
            std::function<void(StoredPassword)> done;
            void answer(StoredPassword result)
            {
                // The flag is set before `done` runs, so a second answer is dropped even if it
                // arrives while `done` is still running.
                if (std::exchange(answered, true))
                    return;
                done(std::move(result));
            }
        };
        // Shared by the job's handler and the timer's, so it outlives whichever fires first. The
        // timer keeps `done` and its captures alive until the wait ends, even when the job
        // answered early.
        auto pending = std::make_shared<Pending>();
        pending->done = std::move(done);

        auto* job = new QKeychain::ReadPasswordJob(serviceName());
        job->setAutoDelete(true);
        job->setInsecureFallback(false); // never a plain file instead of a keyring
        job->setKey(QString::fromStdString(key));
        QObject::connect(job, &QKeychain::Job::finished, job, [pending](QKeychain::Job* finished) {
            StoredPassword result;
            switch (finished->error()) {
            case QKeychain::NoError: {
                // A named variable, because takeSecret zeroes the text it is given.
                QString text = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
                result.status = StoredPassword::Status::Found;
                result.password = takeSecret(text);
                break;
            }
            case QKeychain::EntryNotFound:
                result.status = StoredPassword::Status::NotFound;
                break;
            // Refused access, a missing backend and other errors all count as no keyring; only a
            // definite "no such entry" becomes NotFound.
            default:
                result.status = StoredPassword::Status::NoKeyring;
                break;
            }
            pending->answer(std::move(result));
        });
        // A default StoredPassword has the status NoKeyring, so this is the time-out answer. The
        // job is not cancelled, only its answer ignored.
        QTimer::singleShot(m_waitMs, [pending] { pending->answer(StoredPassword{}); });
        job->start();
    }

    void write(const std::string& key, const SecretBytes& password) override
    {
        auto* job = new QKeychain::WritePasswordJob(serviceName());
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(QString::fromStdString(key));
        QString text = secretText(password);
        job->setTextData(text);
        wipeText(text);
        job->start();
    }

    void remove(const std::string& key) override
    {
        auto* job = new QKeychain::DeletePasswordJob(serviceName());
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(QString::fromStdString(key));
        job->start();
    }

private:
    int m_waitMs;
};

} // namespace

std::unique_ptr<PasswordStore> makeKeychainStore(int waitMs)
{
    return std::make_unique<KeychainStore>(waitMs);
}

} // namespace vyr
