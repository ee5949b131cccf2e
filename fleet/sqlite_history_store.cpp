#include "sqlite_history_store.h"

#include "files.h"
#include "history_schema.h"
#include "user_folders.h"

#include <sqlite3.h>

#include <utility>

namespace vyr::fleet {

namespace {

// How long a write waits for another process's transaction before the record
// is dropped and reported: short, since a command is waiting.
constexpr int kBusyMilliseconds = 500;

// The folders above the database file, new ones owner-only.
bool makeFoldersAbove(const std::string& path)
{
    const std::size_t separator = path.find_last_of(platform::pathSeparator() == '/' ? "/" : "/\\");
    return separator == std::string::npos || separator == 0 ||
           platform::makeDirectories(path.substr(0, separator));
}

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql)
    {
        sqlite3_prepare_v2(db, inDialect(sql, SqlDialect::Sqlite).c_str(), -1, &s_, nullptr);
    }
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

// Every row of a prepared statement, each made into a T by `row`; nullopt with
// the database's message when the statement failed to prepare or to step.
template <typename T, typename Row>
std::optional<std::vector<T>> rowsOf(sqlite3* db, const Statement& s, Row row, std::string& error)
{
    if (!s) {
        error = sqlite3_errmsg(db);
        return std::nullopt;
    }
    std::vector<T> out;
    for (;;) {
        const int rc = sqlite3_step(s.get());
        if (rc == SQLITE_DONE)
            return out;
        if (rc != SQLITE_ROW) {
            error = sqlite3_errmsg(db);
            return std::nullopt;
        }
        out.push_back(row());
    }
}

bool exec(sqlite3* db, const std::string& sql, std::string& error)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

// Ends the open transaction with a rollback (whose own failure changes
// nothing) and fails with `why`, taken before the rollback replaces SQLite's message.
bool abandon(sqlite3* db, std::string why, std::string& error)
{
    std::string ignored;
    exec(db, "ROLLBACK;", ignored);
    error = std::move(why);
    return false;
}

// One record from a row in the column order of selectRecordsSql; its fields
// are read from their stored form unless `parseFields` is false.
HistoryEntry entryFromRow(const Statement& s, bool parseFields = true)
{
    HistoryEntry e;
    e.key = s.column(0);
    e.at = s.column(1);
    e.identity = s.column(2);
    e.address = s.column(3);
    e.deviceNo = s.column(4);
    e.command = s.column(5);
    if (parseFields)
        e.fields = fieldsFromJson(s.column(6));
    e.outcome = s.column(7);
    e.origin = s.column(8);
    e.workstation = s.column(9);
    e.user = s.column(10);
    return e;
}

// The queued mark beside each selected record.
std::string withQueuedMark(const std::string& select)
{
    return "SELECT *, id IN (SELECT id FROM history_outbox) AS queued FROM (" + select + ") AS r";
}

} // namespace

std::string inventoryTarget(const InventoryLine& line)
{
    return line.mac.empty() ? line.address : line.mac;
}

SqliteHistoryStore::SqliteHistoryStore(std::string path) : path_(std::move(path))
{
}

SqliteHistoryStore::~SqliteHistoryStore()
{
    sqlite3_finalize(insertRecord_);
    sqlite3_finalize(enqueueRecord_);
    if (db_)
        sqlite3_close(db_);
}

