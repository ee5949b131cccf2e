// vyrctl recording into a shared history on a real PostgreSQL server (started
// by the test, on a Unix socket in its own folder), against real vyr_terminal
// processes in the test's network namespace: two workstations at once, the
// server stopped in the middle of an apply, a schema from a newer program,
// the owner's migration, the shared inventory.
#include "pg_test_server.h"
#include "private_network.h"
#include "terminal_process.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

using namespace vyr::testing_support;
using namespace std::chrono_literals;

namespace {

// CMS, Wi-Fi and OSD: three commands to a factory-new vyr_terminal.
const char kDocument[] =
    R"(<?xml version="1.0" encoding="UTF-8" ?><VariCfgSec>)"
    R"(<stCMS ucFD_AddressType="0" uiFD_IP="10.50.0.1" usFD_Port="7000" />)"
    R"(<stWifi ucFD_WorkMode="1" strFD_SSID="fleet-net" strFD_Passwd="S3cretPass" ucFD_AuthMode="2" )"
    R"(ucFD_CryptType="1" ucFD_DhcpEnableFlag="1" />)"
    R"(<stOSD ucFD_DeviceNoEnable="1" ucFD_ChnNameEnable="1" ucFD_TimeEnable="1" ucFD_GPSEnable="1" )"
    R"(ucFD_LPlateEnable="1" /></VariCfgSec>)";
// Equals the number of elements in kDocument, since the terminals here are new and each element
// leads to one command. The expected row counts are multiples of it, so a further element in the
// document needs a change here too.
constexpr int kCommandsPerTerminal = 3;

// One server serves the whole suite, because starting it is slow, while each test gets its own
// folder, local files and emptied tables. The helpers start vyrctl and vyr_terminal as child
// processes and look at the results from outside, through SQL, the local SQLite file and the
// program's output.
class SharedHistory : public testing::Test {
protected:
    // The private network is entered first, and the server is made only if that worked; otherwise
    // the reason is kept for SetUp, which skips each test with it.
    static void SetUpTestSuite()
    {
        skip() = enterPrivateNetwork();
        if (skip().empty())
            server() = std::make_unique<PgTestServer>();
    }
    // Destroys the server object here, while the test program is still running normally, and not
    // during the destruction of statics at exit.
    static void TearDownTestSuite() { server().reset(); }
    // A static inside a function needs no definition outside the class and is made at its first
    // use. An empty text means the tests can run.
    static std::string& skip()
    {
        static std::string why;
        return why;
    }
    // Null until SetUpTestSuite has made the server, and for good when the suite is skipped, so
    // SetUp and TearDown check it before use.
    static std::unique_ptr<PgTestServer>& server()
    {
        static std::unique_ptr<PgTestServer> s;
        return s;
    }

    void SetUp() override
    {
        if (!skip().empty())
            GTEST_SKIP() << skip();
        // A fatal failure in SetUp keeps the test body from running, so the tests themselves can
        // use server() without checking it.
        ASSERT_TRUE(server() && server()->ok()) << (server() ? server()->error() : "");
        if (!server()->ok())
            return;
        // The owner makes (or finds) the schema, then gives the workstations their part.
        const Child migrate = vyrctl({"history", "--migrate", "--history", server()->url()}, "owner");
        ASSERT_EQ(migrate.status, 0) << migrate.err;
        // The rights are granted after the migration, when the tables exist. The tables are then
        // emptied because the server, unlike the folder, still holds the rows of the test before.
        ASSERT_TRUE(server()->grantWorkstation() && server()->sql("TRUNCATE commands, inventory"))
            << server()->error();
        document = dir.path() + "/fleet.xml";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before any vyrctl opens it.
        std::ofstream(document) << kDocument;
    }
    // Runs after a failed or skipped test as well. A test that ended while the server was stopped
    // would otherwise take the following ones down with it.
    void TearDown() override
    {
        if (server() && !server()->ok())
            server()->start();
    }

    // What is left of a finished vyrctl: its exit status, standard output and standard error. The
    // status stays -1 until finish() fills it in.
    struct Child {
        int status = -1;
        std::string out, err;
    };

