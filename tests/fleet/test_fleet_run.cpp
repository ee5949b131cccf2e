// The fleet engine over a device library played by the test: events from the
// worker threads, cancel, commands whose acknowledgement is lost, and the
// outcomes of locked terminals. No network.
#include "field_text.h"
#include "fleet_run.h"
#include "history.h"
#include "pg_history_store.h"
#include "terminal_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <unistd.h>

using namespace vyr::fleet;
using namespace std::chrono_literals;

namespace {

// Terminals by address; numbers are their index. Every call is counted.
class PlayedLibrary {
public:
    explicit PlayedLibrary(int count)
    {
        for (int i = 0; i < count; ++i)
            records.push_back(vyr::terminal::factoryParameters(0x7F000101 + i));
    }

    // The callbacks capture this object by pointer, so it must outlive every Run started with the
    // returned access. Those that touch shared state take the one mutex, because the engine calls
    // them from several workers at once.
    DeviceAccess access()
    {
        DeviceAccess a;
        a.calls.searchDeviceByIp = [this](const char* ip, DevInfo* info) {
            std::lock_guard lock(mutex);
            ++queries;
            const int n = indexOf(ip);
            // The sleep happens with the mutex held, so queries from parallel workers wait in
            // line: two workers with a 50 ms delay still get one answer per 50 ms.
            if (queryDelay.count())
                std::this_thread::sleep_for(queryDelay);
            if (n < 0 || n >= int(records.size()))
                return int(KORV_ERR_NO_ANSWER);
            // A scripted answer returns before info is written, so the caller gets only the code,
            // as from a terminal that will not show its parameters.
            if (const auto it = queryResult.find(n); it != queryResult.end())
                return it->second;
            *info = records[std::size_t(n)];
            // The index becomes the terminal's number here, and configDevice uses that number to
            // pick the record, so a command reaches the terminal that was queried.
            info->iNo = n;
            return int(KORV_OK);
        };
        a.calls.configDevice = [this](DevConfigCmd* cmd, int) {
            std::lock_guard lock(mutex);
            // Counted on arrival, before the answer is chosen. A command that is refused or loses
            // its acknowledgement still counts, which is what lets the tests tell one sending from
            // two.
            ++configs[cmd->iNo];
            DevInfo& r = records[std::size_t(cmd->iNo)];
            // The payload goes into the record before the answer is decided, so a later query sees
            // the new values even when the sender was told there was no answer.
            if (cmd->iCmdType == CFG_CMS)
                std::memcpy(&r.stCms, cmd->pParam, sizeof r.stCms);
            if (cmd->iCmdType == CFG_OSD)
                std::memcpy(&r.stOsd, cmd->pParam, sizeof r.stOsd);
            if (cmd->iCmdType == CFG_RESET_ALL)
                ++resets[cmd->iNo];
            // The hook runs on the worker's thread with the mutex held. It may wait or cancel the
            // run, but it must not call back into this library, since the mutex is not recursive.
            if (duringConfig)
                duringConfig(cmd->iCmdType);
            if (const auto it = refuseType.find(cmd->iCmdType); it != refuseType.end())
                return it->second;
            // The acknowledgement is lost this many times, the command is not.
            if (lostAcks[cmd->iNo] > 0) {
                // With lostAcks at 1 the first command ends in KORV_ERR_NO_ANSWER and the next one
                // is acknowledged. Terminals without an entry start at 0 and are acknowledged
                // straight away.
                --lostAcks[cmd->iNo];
                return int(KORV_ERR_NO_ANSWER);
            }
            return int(KORV_OK);
        };
        // Writes 32 hex digits and the terminating null, so the caller's buffer must hold 33
        // bytes. Terminal 10 gives thirty zeros followed by 0a.
        a.identity = [](int n, char* hex) {
            std::snprintf(hex, 33, "%032x", n);
            return int(KORV_OK);
        };
        a.setPassword = [this](const char* target, const char* password) {
            std::lock_guard lock(mutex);
            passwords[target] = password;
            return int(KORV_OK);
        };
        return a;
    }

    static int indexOf(const char* ip)
    {
        unsigned a, b, c, d;
        if (std::sscanf(ip, "%u.%u.%u.%u", &a, &b, &c, &d) != 4 || a != 127 || b != 0 || c != 1)
            return -1;
        return int(d) - 1;
    }

