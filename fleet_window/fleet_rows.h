// The fleet window's table without the window: one row per terminal, the
// texts of its columns, the filter, the sort order and the CSV export of the
// table. A terminal is one row by the library's number for it, which the
// library gives per identity, so a terminal that answers on two adapters or
// from a new address stays one row; a row added by address before anything
// answered becomes that terminal's row when it answers there.
#pragma once

#include "korv_sdk.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vyr::fleetwin {

enum class Column { Address, DeviceNo, Plate, Mac, Identity, Locked, LastSeen, Outcome };
inline constexpr int kColumnCount = 8;

// The header of each column as the window and the CSV show it.
const char* columnTitle(Column column);

// Where a row stands in the action that runs now (Idle: none runs on it).
enum class RowState { Idle, Waiting, Reading, Sending, Verifying, Done, Failed, Cancelled };

// "waiting", "sending", ... ("" for Idle).
const char* stateText(RowState state);

struct FleetRow {
    int number = -1;      // the library's number; -1 until the terminal answered
    std::string identity; // 32 hex digits, when the library tells it
    std::string address;
    std::string deviceNo;
    std::string plate;
    std::string mac;
    std::optional<bool> locked;  // unknown while the library cannot tell
    std::int64_t lastSeenMs = 0; // milliseconds since the epoch; 0: never answered
    RowState state = RowState::Idle;
    std::string step;    // Sending: the command under way ("cms", "sync-time")
    std::string outcome; // the last outcome, in words ("applied and verified", "no answer")
    bool checked = false;
};

// The text of one cell.
std::string cellText(const FleetRow& row, Column column);

// Whether every word of `filter` (blank-separated, any case) appears in some
// column of the row. An empty filter matches every row.
bool matchesFilter(const FleetRow& row, std::string_view filter);

// The sort order of a column: addresses by their numbers, last seen by time,
// the rest by text; ties by address.
bool sortsBefore(const FleetRow& a, const FleetRow& b, Column column);

class FleetRows {
public:
    // What a call changed, for the table model: rows changed in place,
    // whether one row was appended at the end, and a row removed (rows after
    // it move up by one).
    struct Change {
        std::optional<std::size_t> changed;
        bool appended = false;
        std::optional<std::size_t> removed;
        // A changed row whose cells other than Last Seen changed too.
        bool cellsChanged = false;
    };

    // A terminal's answer (a search report or a query's record), seen at
    // `nowMs`, from `address` (empty: the record's own Ethernet address), with
    // its identity when the library tells it (empty: the row keeps its own).
    // `locked`: whether the library says the terminal is locked (unknown: kept).
    Change answer(const DevInfo& record, std::int64_t nowMs, const std::string& address = {},
                  const std::string& identity = {}, std::optional<bool> locked = std::nullopt);

    // A row for an address nothing has answered from yet; nothing when a row
    // already shows that address.
    Change addAddress(const std::string& address);

    // The row of that number or address, or nullopt.
    std::optional<std::size_t> findNumber(int number) const;
    std::optional<std::size_t> findAddress(std::string_view address) const;

    std::size_t size() const { return m_rows.size(); }
    const FleetRow& operator[](std::size_t i) const { return m_rows[i]; }
    FleetRow& operator[](std::size_t i) { return m_rows[i]; }

    // The last record a terminal answered with, by number (nullptr if none).
    // Its address stays the same for the window's life.
    const DevInfo* record(int number) const;

    // The rows whose box is ticked, in table order.
    std::vector<std::size_t> checkedRows() const;

    // The table as CSV (RFC 4180, CRLF line ends): the column titles, then the
    // given rows in the given order.
    std::string toCsv(const std::vector<std::size_t>& rows) const;

private:
    void reindex();

    std::vector<FleetRow> m_rows;
    std::map<int, DevInfo> m_records;
    // Row by number and by address, for answers and events in large fleets.
    std::unordered_map<int, std::size_t> m_byNumber;
    std::unordered_map<std::string, std::size_t> m_byAddress;
};

// An outcome with its detail, each thing said once: "wrong password" (not
// "wrong password: wrong password"), "cancelled after sending part", "wrong
// password (cms)" for a detail "cms: wrong password", "differs after apply:
// cms.port".
std::string outcomeSentence(std::string_view outcome, std::string_view detail);

// "1 terminal", "3 terminals": a count with its noun, singular for one.
std::string countOf(std::size_t count, std::string_view noun);

// A cell as the table shows it on one line, where it differs from
// cellText (which the CSV and the tooltip give whole): the identity's first
// eight digits and "…", Last Seen as the time for a time of today (by
// `nowMs`) and as the date otherwise.
std::string shownCellText(const FleetRow& row, Column column, std::int64_t nowMs);

// The local time of `ms` as "YYYY-MM-DD HH:MM:SS" ("" for 0).
std::string localTimeText(std::int64_t ms);

} // namespace vyr::fleetwin
