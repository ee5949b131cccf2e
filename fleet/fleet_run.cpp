/*
 * Carries out one job over many terminals with a pool of worker threads, and searches the network
 * for terminals. Run::start checks the job and starts the threads; a worker takes the next
 * address, runs work on it and passes the report to emitFinished. Events and totals share
 * eventMutex_, while command records go through keep to a writer thread under historyMutex_. wait
 * joins the workers before it stops the writer, because a worker may be blocked until the writer
 * has caught up. searchTerminals stands apart: it collects answers through a callback for a fixed
 * time.
 */
#include "fleet_run.h"

#include "command_records.h"
#include "field_text.h"
#include "terminal_values.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <optional>

namespace vyr::fleet {

namespace {

// The history writer lets outcomes gather this long, or until this many
// records wait, before it writes them: each transaction rewrites the pages it
// touches (the table's and each index's), so a few large ones cost far less
// than many small ones. Nobody waits on it meanwhile; at the end of the run
// it writes at once (waitUntilKept).
constexpr auto kHistoryGather = std::chrono::milliseconds(100);
constexpr std::size_t kHistoryGroup = 600;

// Meant for failures: KORV_OK is not listed and would end as Failed, like KORV_ERR_IMPOSTOR or
// KORV_ERR_TRY_LATER. The exact reason is not lost, since callers put resultText in the report's
// detail.
Outcome outcomeOfResult(int result)
{
    switch (result) {
    case KORV_ERR_NO_ANSWER:
        return Outcome::NoAnswer;
    case KORV_ERR_REJECTED:
    case KORV_ERR_NOT_UNDERSTOOD:
    case KORV_ERR_WRONG_TERMINAL:
    case KORV_ERR_ANSWER_TOO_LARGE:
        return Outcome::Refused;
    case KORV_ERR_PASSWORD_NEEDED:
        return Outcome::PasswordNeeded;
    case KORV_ERR_WRONG_PASSWORD:
        return Outcome::WrongPassword;
    default:
        return Outcome::Failed;
    }
}

std::string joinNames(const std::vector<FieldChange>& changes)
{
    std::string out;
    // The separator goes in once out holds text, so two changes a and b give "a, b" and an empty
    // list gives an empty text.
    for (const FieldChange& c : changes)
        out += (out.empty() ? "" : ", ") + c.field;
    return out;
}

// What a command record is named in the history and in the reports.
const char* actionCommand(Action a)
{
    switch (a) {
    case Action::SyncTime:
        return "sync-time";
    case Action::Reset:
        return "reset";
    case Action::Send:
        return "custom";
    // Query sends no command, and Apply records its commands under their section names.
    default:
        return "";
    }
}

} // namespace

const char* outcomeText(Outcome o)
{
    switch (o) {
    case Outcome::Verified:
        return "applied and verified";
    case Outcome::Unchanged:
        return "already as asked";
    case Outcome::WouldChange:
        return "would change";
    case Outcome::Answered:
        return "answered";
    case Outcome::Done:
        return "done";
    case Outcome::NoAnswer:
        return "no answer";
    case Outcome::Refused:
        return "refused";
    case Outcome::PasswordNeeded:
        return "password needed";
    case Outcome::WrongPassword:
        return "wrong password";
    case Outcome::Differs:
        return "differs after apply";
    case Outcome::NotInInventory:
        return "not in the inventory";
    case Outcome::BadValue:
        return "bad value";
    case Outcome::Cancelled:
        return "cancelled";
    case Outcome::Failed:
        return "failed";
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point at
    // an outcome without a text.
    return "?";
}

// Unchanged and WouldChange count as success although nothing was sent. Differs does not: the
// commands were taken, but the read-back disagrees.
bool succeeded(Outcome o)
{
    return o == Outcome::Verified || o == Outcome::Unchanged || o == Outcome::WouldChange ||
           o == Outcome::Answered || o == Outcome::Done;
}

// Stars out quoted password values so that a custom request can be kept in the history. The search
// runs on a lowercase copy, so WifiPasswd="abc" is found and becomes WifiPasswd="***". Stars
// replace characters one for one in both copies, which keeps a position in one valid in the other.
std::string maskedRequestText(std::string_view text)
{
    std::string out(text);
    std::string lowered(text);
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* key : {"passwd", "password", "pwd"}) {
        std::size_t at = 0;
        while ((at = lowered.find(key, at)) != std::string::npos) {
            // The attribute's value: after the name's remaining letters, '=' and a quote.
            std::size_t i = at + std::strlen(key);
            // The key may be the start of a longer name: pwd2="x" is masked too.
            while (i < lowered.size() &&
                   (std::isalnum(static_cast<unsigned char>(lowered[i])) || lowered[i] == '_'))
                ++i;
            while (i < lowered.size() && lowered[i] == ' ')
                ++i;
            if (i < lowered.size() && lowered[i] == '=') {
                ++i;
                while (i < lowered.size() && lowered[i] == ' ')
                    ++i;
                if (i < lowered.size() && (lowered[i] == '"' || lowered[i] == '\'')) {
                    const char quote = lowered[i];
                    const std::size_t end = lowered.find(quote, i + 1);
                    // A value whose quote is never closed is masked to the end of the text.
                    const std::size_t stop = end == std::string::npos ? lowered.size() : end;
                    out.replace(i + 1, stop - i - 1, std::string(stop - i - 1, '*'));
                    lowered.replace(i + 1, stop - i - 1, std::string(stop - i - 1, '*'));
                }
            }
            // i is already past the key, so each round moves forward. After a masking it stands on
            // the opening quote, and the stars that follow cannot match a key.
            at = i > at ? i : at + 1;
        }
    }
    return out;
}

// Returns the first reason the job cannot run, or an empty text when it can. The limits on
// terminals and attempts hold for every action; the document and identity rules concern Apply
// alone.
std::string checkJob(const Job& job)
{
    if (job.addresses.empty())
        return "no terminals to work on";
    if (job.parallel < 1 || job.parallel > 256)
        return "the number of terminals at once must be from 1 to 256";
    if (job.attempts < 1 || job.attempts > 20)
        return "the number of attempts must be from 1 to 20";
    if (job.action == Action::Apply) {
        if (!job.params)
            return "no parameter document to apply";
        // The overlap of what the document holds and what was asked for: a document with Base and
        // Wifi and a job for Wifi and Osd leaves Wifi. work forms the same overlap again.
        const SectionSet sending = job.params->sections() & job.sections;
        if (sending.empty())
            return "the document holds none of the sections asked for";
        if (job.takeIdentity.any()) {
            if (job.addresses.size() != 1)
                return "another terminal's identity (" + identityListText(job.takeIdentity) +
                       ") is given to one terminal only, never to " + std::to_string(job.addresses.size());
            // When the base section is sent, work overwrites both fields from the inventory line,
            // so the wish to take them from the document would be lost.
            if (job.inventory && (job.takeIdentity.deviceNo || job.takeIdentity.plate))
                return "the device number and plate come either from the inventory or from the document, "
                       "not both";
        }
    }
    return {};
}

Run::Run(Job job, Events events, DeviceAccess access)
    : job_(std::move(job)), events_(std::move(events)), access_(std::move(access))
{
}

// Returns null with error filled when checkJob objects. Otherwise error is empty and the run is
// already under way when the caller gets it.
std::unique_ptr<Run> Run::start(Job job, Events events, std::string& error, DeviceAccess access)
{
    error = checkJob(job);
    if (!error.empty())
        return nullptr;
    std::unique_ptr<Run> run(new Run(std::move(job), std::move(events), std::move(access)));
    // The counters and the inventory marks must be in place before the first thread starts, since
    // a worker may finish a terminal at once.
    run->remaining_ = run->job_.addresses.size();
    run->summary_.total = run->job_.addresses.size();
    if (run->job_.inventory)
        run->inventoryMatched_.assign(run->job_.inventory->lines.size(), 0);
    if (run->job_.history)
        run->historyWriter_ = std::thread(&Run::historyLoop, run.get());
    // No more threads than terminals: 16 at once over 3 addresses starts 3.
    const std::size_t threads = std::min<std::size_t>(run->job_.parallel, run->job_.addresses.size());
    for (std::size_t i = 0; i < threads; ++i)
        run->workers_.emplace_back(&Run::workerLoop, run.get());
    return run;
}

// The threads hold a plain pointer to this object, so they must end before it does. Cancelling
// first keeps the join down to the work in hand.
Run::~Run()
{
    cancel();
    wait();
}

// Sets a flag and returns at once; a library call in progress is not interrupted. Terminals not
// yet started still get a report, as Cancelled.
void Run::cancel()
{
    cancelled_ = true;
}

// The first call joins the threads and completes the summary; later calls return the same one. It
// must not be called from an event handler, because a worker would then join itself.
Summary Run::wait()
{
    if (!joined_) {
        for (std::thread& t : workers_)
            t.join();
        // With the workers gone no new entries can come, and the writer empties its queue before
        // it obeys the stop.
        if (historyWriter_.joinable()) {
            {
                std::lock_guard lock(historyMutex_);
                historyStop_ = true;
            }
            historyWake_.notify_one();
            historyWriter_.join();
        }
        joined_ = true;
        // A line is marked once its terminal has answered, so a line whose terminal stayed silent
        // is listed along with lines that fit no address.
        if (job_.inventory)
            for (std::size_t i = 0; i < inventoryMatched_.size(); ++i)
                if (!inventoryMatched_[i])
                    summary_.unmatched.push_back(job_.inventory->lines[i]);
    }
    return summary_;
}

void Run::emitProgress(const Progress& p)
{
    // Without a handler the workers do not queue for the lock nine times a terminal.
    if (!events_.progress)
        return;
    // The same lock as in emitFinished: handlers do not overlap, and a slow one holds up the
    // workers.
    std::lock_guard lock(eventMutex_);
    events_.progress(p);
}

// The totals are raised before the handler runs, so they already include the report it receives.
void Run::emitFinished(const TerminalReport& r)
{
    std::lock_guard lock(eventMutex_);
    ++summary_.byOutcome[r.outcome];
    if (succeeded(r.outcome))
        ++summary_.succeeded;
    if (events_.finished)
        events_.finished(r);
}

// Queues one terminal's entries under a single lock, so they stay together and in order even while
// other workers add theirs.
void Run::keep(std::vector<HistoryEntry> entries)
{
    if (!job_.history || entries.empty())
        return;
    {
        std::lock_guard lock(historyMutex_);
        historyPending_.insert(historyPending_.end(), std::make_move_iterator(entries.begin()),
                               std::make_move_iterator(entries.end()));
    }
    historyWake_.notify_one();
}

void Run::waitUntilKept()
{
    if (!job_.history)
        return;
    std::unique_lock lock(historyMutex_);
    // The flag stays set, so from the first call on the writer no longer waits to gather more.
    historyFlush_ = true;
    historyWake_.notify_one();
    // Both conditions are needed: the writer empties the queue before it writes, so an empty queue
    // alone does not mean the entries are stored.
    historyIdle_.wait(lock, [&] { return historyPending_.empty() && !historyWriting_; });
}

// The first wait sleeps until there is work or a stop; the second gives further entries time to
// join the batch. If 40 entries arrive within the 100 ms they make one transaction, while the
// 600th entry starts the write early.
void Run::historyLoop()
{
    std::unique_lock lock(historyMutex_);
    for (;;) {
        historyWake_.wait(lock, [&] { return historyStop_ || !historyPending_.empty(); });
        // A stop with entries still waiting does not return here: they are written first, and the
        // next round ends the thread.
        if (historyPending_.empty())
            return; // stopped, nothing left
        historyWake_.wait_for(lock, kHistoryGather, [&] {
            return historyStop_ || historyFlush_ || historyPending_.size() >= kHistoryGroup;
        });
        // Everything that came meanwhile: one transaction.
        std::vector<HistoryEntry> batch;
        batch.swap(historyPending_);
        historyWriting_ = true;
        // Unlocked during the write so that workers can go on queueing; historyWriting_ shows
        // meanwhile that a batch is on its way.
        lock.unlock();
        job_.history->record(std::move(batch));
        lock.lock();
        historyWriting_ = false;
        // If entries came during the write, the waiting workers sleep on until a later batch has
        // emptied the queue.
        if (historyPending_.empty())
            historyIdle_.notify_all();
    }
}

void Run::workerLoop()
{
    for (;;) {
        // The atomic step gives each index to one worker. With 3 terminals the results 0, 1 and 2
        // are work, and 3 or more sends the worker home.
        const std::size_t i = next_.fetch_add(1);
        if (i >= job_.addresses.size())
            return;
        TerminalReport report;
        // An exception that left the thread function would end the program. As a Failed report it
        // costs this terminal alone, and the totals still add up.
        try {
            report = work(i);
        } catch (const std::exception& e) {
            report.index = i;
            report.address = job_.addresses[i];
            report.outcome = Outcome::Failed;
            report.detail = e.what();
        }
        // A worker with no terminal left to start waits until the history
        // holds everything before its last report: once every report is
        // out, every outcome is kept.
        if (next_.load() >= job_.addresses.size())
            waitUntilKept();
        emitFinished(report);
        // Lowered after the handler has returned, so zero means that all reports have been
        // delivered.
        --remaining_;
    }
}

// Takes one terminal through the job's action. r gathers what is known so far and the exits go
// through finish, so a refused or cancelled terminal still reports its record and the commands
// sent up to then.
TerminalReport Run::work(std::size_t index)
{
    TerminalReport r;
    r.index = index;
    r.address = job_.addresses[index];
    const std::string& address = r.address;
    const auto finish = [&](Outcome o, std::string detail = {}) {
        r.outcome = o;
        r.detail = std::move(detail);
        return r;
    };
    if (cancelled_)
        return finish(Outcome::Cancelled);

    // The MAC is not known before the terminal answers, so this first look goes by address. It
    // lets the line's password reach the library ahead of the first query.
    const InventoryLine* line = job_.inventory ? job_.inventory->find(address, "") : nullptr;
    bool passwordHanded = job_.passwordsGiven.count(address) != 0;
    const auto handPassword = [&](const InventoryLine* l) {
        if (!job_.passwords || !access_.setPassword)
            return;
        if (auto pw = job_.passwords->forReference(l ? l->passwordRef : std::string())) {
            // The second half keeps an earlier success: a later password that fails to register
            // must not turn the flag back to false.
            passwordHanded = access_.setPassword(address.c_str(), pw->c_str()) == KORV_OK || passwordHanded;
            wipe(*pw);
        }
    };
    handPassword(line);

    // The record, asked again while the terminal stays silent. Asked at least
    // once even after Cancel: a command already sent is still read back, so
    // its outcome and its history say what the terminal holds.
    const auto query = [&](DevInfo& info) -> int {
        int result = KORV_ERR_NO_ANSWER;
        // Silence alone is asked again; another result, good or bad, ends the loop. With 3
        // attempts and an answer on the second, the library is called twice.
        for (unsigned a = 0; a < job_.attempts && (a == 0 || !cancelled_); ++a) {
            result = access_.calls.searchDeviceByIp(address.c_str(), &info);
            if (result != KORV_ERR_NO_ANSWER)
                break;
        }
        return result;
    };

    emitProgress({index, address, Stage::Querying, {}});
    DevInfo info{};
    // Silence after Cancel is reported as Cancelled, since attempts may have been skipped. A
    // definite refusal keeps its own outcome.
    if (const int q = query(info); q != KORV_OK)
        return finish(cancelled_ && q == KORV_ERR_NO_ANSWER ? Outcome::Cancelled : outcomeOfResult(q),
                      resultText(q));
    r.record = info;
    r.number = info.iNo;
    r.deviceNo = readFieldText(info.stBase.szDeviceNo);
    r.plate = readFieldText(info.stBase.szLicensePlate);
    r.mac = readFieldText(info.stLocalEth.szMac);
    if (access_.identity) {
        // Room for 32 characters and the closing zero.
        char hex[33] = {};
        if (access_.identity(info.iNo, hex) == KORV_OK)
            r.identity = hex;
    }
    if (access_.isLocked) {
        const int locked = access_.isLocked(info.iNo);
        // Negative answers all become -1, so "unknown" has a single value in the report.
        r.locked = locked < 0 ? -1 : locked;
    }
    // The second look, now with the MAC, finds a terminal the inventory does not know by address.
    // Its line may name another password, which is handed over before anything is sent.
    if (job_.inventory && !line) {
        line = job_.inventory->find(address, r.mac);
        if (line)
            handPassword(line);
    }
    if (line) {
        std::lock_guard lock(eventMutex_);
        // The index is the distance from the first line, so find has to return a pointer into
        // lines itself: the third line gives 2. The lock is needed because the workers share the
        // marks.
        inventoryMatched_[static_cast<std::size_t>(line - job_.inventory->lines.data())] = 1;
    }

    // The terminal's commands go to the history together, with its outcome.
    std::vector<HistoryEntry> commandsSent;
    struct Flush {
        Run* run;
        std::vector<HistoryEntry>& entries;
        // Runs on each way out of work, exceptions included, so commands already sent reach the
        // queue before the worker reports. The guard is declared after commandsSent and is
        // therefore destroyed before it.
        ~Flush() { run->keep(std::move(entries)); }
    } flush{this, commandsSent};
    const auto remember = [&](const std::string& command,
                              std::vector<std::pair<std::string, std::string>> fields,
                              const std::string& outcome) {
        if (!job_.history)
            return;
        HistoryEntry e;
        // The time of this call. For a section that was read back, that is after the read-back and
        // not the moment of sending.
        e.at = utcNow();
        e.identity = r.identity;
        e.address = address;
        e.deviceNo = r.deviceNo;
        e.command = command;
        e.fields = std::move(fields);
        e.outcome = outcome;
        e.origin = job_.origin;
        commandsSent.push_back(std::move(e));
    };

    switch (job_.action) {
    case Action::Query:
        return finish(Outcome::Answered);

    case Action::SyncTime:
    case Action::Reset: {
        // Cancel may have come during the query. Nothing has been sent yet, so stopping here
        // leaves the terminal as it was.
        if (cancelled_)
            return finish(Outcome::Cancelled);
        const bool sync = job_.action == Action::SyncTime;
        // The clock is read for each terminal, so one that comes late in a long run gets the time
        // of its own turn.
        SyncTimeParam time = makeSyncTimeParam(syncTimeClock()());
        DevConfigCmd cmd{};
        cmd.iNo = info.iNo;
        cmd.iCmdType = sync ? CFG_SYNC_TIME : CFG_RESET_ALL;
        cmd.pParam = sync ? &time : nullptr;
        emitProgress({index, address, Stage::Sending, actionCommand(job_.action)});
        // Not repeated after a lost acknowledgement: a reset must not happen twice.
        const int result = access_.calls.configDevice(&cmd, 0);
        // Listed whatever the result, since a missing acknowledgement does not prove that the
        // command failed to arrive.
        r.sent.push_back(actionCommand(job_.action));
        std::vector<std::pair<std::string, std::string>> fields;
        if (sync)
            fields.emplace_back("time", readFieldText(time.szTime));
        remember(actionCommand(job_.action), fields, result == KORV_OK ? "done" : resultText(result));
        return result == KORV_OK ? finish(Outcome::Done)
                                 : finish(outcomeOfResult(result), resultText(result));
    }

    case Action::Send: {
        if (cancelled_)
            return finish(Outcome::Cancelled);
        auto cmd = std::make_unique<DevCustomCmd>();
        fillCustomCmd(*cmd, std::to_string(info.iNo), job_.customText);
        emitProgress({index, address, Stage::Sending, "custom"});
        const int result = access_.calls.customDevice(cmd.get(), 0);
        r.sent.push_back("custom");
        // The terminal was sent the full text; the history gets the masked one.
        remember("custom", {{"text", maskedRequestText(job_.customText)}},
                 result == KORV_OK ? "done" : resultText(result));
        if (result != KORV_OK)
            return finish(outcomeOfResult(result), resultText(result));
        // The reply comes back in the record that carried the request, so it is read from cmd
        // after the call.
        r.reply = customReplyText(*cmd);
        return finish(Outcome::Done);
    }

    case Action::Apply:
        break;
    }

    // ---- apply ----
    // A locked terminal answers a query without a password, its secrets left
    // out: nothing can be compared or sent.
    if (r.locked == 1 && !passwordHanded)
        return finish(Outcome::PasswordNeeded, resultText(KORV_ERR_PASSWORD_NEEDED));
    const SectionSet sending = job_.params->sections() & job_.sections;
    // The document is laid over the terminal's own values, so what it does not set stays as it is
    // and shows no difference. own is kept apart so that the identity can be put back.
    const TerminalValues own = valuesFromRecord(info);
    TerminalValues values = own;
    job_.params->loadInto(values);
    // The terminal's own export restores all of it; any other document leaves
    // it its identity unless the user named the fields to take.
    const bool ownDocument = sameMac(job_.params->mac(), r.mac);
    IdentityFields take = ownDocument ? IdentityFields::all() : job_.takeIdentity;
    // The inventory's device number and plate are the terminal's own.
    if (sending.has(Section::Base) && job_.inventory)
        take.deviceNo = take.plate = true;
    r.keptIdentity = keepOwnIdentity(own, values, take, sending);
    // The inventory line has the last word on number and plate. Without a line nothing is sent at
    // all, not even the other sections.
    if (sending.has(Section::Base) && job_.inventory) {
        if (!line)
            return finish(Outcome::NotInInventory, "no inventory line names " + address + " or MAC " + r.mac);
        values.fields.devNo = line->deviceNo;
        values.fields.carPlate = line->plate;
    }
    // Checked once the inventory's values are in and before the first command, so a bad value from
    // either source stops the terminal untouched.
    if (sending.has(Section::Base))
        if (std::string problem = baseInfoProblem(values); !problem.empty())
            return finish(Outcome::BadValue, problem);

    std::vector<SectionCommand> commands;
    for (Section s : sending.list()) {
        SectionCommand c = commandFor(s, values);
        // Compared with the record just read: if Base, Wifi and Osd are asked for and Wifi alone
        // differs, one command is left.
        std::vector<FieldChange> changes = differences(info, c);
        if (changes.empty())
            continue;
        r.changes.insert(r.changes.end(), changes.begin(), changes.end());
        commands.push_back(std::move(c));
    }
    // Said beside the outcome, in the preview and the dry run too: the
    // identity kept, or the identity given on the user's word.
    std::string identityNote = keptIdentityText(r.keptIdentity);
    if (!ownDocument && job_.takeIdentity.any())
        if (std::string given = takenIdentityText(r.changes); !given.empty())
            identityNote += (identityNote.empty() ? "" : "; ") + given;
    // Tested before dryRun, so a dry run also says "already as asked" where nothing would be sent.
    if (commands.empty())
        return finish(Outcome::Unchanged, identityNote);
    if (job_.dryRun)
        return finish(Outcome::WouldChange, identityNote);

    // Sent in order; Cancel, a refusal or silence stops the rest, and what was
    // sent before is still read back and kept in the history.
    std::size_t applied = 0;
    bool stoppedByCancel = false;
    std::optional<std::pair<int, std::string>> failure; // result, section
    // The loop stops at the first command that fails, so the first applied entries of commands are
    // the ones that went through, without gaps. If the second of three is refused, applied is 1;
    // the read-back below relies on this.
    for (const SectionCommand& c : commands) {
        if (cancelled_) {
            stoppedByCancel = true;
            break;
        }
        const char* name = sectionName(c.section);
        emitProgress({index, address, Stage::Sending, name});
        // The library gets a copy, so c still holds exactly what was asked for when it is compared
        // and recorded.
        std::vector<std::uint8_t> payload = c.payload;
        DevConfigCmd cmd{};
        cmd.iNo = info.iNo;
        cmd.iCmdType = commandTypeOf(c.section);
        cmd.pParam = payload.data();
        int result = KORV_ERR_NO_ANSWER;
        bool sentOnce = false;
        for (unsigned a = 0; a < job_.attempts && !cancelled_; ++a) {
            result = access_.calls.configDevice(&cmd, 0);
            sentOnce = true;
            if (result != KORV_ERR_NO_ANSWER)
                break;
            // Every acknowledgement may have been lost while the command
            // arrived: look before sending it again.
            DevInfo now{};
            if (query(now) == KORV_OK && differences(now, c).empty()) {
                // The terminal already holds the values, so the silence counts as success. This
                // look follows the last attempt too.
                result = KORV_OK;
                break;
            }
        }
        // Cancel came between the check above and the first attempt: nothing of this section went
        // out, so it is not listed as sent.
        if (!sentOnce) {
            stoppedByCancel = true;
            break;
        }
        r.sent.push_back(name);
        if (result != KORV_OK) {
            // A failure is recorded at once. Sections that went through wait for the read-back,
            // which decides their outcome.
            remember(name, fieldValues(c), resultText(result));
            failure.emplace(result, name);
            break;
        }
        ++applied;
    }
    // A failure takes precedence over Cancel and names its section.
    const auto stopped = [&]() {
        if (failure)
            return finish(outcomeOfResult(failure->first),
                          failure->second + ": " + resultText(failure->first));
        return finish(Outcome::Cancelled, r.sent.empty() ? "" : "cancelled after sending part");
    };
    // commands is not empty here, so zero means that the first one failed or was cancelled and
    // there is nothing to verify.
    if (applied == 0)
        return stopped();

    emitProgress({index, address, Stage::Verifying, {}});
    DevInfo after{};
    // The sections were taken but cannot be confirmed, and the history says so for each. An
    // earlier failure or Cancel stays the terminal's outcome.
    if (const int q = query(after); q != KORV_OK) {
        for (std::size_t i = 0; i < applied; ++i)
            remember(sectionName(commands[i].section), fieldValues(commands[i]),
                     "applied, not verified: " + resultText(q));
        return failure || stoppedByCancel ? stopped()
                                          : finish(outcomeOfResult(q), "verification: " + resultText(q));
    }
    r.record = after;
    std::vector<FieldChange> differing;
    for (std::size_t i = 0; i < applied; ++i) {
        const SectionCommand& c = commands[i];
        const std::vector<FieldChange> d = differences(after, c);
        remember(sectionName(c.section), fieldValues(c),
                 d.empty() ? outcomeText(Outcome::Verified)
                           : std::string(outcomeText(Outcome::Differs)) + ": " + joinNames(d));
        differing.insert(differing.end(), d.begin(), d.end());
    }
    // Placed after the loop so that the sections sent before the stop are in the history with
    // their verified state.
    if (failure || stoppedByCancel)
        return stopped();
    if (!differing.empty()) {
        // The report now lists the fields that still differ in place of the changes planned.
        r.changes = differing;
        return finish(Outcome::Differs, joinNames(differing));
    }
    return finish(Outcome::Verified, identityNote);
}

// ---- search ----

namespace {

// Lives as long as the process: the library may report into it until its
// search window closes, after searchTerminals has returned.
struct SearchState {
    std::function<int(int, char*)> identity;
    std::function<int(int, char*, int)> address;
    std::function<int(int)> isLocked;
    std::function<void(const FoundTerminal&)> onFound;
    std::mutex mutex;
    // Cleared under the mutex when the search is over; answers after that are dropped.
    bool open = true;
    std::vector<FoundTerminal> found;
};

// Called by the library for a terminal that answered, with the SearchState as context. The library
// is asked for address, identity and lock before the mutex is taken, so those calls hold up
// neither another answer nor the end of the search.
extern "C" void collectFound(DevInfo* info, void* context)
{
    auto* s = static_cast<SearchState*>(context);
    FoundTerminal t;
    t.record = *info;
    char from[16] = {};
    if (s->address && s->address(info->iNo, from, sizeof from) == KORV_OK)
        t.address = from;
    else
        t.address = readFieldText(info->stLocalEth.szLocalIp);
    if (s->identity) {
        char hex[33] = {};
        if (s->identity(info->iNo, hex) == KORV_OK)
            t.identity = hex;
    }
    if (s->isLocked) {
        const int locked = s->isLocked(info->iNo);
        t.locked = locked < 0 ? -1 : locked;
    }
    std::lock_guard lock(s->mutex);
    // By now the caller may have gone on, along with whatever its handler referred to.
    if (!s->open)
        return;
    // Before the move below, which would leave t without its contents.
    if (s->onFound)
        s->onFound(t);
    s->found.push_back(std::move(t));
}

} // namespace

// Blocks for the whole of timeoutMs even if answers come early. An empty list means that no
// terminal answered; nullopt means that the search did not start, with the reason in error.
std::optional<std::vector<FoundTerminal>>
searchTerminals(const DeviceAccess& access, const std::vector<std::string>& broadcasts, int timeoutMs,
                const std::function<void(const FoundTerminal&)>& onFound, std::string& error)
{
    auto* state = new SearchState; // see SearchState
    state->identity = access.identity;
    state->address = access.address;
    state->isLocked = access.isLocked;
    state->onFound = onFound;
    std::vector<const char*> list;
    for (const std::string& b : broadcasts)
        list.push_back(b.c_str());
    // The null pointer ends the list: two broadcast addresses make three entries.
    list.push_back(nullptr);
    const int result = access.calls.startSearchDevice(collectFound, state, list.data());
    if (result != KORV_OK) {
        error = "the search could not start: " + resultText(result);
        return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    // Waits for a callback that is just adding its terminal. Closing the state and dropping
    // onFound under the same lock ensures that the handler is not called after the return.
    std::lock_guard lock(state->mutex);
    state->open = false;
    state->onFound = nullptr;
    return std::move(state->found);
}

} // namespace vyr::fleet