bool SqliteHistoryStore::open(std::string& error)
{
    if (db_)
        return true;
    const auto fail = [&](const std::string& why) {
        error = why;
        if (db_)
            sqlite3_close(db_);
        db_ = nullptr;
        return false;
    };
    if (!makeFoldersAbove(path_))
        return fail("cannot make its folder");
    // No mutex of SQLite's own around every call: this object is used by one
    // thread at a time (History holds its lock around every call).
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        return fail(db_ ? sqlite3_errmsg(db_) : "cannot be opened");
    platform::makeOwnerOnly(path_);
    sqlite3_busy_timeout(db_, kBusyMilliseconds);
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
                  "BEGIN IMMEDIATE;" + migrationSql(v, SqlDialect::Sqlite) +
                      "PRAGMA user_version=" + std::to_string(v + 1) + ";COMMIT;",
                  error)) {
            abandon(db_, error, error);
            return fail("cannot bring the schema from version " + std::to_string(v) + " to " +
                        std::to_string(v + 1) + ": " + error);
        }
    }
    // The queue for a server is this file's own business, not the shared schema's.
    if (!exec(db_, "CREATE TABLE IF NOT EXISTS history_outbox (id INTEGER PRIMARY KEY);", error))
        return fail(error);
    return true;
}

bool SqliteHistoryStore::insert(const std::vector<HistoryEntry>& entries, bool queue, std::string& error)
{
    if (entries.empty())
        return true;
    if (!exec(db_, "BEGIN IMMEDIATE;", error))
        return false;
    const auto drop = [&](std::string why) { return abandon(db_, std::move(why), error); };
    const auto prepare = [&](sqlite3_stmt*& statement, const std::string& sql) {
        return statement || sqlite3_prepare_v3(db_, inDialect(sql, SqlDialect::Sqlite).c_str(), -1,
                                               SQLITE_PREPARE_PERSISTENT, &statement, nullptr) == SQLITE_OK;
    };
    if (!prepare(insertRecord_, insertRecordsSql(1)) ||
        (queue && !prepare(enqueueRecord_, "INSERT INTO history_outbox(id) VALUES(last_insert_rowid());")))
        return drop(sqlite3_errmsg(db_));
    const auto step = [&](sqlite3_stmt* statement) {
        const int rc = sqlite3_step(statement);
        sqlite3_reset(statement);
        return rc == SQLITE_DONE;
    };
    for (const HistoryEntry& e : entries) {
        const std::string fields = fieldsToJson(e.fields);
        const std::string* values[kRecordColumns] = {&e.key,      &e.at,          &e.identity, &e.address,
                                                     &e.deviceNo, &e.command,     &fields,     &e.outcome,
                                                     &e.origin,   &e.workstation, &e.user};
        // The texts outlive the step: bound without a copy.
        for (std::size_t i = 0; i < kRecordColumns; ++i)
            sqlite3_bind_text(insertRecord_, int(i + 1), values[i]->c_str(), int(values[i]->size()),
                              SQLITE_STATIC);
        if (!step(insertRecord_))
            return drop(sqlite3_errmsg(db_));
        if (queue && sqlite3_changes(db_) == 1 && !step(enqueueRecord_))
            return drop(sqlite3_errmsg(db_));
    }
    if (!exec(db_, "COMMIT;", error))
        return drop(error);
    return true;
}

bool SqliteHistoryStore::append(const std::vector<HistoryEntry>& entries, std::string& error)
{
    return insert(entries, false, error);
}

bool SqliteHistoryStore::appendQueued(const std::vector<HistoryEntry>& entries, std::string& error)
{
    return insert(entries, true, error);
}

std::optional<std::vector<HistoryEntry>>
SqliteHistoryStore::select(const std::string& sql, const HistoryQuery* query, std::string& error)
{
    Statement s(db_, sql);
    if (s && query) {
        s.text(1, query->target);
        s.text(2, query->since);
        s.text(3, query->workstation);
        s.text(4, query->outcome);
    }
    const int queuedColumn = int(kRecordColumns) + 1;
    const bool marked = s && sqlite3_column_count(s.get()) > queuedColumn;
    return rowsOf<HistoryEntry>(
        db_, s,
        [&] {
            HistoryEntry e = entryFromRow(s);
            if (marked)
                e.shared = sqlite3_column_int(s.get(), queuedColumn) == 0;
            return e;
        },
        error);
}

