// vyrctl's command line: what each command takes and what it refuses.
#include "cli_options.h"
#include "output.h"
#include "pg_history_store.h"

#include <gtest/gtest.h>

using namespace vyr::cli;

// One row of the command line table. args holds the words after the program's name, so the empty
// list stands for vyrctl typed alone.
struct LineCase {
    std::vector<std::string> args;
    // The text is searched for inside the parser's message, so a row states just the telling part
    // and the wording around it may change.
    const char* error; // empty: accepted
    // A postgresql:// history URL: a build without PostgreSQL refuses every one.
    bool needsPostgres = false;
};

class VyrctlCommandLine : public testing::TestWithParam<LineCase> {};

// Each row runs as a test of its own, so a refused line that gets accepted is reported by its
// index in the table.
TEST_P(VyrctlCommandLine, IsAcceptedOrRefusedWithTheReason)
{
    // This comes before the parse: without PostgreSQL the refusal would be about the missing
    // support, and rows expecting "carries a password" or acceptance would fail for the wrong
    // reason.
    if (GetParam().needsPostgres && !vyr::fleet::PgHistoryStore::supported())
        GTEST_SKIP() << "this build has no PostgreSQL support";
    const Parsed p = parseCommandLine(GetParam().args);
    // The empty string needs a branch of its own, because find("") succeeds at position 0 in any
    // text and would let an unexpected error pass.
    if (*GetParam().error == '\0')
        EXPECT_EQ(p.error, "");
    else
        EXPECT_NE(p.error.find(GetParam().error), std::string::npos) << p.error;
}

// Rows for a limit sit just outside it or well past it: --parallel refuses 0 and 300 with "1 to
// 256", --timeout refuses 50 with "100 to 60000". The rows "3x", "-4", " 8" and "1e3" hold the
// number reader to plain digits over the whole word: a reader that stops at the first odd
// character would take "3x" as 3 and "1e3" as 1. Both spellings of an option,
// "--sections=cms,wifi" and "--parallel 8", occur among the accepted lines.
INSTANTIATE_TEST_SUITE_P(
    Table, VyrctlCommandLine,
    testing::Values(
        LineCase{{"apply", "f.xml", "127.0.1.1-40", "--parallel", "8", "--dry-run"}, ""},
        LineCase{{"apply", "f.xml", "--all", "--sections=cms,wifi"}, ""},
        LineCase{{"apply", "f.xml", "--inventory", "inv.csv"}, ""},
        LineCase{{"apply", "f.xml"}, "needs targets"},
        LineCase{{"apply", "f.xml", "127.0.1.1", "--all"}, "give no addresses"},
        LineCase{{"apply", "f.xml", "127.0.1.1", "--parallel", "0"}, "1 to 256"},
        LineCase{{"apply", "f.xml", "127.0.1.1", "--parallel", "300"}, "1 to 256"},
        LineCase{{"apply", "f.xml", "127.0.1.1", "--format", "xml"}, "table, csv, json"},
        LineCase{{"apply", "f.xml", "127.0.1.1", "--password=x"}, "never taken from the command line"},
        LineCase{{"apply", "f.xml", "127.0.1.1", "--password-file", "p", "--ask-password"}, "exclude"},
        LineCase{{"apply", "f.xml", "127.0.1.1", "--yes"}, "no option of apply"},
        LineCase{{"reset", "127.0.1.1"}, "--yes"}, LineCase{{"reset", "127.0.1.1", "--yes"}, ""},
        LineCase{{"export", "127.0.1.1"}, "-o FILE"}, LineCase{{"export", "127.0.1.1", "-o", "x.xml"}, ""},
        LineCase{{"send", "127.0.1.1"}, "wrong number of arguments"},
        LineCase{{"history", "127.0.1.1", "--since", "2026-12-01"}, ""},
        LineCase{{"search", "--broadcast", "127.255.255.255", "--broadcast", "10.77.0.255"}, ""},
        LineCase{{"search", "--broadcast", "127.255.255"}, "--broadcast: '127.255.255' is no IPv4 address"},
        LineCase{{"search", "--broadcast", "localhost"}, "'localhost' is no IPv4 address"},
        LineCase{{"apply", "f.xml", "127.0.1.1", "--attempts", "3x"}, "--attempts: '3x'"},
        LineCase{{"apply", "f.xml", "127.0.1.1", "--parallel", "-4"}, "--parallel: '-4'"},
        LineCase{{"apply", "f.xml", "127.0.1.1", "--parallel", " 8"}, "--parallel: ' 8'"},
        LineCase{{"search", "--timeout", "1e3"}, "--timeout: '1e3'"},
        LineCase{{"history", "--history", "postgresql://tech@db.depot/vyr?sslmode=verify-full",
                  "--workstation", "night-laptop", "--outcome", "no answer"},
                 "",
                 true},
        LineCase{{"history", "--history", "postgresql://tech:pw@db.depot/vyr"}, "carries a password", true},
        LineCase{{"apply", "f.xml", "127.0.1.1", "--history=postgresql://tech@db/vyr?password=pw"},
                 "carries a password",
                 true},
        LineCase{{"history", "--history", "postgresql://tech@db/vyr?sslmode"}, "cannot be read", true},
        LineCase{{"history", "--migrate", "--history", "postgresql://owner@db/vyr"}, "", true},
        LineCase{{"history", "127.0.1.1", "--migrate"}, "give it alone"},
        LineCase{{"history", "--last", "--since", "2026-12-01"}, ""},
        LineCase{{"inventory", "import", "inv.csv", "--history", "postgresql://owner@db/vyr"}, "", true},
        LineCase{{"inventory", "export", "-o", "inv.csv"}, ""},
        LineCase{{"inventory", "import"}, "needs the CSV file"},
        LineCase{{"inventory", "export", "inv.csv"}, "use -o FILE"},
        LineCase{{"inventory", "merge", "inv.csv"}, "neither import nor export"},
        LineCase{{"search", "extra"}, "wrong number of arguments"},
        LineCase{{"search", "--timeout", "50"}, "100 to 60000"}, LineCase{{"frobnicate"}, "no command"},
        LineCase{{}, "no command given"}));

