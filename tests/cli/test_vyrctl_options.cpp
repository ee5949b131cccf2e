// vyrctl's command line: what each command takes and what it refuses.
#include "cli_options.h"

#include <gtest/gtest.h>

using namespace vyr::cli;

struct LineCase {
    std::vector<std::string> args;
    const char* error; // empty: accepted
};

class VyrctlCommandLine : public testing::TestWithParam<LineCase> {};

TEST_P(VyrctlCommandLine, IsAcceptedOrRefusedWithTheReason)
{
    const Parsed p = parseCommandLine(GetParam().args);
    if (*GetParam().error == '\0')
        EXPECT_EQ(p.error, "");
    else
        EXPECT_NE(p.error.find(GetParam().error), std::string::npos) << p.error;
}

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
        LineCase{{"history", "--history", "postgresql://tech@db.depot/vyr?sslmode=verify-full",
                  "--workstation", "night-laptop", "--outcome", "no answer"},
                 ""},
        LineCase{{"history", "--history", "postgresql://tech:pw@db.depot/vyr"}, "carries a password"},
        LineCase{{"apply", "f.xml", "127.0.1.1", "--history=postgresql://tech@db/vyr?password=pw"},
                 "carries a password"},
        LineCase{{"history", "--history", "postgresql://tech@db/vyr?sslmode"}, "cannot be read"},
        LineCase{{"history", "--migrate", "--history", "postgresql://owner@db/vyr"}, ""},
        LineCase{{"history", "127.0.1.1", "--migrate"}, "give it alone"},
        LineCase{{"history", "--last", "--since", "2026-12-01"}, ""},
        LineCase{{"inventory", "import", "inv.csv", "--history", "postgresql://owner@db/vyr"}, ""},
        LineCase{{"inventory", "export", "-o", "inv.csv"}, ""},
        LineCase{{"inventory", "import"}, "needs the CSV file"},
        LineCase{{"inventory", "export", "inv.csv"}, "use -o FILE"},
        LineCase{{"inventory", "merge", "inv.csv"}, "neither import nor export"},
        LineCase{{"search", "extra"}, "wrong number of arguments"},
        LineCase{{"search", "--timeout", "50"}, "100 to 60000"}, LineCase{{"frobnicate"}, "no command"},
        LineCase{{}, "no command given"}));

TEST(VyrctlHelp, EachCommandHasItsOwnTextAndExitStatusesAreDocumented)
{
    const std::string general = helpText("");
    for (const char* command :
         {"search", "show", "export", "apply", "sync-time", "reset", "send", "history", "inventory"}) {
        EXPECT_NE(general.find(command), std::string::npos) << command;
        const std::string own = helpText(command);
        EXPECT_NE(own, general) << command;
        EXPECT_NE(own.find(std::string("vyrctl ") + command), std::string::npos) << command;
        const Parsed p = parseCommandLine({command, "--help"});
        EXPECT_TRUE(p.options.help) << command;
        EXPECT_EQ(p.options.command, command);
    }
    for (const char* status :
         {"0 when every target succeeded", "1 when", "2 for a bad command line", "3 when"})
        EXPECT_NE(general.find(status), std::string::npos) << status;
}
