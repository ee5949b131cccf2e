// What became of a command, in words for the status lines of the windows: the
// device library's result codes (korv_sdk.h) as the person who pressed the
// button reads them, and the one line that says what was sent, to which
// address, and what came back.
#pragma once

#include <string>
#include <string_view>

namespace vyr {

enum class CommandKind {
    Setting, // a section Set, Sync Time, Reset All: success is "applied"
    Request, // the custom command: success is "answered"
    Query,   // a query by address: success is "a terminal answered"; silence
             // is "no terminal answered at <address>"
};

// The meaning of a library result for a command of that kind, sent to
// `address`, without a final full stop: "applied", "refused by the terminal
// (it did not understand the command)", "no answer within the deadline (1.9 s)".
// Every result the library documents has its own text; any other number is
// named as an unknown result with its code.
std::string resultMeaning(int result, CommandKind kind, std::string_view address);

// "<command> to <address>: <meaning>." The address is a dotted quad, or any
// text that names the target when its address is not known ("terminal 3").
std::string commandStatusText(std::string_view command, std::string_view address, int result,
                              CommandKind kind = CommandKind::Setting);

} // namespace vyr
