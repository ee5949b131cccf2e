// Which terminals a command goes to: addresses and ranges typed on the command
// line, and the inventory file that gives each terminal its own values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyr::fleet {

// The most addresses one range may name.
inline constexpr std::uint32_t kMaxRangeSize = 65536;

// "127.0.1.1", "127.0.1.1-127.0.1.40" or "127.0.1.1-40" (the last octet) to
// dotted-quad addresses in order; nullopt with a message for anything else.
std::optional<std::vector<std::string>> expandTarget(std::string_view text, std::string& error);

// Every text expanded, in order, each address once.
std::optional<std::vector<std::string>> expandTargets(const std::vector<std::string>& texts,
                                                      std::string& error);

// A MAC text in the usual forms (six hex pairs separated by ':' or '-'), as
// lower-case with ':'; nullopt for anything else.
std::optional<std::string> normalMac(std::string_view text);

// One line of an inventory: the terminal it names (an address or a MAC), the
// values that terminal takes, and an optional password reference.
struct InventoryLine {
    int lineNumber = 0;
    std::string address; // dotted quad, or empty when the line names a MAC
    std::string mac;     // normal form, or empty when the line names an address
    std::string deviceNo;
    std::string plate;
    std::string passwordRef; // empty: none
};

struct Inventory {
    std::vector<InventoryLine> lines;

    // The line naming this address or this MAC (MAC text as a record holds it), or null.
    const InventoryLine* find(std::string_view address, std::string_view macText) const;
};

// Reads inventory CSV: columns MAC-or-address, device number, plate, optional
// password reference; fields may be quoted ("..." with "" for a quote). Empty
// lines and lines beginning with '#' are skipped, as is a first line whose
// first field is a column name ("mac", "address", "target"). Any other line
// that names no address or MAC, or a terminal named twice, makes the whole
// file refused with the line's number: values are never guessed.
std::optional<Inventory> parseInventory(std::string_view text, std::string& error);
std::optional<Inventory> loadInventory(const std::string& path, std::string& error);

// Splits one CSV line into fields (RFC 4180 quoting).
std::vector<std::string> splitCsvLine(std::string_view line);
// One CSV field, quoted when it holds a comma, quote or line break.
std::string csvField(std::string_view value);

// The inventory as the CSV parseInventory reads: a header line
// "target,device_no,plate,password_ref", then one line per terminal.
std::string inventoryToCsv(const Inventory& inventory);

} // namespace vyr::fleet
