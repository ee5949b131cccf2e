/*
 * Holds the program's help as fixed text and picks the piece that fits a subcommand. The general
 * page is a plain character array, while the pages for single subcommands sit in a table keyed by
 * the command word, built the first time it is asked for. A lookup that finds no entry falls back
 * to the general page, so a caller gets text for whatever word it passes. The program's entry
 * point prints the result on standard output and exits with status 0, before it installs its
 * interrupt handler or runs a command.
 */
#include "cli_options.h"

#include <map>

namespace vyr::cli {

namespace {

// The raw literal keeps line breaks and spaces as typed, so the text starts directly after the
// opening parenthesis, with no blank first line, and its columns are aligned by hand. It ends at
// the first closing parenthesis followed directly by a double quote, so that pair can't occur
// inside the text; a quote followed by a parenthesis is fine. The exit statuses repeat the kExit
// constants (0, 1, 2, 3 and 130), and each command listed has its own page in perCommand(). A new
// command or status has to be added in both places by hand.
const char kGeneral[] = R"(Usage: vyrctl COMMAND [OPTIONS] [TARGET...]

Configures many vehicle terminals at once from the command line, on the same
engine as the Vyr_Config window, and keeps a history of every command sent.

Commands:
  search       find the terminals on the local networks
  show         print every parameter of the targets
  export       save one terminal's parameters as a config.xml document
  apply        apply a config.xml document to the targets and verify each
  sync-time    set the targets' clocks to this machine's local time
  reset        restore the targets' factory parameters (needs --yes)
  send         send one terminal a free-form command text, print its reply
  history      print the commands sent to terminals
  inventory    keep the inventory in the history database: import, export
  set-password set, change or remove one terminal's own password

TARGET is an address (127.0.1.1), a range (127.0.1.1-127.0.1.40, or
127.0.1.1-40 for the last octet), or use --all (search first) or
--inventory FILE. "vyrctl COMMAND --help" describes each command.

Standard output carries the data (a table, CSV, or JSON lines with
--format); standard error carries progress and problems.

Exit status: 0 when every target succeeded; 1 when at least one did not
(no answer, refused, password needed, wrong password, differs after apply,
not in the inventory, cancelled), or an inventory line named no terminal;
2 for a bad command line or an unreadable or invalid file; 3 when the
device library cannot start; 130 when interrupted (Ctrl-C cancels: the
terminals not yet started are left alone).

History: $VYR_HISTORY_DB, else $XDG_DATA_HOME/vyr_config/history.sqlite,
else ~/.local/share/vyr_config/history.sqlite (--history FILE for one run).
A team shares one history on a PostgreSQL server: $VYR_HISTORY_URL or
--history postgresql://USER@HOST/DB?sslmode=verify-full (libpq's URL; the
password goes in ~/.pgpass or $PGPASSFILE, never in the URL). Records are
kept in the file first and sent to the server as it answers; a server away
never stops a command. Passwords are never stored there, printed, or taken
from the command line.

See vyrctl(1).
)";

