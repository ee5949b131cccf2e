// The shared-history store in a build without libpq (the Windows build today):
// the same class, which refuses every postgresql:// URL with one clear reason
// instead of failing somewhere later. The local history file works as always.
#include "pg_history_store.h"

namespace vyr::fleet {

namespace {

const char* const kNoPostgres = "this build has no PostgreSQL support";

} // namespace

PgHistoryStore::PgHistoryStore(std::string url) : url_(std::move(url)) {}

PgHistoryStore::~PgHistoryStore() = default;

bool PgHistoryStore::supported()
{
    return false;
}

std::string PgHistoryStore::checkUrl(const std::string& url)
{
    if (!url.starts_with("postgresql://") && !url.starts_with("postgres://"))
        return "the history server '" + url + "' is no postgresql:// URL";
    return kNoPostgres;
}

bool PgHistoryStore::open(std::string& error)
{
    error = kNoPostgres;
    return false;
}

void PgHistoryStore::disconnect() {}

int PgHistoryStore::schemaVersion(std::string& error)
{
    error = kNoPostgres;
    return -1;
}

bool PgHistoryStore::connect(std::string& error)
{
    return open(error);
}

bool PgHistoryStore::migrate(std::string& error)
{
    return open(error);
}

bool PgHistoryStore::append(const std::vector<HistoryEntry>&, std::string& error)
{
    return open(error);
}

bool PgHistoryStore::appendStored(const std::vector<HistoryEntry>&, const std::vector<std::string>&,
                                  std::string& error)
{
    return open(error);
}

std::optional<std::vector<HistoryEntry>> PgHistoryStore::read(const HistoryQuery&, std::string& error)
{
    error = kNoPostgres;
    return std::nullopt;
}

std::optional<std::vector<HistoryEntry>> PgHistoryStore::latestPerTerminal(std::string& error)
{
    error = kNoPostgres;
    return std::nullopt;
}

std::optional<std::vector<InventoryLine>> PgHistoryStore::inventory(std::string& error)
{
    error = kNoPostgres;
    return std::nullopt;
}

bool PgHistoryStore::replaceInventory(const std::vector<InventoryLine>&, std::string& error)
{
    return open(error);
}

} // namespace vyr::fleet
