/*
 * Turns the words of a vyrctl command line into a Parsed, which holds the filled Options or the
 * text of the first error. A table of command shapes says which options and how many positional
 * words a command takes. parseCommandLine finds the command, walks the remaining words against its
 * shape, and only then checks the rules that span several options, since these may come in any
 * order. An error ends the parse at once, so the options may be half filled when error is set.
 * File names are only stored here as text.
 */
#include "cli_options.h"

#include "history.h"
#include "value_forms.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

namespace vyr::cli {

namespace {

// What the parser accepts for one command. An option missing from the set is refused for that
// command even if another one takes it.
struct CommandShape {
    const char* name;
    std::set<std::string> options; // long names without "--" that it takes
    std::size_t minPositional;
    std::size_t maxPositional;
};

// Shared by the commands that work on a set of terminals. The "all" in it is also how the end of
// parseCommandLine recognises such a command.
const std::set<std::string> kTargetOptions = {"all",          "inventory", "parallel", "attempts",
                                              "format",       "broadcast", "timeout",  "password-file",
                                              "ask-password", "history",   "quiet"};

// Takes the base by value, so the shared set stays unchanged while a command adds its own names.
std::set<std::string> with(std::set<std::string> base, std::initializer_list<const char*> more)
{
    for (const char* m : more)
        base.insert(m);
    return base;
}

const std::vector<CommandShape>& commandShapes()
{
    // Built on the first call and never changed, so the pointers shapeOf returns stay valid until
    // the program ends.
    static const std::vector<CommandShape> s = {
        {"search", {"timeout", "format", "broadcast", "quiet"}, 0, 0},
        {"show", with(kTargetOptions, {"show-secrets"}), 0, 100000},
        {"export", {"output", "format", "password-file", "ask-password", "attempts", "quiet"}, 1, 1},
        {"apply", with(kTargetOptions, {"sections", "dry-run", "take-identity"}), 1, 100000},
        {"sync-time", kTargetOptions, 0, 100000},
        {"reset", with(kTargetOptions, {"yes"}), 0, 100000},
        {"send", {"format", "password-file", "ask-password", "attempts", "history", "quiet"}, 2, 2},
        {"history", {"since", "format", "history", "workstation", "outcome", "migrate", "last"}, 0, 1},
        {"inventory", {"history", "output"}, 1, 2},
        {"set-password",
         {"password-file", "ask-password", "new-password-file", "ask-new-password", "setup-code-file",
          "ask-setup-code", "open-key", "remove", "quiet"},
         1,
         1},
    };
    return s;
}

const CommandShape* shapeOf(const std::string& name)
{
    for (const CommandShape& c : commandShapes())
        if (name == c.name)
            return &c;
    return nullptr;
}

// The whole text must be one decimal number in the range: "250ms", " 250" and "+250" all fail. out
// may be written even on failure, so callers use it only after true.
bool parseNumber(const std::string& text, long min, long max, long& out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out >= min && out <= max;
}

// Digits only, exactly `count` of them, from `at`.
bool digits(const std::string& text, std::size_t at, std::size_t count, int& out)
{
    // Keeps the loop inside the text, so a caller may ask for a field past the end and just gets
    // false.
    if (at + count > text.size())
        return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

// The most broadcast addresses a search takes (the library's list holds 8).
constexpr std::size_t kMaxBroadcasts = 8;

} // namespace

// Accepts 10 characters (a date) or 19 (date and time) and returns the text unchanged. The size is
// tested first, which makes the fixed positions below valid to index.
std::optional<std::string> parseSince(const std::string& text)
{
    int year = 0, month = 0, day = 0;
    if ((text.size() != 10 && text.size() != 19) || !digits(text, 0, 4, year) || text[4] != '-' ||
        !digits(text, 5, 2, month) || text[7] != '-' || !digits(text, 8, 2, day))
        return std::nullopt;
    // 2000 and 2024 are leap years, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes kDays. February gets one more day in a leap year, so
    // 2024-02-29 passes and 2023-02-29 does not.
    if (year < 1 || month < 1 || month > 12 || day < 1 ||
        day > kDays[month - 1] + (month == 2 && leap ? 1 : 0))
        return std::nullopt;
    // The time follows as THH:MM:SS from position 10; 23:59:59 is the latest accepted, so a leap
    // second is refused.
    if (text.size() == 19) {
        int hour = 0, minute = 0, second = 0;
        if (text[10] != 'T' || !digits(text, 11, 2, hour) || text[13] != ':' ||
            !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second) || hour > 23 ||
            minute > 59 || second > 59)
            return std::nullopt;
    }
    return text;
}

bool isCommand(const std::string& word)
{
    return shapeOf(word) != nullptr;
}

Parsed parseCommandLine(const std::vector<std::string>& args)
{
    Parsed p;
    Options& o = p.options;
    std::size_t i = 0;
    // Options before the subcommand: only --help and --version.
    for (; i < args.size() && args[i].starts_with("-"); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            o.help = true;
        } else if (args[i] == "--version") {
            o.version = true;
        } else {
            p.error = "'" + args[i] + "' comes before a command; see vyrctl --help";
            return p;
        }
    }
    // Nothing but leading options: complete with --help or --version, an error for an empty
    // command line.
    if (i == args.size()) {
        if (!o.help && !o.version)
            p.error = "no command given; see vyrctl --help";
        return p;
    }
    if (!isCommand(args[i])) {
        // "help show" sets the command to show, so the help can be about it. The word is not
        // checked against the table here.
        if (args[i] == "help") {
            o.help = true;
            if (i + 1 < args.size())
                o.command = args[i + 1];
            return p;
        }
        p.error = "'" + args[i] + "' is no command; see vyrctl --help";
        return p;
    }
    o.command = args[i++];
    // shapeOf cannot return null here, as isCommand has accepted this word above.
    const CommandShape& shape = *shapeOf(o.command);
    bool onlyPositional = false;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" is a positional word, and so is everything after "--", which lets an argument
        // begin with a dash.
        if (onlyPositional || !a.starts_with("-") || a == "-") {
            o.positional.push_back(a);
            continue;
        }
        if (a == "--") {
            onlyPositional = true;
            continue;
        }
        // Returns before the checks at the end, so "reset --help" works without --yes or targets.
        if (a == "--help" || a == "-h") {
            o.help = true;
            return p;
        }
        // One dash or two lead to the same name; this is how -o reaches its long form below.
        std::string name = a.starts_with("--") ? a.substr(2) : a.substr(1);
        std::string value;
        bool inlineValue = false;
        // Split at the first equals sign only: --output=a=b gives the name output and the value
        // a=b.
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            inlineValue = true;
        }
        if (name == "o")
            name = "output";
        // Tested before the command's own options, so these names get this explanation with every
        // command. The name has lost its "=value" by now, so --password=x is caught too, and the
        // message does not repeat the value.
        if (name == "password" || name == "passwd" || name == "p" || name == "new-password" ||
            name == "setup-code") {
            p.error = "passwords are never taken from the command line (other users can read it); use "
                      "--password-file FILE or --ask-password";
            return p;
        }
        if (!shape.options.contains(name)) {
            p.error = "'" + a + "' is no option of " + o.command + "; see vyrctl " + o.command + " --help";
            return p;
        }
        // The options without a value; any other accepted name takes one. A new flag needs an
        // entry here, one in the shape of its command and a branch below.
        static const std::set<std::string> kFlags = {
            "all",    "dry-run",          "yes",            "show-secrets", "quiet",   "ask-password",
            "ask-new-password", "ask-setup-code", "open-key", "remove", "migrate", "last"};
        if (kFlags.contains(name)) {
            if (inlineValue) {
                p.error = "--" + name + " takes no value";
                return p;
            }
            if (name == "all")
                o.all = true;
            else if (name == "dry-run")
                o.dryRun = true;
            else if (name == "yes")
                o.yes = true;
            else if (name == "show-secrets")
                o.showSecrets = true;
            else if (name == "quiet")
                o.quiet = true;
            else if (name == "ask-new-password")
                o.askNewPassword = true;
            else if (name == "ask-setup-code")
                o.askSetupCode = true;
            else if (name == "open-key")
                o.openKey = true;
            else if (name == "remove")
                o.remove = true;
            else if (name == "migrate")
                o.migrate = true;
            else if (name == "last")
                o.last = true;
            else
                o.askPassword = true;
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                p.error = "--" + name + " needs a value";
                return p;
            }
            // The next word is taken as it is, even if it begins with a dash: "--output --quiet"
            // names a file --quiet.
            value = args[++i];
        }
        // Receives the parsed number; the ranges checked below make the narrowing casts lossless.
        long n = 0;
        if (name == "format") {
            if (value == "table")
                o.format = Format::Table;
            else if (value == "csv")
                o.format = Format::Csv;
            else if (value == "json")
                o.format = Format::Json;
            else {
                p.error = "--format: '" + value + "' is none of table, csv, json";
                return p;
            }
        } else if (name == "timeout") {
            if (!parseNumber(value, 100, 60000, n)) {
                p.error = "--timeout: '" + value + "' is no number of milliseconds from 100 to 60000";
                return p;
            }
            o.timeoutMs = int(n);
        } else if (name == "parallel") {
            if (!parseNumber(value, 1, 256, n)) {
                p.error = "--parallel: '" + value + "' is no number from 1 to 256";
                return p;
            }
            o.parallel = unsigned(n);
        } else if (name == "attempts") {
            if (!parseNumber(value, 1, 20, n)) {
                p.error = "--attempts: '" + value + "' is no number from 1 to 20";
                return p;
            }
            o.attempts = unsigned(n);
        } else if (name == "sections") {
            o.sections = value;
        } else if (name == "take-identity") {
            o.takeIdentity = value;
        } else if (name == "output") {
            o.output = value;
        } else if (name == "inventory") {
            o.inventory = value;
        } else if (name == "password-file") {
            o.passwordFile = value;
        } else if (name == "new-password-file") {
            o.newPasswordFile = value;
        } else if (name == "setup-code-file") {
            o.setupCodeFile = value;
        } else if (name == "history") {
            // A server URL with a password would stand on the command line.
            if (value.starts_with("postgres"))
                if (std::string why = fleet::History::checkServerUrl(value); !why.empty()) {
                    p.error = "--history: " + why;
                    return p;
                }
            o.historyPath = value;
        } else if (name == "workstation") {
            o.workstation = value;
        } else if (name == "outcome") {
            o.outcome = value;
        } else if (name == "since") {
            const auto since = parseSince(value);
            if (!since) {
                p.error = "--since: '" + value +
                          "' is no date of the form YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS (UTC)";
                return p;
            }
            o.since = *since;
        } else if (name == "broadcast") {
            // The second test refuses spaces and tabs anywhere in the value, in addition to what
            // parseDottedQuad checks.
            if (!parseDottedQuad(value) || value.find_first_of(" \t") != std::string::npos) {
                p.error = "--broadcast: '" + value + "' is no IPv4 address (four numbers from 0 to 255)";
                return p;
            }
            // Tested before adding, so the eighth address is still taken and the ninth is the
            // error.
            if (o.broadcasts.size() == kMaxBroadcasts) {
                p.error = "--broadcast: '" + value + "' is one too many; a search takes at most 8";
                return p;
            }
            o.broadcasts.push_back(value);
        }
        // Catches --output= and an empty quoted word for the options that store their text
        // unchecked. Only --history may be given an empty value.
        if (value.empty() && name != "history") {
            p.error = "--" + name + " needs a value";
            return p;
        }
    }
    // The checks below rely on this count: inventory has its first word, and apply has at least
    // one.
    if (o.positional.size() < shape.minPositional || o.positional.size() > shape.maxPositional) {
        p.error = "wrong number of arguments for " + o.command + "; see vyrctl " + o.command + " --help";
        return p;
    }
    if (o.command == "inventory") {
        const std::string& action = o.positional[0];
        if (action != "import" && action != "export") {
            p.error = "inventory: '" + action + "' is neither import nor export; see vyrctl inventory --help";
            return p;
        }
        // The shape allows one or two words. import must have two and export one, so the error is
        // raised when exactly one of the two conditions holds.
        if ((action == "import") != (o.positional.size() == 2)) {
            p.error = action == "import" ? "inventory import needs the CSV file"
                                         : "inventory export takes no file; use -o FILE";
            return p;
        }
    }
    // --last or a positional word next to --migrate is refused.
    if (o.command == "history" && o.migrate && (o.last || !o.positional.empty())) {
        p.error = "--migrate only moves the server's schema forward: give it alone";
        return p;
    }
    if (o.command == "export" && o.output.empty()) {
        p.error = "export needs -o FILE";
        return p;
    }
    // Asked for even when the targets are named one by one.
    if (o.command == "reset" && !o.yes) {
        p.error = "reset restores the factory parameters of every target: add --yes to confirm";
        return p;
    }
    if (o.command == "set-password") {
        const bool newGiven = !o.newPasswordFile.empty() || o.askNewPassword;
        // Three pairs that contradict each other: a file and a prompt for the new password, a file
        // and a prompt for the setup code, and --open-key with either source of a setup code.
        if ((!o.newPasswordFile.empty() && o.askNewPassword) || (!o.setupCodeFile.empty() && o.askSetupCode) ||
            (o.openKey && (!o.setupCodeFile.empty() || o.askSetupCode))) {
            p.error = "set-password: give each of the new password and the setup code one way only";
            return p;
        }
        // Equal means both or neither: --remove together with a new password, or no instruction at
        // all. Exactly one of them must be given.
        if (o.remove == newGiven) {
            p.error = "set-password needs the new password (--new-password-file FILE or --ask-new-password), "
                      "or --remove";
            return p;
        }
    }
    if (!o.passwordFile.empty() && o.askPassword) {
        p.error = "--password-file and --ask-password exclude each other";
        return p;
    }
    const bool takesTargets = kTargetOptions.contains("all") && shape.options.contains("all");
    if (takesTargets) {
        const std::size_t given = o.positional.size() - (o.command == "apply" ? 1 : 0);
        // An inventory alone is enough, and --all needs no addresses.
        if (given == 0 && !o.all && o.inventory.empty()) {
            p.error = o.command + " needs targets: addresses, ranges, --all or --inventory FILE";
            return p;
        }
        if (given > 0 && o.all) {
            p.error = "--all searches for the targets: give no addresses with it";
            return p;
        }
        // Counts words, so two addresses or none are refused, and so is --all.
        if (o.takeIdentity && (o.all || given != 1)) {
            p.error = "--take-identity gives one terminal another's identity: name exactly one address";
            return p;
        }
    }
    return p;
}

} // namespace vyr::cli
