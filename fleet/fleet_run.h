// The fleet engine: one command to many terminals at once.
//
// A Job names the terminals (addresses), what to do to each (read it, apply a
// parameter document, sync its clock, reset it, send it a text) and how (how
// many at once, how often to try a terminal that does not answer, a dry run).
// Run::start hands the terminals to a bounded pool of worker threads and
// returns at once; each terminal then goes through its steps on one worker:
//
//   query it (its record, device number and identity), then for an apply:
//   load the document over the record as Load CFG loads it into an editor,
//   give base information the inventory's per-terminal values, build each
//   section's command as its "Set" builds it, leave out the sections the
//   terminal already holds, send the others, read the record back and compare
//   every field of every section sent.
//
// A terminal that does not answer is asked again, up to Job::attempts times.
// A command whose acknowledgement is lost is not sent again blindly: the
// record is read first, and a command that has arrived counts as applied, so
// every command takes effect once. Every command sent is appended to the
// history with its final outcome, a terminal's commands in one transaction
// when its outcome is known. One thread of the run writes the history, so no
// worker waits on the disk: the outcomes that come while it writes one
// transaction, or within a tenth of a second, go together into the next (a
// group commit; a run of a thousand makes a dozen transactions or so, not a
// thousand). A worker with no terminal
// left to start waits until everything is written before its last report, so
// when every terminal has its report every outcome is kept. A program killed
// in the middle of a run loses what was not yet written (at most a tenth of a
// second's outcomes, and the one transaction being written).
//
// Events: Events::progress and Events::finished are called on the worker
// threads (never on the caller's thread), one call at a time (the engine
// serialises them, so a handler needs no lock of its own for its state), and
// while a handler runs that worker waits: keep handlers short. A window posts
// them to its own thread. A handler must not call wait() or destroy the Run;
// cancel() is fine. Every terminal of the job gets exactly one finished call,
// cancelled ones included, in the order the terminals finish.
//
// Cancel: cancel() stops terminals not yet started (they finish as
// "cancelled") and ends started ones after their current library call, before
// anything else is sent; a call in flight ends within the library's deadline.
//
// Secrets: the reports carry field changes with passwords masked; nothing the
// engine hands out or records holds a password.
#pragma once

#include "device_access.h"
#include "history.h"
#include "identity.h"
#include "param_set.h"
#include "passwords.h"
#include "sections.h"
#include "targets.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vyr::fleet {

enum class Action { Query, Apply, SyncTime, Reset, Send };

enum class Outcome {
    Verified,       // "applied and verified"
    Unchanged,      // "already as asked": nothing needed sending
    WouldChange,    // dry run: the changes are listed, nothing was sent
    Answered,       // a query: the record is in the report
    Done,           // sync time, reset, send: acknowledged
    NoAnswer,       // "no answer"
    Refused,        // "refused": the terminal answered that it did not apply it
    PasswordNeeded, // "password needed"
    WrongPassword,  // "wrong password"
    Differs,        // "differs after apply": the fields are named
    NotInInventory, // "not in the inventory": base information has no values for it
    BadValue,       // a value that cannot be sent (a plate too long for its field)
    Cancelled,      // "cancelled"
    Failed,         // the library or the network failed otherwise
};

// The outcome as the program prints and records it ("applied and verified").
const char* outcomeText(Outcome o);
// Whether the terminal counts as done right (exit status 0 when all do).
bool succeeded(Outcome o);

struct Job {
    Action action = Action::Query;
    std::vector<std::string> addresses; // dotted quads, in order; see expandTargets

    // Apply: the document and the sections of it to send (those it holds and
    // this set names).
    std::shared_ptr<const ParamSet> params;
    SectionSet sections = SectionSet::all();
    // Per-terminal values (base information, password reference): each
    // terminal's device number and plate when base information is applied.
    std::shared_ptr<const Inventory> inventory;
    // The identity fields (identity.h) the one target takes from the
    // document although the document is not its own. Empty, as it should be
    // unless the user named the fields: each terminal keeps its own.
    IdentityFields takeIdentity;
    bool dryRun = false;

    std::shared_ptr<const PasswordBook> passwords; // optional
    // Terminals (by address) whose password the caller has handed to the
    // library itself, as the window does with the ones typed for it: a locked
    // one among them is read whole and applied to, as with the book's.
    std::set<std::string> passwordsGiven;
    std::string customText;                        // Send

    unsigned parallel = 8; // terminals worked on at once, 1 to 256
    unsigned attempts = 3; // tries of each request to a terminal that does not answer

    History* history = nullptr; // optional; must outlive the Run
    std::string origin = "vyrctl";
};

