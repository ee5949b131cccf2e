/*
 * Turns the command line into an Options value and answers a later question about it. parseOptions
 * walks the arguments once, left to right, and stops at the first bad one with a message in
 * r.error. Checks that involve several options, such as the address with the count or the locks
 * with the played range, wait until the walk is over, because options may come in any order.
 * locksAddress then reads the same Options to decide which terminals the password file covers. No
 * file or socket is opened here: a file or directory name is only checked for being non-empty.
 */
#include "options.h"

#include "value_forms.h"
#include "wire.h"

#include "ipv4.h"

#include <charconv>

namespace vyr::terminal {

namespace {

// Reads a whole decimal number from 0 to max. from_chars takes no leading blank and no sign, and
// the end check refuses anything left over, so "12x", "+5" and " 7" all fail. Zero passes, so the
// callers test for it themselves. On a false return value may still have been written ("5000" with
// max 4096 leaves 5000 in it) and must not be used.
bool parseUnsigned(const std::string& text, unsigned long max, unsigned long& value)
{
    // Ten characters hold every 32-bit number; a longer text is refused even when the extra digits
    // are leading zeros.
    if (text.empty() || text.size() > 10)
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value <= max;
}

// Addresses a terminal cannot sensibly play: "this network", multicast and
// above (the limited broadcast included).
bool playable(std::uint32_t a)
{
    return (a >> 24) != 0 && a < 0xE0000000u;
}

} // namespace

// The arguments must come without the program name, which would be reported as an unknown option.
// After an error the options are filled only as far as the walk got, so error has to be looked at
// first. An option given twice keeps its last value, except --lock, which adds to its list.
ParseResult parseOptions(const std::vector<std::string>& args)
{
    ParseResult r;
    Options& o = r.options;
    // Options itself starts with port 0, so the protocol's port goes in before the walk and stands
    // unless --port replaces it.
    o.port = wire::kTerminalPort;
    bool haveAddress = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool inlineValue = false;
        // Only long options split at an equals sign, and at the first one: --state-dir=a=b gives
        // the value a=b. A short option stays whole, so -n=3 matches no name and ends as an
        // unknown option.
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            inlineValue = true;
        }
        // Fetches the current option's value: the part after the equals sign if there was one,
        // otherwise the next argument. In the second case it moves i forward, so the loop does not
        // read the value as an option. The next argument is taken whatever it looks like:
        // "--state-dir --quiet" names a directory called --quiet.
        const auto takeValue = [&]() -> bool {
            if (inlineValue)
                return true;
            if (i + 1 >= args.size()) {
                r.error = name + " needs a value (see --help)";
                return false;
            }
            value = args[++i];
            return true;
        };