// --since takes its two documented forms, a real day and time, and nothing else.
TEST(VyrctlSince, TakesTheDocumentedFormsAndRefusesTheRestNamingTheValue)
{
    // One value for --since, and whether the parser should take it.
    struct Case {
        const char* value;
        bool good;
    };
    // The refused values each break one rule. 2024 is a leap year, so its 29 February is good,
    // while 2026-02-29 is no day; 24:00:00 and minute 60 are past the clock's range. "+026-12-16"
    // is ten characters long like a good date, so checking the length and converting the parts
    // with a reader that takes a sign would let it through.
    const Case cases[] = {
        {"2026-12-16", true},
        {"2026-12-16T06:30:01", true},
        {"2024-02-29", true},
        {"2026-12-31T23:59:59", true},
        {"2026-13-45", false},
        {"2026-02-29", false},
        {"2026-04-31", false},
        {"2026-00-10", false},
        {"2026-12-00", false},
        {"yesterday", false},
        {"16/12/2026", false},
        {"2026-12-16 06:30:01", false},
        {"2026-12-16T24:00:00", false},
        {"2026-12-16T06:60:00", false},
        {"2026-12-16T06:30", false},
        {"2026-1-5", false},
        {"2026-12-16Z", false},
        {"+026-12-16", false},
        {"", false},
    };
    for (const Case& c : cases) {
        // All values share one test body, so the trace is what ties a failed expectation to its
        // value.
        SCOPED_TRACE(c.value);
        const Parsed p = parseCommandLine({"history", "--since", c.value});
        if (c.good) {
            EXPECT_EQ(p.error, "");
            // The option keeps the text exactly as typed, not a date rewritten in another form.
            EXPECT_EQ(p.options.since, c.value);
        } else {
            // The quotes are part of what is searched for. For the empty value the message must
            // hold "--since: ''", which shows that an empty value is refused and not taken as a
            // missing option.
            EXPECT_NE(p.error.find(std::string("--since: '") + c.value + "'"), std::string::npos) << p.error;
        }
    }
}

// The general text is the reference for the rest of the test: it must name each command in the
// list, and each command's own text must differ from it.
TEST(VyrctlHelp, EachCommandHasItsOwnTextAndExitStatusesAreDocumented)
{
    const std::string general = helpText("");
    for (const char* command :
         {"search", "show", "export", "apply", "sync-time", "reset", "send", "history", "inventory"}) {
        EXPECT_NE(general.find(command), std::string::npos) << command;
        const std::string own = helpText(command);
        // A command that merely fell back to the general text would still contain its own name, so
        // the two texts are compared as well.
        EXPECT_NE(own, general) << command;
        EXPECT_NE(own.find(std::string("vyrctl ") + command), std::string::npos) << command;
        // Most of these commands need a file or a target, yet --help alone must set the help flag
        // and keep the command, so that the right text can be chosen.
        const Parsed p = parseCommandLine({command, "--help"});
        EXPECT_TRUE(p.options.help) << command;
        EXPECT_EQ(p.options.command, command);
    }
    // Scripts depend on these exit statuses, so the opening words of each are looked for in the
    // general text.
    for (const char* status :
         {"0 when every target succeeded", "1 when", "2 for a bad command line", "3 when"})
        EXPECT_NE(general.find(status), std::string::npos) << status;
}

TEST(VyrctlCsv, FieldsAreQuotedOnlyWhenTheyMustBeWithEachQuoteDoubled)
{
    // A comma, a quote, a line feed or a carriage return makes a field need quotes. A lone quote
    // becomes four characters: the opening one, the doubled pair and the closing one. The last row
    // is quoted for its comma, and its arrow must come through unchanged; an empty field stays
    // empty, without quotes.
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"x\r", "\"x\r\""},
        {"eth.mac: 02:56 → 02:57; kept, not", "\"eth.mac: 02:56 → 02:57; kept, not\""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(csvField(in), out) << in;
}
