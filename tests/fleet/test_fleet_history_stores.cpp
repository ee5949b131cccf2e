// The history's cases that both stores must pass, run twice: against the
// local SQLite file alone and against a real PostgreSQL server of the test's
// own (with the local file as its queue); then what only a server brings: the
// server away and back, its schema older or newer, a URL with a password.
#include "history.h"
#include "pg_test_server.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

using namespace vyr::fleet;
using vyr::testing_support::PgTestServer;
namespace fs = std::filesystem;

namespace {

// One server for the whole program, started before the first test and
// stopped after the last.
class ServerEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        server = std::make_unique<PgTestServer>();
        if (!server->ok())
            return;
        History owner(HistoryLocation{testing::TempDir() + "/vyr_pg_owner_" + std::to_string(::getpid()),
                                      server->url()});
        std::string error;
        migrated = owner.migrateServer(error) && server->grantWorkstation();
        if (!migrated)
            server->sql("SELECT 1"); // keeps error() about the server
        migrateError = error;
    }
    void TearDown() override { server.reset(); }

    std::unique_ptr<PgTestServer> server;
    bool migrated = false;
    std::string migrateError;
};

ServerEnvironment* const g_env =
    static_cast<ServerEnvironment*>(testing::AddGlobalTestEnvironment(new ServerEnvironment));

enum class Store { Sqlite, Postgres };

class HistoryBase : public testing::Test {
protected:
    void makeDir()
    {
        dir = testing::TempDir() + "/vyr_history_" + std::to_string(::getpid()) + "_" +
              std::to_string(counter++);
        fs::remove_all(dir);
        path = dir + "/history.sqlite";
    }
    void TearDown() override { fs::remove_all(dir); }

    // The server, clean; fails the test when it cannot run.
    PgTestServer& server()
    {
        PgTestServer* s = g_env->server.get();
        EXPECT_TRUE(s && s->ok() && g_env->migrated) << (s ? s->error() : "") << " " << g_env->migrateError;
        return *s;
    }
    bool cleanServer()
    {
        PgTestServer* s = g_env->server.get();
        if (!s || !s->ok() || !g_env->migrated) {
            ADD_FAILURE() << "no PostgreSQL server for the test: " << (s ? s->error() : "")
                          << g_env->migrateError;
            return false;
        }
        return s->sql("TRUNCATE commands, inventory");
    }

    History::ProblemSink collect()
    {
        return [this](const std::string& p) {
            std::lock_guard lock(problemMutex);
            problems.push_back(p);
        };
    }
    std::string allProblems()
    {
        std::lock_guard lock(problemMutex);
        std::string out;
        for (const auto& p : problems)
            out += p + "\n";
        return out;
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

    std::string serverCount(const std::string& where = "")
    {
        std::vector<std::string> rows;
        EXPECT_TRUE(g_env->server->sql("SELECT count(*) FROM commands" + where, &rows))
            << g_env->server->error();
        return rows.empty() ? "<none>" : rows[0];
    }

    static inline int counter = 0;
    std::string dir, path;
    std::mutex problemMutex;
    std::vector<std::string> problems;
};

class HistoryStores : public HistoryBase, public testing::WithParamInterface<Store> {
protected:
    void SetUp() override
    {
        makeDir();
        if (GetParam() == Store::Postgres) {
            ASSERT_TRUE(cleanServer()) << g_env->server->error();
        }
    }
    // A workstation's history: its own file, and the server for the second run.
    std::unique_ptr<History> open(const std::string& file)
    {
        if (GetParam() == Store::Sqlite)
            return std::make_unique<History>(file, collect());
        return std::make_unique<History>(HistoryLocation{file, g_env->server->url("vyr_workstation")},
                                         collect());
    }
    std::unique_ptr<History> open() { return open(path); }
    // The inventory is changed by the database's owner; workstations read it.
    std::unique_ptr<History> openAsOwner(const std::string& file)
    {
        if (GetParam() == Store::Sqlite)
            return open(file);
        return std::make_unique<History>(HistoryLocation{file, g_env->server->url()}, collect());
    }
};

std::string storeName(const testing::TestParamInfo<Store>& info)
{
    return info.param == Store::Sqlite ? "Sqlite" : "Postgres";
}

} // namespace

