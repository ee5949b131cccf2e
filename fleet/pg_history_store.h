// The history on a shared PostgreSQL server, through libpq.
//
// The URL is libpq's connection string (postgresql://user@host/db?sslmode=...);
// a password in it is refused (it would stand on a command line or in the
// environment): libpq finds it in ~/.pgpass (PGPASSFILE) instead. TLS is as
// the URL's sslmode asks. A connection attempt gives up after a few seconds
// (connect_timeout, unless the URL or PGCONNECT_TIMEOUT says otherwise), so a
// server that is away costs little.
//
// The schema is made and moved forward only by migrate(), run once by the
// database's owner (vyrctl history --migrate); a workstation's role needs no
// more than SELECT and INSERT, and connect() refuses a server whose schema is
// missing, older or newer than this program's. Not thread-safe: its owner
// serialises the calls.
#pragma once

#include "history_store.h"

struct pg_conn;

namespace vyr::fleet {

class PgHistoryStore final : public HistoryStore {
public:
    explicit PgHistoryStore(std::string url);
    ~PgHistoryStore() override;
    PgHistoryStore(const PgHistoryStore&) = delete;
    PgHistoryStore& operator=(const PgHistoryStore&) = delete;

    // False in a build without libpq (the Windows build today), which refuses
    // every postgresql:// URL with "this build has no PostgreSQL support".
    static bool supported();

    // Empty when `url` can be used; otherwise why not (no postgresql:// URL,
    // not one libpq reads, a password in it).
    static std::string checkUrl(const std::string& url);

    // Connects (once; again after a failure) and checks the schema's version.
    bool connect(std::string& error);
    bool connected() const { return conn_ != nullptr; }
    void disconnect();
    // Creates or moves the schema forward to this program's; the owner's job.
    bool migrate(std::string& error);
    // The schema version on the server (0: none yet); -1 with `error`.
    int schemaVersion(std::string& error);

    bool append(const std::vector<HistoryEntry>& entries, std::string& error) override;
    // As append, with each record's fields already in their stored form
    // (fieldsJson[i] for entries[i]; the entries' own fields are not read).
    bool appendStored(const std::vector<HistoryEntry>& entries, const std::vector<std::string>& fieldsJson,
                      std::string& error);
    std::optional<std::vector<HistoryEntry>> read(const HistoryQuery& query, std::string& error) override;
    std::optional<std::vector<HistoryEntry>> latestPerTerminal(std::string& error) override;
    std::optional<std::vector<InventoryLine>> inventory(std::string& error) override;
    bool replaceInventory(const std::vector<InventoryLine>& lines, std::string& error) override;

    const std::string& url() const { return url_; }

private:
    bool open(std::string& error);

    std::string url_;
    pg_conn* conn_ = nullptr;
};

} // namespace vyr::fleet
