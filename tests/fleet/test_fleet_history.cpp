// The history database: what it keeps, how it reads back, how it moves an
// older schema forward, and that a bad database is reported, never fatal.
// The local file's own cases are here; the cases both stores must pass are in
// test_fleet_history_stores.cpp.
#include "history.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

using namespace vyr::fleet;
namespace fs = std::filesystem;

namespace {

class FleetHistory : public testing::Test {
protected:
    void SetUp() override
    {
        dir = testing::TempDir() + "/vyr_history_" + std::to_string(::getpid()) + "_" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        path = dir + "/sub/history.sqlite";
    }
    void TearDown() override { fs::remove_all(dir); }

    History::ProblemSink collect()
    {
        return [this](const std::string& p) { problems.push_back(p); };
    }

    static HistoryEntry entry(std::string address, std::string command, std::string outcome)
    {
        HistoryEntry e;
        e.identity = "00112233445566778899aabbccddeeff";
        e.address = std::move(address);
        e.deviceNo = "880257";
        e.command = std::move(command);
        e.fields = {{"cms.port", "7000"}, {"cms.domain", "a \"quoted\", \\ text\n"}};
        e.outcome = std::move(outcome);
        e.origin = "vyrctl";
        return e;
    }

    // Runs SQL on the file through a connection of its own.
    static void sql(const std::string& file, const std::string& text)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }
    static std::string scalar(const std::string& file, const char* query)
    {
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, query, -1, &s, nullptr);
        std::string v = "<none>";
        if (s && sqlite3_step(s) == SQLITE_ROW)
            v = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
        sqlite3_close(db);
        return v;
    }

    std::string dir, path;
    std::vector<std::string> problems;
};

} // namespace

TEST_F(FleetHistory, AnOlderSchemaIsMovedForwardKeepingItsRows)
{
    fs::create_directories(dir + "/sub");
    sql(path, "CREATE TABLE commands (id INTEGER PRIMARY KEY, at TEXT NOT NULL, identity TEXT NOT NULL,"
              " address TEXT NOT NULL, device_no TEXT NOT NULL, command TEXT NOT NULL, fields TEXT NOT NULL,"
              " outcome TEXT NOT NULL);"
              "INSERT INTO commands(at, identity, address, device_no, command, fields, outcome) VALUES"
              " ('2025-05-05T00:00:00.000Z', '', '127.0.1.7', '7', 'osd', '{\"osd.gps\":\"1\"}', 'applied');"
              "PRAGMA user_version=1;");
    History h(path, collect());
    EXPECT_TRUE(h.record(entry("127.0.1.8", "cms", "applied and verified")));
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(scalar(path, "PRAGMA user_version;"), std::to_string(kHistorySchemaVersion));
    std::string error;
    const auto rows = h.read({}, error);
    ASSERT_TRUE(rows) << error;
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].address, "127.0.1.7");
    EXPECT_EQ((*rows)[0].fields, (std::vector<std::pair<std::string, std::string>>{{"osd.gps", "1"}}));
    EXPECT_EQ((*rows)[0].origin, "");
    EXPECT_EQ((*rows)[1].origin, "vyrctl");
}

struct BadDatabase {
    const char* name;
    void (*make)(const std::string& path);
    const char* reported; // part of the problem text
};

class FleetHistoryBad : public FleetHistory, public testing::WithParamInterface<BadDatabase> {};

TEST_P(FleetHistoryBad, IsReportedOnceAndRecordingGoesOnWithout)
{
    fs::create_directories(dir + "/sub");
    GetParam().make(path);
    const auto before = fs::file_size(path);
    History h(path, collect());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(h.record(entry("127.0.1.1", "cms", "applied and verified")));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(GetParam().reported), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find(path), std::string::npos) << problems[0];
    EXPECT_EQ(fs::file_size(path), before); // left as it was found
    std::string error;
    EXPECT_FALSE(h.read({}, error));
    EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, FleetHistoryBad,
                         testing::Values(BadDatabase{"NotADatabase",
                                                     [](const std::string& p) {
                                                         std::ofstream(p)
                                                             << std::string(4096, 'x') << "no database here";
                                                     },
                                                     "not a database"},
                                         BadDatabase{"NewerSchema",
                                                     [](const std::string& p) {
                                                         sqlite3* db = nullptr;
                                                         sqlite3_open(p.c_str(), &db);
                                                         sqlite3_exec(
                                                             db, "CREATE TABLE t(x); PRAGMA user_version=99;",
                                                             nullptr, nullptr, nullptr);
                                                         sqlite3_close(db);
                                                     },
                                                     "newer program"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FleetHistory, ALockedDatabaseDropsTheRecordAfterAShortWaitAndRecoversAfter)
{
    {
        History first(path, collect());
        ASSERT_TRUE(first.record(entry("127.0.1.1", "cms", "applied and verified")));
    }
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);

    History h(path, collect());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(h.record(entry("127.0.1.1", "wifi", "applied and verified")));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems.back().find("locked"), std::string::npos) << problems.back();

    sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_TRUE(h.record(entry("127.0.1.1", "osd", "applied and verified")));
    std::string error;
    EXPECT_EQ(h.read({}, error)->size(), 2u);
}