// Gives the same table on each call, by reference, so the pages aren't copied to look one up. The
// const return type keeps callers from adding or altering entries. Because the table lives inside
// a function rather than at namespace scope, it is built on first use: a static initializer in
// another source file could call this without depending on the order in which files are
// initialized, and a run that never calls it never pays for it.
const std::map<std::string, std::string>& perCommand()
{
    // The language runs this initializer once, even if several threads arrive together. Keys are
    // matched byte for byte, so "sync-time" finds its page and "sync_time" would not. The pages
    // lean on one another: show, sync-time and reset say "as for apply", so the entries for
    // --parallel and --attempts on the apply page serve them too. Defaults are typed as plain text
    // and repeat the initializers in Options: 3000 for timeoutMs, 8 for parallel and 3 for
    // attempts. Changing one there leaves the page showing the old number.
    static const std::map<std::string, std::string> m = {
        {"search", R"(Usage: vyrctl search [--timeout MS] [--format table|csv|json] [--broadcast ADDR]...

Sends discovery to the directed broadcast address of every local network
(or to each --broadcast ADDR) and prints each terminal as it answers:
address, the library's device number, device ID, plate, MAC and identity.

  --timeout MS       how long to wait for answers (default 3000, 100 to 60000)
  --broadcast ADDR   send discovery to ADDR instead of the local networks'
                     broadcast addresses; may be given up to 8 times
  --format F         table (default), csv or json (one object per line)
  --quiet            no progress on standard error

Exit status 0 when the search ran (finding none included), 3 when the
device library cannot start.
)"},
        {"show", R"(Usage: vyrctl show TARGET... [--format table|csv|json] [--show-secrets]

Queries each target and prints all of its parameters: device ID, time zone
and plate; CMS; local Ethernet; network mode; the Wi-Fi set its work mode
uses; 3G/4G; OSD. The Wi-Fi and dial-up passwords print as ****** unless
--show-secrets is given.

  --format F         table (default: one block per terminal), csv (one row
                     per terminal, one column per field) or json
  --all, --inventory FILE, --parallel N, --attempts N, --broadcast,
  --timeout, --password-file, --ask-password: as for apply
)"},
        {"export", R"(Usage: vyrctl export ADDRESS -o FILE

Queries the terminal at ADDRESS and writes its current parameters to FILE as
a config.xml document of the same form as the window's Save Config, every
section present (passwords included, since a clone needs them: the file is
made readable by its owner only). The file is replaced only once the new one
is wholly written. Apply it to other terminals with vyrctl apply.

  -o, --output FILE  the document to write
  --attempts N       tries when the terminal does not answer (default 3)
)"},
        {"apply", R"(Usage: vyrctl apply FILE TARGET... [--sections LIST] [--parallel N] [--dry-run]
                    [--inventory FILE.csv] [--all] [--password-file FILE | --ask-password]
       vyrctl apply FILE ADDRESS --take-identity LIST

Applies the sections a config.xml document holds (or those of them that
--sections lists) to every target, as the window's Load CFG followed by each
section's Set would, at most N terminals at once. Sections a terminal already
holds are not sent. Each terminal's record is then read back and every field
of every section sent is compared. One line per terminal: applied and
verified / already as asked / no answer / refused / password needed / wrong
password / differs after apply (naming the fields) / not in the inventory.

  --sections LIST    comma-separated: base, cms, eth, netmode, wifi, mobile, osd
  --parallel N       terminals at once, 1 to 256 (default 8)
  --attempts N       tries of each request to a silent terminal (default 3)
  --dry-run          query only: print per terminal what would change
                     (field: old -> new; passwords masked) and send nothing
  --inventory FILE   CSV lines: MAC or address, device number, plate, and an
                     optional password reference. Gives each terminal its own
                     base information; without TARGETs its lines are the
                     targets (MAC lines are found by a search first). A line
                     that names no terminal is reported, never guessed.
  --all              search first and apply to every terminal found
  --take-identity LIST
                     give the one target ADDRESS the document's identity
                     fields named in LIST (comma-separated: address, mac,
                     device-no, plate), although the document is another
                     terminal's; refused with more than one target

A terminal's identity (its local Ethernet address and MAC, its device number
and plate) is never taken from another terminal's document, whatever the
number of targets: each target keeps its own, and the line says which fields
it kept ("kept its own eth.mac ..."). The mask, the gateway and every other
field are applied. A terminal's own export (the document's MAC is the
terminal's) restores all of it. An inventory gives each terminal its own
device number and plate. Only --take-identity, for one named terminal, gives
it another's identity; --dry-run shows it ("takes another terminal's ...").
)"},
        {"sync-time", R"(Usage: vyrctl sync-time TARGET... [--parallel N]

Sets each target's clock to this machine's local time ("%Y-%m-%d %H:%M:%S"),
as the window's Sync Time does. Targets and options as for apply.
)"},
        {"reset", R"(Usage: vyrctl reset TARGET... --yes [--parallel N]

Restores each target's factory parameters, as the window's Reset All does.
Refused without --yes. A reset whose acknowledgement is lost is not sent
again (it is reported as no answer). Targets and options as for apply.
)"},
        {"set-password", R"(Usage: vyrctl set-password ADDRESS
                    [--password-file FILE | --ask-password]
                    (--new-password-file FILE | --ask-new-password | --remove)
                    [--setup-code-file FILE | --ask-setup-code | --open-key]

Sets the administrator password of the open terminal at ADDRESS (locking
it), changes a locked terminal's password, or removes it (--remove). A
locked terminal needs its current password (--password-file FILE or
--ask-password). An open terminal's first password needs the terminal's
setup code, the code printed on its label (vyr_terminal prints its own):
the password then travels in a session opened with that code, so no host
between this computer and the terminal can read it.

  --new-password-file FILE  the new password: the file's only line
  --ask-new-password        type the new password twice, without echo
  --setup-code-file FILE    the setup code: the file's only line
  --ask-setup-code          type the setup code, without echo
  --open-key                a terminal of an earlier version has no setup
                            code: send its first password under the open
                            key anyway, which a host in between can read
  --remove                  remove the password: the terminal is open then

Passwords and setup codes are never taken from the command line, printed or
stored. Exit status 0 when done, 1 when the terminal refused or did not
answer, 2 for a bad command line or file.
)"},
        {"send", R"(Usage: vyrctl send ADDRESS TEXT

Sends TEXT to the terminal at ADDRESS as a custom command (at most 20479
bytes), as the window's console does, and prints the terminal's reply on
standard output. Values of password attributes are masked in the history.
)"},
        {"history",
         R"(Usage: vyrctl history [TARGET] [--since DATE] [--workstation HOST] [--outcome TEXT]
                      [--last] [--format table|csv|json] [--history FILE|URL]
       vyrctl history --migrate --history URL

Prints the commands sent to terminals, by vyrctl or by the window, oldest
first: when (UTC), terminal address, identity and device number, the command
(section, sync-time, reset, custom), the outcome, which program, workstation
and user sent it, whether it is shared yet, and the fields sent with their
new values (passwords never stored). With a history server, every
workstation's commands; records this workstation has not yet been able to
send are included and marked shared: no.

  TARGET             an address, a 32-hex-digit identity, or a device number
  --since DATE       from DATE on (YYYY-MM-DD, or YYYY-MM-DDTHH:MM:SS, UTC);
                     any other text, or a day or time that does not exist,
                     is refused (exit status 2)
  --workstation HOST only the commands sent from that workstation
  --outcome TEXT     only the commands with that outcome ("no answer")
  --last             the last outcome of each terminal: its newest command,
                     whichever workstation sent it
  --format F         table (default), csv (a header line first, even when
                     no command matches) or json
  --history FILE|URL the history file, or a postgresql:// URL for this run
  --migrate          create or move forward the schema on the server; run
                     once by the database's owner (workstations only check
                     it, and refuse one made by a newer program)
)"},
        {"inventory", R"(Usage: vyrctl inventory import FILE.csv [--history FILE|URL]
       vyrctl inventory export [-o FILE.csv] [--history FILE|URL]

Keeps the inventory (MAC or address -> device number, plate, password
reference) in the history database, on the server for a team. import
replaces it with the lines of FILE.csv (the CSV --inventory reads; the whole
file is refused when a line is bad); export prints it as that CSV, or writes
it to FILE.csv. Use it in a command with --inventory @history.
On a server, import needs a role allowed to change the inventory (its owner);
workstations only read it.
)"},
    };
    // The table has static storage, so the reference outlives the call; an ordinary local returned
    // this way would leave it dangling.
    return m;
}

} // namespace

// Returns a copy, which the caller may change without touching the stored text. "reset" gives the
// page starting "Usage: vyrctl reset"; an empty command and a word with no page, such as "Reset"
// with a capital, give the general one. No error marks that fallback, so a caller that must tell
// an unknown command apart has to check it separately. The text already ends in a newline and is
// to be printed as it is: the sync-time page contains "%Y-%m-%d", which printf would take for
// conversions if given the page as its format.
std::string helpText(const std::string& command)
{
    // Bound by reference: plain auto would copy the whole map, pages included, on each call.
    const auto& m = perCommand();
    // find() reports a missing key as end() and leaves the table as it is. operator[] would not
    // compile on this const map, and at() would throw for the empty command of plain --help.
    if (const auto it = m.find(command); it != m.end())
        return it->second;
    // The array becomes a std::string here, copied up to its terminating zero, so a zero byte
    // inside the text would cut the page short.
    return kGeneral;
}

} // namespace vyr::cli