    // vyrctl as one workstation (its own local file), recording into the server.
    std::unique_ptr<ChildProcess> startVyrctl(std::vector<std::string> args, const std::string& workstation)
    {
        // The program's path goes first, as argument 0. The two variables are then set in the test
        // process itself, for the child to inherit at its start; a later call can change them for
        // another workstation while this child runs. Only the name "owner" connects as vyr_owner,
        // any other as vyr_workstation.
        args.insert(args.begin(), VYRCTL_PATH);
        ::setenv("VYR_HISTORY_DB", (dir.path() + "/" + workstation + ".sqlite").c_str(), 1);
        ::setenv("VYR_HISTORY_URL",
                 server()->url(workstation == "owner" ? "vyr_owner" : "vyr_workstation").c_str(), 1);
        auto p = std::make_unique<ChildProcess>();
        // The counter gives each run its own output folder, even for the same workstation. The
        // migration in SetUp takes 0, so the first run as "a" in a test writes to out-a1.
        const std::string out = dir.path() + "/out-" + workstation + std::to_string(counter++);
        std::filesystem::create_directories(out);
        // ASSERT_TRUE returns without a value and so cannot be used in a function that returns
        // one; the failure is recorded and the caller goes on.
        EXPECT_TRUE(p->start(args, out)) << p->error();
        return p;
    }
    // Waits for the exit before reading the output, since text read earlier could be cut short.
    Child finish(ChildProcess& p, std::chrono::seconds limit = 120s)
    {
        Child c;
        c.status = p.waitExit(limit);
        c.out = p.output();
        c.err = p.errors();
        return c;
    }
    // Runs vyrctl to its end. Tests that need two at once, or something done while one runs, call
    // startVyrctl and finish themselves.
    Child vyrctl(std::vector<std::string> args, const std::string& workstation = "a")
    {
        auto p = startVyrctl(std::move(args), workstation);
        return finish(*p);
    }

    // Starts one process that answers on count addresses in a row from first. The caller has to
    // keep the returned object as long as it needs the terminals, even where the variable is not
    // mentioned again.
    std::unique_ptr<ChildProcess> terminals(const std::string& first, int count)
    {
        auto p = std::make_unique<ChildProcess>();
        EXPECT_TRUE(p->start(
            {terminalProgram(), "--address", first, "--count", std::to_string(count), "--quiet"}, dir.path()))
            << p->error();
        // Without this wait the first commands could go out before the terminals listen and end as
        // "no answer".
        EXPECT_TRUE(p->waitForOutput("vyr_terminal: ready", 5s)) << p->errors();
        return p;
    }

    // Rows come back as text, so counts are compared with strings such as "240". An SQL error is
    // recorded as a failure of the test.
    std::vector<std::string> query(const std::string& sql)
    {
        std::vector<std::string> rows;
        EXPECT_TRUE(server()->sql(sql, &rows)) << server()->error();
        return rows;
    }
    // The record keys of a workstation's local file, oldest first.
    std::vector<std::string> localKeys(const std::string& workstation)
    {
        std::vector<std::string> keys;
        sqlite3* db = nullptr;
        sqlite3_open((dir.path() + "/" + workstation + ".sqlite").c_str(), &db);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT record_key FROM commands ORDER BY id", -1, &s, nullptr);
        // A failed prepare leaves the statement null, and the loop then yields no keys, which the
        // caller's size check catches.
        while (s && sqlite3_step(s) == SQLITE_ROW)
            keys.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        // The statement goes before the connection, because sqlite3_close refuses to close while
        // one is still open.
        sqlite3_finalize(s);
        sqlite3_close(db);
        return keys;
    }

    TempDir dir;
    std::string document;
    int counter = 0;
};

} // namespace