    // Guards the members below while workers run. The tests read them without it only after wait()
    // has returned.
    std::mutex mutex;
    std::vector<DevInfo> records;
    // All four are keyed by terminal index: commands received, resets received, acknowledgements
    // still to lose, and the answer that replaces a successful query.
    std::map<int, int> configs, resets, lostAcks, queryResult;
    std::map<int, int> refuseType;              // command type -> the terminal's answer
    std::function<void(int type)> duringConfig; // runs while a command is in flight
    std::map<std::string, std::string> passwords;
    int queries = 0;
    std::chrono::milliseconds queryDelay{0};
};

std::vector<std::string> addresses(int count)
{
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i)
        out.push_back("127.0.1." + std::to_string(i));
    return out;
}

// The document carries a CMS section and nothing else, so applying it takes a single command per
// terminal. The tests that count commands or history entries depend on that.
std::shared_ptr<const ParamSet> cmsDocument(int port)
{
    std::string error;
    auto set = ParamSet::fromText(R"(<VariCfgSec><stCMS uiFD_IP="10.9.9.9" usFD_Port=")" +
                                      std::to_string(port) + R"(" /></VariCfgSec>)",
                                  error);
    return std::make_shared<const ParamSet>(std::move(*set));
}

// Filled from worker threads through the handler that collectInto() builds. That handler holds a
// reference, so this object has to be declared before the Run and outlive it.
struct Collected {
    std::mutex mutex;
    std::vector<TerminalReport> reports;
    std::set<std::thread::id> threads;
    std::atomic<int> inside{0};
    bool overlapped = false;
};

Events collectInto(Collected& c)
{
    Events e;
    e.finished = [&c](const TerminalReport& r) {
        // fetch_add returns the count before this handler entered. Alone it gets 0; a second
        // handler arriving meanwhile gets 1 and marks the overlap. The check stands outside the
        // mutex, which would otherwise line the handlers up and hide what is being tested.
        if (c.inside.fetch_add(1) != 0)
            c.overlapped = true;
        std::this_thread::sleep_for(1ms); // widen any overlap
        {
            // Locked even though handlers are expected one at a time, so that a failure of that
            // rule shows up as overlapped and not as a damaged vector.
            std::lock_guard lock(c.mutex);
            c.reports.push_back(r);
            c.threads.insert(std::this_thread::get_id());
        }
        c.inside.fetch_sub(1);
    };
    return e;
}

} // namespace

TEST(FleetRun, EventsComeFromTheWorkersOneAtATimeOncePerTerminal)
{
    PlayedLibrary lib(12);
    Job job;
    job.action = Action::Apply;
    job.params = cmsDocument(7000);
    job.addresses = addresses(12);
    job.parallel = 4;
    Collected c;
    std::string error;
    auto run = Run::start(job, collectInto(c), error, lib.access());
    ASSERT_TRUE(run) << error;
    const Summary s = run->wait();
    EXPECT_TRUE(run->finished());
    EXPECT_TRUE(s.allSucceeded());
    // at() throws when no terminal had this outcome, so a missing entry fails the test too.
    EXPECT_EQ(s.byOutcome.at(Outcome::Verified), 12u);
    ASSERT_EQ(c.reports.size(), 12u);
    // Reports arrive in the order terminals finish, so positions prove nothing. Twelve reports
    // with twelve different indexes mean that each terminal was reported exactly once.
    std::set<std::size_t> indexes;
    for (const TerminalReport& r : c.reports) {
        indexes.insert(r.index);
        EXPECT_EQ(r.sent, std::vector<std::string>{"cms"});
        EXPECT_EQ(r.identity.size(), 32u);
    }
    EXPECT_EQ(indexes.size(), 12u);
    // The test thread only waits; its id among the collected ones would mean a handler had run
    // inside start() or wait().
    EXPECT_FALSE(c.threads.contains(std::this_thread::get_id()));
    EXPECT_FALSE(c.overlapped);
}

