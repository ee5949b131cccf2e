// Targets typed on the command line, the inventory file and the password file.
#include "passwords.h"
#include "targets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace vyr::fleet;

struct TargetCase {
    const char* text;
    std::vector<std::string> addresses; // empty: refused
};

class FleetTargets : public testing::TestWithParam<TargetCase> {};

TEST_P(FleetTargets, ExpandOrAreRefused)
{
    std::string error;
    const auto got = expandTarget(GetParam().text, error);
    if (GetParam().addresses.empty()) {
        EXPECT_FALSE(got);
        // A refusal must quote the target as typed, so that the wrong one can be found in a long
        // command line.
        EXPECT_NE(error.find(GetParam().text), std::string::npos) << error;
    } else {
        ASSERT_TRUE(got) << error;
        EXPECT_EQ(*got, GetParam().addresses);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FleetTargets,
                         testing::Values(TargetCase{"127.0.1.1", {"127.0.1.1"}},
                                         TargetCase{"127.0.1.254-127.0.2.1",
                                                    {"127.0.1.254", "127.0.1.255", "127.0.2.0", "127.0.2.1"}},
                                         TargetCase{"127.0.1.3-5", {"127.0.1.3", "127.0.1.4", "127.0.1.5"}},
                                         TargetCase{"127.0.1.5-3", {}}, TargetCase{"127.0.1.1-256", {}},
                                         TargetCase{"10.0.0.0-10.1.0.0", {}}, // more than 65536
                                         TargetCase{"127.1", {}}, TargetCase{"host.example", {}},
                                         TargetCase{"127.0.1.1-", {}}, TargetCase{"-127.0.1.1", {}}));

TEST(FleetTargets, RepeatsAreDroppedKeepingTheFirstOrder)
{
    std::string error;
    // The range adds .1, .2 and .3, but .2 is already first, so .1 and .3 follow it and the final
    // repeat adds nothing.
    const auto got = expandTargets({"127.0.1.2", "127.0.1.1-3", "127.0.1.2"}, error);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (std::vector<std::string>{"127.0.1.2", "127.0.1.1", "127.0.1.3"}));
}

TEST(FleetInventory, LinesByAddressOrMacWithQuotedFields)
{
    std::string error;
    // The input mixes a heading, CRLF and LF endings, a comment and a blank line; two entries must
    // remain. A quoted field may hold a comma, and a doubled quote inside it stands for one.
    const auto inv = parseInventory("MAC or address,device number,plate,password\r\n"
                                    "# depot A\n"
                                    "02-56-59-00-01-0A,880300,\"VYR, \"\"A\"\"\",vanA\n"
                                    "\n"
                                    "127.0.1.2 , 880301, B-2\n",
                                    error);
    ASSERT_TRUE(inv) << error;
    ASSERT_EQ(inv->lines.size(), 2u);
    // MAC addresses are stored in lower case with colons, whatever the file used, which is what
    // makes lookups and duplicate checks reliable.
    EXPECT_EQ(inv->lines[0].mac, "02:56:59:00:01:0a");
    EXPECT_EQ(inv->lines[0].plate, "VYR, \"A\"");
    EXPECT_EQ(inv->lines[0].passwordRef, "vanA");
    // Skipped lines are counted too: the heading is 1 and the comment is 2, so messages match what
    // an editor shows.
    EXPECT_EQ(inv->lines[0].lineNumber, 3);
    EXPECT_EQ(inv->lines[1].address, "127.0.1.2");
    EXPECT_EQ(inv->lines[1].deviceNo, "880301");
    // Found by address, or by the MAC text a record holds (any case).
    EXPECT_EQ(inv->find("127.0.1.2", ""), &inv->lines[1]);
    // The address is not listed, so the MAC decides. The result points into inv->lines and is
    // valid only as long as the inventory is.
    EXPECT_EQ(inv->find("127.0.1.9", "02:56:59:00:01:0A"), &inv->lines[0]);
    EXPECT_EQ(inv->find("127.0.1.9", "02:56:59:00:01:0B"), nullptr);
}

TEST(FleetInventory, BadLinesRefuseTheFileNamingTheLine)
{
    const std::pair<const char*, const char*> cases[] = {
        {"127.0.1.1,1,A\nsomewhere,2,B\n", "line 2"},
        {"127.0.1.1,1\n", "line 1"},
        {"127.0.1.1,1,A,ref,extra\n", "line 1"},
        {"127.0.1.1,1,A\n127.0.1.1,2,B\n", "named twice"},
        {"02:56:59:00:01:0a,1,A\n02-56-59-00-01-0A,2,B\n", "named twice"},
    };
    for (const auto& [text, expected] : cases) {
        std::string error;
        EXPECT_FALSE(parseInventory(text, error)) << text;
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
}

TEST(FleetPasswords, OneLineOrReferencesWithADefault)
{
    std::string error;
    // Only the first equals sign separates, so the password keeps the others. Without a * line, an
    // unknown reference gets no password.
    auto single = PasswordBook::fromFileText("s3cret=with=equals\n", error);
    ASSERT_TRUE(single) << error; // one REFERENCE=PASSWORD line
    EXPECT_EQ(single->forReference("s3cret"), "with=equals");
    EXPECT_FALSE(single->forReference("other"));

    auto plain = PasswordBook::fromFileText("just one\n", error);
    ASSERT_TRUE(plain);
    // A single line without an equals sign is one password for every reference, the empty one
    // included, and its inner space is kept.
    EXPECT_EQ(plain->forReference("anything"), "just one");
    EXPECT_EQ(plain->forReference(""), "just one");

    auto refs = PasswordBook::fromFileText("# fleet\nvanA=alpha\r\n*=fallback\n", error);
    ASSERT_TRUE(refs);
    EXPECT_EQ(refs->forReference("vanA"), "alpha");
    EXPECT_EQ(refs->forReference("vanB"), "fallback");

    // Two lines without references leave no way to choose between them, and a file with only
    // blanks and comments holds no password at all.
    EXPECT_FALSE(PasswordBook::fromFileText("one\ntwo\n", error));
    EXPECT_FALSE(PasswordBook::fromFileText("\n# nothing\n", error));
}

TEST(FleetPasswords, AFileOthersCanReadIsRefused)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows keeps access in the folder's ACLs, not in mode bits that others could read by";
#endif
    const std::string path = testing::TempDir() + "/vyr_pw_test";
    // The content is written before the mode is set to 0644, which lets others read it. The
    // refusal has to name the remedy without quoting the content.
    std::ofstream(path) << "secret\n";
    std::string error;
    ::chmod(path.c_str(), 0644);
    EXPECT_FALSE(PasswordBook::fromFile(path, error));
    EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
    EXPECT_EQ(error.find("secret\n"), std::string::npos);
    ::chmod(path.c_str(), 0600);
    const auto book = PasswordBook::fromFile(path, error);
    ASSERT_TRUE(book) << error;
    EXPECT_EQ(book->forReference(""), "secret");
    std::remove(path.c_str());
}