TEST_F(SharedHistory, TwoWorkstationsApplyingToFortyTerminalsEachAtOnceRecordEveryCommandOnce)
{
    auto fleetA = terminals("127.0.40.1", 40);
    auto fleetB = terminals("127.0.41.1", 40);
    // Both runs are started before either is waited for, so the two workstations write to the
    // server at the same time, each with eight terminals in parallel.
    auto a = startVyrctl({"apply", document, "127.0.40.1-40", "--parallel", "8", "--quiet"}, "a");
    auto b = startVyrctl({"apply", document, "127.0.41.1-40", "--parallel", "8", "--quiet"}, "b");
    const Child ra = finish(*a), rb = finish(*b);
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.err;
    EXPECT_EQ(ra.err.find("not yet shared"), std::string::npos) << ra.err;

    // Two fleets of 40 terminals with three commands each: 240. The total and the number of
    // distinct keys must both be 240, so a lost record and one stored twice both show.
    const int total = 80 * kCommandsPerTerminal;
    EXPECT_EQ(query("SELECT count(*) FROM commands"), std::vector<std::string>{std::to_string(total)});
    EXPECT_EQ(query("SELECT count(DISTINCT record_key) FROM commands"),
              std::vector<std::string>{std::to_string(total)});
    // Every terminal has each of its commands once.
    EXPECT_EQ(query("SELECT count(*) FROM (SELECT address, command FROM commands GROUP BY address, command"
                    " HAVING count(*) = 1) AS once"),
              std::vector<std::string>{std::to_string(total)});
    EXPECT_EQ(query("SELECT count(*) FROM commands WHERE fields LIKE '%S3cretPass%'"),
              std::vector<std::string>{"0"}); // the Wi-Fi password never reaches the server

    // Either workstation reads both workstations' commands, all shared.
    const Child read = vyrctl({"history", "--format", "csv"}, "b");
    ASSERT_EQ(read.status, 0) << read.err;
    std::size_t lines = 0, notShared = 0;
    // Counts line ends by stepping one past each find. This equals the number of rows only as long
    // as no field holds a line break.
    for (std::size_t at = 0; (at = read.out.find('\n', at)) != std::string::npos; ++at)
        ++lines;
    // The commas around the word tie it to a whole field, so an outcome such as "no answer" is not
    // counted.
    for (std::size_t at = 0; (at = read.out.find(",no,", at)) != std::string::npos; ++at)
        ++notShared;
    EXPECT_EQ(lines, std::size_t(total) + 1); // and the header
    EXPECT_EQ(notShared, 0u);
    const Child last =
        vyrctl({"history", "--last", "--outcome", "applied and verified", "--format", "csv"}, "a");
    ASSERT_EQ(last.status, 0) << last.err;
    // Workstation a must see the last terminal of b's fleet. The comma ends the address field, so
    // only the full address matches.
    EXPECT_NE(last.out.find("127.0.41.40,"), std::string::npos) << last.out;
    const Child none = vyrctl({"history", "--last", "--outcome", "no answer", "--format", "csv"}, "a");
    EXPECT_EQ(none.out.find("127.0."), std::string::npos) << none.out; // every terminal's last was applied
}

TEST_F(SharedHistory, TheServerStoppedInTheMiddleOfAnApplyGetsTheQueuedRecordsOnceInOrderWhenBack)
{
    // One at a time: twenty terminals, four silent addresses (a few seconds of
    // no answer, while the server is stopped), twenty more.
    auto before = terminals("127.0.42.1", 20);
    // The first fleet ends at .20 and this one begins at .25, which leaves .21 to .24 without a
    // terminal.
    auto after = terminals("127.0.42.25", 20);
    // With --parallel 1 the addresses are taken in turn, so the silent ones come only after the
    // first twenty are done, and the order of the records is fixed.
    auto apply = startVyrctl(
        {"apply", document, "127.0.42.1-44", "--parallel", "1", "--attempts", "2", "--quiet"}, "a");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Waits until the 60 records of the first twenty terminals have arrived; the run is then at
    // the silent addresses, which leaves time to stop the server. If the deadline passes, the loop
    // simply ends and the later checks decide.
    while (query("SELECT count(*) FROM commands") !=
               std::vector<std::string>{std::to_string(20 * kCommandsPerTerminal)} &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(server()->stop()) << server()->error();
    const Child r = finish(*apply);
    EXPECT_EQ(r.status, 1) << r.err; // the four silent ones; every other terminal was applied
    // The run must say that records stayed behind in the local file.
    EXPECT_NE(r.err.find("not yet shared"), std::string::npos) << r.err;

    ASSERT_TRUE(server()->start()) << server()->error();
    // Reading the history as the same workstation is what sends the queue: its local file holds
    // the records the server missed.
    const Child read = vyrctl({"history", "--format", "csv"}, "a");
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.err.find("not yet shared"), std::string::npos) << read.err;
    // Once each, in the order they were made.
    const auto keys = localKeys("a");
    // 40 answering terminals with three commands make 120; the four silent addresses leave no
    // record here.
    EXPECT_EQ(keys.size(), std::size_t(40 * kCommandsPerTerminal));
    // Compares the whole lists, so a missing, doubled or misplaced record fails, including at the
    // seam between those sent live and those queued.
    EXPECT_EQ(query("SELECT record_key FROM commands ORDER BY id"), keys);
}

