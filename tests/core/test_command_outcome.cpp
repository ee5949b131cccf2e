// The status line's words for each result of the device library.
#include "command_outcome.h"
#include "korv_sdk.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// One result and the full line expected for it. The name becomes part of the test's name, so it
// must be unique and made of letters and digits.
struct OutcomeCase {
    const char* name;
    vyr::CommandKind kind;
    int result;
    const char* line;
};

class CommandStatusText : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(CommandStatusText, SaysWhatWasSentWhereAndWhatCameBack)
{
    const OutcomeCase& c = GetParam();
    // The command's words follow from the kind, so a row's expected line has to begin with
    // "Query", "Custom command" or, for a setting, "Wifi Set".
    const char* command = c.kind == vyr::CommandKind::Query     ? "Query"
                          : c.kind == vyr::CommandKind::Request ? "Custom command"
                                                                : "Wifi Set";
    // The whole line is compared, not a part of it, so any change to the wording has to be made in
    // the table as well.
    EXPECT_EQ(vyr::commandStatusText(command, "127.0.1.2", c.result, c.kind), c.line);
}

using vyr::CommandKind;
// KORV_OK appears once per kind because success reads differently for each: applied, answered, or
// a terminal answered. Silence differs too: a setting names the deadline, a query the address. The
// last row uses a number without a meaning, which must appear in the line so that it can be
// reported.
INSTANTIATE_TEST_SUITE_P(
    Results, CommandStatusText,
    ::testing::Values(
        OutcomeCase{"applied", CommandKind::Setting, KORV_OK, "Wifi Set to 127.0.1.2: applied."},
        OutcomeCase{"answered", CommandKind::Request, KORV_OK, "Custom command to 127.0.1.2: answered."},
        OutcomeCase{"queryFound", CommandKind::Query, KORV_OK, "Query to 127.0.1.2: a terminal answered."},
        OutcomeCase{"silence", CommandKind::Setting, KORV_ERR_NO_ANSWER,
                    "Wifi Set to 127.0.1.2: no answer within the deadline (1.9 s)."},
        OutcomeCase{"querySilence", CommandKind::Query, KORV_ERR_NO_ANSWER,
                    "Query to 127.0.1.2: no terminal answered at 127.0.1.2."},
        OutcomeCase{"failed", CommandKind::Setting, KORV_ERR_REJECTED,
                    "Wifi Set to 127.0.1.2: refused by the terminal (it could not apply it)."},
        OutcomeCase{
            "notUnderstood", CommandKind::Request, KORV_ERR_NOT_UNDERSTOOD,
            "Custom command to 127.0.1.2: refused by the terminal (it did not understand the command)."},
        OutcomeCase{"passwordNeeded", CommandKind::Setting, KORV_ERR_PASSWORD_NEEDED,
                    "Wifi Set to 127.0.1.2: refused: password needed (the terminal is locked)."},
        OutcomeCase{"wrongPassword", CommandKind::Setting, KORV_ERR_WRONG_PASSWORD,
                    "Wifi Set to 127.0.1.2: refused: wrong password (the terminal is locked; this answer "
                    "cannot be authenticated)."},
        OutcomeCase{"impostor", CommandKind::Setting, KORV_ERR_IMPOSTOR,
                    "Wifi Set to 127.0.1.2: impostor: the host that answered could not prove it is the "
                    "terminal, or answered as an open terminal for a locked one (nothing more sent to it)."},
        OutcomeCase{"unknownNumber", CommandKind::Setting, KORV_ERR_UNKNOWN_DEVICE,
                    "Wifi Set to 127.0.1.2: not sent: no search or query has found this terminal."},
        OutcomeCase{"unknownCode", CommandKind::Setting, -99,
                    "Wifi Set to 127.0.1.2: failed with an unknown result (-99)."}),
    [](const auto& info) { return std::string(info.param.name); });

// Every result the library documents has a text of its own, so the line can say
// which failure it was; success and silence read differently per kind.
TEST(ResultMeaning, EveryDocumentedResultHasItsOwnText)
{
    // A set drops duplicates, so its size falls behind the count as soon as two results share a
    // text.
    std::set<std::string> texts;
    int documented = 0;
    std::vector<int> results;
    // Counts down one by one, which relies on the codes from KORV_OK to KORV_ERR_BUSY having no
    // gaps; a gap would give the "unknown result" text and fail below.
    for (int result = KORV_OK; result >= KORV_ERR_BUSY; --result)
        results.push_back(result);
    // These three lie outside that run and are added by name. A code listed here and also met by
    // the loop would be counted twice and fail the size check.
    results.insert(results.end(), {KORV_ERR_SETUP_CODE_NEEDED, KORV_ERR_NO_SETUP_CODE, KORV_ERR_WRONG_SETUP_CODE});
    for (const int result : results) {
        ++documented;
        const std::string text = vyr::resultMeaning(result, CommandKind::Setting, "10.1.2.3");
        // Checked for each code, since a single undocumented one would still add a distinct text
        // to the set and slip past the size check.
        EXPECT_EQ(text.find("unknown result"), std::string::npos) << result;
        texts.insert(text);
    }
    EXPECT_EQ(int(texts.size()), documented);
    // The first number below the run must be unknown. If a new code takes that place, the loop's
    // end and this line have to move with it.
    EXPECT_NE(vyr::resultMeaning(KORV_ERR_BUSY - 1, CommandKind::Setting, "").find("unknown result"),
              std::string::npos);
}

} // namespace
