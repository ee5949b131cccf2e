// The history: every command sent to a terminal, by vyrctl or by the window,
// with its outcome, in a local SQLite database.
//
// Where: $VYR_HISTORY_DB when set (tests, or a shared file), else
// $XDG_DATA_HOME/vyr_config/history.sqlite, else
// ~/.local/share/vyr_config/history.sqlite. The database runs in WAL mode,
// each outcome is one transaction, and the schema carries its version
// (PRAGMA user_version) and is migrated forward on opening.
//
// Nothing here ever stops a command: a database that cannot be opened, is
// corrupt, locked past a short wait, or was made by a newer program is
// reported through the problem callback (once per distinct message) and the
// record is dropped. Secrets never reach it: callers hand in field values
// with passwords already masked (fleet::fieldValues does).
//
// Thread-safe: one connection, one mutex; the fleet's workers share one object.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vyr::fleet {

struct HistoryEntry {
    std::string at;       // UTC, "2026-12-16T06:30:01.250Z"; filled by record() when empty
    std::string identity; // 32 hex digits, or empty when unknown
    std::string address;
    std::string deviceNo;
    std::string command;                                     // "cms", ..., "sync-time", "reset", "custom"
    std::vector<std::pair<std::string, std::string>> fields; // what was sent, secrets masked
    std::string outcome;                                     // "applied", "no answer", ...
    std::string origin;                                      // "vyrctl", "window"
};

struct HistoryQuery {
    std::string target; // an address, identity or device number; empty: all
    std::string since;  // "YYYY-MM-DD" or a prefix of the stored form, UTC; empty: all
};

inline constexpr int kHistorySchemaVersion = 2;

class History {
public:
    using ProblemSink = std::function<void(const std::string&)>;

    // Opens (creating folders and file as needed) at `path`; problems go to `onProblem`.
    explicit History(std::string path, ProblemSink onProblem = {});
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // The path the program uses when none is given (see above).
    static std::string defaultPath();

    // Appends one command and its outcome in one transaction. False when it
    // could not be kept (the problem has been reported).
    bool record(HistoryEntry entry);
    // Appends the commands of one outcome (one terminal's apply) together, in
    // one transaction: all of them or, on failure, none.
    bool record(std::vector<HistoryEntry> entries);

    // The entries matching the query, oldest first; nullopt with the problem
    // in `error` when the database cannot be read.
    std::optional<std::vector<HistoryEntry>> read(const HistoryQuery& query, std::string& error);

    bool usable() const;
    const std::string& path() const { return path_; }

private:
    bool openLocked();
    void report(const std::string& message);

    std::string path_;
    ProblemSink onProblem_;
    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;
    // The INSERT of record(), prepared once per connection (under mutex_).
    sqlite3_stmt* insert_ = nullptr;
    bool failed_ = false;
    std::set<std::string> reported_;
};

// The field list as stored: a JSON object {"cms.port":"6608",...}.
std::string fieldsToJson(const std::vector<std::pair<std::string, std::string>>& fields);
// Escapes a text for a JSON string (without the quotes).
std::string jsonEscape(std::string_view text);

// The current time in the stored form.
std::string utcNow();

} // namespace vyr::fleet