std::optional<std::vector<HistoryEntry>> SqliteHistoryStore::read(const HistoryQuery& query,
                                                                  std::string& error)
{
    return select(withQueuedMark(selectRecordsSql()) + " ORDER BY at, id", &query, error);
}

std::optional<std::vector<HistoryEntry>> SqliteHistoryStore::readQueued(const HistoryQuery& query,
                                                                        std::string& error)
{
    return select(withQueuedMark(selectRecordsSql()) + " WHERE queued ORDER BY at, id", &query, error);
}

std::optional<std::vector<HistoryEntry>> SqliteHistoryStore::latestPerTerminal(std::string& error)
{
    return select(withQueuedMark(latestPerTerminalSql()) + " ORDER BY address, at", nullptr, error);
}

std::optional<std::vector<SqliteHistoryStore::Queued>> SqliteHistoryStore::oldestQueued(std::size_t limit,
                                                                                        std::string& error)
{
    // By the row numbers alone: the head of the queue costs the same however
    // long the history has grown.
    Statement s(db_, std::string("SELECT ") + recordColumnsSql() +
                         ", id FROM history_outbox JOIN commands USING (id) ORDER BY id LIMIT " +
                         std::to_string(limit));
    return rowsOf<Queued>(
        db_, s,
        [&] {
            return Queued{sqlite3_column_int64(s.get(), int(kRecordColumns)), entryFromRow(s, false),
                          s.column(6)};
        },
        error);
}

bool SqliteHistoryStore::dequeue(const std::vector<std::int64_t>& ids, std::string& error)
{
    if (!exec(db_, "BEGIN IMMEDIATE;", error))
        return false;
    {
        Statement s(db_, "DELETE FROM history_outbox WHERE id = $1;");
        for (const std::int64_t id : ids) {
            sqlite3_reset(s.get());
            sqlite3_bind_int64(s.get(), 1, id);
            if (sqlite3_step(s.get()) != SQLITE_DONE)
                return abandon(db_, sqlite3_errmsg(db_), error);
        }
    }
    return exec(db_, "COMMIT;", error);
}

std::size_t SqliteHistoryStore::queuedCount()
{
    Statement s(db_, "SELECT count(*) FROM history_outbox;");
    if (!s || sqlite3_step(s.get()) != SQLITE_ROW)
        return 0;
    return std::size_t(sqlite3_column_int64(s.get(), 0));
}

std::optional<std::vector<InventoryLine>> SqliteHistoryStore::inventory(std::string& error)
{
    Statement s(db_,
                "SELECT line_no, target, device_no, plate, password_ref FROM inventory ORDER BY line_no;");
    return rowsOf<InventoryLine>(
        db_, s,
        [&] {
            InventoryLine l;
            l.lineNumber = sqlite3_column_int(s.get(), 0);
            const std::string target = s.column(1);
            (target.find(':') != std::string::npos ? l.mac : l.address) = target;
            l.deviceNo = s.column(2);
            l.plate = s.column(3);
            l.passwordRef = s.column(4);
            return l;
        },
        error);
}

bool SqliteHistoryStore::replaceInventory(const std::vector<InventoryLine>& lines, std::string& error)
{
    if (!exec(db_, "BEGIN IMMEDIATE; DELETE FROM inventory;", error))
        return abandon(db_, error, error);
    {
        Statement s(db_, "INSERT INTO inventory(line_no, target, device_no, plate, password_ref)"
                         " VALUES($1, $2, $3, $4, $5);");
        for (const InventoryLine& l : lines) {
            sqlite3_reset(s.get());
            sqlite3_bind_int(s.get(), 1, l.lineNumber);
            s.text(2, inventoryTarget(l));
            s.text(3, l.deviceNo);
            s.text(4, l.plate);
            s.text(5, l.passwordRef);
            if (sqlite3_step(s.get()) != SQLITE_DONE)
                return abandon(db_, sqlite3_errmsg(db_), error);
        }
    }
    return exec(db_, "COMMIT;", error);
}

} // namespace vyr::fleet
