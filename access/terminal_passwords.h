// Passwords of locked terminals as the program handles them: which terminals
// the library keeps a password for in this session, reading a locked
// terminal's whole record with a password, setting, changing and removing a
// terminal's own password, and what each outcome means to the user.
//
// A terminal is addressed by the address its commands go to (the one it
// answered from), for the library and for the keyring alike.
#pragma once

#include "korv_sdk.h"
#include "secret_bytes.h"

#include <QString>

#include <set>
#include <string>

namespace vyr {

std::string terminalAddress(const DevInfo& info);
// The keyring entry of the terminal at `address`.
QString keyringKey(const std::string& address);

// What the library holds beyond one use. A password handed to the library for
// one opening of the editor (or one Query) is forgotten after it, unless the
// user asked to remember it for the session.
class SessionPasswords {
public:
    bool remembered(const std::string& address) const { return m_remembered.count(address) != 0; }
    void remember(const std::string& address) { m_remembered.insert(address); }
    // The library forgets the password for `address`, and so does the session.
    void drop(const std::string& address);
    // After one use: the library forgets the password unless the session keeps it.
    void release(const std::string& address);

    // Whether the keyring holds this terminal's password (as far as this run knows).
    bool savedOnComputer(const std::string& address) const { return m_saved.count(address) != 0; }
    void markSaved(const std::string& address, bool saved);

    // Forgets everything (the library too).
    void clear();

private:
    std::set<std::string> m_remembered;
    std::set<std::string> m_saved;
};

SessionPasswords& sessionPasswords();

// Hands `password` to the library for `address` and reads the terminal's whole
// record into `record`. On any failure the library forgets the password again
// and `record` is left alone. The library's result.
int unlockAndRead(const std::string& address, const SecretBytes& password, DevInfo& record);

// What an administrator asks of a terminal's own password.
enum class AdminChange {
    Set,    // an open terminal gets one
    Change, // a locked terminal's is replaced
    Remove  // a locked terminal is opened
};

// Carries out `change` on terminal `number` at `address`. `current` is needed
// for Change and Remove, `next` for Set and Change. The library first gets the
// current password, so a wrong one is refused by the terminal before anything
// changes; after success the library holds the new one (none after Remove),
// and a password saved on this computer is replaced or deleted with it. After
// a refusal the library holds no password for the terminal. The library's result.
int applyAdminChange(AdminChange change, int number, const std::string& address, const SecretBytes* current,
                     const SecretBytes* next);

// What the user is told about `result` of an operation on the terminal at `address`.
QString accessOutcomeText(int result, const QString& address);

} // namespace vyr
