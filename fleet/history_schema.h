// The history's schema and statements, written once for both stores: the
// local SQLite file and a shared PostgreSQL server. Each migration step takes
// the schema from version i to i + 1 in the same words on both; the only
// difference is the row number column ({ID}), which each store spells its own
// way. Statements use $1, $2, ... for their parameters (the SQLite store reads
// them as ?1, ?2, ...).
#pragma once

#include <cstddef>
#include <string>

namespace vyr::fleet {

inline constexpr int kHistorySchemaVersion = 3;

enum class SqlDialect { Sqlite, Postgres };

// The SQL of migration step `from` -> `from + 1`, for one dialect.
std::string migrationSql(int from, SqlDialect dialect);

// The parameters for `$N` as the dialect writes them.
std::string inDialect(std::string sql, SqlDialect dialect);

// The columns a record carries, in the order of the statements below.
inline constexpr std::size_t kRecordColumns = 11;

// INSERT of `rows` records (kRecordColumns parameters each); a record whose
// key is already there is left alone, so sending one twice keeps it once.
std::string insertRecordsSql(std::size_t rows);

// The records matching $1 target (address, identity or device number), $2
// since, $3 workstation, $4 outcome ('' for any of them), oldest first. The
// columns are those of insertRecordsSql, then the row number.
std::string selectRecordsSql();

// The columns of a record in the order of insertRecordsSql, comma-separated.
const char* recordColumnsSql();

// The newest record of each terminal (by identity where known, else by
// address), whichever workstation made it; ordered by address.
std::string latestPerTerminalSql();

} // namespace vyr::fleet