// Empty when the job can run; otherwise what is wrong with it (an apply
// without a document, another terminal's identity asked for more than one
// terminal or beside an inventory's, no terminals, a parallelism out of range).
std::string checkJob(const Job& job);

enum class Stage { Querying, Sending, Verifying };

struct Progress {
    std::size_t index = 0; // the terminal's position in Job::addresses
    std::string address;
    Stage stage = Stage::Querying;
    std::string command; // Sending: "cms", "sync-time", ...
};

struct TerminalReport {
    std::size_t index = 0;
    std::string address;
    int number = -1;      // the library's number, once it answered
    std::string identity; // 32 hex digits, once it answered
    std::string deviceNo; // as the terminal reported it before any change
    std::string plate;
    std::string mac;
    int locked = -1; // 1 locked, 0 open, -1 not known
    Outcome outcome = Outcome::Failed;
    std::string detail;            // what failed, or the differing fields, in words
    std::vector<std::string> sent; // the commands sent, in order ("cms", "wifi", ...)
    // Apply: the changes made (or, in a dry run, that would be made); for
    // Differs the fields that differ, before = what the terminal now holds,
    // after = what was sent. Passwords masked.
    std::vector<FieldChange> changes;
    // Apply: identity fields the document holds for another terminal that
    // this one kept (before = its own, after = the document's).
    std::vector<FieldChange> keptIdentity;
    std::optional<DevInfo> record; // the record last read (a query's answer)
    std::string reply;             // Send: the terminal's reply
};

struct Events {
    std::function<void(const Progress&)> progress;
    std::function<void(const TerminalReport&)> finished;
};

struct Summary {
    std::size_t total = 0;
    std::size_t succeeded = 0;
    std::map<Outcome, std::size_t> byOutcome;
    // Inventory lines that no terminal of the job matched.
    std::vector<InventoryLine> unmatched;
    bool allSucceeded() const { return succeeded == total && unmatched.empty(); }
};

class Run {
public:
    // Starts the job; null with the reason in `error` when checkJob refuses it.
    // The library must have been started (startLibrary).
    static std::unique_ptr<Run> start(Job job, Events events, std::string& error,
                                      DeviceAccess access = realDeviceAccess());
    ~Run(); // cancels and waits
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    void cancel();
    bool cancelled() const { return cancelled_.load(); }
    // True once every terminal has finished.
    bool finished() const { return remaining_.load() == 0; }
    // Blocks until every terminal has finished; the tally.
    Summary wait();

private:
    Run(Job job, Events events, DeviceAccess access);
    void workerLoop();
    TerminalReport work(std::size_t index);
    void emitProgress(const Progress& p);
    void emitFinished(const TerminalReport& r);
    // Hands one terminal's history entries to the history writer (see above).
    void keep(std::vector<HistoryEntry> entries);
    // Blocks until the writer has written everything handed to it.
    void waitUntilKept();
    void historyLoop();

    Job job_;
    Events events_;
    DeviceAccess access_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> remaining_{0};
    std::atomic<bool> cancelled_{false};
    std::mutex eventMutex_;
    Summary summary_;
    std::vector<char> inventoryMatched_; // under eventMutex_
    std::mutex historyMutex_;
    std::condition_variable historyWake_;      // entries pending, or stop
    std::condition_variable historyIdle_;      // nothing pending, nothing being written
    std::vector<HistoryEntry> historyPending_; // under historyMutex_
    bool historyWriting_ = false;              // under historyMutex_
    bool historyStop_ = false;                 // under historyMutex_
    bool historyFlush_ = false;                // under historyMutex_: someone waits; write at once
    std::thread historyWriter_;
    std::vector<std::thread> workers_;
    bool joined_ = false;
};

// ---- search ----

struct FoundTerminal {
    DevInfo record{};
    std::string identity;
    std::string address; // the address it answered from
    int locked = -1;     // 1 locked, 0 open, -1 not known
};

// Sends discovery to each broadcast address and reports each terminal as it
// answers (on the library's receiver thread, one at a time; copy and return),
// until `timeoutMs` has passed. Returns every terminal found, in the order
// they answered; nullopt with the reason when the search could not start.
std::optional<std::vector<FoundTerminal>>
searchTerminals(const DeviceAccess& access, const std::vector<std::string>& broadcasts, int timeoutMs,
                const std::function<void(const FoundTerminal&)>& onFound, std::string& error);

// A custom command text with the values of password-like attributes masked,
// for the history.
std::string maskedRequestText(std::string_view text);

} // namespace vyr::fleet
