#include "terminal_passwords.h"

#include "field_text.h"
#include "password_store.h"
#include "sdk_calls.h"

namespace vyr {

std::string terminalAddress(const DevInfo& info)
{
    // The address the terminal answered from, where the library knows it;
    // the address its record reports otherwise.
    if (const auto& deviceAddress = sdkCalls().deviceAddress) {
        char address[32] = {};
        if (deviceAddress(info.iNo, address, sizeof address) == KORV_OK && address[0])
            return address;
    }
    return readFieldText(info.stLocalEth.szLocalIp);
}

QString keyringKey(const std::string& address)
{
    return QStringLiteral("terminal ") + QString::fromStdString(address);
}

void SessionPasswords::drop(const std::string& address)
{
    m_remembered.erase(address);
    sdkCalls().forgetPassword(address.c_str());
}

void SessionPasswords::release(const std::string& address)
{
    if (!remembered(address))
        sdkCalls().forgetPassword(address.c_str());
}

void SessionPasswords::markSaved(const std::string& address, bool saved)
{
    if (saved)
        m_saved.insert(address);
    else
        m_saved.erase(address);
}

void SessionPasswords::clear()
{
    for (const std::string& address : m_remembered)
        sdkCalls().forgetPassword(address.c_str());
    m_remembered.clear();
    m_saved.clear();
}

SessionPasswords& sessionPasswords()
{
    static SessionPasswords passwords;
    return passwords;
}

int unlockAndRead(const std::string& address, const SecretBytes& password, DevInfo& record)
{
    int result = sdkCalls().setPassword(address.c_str(), password.c_str());
    if (result == KORV_OK) {
        DevInfo read{};
        result = sdkCalls().searchDeviceByIp(address.c_str(), &read);
        if (result == KORV_OK)
            record = read;
    }
    if (result != KORV_OK)
        sdkCalls().forgetPassword(address.c_str());
    return result;
}

int applyAdminChange(AdminChange change, int number, const std::string& address, const SecretBytes* current,
                     const SecretBytes* next)
{
    const bool needsCurrent = change != AdminChange::Set;
    const bool needsNext = change != AdminChange::Remove;
    if ((needsCurrent && !current) || (needsNext && (!next || next->empty())))
        return KORV_ERR_INVALID_ARG;

    SessionPasswords& session = sessionPasswords();
    if (needsCurrent) {
        const int supplied = sdkCalls().setPassword(address.c_str(), current->c_str());
        if (supplied != KORV_OK) {
            session.drop(address);
            return supplied;
        }
    }
    const int result = sdkCalls().setAdminPassword(number, needsNext ? next->c_str() : nullptr);
    if (result != KORV_OK) {
        // The current password typed may be wrong: it is not kept.
        if (needsCurrent)
            session.drop(address);
        return result;
    }
    if (needsNext) {
        // The editor carries on with the terminal: the library needs the new password.
        sdkCalls().setPassword(address.c_str(), next->c_str());
        if (session.savedOnComputer(address))
            passwordStore().write(keyringKey(address), *next);
    } else {
        session.drop(address);
        if (session.savedOnComputer(address)) {
            passwordStore().remove(keyringKey(address));
            session.markSaved(address, false);
        }
    }
    return KORV_OK;
}

QString accessOutcomeText(int result, const QString& address)
{
    switch (result) {
    case KORV_OK:
        return QString();
    case KORV_ERR_PASSWORD_NEEDED:
        return QStringLiteral("The terminal at %1 is locked: it needs its password.").arg(address);
    case KORV_ERR_WRONG_PASSWORD:
        return QStringLiteral("The terminal at %1 did not accept the password. Nothing was sent to it.")
            .arg(address);
    case KORV_ERR_NO_ANSWER:
        return QStringLiteral("The terminal at %1 did not answer.").arg(address);
    case KORV_ERR_REJECTED:
        return QStringLiteral("The terminal at %1 refused the command.").arg(address);
    default:
        return QStringLiteral("The terminal at %1 could not be reached (error %2).").arg(address).arg(result);
    }
}

} // namespace vyr