TEST_P(HistoryStores, KeepsEachCommandAndReadsItBackByTerminalTimeWorkstationAndOutcome)
{
    {
        auto h = open();
        HistoryEntry old = entry("127.0.1.1", "cms", "applied and verified");
        old.at = "2026-01-02T03:04:05.000Z";
        old.workstation = "night-laptop";
        ASSERT_TRUE(h->record(old));
        ASSERT_TRUE(h->record(entry("127.0.1.1", "wifi", "no answer")));
        HistoryEntry other = entry("127.0.1.2", "reset", "done");
        other.identity = "ffeeddccbbaa99887766554433221100";
        other.deviceNo = "880258";
        ASSERT_TRUE(h->record(other));
    }
    EXPECT_TRUE(problems.empty()) << allProblems();

    auto h = open(); // a later run reads what the earlier one kept
    std::string error;
    const auto all = h->read({}, error);
    ASSERT_TRUE(all) << error;
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[0].at, "2026-01-02T03:04:05.000Z");
    EXPECT_EQ((*all)[0].fields,
              entry("", "", "").fields); // quotes, commas, backslashes and line breaks survive
    EXPECT_EQ((*all)[1].outcome, "no answer");
    for (const HistoryEntry& e : *all)
        EXPECT_TRUE(e.shared);

    const auto byAddress = h->read({"127.0.1.2", "", "", ""}, error);
    ASSERT_EQ(byAddress->size(), 1u);
    EXPECT_EQ((*byAddress)[0].command, "reset");
    EXPECT_EQ(h->read({"FFEEDDCCBBAA99887766554433221100", "", "", ""}, error)->size(),
              1u);                                                     // identity in any case
    EXPECT_EQ(h->read({"880257", "", "", ""}, error)->size(), 2u);     // device number
    EXPECT_EQ(h->read({"", "2026-06-01", "", ""}, error)->size(), 2u); // since a day
    EXPECT_EQ(h->read({"127.0.1.1", "2026-06-01", "", ""}, error)->size(), 1u);
    EXPECT_EQ(h->read({"", "", "night-laptop", ""}, error)->size(), 1u); // by workstation
    EXPECT_EQ(h->read({"", "", "", "no answer"}, error)->size(), 1u);    // by outcome
    EXPECT_EQ(h->read({"127.0.1.2", "", "", "no answer"}, error)->size(), 0u);
}

// Many records go to the server as one array per column: texts that mean
// something in an array (braces, commas, quotes, NULL, the empty text,
// spaces at the ends) come back as they were, in the order they were kept.
TEST_P(HistoryStores, TextsOfEveryKindComeBackAsTheyWereInTheirOrder)
{
    const std::vector<std::string> texts = {"",
                                            "NULL",
                                            "{1,2}",
                                            "a \"q\", \\ b",
                                            " spaced ",
                                            "\\\"",
                                            "}",
                                            "\u00fcnic\u00f6de",
                                            "line\nbreak",
                                            "tab\there,{x}",
                                            "\"\"\"\""};
    std::vector<HistoryEntry> group;
    for (const std::string& t : texts) {
        HistoryEntry e = entry("127.0.2.1", "custom", t);
        e.deviceNo = t;
        e.origin = t;
        e.workstation = t.empty() ? "w" : t; // an empty one is filled in by record()
        e.at = "2026-03-04T05:06:07.000Z";   // one time: the rows' order alone keeps theirs
        e.fields = {{"text", t}, {t, "value"}};
        group.push_back(std::move(e));
    }
    {
        auto h = open();
        ASSERT_TRUE(h->record(group));
    }
    EXPECT_TRUE(problems.empty()) << allProblems();
    auto h = open();
    std::string error;
    const auto rows = h->read({}, error);
    ASSERT_TRUE(rows) << error;
    ASSERT_EQ(rows->size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        const HistoryEntry& e = (*rows)[i];
        EXPECT_EQ(e.outcome, texts[i]);
        EXPECT_EQ(e.deviceNo, texts[i]);
        EXPECT_EQ(e.origin, texts[i]);
        EXPECT_EQ(e.workstation, group[i].workstation);
        EXPECT_EQ(e.fields, group[i].fields);
        EXPECT_TRUE(e.shared);
    }
}

