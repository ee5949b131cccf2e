/*
 * Turns typed targets into lists of addresses and inventory CSV into lines that can be looked up,
 * and writes such lines back as CSV. Both paths go through the same address parser and end in
 * dotted quads, while MACs end in lower case with colons, so duplicate checks and lookups can
 * compare plain text. Parsing is all or nothing: the first bad target or line gives nullopt and a
 * message in `error`. No state is kept between calls.
 */
#include "targets.h"

#include "value_forms.h"

#include "ipv4.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>

namespace vyr::fleet {

namespace {

std::optional<std::uint32_t> address(std::string_view text)
{
    // The result is in host byte order, so that ranges can be compared, masked and counted as
    // numbers. The text is copied because inet_pton needs a terminating zero, which a string_view
    // does not promise.
    in_addr a{};
    if (text.size() > 15 || inet_pton(AF_INET, std::string(text).c_str(), &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

std::string trim(std::string_view s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

} // namespace

std::optional<std::vector<std::string>> expandTarget(std::string_view text, std::string& error)
{
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) {
        if (const auto a = address(text))
            return std::vector<std::string>{dottedQuad(*a)};
        error = "'" + std::string(text) + "' is no IPv4 address or range (such as 127.0.1.1 or 127.0.1.1-40)";
        return std::nullopt;
    }
    const auto first = address(text.substr(0, dash));
    const std::string_view lastText = text.substr(dash + 1);
    std::optional<std::uint32_t> last = address(lastText);
    if (first && !last && !lastText.empty() && lastText.size() <= 3) {
        unsigned octet = 0;
        const auto [end, ec] = std::from_chars(lastText.data(), lastText.data() + lastText.size(), octet);
        if (ec == std::errc() && end == lastText.data() + lastText.size() && octet <= 255)
            last = (*first & 0xFFFFFF00u) | octet;
    }
    if (!first || !last) {
        error =
            "'" + std::string(text) + "' is no address range (such as 127.0.1.1-127.0.1.40 or 127.0.1.1-40)";
        return std::nullopt;
    }
    // Equal ends are allowed and name one address.
    if (*last < *first) {
        error = "'" + std::string(text) + "': the range ends before it starts";
        return std::nullopt;
    }
    if (std::uint64_t(*last) - *first + 1 > kMaxRangeSize) {
        error = "'" + std::string(text) + "' names more than " + std::to_string(kMaxRangeSize) + " addresses";
        return std::nullopt;
    }
    std::vector<std::string> out;
    for (std::uint64_t a = *first; a <= *last; ++a)
        out.push_back(dottedQuad(static_cast<std::uint32_t>(a)));
    return out;
}

std::optional<std::vector<std::string>> expandTargets(const std::vector<std::string>& texts,
                                                      std::string& error)
{
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const std::string& t : texts) {
        const auto some = expandTarget(t, error);
        if (!some)
            return std::nullopt;
        // An address named again keeps its first place in the order.
        for (const std::string& a : *some)
            if (seen.insert(a).second)
                out.push_back(a);
    }
    return out;
}

std::optional<std::string> normalMac(std::string_view text)
{
    const std::string t = trim(text);
    if (t.size() != 17)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        // Seventeen characters are six pairs and five separators, the separators at indexes 2, 5,
        // 8, 11 and 14. Either kind becomes ':', so "AA-BB-CC-00-11-22" gives "aa:bb:cc:00:11:22".
        if (i % 3 == 2) {
            if (c != ':' && c != '-')
                return std::nullopt;
            out += ':';
        } else if (std::isxdigit(static_cast<unsigned char>(c))) {
            out += c;
        } else {
            return std::nullopt;
        }
    }
    return lower(out);
}

// The first line in file order that matches either way wins. A MAC text that cannot be read leaves
// only the address to match, and that is compared as text, so it must be a dotted quad. The
// pointer is into `lines` and lasts only until that vector changes.
const InventoryLine* Inventory::find(std::string_view addressText, std::string_view macText) const
{
    const auto mac = normalMac(macText);
    for (const InventoryLine& l : lines) {
        if (!l.address.empty() && l.address == addressText)
            return &l;
        if (!l.mac.empty() && mac && l.mac == *mac)
            return &l;
    }
    return nullptr;
}

std::vector<std::string> splitCsvLine(std::string_view line)
{
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Must come before the test for a closing quote: a doubled quote stands for one
            // character and the field goes on. The field "b,""c""" in its quotes thus reads as
            // b,"c" with its comma kept.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(trim(field));
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no comma after it, so it is added here. Even an empty line therefore
    // gives one field, and parseInventory can read f[0] unchecked.
    fields.push_back(quoted ? field : trim(field));
    return fields;
}

std::optional<Inventory> parseInventory(std::string_view text, std::string& error)
{
    Inventory inv;
    std::set<std::string> named;
    std::size_t start = 0;
    int number = 0;
    bool first = true;
    // `start` may equal the size, so a last line without a line break is still read; passing the
    // size ends the loop.
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string_view raw =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
        // Counted before anything is skipped, so the numbers in messages match the file as an
        // editor shows it.
        ++number;
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f = splitCsvLine(line);
        // Only the first line that is neither empty nor a comment can be a header; later on, such
        // a word is refused as a target.
        if (first) {
            first = false;
            const std::string head = lower(f[0]);
            if (head == "mac" || head == "address" || head == "target" || head.starts_with("mac or"))
                continue;
        }
        InventoryLine l;
        l.lineNumber = number;
        if (const auto a = address(f[0])) {
            l.address = dottedQuad(*a);
        } else if (const auto mac = normalMac(f[0])) {
            l.mac = *mac;
        } else {
            error =
                "line " + std::to_string(number) + ": '" + f[0] + "' is neither an IPv4 address nor a MAC";
            return std::nullopt;
        }
        if (f.size() < 3 || f.size() > 4) {
            error = "line " + std::to_string(number) +
                    ": expected MAC or address, device number, plate and an optional password reference";
            return std::nullopt;
        }
        l.deviceNo = f[1];
        l.plate = f[2];
        if (f.size() == 4)
            l.passwordRef = f[3];
        // Both forms are already normalised, so one MAC written with dashes and again with colons
        // is caught as a duplicate.
        const std::string key = l.address.empty() ? l.mac : l.address;
        if (!named.insert(key).second) {
            error = "line " + std::to_string(number) + ": " + key + " is named twice";
            return std::nullopt;
        }
        inv.lines.push_back(std::move(l));
    }
    return inv;
}

std::optional<Inventory> loadInventory(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the inventory " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    auto inv = parseInventory(text.str(), error);
    if (!inv)
        error = path + ", " + error;
    return inv;
}

std::string csvField(std::string_view value)
{
    if (value.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(value);
    // Quoted, each quote doubled; copied in runs between the quotes.
    std::string out;
    out.reserve(value.size() + 8);
    out += '"';
    for (std::size_t from = 0;;) {
        const std::size_t quote = value.find('"', from);
        if (quote == std::string_view::npos) {
            out.append(value.substr(from));
            break;
        }
        // Each run includes its quote and the next line adds the second, so a"b becomes "a""b".
        out.append(value.substr(from, quote + 1 - from));
        out += '"';
        from = quote + 1;
    }
    out += '"';
    return out;
}

std::string inventoryToCsv(const Inventory& inventory)
{
    // The first column's name must stay one that parseInventory knows as a header, or reading the
    // file back would fail on this line.
    std::string out = "target,device_no,plate,password_ref\n";
    for (const InventoryLine& l : inventory.lines)
        out += csvField(l.mac.empty() ? l.address : l.mac) + ',' + csvField(l.deviceNo) + ',' +
               csvField(l.plate) + ',' + csvField(l.passwordRef) + '\n';
    return out;
}

} // namespace vyr::fleet
