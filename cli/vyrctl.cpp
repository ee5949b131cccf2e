/*
 * Carries out one parsed command line, from the choice of targets to the exit status. History and
 * inventory commands work on the history store alone; the others start the device library first.
 * For a job on terminals, runCommand fills a Job with inventory, parameters, passwords and
 * addresses, in that order, and hands it to a command function, which passes it to runJob with a
 * callback that prints each report. The callbacks run while the main thread sleeps on g_wakeup, so
 * messages and the progress bar go through the lock in Context. requestCancel reaches a running
 * job through g_cancel and the same wake-up.
 */
#include "vyrctl.h"

#include "broadcast_addresses.h"
#include "config_file.h"
#include "export_file.h"
#include "field_text.h"
#include "fleet_run.h"
#include "output.h"
#include "password_prompt.h"
#include "terminal_values.h"

#include "udp_socket.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <memory>

namespace vyr::cli {

namespace {

using namespace fleet;

// Set by requestCancel, possibly inside a signal handler, and taken back to false by runJob when
// it acts on it. It must stay atomic, since the two sides share no lock.
std::atomic<bool> g_cancel{false};

// What the main thread sleeps on while a job runs: the platform's wake-up
// (a pipe on Linux, a loopback socket on Windows), woken by the last
// terminal's report and by Ctrl-C (waking is safe in a signal handler). No
// timed steps: the program wakes the moment its work is done, and only then.
class Wakeup {
public:
    // A failed open is remembered, not thrown, because this runs before main. From then on notify
    // does nothing and wait returns false at once, and runJob falls back to joining the workers.
    Wakeup() { ready_ = signal_.open(error_); }
    void notify() const
    {
        // Needs no lock: ready_ is set once in the constructor and doesn't change afterwards.
        if (ready_)
            signal_.wake();
    }
    // Blocks until woken; false when there is no wake-up to wait on.
    bool wait() const
    {
        if (!ready_)
            return false;
        pollfd entry{};
        entry.fd = signal_.waitHandle();
        entry.events = POLLIN;
        for (;;) {
            // The timeout of -1 means no limit, so only a wake, an error or an interruption ends
            // the call.
            const int n = platform::pollSockets(&entry, 1, -1);
            if (n > 0) {
                // Takes the pending wake out of the signal. Left in, it would make the next wait
                // return at once, and the loop in runJob would spin instead of sleeping.
                signal_.drain();
                return true;
            }
            if (n < 0)
                return false;
            // 0: an interrupted wait; look again.
        }
    }

private:
    platform::WakeSignal signal_;
    std::string error_;
    bool ready_ = false;
};

// Made before main, so the signal handler always finds it.
const Wakeup g_wakeup;

// What the command functions share: the options, the two streams and the lock on everything
// written to err. It keeps a reference and two raw pointers and owns none of them, so all three
// must outlive it; runCommand holds it on its stack for the whole command.
class Context {
public:
    Context(const Options& o, std::FILE* out, std::FILE* err) : o(o), out(out), err(err)
    {
        // The bar is redrawn with control characters, so it is used only when err is a terminal.
        // Into a file or a pipe, progress writes one plain line per report.
        progressBar = !o.quiet && ::isatty(::fileno(err));
    }

    // Printed even under --quiet, unlike note and progress. The bar is wiped first, so the message
    // does not land at the end of it; the next report draws the bar again.
    void problem(const std::string& text)
    {
        std::lock_guard lock(errMutex);
        clearBar();
        std::fprintf(err, "vyrctl: %s\n", text.c_str());
        std::fflush(err);
    }
    void note(const std::string& text)
    {
        if (o.quiet)
            return;
        // Called without errMutex held, because problem locks it and a std::mutex cannot be locked
        // twice by the same thread.
        problem(text);
    }

    // Progress: a bar redrawn in place on a terminal, plain lines otherwise.
    void progress(std::size_t done, std::size_t total, std::size_t failed, const std::string& line)
    {
        if (o.quiet)
            return;
        std::lock_guard lock(errMutex);
        if (!progressBar) {
            std::fprintf(err, "vyrctl: [%zu/%zu] %s\n", done, total, line.c_str());
            std::fflush(err);
            return;
        }
        constexpr int kWidth = 30;
        // Integer division rounds down, so the bar is full only when done reaches total. With 3 of
        // 12 done, 3 * 30 / 12 gives 7: seven marks and 23 spaces. A total of 0 counts as full,
        // which also avoids dividing by zero.
        const int filled = total ? int(done * kWidth / total) : kWidth;
        // The carriage return draws over the previous bar and no newline follows, so the cursor
        // stays on this line until clearBar wipes it.
        std::fprintf(err, "\r[%s%s] %zu/%zu, %zu failed ", std::string(std::size_t(filled), '#').c_str(),
                     std::string(std::size_t(kWidth - filled), ' ').c_str(), done, total, failed);
        std::fflush(err);
        barShown = true;
    }
    // Called once the workers are joined, so that no late report can draw the bar again under the
    // text that follows.
    void endProgress()
    {
        std::lock_guard lock(errMutex);
        clearBar();
    }

