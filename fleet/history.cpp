#include "history.h"

#include "files.h"
#include "user_folders.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace vyr::fleet {

namespace {

// How long a write waits for another process's transaction before the record
// is dropped and reported: short, since a command is waiting.
constexpr int kBusyMilliseconds = 500;

// Each step takes the schema from version i to i + 1.
const char* const kMigrations[] = {
    // 0 -> 1
    "CREATE TABLE commands ("
    " id INTEGER PRIMARY KEY,"
    " at TEXT NOT NULL,"
    " identity TEXT NOT NULL,"
    " address TEXT NOT NULL,"
    " device_no TEXT NOT NULL,"
    " command TEXT NOT NULL,"
    " fields TEXT NOT NULL,"
    " outcome TEXT NOT NULL);",
    // 1 -> 2: which program sent the command; lookups by time and terminal.
    "ALTER TABLE commands ADD COLUMN origin TEXT NOT NULL DEFAULT '';"
    "CREATE INDEX commands_at ON commands(at);"
    "CREATE INDEX commands_address ON commands(address);"
    "CREATE INDEX commands_identity ON commands(identity);",
};
static_assert(std::size(kMigrations) == kHistorySchemaVersion);

// The folders above the database file, new ones owner-only.
bool makeFoldersAbove(const std::string& path)
{
    const std::size_t separator = path.find_last_of(platform::pathSeparator() == '/' ? "/" : "/\\");
    return separator == std::string::npos || separator == 0 ||
           platform::makeDirectories(path.substr(0, separator));
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
    ~Statement() { sqlite3_finalize(s_); }
    sqlite3_stmt* get() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }
    void text(int i, const std::string& v)
    {
        sqlite3_bind_text(s_, i, v.c_str(), int(v.size()), SQLITE_TRANSIENT);
    }
    std::string column(int i) const
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
        return p ? std::string(p, std::size_t(sqlite3_column_bytes(s_, i))) : std::string();
    }

private:
    sqlite3_stmt* s_ = nullptr;
};

bool exec(sqlite3* db, const std::string& sql, std::string& error)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

// The JSON object of the fields back to pairs (only what fieldsToJson writes).
std::vector<std::pair<std::string, std::string>> fieldsFromJson(const std::string& json)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t i = 0;
    const auto readString = [&](std::string& s) -> bool {
        while (i < json.size() && json[i] != '"')
            ++i;
        if (i >= json.size())
            return false;
        ++i;
        while (i < json.size() && json[i] != '"') {
            if (json[i] == '\\' && i + 1 < json.size()) {
                const char e = json[++i];
                if (e == 'u' && i + 4 < json.size()) {
                    s += static_cast<char>(std::strtol(json.substr(i + 1, 4).c_str(), nullptr, 16));
                    i += 4;
                } else {
                    s += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
                }
            } else {
                s += json[i];
            }
            ++i;
        }
        ++i;
        return true;
    };
    for (;;) {
        std::string k, v;
        if (!readString(k) || !readString(v))
            break;
        out.emplace_back(std::move(k), std::move(v));
    }
    return out;
}

} // namespace

std::string jsonEscape(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", b);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

std::string fieldsToJson(const std::vector<std::pair<std::string, std::string>>& fields)
{
    std::string out = "{";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out += ',';
        out += '"' + jsonEscape(fields[i].first) + "\":\"" + jsonEscape(fields[i].second) + '"';
    }
    return out + "}";
}

std::string utcNow()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms));
    return buf;
}

std::string History::defaultPath()
{
    if (const auto p = platform::environmentText("VYR_HISTORY_DB"))
        return *p;
    const char separator = platform::pathSeparator();
    return platform::userDataFolder() + separator + "vyr_config" + separator + "history.sqlite";
}

History::History(std::string path, ProblemSink onProblem)
    : path_(std::move(path)), onProblem_(std::move(onProblem))
{
    std::lock_guard lock(mutex_);
    openLocked();
}

History::~History()
{
    sqlite3_finalize(insert_);
    if (db_)
        sqlite3_close(db_);
}

void History::report(const std::string& message)
{
    const std::string line = "history " + path_ + ": " + message;
    if (reported_.insert(line).second && onProblem_)
        onProblem_(line);
}

bool History::usable() const
{
    std::lock_guard lock(mutex_);
    return db_ != nullptr;
}

