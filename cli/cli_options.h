// vyrctl's command line: the subcommand, its targets and its options.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vyr::cli {

enum class Format { Table, Csv, Json };

// Exit statuses (documented in --help and the manual page).
inline constexpr int kExitOk = 0;         // every target succeeded
inline constexpr int kExitSomeFailed = 1; // at least one target did not (or an inventory line named none)
inline constexpr int kExitUsage = 2;      // bad command line, unreadable or invalid file or inventory
inline constexpr int kExitNoLibrary = 3;  // the device library could not start (no socket)
inline constexpr int kExitInterrupted = 130;

struct Options {
    std::string command; // "search", "show", ...; empty for plain --help
    std::vector<std::string> positional;
    Format format = Format::Table;
    bool help = false;
    bool version = false;
    bool all = false;
    bool dryRun = false;
    bool yes = false;
    bool showSecrets = false;
    bool quiet = false;
    bool askPassword = false;
    // set-password: the new password and an open terminal's setup code, each
    // from a file or typed without echo; consent to the open key; removal.
    std::string newPasswordFile;
    bool askNewPassword = false;
    std::string setupCodeFile;
    bool askSetupCode = false;
    bool openKey = false;
    bool remove = false;
    int timeoutMs = 3000;
    unsigned parallel = 8;
    unsigned attempts = 3;
    std::optional<std::string> sections;     // as typed
    std::optional<std::string> takeIdentity; // apply --take-identity, as typed
    std::string output;                      // export -o
    std::string inventory;
    std::string passwordFile;
    std::string historyPath; // --history: a file or a postgresql:// URL; empty: the default
    std::string since;
    std::string workstation; // history --workstation
    std::string outcome;     // history --outcome
    bool migrate = false;    // history --migrate
    bool last = false;       // history --last
    std::vector<std::string> broadcasts;
};

struct Parsed {
    Options options;
    std::string error; // empty when the line is good
};

// The known subcommands.
bool isCommand(const std::string& word);

// argv without the program name. Checks the options each subcommand takes and
// its number of positional arguments; a password on the command line is
// refused with the way to give one.
Parsed parseCommandLine(const std::vector<std::string>& args);

// A --since value in one of its documented forms, "YYYY-MM-DD" or
// "YYYY-MM-DDTHH:MM:SS" (UTC), a real day and time; nullopt for anything else.
// Compared with the history's stored times as text, so both forms are prefixes
// of that form.
std::optional<std::string> parseSince(const std::string& text);

// The help text: general, or for one subcommand.
std::string helpText(const std::string& command);

} // namespace vyr::cli