    const Options& o;
    std::FILE* out;
    std::FILE* err;

private:
    // The caller must hold errMutex, which guards barShown and the order of writes to err.
    void clearBar()
    {
        if (barShown) {
            // Goes back to the first column and erases to the end of the line, whatever length the
            // bar had.
            std::fputs("\r\033[K", err);
            barShown = false;
        }
    }
    std::mutex errMutex;
    bool progressBar = false;
    bool barShown = false;
};

// The history: $VYR_HISTORY_DB / $VYR_HISTORY_URL, or --history FILE or URL.
std::unique_ptr<History> openHistory(Context& c)
{
    // The option overrides one part of the default location and leaves the other as it was.
    // Whatever begins with "postgres" is taken as a server URL, so a local file with such a name
    // has to be given as "./postgres.db". An empty option changes nothing.
    HistoryLocation where = History::defaultLocation();
    if (c.o.historyPath.starts_with("postgres"))
        where.serverUrl = c.o.historyPath;
    else if (!c.o.historyPath.empty())
        where.file = c.o.historyPath;
    // The callback holds a reference to the Context, so the History must not outlive it.
    return std::make_unique<History>(where, [&c](const std::string& p) { c.problem(p); });
}

// The inventory kept with the history, for --inventory @history.
constexpr const char* kSharedInventory = "@history";

std::vector<std::string> broadcastsFor(const Options& o)
{
    // Addresses given in the options replace the computed ones entirely; the adapters are then not
    // even read.
    if (!o.broadcasts.empty())
        return o.broadcasts;
    const AdapterList adapters = systemAdapters();
    // A failure to read the adapters looks the same to the caller as a machine without networks:
    // an empty list.
    return adapters ? directedBroadcasts(*adapters) : std::vector<std::string>{};
}

// One line for people, such as "plate: A → B; number: 1 → 2"; empty when nothing changed.
std::string changesText(const std::vector<FieldChange>& changes)
{
    std::string out;
    for (const FieldChange& ch : changes)
        out += (out.empty() ? "" : "; ") + ch.field + ": " + ch.before + " → " + ch.after;
    return out;
}

std::string changesJson(const std::vector<FieldChange>& changes)
{
    // Begins with a comma because the text continues a JSON object that already has members. It is
    // not valid JSON by itself, and an empty list still gives "changes":[].
    std::string out = ",\"changes\":[";
    for (std::size_t i = 0; i < changes.size(); ++i)
        out += std::string(i ? "," : "") + "{\"field\":" + jsonString(changes[i].field) +
               ",\"before\":" + jsonString(changes[i].before) + ",\"after\":" + jsonString(changes[i].after) +
               "}";
    return out + "]";
}

// Has the same leading comma as changesJson, so the two can be joined one after the other. The
// name is written without escaping and must be a plain literal; the items go through jsonString.
std::string listJson(const char* name, const std::vector<std::string>& items)
{
    std::string out = std::string(",\"") + name + "\":[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? "," : "") + jsonString(items[i]);
    return out + "]";
}

// Passwords from --password-file or --ask-password, handed to the library.
bool loadPasswords(Context& c, std::shared_ptr<const PasswordBook>& out)
{
    // With neither option, `out` stays as it was and the call succeeds, so a job without passwords
    // is normal and not an error. When both are given, the file wins and nothing is asked.
    if (c.o.passwordFile.empty() && !c.o.askPassword)
        return true;
    std::string error;
    std::optional<PasswordBook> book;
    if (!c.o.passwordFile.empty()) {
        book = PasswordBook::fromFile(c.o.passwordFile, error);
    } else if (auto typed = promptPassword("Terminal password: ", error)) {
        book.emplace();
        // A typed password becomes the default of the book and so is not tied to one terminal.
        book->setDefault(std::move(*typed));
    }
    if (!book) {
        c.problem(error);
        return false;
    }
    out = std::make_shared<const PasswordBook>(std::move(*book));
    return true;
}

// The targets of a command: addresses and ranges, --all, or the inventory's lines.
bool resolveTargets(Context& c, const DeviceAccess& access, const std::vector<std::string>& texts,
                    const Inventory* inventory, std::vector<std::string>& addresses)
{
    // Sources are tried in a fixed order: typed targets first, then --all, then the inventory.
    // Only the first that applies gives addresses; typed targets with an inventory still leave the
    // inventory in the job, but its lines add no address here.
    std::string error;
    if (!texts.empty()) {
        auto expanded = expandTargets(texts, error);
        if (!expanded) {
            c.problem(error);
            return false;
        }
        addresses = std::move(*expanded);
        return true;
    }
    // A search costs up to its timeout, so it is made only if something depends on it: --all, or
    // at least one inventory line with a MAC. An inventory of plain addresses skips it.
    bool needSearch = c.o.all;
    if (inventory)
        for (const InventoryLine& l : inventory->lines)
            if (!l.mac.empty())
                needSearch = true;
    std::vector<FoundTerminal> found;
    if (needSearch) {
        c.note("searching for terminals...");
        auto result = searchTerminals(access, broadcastsFor(c.o), c.o.timeoutMs, {}, error);
        if (!result) {
            c.problem(error);
            return false;
        }
        found = std::move(*result);
    }
    std::vector<std::string> texts2;
    if (c.o.all) {
        for (const FoundTerminal& f : found)
            texts2.push_back(f.address);
    } else if (inventory) {
        for (const InventoryLine& l : inventory->lines) {
            // An address in the line wins over its MAC, and is used whether or not the terminal
            // answered the search.
            if (!l.address.empty()) {
                texts2.push_back(l.address);
                continue;
            }
            for (const FoundTerminal& f : found)
                if (normalMac(readFieldText(f.record.stLocalEth.szMac)) == l.mac)
                    texts2.push_back(f.address);
            // A MAC nobody answered with stays unmatched and is reported at the end.
        }
    }
    // Addresses from a search or an inventory go through the same expansion as typed ones, so the
    // job gets one form whatever the source.
    auto expanded = expandTargets(texts2, error);
    if (!expanded) {
        c.problem(error);
        return false;
    }
    addresses = std::move(*expanded);
    // An inventory that has lines but matched nothing is let through with an empty address list.
    // runCommand then names each of its lines instead of giving this general message.
    if (addresses.empty() && (!inventory || inventory->lines.empty())) {
        c.problem("no terminal found");
        return false;
    }
    return true;
}

// Runs a job, cancelling on Ctrl-C; the tally.
Summary runJob(Context& c, Job job, const DeviceAccess& access,
               const std::function<void(const TerminalReport&)>& onReport, bool& interrupted)
{
    // Read before the job is moved into Run::start, after which its address list can no longer be
    // relied on.
    const std::size_t total = job.addresses.size();
    std::size_t failed = 0;
    std::atomic<std::size_t> done{0};
    Events events;
    // Captures locals of runJob by reference, so the workers must be finished before this function
    // returns; run->wait() below sees to that.
    events.finished = [&](const TerminalReport& r) {
        if (!succeeded(r.outcome))
            ++failed;
        onReport(r);
        std::string line = r.address + ": " + outcomeText(r.outcome);
        if (!r.detail.empty())
            line += " (" + r.detail + ")";
        c.progress(done + 1, total, failed, line);
        // Counted last, after the row and the progress line are out, because the main thread may
        // leave its loop as soon as done reaches total. That is also why progress is given done +
        // 1: for the first of 5 reports it shows 1/5 while done is still 0. Only the report that
        // completes the count wakes the main thread.
        if (++done == total)
            g_wakeup.notify();
    };
    std::string error;
    // Must come before the start: with no address there would be no report, and so nothing to wake
    // the loop below.
    if (total == 0)
        return {};
    auto run = Run::start(std::move(job), std::move(events), error, access);
    if (!run) {
        c.problem(error);
        Summary s;
        s.total = 1; // reported as bad usage by the caller's check
        return s;
    }
    // Woken by the last report or by Ctrl-C (a stale byte from an earlier
    // job only costs one more look).
    while (done < total) {
        // Looked at before each sleep. A Ctrl-C that arrives between this test and the wait is not
        // lost, because its wake stays pending and ends the wait at once. The exchange clears the
        // flag, so one request cancels once.
        if (g_cancel.exchange(false)) {
            interrupted = true;
            run->cancel();
            c.note("cancelling: the terminals not yet started are left alone");
            // Cancelling does not leave the loop: it still runs until every terminal is counted or
            // the wait fails.
            continue;
        }
        if (!g_wakeup.wait())
            break; // no wake-up: wait() below joins the workers all the same
    }
    // Joins the workers before the bar is wiped and before the locals their callback uses go out
    // of scope.
    Summary s = run->wait();
    c.endProgress();
    return s;
}

// An interruption outranks the tally: a cancelled run gives kExitInterrupted even if each terminal
// that ran succeeded.
int exitFor(const Summary& s, bool interrupted)
{
    if (interrupted)
        return kExitInterrupted;
    return s.allSucceeded() ? kExitOk : kExitSomeFailed;
}

void reportUnmatched(Context& c, const Summary& s)
{
    // Each line is named by its number in the inventory and by its address, or by its MAC when it
    // has no address.
    for (const InventoryLine& l : s.unmatched)
        c.problem("inventory line " + std::to_string(l.lineNumber) + " (" +
                  (l.address.empty() ? l.mac : l.address) +
                  ") names no terminal that answered; nothing was guessed");
}

// ---- commands ----

std::string lockedText(int locked)
{
    // A negative value means the state is not known and gives an empty cell rather than a "no".
    return locked < 0 ? "" : locked ? "yes" : "no";
}

int cmdSearch(Context& c, const DeviceAccess& access)
{
    RowWriter rows(c.out, c.o.format,
                   {{"address", 15},
                    {"number", 6},
                    {"device_no", 12},
                    {"plate", 12},
                    {"mac", 17},
                    {"identity", 32},
                    {"locked", 6}});
    std::string error;
    const auto broadcasts = broadcastsFor(c.o);
    if (broadcasts.empty())
        c.note("no local network with an IPv4 address: nothing to search");
    // Rows are written from the callback as terminals are found, so a search that fails later has
    // already printed those. Finding none is still a success; only a failed search changes the
    // exit status.
    const auto found = searchTerminals(
        access, broadcasts, c.o.timeoutMs,
        [&](const FoundTerminal& f) {
            rows.write({f.address, std::to_string(f.record.iNo), readFieldText(f.record.stBase.szDeviceNo),
                        readFieldText(f.record.stBase.szLicensePlate),
                        readFieldText(f.record.stLocalEth.szMac), f.identity, lockedText(f.locked)});
        },
        error);
    if (!found) {
        c.problem(error);
        return kExitNoLibrary;
    }
    c.note(std::to_string(found->size()) + " terminal" + (found->size() == 1 ? "" : "s") + " found");
    return kExitOk;
}

int cmdShow(Context& c, const DeviceAccess& access, Job job)
{
    job.action = Action::Query;
    // One column per field; the names are the same for every record.
    std::unique_ptr<RowWriter> csv;
    if (c.o.format == Format::Csv) {
        std::vector<Column> cols{{"address"}, {"identity"}};
        // The header is needed before any terminal has answered, so the names are taken from an
        // empty record. The rows below must keep this order: address, identity, then the fields as
        // recordFields lists them.
        for (const auto& f : recordFields(DevInfo{}, false))
            cols.push_back({f.first});
        csv = std::make_unique<RowWriter>(c.out, Format::Csv, cols);
    }
    bool interrupted = false;
    const Summary s = runJob(
        c, std::move(job), access,
        [&](const TerminalReport& r) {
            // A terminal without a record gets a line only in JSON. Tables and CSV hold answered
            // records alone, and the failure shows in the progress line and the exit status.
            if (!r.record || r.outcome != Outcome::Answered) {
                if (c.o.format == Format::Json)
                    std::fprintf(c.out, "{\"address\":%s,\"outcome\":%s,\"detail\":%s}\n",
                                 jsonString(r.address).c_str(), jsonString(outcomeText(r.outcome)).c_str(),
                                 jsonString(r.detail).c_str());
                return;
            }
            const auto fields = recordFields(*r.record, c.o.showSecrets);
            switch (c.o.format) {
            case Format::Table:
                std::fprintf(c.out, "%s  identity %s  number %d%s\n", r.address.c_str(), r.identity.c_str(),
                             r.number, r.locked == 1 ? "  locked" : "");
                for (const auto& [name, value] : fields)
                    std::fprintf(c.out, "  %-22s %s\n", name.c_str(), value.c_str());
                break;
            case Format::Csv: {
                std::vector<std::string> values{r.address, r.identity};
                for (const auto& f : fields)
                    values.push_back(f.second);
                csv->write(values);
                break;
            }
            case Format::Json: {
                std::string line = "{\"address\":" + jsonString(r.address) +
                                   ",\"identity\":" + jsonString(r.identity) +
                                   ",\"outcome\":" + jsonString(outcomeText(r.outcome)) + ",\"fields\":{";
                for (std::size_t i = 0; i < fields.size(); ++i)
                    line += (i ? "," : "") + jsonString(fields[i].first) + ":" + jsonString(fields[i].second);
                std::fprintf(c.out, "%s}}\n", line.c_str());
                break;
            }
            }
            // Flushed after each terminal, so a reader at the other end of a pipe gets each record
            // when it arrives and not at the end of the job.
            std::fflush(c.out);
        },
        interrupted);
    reportUnmatched(c, s);
    return exitFor(s, interrupted);
}

int cmdExport(Context& c, const DeviceAccess& access, Job job)
{
    job.action = Action::Query;
    std::optional<DevInfo> record;
    std::string failure;
    bool interrupted = false;
    const Summary s = runJob(
        c, std::move(job), access,
        [&](const TerminalReport& r) {
            // One record and one failure text are enough because runCommand lets export through
            // with a single address only.
            if (r.outcome == Outcome::Answered)
                record = r.record;
            else
                failure = r.address + ": " + outcomeText(r.outcome);
        },
        interrupted);
    if (!record) {
        c.problem(failure.empty() ? "no record" : failure);
        // Without a record the status must not be success, even if the tally says so: kExitOk
        // becomes kExitSomeFailed, while an interruption keeps its own status.
        return exitFor(s, interrupted) == kExitOk ? kExitSomeFailed : exitFor(s, interrupted);
    }
    // Owner-only: the document holds the Wi-Fi and dial-up passwords.
    const paramfile::SaveResult saved = saveExport(*record, c.o.output);
    if (!saved.ok) {
        c.problem("cannot write " + c.o.output + ": " + saved.error);
        return kExitUsage;
    }
    c.note("wrote " + c.o.output);
    return kExitOk;
}

// Serves apply, send, sync-time and reset, which differ only in the last column and in the extra
// JSON. The action is set by runCommand beforehand.
int cmdApplyLike(Context& c, const DeviceAccess& access, Job job)
{
    std::vector<Column> columns{
        {"address", 15}, {"identity", 32}, {"device_no", 10}, {"outcome", 20}, {"detail", 20}};
    // In JSON the changes are a list of objects, added after the row.
    const bool changesColumn = c.o.format != Format::Json || job.action == Action::Send;
    // The column is dropped only for JSON output of commands other than send. For send it holds
    // the reply; for a dry run its heading says that nothing was written.
    if (changesColumn)
        columns.push_back({job.action == Action::Send ? "reply"
                           : c.o.dryRun               ? "would change"
                                                      : "changes",
                           0});
    RowWriter rows(c.out, c.o.format, columns);
    bool interrupted = false;
    // Both flags are taken before the job is moved into runJob, because the callback runs after
    // the move and cannot ask the job any more.
    const bool isApply = job.action == Action::Apply;
    const bool isSend = job.action == Action::Send;
    const Summary s = runJob(
        c, std::move(job), access,
        [&](const TerminalReport& r) {
            std::string extra; // JSON only
            if (isApply && c.o.format == Format::Json)
                extra = changesJson(r.changes) + listJson("sent", r.sent);
            if (isSend && c.o.format == Format::Table) {
                // The reply as it came, after the row.
                rows.write({r.address, r.identity, r.deviceNo, outcomeText(r.outcome), r.detail, ""});
                if (!r.reply.empty())
                    std::fprintf(c.out, "%s\n", r.reply.c_str());
                std::fflush(c.out);
                return;
            }
            std::vector<std::string> values{r.address, r.identity, r.deviceNo, outcomeText(r.outcome),
                                            r.detail};
            // Must follow the same condition as the header, or the values would no longer line up
            // with the columns.
            if (changesColumn)
                values.push_back(isApply ? changesText(r.changes) : r.reply);
            rows.write(values, extra);
        },
        interrupted);
    reportUnmatched(c, s);
    // An inventory line that matched no terminal fails the command even when each terminal reached
    // succeeded. An interruption is left to exitFor, so that its status wins.
    if (!interrupted && !s.unmatched.empty())
        return kExitSomeFailed;
    return exitFor(s, interrupted);
}

int cmdHistory(Context& c)
{
    auto history = openHistory(c);
    std::string error;
    // Migration is a command of its own: it returns before anything is read, and the filters play
    // no part in it.
    if (c.o.migrate) {
        if (!history->migrateServer(error)) {
            c.problem("the history server's schema was not changed: " + error);
            return kExitSomeFailed;
        }
        c.note("the history on the server is at schema " + std::to_string(kHistorySchemaVersion));
        return kExitOk;
    }
    HistoryQuery q;
    if (!c.o.positional.empty())
        q.target = c.o.positional[0];
    q.since = c.o.since;
    q.workstation = c.o.workstation;
    q.outcome = c.o.outcome;
    // With --last the newest entry of each terminal is chosen first and the filters are applied to
    // those. Filtering first would bring up older commands: a terminal that failed yesterday and
    // succeeded today must not appear when failures are asked for.
    auto entries = c.o.last ? history->latestPerTerminal(error) : history->read(q, error);
    if (!entries) {
        c.problem(error);
        return kExitSomeFailed;
    }
    if (c.o.last) // the terminals whose last command matches
        std::erase_if(*entries, [&q](const HistoryEntry& e) { return !matchesQuery(e, q); });
    const bool withServer = history->hasServer();
    RowWriter rows(c.out, c.o.format,
                   {{"at", 24},
                    {"address", 15},
                    {"identity", 32},
                    {"device_no", 10},
                    {"command", 9},
                    {"outcome", 20},
                    {"origin", 6},
                    {"workstation", 12},
                    {"user", 8},
                    {"shared", 6},
                    {"fields", 0}});
    std::size_t waiting = 0;
    for (const HistoryEntry& e : *entries) {
        std::string fields;
        for (const auto& [k, v] : e.fields)
            fields += (fields.empty() ? "" : "; ") + k + "=" + v;
        // Without a server nothing is shared, nor waits to be.
        const std::string shared = !withServer ? "" : e.shared ? "yes" : "no";
        // Adds 1 for an entry the server does not have yet and 0 otherwise; with no server the
        // count stays 0 and the note below is not printed.
        waiting += withServer && !e.shared;
        rows.write({e.at, e.address, e.identity, e.deviceNo, e.command, e.outcome, e.origin, e.workstation,
                    e.user, shared, fields},
                   ",\"sent\":" + fieldsToJson(e.fields));
    }
    if (waiting)
        c.note(std::to_string(waiting) + " of these record" + (waiting == 1 ? " is" : "s are") +
               " not yet shared (shared: no): kept on this workstation, sent when the server answers");
    return kExitOk;
}

// The inventory kept with the history: in from today's CSV, out as the same CSV.
int cmdInventory(Context& c)
{
    auto history = openHistory(c);
    std::string error;
    // Any first word other than "import" is treated as an export. Import also needs the file name
    // in the second place, so the option parser has to make sure both are there.
    if (c.o.positional[0] == "import") {
        // The file is read and parsed completely before the history is touched, so a CSV that
        // cannot be read leaves the kept inventory as it was.
        const auto inventory = loadInventory(c.o.positional[1], error);
        if (!inventory) {
            c.problem(error);
            return kExitUsage;
        }
        if (!history->replaceInventory(*inventory, error)) {
            c.problem("the inventory was not changed: " + error);
            return kExitSomeFailed;
        }
        c.note(std::to_string(inventory->lines.size()) + " inventory line" +
               (inventory->lines.size() == 1 ? "" : "s") + " kept in the history");
        return kExitOk;
    }
    const auto inventory = history->inventory(error);
    if (!inventory) {
        c.problem("the inventory cannot be read: " + error);
        return kExitSomeFailed;
    }
    const std::string text = inventoryToCsv(*inventory);
    if (c.o.output.empty()) {
        std::fputs(text.c_str(), c.out);
        return kExitOk;
    }
    if (const paramfile::SaveResult saved = paramfile::saveConfigFile(text, c.o.output); !saved.ok) {
        c.problem("cannot write " + c.o.output + ": " + saved.error);
        return kExitUsage;
    }
    return kExitOk;
}

// One secret from a file (its only line, or its "*=" line) or typed without echo.
std::optional<std::string> readSecret(Context& c, const std::string& file, bool ask, const std::string& prompt)
{
    // The file wins over the prompt. With neither, the result is nullopt and nothing is printed,
    // so a caller must check its options to tell "not asked for" from "failed".
    std::string error;
    std::optional<std::string> secret;
    if (!file.empty()) {
        if (auto book = PasswordBook::fromFile(file, error))
            secret = book->forReference(std::string());
        // A file that was read but has no such line leaves the error empty, so the message is made
        // here.
        if (!secret && error.empty())
            error = file + ": no line for every terminal";
    } else if (ask) {
        secret = promptPassword(prompt, error);
    }
    if (!secret && (!file.empty() || ask))
        c.problem(error);
    return secret;
}

// Sets, changes or removes one terminal's own password. An open terminal's
// first password goes in a session opened with its setup code (the label on
// the unit), so a host in between learns nothing; under the open key only
// with --open-key, for a terminal of an earlier version that has none.
int cmdSetPassword(Context& c, const DeviceAccess& access)
{
    // Works in a fixed order: check the address, collect the secrets, query the terminal, choose
    // the setup code, then set the password. Nothing is sent to the terminal until each secret
    // that was asked for is at hand.
    std::string error;
    const auto one = expandTarget(c.o.positional[0], error);
    if (!one || one->size() != 1) {
        c.problem(one ? "set-password works on one address" : error);
        return kExitUsage;
    }
    const std::string address = one->front();
    const auto wipeAll = [](std::optional<std::string>& s) {
        if (s)
            wipe(*s);
    };
    std::optional<std::string> current = readSecret(c, c.o.passwordFile, c.o.askPassword, "Current password: ");
    std::optional<std::string> next =
        readSecret(c, c.o.newPasswordFile, c.o.askNewPassword, "New terminal password: ");
    std::optional<std::string> code = readSecret(c, c.o.setupCodeFile, c.o.askSetupCode, "Setup code: ");
    // The common way out, for success too: it wipes the three secrets and passes a null setup code
    // for this address to the library. A new return after the secrets are read must go through it.
    const auto fail = [&](int status) {
        wipeAll(current);
        wipeAll(next);
        wipeAll(code);
        if (access.calls.setSetupCode)
            access.calls.setSetupCode(address.c_str(), nullptr);
        return status;
    };
    // A secret that was asked for but not obtained stops the command, and a new password is
    // required unless one is being removed. readSecret has already printed why a requested one
    // failed.
    if (((!c.o.passwordFile.empty() || c.o.askPassword) && !current) || (!c.o.remove && !next) ||
        ((!c.o.setupCodeFile.empty() || c.o.askSetupCode) && !code))
        return fail(kExitUsage);
    if (c.o.askNewPassword) {
        // Typed without echo, a slip would go unnoticed and lock the terminal with an unknown
        // password, so it is typed twice. A password from a file is not asked for again.
        auto again = promptPassword("New terminal password again: ", error);
        const bool same = again && *again == *next;
        wipeAll(again);
        if (!same) {
            c.problem("the two new passwords differ");
            return fail(kExitUsage);
        }
    }
    if (current)
        access.setPassword(address.c_str(), current->c_str());
    DevInfo info{};
    // The query must come before the calls below: it fills in the terminal's number, by which
    // isLocked and setAdminPassword address it, and the library refuses a terminal that no search
    // or query has found.
    if (const int q = access.calls.searchDeviceByIp(address.c_str(), &info); q != KORV_OK) {
        c.problem(address + ": " + resultText(q));
        return fail(kExitSomeFailed);
    }
    // Only a definite 1 counts as locked. An unknown state is treated as open, so a setup code or
    // --open-key is then required.
    const bool locked = access.isLocked(info.iNo) == 1;
    if (!locked && !c.o.remove) {
        // A setup code takes precedence over --open-key, which counts only when no code was given.
        // Locked terminals and removals skip this step.
        if (code)
            access.calls.setSetupCode(address.c_str(), code->c_str());
        else if (c.o.openKey)
            access.calls.setSetupCode(address.c_str(), KORV_NO_SETUP_CODE);
        else {
            c.problem(address + " is open: its first password needs the setup code printed on the terminal "
                                "(--setup-code-file FILE or --ask-setup-code)");
            return fail(kExitUsage);
        }
    }
    // A null password asks for the removal; in that case `next` may be empty and must not be read.
    const int result = access.calls.setAdminPassword(info.iNo, c.o.remove ? nullptr : next->c_str());
    if (result != KORV_OK) {
        std::string text = address + ": " + resultText(result);
        if (result == KORV_ERR_NO_SETUP_CODE)
            text += ". Without a setup code a host between this computer and the terminal can read the first "
                    "password; only if you accept that, run again with --open-key";
        if (result == KORV_ERR_WRONG_PASSWORD || result == KORV_ERR_TRY_LATER)
            text += " (this answer cannot be authenticated)";
        c.problem(text);
        return fail(kExitSomeFailed);
    }
    // `locked` is the state before the change, so it tells a changed password from a first one.
    std::fprintf(c.out, "%s: %s\n", address.c_str(),
                 c.o.remove ? "open now, no password" : locked ? "password changed" : "locked now");
    // Called for its clean-up only; the status it returns is not used.
    fail(kExitOk);
    return kExitOk;
}

} // namespace

void requestCancel()
{
    // The flag is set before the wake. The other way round, runJob could take the wake, find no
    // flag and go back to sleep with the request unseen. This runs in the SIGINT handler, so keep
    // it to what is allowed there.
    g_cancel = true;
    g_wakeup.notify();
}

int runCommand(const Options& o, std::FILE* out, std::FILE* err)
{
    Context c(o, out, err);
    // These two come before the library is started, so they also work where it cannot start.
    if (o.command == "history")
        return cmdHistory(c);
    if (o.command == "inventory")
        return cmdInventory(c);

    const DeviceAccess access = realDeviceAccess();
    if (const int started = startLibrary(access); started != KORV_OK) {
        c.problem("the device library cannot start: " + resultText(started));
        return kExitNoLibrary;
    }
    if (o.command == "search")
        return cmdSearch(c, access);
    if (o.command == "set-password")
        return cmdSetPassword(c, access);

    Job job;
    job.parallel = o.parallel;
    job.attempts = o.attempts;
    job.origin = "vyrctl";
    std::string error;

    // Shared with the job, which holds it while it runs; resolveTargets only borrows the raw
    // pointer.
    std::shared_ptr<const Inventory> inventory;
    if (!o.inventory.empty()) {
        auto inv = o.inventory == kSharedInventory ? openHistory(c)->inventory(error)
                                                   : loadInventory(o.inventory, error);
        if (!inv) {
            c.problem(error);
            return kExitUsage;
        }
        inventory = std::make_shared<const Inventory>(std::move(*inv));
    }
    job.inventory = inventory;

    std::vector<std::string> targetTexts = o.positional;
    std::shared_ptr<const ParamSet> params;
    IdentityFields takeIdentity;
    if (o.command == "apply") {
        auto set = ParamSet::fromFile(o.positional[0], error);
        if (!set) {
            c.problem(error);
            return kExitUsage;
        }
        params = std::make_shared<const ParamSet>(std::move(*set));
        // The first word was the parameter file, so what remains are the targets. If nothing
        // remains, resolveTargets falls back to --all or the inventory.
        targetTexts.erase(targetTexts.begin());
        // Without --sections the job keeps its default selection.
        if (o.sections) {
            auto list = parseSectionList(*o.sections, error);
            if (!list) {
                c.problem("--sections: '" + error +
                          "' is none of base, cms, eth, netmode, wifi, mobile, osd");
                return kExitUsage;
            }
            job.sections = *list;
        }
        if (o.takeIdentity) {
            auto fields = parseIdentityList(*o.takeIdentity, error);
            if (!fields) {
                c.problem("--take-identity: '" + error + "' is none of address, mac, device-no, plate");
                return kExitUsage;
            }
            takeIdentity = *fields;
        }
    } else if (o.command == "send") {
        job.customText = o.positional[1];
        // For send the words are the target and then the text, so only the first is kept as a
        // target.
        targetTexts.resize(1);
    }
    // Checked before passwords are asked for and before a search, so a range fails at once. A
    // first word must be present, which the option parser has to ensure.
    if (o.command == "export" || o.command == "send") {
        auto one = expandTarget(targetTexts[0], error);
        if (!one || one->size() != 1) {
            c.problem(one ? o.command + " works on one address" : error);
            return kExitUsage;
        }
    }
    if (!loadPasswords(c, job.passwords))
        return kExitUsage;
    if (!resolveTargets(c, access, targetTexts, inventory.get(), job.addresses))
        return o.all ? kExitSomeFailed : kExitUsage;

    // Owned here while the job has only a raw pointer, so it must live until the command function
    // has returned. Commands that change nothing on a terminal, namely show, export and a dry run
    // of apply, are not recorded.
    std::unique_ptr<History> history;
    if (o.command != "show" && o.command != "export" && !(o.command == "apply" && o.dryRun)) {
        history = openHistory(c);
        job.history = history.get();
    }

    // Show and export are not listed because their functions set the Query action themselves.
    if (o.command == "apply") {
        job.action = Action::Apply;
        job.params = params;
        job.dryRun = o.dryRun;
        job.takeIdentity = takeIdentity;
    } else if (o.command == "sync-time") {
        job.action = Action::SyncTime;
    } else if (o.command == "reset") {
        job.action = Action::Reset;
    } else if (o.command == "send") {
        job.action = Action::Send;
    }
    // An empty list is not checked here; the next block handles it with a message that names the
    // inventory lines.
    if (!job.addresses.empty())
        if (std::string why = checkJob(job); !why.empty()) {
            c.problem(why);
            return kExitUsage;
        }
    // Reached when an inventory has lines but none gave an address. No job runs, so the summary is
    // built by hand with each line as unmatched.
    if (job.addresses.empty()) {
        Summary s;
        if (inventory)
            s.unmatched = inventory->lines;
        reportUnmatched(c, s);
        return kExitSomeFailed;
    }
    if (o.command == "show")
        return cmdShow(c, access, std::move(job));
    if (o.command == "export")
        return cmdExport(c, access, std::move(job));
    return cmdApplyLike(c, access, std::move(job));
}

} // namespace vyr::cli
