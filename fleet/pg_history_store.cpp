/*
 * Keeps history records and an inventory in PostgreSQL over one libpq connection, conn_, which the
 * data methods share and open on first use through connect(). open() only makes the connection and
 * connect() adds the check of the schema version; migrate() builds on open(), because it must work
 * where that check would refuse. Statements with parameters go through run(), which turns a
 * failure into a null result and a message. Records go out as one array literal per column and
 * come back row by row through entriesFrom(), so both directions depend on the same column order.
 */
#include "pg_history_store.h"

#include "history_schema.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <memory>

namespace vyr::fleet {

namespace {

// Seconds a connection attempt may take when the URL does not say.
constexpr const char* kConnectTimeout = "3";
constexpr Oid kTextOid = 25;

struct ResultFree {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// libpq ends its messages with a line break, which would split the sentences they are built into.
// A null message becomes an empty text.
std::string trimmed(const char* text)
{
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// Stands in for libpq's default notice processor, which prints to stderr. CREATE TABLE IF NOT
// EXISTS, for one, raises a notice when the table is already there.
void quiet(void*, const char*)
{
}

// Runs one statement with text parameters; the result when it succeeded.
Result run(PGconn* conn, const std::string& sql, const std::vector<std::string>& params, std::string& error)
{
    // These point into `params`, which must therefore stay unchanged until the call returns.
    std::vector<const char*> values;
    // Each parameter is declared as text, so the SQL has to cast wherever another type is wanted,
    // as in $1::integer or $1::text[].
    std::vector<Oid> types(params.size(), kTextOid);
    values.reserve(params.size());
    for (const std::string& p : params)
        values.push_back(p.c_str());
    Result r(PQexecParams(conn, sql.c_str(), int(params.size()), types.data(), values.data(), nullptr,
                          nullptr, 0));
    // libpq gives no result at all when memory runs out or the statement cannot be sent; the
    // reason then stands in the connection.
    const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        // The message belongs to the result, so it is copied before `r` is freed on return.
        error = trimmed(r ? PQresultErrorMessage(r.get()) : PQerrorMessage(conn));
        if (error.empty())
            error = trimmed(PQerrorMessage(conn));
        return nullptr;
    }
    return r;
}

// Appends `value` to an array literal being built ("{" so far, or elements
// each followed by a comma) as one quoted element: every text, the empty one
// too, arrives as it was.
void appendArrayElement(std::string& array, const std::string& value)
{
    // Inside the quotes only '"' and '\' are special, so commas, braces and the word NULL pass as
    // plain text. The value a"b becomes "a\"b", with its comma.
    array += '"';
    for (const char c : value) {
        if (c == '"' || c == '\\')
            array += '\\';
        array += c;
    }
    array += "\",";
}

// The records as arrays, one per column ($1 the keys, ...), inserted in the
// arrays' order so the rows' numbers follow the queue's.
std::string insertRecordArraysSql()
{
    // With two columns this would read: SELECT c0,c1 FROM unnest($1::text[],$2::text[]) WITH
    // ORDINALITY AS r(c0,c1,n) ORDER BY n. Here n is the position in the arrays. A record whose
    // key is already stored is skipped without an error, so sending the same batch again adds
    // nothing twice.
    std::string sql = std::string("INSERT INTO commands(") + recordColumnsSql() + ") SELECT ";
    std::string casts;
    for (std::size_t c = 0; c < kRecordColumns; ++c) {
        sql += (c ? ",c" : "c") + std::to_string(c);
        casts += (c ? ",$" : "$") + std::to_string(c + 1) + "::text[]";
    }
    sql += " FROM unnest(" + casts + ") WITH ORDINALITY AS r(";
    for (std::size_t c = 0; c < kRecordColumns; ++c)
        sql += "c" + std::to_string(c) + ",";
    return sql + "n) ORDER BY n ON CONFLICT (record_key) DO NOTHING";
}

// Relies on the queries selecting the columns in this order, which is also the order
// appendStored() writes them in. Moving a column means changing all of these together.
std::vector<HistoryEntry> entriesFrom(PGresult* r)
{
    std::vector<HistoryEntry> out;
    for (int row = 0; row < PQntuples(r); ++row) {
        // The length comes from libpq; a NULL column has length 0 and arrives as an empty string.
        const auto v = [&](int c) {
            return std::string(PQgetvalue(r, row, c), std::size_t(PQgetlength(r, row, c)));
        };
        HistoryEntry e;
        e.key = v(0);
        e.at = v(1);
        e.identity = v(2);
        e.address = v(3);
        e.deviceNo = v(4);
        e.command = v(5);
        e.fields = fieldsFromJson(v(6));
        e.outcome = v(7);
        e.origin = v(8);
        e.workstation = v(9);
        e.user = v(10);
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace

PgHistoryStore::PgHistoryStore(std::string url) : url_(std::move(url))
{
}

PgHistoryStore::~PgHistoryStore()
{
    disconnect();
}

bool PgHistoryStore::supported()
{
    return true;
}

std::string PgHistoryStore::checkUrl(const std::string& url)
{
    if (!url.starts_with("postgresql://") && !url.starts_with("postgres://"))
        return "the history server '" + url + "' is no postgresql:// URL";
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.c_str(), &message);
    // On failure the reason is in `message`, which libpq allocated and PQfreemem must release; on
    // success the option list is what has to be freed.
    if (!options) {
        std::string why = trimmed(message);
        PQfreemem(message);
        return "the history server URL cannot be read: " + why;
    }
    // The parsed options are searched, not the text, because a password can stand in
    // user:password@host as well as in ?password=. An empty value is let through.
    bool password = false;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (std::string(o->keyword) == "password" && o->val && *o->val)
            password = true;
    PQconninfoFree(options);
    // Said without repeating the URL: it holds the password.
    if (password)
        return "the history server URL carries a password; never put one there (it is seen on the "
               "command line and in the environment): keep it in ~/.pgpass or the file PGPASSFILE names";
    return {};
}

bool PgHistoryStore::open(std::string& error)
{
    if (conn_)
        return true;
    if (std::string why = checkUrl(url_); !why.empty()) {
        error = why;
        return false;
    }
    // The timeout is passed as an explicit keyword, which libpq ranks above its own environment
    // variable, so PGCONNECT_TIMEOUT has to be looked up here to have an effect. Unset or empty,
    // it gives way to the default.
    const char* timeout = std::getenv("PGCONNECT_TIMEOUT");
    const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
    // The final argument 1 of the call makes libpq expand the URL given as dbname into its
    // separate settings.
    const char* values[] = {timeout && *timeout ? timeout : kConnectTimeout, "vyr_config", url_.c_str(),
                            nullptr};
    // The URL comes after the defaults, so what it says wins.
    conn_ = PQconnectdbParams(keywords, values, 1);
    // A failed attempt usually still yields a connection object. It holds the error text and has
    // to be freed, so the text is copied first and disconnect() follows.
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        error = conn_ ? trimmed(PQerrorMessage(conn_)) : "out of memory";
        disconnect();
        return false;
    }
    PQsetNoticeProcessor(conn_, quiet, nullptr);
    return true;
}

void PgHistoryStore::disconnect()
{
    // Clearing the pointer makes a second call harmless and lets the next open() start afresh.
    if (conn_)
        PQfinish(conn_);
    conn_ = nullptr;
}

// Asks over the current connection and opens none itself, so open() has to come first.
int PgHistoryStore::schemaVersion(std::string& error)
{
    Result r(PQexec(conn_, "SELECT version FROM history_schema"));
    // A table without a row counts as version 0 too; that is the state migrate() meets just after
    // creating it.
    if (r && PQresultStatus(r.get()) == PGRES_TUPLES_OK)
        return PQntuples(r.get()) ? std::atoi(PQgetvalue(r.get(), 0, 0)) : 0;
    const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
    if (state && std::string(state) == "42P01") // no such table: nothing made yet
        return 0;
    error = trimmed(r ? PQresultErrorMessage(r.get()) : PQerrorMessage(conn_));
    return -1;
}

bool PgHistoryStore::connect(std::string& error)
{
    // A connection that is already open is taken as it is, without asking for the version again.
    if (conn_)
        return true;
    if (!open(error))
        return false;
    const int version = schemaVersion(error);
    std::string why;
    if (version < 0)
        why = "its schema version cannot be read: " + error;
    else if (version == 0)
        why = "it holds no history yet: its owner runs vyrctl history --migrate once";
    else if (version < kHistorySchemaVersion)
        why = "its schema is version " + std::to_string(version) + ", older than this program's " +
              std::to_string(kHistorySchemaVersion) + ": its owner runs vyrctl history --migrate";
    else if (version > kHistorySchemaVersion)
        why = "made by a newer program (schema " + std::to_string(version) + ", this one knows " +
              std::to_string(kHistorySchemaVersion) + ")";
    // Dropping the connection makes the next call connect and check again, so a server migrated in
    // the meantime is then accepted.
    if (!why.empty()) {
        error = why;
        disconnect();
        return false;
    }
    return true;
}

bool PgHistoryStore::migrate(std::string& error)
{
    if (!open(error))
        return false;
    // ROLLBACK bypasses run() so that its own outcome cannot replace the reason being reported. If
    // not even that yields a result, the connection is given up.
    const auto fail = [&](const std::string& why) {
        error = why;
        if (Result r{PQexec(conn_, "ROLLBACK")}; !r)
            disconnect();
        return false;
    };
    // One transaction; the advisory lock keeps two owners from migrating at once.
    if (!run(conn_, "BEGIN", {}, error) || !run(conn_, "SELECT pg_advisory_xact_lock(7216021)", {}, error) ||
        !run(conn_, "CREATE TABLE IF NOT EXISTS history_schema (version INTEGER NOT NULL)", {}, error))
        return fail(error);
    // The order matters. Read after the lock, the version includes what another owner has just
    // committed; read after CREATE TABLE, the query cannot fail on a missing table, which would
    // abort the transaction.
    int version = schemaVersion(error);
    if (version < 0)
        return fail(error);
    if (version > kHistorySchemaVersion)
        return fail("made by a newer program (schema " + std::to_string(version) + ", this one knows " +
                    std::to_string(kHistorySchemaVersion) + ")");
    // Each step raises the schema by one: from version 1 to a program at 3, the steps for 1 and 2
    // run. At the current version none do.
    for (int v = version; v < kHistorySchemaVersion; ++v) {
        // PQexec accepts several statements in one string, whereas PQexecParams, used by run(),
        // takes only one.
        Result r(PQexec(conn_, migrationSql(v, SqlDialect::Postgres).c_str()));
        if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            return fail("cannot bring the schema from version " + std::to_string(v) + " to " +
                        std::to_string(v + 1) + ": " + trimmed(r ? PQresultErrorMessage(r.get()) : ""));
    }
    // Deleting before inserting leaves exactly one version row, whatever was there. It commits
    // together with the steps, so the number cannot run ahead of the tables.
    if (!run(conn_, "DELETE FROM history_schema", {}, error) ||
        !run(conn_, "INSERT INTO history_schema(version) VALUES($1::integer)",
             {std::to_string(kHistorySchemaVersion)}, error) ||
        !run(conn_, "COMMIT", {}, error))
        return fail(error);
    return true;
}

bool PgHistoryStore::append(const std::vector<HistoryEntry>& entries, std::string& error)
{
    std::vector<std::string> fieldsJson;
    fieldsJson.reserve(entries.size());
    for (const HistoryEntry& e : entries)
        fieldsJson.push_back(fieldsToJson(e.fields));
    return appendStored(entries, fieldsJson, error);
}

bool PgHistoryStore::appendStored(const std::vector<HistoryEntry>& entries,
                                  const std::vector<std::string>& fieldsJson, std::string& error)
{
    // Besides saving a connection, this guards the closing step below: with no elements, the last
    // character would be the opening brace itself.
    if (entries.empty())
        return true;
    if (fieldsJson.size() != entries.size()) {
        error = "the records and their fields do not match";
        return false;
    }
    if (!connect(error))
        return false;
    // One array per column: the statement stays eleven parameters long however
    // many records go, so the server parses and plans a short statement instead
    // of one with eleven thousand parameters.
    std::vector<std::string> columns(kRecordColumns, "{");
    for (std::size_t r = 0; r < entries.size(); ++r) {
        const HistoryEntry& e = entries[r];
        const std::string& fields = fieldsJson[r];
        // The order has to match recordColumnsSql(). If kRecordColumns grows without a pointer
        // added here, the missing ones are null and the loop below dereferences them.
        const std::string* values[kRecordColumns] = {&e.key,      &e.at,          &e.identity, &e.address,
                                                     &e.deviceNo, &e.command,     &fields,     &e.outcome,
                                                     &e.origin,   &e.workstation, &e.user};
        for (std::size_t c = 0; c < kRecordColumns; ++c)
            appendArrayElement(columns[c], *values[c]);
    }
    // For keys a and b the first column stands at {"a","b", and becomes {"a","b"}.
    for (std::string& column : columns)
        column.back() = '}'; // in place of the last separator
    // A single statement outside a transaction block is atomic on the server, so a failed batch
    // stores none of its records.
    if (run(conn_, insertRecordArraysSql(), columns, error))
        return true;
    // A rejected statement leaves a working connection in use; only a broken one is dropped, to be
    // made anew by the next call.
    if (PQstatus(conn_) != CONNECTION_OK)
        disconnect();
    return false;
}

std::optional<std::vector<HistoryEntry>> PgHistoryStore::read(const HistoryQuery& q, std::string& error)
{
    if (!connect(error))
        return std::nullopt;
    // The values fill $1 to $4 of the query in this order.
    Result r = run(conn_, selectRecordsSql(), {q.target, q.since, q.workstation, q.outcome}, error);
    if (!r) {
        if (PQstatus(conn_) != CONNECTION_OK)
            disconnect();
        return std::nullopt;
    }
    return entriesFrom(r.get());
}

std::optional<std::vector<HistoryEntry>> PgHistoryStore::latestPerTerminal(std::string& error)
{
    if (!connect(error))
        return std::nullopt;
    Result r = run(conn_, latestPerTerminalSql(), {}, error);
    if (!r) {
        if (PQstatus(conn_) != CONNECTION_OK)
            disconnect();
        return std::nullopt;
    }
    return entriesFrom(r.get());
}

std::optional<std::vector<InventoryLine>> PgHistoryStore::inventory(std::string& error)
{
    if (!connect(error))
        return std::nullopt;
    Result r =
        run(conn_, "SELECT line_no, target, device_no, plate, password_ref FROM inventory ORDER BY line_no",
            {}, error);
    if (!r)
        return std::nullopt;
    std::vector<InventoryLine> out;
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        InventoryLine l;
        l.lineNumber = std::atoi(PQgetvalue(r.get(), row, 0));
        const std::string target = PQgetvalue(r.get(), row, 1);
        (target.find(':') != std::string::npos ? l.mac : l.address) = target;
        l.deviceNo = PQgetvalue(r.get(), row, 2);
        l.plate = PQgetvalue(r.get(), row, 3);
        l.passwordRef = PQgetvalue(r.get(), row, 4);
        out.push_back(std::move(l));
    }
    return out;
}

// Deletes and refills the table in one transaction, so other connections see the old list or the
// new one, not a part. An empty `lines` leaves the inventory empty. The role needs the right to
// DELETE here, beyond the SELECT and INSERT that records take.
bool PgHistoryStore::replaceInventory(const std::vector<InventoryLine>& lines, std::string& error)
{
    if (!connect(error))
        return false;
    // The rollback gets a string of its own, so `error` keeps the reason for the failure.
    const auto fail = [&] {
        std::string ignored;
        run(conn_, "ROLLBACK", {}, ignored);
        return false;
    };
    if (!run(conn_, "BEGIN", {}, error) || !run(conn_, "DELETE FROM inventory", {}, error))
        return fail();
    for (const InventoryLine& l : lines)
        if (!run(conn_,
                 "INSERT INTO inventory(line_no, target, device_no, plate, password_ref)"
                 " VALUES($1::integer, $2, $3, $4, $5)",
                 {std::to_string(l.lineNumber), inventoryTarget(l), l.deviceNo, l.plate, l.passwordRef},
                 error))
            return fail();
    if (!run(conn_, "COMMIT", {}, error))
        return fail();
    return true;
}

} // namespace vyr::fleet