        if (name == "--help" || name == "-h") {
            // Help does not end the walk, so "--help --bogus" returns with both help and error
            // set.
            o.help = true;
        } else if (name == "--quiet" || name == "-q") {
            o.quiet = true;
        } else if (name == "--address" || name == "-a") {
            if (!takeValue())
                return r;
            in_addr a{};
            if (inet_pton(AF_INET, value.c_str(), &a) != 1) {
                r.error = "--address: '" + value +
                          "' is not an IPv4 address in dotted-quad form (such as 127.0.1.1)";
                return r;
            }
            o.firstAddress = ntohl(a.s_addr);
            haveAddress = true;
        } else if (name == "--count" || name == "-n") {
            if (!takeValue())
                return r;
            unsigned long n = 0;
            // Zero has to be refused here: the last address is computed below as first + count -
            // 1, which would fall before the first one.
            if (!parseUnsigned(value, kMaxCount, n) || n == 0) {
                r.error = "--count: '" + value + "' is not a number of terminals from 1 to " +
                          std::to_string(kMaxCount);
                return r;
            }
            o.count = static_cast<std::uint32_t>(n);
        } else if (name == "--port" || name == "-p") {
            if (!takeValue())
                return r;
            unsigned long p = 0;
            // Binding to port 0 lets the system pick a port, which no client would know. The upper
            // limit keeps the cast to 16 bits from cutting the number.
            if (!parseUnsigned(value, 65535, p) || p == 0) {
                r.error = "--port: '" + value + "' is not a UDP port from 1 to 65535";
                return r;
            }
            o.port = static_cast<std::uint16_t>(p);
        } else if (name == "--fault") {
            if (!takeValue())
                return r;
            if (value == "refuse") {
                o.fault = PlayedFault::Refuse;
            } else if (value == "cms-port") {
                o.fault = PlayedFault::CmsPortPlusOne;
            } else {
                r.error = "--fault: '" + value + "' is none of refuse, cms-port";
                return r;
            }
        } else if (name == "--state-dir" || name == "-s") {
            if (!takeValue())
                return r;
            // An empty stateDir means that nothing is kept across restarts, so "--state-dir=" has
            // to be an error or it would silently do just that.
            if (value.empty()) {
                r.error = "--state-dir: the directory name is empty";
                return r;
            }
            o.stateDir = value;
        } else if (name == "--password-file") {
            if (!takeValue())
                return r;
            // An empty passwordFile means that no terminal is locked at start, so an empty name
            // must not pass for a given one.
            if (value.empty()) {
                r.error = "--password-file: the file name is empty";
                return r;
            }
            o.passwordFile = value;
        } else if (name == "--setup-code-file") {
            if (!takeValue())
                return r;
            if (value.empty()) {
                r.error = "--setup-code-file: the file name is empty";
                return r;
            }
            o.setupCodeFile = value;
        } else if (name == "--lock") {
            if (!takeValue())
                return r;
            // One address or several, separated by commas; the option may repeat.
            std::size_t from = 0;
            for (;;) {
                const std::size_t comma = value.find(',', from);
                const std::string one =
                    value.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
                in_addr a{};
                if (inet_pton(AF_INET, one.c_str(), &a) != 1) {
                    r.error = "--lock: '" + one + "' is not an IPv4 address in dotted-quad form";
                    return r;
                }
                // Whether the address is played cannot be told yet, as --address or --count may
                // still follow. Duplicates stay in the list and make no difference to
                // locksAddress.
                o.lockAddresses.push_back(ntohl(a.s_addr));
                if (comma == std::string::npos)
                    break;
                from = comma + 1;
            }
        } else {
            // Uses args[i] and not name, to show the argument as typed, with any part after an
            // equals sign.
            r.error = "unknown option '" + args[i] + "' (see --help)";
            return r;
        }
    }
    // Asking for help needs no --address, so the checks across options are skipped.
    if (o.help)
        return r;
    if (!haveAddress) {
        r.error =
            "--address is missing: say which address the first terminal plays (such as --address 127.0.1.1)";
        return r;
    }
    const std::uint64_t last = std::uint64_t(o.firstAddress) + o.count - 1;
    if (last > 0xFFFFFFFFull) {
        r.error = "--address " + dottedQuad(o.firstAddress) + " with --count " + std::to_string(o.count) +
                  " runs past 255.255.255.255";
        return r;
    }
    // Without a password file locksAddress answers false for every address, so the list would have
    // no effect.
    if (!o.lockAddresses.empty() && o.passwordFile.empty()) {
        r.error = "--lock needs --password-file: the file holds the password that locks them";
        return r;
    }
    for (const std::uint32_t a : o.lockAddresses) {
        if (a < o.firstAddress || a > last) {
            r.error = "--lock: " + dottedQuad(a) + " is not one of the played addresses";
            return r;
        }
    }
    for (std::uint64_t a = o.firstAddress; a <= last; ++a) {
        if (!playable(static_cast<std::uint32_t>(a))) {
            r.error =
                "--address/--count: " + dottedQuad(static_cast<std::uint32_t>(a)) +
                " cannot be played (0.x.x.x, multicast and 240.0.0.0 and above are not terminal addresses)";
            return r;
        }
    }
    return r;
}

// The order of the tests matters, because both fields are empty by default: no password file locks
// nothing, and only with a file does an empty list mean every terminal. The address is not checked
// against the played range.
bool locksAddress(const Options& options, std::uint32_t address)
{
    if (options.passwordFile.empty())
        return false;
    if (options.lockAddresses.empty())
        return true;
    for (const std::uint32_t a : options.lockAddresses)
        if (a == address)
            return true;
    return false;
}