TEST_P(HistoryStores, EachRecordNamesItsWorkstationAndUserAndCarriesAKeyOfItsOwn)
{
    auto h = open();
    ASSERT_TRUE(h->record({entry("127.0.1.1", "cms", "applied and verified"),
                           entry("127.0.1.1", "osd", "applied and verified")}));
    std::string error;
    const auto rows = h->read({}, error);
    ASSERT_TRUE(rows) << error;
    ASSERT_EQ(rows->size(), 2u);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    for (const HistoryEntry& e : *rows) {
        EXPECT_EQ(e.workstation, host);
        EXPECT_FALSE(e.user.empty());
        EXPECT_EQ(e.key.size(), 36u) << e.key;
        EXPECT_EQ(e.key[14], '4') << e.key; // a random UUID
    }
    EXPECT_NE((*rows)[0].key, (*rows)[1].key);
}

TEST_P(HistoryStores, ARecordWhoseKeyIsThereAlreadyIsKeptOnce)
{
    auto h = open();
    HistoryEntry e = entry("127.0.1.1", "cms", "applied and verified");
    e.key = "2b1e1a52-5bd5-4d8e-9a4e-1c0c4a6a0f01";
    ASSERT_TRUE(h->record(e));
    ASSERT_TRUE(h->record(e));
    std::string error;
    const auto rows = h->read({}, error);
    ASSERT_TRUE(rows) << error;
    EXPECT_EQ(rows->size(), 1u);
    EXPECT_EQ(h->unsharedCount(), 0u);
}

TEST_P(HistoryStores, TheLastOutcomeOfATerminalCountsEveryWorkstationsCommands)
{
    auto day = open(path);
    auto night = open(dir + "/night.sqlite");
    HistoryEntry a = entry("127.0.1.1", "cms", "no answer");
    a.at = "2026-12-16T12:00:00.000Z";
    HistoryEntry b = entry("127.0.1.1", "cms", "applied and verified");
    b.at = "2026-12-16T22:00:00.000Z";
    b.workstation = "night-laptop";
    HistoryEntry c = entry("127.0.1.9", "reset", "done");
    c.identity.clear(); // never answered with an identity: by address
    ASSERT_TRUE(day->record(a));
    ASSERT_TRUE(night->record(b));
    ASSERT_TRUE(day->record(c));
    if (GetParam() == Store::Sqlite) {
        ASSERT_TRUE(day->record(b)); // alone, a workstation sees only its own file
    }
    std::string error;
    ASSERT_TRUE(night->shareNow(error)) << error; // the other workstation's record is on the server
    const auto latest = day->latestPerTerminal(error);
    ASSERT_TRUE(latest) << error;
    ASSERT_EQ(latest->size(), 2u);
    EXPECT_EQ((*latest)[0].outcome, "applied and verified");
    EXPECT_EQ((*latest)[0].workstation, "night-laptop");
    EXPECT_EQ((*latest)[1].address, "127.0.1.9");
    // Narrowed as the stores narrow a read: the night's outcome, not the day's.
    EXPECT_TRUE(matchesQuery((*latest)[0], {"00112233445566778899AABBCCDDEEFF", "", "night-laptop", ""}));
    EXPECT_FALSE(matchesQuery((*latest)[0], {"", "", "", "no answer"}));
    EXPECT_FALSE(matchesQuery((*latest)[1], {"", "2026-12-31", "", ""}));
}

TEST_P(HistoryStores, TheInventoryGoesInAndComesBackAsItWas)
{
    std::string error;
    const auto inv = parseInventory("mac,device_no,plate,password\n"
                                    "00:11:22:33:44:55,880257,\"BUS, 17\",depot\n"
                                    "127.0.1.9,880258,粤B12345,\n",
                                    error);
    ASSERT_TRUE(inv) << error;
    auto h = openAsOwner(path);
    ASSERT_TRUE(h->replaceInventory(*inv, error)) << error;
    ASSERT_TRUE(h->replaceInventory(*inv, error)) << error; // replaced, not added
    auto workstation = open(GetParam() == Store::Sqlite ? path : dir + "/other.sqlite");
    const auto back = workstation->inventory(error);
    ASSERT_TRUE(back) << error;
    ASSERT_EQ(back->lines.size(), 2u);
    EXPECT_EQ(back->lines[0].mac, "00:11:22:33:44:55");
    EXPECT_EQ(back->lines[0].plate, "BUS, 17");
    EXPECT_EQ(back->lines[0].passwordRef, "depot");
    EXPECT_EQ(back->lines[1].address, "127.0.1.9");
    EXPECT_EQ(back->lines[1].plate, "粤B12345");
    ASSERT_NE(back->find("127.0.1.9", ""), nullptr);
    if (GetParam() == Store::Postgres) {
        // A workstation's role reads the inventory and cannot change it.
        EXPECT_FALSE(workstation->replaceInventory(Inventory{}, error));
        EXPECT_NE(error.find("permission denied"), std::string::npos) << error;
        EXPECT_EQ(workstation->inventory(error)->lines.size(), 2u);
    }
}

