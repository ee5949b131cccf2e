// Where the history is kept, behind one interface: the local SQLite file
// (sqlite_history_store) or a shared PostgreSQL server (pg_history_store).
// Both hold the same schema (history_schema.h); History, above them, decides
// which to write and never looks at the SQL.
#pragma once

#include "history.h"

#include <optional>
#include <string>
#include <vector>

namespace vyr::fleet {

class HistoryStore {
public:
    virtual ~HistoryStore() = default;

    // Appends the records in one transaction (all or none). A record whose
    // key the store already holds is kept once.
    virtual bool append(const std::vector<HistoryEntry>& entries, std::string& error) = 0;
    // The records matching the query, oldest first.
    virtual std::optional<std::vector<HistoryEntry>> read(const HistoryQuery& query, std::string& error) = 0;
    // The newest record of each terminal.
    virtual std::optional<std::vector<HistoryEntry>> latestPerTerminal(std::string& error) = 0;
    // The inventory kept with the history, in its lines' order.
    virtual std::optional<std::vector<InventoryLine>> inventory(std::string& error) = 0;
    // Replaces the whole inventory in one transaction.
    virtual bool replaceInventory(const std::vector<InventoryLine>& lines, std::string& error) = 0;
};

// The text the inventory table keeps for a line: its MAC, else its address.
std::string inventoryTarget(const InventoryLine& line);

} // namespace vyr::fleet
