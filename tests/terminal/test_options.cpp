// vyr_terminal's command line: good forms are taken, bad ones get one clear line.
#include "options.h"

#include "wire.h"

#include <gtest/gtest.h>

using namespace vyr::terminal;

TEST(Options, TakesTheDocumentedForms)
{
    // Mixes the two ways to give a value, as the next argument and after '=', with a short option.
    const ParseResult r =
        parseOptions({"--address", "127.0.1.1", "--count", "3", "--port=30000", "-s", "/tmp/x"});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.firstAddress, 0x7F000101u);
    EXPECT_EQ(r.options.count, 3u);
    EXPECT_EQ(r.options.port, 30000);
    EXPECT_EQ(r.options.stateDir, "/tmp/x");

    // With the address alone, the other options show their defaults.
    const ParseResult d = parseOptions({"--address=10.77.0.2"});
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.options.count, 1u);
    EXPECT_EQ(d.options.port, vyr::wire::kTerminalPort);
    EXPECT_TRUE(d.options.stateDir.empty());

    EXPECT_TRUE(parseOptions({"--help"}).options.help);
    EXPECT_EQ(parseOptions({"-a", "127.0.0.2", "--fault", "cms-port"}).options.fault,
              PlayedFault::CmsPortPlusOne);
    EXPECT_EQ(parseOptions({"-a", "127.0.0.2", "--fault=refuse"}).options.fault, PlayedFault::Refuse);
    EXPECT_EQ(parseOptions({"-a", "127.0.0.2"}).options.fault, PlayedFault::None);
    // 4096 is the largest count taken; the table of bad cases holds 4097.
    EXPECT_EQ(parseOptions({"-a", "127.0.0.2", "-n", "4096"}).error, "");
    EXPECT_EQ(parseOptions({"-a", "127.255.255.254", "-n", "2"}).error, "");
}

// One refused command line. Only a part of the message is compared, so the rest of its wording may
// change freely.
struct BadCase {
    std::vector<std::string> args;
    const char* says; // part of the message
};

// Carries no state of its own; both tables, Table and Lock, feed the same test body.
class BadOptions : public testing::TestWithParam<BadCase> {};

TEST_P(BadOptions, AreRefusedWithAClearMessage)
{
    const ParseResult r = parseOptions(GetParam().args);
    // A line that was wrongly accepted fails here too, because an empty error cannot contain the
    // expected text.
    EXPECT_NE(r.error.find(GetParam().says), std::string::npos) << r.error;
}

// The numbers sit just outside the limits: 0 and 4097 for a count of 1 to 4096, 0 and 65536 for a
// port. "3x" shows that a number must be used up whole, and "127.1" that the short address form
// some parsers take is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, BadOptions,
    testing::Values(BadCase{{}, "--address is missing"},
                    BadCase{{"--address", "localhost"}, "not an IPv4 address"},
                    BadCase{{"--address", "127.1"}, "not an IPv4 address"},
                    BadCase{{"--address", "::1"}, "not an IPv4 address"},
                    BadCase{{"--address", "127.0.1.256"}, "not an IPv4 address"},
                    BadCase{{"--address"}, "needs a value"},
                    BadCase{{"-a", "127.0.1.1", "--count", "0"}, "from 1 to 4096"},
                    BadCase{{"-a", "127.0.1.1", "--count", "4097"}, "from 1 to 4096"},
                    BadCase{{"-a", "127.0.1.1", "--count", "-3"}, "from 1 to 4096"},
                    BadCase{{"-a", "127.0.1.1", "--count", "3x"}, "from 1 to 4096"},
                    BadCase{{"-a", "127.0.1.1", "--port", "0"}, "UDP port"},
                    BadCase{{"-a", "127.0.1.1", "--port", "65536"}, "UDP port"},
                    BadCase{{"-a", "127.0.1.1", "--state-dir="}, "empty"},
                    BadCase{{"-a", "127.0.1.1", "--colour"}, "unknown option '--colour'"},
                    BadCase{{"-a", "223.255.255.255", "-n", "2"}, "224.0.0.0 cannot be played"},
                    BadCase{{"-a", "0.0.0.1"}, "0.0.0.1 cannot be played"},
                    BadCase{{"-a", "127.0.1.1", "--fault", "explode"}, "none of refuse, cms-port"},
                    BadCase{{"-a", "255.255.255.255"}, "cannot be played"}));

TEST(Options, HelpDocumentsEveryOption)
{
    const std::string help = helpText();
    // Each word is looked up by itself, so a failure names the one that is absent from the help.
    for (const char* word : {"--address", "--count", "--port", "--state-dir", "--quiet", "--help", "4096",
                             "--fault", "cms-port", "DEVICE_QUERY", "ECHO_SIZE", "netns-run"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

TEST(Options, LockTakesAPasswordFileAndPlayedAddresses)
{
    const ParseResult r = parseOptions({"-a", "127.0.1.1", "-n", "3", "--password-file", "/tmp/pw", "--lock",
                                        "127.0.1.2,127.0.1.3", "--lock=127.0.1.1"});
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.passwordFile, "/tmp/pw");
    EXPECT_FALSE(locksAddress(r.options, 0x7F000100));
    EXPECT_TRUE(locksAddress(r.options, 0x7F000102));
    EXPECT_TRUE(locksAddress(r.options, 0x7F000101));

    const ParseResult all = parseOptions({"-a", "127.0.1.1", "-n", "3", "--password-file", "/tmp/pw"});
    ASSERT_EQ(all.error, "");
    EXPECT_TRUE(locksAddress(all.options, 0x7F000103));
    // Without a password file nothing is locked.
    const ParseResult none = parseOptions({"-a", "127.0.1.1"});
    EXPECT_FALSE(locksAddress(none.options, 0x7F000101));
}

INSTANTIATE_TEST_SUITE_P(
    Lock, BadOptions,
    testing::Values(BadCase{{"-a", "127.0.1.1", "--lock", "127.0.1.1"}, "--lock needs --password-file"},
                    BadCase{{"-a", "127.0.1.1", "--password-file", "p", "--lock", "127.0.1.2"},
                            "127.0.1.2 is not one of the played addresses"},
                    BadCase{{"-a", "127.0.1.1", "--password-file", "p", "--lock", "127.0.1.1,"},
                            "'' is not an IPv4 address"},
                    BadCase{{"-a", "127.0.1.1", "--password-file="},
                            "--password-file: the file name is empty"}));

TEST(Options, HelpDocumentsTheLock)
{
    const std::string help = helpText();
    for (const char* word : {"--password-file", "--lock", "Reset All", "never the lock", "60 s"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}
