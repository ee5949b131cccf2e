// The history in a local SQLite file: the whole history of a workstation
// alone, or, with a server, this workstation's copy of its own records plus
// the queue of those not yet on the server (the table history_outbox, local
// only, oldest first).
//
// WAL mode, synchronous=NORMAL, no checkpoint at closing (the next opener
// reads the WAL); each append is one transaction; the schema carries its version in
// PRAGMA user_version and is moved forward on opening. Not thread-safe: its
// owner serialises the calls.
#pragma once

#include "history_store.h"

#include <cstdint>

struct sqlite3;
struct sqlite3_stmt;

namespace vyr::fleet {

class SqliteHistoryStore final : public HistoryStore {
public:
    explicit SqliteHistoryStore(std::string path);
    ~SqliteHistoryStore() override;
    SqliteHistoryStore(const SqliteHistoryStore&) = delete;
    SqliteHistoryStore& operator=(const SqliteHistoryStore&) = delete;

    // Opens (creating folders and file) and migrates; false with the reason.
    bool open(std::string& error);

    bool append(const std::vector<HistoryEntry>& entries, std::string& error) override;
    // Marks `shared` false on the records still queued for the server.
    std::optional<std::vector<HistoryEntry>> read(const HistoryQuery& query, std::string& error) override;
    std::optional<std::vector<HistoryEntry>> latestPerTerminal(std::string& error) override;
    std::optional<std::vector<InventoryLine>> inventory(std::string& error) override;
    bool replaceInventory(const std::vector<InventoryLine>& lines, std::string& error) override;

    // ---- the queue for the server ----
    // Appends the records and queues them, in one transaction.
    bool appendQueued(const std::vector<HistoryEntry>& entries, std::string& error);
    // The queued records matching the query, oldest first.
    std::optional<std::vector<HistoryEntry>> readQueued(const HistoryQuery& query, std::string& error);
    struct Queued {
        std::int64_t id = 0;
        HistoryEntry entry;     // without its fields: they stay in their stored form, below
        std::string fieldsJson; // as fieldsToJson wrote them, sent on as they are
    };
    // The oldest `limit` queued records.
    std::optional<std::vector<Queued>> oldestQueued(std::size_t limit, std::string& error);
    // Takes records off the queue once the server holds them.
    bool dequeue(const std::vector<std::int64_t>& ids, std::string& error);
    std::size_t queuedCount();

    const std::string& path() const { return path_; }

private:
    bool insert(const std::vector<HistoryEntry>& entries, bool queue, std::string& error);
    std::optional<std::vector<HistoryEntry>> select(const std::string& sql, const HistoryQuery* query,
                                                    std::string& error);

    std::string path_;
    sqlite3* db_ = nullptr;
    // The INSERTs of insert(), prepared once per connection: a run of a
    // thousand terminals appends a thousand records.
    sqlite3_stmt* insertRecord_ = nullptr;
    sqlite3_stmt* enqueueRecord_ = nullptr;
};

} // namespace vyr::fleet