std::string helpText()
{
    // In this raw string line breaks and quotes are printed as they stand, but a closing
    // parenthesis directly followed by a double quote would end it. Limits and defaults are
    // written out by hand, such as 4096 for kMaxCount, so a change to a constant or to an option
    // in parseOptions has to be repeated here.
    return R"(Usage: vyr_terminal --address A [--count N] [--port P] [--state-dir DIR]
                    [--password-file FILE [--lock A[,A...]]] [--setup-code-file FILE]
                    [--fault F] [--quiet]

Plays one or more vehicle terminals on this machine, for demos, training and
tests of Vyr_Config and its device library (korv_sdk). Each played terminal
answers the terminal protocol (docs/protocol.md) on its own IPv4 address.

Options:
  -a, --address A     address of the first terminal, dotted quad (such as
                      127.0.1.1). The machine must own every played address:
                      any 127.x.y.z works on loopback; others must be assigned
                      to an interface.
  -n, --count N       number of terminals, 1 to 4096 (default 1). They play the
                      consecutive addresses A, A+1, ... carrying across octets
                      (127.0.1.255 is followed by 127.0.2.0).
  -p, --port P        UDP port (default 28620, the protocol's port; other ports
                      are for tests only: the device library always uses 28620).
  -s, --state-dir DIR keep each terminal's identity and parameters across
                      restarts, one file per terminal (DIR/terminal-A.state),
                      replaced atomically after every applied command, so a
                      kill at any moment leaves the old or the new state. DIR is
                      made if missing (its parent must exist). A file that is damaged or not a state
                      file is refused with a message: that terminal starts from
                      factory defaults with a new identity and the file is left
                      alone until a command changes the terminal's state.
                      Without --state-dir every start is a factory-new terminal
                      with a new identity.
      --password-file FILE
                      lock terminals with the administrator password on the
                      first line of FILE (the line end is not part of it; 1 to
                      255 bytes). Never give a password on the command line:
                      other users can read it there. Only a key derived from
                      the password (Argon2id, about a tenth of a second per
                      terminal at start) is kept, in memory and in the state
                      file, never the password. The file is read at every
                      start and sets the password anew, whatever an
                      administrator command changed since.
      --lock A[,A...]  the played addresses FILE locks (the option may be
                      repeated); without it, FILE locks every played terminal.
                      The others stay open, unless their state file holds a
                      lock from before.
      --setup-code-file FILE
                      the setup code of every played terminal, on the first
                      line of FILE (dashes and spaces are ignored, letters in
                      either case; 1 to 64 characters remain). Without it each
                      terminal has its own, as a factory prints one on the
                      unit's label: made at random at first start and kept
                      beside its state (DIR/terminal-A.setup-code, mode 0600),
                      or made anew at every start without --state-dir. The
                      codes made are printed at start ("setup code of A: ...").
                      An open terminal takes its first password in a session
                      opened with its setup code, so a host in between learns
                      nothing; never give the code on the command line.
      --fault F       for tests and training only: every played terminal
                      misbehaves in one way. "refuse" answers every CONFIG
                      command with status 4 (not applied) and changes
                      nothing; "cms-port" acknowledges a CMS command but keeps
                      its port one higher than sent (65535 becomes 0), so a
                      tool that reads back what it set sees one field differ.
  -q, --quiet         do not log applied commands on standard output.
  -h, --help          show this text.

Each terminal has its own identity (16 random bytes made at first start), and
factory parameters that follow from its address: device number 880000 + the
address's low 16 bits (127.0.1.1 gives 880257), plate VYR-00257, MAC
02:56:59 followed by the address's low three bytes, its address as local
Ethernet address, CMS 10.20.30.40:6608, a station and an access-point Wi-Fi
set, 3G/4G dial-up, overlay switches and network mode "3/4G+WIFI".

What it answers:
  DISCOVER   sent to a played address, or broadcast (255.255.255.255 or a
             directed broadcast that covers the address, e.g. 127.255.255.255
             for 127.0.1.1): the DEVICE record after a random 0-250 ms delay.
  QUERY      the DEVICE record (identity and parameters) at once.
  CONFIG     the seven sections replace the matching block of the record.
             Wi-Fi: in work mode 2 ("AP") the SSID, password, authentication,
             cipher and DHCP go to the access-point set, in every other mode to
             the station set; the terminal's own Wi-Fi presence is kept.
             Sync Time keeps the time text; Reset All restores the factory
             parameters (identity and last Sync Time text stay). Acknowledged
             with status 0; a command naming another terminal's identity gets
             status 2 and changes nothing.
  CUSTOM     <VariCfgSec Action="DEVICE_QUERY"><stVersion></VariCfgSec> (the
             tool's default query, also with <stVersion/> closed; white space
             around any request is ignored) gets a VariCfgSec document with
             stVersion, stTime (the last Sync Time text), stCounters (resets
             and commands applied since first start) and the parameters in the
             sections of the parameter document (stBaseInfo, stCarInfo, stCMS,
             stLocalEth0, stNetWorkMode, stWifi, stMobileGNet, stOSD).
             <VariCfgSec Action="ECHO_SIZE" n="N"/>, N from 0 to 20480, gets
             exactly N bytes (the letters A-Z repeated): a test aid for long
             replies, it reads and changes nothing.
             Any other text gets <VariCfgSec Action="ERROR"> with the reason, as
             a normal reply (status 0), so the console shows it.
Locked terminals (an administrator password set) answer DISCOVER and QUERY
with their record but with the Wi-Fi, access-point and dial-up passwords
zero-filled, and refuse CONFIG and CUSTOM (status 5), unless the request comes
sealed in a session opened with the password (docs/protocol.md, "Locked
terminals"). In a session the workstation may also set, change or remove the
password; an open terminal takes a new password the same way. Reset All
resets the parameters, never the lock. After three wrong passwords from one
address, that address waits 1 s before its next try, then 2 s, 4 s, ... at
most 60 s; a right password clears the count.

A retransmitted request (same sender, port and transaction id within 10 s;
each terminal remembers its last 256 answers, at most 256 KiB of them) gets
the same answer again and is not applied again; the log says so for commands.
Datagrams that break the protocol are dropped silently.

Several instances can run side by side: each binds the addresses it plays and
all share the discovery port. The same address cannot be played twice.

Demo (inside a private network namespace, so nothing reaches a real network):
  scripts/netns-run sh -c 'vyr_terminal --address 127.0.1.1 --count 3 & vyr_config'
then Search in Vyr_Config finds the three terminals (scripts/run.sh does this).

Stops cleanly on SIGINT or SIGTERM. Exit status: 0 after a clean stop, 2 for a
bad command line, 1 when the addresses cannot be played (not owned by the
machine, already played) or the state directory cannot be used.
)";
}

} // namespace vyr::terminal