TEST_P(HistoryStores, ManyWritersAtOnceLoseNothingAndKeepNothingTwice)
{
    constexpr int kWriters = 10, kEach = 40;
    {
        // With a server, ten workstations with files of their own; alone, the
        // fleet's workers sharing one history.
        std::vector<std::unique_ptr<History>> histories;
        for (int w = 0; w < (GetParam() == Store::Sqlite ? 1 : kWriters); ++w)
            histories.push_back(open(dir + "/w" + std::to_string(w) + ".sqlite"));
        std::vector<std::thread> threads;
        for (int w = 0; w < kWriters; ++w)
            threads.emplace_back([&, w] {
                History& h = *histories[std::size_t(w) % histories.size()];
                for (int i = 0; i < kEach; ++i)
                    EXPECT_TRUE(h.record(entry("127.0.2." + std::to_string(w), "osd", std::to_string(i))));
            });
        for (auto& t : threads)
            t.join();
    }
    EXPECT_TRUE(problems.empty()) << allProblems();
    auto reader = open(dir + "/w0.sqlite");
    std::string error;
    const auto rows = reader->read({}, error);
    ASSERT_TRUE(rows) << error;
    EXPECT_EQ(rows->size(), std::size_t(kWriters * kEach));
    std::set<std::string> keys, seen;
    for (const HistoryEntry& e : *rows) {
        keys.insert(e.key);
        seen.insert(e.address + "/" + e.outcome);
        EXPECT_TRUE(e.shared);
    }
    EXPECT_EQ(keys.size(), rows->size());
    EXPECT_EQ(seen.size(), rows->size());
}

INSTANTIATE_TEST_SUITE_P(BothStores, HistoryStores, testing::Values(Store::Sqlite, Store::Postgres),
                         storeName);

// ---- what only a server brings ----

class HistoryServer : public HistoryBase {
protected:
    void SetUp() override
    {
        makeDir();
        ASSERT_TRUE(cleanServer()) << g_env->server->error();
    }
    void TearDown() override
    {
        // Whatever a test did to the server, the next one finds it running and current.
        PgTestServer& s = *g_env->server;
        if (!s.ok())
            s.start();
        s.sql("DELETE FROM history_schema; INSERT INTO history_schema VALUES (" +
              std::to_string(kHistorySchemaVersion) + ")");
        HistoryBase::TearDown();
    }
    std::unique_ptr<History> workstation()
    {
        return std::make_unique<History>(HistoryLocation{path, g_env->server->url("vyr_workstation")},
                                         collect());
    }
    std::vector<std::string> serverOutcomesInOrder()
    {
        std::vector<std::string> rows;
        EXPECT_TRUE(g_env->server->sql("SELECT outcome FROM commands ORDER BY id", &rows));
        return rows;
    }
};

TEST_F(HistoryServer, AwayTheRecordsWaitMarkedAndArriveOnceInOrderWhenItIsBack)
{
    auto h = workstation();
    ASSERT_TRUE(h->record(entry("127.0.1.1", "cms", "0")));
    std::string error;
    ASSERT_TRUE(h->shareNow(error)) << error;
    ASSERT_TRUE(g_env->server->stop()) << g_env->server->error();

    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= 30; ++i)
        ASSERT_TRUE(h->record(entry("127.0.1.1", "cms", std::to_string(i)))); // commands go on
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(h->shareNow(error));
    EXPECT_EQ(h->unsharedCount(), 30u);
    const auto local = h->read({}, error); // the server away: this workstation's own, marked
    ASSERT_TRUE(local) << error;
    ASSERT_EQ(local->size(), 31u);
    EXPECT_TRUE((*local)[0].shared);
    EXPECT_FALSE((*local)[30].shared);
    EXPECT_NE(allProblems().find("sent when it answers"), std::string::npos) << allProblems();

    ASSERT_TRUE(g_env->server->start()) << g_env->server->error();
    // The next read sends the queue first, then reads the shared history.
    const auto shared = h->read({}, error);
    ASSERT_TRUE(shared) << error;
    ASSERT_EQ(shared->size(), 31u);
    EXPECT_TRUE(std::all_of(shared->begin(), shared->end(), [](const HistoryEntry& e) { return e.shared; }));
    EXPECT_EQ(h->unsharedCount(), 0u);
    std::vector<std::string> expected;
    for (int i = 0; i <= 30; ++i)
        expected.push_back(std::to_string(i));
    EXPECT_EQ(serverOutcomesInOrder(), expected); // once each, oldest first
}