TEST_F(SharedHistory, ASchemaFromANewerProgramIsRefusedClearlyAndTheCommandStillRuns)
{
    auto fleet = terminals("127.0.43.1", 2);
    // Changed after SetUp's migration, which would itself be refused with this version in place.
    ASSERT_TRUE(server()->sql("UPDATE history_schema SET version = 99"));
    const Child r = vyrctl({"apply", document, "127.0.43.1-2", "--quiet"});
    // The apply must succeed although its records cannot be shared; they wait in the local file
    // with a notice.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("made by a newer program (schema 99"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not yet shared"), std::string::npos) << r.err;
    // No --history is given here, so the server comes from the VYR_HISTORY_URL that startVyrctl
    // sets. Even the owner may not migrate a newer schema.
    const Child owner = vyrctl({"history", "--migrate"}, "owner");
    EXPECT_EQ(owner.status, 1) << owner.err;
    EXPECT_NE(owner.err.find("newer program"), std::string::npos) << owner.err;
    // Has to be a version this vyrctl accepts, so it must follow a change of the schema. SetUp
    // does not empty this table, and the 99 would otherwise stay for the tests after this one.
    ASSERT_TRUE(server()->sql("UPDATE history_schema SET version = 3"));
    const Child read = vyrctl({"history", "--format", "csv"});
    EXPECT_EQ(read.status, 0) << read.err;
    // Two terminals with three commands: the six records queued during the refusal have arrived
    // with the read.
    EXPECT_EQ(query("SELECT count(*) FROM commands"),
              std::vector<std::string>{std::to_string(2 * kCommandsPerTerminal)});
}

TEST_F(SharedHistory, TheInventoryIsImportedByTheOwnerExportedByAnyoneAndAppliedFrom)
{
    auto fleet = terminals("127.0.44.1", 2);
    const std::string csv = dir.path() + "/inventory.csv";
    // The first plate holds a comma, so it must survive quoting on the way in, in the table and on
    // the way out.
    std::ofstream(csv)
        << "address,device_no,plate\n127.0.44.1,700001,\"DEPOT, 1\"\n127.0.44.2,700002,DEPOT-2\n";
    const Child refused = vyrctl({"inventory", "import", csv}, "a"); // a workstation may only read it
    EXPECT_EQ(refused.status, 1) << refused.err;
    const Child imported = vyrctl({"inventory", "import", csv}, "owner");
    ASSERT_EQ(imported.status, 0) << imported.err;
    const Child exported = vyrctl({"inventory", "export"}, "a");
    ASSERT_EQ(exported.status, 0) << exported.err;
    // The export names its first column target, not address, and adds password_ref. That column is
    // empty here, hence the comma at the end of each row.
    EXPECT_EQ(exported.out, "target,device_no,plate,password_ref\n127.0.44.1,700001,\"DEPOT, 1\",\n"
                            "127.0.44.2,700002,DEPOT-2,\n");
    const std::string base = dir.path() + "/base.xml";
    std::ofstream(base)
        << R"(<VariCfgSec><stBaseInfo strFD_DeviceNo="1" strFD_LicensePlate="x" /></VariCfgSec>)";
    // "@history" takes the targets from the shared inventory, so no address is given. A
    // workstation can do this, as it needs only to read.
    const Child applied = vyrctl({"apply", base, "--inventory", "@history", "--format", "csv"}, "a");
    EXPECT_EQ(applied.status, 0) << applied.err;
    // The document says "x" for the plate, so finding "DEPOT, 1" as the new value proves that the
    // inventory's value replaced it for this terminal.
    EXPECT_NE(applied.out.find("base.plate: VYR-11265 → DEPOT, 1"), std::string::npos) << applied.out;
}
