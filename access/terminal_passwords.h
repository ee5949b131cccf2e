// Passwords of locked terminals as the program handles them: which terminals
// the library keeps a password for in this session, reading a locked
// terminal's whole record with a password, setting, changing and removing a
// terminal's own password, and what each outcome means to the user.
#pragma once

#include "korv_sdk.h"
#include "secret_bytes.h"

#include <functional>
#include <map>
#include <set>
#include <string>

namespace vyr {

// One terminal as its password is handled: its number, the address its
// commands go to, and the target its password is given for: its identity
// where the library knows it (the identity survives a change of address, and
// the library keeps a new administrator password by it), its address otherwise.
struct TerminalRef {
    int number = -1;
    std::string address;
    std::string target;
};

// The terminal of a record: the address the library sends its commands to,
// or the address the record reports.
TerminalRef terminalRef(const DevInfo& info);
// The terminal numbered `number` that answered at `address`.
TerminalRef terminalRef(int number, const std::string& address);

// The keyring entry of a terminal.
std::string keyringKey(const TerminalRef& terminal);

// What the library holds beyond one use. A password handed to the library for
// one opening of the editor (or one Query) is forgotten after it, unless the
// user asked to remember it for the session.
class SessionPasswords {
public:
    bool remembered(const TerminalRef& terminal) const { return m_remembered.count(terminal.target) != 0; }
    void remember(const TerminalRef& terminal) { m_remembered[terminal.target] = terminal.address; }
    // The session no longer keeps it beyond its next use (the library still holds it for that use).
    void stopRemembering(const TerminalRef& terminal) { m_remembered.erase(terminal.target); }
    // The library forgets the password for the terminal, and so does the session.
    void drop(const TerminalRef& terminal);
    // The same for every terminal the session remembers at `address`; whether there was one.
    bool dropAddress(const std::string& address);
    // After one use: the library forgets the password unless the session keeps it.
    void release(const TerminalRef& terminal);

    // Whether the keyring holds this terminal's password (as far as this run knows).
    bool savedOnComputer(const TerminalRef& terminal) const { return m_saved.count(terminal.target) != 0; }
    void markSaved(const TerminalRef& terminal, bool saved);

    // Forgets everything (the library too).
    void clear();

private:
    std::map<std::string, std::string> m_remembered; // target -> address
    std::set<std::string> m_saved;
};

SessionPasswords& sessionPasswords();

// Hands `password` to the library for the terminal and reads its whole record
// into `record`. On any failure the library forgets the password again and
// `record` is left alone. The library's result.
int unlockAndRead(const TerminalRef& terminal, const SecretBytes& password, DevInfo& record);

// What an administrator asks of a terminal's own password.
enum class AdminChange {
    Set,    // an open terminal gets one
    Change, // a locked terminal's is replaced
    Remove  // a locked terminal is opened
};

// Carries out `change` on the terminal. `current` is needed for Change and
// Remove, `next` for Set and Change. The library first gets the current
// password, so a wrong one is refused by the terminal before anything
// changes; after success the library holds the new one (none after Remove),
// and a password saved on this computer is replaced or deleted with it. After
// a refusal the library holds no password for the terminal. The library's result.
//
// Set (a first password) goes in a session opened with the terminal's setup
// code, `setupCode` (the label on the unit). Where none was typed, or the
// terminal takes none (an earlier version), `consentToOpenKey` is asked with
// that result (KORV_ERR_SETUP_CODE_NEEDED or KORV_ERR_NO_SETUP_CODE): only
// when it says yes does the password go under the open key, which a host in
// between can read. The library forgets the setup code afterwards.
int applyAdminChange(AdminChange change, const TerminalRef& terminal, const SecretBytes* current,
                     const SecretBytes* next, const SecretBytes* setupCode = nullptr,
                     const std::function<bool(int why)>& consentToOpenKey = {});

// The question put to the person before a first password goes under the open
// key, for the result that made it necessary.
std::string openKeyQuestion(int why, const std::string& address);

// Whether a refusal came in an answer that nobody can authenticate (a wrong
// password, or a wait after several): a host on the network may have forged
// it, so the password typed is kept.
bool unauthenticatedRefusal(int result);

// What the user is told about `result` of reading or changing the terminal at
// `address` with a password.
std::string accessOutcomeText(int result, const std::string& address);

} // namespace vyr