TEST_F(HistoryServer, ARecordSentAgainAfterItsAcknowledgementWasLostIsKeptOnce)
{
    auto h = workstation();
    ASSERT_TRUE(h->record({entry("127.0.1.1", "cms", "a"), entry("127.0.1.1", "wifi", "b")}));
    std::string error;
    ASSERT_TRUE(h->shareNow(error)) << error;
    // As if the program had ended between the server's commit and the queue's update.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db, "INSERT INTO history_outbox SELECT id FROM commands;", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(h->unsharedCount(), 2u);
    ASSERT_TRUE(h->shareNow(error)) << error;
    EXPECT_EQ(serverCount(), "2");
    EXPECT_EQ(h->unsharedCount(), 0u);
}

TEST_F(HistoryServer, AnOlderSchemaIsMovedForwardByItsOwnerKeepingItsRowsAndAWorkstationWaits)
{
    PgTestServer& s = *g_env->server;
    // Version 2 as an older program left it, with a row.
    ASSERT_TRUE(
        s.sql("DROP TABLE commands, inventory; DELETE FROM history_schema;"
              "CREATE TABLE commands (id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
              " at TEXT NOT NULL, identity TEXT NOT NULL, address TEXT NOT NULL, device_no TEXT NOT NULL,"
              " command TEXT NOT NULL, fields TEXT NOT NULL, outcome TEXT NOT NULL,"
              " origin TEXT NOT NULL DEFAULT '');"
              "INSERT INTO commands(at, identity, address, device_no, command, fields, outcome, origin)"
              " VALUES ('2025-05-05T00:00:00.000Z', '', '127.0.1.7', '7', 'osd', '{}', 'applied', 'vyrctl');"
              "INSERT INTO history_schema VALUES (2);"
              "GRANT SELECT, INSERT ON commands TO vyr_workstation;"))
        << s.error();
    {
        auto h = workstation();
        EXPECT_TRUE(h->record(entry("127.0.1.8", "cms", "applied and verified"))); // the command goes on
        std::string error;
        EXPECT_FALSE(h->shareNow(error));
        EXPECT_NE(error.find("older"), std::string::npos) << error;
        EXPECT_NE(error.find("--migrate"), std::string::npos) << error;
        std::string ignored;
        EXPECT_FALSE(h->migrateServer(ignored)); // a workstation's role cannot
        EXPECT_EQ(h->unsharedCount(), 1u);
    }
    History owner(HistoryLocation{dir + "/owner.sqlite", s.url()}, collect());
    std::string error;
    ASSERT_TRUE(owner.migrateServer(error)) << error;
    ASSERT_TRUE(s.grantWorkstation()) << s.error();
    std::vector<std::string> version;
    ASSERT_TRUE(s.sql("SELECT version FROM history_schema", &version));
    EXPECT_EQ(version, std::vector<std::string>{std::to_string(kHistorySchemaVersion)});

    auto h = workstation(); // the next command sends what waited
    const auto rows = h->read({}, error);
    ASSERT_TRUE(rows) << error;
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].address, "127.0.1.7");
    EXPECT_EQ((*rows)[1].address, "127.0.1.8");
    EXPECT_TRUE((*rows)[1].shared);
}

