/*
 * Keeps the window's list of terminals and turns its rows into text for the screen, the filter,
 * sorting and CSV. Rows enter through addAddress(), before a terminal is known, or through
 * answer(), which merges a reply into the row it belongs to and reports what changed. Two maps
 * lead from terminal number and from address to a row's position, so removing a row calls for
 * reindex(). cellText() gives the full text of a cell and is the base for filtering, CSV and most
 * sorting, while shownCellText() shortens some columns.
 */
#include "fleet_rows.h"

#include "field_text.h"
#include "value_forms.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace vyr::fleetwin {
namespace {

std::string lowered(std::string_view text)
{
    std::string out(text);
    // tolower() is defined only for EOF and values of unsigned char, so a negative char has to be
    // converted first.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Quotes a field when it holds a separator, a quote or a line break.
void appendCsvField(std::string& out, std::string_view field)
{
    // A plain field is copied as it stands. Otherwise it is wrapped in quotes and the quotes
    // inside are doubled, so that A "b", c becomes "A ""b"", c".
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

const char* columnTitle(Column column)
{
    switch (column) {
    case Column::Address:
        return "Address";
    case Column::DeviceNo:
        return "Device No";
    case Column::Plate:
        return "Plate";
    case Column::Mac:
        return "MAC";
    case Column::Identity:
        return "Identity";
    case Column::Locked:
        return "Locked";
    case Column::LastSeen:
        return "Last Seen";
    case Column::Outcome:
        return "Last Outcome";
    }
    return "";
}

const char* stateText(RowState state)
{
    switch (state) {
    case RowState::Idle:
        return "";
    case RowState::Waiting:
        return "waiting";
    case RowState::Reading:
        return "reading";
    case RowState::Sending:
        return "sending";
    case RowState::Verifying:
        return "verifying";
    case RowState::Done:
        return "done";
    case RowState::Failed:
        return "failed";
    case RowState::Cancelled:
        return "cancelled";
    }
    return "";
}

std::string countOf(std::size_t count, std::string_view noun)
{
    // Only 1 is singular: 0 terminals, 1 terminal, 2 terminals. The noun has to be one that forms
    // its plural with s.
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

std::string shownCellText(const FleetRow& row, Column column, std::int64_t nowMs)
{
    switch (column) {
    case Column::Identity:
        // Eight hex digits tell terminals apart on a screen; the whole is in the tooltip.
        return row.identity.size() > 8 ? row.identity.substr(0, 8) + "\u2026" : row.identity;
    case Column::LastSeen: {
        const std::string seen = localTimeText(row.lastSeenMs);
        const std::string today = localTimeText(nowMs);
        // A full time text has 19 characters. An empty one, from a time of zero or less, is
        // returned as it is, because substr(11) would throw on it.
        if (seen.size() < 19 || today.size() < 19)
            return seen;
        // The first 10 characters are the date and the time starts at 11. A terminal seen today
        // shows the time alone, such as 08:30:00; one seen on another day shows the date alone.
        return seen.compare(0, 10, today, 0, 10) == 0 ? seen.substr(11) : seen.substr(0, 10);
    }
    default:
        return cellText(row, column);
    }
}

std::string localTimeText(std::int64_t ms)
{
    if (ms <= 0)
        return {};
    // Parts of a second are cut off: 1999 ms counts as second 1.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string outcomeSentence(std::string_view outcome, std::string_view detail)
{
    // An empty or equal detail adds nothing. An empty outcome counts as the start of any detail,
    // so the next test then returns the detail alone.
    if (detail.empty() || detail == outcome)
        return std::string(outcome);
    // "cancelled" + "cancelled after sending part"
    if (detail.substr(0, outcome.size()) == outcome)
        return std::string(detail);
    // "wrong password" + "cms: wrong password": where it happened, in brackets.
    const std::string tail = ": " + std::string(outcome);
    // The size is tested first because the subtraction would wrap around on a shorter detail.
    // Asking for strictly more also means the brackets are never empty.
    if (detail.size() > tail.size() && detail.substr(detail.size() - tail.size()) == tail)
        return std::string(outcome) + " (" + std::string(detail.substr(0, detail.size() - tail.size())) + ")";
    // The parts share nothing here: "failed" and "no reply" give "failed: no reply".
    return std::string(outcome) + ": " + std::string(detail);
}

std::string cellText(const FleetRow& row, Column column)
{
    switch (column) {
    case Column::Address:
        return row.address;
    case Column::DeviceNo:
        return row.deviceNo;
    case Column::Plate:
        return row.plate;
    case Column::Mac:
        return row.mac;
    case Column::Identity:
        return row.identity;
    case Column::Locked:
        // There are three states: an empty text when the lock state is not known, otherwise
        // "locked" or "no".
        return row.locked ? (*row.locked ? "locked" : "no") : "";
    case Column::LastSeen:
        return localTimeText(row.lastSeenMs);
    case Column::Outcome: {
        // While an action runs the row's state leads; afterwards its outcome.
        if (row.state == RowState::Sending && !row.step.empty())
            return std::string(stateText(row.state)) + " " + row.step;
        // Sending gets here only when it has no step to name. The other states, Idle among them,
        // fall through to the last outcome.
        if (row.state == RowState::Waiting || row.state == RowState::Reading ||
            row.state == RowState::Sending || row.state == RowState::Verifying)
            return stateText(row.state);
        return row.outcome;
    }
    }
    return {};
}

// Each word of the filter must occur somewhere in the row, in whatever column and order, ignoring
// case: "bus 127" finds device BUS-1 at 127.0.1.1. The search uses the full cell texts, so
// identity digits cut off on the screen still match.
bool matchesFilter(const FleetRow& row, std::string_view filter)
{
    if (filter.find_first_not_of(" \t") == std::string_view::npos)
        return true;
    std::string texts;
    for (int c = 0; c < kColumnCount; ++c) {
        texts += lowered(cellText(row, static_cast<Column>(c)));
        texts += '\n'; // no word spans two columns
    }
    const std::string words = lowered(filter);
    std::size_t at = 0;
    while (at < words.size()) {
        const std::size_t begin = words.find_first_not_of(" \t", at);
        if (begin == std::string::npos)
            break;
        std::size_t end = words.find_first_of(" \t", begin);
        if (end == std::string::npos)
            end = words.size();
        if (texts.find(words.substr(begin, end - begin)) == std::string::npos)
            return false;
        at = end;
    }
    return true;
}

bool sortsBefore(const FleetRow& a, const FleetRow& b, Column column)
{
    // Addresses sort by their value (127.0.1.9 before 127.0.1.10); a text that
    // is no address sorts after every address.
    const auto addressKey = [](const FleetRow& row) {
        const std::optional<std::uint32_t> value = vyr::parseDottedQuad(row.address);
        // The flag comes first in the pair: an address gives (false, value) and other text (true,
        // 0). Texts that are no address therefore tie with each other.
        return std::make_pair(!value, value.value_or(0));
    };
    const auto byAddress = [&] { return addressKey(a) < addressKey(b); };
    switch (column) {
    case Column::Address:
        // Two texts that are no address have equal keys and are ordered by the text itself below.
        if (addressKey(a) != addressKey(b))
            return byAddress();
        return a.address < b.address;
    case Column::LastSeen:
        if (a.lastSeenMs != b.lastSeenMs)
            return a.lastSeenMs < b.lastSeenMs;
        return byAddress();
    default: {
        // Plain string comparison, so the Locked column runs unknown, "locked", "no". Equal texts
        // fall back to the address.
        const std::string ta = cellText(a, column);
        const std::string tb = cellText(b, column);
        if (ta != tb)
            return ta < tb;
        return byAddress();
    }
    }
}

// Merges one reply into the rows. The row is looked up by terminal number, then by address among
// rows without a number, and is appended if neither finds one. An empty identity or an unset
// locked means the reply did not tell, and the value already held stays.
FleetRows::Change FleetRows::answer(const DevInfo& record, std::int64_t nowMs, const std::string& from,
                                    const std::string& identity, std::optional<bool> locked)
{
    Change change;
    // Commands go to the address the terminal answered from.
    const std::string address = from.empty() ? readFieldText(record.stLocalEth.szLocalIp) : from;
    std::optional<std::size_t> row = findNumber(record.iNo);
    // A row added by this address before anything answered there.
    std::optional<std::size_t> placeholder = findAddress(address);
    // A row that already has a number belongs to a terminal that has answered, so it must be
    // neither taken over nor removed.
    if (placeholder && m_rows[*placeholder].number >= 0)
        placeholder.reset();
    if (!row && placeholder) {
        // The placeholder becomes the terminal's own row and is then forgotten, or the removal at
        // the end would delete it.
        row = placeholder;
        placeholder.reset();
    }
    if (!row) {
        m_rows.emplace_back();
        row = m_rows.size() - 1;
        change.appended = true;
    }
    FleetRow& r = m_rows[*row];
    const std::string deviceNo = readFieldText(record.stBase.szDeviceNo);
    const std::string plate = readFieldText(record.stBase.szLicensePlate);
    const std::string mac = readFieldText(record.stLocalEth.szMac);
    // Compared before the fields are overwritten. The time is left out, so a reply that only
    // renews lastSeenMs does not count as changed cells.
    change.cellsChanged = r.number != record.iNo || r.address != address || r.deviceNo != deviceNo ||
                          r.plate != plate || r.mac != mac || (!identity.empty() && identity != r.identity) ||
                          (locked && locked != r.locked);
    if (locked)
        r.locked = locked;
    if (r.address != address) {
        // Two rows can hold the same address while the map names just one of them. If it names row
        // 1, row 0 moving away must leave that entry alone.
        if (const auto old = m_byAddress.find(r.address); old != m_byAddress.end() && old->second == *row)
            m_byAddress.erase(old);
    }
    r.number = record.iNo;
    r.address = address;
    r.deviceNo = deviceNo;
    r.plate = plate;
    r.mac = mac;
    r.lastSeenMs = nowMs;
    if (!identity.empty())
        r.identity = identity;
    m_records[record.iNo] = record;
    m_byNumber[record.iNo] = *row;
    m_byAddress[address] = *row;
    if (!change.appended)
        change.changed = *row;
    if (placeholder) {
        // The terminal already had its row: the address row was the same terminal.
        m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(*placeholder));
        // removed is the position before the erase and changed the one after it: with the terminal
        // at 5 and the placeholder at 2, removed is 2 and changed becomes 4.
        change.removed = *placeholder;
        if (change.changed && *change.changed > *placeholder)
            change.changed = *change.changed - 1;
        // Rows behind the erased one have moved up by one, so the positions in both maps are stale
        // until this runs.
        reindex();
    }
    return change;
}

void FleetRows::reindex()
{
    // Only the position maps are rebuilt; m_records is keyed by terminal number and is not
    // affected by moved rows.
    m_byNumber.clear();
    m_byAddress.clear();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].number >= 0)
            m_byNumber[m_rows[i].number] = i;
        // emplace() keeps an entry that is already there, so of two rows with one address the
        // first is found.
        m_byAddress.emplace(m_rows[i].address, i);
    }
}

FleetRows::Change FleetRows::addAddress(const std::string& address)
{
    Change change;
    // A known address leaves the rows alone and returns an untouched Change.
    if (findAddress(address))
        return change;
    FleetRow row;
    row.address = address;
    m_rows.push_back(std::move(row));
    // This entry is what lets answer() find the row later and fill it, as long as the row's number
    // is still negative.
    m_byAddress[address] = m_rows.size() - 1;
    change.appended = true;
    return change;
}

std::optional<std::size_t> FleetRows::findNumber(int number) const
{
    const auto found = m_byNumber.find(number);
    // A negative number marks a row that no terminal has claimed, so it is never found, even if
    // the map holds it.
    if (number < 0 || found == m_byNumber.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::size_t> FleetRows::findAddress(std::string_view address) const
{
    // Compared as text, so the same address written in another way is not found.
    const auto found = m_byAddress.find(std::string(address));
    if (found == m_byAddress.end())
        return std::nullopt;
    return found->second;
}

const DevInfo* FleetRows::record(int number) const
{
    const auto found = m_records.find(number);
    // The pointer leads into m_records: a later answer() for the same number overwrites the record
    // it points at.
    return found == m_records.end() ? nullptr : &found->second;
}

std::vector<std::size_t> FleetRows::checkedRows() const
{
    // These are positions, valid until an answer() removes a row and shifts those behind it.
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].checked)
            rows.push_back(i);
    }
    return rows;
}

std::string FleetRows::toCsv(const std::vector<std::size_t>& rows) const
{
    std::string out;
    for (int c = 0; c < kColumnCount; ++c) {
        if (c)
            out += ',';
        appendCsvField(out, columnTitle(static_cast<Column>(c)));
    }
    out += "\r\n";
    for (std::size_t i : rows) {
        // A position past the end, such as one kept from before a removal, is left out of the
        // output.
        if (i >= m_rows.size())
            continue;
        for (int c = 0; c < kColumnCount; ++c) {
            if (c)
                out += ',';
            // Uses the full text, not the shortened one of the screen, so the file carries the
            // whole identity and both date and time.
            appendCsvField(out, cellText(m_rows[i], static_cast<Column>(c)));
        }
        out += "\r\n";
    }
    return out;
}

} // namespace vyr::fleetwin
