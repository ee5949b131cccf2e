// The history: every command sent to a terminal, by vyrctl or by the window,
// with its outcome, the workstation and user that sent it.
//
// Where: a local SQLite file, or a shared PostgreSQL server.
//  - The file: $VYR_HISTORY_DB when set (tests, or a shared file), else
//    the user's data folder's vyr_config/history.sqlite
//    ($XDG_DATA_HOME, else ~/.local/share, on Linux). WAL mode, each call of
//    record() one transaction, the schema's version in PRAGMA user_version,
//    moved forward on opening.
//  - The server: $VYR_HISTORY_URL (or vyrctl --history URL, or the window's
//    setting), a postgresql:// URL. Every record is first kept in the local
//    file and queued there, in the same transaction; a thread of its own
//    sends the queue to the server, oldest first, each record with a key made
//    here (so a record sent twice is kept once). It lets records gather for a
//    quarter of a second, or until a batch of a thousand is there, so a run
//    reaches the server in a few large transactions rather than many small
//    ones (each a flush on the server). record() never waits on the
//    server; the destructor sends what it can of the queue. While the server
//    is away commands go on and the queue grows; it is sent when the server
//    answers again (this run or a later one). Reading asks the server and
//    adds this workstation's records not yet shared, marked so.
// A fleet run does not call record() from its workers: one writer thread of
// the run (fleet_run.h) groups the outcomes that come while it writes into
// one call, so both the file and the queue take many records per
// transaction.
// Both hold one schema (history_schema.h), behind one interface
// (history_store.h); the code above this class does not know which it writes.
//
// Nothing here ever stops a command: a database that cannot be opened, is
// corrupt, locked past a short wait, or was made by a newer program, or a
// server away, is reported through the problem callback (once per distinct
// message) and the record is kept locally or, failing that, dropped. Secrets
// never reach it: callers hand in field values with passwords already masked
// (fleet::fieldValues does).
//
// Thread-safe: the fleet's workers share one object.
#pragma once

#include "history_schema.h"
#include "targets.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vyr::fleet {

struct HistoryEntry {
    std::string key;      // unique, made where the record is made (a random UUID); filled by record()
    std::string at;       // UTC, "2026-12-16T06:30:01.250Z"; filled by record() when empty
    std::string identity; // 32 hex digits, or empty when unknown
    std::string address;
    std::string deviceNo;
    std::string command;                                     // "cms", ..., "sync-time", "reset", "custom"
    std::vector<std::pair<std::string, std::string>> fields; // what was sent, secrets masked
    std::string outcome;                                     // "applied", "no answer", ...
    std::string origin;                                      // "vyrctl", "window"
    std::string workstation;                                 // the host name; filled by record()
    std::string user;                                        // the login name; filled by record()
    bool shared = true; // false: kept in the local queue, not yet on the server
};

struct HistoryQuery {
    std::string target;      // an address, identity or device number; empty: all
    std::string since;       // "YYYY-MM-DD" or a prefix of the stored form, UTC; empty: all
    std::string workstation; // a host name; empty: all
    std::string outcome;     // an outcome in words ("no answer"); empty: all
};

// Whether a record matches the query, as the stores' own reading matches
// (for lists made otherwise, such as the last outcomes).
bool matchesQuery(const HistoryEntry& entry, const HistoryQuery& query);

// Where the history is kept.
struct HistoryLocation {
    std::string file;      // the SQLite file: the history, or with a server its local copy and queue
    std::string serverUrl; // postgresql://...; empty: the file alone
};

class SqliteHistoryStore;
class PgHistoryStore;

class History {
public:
    using ProblemSink = std::function<void(const std::string&)>;

    // The file alone at `path`; problems go to `onProblem`.
    explicit History(std::string path, ProblemSink onProblem = {});
    // The file, and the server when the location names one (a URL that
    // checkServerUrl refuses is reported, and the file is used alone).
    explicit History(HistoryLocation location, ProblemSink onProblem = {});
    // Sends what it can of the queue first (not when the server has just
    // failed: the terminals' command is over and should end), and says how
    // many records wait.
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // The file the program uses when none is given (see above).
    static std::string defaultPath();
    // The default file, and $VYR_HISTORY_URL.
    static HistoryLocation defaultLocation();
    // Empty when `url` can name the history server; otherwise why not.
    static std::string checkServerUrl(const std::string& url);

    // Appends one command and its outcome in one transaction. False when it
    // could not be kept (the problem has been reported). With a server the
    // records are written to the local file and its queue, and the sending
    // thread is woken; when the file cannot take them they go to the server
    // directly rather than being lost.
    bool record(HistoryEntry entry);
    // Appends the commands of one outcome (one terminal's apply) together, in
    // one transaction: all of them or, on failure, none.
    bool record(std::vector<HistoryEntry> entries);

    // The entries matching the query, oldest first; with a server, the shared
    // history plus this workstation's records not yet shared (shared ==
    // false). When the server cannot be reached, this workstation's own
    // records, with the reason reported. nullopt with the problem in `error`
    // when nothing can be read.
    std::optional<std::vector<HistoryEntry>> read(const HistoryQuery& query, std::string& error);
    // The newest record of each terminal, over every workstation's commands.
    std::optional<std::vector<HistoryEntry>> latestPerTerminal(std::string& error);

    // The inventory kept with the history (the server's when there is one).
    std::optional<Inventory> inventory(std::string& error);
    bool replaceInventory(const Inventory& inventory, std::string& error);

    // With a server: sends the queue now, waiting; false with the reason when
    // records are left.
    bool shareNow(std::string& error);
    // The records waiting in the local queue.
    std::size_t unsharedCount();
    // Creates or moves the server's schema forward (its owner's job, once).
    bool migrateServer(std::string& error);

    bool usable() const;
    const std::string& path() const { return location_.file; }
    const std::string& serverUrl() const { return location_.serverUrl; }
    bool hasServer() const { return server_ != nullptr; }

private:
    bool openLocked();
    void report(const std::string& message);
    void reportServer(const std::string& message);
    // Sends the queue, oldest first: all of it, or with `wholeBatches` one
    // batch and then only whole batches.
    bool shareQueue(bool force, std::string& error, bool wholeBatches = false);
    void senderLoop();

    HistoryLocation location_;
    ProblemSink onProblem_;
    std::string workstation_, user_;

    mutable std::mutex mutex_; // the local file
    std::unique_ptr<SqliteHistoryStore> local_;
    bool failed_ = false;
    std::mutex reportMutex_;
    std::set<std::string> reported_;

    std::mutex serverMutex_; // the server's connection and the sending
    std::unique_ptr<PgHistoryStore> server_;
    std::chrono::steady_clock::time_point lastFailure_{};
    bool lastAttemptFailed_ = false;

    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    std::size_t gathered_ = 0; // records kept since the sending thread last took the queue
    bool stopping_ = false;
    std::thread sender_;
};

// The field list as stored: a JSON object {"cms.port":"6608",...}.
std::string fieldsToJson(const std::vector<std::pair<std::string, std::string>>& fields);
// The stored field list back to pairs (only what fieldsToJson writes).
std::vector<std::pair<std::string, std::string>> fieldsFromJson(const std::string& json);
// Escapes a text for a JSON string (without the quotes).
std::string jsonEscape(std::string_view text);

// The current time in the stored form.
std::string utcNow();

// A new record key: a random (version 4) UUID in its usual text form.
std::string newRecordKey();

} // namespace vyr::fleet
