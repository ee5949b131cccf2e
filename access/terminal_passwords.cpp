/*
 * Decides how long the device library and the keyring keep a terminal's password, both looked up
 * by the `target` of a TerminalRef. The terminalRef functions build that key, unlockAndRead and
 * applyAdminChange hand passwords to the library through the sdkCalls() table, and
 * SessionPasswords records which ones outlast a single use. What the session remembers and what
 * the keyring is known to hold are tracked separately, so dropping a password from the session
 * leaves its saved mark in place.
 */
#include "terminal_passwords.h"

#include "command_outcome.h"
#include "field_text.h"
#include "password_store.h"
#include "sdk_calls.h"

#include <vector>

namespace vyr {

TerminalRef terminalRef(int number, const std::string& address)
{
    // The target starts as the address, so it stays usable when the library has no identity call,
    // the call fails or the identity comes back empty.
    TerminalRef terminal{number, address, address};
    if (const auto& identity = sdkCalls().deviceIdentity) {
        char hex[33] = {};
        if (identity(number, hex) == KORV_OK && hex[0])
            terminal.target = hex;
    }
    return terminal;
}

TerminalRef terminalRef(const DevInfo& info)
{
    // The address the library itself uses is preferred; the one in the record serves only when the
    // library cannot give one.
    if (const auto& deviceAddress = sdkCalls().deviceAddress) {
        char address[32] = {};
        if (deviceAddress(info.iNo, address, sizeof address) == KORV_OK && address[0])
            return terminalRef(info.iNo, address);
    }
    return terminalRef(info.iNo, readFieldText(info.stLocalEth.szLocalIp));
}

std::string keyringKey(const TerminalRef& terminal)
{
    return "terminal " + terminal.target;
}

// Leaves m_saved untouched: applyAdminChange still asks savedOnComputer after calling this.
void SessionPasswords::drop(const TerminalRef& terminal)
{
    m_remembered.erase(terminal.target);
    sdkCalls().forgetPassword(terminal.target.c_str());
}

bool SessionPasswords::dropAddress(const std::string& address)
{
    // The targets are collected first, because erasing from the map inside the loop over it would
    // invalidate the loop's iterator. The comparison uses the address stored by remember().
    std::vector<std::string> targets;
    for (const auto& [target, where] : m_remembered)
        if (where == address)
            targets.push_back(target);
    for (const std::string& target : targets) {
        m_remembered.erase(target);
        sdkCalls().forgetPassword(target.c_str());
    }
    return !targets.empty();
}

void SessionPasswords::release(const TerminalRef& terminal)
{
    if (!remembered(terminal))
        sdkCalls().forgetPassword(terminal.target.c_str());
}

void SessionPasswords::markSaved(const TerminalRef& terminal, bool saved)
{
    if (saved)
        m_saved.insert(terminal.target);
    else
        m_saved.erase(terminal.target);
}

// Only passwords remembered for the session are forgotten in the library here. The keyring's
// entries stay; just the marks about them go.
void SessionPasswords::clear()
{
    for (const auto& [target, address] : m_remembered)
        sdkCalls().forgetPassword(target.c_str());
    m_remembered.clear();
    m_saved.clear();
}

SessionPasswords& sessionPasswords()
{
    static SessionPasswords passwords;
    return passwords;
}

int unlockAndRead(const TerminalRef& terminal, const SecretBytes& password, DevInfo& record)
{
    int result = sdkCalls().setPassword(terminal.target.c_str(), password.c_str());
    if (result == KORV_OK) {
        // Read into a local record, so a failed search cannot leave the caller's record half
        // filled.
        DevInfo read{};
        result = sdkCalls().searchDeviceByIp(terminal.address.c_str(), &read);
        if (result == KORV_OK)
            record = read;
    }
    // Covers both failures, a password the library would not take and a search that failed with
    // it. After success the library still holds the password, until release() or drop().
    if (result != KORV_OK)
        sdkCalls().forgetPassword(terminal.target.c_str());
    return result;
}

int applyAdminChange(AdminChange change, const TerminalRef& terminal, const SecretBytes* current,
                     const SecretBytes* next, const SecretBytes* setupCode,
                     const std::function<bool(int why)>& consentToOpenKey)
{
    // Set needs only `next`, Remove only `current`, and Change both. A needed password that is
    // null or empty ends the call before the library or the session is touched.
    const bool needsCurrent = change != AdminChange::Set;
    const bool needsNext = change != AdminChange::Remove;
    if ((needsCurrent && (!current || current->empty())) || (needsNext && (!next || next->empty())))
        return KORV_ERR_INVALID_ARG;

    SessionPasswords& session = sessionPasswords();
    const char* target = terminal.target.c_str();
    if (needsCurrent) {
        const int supplied = sdkCalls().setPassword(target, current->c_str());
        if (supplied != KORV_OK) {
            session.drop(terminal);
            return supplied;
        }
    }
    int result = KORV_OK;
    if (change == AdminChange::Set) {
        // This library call can be absent. Then no setup code is handed over, and the open-key
        // question is not asked either.
        const auto& giveCode = sdkCalls().setSetupCode;
        if (giveCode && setupCode && !setupCode->empty())
            if (const int given = giveCode(target, setupCode->c_str()); given != KORV_OK)
                return given;
        result = sdkCalls().setAdminPassword(terminal.number, next->c_str());
        // For example, with no code typed the first attempt may return KORV_ERR_SETUP_CODE_NEEDED.
        // If consentToOpenKey answers yes to it, the library is told to go without a code and the
        // same password is sent again, and that second result counts. A missing callback means no,
        // and other errors are not retried.
        if ((result == KORV_ERR_SETUP_CODE_NEEDED || result == KORV_ERR_NO_SETUP_CODE) && giveCode &&
            consentToOpenKey && consentToOpenKey(result)) {
            giveCode(target, KORV_NO_SETUP_CODE);
            result = sdkCalls().setAdminPassword(terminal.number, next->c_str());
        }
        if (giveCode)
            giveCode(target, nullptr); // neither the code nor the consent outlives this change
    } else {
        // Remove passes null in place of a new password.
        result = sdkCalls().setAdminPassword(terminal.number, needsNext ? next->c_str() : nullptr);
    }
    if (result != KORV_OK) {
        // The current password typed may be wrong: it is not kept.
        if (needsCurrent)
            session.drop(terminal);
        return result;
    }
    if (needsNext) {
        // The editor carries on with the terminal: the library needs the new password.
        sdkCalls().setPassword(target, next->c_str());
        // The keyring is updated only after the change succeeded, so a refused password does not
        // replace the saved one.
        if (session.savedOnComputer(terminal))
            passwordStore().write(keyringKey(terminal), *next);
    } else {
        // The drop comes first and keeps the saved mark, which then tells whether there is a
        // keyring entry to delete. The mark is cleared along with the entry.
        session.drop(terminal);
        if (session.savedOnComputer(terminal)) {
            passwordStore().remove(keyringKey(terminal));
            session.markSaved(terminal, false);
        }
    }
    return KORV_OK;
}

// Keep these two in step with accessOutcomeText, whose texts for them tell the user that the typed
// password is kept.
bool unauthenticatedRefusal(int result)
{
    return result == KORV_ERR_WRONG_PASSWORD || result == KORV_ERR_TRY_LATER;
}

std::string openKeyQuestion(int why, const std::string& address)
{
    // Any reason other than KORV_ERR_NO_SETUP_CODE is worded as no code having been typed.
    const std::string reason =
        why == KORV_ERR_NO_SETUP_CODE
            ? "The terminal at " + address +
                  " takes no setup code: it is of an earlier version. (A host on the network could also have "
                  "answered that in its place.)"
            : "No setup code was typed for the terminal at " + address + ".";
    return reason +
           " Without one, its first password goes under the open key, which keeps it from eavesdroppers but "
           "not from a host between this computer and the terminal: such a host could read it and use it. "
           "Send the first password under the open key anyway?";
}

std::string accessOutcomeText(int result, const std::string& address)
{
    const std::string terminal = "The terminal at " + address;
    switch (result) {
    case KORV_OK:
        // Success has no text, so an empty string means there is nothing to tell.
        return {};
    case KORV_ERR_WRONG_PASSWORD:
        return terminal + " answered that it did not accept the password. That answer cannot be "
                          "authenticated (a host on "
                          "the network could have forged it), so the password you typed is kept. Nothing was "
                          "sent to the "
                          "terminal.";
    case KORV_ERR_IMPOSTOR:
        return "Impostor: the host at " + address +
               " could not prove that it is the terminal holding this password, or answered as an open "
               "terminal for a locked one. Nothing was sent to it.";
    case KORV_ERR_TRY_LATER:
        return terminal +
               " answered that it takes no password for a while after several wrong ones. That answer cannot "
               "be authenticated (a host on the network could have forged it), so the password you typed is "
               "kept. Try again in a minute.";
    case KORV_ERR_WRONG_SETUP_CODE:
        return terminal + " did not accept the setup code. Nothing was changed.";
    case KORV_ERR_SETUP_CODE_NEEDED:
    case KORV_ERR_NO_SETUP_CODE:
        return "The first password of the terminal at " + address +
               " was not sent: it needs the terminal's setup code.";
    default:
        return "Terminal at " + address + ": " + resultMeaning(result, CommandKind::Query, address) + ".";
    }
}

} // namespace vyr