TEST_F(HistoryServer, ANewerSchemaIsRefusedClearlyAndTheRecordsWaitLocally)
{
    ASSERT_TRUE(g_env->server->sql("UPDATE history_schema SET version = 99"));
    auto h = workstation();
    EXPECT_TRUE(h->record(entry("127.0.1.8", "cms", "applied and verified")));
    std::string error;
    EXPECT_FALSE(h->shareNow(error));
    EXPECT_NE(error.find("newer program (schema 99, this one knows " + std::to_string(kHistorySchemaVersion)),
              std::string::npos)
        << error;
    EXPECT_EQ(h->unsharedCount(), 1u);
    EXPECT_EQ(serverCount(), "0");
    History owner(HistoryLocation{dir + "/owner.sqlite", g_env->server->url()}, collect());
    EXPECT_FALSE(owner.migrateServer(error)); // nor does the owner take it back
    EXPECT_NE(error.find("newer program"), std::string::npos) << error;
}

TEST_F(HistoryServer, AURLWithAPasswordIsRefusedWithoutRepeatingItAndTheFileIsUsed)
{
    for (const std::string url : {"postgresql://vyr_workstation:s3cretpw@localhost/vyr_history",
                                  "postgresql://vyr_workstation@localhost/vyr_history?password=s3cretpw"}) {
        problems.clear();
        History h(HistoryLocation{path, url}, collect());
        EXPECT_FALSE(h.hasServer());
        EXPECT_TRUE(h.record(entry("127.0.1.8", "cms", "applied and verified")));
        const std::string said = allProblems();
        EXPECT_NE(said.find("carries a password"), std::string::npos) << said;
        EXPECT_EQ(said.find("s3cretpw"), std::string::npos) << said;
    }
    EXPECT_NE(History::checkServerUrl("mysql://x/y"), "");
    EXPECT_EQ(History::checkServerUrl(g_env->server->url()), "");
}

// TLS as the URL asks: over TCP with sslmode=verify-full the records go only
// to the server whose certificate the workstation trusts, under the name it
// dialled; an impostor's certificate or another name gets nothing, and the
// records wait in the local queue.
TEST_F(HistoryServer, WithVerifyFullOnlyTheTrustedServerUnderItsNameGetsTheRecords)
{
    PgTestServer tls(false, true);
    ASSERT_TRUE(tls.ok()) << tls.error();
    const auto url = [&](const std::string& role, const char* host, const std::string& rootCert) {
        return "postgresql://" + role + "@" + host + ":" + std::to_string(tls.tcpPort()) +
               "/vyr_history?sslmode=verify-full&sslrootcert=" + rootCert;
    };
    std::string error;
    {
        History owner(
            HistoryLocation{dir + "/owner.sqlite", url("vyr_owner", "localhost", tls.certificate())});
        ASSERT_TRUE(owner.migrateServer(error)) << error;
        ASSERT_TRUE(tls.grantWorkstation()) << tls.error();
    }
    struct Case {
        const char* name;
        const char* host;
        std::string rootCert;
        bool reaches;
    };
    const Case cases[] = {
        {"the genuine server", "localhost", tls.certificate(), true},
        {"an impostor's certificate", "localhost", tls.impostorCertificate(), false},
        {"another name than the certificate's", "127.0.0.1", tls.certificate(), false},
    };
    int expected = 0;
    for (const Case& c : cases) {
        History h(HistoryLocation{dir + "/" + c.name + ".sqlite", url("vyr_workstation", c.host, c.rootCert)},
                  collect());
        EXPECT_TRUE(h.record(entry("127.0.1.1", "cms", c.name))) << c.name; // the command goes on either way
        EXPECT_EQ(h.shareNow(error), c.reaches) << c.name << ": " << error;
        EXPECT_EQ(h.unsharedCount(), c.reaches ? 0u : 1u) << c.name;
        expected += c.reaches;
    }
    std::vector<std::string> rows;
    ASSERT_TRUE(tls.sql("SELECT outcome FROM commands", &rows)) << tls.error();
    EXPECT_EQ(rows, std::vector<std::string>{"the genuine server"});
    EXPECT_EQ(int(rows.size()), expected);
}

TEST_F(HistoryServer, ALocalFileThatCannotBeOpenedLeavesTheRecordsToTheServerNotLost)
{
    fs::create_directories(dir);
    std::ofstream(path) << std::string(4096, 'x') << "no database here";
    auto h = workstation();
    EXPECT_TRUE(h->record(entry("127.0.1.1", "cms", "kept")));
    std::string error;
    h->shareNow(error);
    EXPECT_EQ(serverCount(), "1");
    EXPECT_NE(allProblems().find("not a database"), std::string::npos) << allProblems();
}
