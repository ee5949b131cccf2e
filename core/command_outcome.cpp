/*
 * Turns a result code of the device library into words for people. resultMeaning gives the phrase
 * for a code, and commandStatusText sets it into a full sentence with the command and the address.
 * The kind of command matters for success and for a missing answer; other codes read the same for
 * each kind. Both functions keep no state and build a new string on each call.
 */
#include "command_outcome.h"

#include "korv_sdk.h"

namespace vyr {

// The address is used only when a query gets no answer; for other results it may be empty.
std::string resultMeaning(int result, CommandKind kind, std::string_view address)
{
    switch (result) {
    case KORV_OK:
        // Success means something different for each kind: a setting was applied, a request was
        // answered, a query found somebody. A kind outside these three leaves both switches and
        // ends in the unknown-result text, so a new kind needs its own case here.
        switch (kind) {
        case CommandKind::Setting:
            return "applied";
        case CommandKind::Request:
            return "answered";
        case CommandKind::Query:
            return "a terminal answered";
        }
        break;
    case KORV_ERR_NO_ANSWER:
        if (kind == CommandKind::Query)
            return "no terminal answered at " + std::string(address);
        // Writes the deadline in seconds with one decimal, using integers only. A value of 2500 ms
        // would give 2500 / 1000 = 2 and 2500 % 1000 / 100 = 5, so "2.5 s"; 2550 would read the
        // same, since the rest is cut off and not rounded.
        return "no answer within the deadline (" + std::to_string(KORV_DEADLINE_MS / 1000) + "." +
               std::to_string(KORV_DEADLINE_MS % 1000 / 100) + " s)";
    case KORV_ERR_REJECTED:
        return "refused by the terminal (it could not apply it)";
    case KORV_ERR_NOT_UNDERSTOOD:
        return "refused by the terminal (it did not understand the command)";
    case KORV_ERR_WRONG_TERMINAL:
        return "refused by the terminal (it is not the terminal the command was meant for)";
    case KORV_ERR_ANSWER_TOO_LARGE:
        return "refused by the terminal (its answer would be too large for the request)";
    case KORV_ERR_PASSWORD_NEEDED:
        return "refused: password needed (the terminal is locked)";
    case KORV_ERR_WRONG_PASSWORD:
        return "refused: wrong password (the terminal is locked; this answer cannot be authenticated)";
    case KORV_ERR_IMPOSTOR:
        return "impostor: the host that answered could not prove it is the terminal, or answered as an "
               "open terminal for a locked one (nothing more sent to it)";
    case KORV_ERR_VERSION:
        return "refused: the terminal's lock speaks another version than this program";
    case KORV_ERR_TRY_LATER:
        return "refused: too many wrong passwords, the terminal takes none for a while; try again later";
    case KORV_ERR_BUSY:
        return "not answered: the terminal is flooded with session requests; try again";
        return "refused: too many wrong passwords, the terminal takes none for a while; try again later "
               "(this answer cannot be authenticated)";
    case KORV_ERR_SETUP_CODE_NEEDED:
        return "not sent: the terminal's setup code is needed to set its first password";
    case KORV_ERR_NO_SETUP_CODE:
        return "not sent: the terminal takes no setup code (an earlier version); its first password could "
               "only go under the open key, which a host in between can read";
    case KORV_ERR_WRONG_SETUP_CODE:
        return "refused: wrong setup code";
    case KORV_ERR_NOT_STARTED:
        return "not sent: the device library is not started";
    case KORV_ERR_INVALID_ARG:
        return "not sent: the command or the address is not valid";
    case KORV_ERR_UNKNOWN_DEVICE:
        return "not sent: no search or query has found this terminal";
    case KORV_ERR_SOCKET:
        return "not sent: the system refused the network socket";
    case KORV_ERR_INTERNAL:
        return "not sent: the device library failed inside itself";
    case KORV_ERR_TOO_MANY_DEVICES:
        return "not taken: the device library has no terminal number left";
    // A code with no case above still gives a text, with its number, so that it can be looked up.
    default:
        break;
    }
    return "failed with an unknown result (" + std::to_string(result) + ")";
}

// Builds "command to address: meaning." For the command "reset", the address "T7", KORV_OK and a
// setting, the line is "reset to T7: applied." The full stop is added here, so the phrases above
// must not end with one.
std::string commandStatusText(std::string_view command, std::string_view address, int result,
                              CommandKind kind)
{
    std::string line(command);
    line += " to ";
    line += address;
    line += ": ";
    line += resultMeaning(result, kind, address);
    line += '.';
    return line;
}

} // namespace vyr