TEST(FleetRun, CancelLeavesTheTerminalsNotYetStartedAndEndsSoon)
{
    PlayedLibrary lib(0); // nobody answers
    // Queries are answered one after another, so forty of them would take 40 × 50 ms = 2 s. The
    // time limit below can therefore be met only if Cancel spares most terminals.
    lib.queryDelay = 50ms;
    Job job;
    job.action = Action::Reset;
    job.addresses = addresses(40);
    job.parallel = 2;
    job.attempts = 1;
    Collected c;
    Events events = collectInto(c);
    vyr::fleet::Run* self = nullptr;
    // The collecting handler is copied before events.finished is replaced. Calling events.finished
    // from the new handler would make it call itself.
    auto inner = events.finished;
    events.finished = [&](const TerminalReport& r) {
        inner(r);
        self->cancel(); // allowed from a handler
    };
    std::string error;
    auto run = Run::start(job, events, error, lib.access());
    ASSERT_TRUE(run);
    self = run.get();
    const auto start = std::chrono::steady_clock::now();
    const Summary s = run->wait();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(c.reports.size(), 40u); // every terminal finishes, cancelled ones included
    // Cancel comes with the first report, when the two workers can have only a few terminals in
    // hand. The bound allows five of the forty to end some other way, which leaves room for
    // timing.
    EXPECT_GE(s.byOutcome.at(Outcome::Cancelled), 35u);
    EXPECT_FALSE(s.allSucceeded());
    // Nobody answered the query, so no reset may have gone out, cancelled or not.
    EXPECT_TRUE(lib.resets.empty());
}

TEST(FleetRun, ACommandWhoseAcknowledgementIsLostIsNotSentAgainWhenItArrived)
{
    PlayedLibrary lib(2);
    // Terminal 0 applies the command but reports no answer once, while terminal 1 behaves normally
    // and serves as the comparison.
    lib.lostAcks[0] = 1;
    Job job;
    job.action = Action::Apply;
    job.params = cmsDocument(7100);
    job.addresses = addresses(2);
    Collected c;
    std::string error;
    auto run = Run::start(job, collectInto(c), error, lib.access());
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->wait().allSucceeded());
    EXPECT_EQ(lib.configs[0], 1); // looked first, then took it as applied
    EXPECT_EQ(lib.configs[1], 1);
    // The record holds the new port although its sender got no acknowledgement, which is what a
    // fresh query finds and why the terminal counts as succeeded.
    EXPECT_EQ(lib.records[0].stCms.usPort, 7100);

    // A reset whose acknowledgement is lost is never sent twice.
    lib.lostAcks[1] = 5;
    Job reset;
    reset.action = Action::Reset;
    reset.addresses = {"127.0.1.2"};
    Collected r;
    auto second = Run::start(reset, collectInto(r), error, lib.access());
    const Summary s = second->wait();
    EXPECT_EQ(s.byOutcome.at(Outcome::NoAnswer), 1u);
    // Resets are counted before the acknowledgement is dropped, so a repeat would raise this to 2
    // or more. The uncertain result is reported as no answer instead of being tried again.
    EXPECT_EQ(lib.resets[1], 1);
}

TEST(FleetRun, LockedTerminalsGetTheirPasswordsAndTheirOwnOutcomes)
{
    PlayedLibrary lib(3);
    // These answers are fixed whatever password is set, so terminals 1 and 2 stay locked and the
    // test can look at the password chosen and the outcome separately.
    lib.queryResult[1] = KORV_ERR_PASSWORD_NEEDED;
    lib.queryResult[2] = KORV_ERR_WRONG_PASSWORD;
    std::string error;
    auto book = PasswordBook::fromFileText("vanA=alpha\n*=fallback\n", error);
    ASSERT_TRUE(book);
    auto inv = parseInventory("127.0.1.1,1,A,vanA\n127.0.1.2,2,B\n", error);
    ASSERT_TRUE(inv);
    Job job;
    job.action = Action::SyncTime;
    job.addresses = addresses(3);
    job.passwords = std::make_shared<const PasswordBook>(std::move(*book));
    job.inventory = std::make_shared<const Inventory>(std::move(*inv));
    Collected c;
    auto run = Run::start(job, collectInto(c), error, lib.access());
    const Summary s = run->wait();
    EXPECT_EQ(lib.passwords["127.0.1.1"], "alpha");
    EXPECT_EQ(lib.passwords["127.0.1.2"], "fallback");
    EXPECT_EQ(lib.passwords["127.0.1.3"], "fallback");
    std::map<std::string, std::string> outcome;
    for (const TerminalReport& r : c.reports) {
        outcome[r.address] = outcomeText(r.outcome);
        // A report's detail can be shown and stored, so it must not carry the password that was
        // used.
        EXPECT_EQ(r.detail.find("alpha"), std::string::npos);
    }
    EXPECT_EQ(outcome["127.0.1.1"], "done");
    EXPECT_EQ(outcome["127.0.1.2"], "password needed");
    EXPECT_EQ(outcome["127.0.1.3"], "wrong password");
    EXPECT_EQ(s.succeeded, 1u);
}