bool History::openLocked()
{
    if (db_)
        return true;
    if (failed_)
        return false;
    const auto fail = [&](const std::string& why) {
        report(why + "; commands go on without a history");
        if (db_)
            sqlite3_close(db_);
        db_ = nullptr;
        failed_ = true;
        return false;
    };
    if (!makeFoldersAbove(path_))
        return fail("cannot make its folder");
    if (sqlite3_open_v2(path_.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK)
        return fail(db_ ? sqlite3_errmsg(db_) : "cannot be opened");
    platform::makeOwnerOnly(path_);
    sqlite3_busy_timeout(db_, kBusyMilliseconds);
    std::string error;
    // journal_mode answers with a row; sqlite3_exec reads it. A file that is
    // no database fails here.
    // NORMAL: a commit is not flushed to disk by itself, the WAL is at its
    // checkpoints; fewer of those during a run of many terminals. Set before
    // the switch to WAL, so making a new file is not flushed step by step.
    if (!exec(db_, "PRAGMA synchronous=NORMAL; PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=8192;",
              error))
        return fail(error);
    // Closing does not checkpoint (two flushes at the end of every vyrctl
    // run): the WAL stays beside the file, whole, and the next program to open
    // it reads it; the automatic checkpoint above still bounds it.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    int version = 0;
    {
        Statement s(db_, "PRAGMA user_version;");
        if (!s || sqlite3_step(s.get()) != SQLITE_ROW)
            return fail(sqlite3_errmsg(db_));
        version = sqlite3_column_int(s.get(), 0);
    }
    if (version > kHistorySchemaVersion)
        return fail("made by a newer program (schema " + std::to_string(version) + ", this one knows " +
                    std::to_string(kHistorySchemaVersion) + ")");
    for (int v = version; v < kHistorySchemaVersion; ++v) {
        // One transaction per step: a failed step leaves the older schema whole.
        if (!exec(db_,
                  std::string("BEGIN IMMEDIATE;") + kMigrations[v] +
                      "PRAGMA user_version=" + std::to_string(v + 1) + ";COMMIT;",
                  error)) {
            std::string ignored;
            exec(db_, "ROLLBACK;", ignored);
            return fail("cannot bring the schema from version " + std::to_string(v) + " to " +
                        std::to_string(v + 1) + ": " + error);
        }
    }
    return true;
}

bool History::record(HistoryEntry e)
{
    std::vector<HistoryEntry> one;
    one.push_back(std::move(e));
    return record(std::move(one));
}

bool History::record(std::vector<HistoryEntry> entries)
{
    if (entries.empty())
        return true;
    std::lock_guard lock(mutex_);
    if (!openLocked())
        return false;
    std::string error;
    if (!exec(db_, "BEGIN IMMEDIATE;", error)) {
        report("a record was dropped: " + error);
        return false;
    }
    const auto drop = [&](const std::string& why) {
        std::string ignored;
        exec(db_, "ROLLBACK;", ignored);
        report("a record was dropped: " + why);
        return false;
    };
    // Prepared once: a run of a thousand terminals records a thousand times.
    if (!insert_ &&
        sqlite3_prepare_v3(db_,
                           "INSERT INTO commands(at, identity, address, device_no, command, fields, outcome, "
                           "origin) VALUES(?,?,?,?,?,?,?,?);",
                           -1, SQLITE_PREPARE_PERSISTENT, &insert_, nullptr) != SQLITE_OK)
        return drop(sqlite3_errmsg(db_));
    const std::string now = utcNow();
    for (const HistoryEntry& e : entries) {
        sqlite3_reset(insert_);
        // The texts outlive the step: bound without a copy.
        const auto text = [&](int i, const std::string& v) {
            sqlite3_bind_text(insert_, i, v.c_str(), int(v.size()), SQLITE_STATIC);
        };
        const std::string fields = fieldsToJson(e.fields);
        text(1, e.at.empty() ? now : e.at);
        text(2, e.identity);
        text(3, e.address);
        text(4, e.deviceNo);
        text(5, e.command);
        text(6, fields);
        text(7, e.outcome);
        text(8, e.origin);
        if (sqlite3_step(insert_) != SQLITE_DONE) {
            sqlite3_reset(insert_);
            return drop(sqlite3_errmsg(db_));
        }
    }
    sqlite3_reset(insert_);
    if (!exec(db_, "COMMIT;", error))
        return drop(error);
    return true;
}

std::optional<std::vector<HistoryEntry>> History::read(const HistoryQuery& q, std::string& error)
{
    std::lock_guard lock(mutex_);
    if (!openLocked()) {
        error = "the history " + path_ + " cannot be read";
        return std::nullopt;
    }
    Statement s(db_, "SELECT at, identity, address, device_no, command, fields, outcome, origin FROM commands"
                     " WHERE (?1 = '' OR address = ?1 OR identity = lower(?1) OR device_no = ?1)"
                     " AND (?2 = '' OR at >= ?2) ORDER BY at, id;");
    if (!s) {
        error = sqlite3_errmsg(db_);
        return std::nullopt;
    }
    s.text(1, q.target);
    s.text(2, q.since);
    std::vector<HistoryEntry> out;
    for (;;) {
        const int rc = sqlite3_step(s.get());
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            error = sqlite3_errmsg(db_);
            return std::nullopt;
        }
        HistoryEntry e;
        e.at = s.column(0);
        e.identity = s.column(1);
        e.address = s.column(2);
        e.deviceNo = s.column(3);
        e.command = s.column(4);
        e.fields = fieldsFromJson(s.column(5));
        e.outcome = s.column(6);
        e.origin = s.column(7);
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace vyr::fleet
