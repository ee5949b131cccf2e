// The fleet window's rows without a window: one row per terminal however it
// answers, the filter, the sort order, and the CSV export read back.
#include "csv_reader.h"
#include "field_text.h"
#include "fleet_rows.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace vyr::fleetwin;

namespace {

// Feeds FleetRows with made-up answers and checks its rows, records, cell texts, filter, sort
// order and CSV without any window. The answers are zeroed DevInfo records with only the number,
// address, device number, plate and MAC filled in. The merge and filter tests run over tables of
// cases, and the CSV test sends the export through readCsv, so writer and reader are checked
// against each other.
DevInfo answerFrom(int number, const char* address, const char* devNo = "D1", const char* plate = "",
                   const char* mac = "")
{
    DevInfo info;
    // Clears the fields not set below, so that no test depends on stray bytes in the record.
    std::memset(&info, 0, sizeof info);
    info.iNo = number;
    vyr::putFieldText(info.stLocalEth.szLocalIp, address);
    vyr::putFieldText(info.stBase.szDeviceNo, devNo);
    vyr::putFieldText(info.stBase.szLicensePlate, plate);
    vyr::putFieldText(info.stLocalEth.szMac, mac);
    return info;
}

// Kept in row order, so that comparing the result checks the order of the rows as well as their
// addresses.
std::vector<std::string> addresses(const FleetRows& rows)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        out.push_back(rows[i].address);
    return out;
}

} // namespace

// A terminal is one row by its number (the library's name for its identity).
struct MergeCase {
    // Becomes the suffix of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> typedAddresses; // added before anything answers
    // Terminal number and the address it answers from, played in this order.
    std::vector<std::pair<int, std::string>> answers;
    std::vector<std::string> rows; // addresses of the rows afterwards, in order
};

class FleetRowsMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(FleetRowsMerge, OneRowPerTerminal)
{
    const MergeCase& c = GetParam();
    FleetRows rows;
    for (const std::string& a : c.typedAddresses)
        rows.addAddress(a);
    // Each answer is stamped later than the one before it: 1001, 1002 and so on.
    std::int64_t now = 1000;
    for (const auto& [number, address] : c.answers)
        rows.answer(answerFrom(number, address.c_str()), ++now);
    EXPECT_EQ(addresses(rows), c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FleetRowsMerge,
    ::testing::Values(
        MergeCase{"two_terminals", {}, {{1, "127.0.1.1"}, {2, "127.0.1.2"}}, {"127.0.1.1", "127.0.1.2"}},
        MergeCase{"answers_twice", {}, {{1, "127.0.1.1"}, {1, "127.0.1.1"}}, {"127.0.1.1"}},
        MergeCase{"changes_address", {}, {{1, "127.0.1.1"}, {1, "127.0.1.9"}}, {"127.0.1.9"}},
        MergeCase{"typed_then_answers", {"127.0.1.5"}, {{7, "127.0.1.5"}}, {"127.0.1.5"}},
        MergeCase{"typed_twice", {"127.0.1.5", "127.0.1.5"}, {}, {"127.0.1.5"}},
        // The terminal had a row already; the typed address turns out to be it.
        MergeCase{"typed_address_is_a_known_terminal",
                  {"127.0.1.8"},
                  {{3, "127.0.1.3"}, {4, "127.0.1.4"}, {3, "127.0.1.8"}},
                  {"127.0.1.8", "127.0.1.4"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FleetRows, AnswerFillsTheColumnsAndKeepsTheRecord)
{
    FleetRows rows;
    rows.addAddress("127.0.1.2");
    // Ticked while the row holds nothing but a typed address, so the answer below has to fill this
    // row rather than replace it.
    rows[0].checked = true;
    rows.answer(answerFrom(5, "127.0.1.2", "BUS-17", "粤B12345", "02:00:00:00:01:02"), 1700000000000);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(cellText(rows[0], Column::DeviceNo), "BUS-17");
    EXPECT_EQ(cellText(rows[0], Column::Plate), "粤B12345");
    EXPECT_EQ(cellText(rows[0], Column::Mac), "02:00:00:00:01:02");
    EXPECT_EQ(cellText(rows[0], Column::LastSeen), localTimeText(1700000000000));
    EXPECT_TRUE(rows[0].checked) << "a tick survives the terminal's answer";
    ASSERT_NE(rows.record(5), nullptr);
    EXPECT_EQ(vyr::readFieldText(rows.record(5)->stBase.szDeviceNo), "BUS-17");
    EXPECT_EQ(rows.record(6), nullptr);
    // The record's place stays put while other terminals answer.
    const DevInfo* kept = rows.record(5);
    // Fifty further terminals, numbers 10 to 59, are enough to make a growing array move its
    // elements; a pointer from record() has to stay valid through that.
    for (int n = 10; n < 60; ++n)
        rows.answer(answerFrom(n, ("127.0.2." + std::to_string(n)).c_str()), 1);
    EXPECT_EQ(rows.record(5), kept);
}

struct FilterCase {
    const char* filter;
    bool matches;
};

class FleetRowsFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FleetRowsFilter, MatchesAnyColumnEveryWord)
{
    FleetRow row;
    row.address = "127.0.1.12";
    row.deviceNo = "BUS-17";
    row.plate = "粤B12345";
    row.mac = "02:00:00:00:01:0c";
    row.outcome = "no answer";
    EXPECT_EQ(matchesFilter(row, GetParam().filter), GetParam().matches) << GetParam().filter;
}

// Case is ignored, so "01:0C" finds the stored "01:0c". Words are looked for separately and may
// match in different columns: "bus 粤" takes the device number and the plate, while "bus 99" fails
// because 99 is in no column.
INSTANTIATE_TEST_SUITE_P(Cases, FleetRowsFilter,
                         ::testing::Values(FilterCase{"", true}, FilterCase{"   ", true},
                                           FilterCase{"bus-17", true}, FilterCase{"0.1.12", true},
                                           FilterCase{"粤B", true}, FilterCase{"01:0C", true},
                                           FilterCase{"no answer", true}, FilterCase{"bus 粤", true},
                                           FilterCase{"bus 99", false}, FilterCase{"0.1.13", false},
                                           // a word never spans two columns
                                           FilterCase{"17127", false}));

TEST(FleetRows, AddressesSortByValueAndOtherTextAfterThem)
{
    std::vector<FleetRow> rows(4);
    rows[0].address = "127.0.1.10";
    rows[1].address = "127.0.1.9";
    rows[2].address = "10.0.0.200";
    rows[3].address = "";
    std::sort(rows.begin(), rows.end(),
              [](const FleetRow& a, const FleetRow& b) { return sortsBefore(a, b, Column::Address); });
    EXPECT_EQ(rows[0].address, "10.0.0.200");
    EXPECT_EQ(rows[1].address, "127.0.1.9");
    EXPECT_EQ(rows[2].address, "127.0.1.10");
    EXPECT_EQ(rows[3].address, "");
}

// The same outcome text stays in the row throughout: it is covered while the state is Sending and
// shows again at Done.
TEST(FleetRows, OutcomeColumnShowsTheRunningStateFirst)
{
    FleetRow row;
    row.outcome = "applied and verified";
    row.state = RowState::Sending;
    EXPECT_EQ(cellText(row, Column::Outcome), "sending");
    row.state = RowState::Done;
    EXPECT_EQ(cellText(row, Column::Outcome), "applied and verified");
}

TEST(FleetRows, CsvReadsBackFieldForField)
{
    FleetRows rows;
    // The comma, the quotes and, in the next row, the line break are characters that CSV can carry
    // only in a quoted field.
    rows.answer(answerFrom(1, "127.0.1.1", "A,1", "say \"hi\"", "02:00:00:00:00:01"), 1);
    rows.answer(answerFrom(2, "127.0.1.2", "B\n2", "粤B12345"), 2);
    rows.answer(answerFrom(3, "127.0.1.3", "C3"), 3);
    rows[1].outcome = "failed: no answer";

    // The argument lists row positions in the order to write them: the second row comes out first,
    // then the first, and the third is left out.
    const std::string csv = rows.toCsv({1, 0});
    const auto records = readCsv(csv);
    // The header and the two rows asked for; the line break inside "B\n2" must not make a fourth
    // record.
    ASSERT_EQ(records.size(), 3u) << csv;
    EXPECT_EQ(records[0], (std::vector<std::string>{"Address", "Device No", "Plate", "MAC", "Identity",
                                                    "Locked", "Last Seen", "Last Outcome"}));
    EXPECT_EQ(records[1][0], "127.0.1.2");
    EXPECT_EQ(records[1][1], "B\n2");
    EXPECT_EQ(records[1][2], "粤B12345");
    EXPECT_EQ(records[1][7], "failed: no answer");
    EXPECT_EQ(records[2][1], "A,1");
    EXPECT_EQ(records[2][2], "say \"hi\"");
    EXPECT_EQ(records[2][3], "02:00:00:00:00:01");
    // Empty cells are written too, such as the second terminal's MAC, so each record has as many
    // fields as the header.
    for (const auto& r : records)
        EXPECT_EQ(r.size(), std::size_t(kColumnCount));
}

// Covers the ways of joining the two texts. A detail that equals the outcome or begins with it
// stands alone, and an empty one adds nothing. "cms: wrong password" ends in the outcome, so only
// its "cms" is kept, in brackets. An unrelated detail such as "cms.port" follows after a colon.
TEST(FleetRows, EachOutcomeIsSaidOnce)
{
    // The engine's outcome and its detail as the window shows them.
    const std::vector<std::array<const char*, 3>> cases{
        {"password needed", "password needed", "password needed"},
        {"wrong password", "wrong password", "wrong password"},
        {"cancelled", "cancelled after sending part", "cancelled after sending part"},
        {"cancelled", "", "cancelled"},
        {"wrong password", "cms: wrong password", "wrong password (cms)"},
        {"no answer", "verification: no answer", "no answer (verification)"},
        {"differs after apply", "cms.port", "differs after apply: cms.port"},
        {"applied and verified", "", "applied and verified"},
    };
    for (const auto& [outcome, detail, shown] : cases)
        EXPECT_EQ(outcomeSentence(outcome, detail), shown) << outcome << " / " << detail;
}