TEST(FleetRun, CustomCommandPasswordsAreMaskedForTheHistory)
{
    // Each character of a password value becomes one star: abc gives three and pq gives two. Quote
    // style, spacing and the SSID stay as they were, so the stored request still reads like the
    // one sent.
    EXPECT_EQ(
        maskedRequestText(R"(<VariCfgSec><stWifi strFD_SSID="n" strFD_Passwd="abc" /><x Password = 'pq'/>)"),
        R"(<VariCfgSec><stWifi strFD_SSID="n" strFD_Passwd="***" /><x Password = '**'/>)");
    EXPECT_EQ(maskedRequestText("no secrets"), "no secrets");
}

// What was sent before Cancel, a refusal or the end of the list is read back,
// reported as the terminal holds it, and kept in the history.
TEST(FleetRun, CommandsAlreadySentAreReadBackAndRecordedWhateverStopsTheRest)
{
    struct Case {
        const char* name;
        bool withOsd;      // a second section after the CMS one
        bool cancelDuring; // Cancel lands while the CMS command is in flight
        int osdAnswer;     // the terminal's answer to the OSD command
        Outcome outcome;
        std::map<std::string, std::string> history; // command -> outcome
    };
    // Cancel changes the outcome only if something was left to send. With CMS alone the command
    // completes and is verified; with OSD still waiting the terminal is Cancelled, and OSD must
    // not appear in the history. A refused command was sent, so it is recorded with the refusal as
    // its outcome.
    const Case cases[] = {
        {"cancel while the only command is in flight",
         false,
         true,
         KORV_OK,
         Outcome::Verified,
         {{"cms", "applied and verified"}}},
        {"cancel while the first of two is in flight",
         true,
         true,
         KORV_OK,
         Outcome::Cancelled,
         {{"cms", "applied and verified"}}},
        {"the second of two refused",
         true,
         false,
         KORV_ERR_REJECTED,
         Outcome::Refused,
         {{"cms", "applied and verified"}, {"osd", resultText(KORV_ERR_REJECTED)}}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        PlayedLibrary lib(1);
        // The entry is set in every case. With KORV_OK it gives the same answer as having no entry
        // at all.
        lib.refuseType[CFG_OSD] = t.osdAnswer;
        std::string error;
        std::string text = R"(<VariCfgSec><stCMS uiFD_IP="10.9.9.9" usFD_Port="7300" />)";
        if (t.withOsd)
            text += R"(<stOSD ucFD_GPSEnable="1" />)";
        auto params = ParamSet::fromText(text + "</VariCfgSec>", error);
        ASSERT_TRUE(params) << error;
        char dbPath[] = "/tmp/vyr-fleet-run-history-XXXXXX";
        const int fd = mkstemp(dbPath);
        ASSERT_GE(fd, 0);
        close(fd);
        // mkstemp creates the file in order to reserve a unique name. It is removed again so that
        // History starts on a path where nothing exists yet.
        std::remove(dbPath);
        History history(dbPath);

        Job job;
        job.action = Action::Apply;
        job.params = std::make_shared<const ParamSet>(std::move(*params));
        job.addresses = addresses(1);
        // The job keeps a plain pointer, so the history must live until the run has ended; it is
        // declared first and destroyed last.
        job.history = &history;
        Collected c;
        vyr::fleet::Run* self = nullptr;
        // A worker can reach the command before start() has returned and self is set. The flag is
        // stored after self, so a worker that sees it true also sees the pointer.
        std::atomic<bool> started{false};
        lib.duringConfig = [&](int type) {
            if (t.cancelDuring && type == CFG_CMS) {
                // Holds the command in flight until the test thread has published self. Without
                // the wait, cancel() could be called through a null pointer.
                while (!started)
                    std::this_thread::yield();
                self->cancel();
            }
        };
        auto run = Run::start(job, collectInto(c), error, lib.access());
        ASSERT_TRUE(run) << error;
        self = run.get();
        started = true;
        run->wait();

        ASSERT_EQ(c.reports.size(), 1u);
        EXPECT_EQ(c.reports[0].outcome, t.outcome) << outcomeText(c.reports[0].outcome);
        EXPECT_EQ(lib.records[0].stCms.usPort, 7300);
        auto entries = history.read({}, error);
        ASSERT_TRUE(entries) << error;
        std::map<std::string, std::string> recorded;
        for (const HistoryEntry& e : *entries)
            recorded[e.command] = e.outcome;
        // Comparing whole maps also catches extra entries, such as an OSD record for a command
        // that was never sent. Entries are keyed by command, so this does not count repeats.
        EXPECT_EQ(recorded, t.history);
        std::remove(dbPath);
    }
}

// A document exported from one terminal never gives another terminal its
// identity (address, MAC, device number, plate), one target or many; the
// terminal's own export restores it; --take-identity's fields go to the one
// target named. Dry runs: the changes are what would be sent.
TEST(FleetRun, AnotherTerminalsIdentityIsNeverGivenUnlessNamedForOneTerminal)
{
    struct Case {
        const char* name;
        bool ownDocument; // terminal 1's export to terminal 1, else terminal 4's to the targets
        int targets;
        IdentityFields take;
        std::set<std::string> identityChanged; // identity fields among the changes
        std::set<std::string> kept;            // identity fields kept, on every target
    };
    const std::set<std::string> all = {"eth.ip", "eth.mac", "base.device_no", "base.plate"};
    // In the third case the MAC is the same in the document and the terminal, so eth.mac is not
    // among the changes even though nothing is kept back. In the last case the four identity
    // fields split in two: the named ones change, the others are kept.
    const Case cases[] = {
        {"another's export to one terminal", false, 1, {}, {}, all},
        {"another's export to three terminals", false, 3, {}, {}, all},
        {"the terminal's own export, taken before its identity changed",
         true,
         1,
         {},
         {"eth.ip", "base.device_no", "base.plate"},
         {}},
        {"the MAC and plate named for one terminal",
         false,
         1,
         {.mac = true, .plate = true},
         {"eth.mac", "base.plate"},
         {"eth.ip", "base.device_no"}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        // At most three terminals are targets, so index 3, the source of the foreign document, is
        // never one of them.
        PlayedLibrary lib(4);
        // The source terminal's export, with its mask, gateway and time zone changed.
        DevInfo source = lib.records[t.ownDocument ? 0 : 3];
        // These three settings are not identity. Changing them gives every target something to
        // send, so each outcome is WouldChange even where all four identity fields are kept.
        std::snprintf(source.stLocalEth.szNetMask, sizeof source.stLocalEth.szNetMask, "255.255.0.0");
        std::snprintf(source.stLocalEth.szGateWay, sizeof source.stLocalEth.szGateWay, "10.1.0.254");
        source.stBase.iTimeZone = 3;
        if (t.ownDocument) {
            // Since its export the terminal was given other values; its MAC is the same.
            DevInfo& now = lib.records[0];
            std::snprintf(now.stBase.szDeviceNo, sizeof now.stBase.szDeviceNo, "999999");
            std::snprintf(now.stBase.szLicensePlate, sizeof now.stBase.szLicensePlate, "WRONG-1");
            std::snprintf(now.stLocalEth.szLocalIp, sizeof now.stLocalEth.szLocalIp, "127.0.9.9");
        }
        std::string error;
        auto params = ParamSet::fromText(exportDocument(source), error);
        ASSERT_TRUE(params) << error;
        Job job;
        job.action = Action::Apply;
        job.params = std::make_shared<const ParamSet>(std::move(*params));
        job.addresses = addresses(t.targets);
        job.takeIdentity = t.take;
        job.dryRun = true;
        Collected c;
        auto run = Run::start(job, collectInto(c), error, lib.access());
        ASSERT_TRUE(run) << error;
        run->wait();
        ASSERT_EQ(c.reports.size(), std::size_t(t.targets));
        for (const TerminalReport& r : c.reports) {
            SCOPED_TRACE(r.address);
            EXPECT_EQ(r.outcome, Outcome::WouldChange) << r.detail;
            std::set<std::string> changed, kept;
            for (const FieldChange& ch : r.changes)
                changed.insert(ch.field);
            for (const FieldChange& k : r.keptIdentity)
                kept.insert(k.field);
            // Mask, gateway and time zone go out in every case.
            for (const char* field : {"eth.mask", "eth.gateway", "base.time_zone"})
                EXPECT_TRUE(changed.contains(field)) << field;
            // The changes also include ordinary settings, so only names found in all are compared
            // with the expected identity fields.
            std::set<std::string> identityChanged;
            for (const std::string& f : changed)
                if (all.contains(f))
                    identityChanged.insert(f);
            EXPECT_EQ(identityChanged, t.identityChanged);
            EXPECT_EQ(kept, t.kept);
            // The preview says what was kept and what is taken.
            for (const std::string& f : t.kept)
                EXPECT_NE(r.detail.find(f), std::string::npos) << r.detail;
            if (t.take.any()) {
                EXPECT_NE(r.detail.find("takes another terminal's"), std::string::npos) << r.detail;
            }
        }
        // A dry run may query, but not a single configuration command may reach a terminal.
        EXPECT_TRUE(lib.configs.empty());
    }
}

TEST(FleetRun, AnotherTerminalsIdentityIsRefusedForMoreThanOneTerminalOrBesideAnInventory)
{
    Job job;
    job.action = Action::Apply;
    job.params = cmsDocument(7000);
    job.addresses = addresses(2);
    job.takeIdentity.mac = true;
    // checkJob returns the reason for a refusal, or an empty string when the job can run. The same
    // job passes below once a single address is left.
    EXPECT_NE(checkJob(job).find("one terminal only"), std::string::npos) << checkJob(job);
    job.addresses = addresses(1);
    EXPECT_EQ(checkJob(job), "");
    job.takeIdentity.deviceNo = true;
    // The inventory has no lines; its presence beside takeIdentity is enough for the refusal.
    job.inventory = std::make_shared<const Inventory>();
    EXPECT_NE(checkJob(job).find("inventory"), std::string::npos) << checkJob(job);
}

// Outcomes go to the history in groups, by a writer of their own; by the time
// the last terminal's report is out, every terminal's commands are kept, each
// terminal's exactly once. With a history server (here one that refuses, on
// a closed loopback port) the same writer puts them in the local queue.
class FleetRunHistory : public testing::TestWithParam<std::string> {};

TEST_P(FleetRunHistory, EveryOutcomeIsInTheHistoryWhenTheLastReportComes)
{
    const std::string server = GetParam();
    // Only the server variant is skipped; the local one runs in every build.
    if (!server.empty() && !PgHistoryStore::supported())
        GTEST_SKIP() << "this build has no PostgreSQL support: no records are queued for a server";
    for (const unsigned parallel : {1u, 3u, 8u}) {
        SCOPED_TRACE(parallel);
        // 53 is prime, so any group size from 2 to 52 leaves a last group that is not full. Its
        // outcomes must also be written before the final report.
        constexpr int kCount = 53;
        PlayedLibrary lib(kCount);
        char dbPath[] = "/tmp/vyr-fleet-run-batch-XXXXXX";
        const int fd = mkstemp(dbPath);
        ASSERT_GE(fd, 0);
        close(fd);
        std::remove(dbPath);
        History history(HistoryLocation{dbPath, server});
        Job job;
        job.action = Action::Apply;
        job.params = cmsDocument(7100);
        job.addresses = addresses(kCount);
        job.parallel = parallel;
        job.history = &history;
        std::atomic<int> reports{0};
        std::size_t keptAtLastReport = 0;
        Events events;
        events.finished = [&](const TerminalReport&) {
            // The atomic increment hands each value to one handler, so exactly one of them sees
            // kCount and reads the history.
            if (++reports == kCount) {
                std::string error;
                // Read inside the handler, since a read after wait() could not tell whether the
                // outcomes were written before the last report or just after it.
                keptAtLastReport = history.read({}, error)->size();
            }
        };
        std::string error;
        auto run = Run::start(job, events, error, lib.access());
        ASSERT_TRUE(run) << error;
        run->wait();
        EXPECT_EQ(keptAtLastReport, std::size_t(kCount));
        auto entries = history.read({}, error);
        ASSERT_TRUE(entries) << error;
        // The total alone could hide one lost terminal behind one duplicate. 53 addresses with one
        // entry each rule out both.
        std::map<std::string, int> perAddress;
        for (const HistoryEntry& e : *entries)
            ++perAddress[e.address];
        EXPECT_EQ(perAddress.size(), std::size_t(kCount));
        for (const auto& [address, n] : perAddress)
            EXPECT_EQ(n, 1) << address;
        if (!server.empty()) {
            // The server never accepts a connection, so every record must still be waiting in the
            // local queue.
            EXPECT_EQ(history.unsharedCount(), std::size_t(kCount));
        }
        std::remove(dbPath);
    }
}

INSTANTIATE_TEST_SUITE_P(LocalFileOrServerAway, FleetRunHistory,
                         testing::Values(std::string(), std::string("postgresql://vyr@127.0.0.1:1/vyr")),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // connection text cannot serve as one.
                             return info.param.empty() ? std::string("localFile") : std::string("serverAway");
                         });
