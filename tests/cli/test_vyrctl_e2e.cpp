// vyrctl end to end: the real program against real vyr_terminal processes,
// inside the test's own network namespace (and, for the lossy link, a second
// namespace behind a veth pair).
#include "private_network.h"
#include "state_file.h"
#include "terminal_process.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

using namespace vyr::testing_support;
using namespace std::chrono_literals;

namespace {

// The status stays -1 until a process has run and been waited for, so a program that could not be
// started is not mistaken for one that ended with 0.
struct Result {
    int status = -1;
    std::string out, err;
};

// An RFC 4180 reader, independent of the program's own writer.
std::vector<std::vector<std::string>> readCsv(const std::string& text)
{
    // The reader goes one character at a time, keeping the open field, the open row and the
    // finished rows. A field is stored at a comma or a line break, and a row only at a line break
    // outside quotes, so a quoted field may hold commas and line breaks of its own.
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    // `quoted` says whether the reader is inside a quoted field. `any` says whether something was
    // read since the last line break, which is how an unfinished last row is noticed even when its
    // fields are empty.
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Two quotes in a row inside a quoted field stand for one. The text "a""b" in quotes
            // becomes a"b, and the extra step of i keeps the second quote from closing the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
            continue;
        }
        if (c == '"') {
            quoted = any = true;
        } else if (c == ',') {
            row.push_back(field);
            field.clear();
            // A comma alone already makes a row: after "," the open field is empty, yet a record
            // has begun and needs its line break.
            any = true;
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // The carriage return of a CRLF pair is dropped here and the line feed that follows
            // ends the row. A carriage return on its own, or one inside quotes, is kept as part of
            // the field.
            continue;
        } else if (c == '\n') {
            row.push_back(field);
            rows.push_back(row);
            row.clear();
            field.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    // An unfinished last row is reported and left out of the result: "a,b\nc" gives one row and a
    // failure. Empty text gives no rows and no failure.
    if (any)
        ADD_FAILURE() << "CSV does not end with a line break";
    return rows;
}

// CSV rows as maps by the header's names.
std::vector<std::map<std::string, std::string>> csvRecords(const std::string& text)
{
    const auto rows = readCsv(text);
    std::vector<std::map<std::string, std::string>> out;
    // Empty text and a lone header both give an empty result here. A test that cares whether the
    // header was printed has to look at the text itself.
    if (rows.empty())
        return out;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        // A row of the wrong width fails the test but is still read, up to the shorter of the two
        // widths. A column it lacks is then absent from the map, so a later at() for it throws
        // instead of giving an empty value.
        EXPECT_EQ(rows[r].size(), rows[0].size()) << "row " << r;
        std::map<std::string, std::string> m;
        for (std::size_t c = 0; c < rows[0].size() && c < rows[r].size(); ++c)
            m[rows[0][c]] = rows[r][c];
        out.push_back(m);
    }
    return out;
}

// JSON lines through Qt's parser.
std::vector<QJsonObject> jsonLines(const std::string& text)
{
    // A line that is not a JSON object fails the test and still adds an empty object, so the
    // number of results remains the number of lines and later size checks stay meaningful.
    std::vector<QJsonObject> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        EXPECT_TRUE(doc.isObject()) << line;
        out.push_back(doc.object());
    }
    return out;
}

// A missing key gives an empty string, and so does a value that is not a JSON string, because
// toString() does not convert numbers or booleans.
std::string str(const QJsonObject& o, const char* key)
{
    return o.value(QString::fromLatin1(key)).toString().toStdString();
}

std::uint32_t hostAddress(const std::string& text)
{
    in_addr a{};
    inet_pton(AF_INET, text.c_str(), &a);
    return ntohl(a.s_addr);
}

// CMS address and port, the Wi-Fi station set, and OSD GPS on: all differ from
// vyr_terminal's factory parameters.
const char kDocument[] =
    R"(<?xml version="1.0" encoding="UTF-8" ?><VariCfgSec>)"
    R"(<stCMS ucFD_AddressType="0" uiFD_IP="10.50.0.1" usFD_Port="7000" />)"
    R"(<stWifi ucFD_WorkMode="1" strFD_SSID="fleet-net" strFD_Passwd="S3cretPass" ucFD_AuthMode="2" )"
    R"(ucFD_CryptType="1" ucFD_DhcpEnableFlag="1" />)"
    R"(<stOSD ucFD_DeviceNoEnable="1" ucFD_ChnNameEnable="1" ucFD_TimeEnable="1" ucFD_GPSEnable="1" )"
    R"(ucFD_LPlateEnable="1" /></VariCfgSec>)";
// The document holds stCMS, stWifi and stOSD. Each counts once in a terminal's applied count and
// has one history line, so this number must change together with kDocument.
constexpr std::uint32_t kDocumentSections = 3;

// Tests share the private network, which is entered once for a suite. The directory, history
// database and document are made anew for each test, because the framework builds a new fixture
// object every time.
class Vyrctl : public testing::Test {
protected:
    // The derived suite VyrctlUsage inherits this, so it runs again for that suite when both run
    // in one process, and the later answer replaces the earlier one.
    static void SetUpTestSuite() { skipReason() = enterPrivateNetwork(); }
    // The reason lives in a static local reached by reference, so the static setup can store it
    // and each test's SetUp can read it. An empty string means the network was entered.
    static std::string& skipReason()
    {
        static std::string why;
        return why;
    }
    void SetUp() override
    {
        // Skipping inside SetUp also keeps the test body from running, so without the private
        // network no terminal or vyrctl is started.
        if (!skipReason().empty())
            GTEST_SKIP() << skipReason();
        // The variable is set before the test starts its first vyrctl, so that each test has a
        // history of its own. Tests that count history lines or expect an empty history depend on
        // this.
        history = dir.path() + "/history.sqlite";
        ::setenv("VYR_HISTORY_DB", history.c_str(), 1);
        document = write("fleet.xml", kDocument);
    }

    std::string write(const std::string& name, const std::string& text)
    {
        // The stream is a temporary that closes at the end of its statement, so the file is
        // complete before its path is handed out. Binary mode keeps the line breaks as written,
        // and an existing file of that name is replaced.
        const std::string path = dir.path() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // One process plays `count` terminals at consecutive addresses from `first` on. Processes of
    // one test share the same state directory, so their address ranges must not overlap.
    std::unique_ptr<ChildProcess> terminals(const std::string& first, int count,
                                            std::vector<std::string> more = {})
    {
        std::vector<std::string> args{terminalProgram(), "--address",           first,
                                      "--count",         std::to_string(count), "--quiet",
                                      "--state-dir",     dir.path() + "/state"};
        args.insert(args.end(), more.begin(), more.end());
        auto p = std::make_unique<ChildProcess>();
        EXPECT_TRUE(p->start(args, dir.path())) << p->error();
        // The ready line is awaited before returning, so a vyrctl started next does not meet
        // terminals that are still starting. The checks are EXPECT because ASSERT cannot be used
        // in a function that returns a value.
        EXPECT_TRUE(p->waitForOutput("vyr_terminal: ready", 5s)) << p->errors();
        return p;
    }

    // This runs one command to its end and collects its output after the exit. The limit covers
    // the whole run, which is why the lossy link asks for more than the default.
    Result vyrctl(std::vector<std::string> args, std::chrono::seconds limit = 60s)
    {
        args.insert(args.begin(), VYRCTL_PATH);
        ChildProcess p;
        Result r;
        if (!p.start(args, dir.path())) {
            ADD_FAILURE() << p.error();
            return r;
        }
        r.status = p.waitExit(limit);
        r.out = p.output();
        r.err = p.errors();
        return r;
    }

    // Commands applied so far by the terminal at `address` (its state file).
    std::uint32_t applied(const std::string& address)
    {
        // The count comes from the terminal's own record, independent of what vyrctl reports.
        // Callers stop the terminal process first, so they read its final value. A file that does
        // not load fails the test here, and the 0 returned then is only a filler.
        const auto loaded = vyr::terminal::loadStateFile(dir.path() + "/state", hostAddress(address));
        EXPECT_EQ(loaded.kind, vyr::terminal::LoadResult::Loaded) << address << " " << loaded.message;
        return loaded.state ? loaded.state->appliedCount : 0;
    }

    TempDir dir;
    std::string history, document;
};

std::string nth(const std::string& prefix, int i)
{
    return prefix + std::to_string(i);
}

} // namespace

// The same apply runs twice. The first run must change each terminal, and the second must find
// nothing left to do. That is checked from three sides: vyrctl's rows, the history, and the counts
// the terminals kept themselves.
TEST_F(Vyrctl, FortyTerminalsEightAtOnceAreEachVerifiedRecordedAndLeftAloneTheSecondTime)
{
    auto fleet = terminals("127.0.20.1", 40);
    const Result first = vyrctl({"apply", document, "127.0.20.1-40", "--parallel", "8", "--format", "csv"});
    EXPECT_EQ(first.status, 0) << first.err;
    const auto rows = csvRecords(first.out);
    ASSERT_EQ(rows.size(), 40u) << first.out;
    std::set<std::string> addresses;
    for (const auto& row : rows) {
        EXPECT_EQ(row.at("outcome"), "applied and verified") << row.at("address");
        EXPECT_NE(row.at("changes").find("cms.port: 6608 → 7000"), std::string::npos) << row.at("changes");
        EXPECT_EQ(row.at("identity").size(), 32u);
        addresses.insert(row.at("address"));
    }
    // The row count alone would accept one terminal listed twice and another missing. Forty
    // different addresses rule that out.
    EXPECT_EQ(addresses.size(), 40u);

    const Result recorded = vyrctl({"history", "--format", "json"});
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    const auto entries = jsonLines(recorded.out);
    // Forty terminals with three sections each make 120 lines. The tally by command below shows
    // that they are spread evenly, 40 for each section.
    ASSERT_EQ(entries.size(), 40u * kDocumentSections);
    std::map<std::string, int> perCommand;
    for (const QJsonObject& e : entries) {
        ++perCommand[str(e, "command")];
        EXPECT_EQ(str(e, "outcome"), "applied and verified");
        EXPECT_EQ(str(e, "origin"), "vyrctl");
    }
    EXPECT_EQ(perCommand, (std::map<std::string, int>{{"cms", 40}, {"osd", 40}, {"wifi", 40}}));

    const Result second = vyrctl({"apply", document, "127.0.20.1-40", "--parallel", "8", "--format", "json"});
    EXPECT_EQ(second.status, 0) << second.err;
    const auto again = jsonLines(second.out);
    ASSERT_EQ(again.size(), 40u);
    for (const QJsonObject& row : again) {
        EXPECT_EQ(str(row, "outcome"), "already as asked");
        EXPECT_TRUE(row.value(QStringLiteral("sent")).toArray().isEmpty());
    }
    // The history still holds 120 lines, so the second run added none of its own.
    EXPECT_EQ(jsonLines(vyrctl({"history", "--format", "json"}).out).size(), 40u * kDocumentSections);

    ASSERT_EQ(fleet->stop(), 0);
    for (int i = 1; i <= 40; ++i)
        EXPECT_EQ(applied(nth("127.0.20.", i)), kDocumentSections);
    // The Wi-Fi password went to the terminals but never into the history.
    std::ifstream db(history, std::ios::binary);
    // The database is searched as raw bytes and not through the history command, so a password
    // stored in a place that command does not print would be found too.
    const std::string bytes((std::istreambuf_iterator<char>(db)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("S3cretPass"), std::string::npos);
    EXPECT_EQ(first.out.find("S3cretPass"), std::string::npos);
}

TEST_F(Vyrctl, EachOutcomeHasItsLineAndAnyFailureMakesStatusOne)
{
    // Four processes give four of the five outcomes, and the fifth comes from an address where
    // nothing listens. The fault options make one terminal refuse and another store a wrong port.
    auto good = terminals("127.0.21.1", 1);
    auto refusing = terminals("127.0.21.2", 1, {"--fault", "refuse"});
    auto misapplying = terminals("127.0.21.3", 1, {"--fault", "cms-port"});
    auto unlisted = terminals("127.0.21.5", 1);
    // 127.0.21.4 is nobody. The inventory gives base information to .1 to .4,
    // not .5, and names a terminal that is no target.
    const std::string inventory = write("inventory.csv", "address,device number,plate\n"
                                                         "127.0.21.1,500001,VAN-1\n"
                                                         "127.0.21.2,500002,VAN-2\n"
                                                         "127.0.21.3,500003,VAN-3\n"
                                                         "127.0.21.4,500004,VAN-4\n"
                                                         "127.0.21.9,500009,VAN-9\n");
    const std::string withBase = write(
        "base.xml", R"(<VariCfgSec><stBaseInfo strFD_DeviceNo="0" ucFD_TimeZone="3" />)"
                    R"(<stCarInfo strFD_LicensePlate="x" />)"
                    R"(<stCMS ucFD_AddressType="0" uiFD_IP="10.50.0.1" usFD_Port="7000" /></VariCfgSec>)");
    // A single attempt keeps the wait for the silent .4 short, and five at once lets the targets
    // overlap.
    const Result r = vyrctl({"apply", withBase, "127.0.21.1-5", "--inventory", inventory, "--attempts", "1",
                             "--format", "csv", "--parallel", "5"});
    EXPECT_EQ(r.status, 1) << r.err;
    std::map<std::string, std::map<std::string, std::string>> byAddress;
    // Rows are looked up by address, so the test does not depend on the order in which the
    // terminals finish.
    for (const auto& row : csvRecords(r.out))
        byAddress[row.at("address")] = row;
    ASSERT_EQ(byAddress.size(), 5u) << r.out;

    struct Expected {
        const char* address;
        const char* outcome;
        const char* detail; // part of it
    };
    // An empty detail matches any text, because find("") succeeds at position 0. For those rows
    // only the outcome is checked.
    for (const Expected& e :
         {Expected{"127.0.21.1", "applied and verified", ""}, Expected{"127.0.21.2", "refused", "base"},
          Expected{"127.0.21.3", "differs after apply", "cms.port"}, Expected{"127.0.21.4", "no answer", ""},
          Expected{"127.0.21.5", "not in the inventory", "127.0.21.5"}}) {
        const auto& row = byAddress[e.address];
        EXPECT_EQ(row.at("outcome"), e.outcome) << e.address;
        EXPECT_NE(row.at("detail").find(e.detail), std::string::npos)
            << e.address << ": " << row.at("detail");
    }
    // For a terminal that misapplied, the left side is what it held after the apply. The factory
    // port is 6608, so 7001 can only be the wrongly stored value, set against the 7000 that was
    // asked for.
    EXPECT_NE(byAddress["127.0.21.3"].at("changes").find("cms.port: 7001 → 7000"), std::string::npos)
        << byAddress["127.0.21.3"].at("changes");
    // The inventory's own values went out, not the document's.
    const Result shown = vyrctl({"show", "127.0.21.1", "--format", "json"});
    const auto record = jsonLines(shown.out);
    ASSERT_EQ(record.size(), 1u);
    // Device number and plate must be those of the inventory's line for .1. The time zone has no
    // column there, so 3 must have come from the document.
    const QJsonObject fields = record[0].value(QStringLiteral("fields")).toObject();
    EXPECT_EQ(fields.value(QStringLiteral("base.device_no")).toString(), QStringLiteral("500001"));
    EXPECT_EQ(fields.value(QStringLiteral("base.plate")).toString(), QStringLiteral("VAN-1"));
    EXPECT_EQ(fields.value(QStringLiteral("base.time_zone")).toString(), QStringLiteral("3"));
    // The line for .9 is reported, never guessed onto another terminal.
    EXPECT_NE(r.err.find("inventory line 6 (127.0.21.9) names no terminal"), std::string::npos) << r.err;
    // Nothing reached the unlisted terminal.
    ASSERT_EQ(unlisted->stop(), 0);
    EXPECT_EQ(applied("127.0.21.5"), 0u);
}

// Each case is one command line that has to be refused, with a part of the message expected on
// standard error.
struct UsageCase {
    // This becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits only.
    const char* name;
    // The parameters are built before a fixture and its temporary directory exist, so the real
    // path can only be put in when the test runs.
    std::vector<std::string> args; // "DOC" stands for the test document
    const char* message;
};

class VyrctlUsage : public Vyrctl, public testing::WithParamInterface<UsageCase> {};

TEST_P(VyrctlUsage, IsRefusedWithStatusTwoBeforeAnythingIsSent)
{
    // The terminals are really running and ready. A count of 0 at the end therefore means that
    // vyrctl sent no command, not that there was nobody to receive it.
    auto t = terminals("127.0.23.1", 2);
    std::vector<std::string> args = GetParam().args;
    for (std::string& a : args)
        if (a == "DOC")
            a = document;
    const Result r = vyrctl(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    ASSERT_EQ(t->stop(), 0);
    EXPECT_EQ(applied("127.0.23.1"), 0u);
}

// The table mixes wrong options, a missing confirmation, a backwards range, an unknown section and
// an unreadable document. They must share status 2, which sets them apart from the 1 of a run that
// started and failed.
INSTANTIATE_TEST_SUITE_P(
    Table, VyrctlUsage,
    testing::Values(
        UsageCase{"TakeIdentityToTwo",
                  {"apply", "DOC", "127.0.23.1-2", "--take-identity", "mac"},
                  "one terminal only"},
        UsageCase{"TakeIdentityUnknownField",
                  {"apply", "DOC", "127.0.23.1", "--take-identity", "mac,serial"},
                  "'serial'"},
        UsageCase{"ResetWithoutYes", {"reset", "127.0.23.1"}, "--yes"},
        UsageCase{
            "PasswordOnTheCommandLine", {"apply", "DOC", "127.0.23.1", "--password", "x"}, "never taken"},
        UsageCase{"BadRange", {"apply", "DOC", "127.0.23.2-1"}, "ends before it starts"},
        UsageCase{"UnknownSection", {"apply", "DOC", "127.0.23.1", "--sections", "cms,gps"}, "'gps'"},
        UsageCase{"NoDocument", {"apply", "/nonexistent.xml", "127.0.23.1"}, "/nonexistent.xml"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Vyrctl, DryRunListsTheChangesAndSendsNothing)
{
    auto t = terminals("127.0.24.1", 3);
    const Result r = vyrctl({"apply", document, "127.0.24.1-3", "--dry-run"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Occurrences are counted by searching again from one character past the last hit. An exact
    // count also catches a terminal that is listed twice or left out.
    std::size_t lines = 0;
    for (std::size_t at = r.out.find("would change"); at != std::string::npos;
         at = r.out.find("would change", at + 1))
        ++lines;
    EXPECT_EQ(lines, 4u) << r.out; // the header and one line per terminal
    EXPECT_NE(r.out.find("cms.ip: 10.20.30.40 → 10.50.0.1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("osd.gps: 0 → 1"), std::string::npos) << r.out;
    // The password shows up as a change with both sides masked, so the reader learns that it
    // differs without seeing either value.
    EXPECT_NE(r.out.find("wifi.password: ****** → ******"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("S3cretPass"), std::string::npos);
    ASSERT_EQ(t->stop(), 0);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(applied(nth("127.0.24.", i)), 0u);
    EXPECT_TRUE(jsonLines(vyrctl({"history", "--format", "json"}).out).empty());
}

// A terminal's record as `show` prints it, field by field.
QJsonObject shownFields(const std::string& out)
{
    // The output must hold exactly one record, so this only suits a show of a single terminal.
    // With no record the test fails and an empty object comes back, which keeps the caller from
    // reading past the end.
    const auto records = jsonLines(out);
    EXPECT_EQ(records.size(), 1u) << out;
    return records.empty() ? QJsonObject() : records[0].value(QStringLiteral("fields")).toObject();
}

// These are the fields a terminal keeps when it is given another terminal's document. The names
// are spelled as show prints them, since they are used as keys into its record.
const char* const kIdentityFields[] = {"eth.ip", "eth.mac", "base.device_no", "base.plate"};

bool isIdentityField(const QString& name)
{
    for (const char* f : kIdentityFields)
        if (name == QLatin1String(f))
            return true;
    return false;
}

TEST_F(Vyrctl, ExportedDocumentMakesAnotherTerminalTheSameApartFromItsIdentity)
{
    auto t = terminals("127.0.25.1", 3);
    ASSERT_EQ(vyrctl({"apply", document, "127.0.25.1"}).status, 0);
    const std::string exported = dir.path() + "/clone.xml";
    const Result e = vyrctl({"export", "127.0.25.1", "-o", exported});
    ASSERT_EQ(e.status, 0) << e.err;
    // Secrets are shown on purpose. Masked, any two Wi-Fi passwords would read "******" and a
    // clone with the wrong one would still look equal.
    const auto show = [&](const std::string& address) {
        return shownFields(vyrctl({"show", address, "--format", "json", "--show-secrets"}).out);
    };
    // The record has to be read before the apply, as it is the only evidence of what .2's own
    // identity was.
    const QJsonObject before = show("127.0.25.2");

    // One target, the whole document: the clone keeps its own identity.
    const Result a = vyrctl({"apply", exported, "127.0.25.2", "--format", "json"});
    ASSERT_EQ(a.status, 0) << a.err;
    const auto rows = jsonLines(a.out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(str(rows[0], "detail").find("eth.mac 02:56:59:00:19:02 (the document's: 02:56:59:00:19:01)"), std::string::npos) << a.out;

    const QJsonObject one = show("127.0.25.1");
    const QJsonObject two = show("127.0.25.2");
    // Equal sizes let the loop below walk one record only: a field that .2 has in excess would
    // show up here.
    ASSERT_EQ(one.size(), two.size());
    for (const char* f : kIdentityFields) {
        const QString name = QString::fromLatin1(f);
        EXPECT_EQ(two.value(name).toString(), before.value(name).toString()) << f;
        // The identities must also differ from the source's. Otherwise "unchanged" would prove
        // nothing about whether they had been copied.
        EXPECT_NE(two.value(name).toString(), one.value(name).toString()) << f;
    }
    EXPECT_EQ(two.value(QStringLiteral("eth.ip")).toString(), QStringLiteral("127.0.25.2"));
    for (auto it = one.begin(); it != one.end(); ++it) {
        if (!isIdentityField(it.key())) {
            EXPECT_EQ(it.value().toString().toStdString(), two.value(it.key()).toString().toStdString())
                << it.key().toStdString();
        }
    }
    EXPECT_EQ(two.value(QStringLiteral("wifi.ssid")).toString(), QStringLiteral("fleet-net"));

    // The same document to two targets at once, base information included:
    // the same rule, nothing refused.
    const Result both = vyrctl({"apply", exported, "127.0.25.2-3", "--format", "csv"});
    EXPECT_EQ(both.status, 0) << both.err;
    for (const auto& row : csvRecords(both.out))
        EXPECT_NE(row.at("detail").find("kept its own"), std::string::npos) << row.at("address");
    EXPECT_EQ(show("127.0.25.3").value(QStringLiteral("eth.mac")).toString(),
              QStringLiteral("02:56:59:00:19:03"));
}

TEST_F(Vyrctl, TakeIdentityGivesTheOneTargetExactlyTheNamedFieldsAndTheDryRunSaysSo)
{
    auto t = terminals("127.0.30.1", 2);
    const std::string exported = dir.path() + "/other.xml";
    ASSERT_EQ(vyrctl({"export", "127.0.30.1", "-o", exported}).status, 0);
    const auto show = [&](const std::string& address) {
        return shownFields(vyrctl({"show", address, "--format", "json"}).out);
    };
    const QJsonObject source = show("127.0.30.1");
    const QJsonObject before = show("127.0.30.2");

    // The dry run uses the same identity fields as the real run further down, so what it announces
    // can be held against what then happens.
    const Result dry =
        vyrctl({"apply", exported, "127.0.30.2", "--take-identity", "mac,device-no", "--dry-run"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    const std::string mac = source.value(QStringLiteral("eth.mac")).toString().toStdString();
    EXPECT_NE(dry.out.find("takes another terminal's"), std::string::npos) << dry.out;
    // The expected line is put together from the two records read earlier: the target's own MAC on
    // the left and the source's on the right.
    EXPECT_NE(dry.out.find("eth.mac: " + before.value(QStringLiteral("eth.mac")).toString().toStdString() +
                           " → " + mac),
              std::string::npos)
        << dry.out;
    EXPECT_NE(dry.out.find("eth.ip 127.0.30.2 (the document's: 127.0.30.1)"), std::string::npos) << dry.out;
    // The whole record is compared, so a dry run that changed any shown field would fail, not only
    // one that touched the identity.
    EXPECT_EQ(show("127.0.30.2"), before);

    const Result a = vyrctl({"apply", exported, "127.0.30.2", "--take-identity", "mac,device-no"});
    ASSERT_EQ(a.status, 0) << a.err << a.out;
    const QJsonObject after = show("127.0.30.2");
    // The two named fields now equal the source's. The address and the plate, which were not
    // named, must still be the target's own.
    EXPECT_EQ(after.value(QStringLiteral("eth.mac")), source.value(QStringLiteral("eth.mac")));
    EXPECT_EQ(after.value(QStringLiteral("base.device_no")), source.value(QStringLiteral("base.device_no")));
    EXPECT_EQ(after.value(QStringLiteral("eth.ip")), before.value(QStringLiteral("eth.ip")));
    EXPECT_EQ(after.value(QStringLiteral("base.plate")), before.value(QStringLiteral("base.plate")));
}

TEST_F(Vyrctl, SearchAndShowSpeakCsvAndJson)
{
    auto t = terminals("127.0.26.1", 3);
    const Result csv =
        vyrctl({"search", "--broadcast", "127.255.255.255", "--timeout", "1500", "--format", "csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const auto found = csvRecords(csv.out);
    // The count is checked before the addresses, because the set would hide a terminal that was
    // listed twice.
    ASSERT_EQ(found.size(), 3u) << csv.out;
    std::set<std::string> addresses;
    for (const auto& row : found) {
        addresses.insert(row.at("address"));
        EXPECT_EQ(row.at("identity").size(), 32u);
        EXPECT_EQ(row.at("plate").substr(0, 4), "VYR-");
    }
    EXPECT_EQ(addresses, (std::set<std::string>{"127.0.26.1", "127.0.26.2", "127.0.26.3"}));

    const Result json =
        vyrctl({"search", "--broadcast", "127.255.255.255", "--timeout", "1500", "--format", "json"});
    EXPECT_EQ(jsonLines(json.out).size(), 3u);

    const Result shown = vyrctl({"show", "127.0.26.1-3", "--format", "csv"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const auto rows = csvRecords(shown.out);
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) {
        EXPECT_EQ(row.at("wifi.password"), "******");
        EXPECT_EQ(row.at("cms.port"), "6608");
    }
}

TEST_F(Vyrctl, ABrokenHistoryIsReportedAndTheApplyStillHappens)
{
    auto t = terminals("127.0.27.1", 2);
    // 8192 bytes of 'z' are no SQLite database. They are put at the very path vyrctl uses before
    // it starts, so it meets a history file that exists but cannot be used.
    std::ofstream(history, std::ios::binary) << std::string(8192, 'z');
    const Result r = vyrctl({"apply", document, "127.0.27.1-2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("history " + history), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("applied and verified"), std::string::npos) << r.out;
    ASSERT_EQ(t->stop(), 0);
    EXPECT_EQ(applied("127.0.27.1"), kDocumentSections);
}

// ---- a lossy link ----

namespace {

// This builds a shell command that makes one end of the link lose about 30 of 100 packets. netem
// drops what the interface sends and the nft rule drops what it receives, so either way both ends
// need the command for loss in both directions.
std::string lossCommand(const std::string& method, const std::string& ifname)
{
    if (method == "netem")
        return "tc qdisc add dev " + ifname + " root netem loss 30%";
    // The generator gives 0 to 99 and the values below 30 are dropped. The braces and the '<' are
    // quoted because the shell would otherwise take the semicolon as the end of the command and
    // the '<' as a redirection.
    return "nft add table ip vyrloss && nft add chain ip vyrloss in '{ type filter hook input priority 0; }' "
           "&& "
           "nft add rule ip vyrloss in iifname \"" +
           ifname + "\" numgen random mod 100 '<' 30 drop";
}

} // namespace

// The terminals run in a second namespace that must exist before the link can be moved into it,
// yet they can only start once the link is there. Files in the test's directory carry the signals
// between the two sides.
TEST_F(Vyrctl, OverALinkLosing30PercentEveryTerminalIsAppliedOnceAndVerified)
{
    constexpr int kCount = 12;
    const std::string d = dir.path();
    std::string addAddresses;
    for (int i = 2; i < 2 + kCount; ++i)
        addAddresses += "ip addr add 10.77.0." + std::to_string(i) + "/24 dev vyrB && ";
    // The script waits for the file "go" for at most 200 × 0.05 s, about 10 seconds. Exit codes 3,
    // 4 and 5 tell a wait that ran out from a failed address or link setup and from a failed loss
    // rule. The final exec replaces the shell, so stopping the child reaches the terminal program
    // itself.
    const std::string script = "echo inside; i=0; while [ ! -e " + d +
                               "/go ]; do i=$((i+1)); [ $i -gt 200 ] && exit 3; sleep 0.05; done; "
                               "ip link set lo up && " +
                               addAddresses +
                               "ip link set vyrB up || exit 4; "
                               "if [ \"$(cat " +
                               d + "/method)\" = netem ]; then " + lossCommand("netem", "vyrB") +
                               " || exit 5; else " + lossCommand("nft", "vyrB") + " || exit 5; fi; exec " +
                               terminalProgram() + " --quiet --address 10.77.0.2 --count " +
                               std::to_string(kCount) + " --state-dir " + d + "/state";
    ChildProcess inner;
    ASSERT_TRUE(inner.start({"unshare", "-n", "sh", "-c", script}, d)) << inner.error();
    // "inside" is printed by the shell after unshare has made the new namespace. Without this wait
    // the pid used next could still belong to the old namespace, and vyrB would end up there.
    ASSERT_TRUE(inner.waitForOutput("inside", 5s)) << inner.errors();
    ASSERT_EQ(shell("ip link add vyrA type veth peer name vyrB netns " + std::to_string(inner.pid())), 0);
    ASSERT_EQ(shell("ip addr add 10.77.0.1/24 dev vyrA && ip link set vyrA up"), 0);
    // The outer end is tried first with netem, then with nft. Whichever works here is the one the
    // inner side is told to use.
    std::string method = "netem";
    if (shell(lossCommand("netem", "vyrA") + " 2>/dev/null") != 0) {
        method = "nft";
        if (shell(lossCommand("nft", "vyrA")) != 0) {
            // The link is removed by hand because the skip leaves the test before its own cleanup
            // at the end.
            shell("ip link del vyrA");
            GTEST_SKIP() << "neither netem nor nftables can drop datagrams in this kernel";
        }
    }
    // The method has to be written before "go", since the script reads it as soon as it stops
    // waiting.
    std::ofstream(d + "/method") << method;
    std::ofstream(d + "/go") << "";
    ASSERT_TRUE(inner.waitForOutput("vyr_terminal: ready", 10s)) << inner.errors();

    const Result r = vyrctl({"apply", document, "10.77.0.2-" + std::to_string(1 + kCount), "--parallel", "4",
                             "--attempts", "5", "--format", "csv"},
                            120s);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto rows = csvRecords(r.out);
    ASSERT_EQ(rows.size(), std::size_t(kCount)) << r.out;
    for (const auto& row : rows)
        EXPECT_EQ(row.at("outcome"), "applied and verified") << row.at("address") << " " << row.at("detail");

    ASSERT_EQ(inner.stop(), 0);
    // Exactly three per terminal shows that a command sent again after a lost answer was not
    // applied a second time.
    for (int i = 2; i < 2 + kCount; ++i)
        EXPECT_EQ(applied(nth("10.77.0.", i)), kDocumentSections) << "10.77.0." << i;
    // Errors are ignored here: the link may already have gone with the inner namespace, and the
    // nft table exists only if that method was used.
    shell("ip link del vyrA 2>/dev/null; nft delete table ip vyrloss 2>/dev/null");
}

// Both terminals start out locked. The same apply is then tried with no password, with a wrong one
// and with the right one.
TEST_F(Vyrctl, LockedTerminalsNeedTheirPasswordFromAFileAndSaySoOtherwise)
{
    const std::string terminalPassword = write("terminal.pw", "fleet-pw\n");
    auto t = terminals("127.0.28.1", 2, {"--password-file", terminalPassword});

    const Result search =
        vyrctl({"search", "--broadcast", "127.255.255.255", "--timeout", "1500", "--format", "csv"});
    const auto found = csvRecords(search.out);
    ASSERT_EQ(found.size(), 2u) << search.out << search.err;
    for (const auto& row : found)
        EXPECT_EQ(row.at("locked"), "yes");

    struct Case {
        const char* name;
        const char* fileText; // null: no password given
        const char* outcome;
        int status;
    };
    // The cases run in this order against the same two terminals. The right password has to be
    // last, so that the count checked at the end shows that the first two applied nothing.
    for (const Case& c :
         {Case{"none", nullptr, "password needed", 1}, Case{"wrong", "not-it\n", "wrong password", 1},
          Case{"right", "fleet-pw\n", "applied and verified", 0}}) {
        std::vector<std::string> args{"apply",      document, "127.0.28.1-2", "--format", "csv",
                                      "--attempts", "1"};
        if (c.fileText) {
            // The file is named after its case and made readable by its owner only before vyrctl
            // is given it.
            const std::string file = write(std::string("vyrctl-") + c.name + ".pw", c.fileText);
            ::chmod(file.c_str(), 0600);
            args.push_back("--password-file");
            args.push_back(file);
        }
        const Result r = vyrctl(args);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        const auto rows = csvRecords(r.out);
        ASSERT_EQ(rows.size(), 2u) << c.name << ": " << r.out << r.err;
        for (const auto& row : rows)
            EXPECT_EQ(row.at("outcome"), c.outcome)
                << c.name << " " << row.at("address") << " " << row.at("detail");
        // Neither output may contain the password, and this is checked for the failing cases too.
        EXPECT_EQ(r.out.find("fleet-pw"), std::string::npos);
        EXPECT_EQ(r.err.find("fleet-pw"), std::string::npos);
    }
    ASSERT_EQ(t->stop(), 0);
    EXPECT_EQ(applied("127.0.28.1"), kDocumentSections);
}

TEST_F(Vyrctl, AnInventoryOfMacsFindsItsTerminalsBySearchAndReportsTheOneNobodyHas)
{
    auto t = terminals("127.0.29.1", 3);
    // vyr_terminal's MAC ends in the address's low three bytes.
    const std::string inventory = write("macs.csv", "02:56:59:00:1D:01,700001,MAC-1\n"
                                                    "02-56-59-00-1d-03,700003,MAC-3\n"
                                                    "02:56:59:00:99:99,700099,MAC-99\n");
    const std::string base =
        write("plates.xml", R"(<VariCfgSec><stBaseInfo strFD_DeviceNo="0" ucFD_TimeZone="8" />)"
                            R"(<stCarInfo strFD_LicensePlate="x" /></VariCfgSec>)");
    const Result r = vyrctl({"apply", base, "--inventory", inventory, "--broadcast", "127.255.255.255",
                             "--timeout", "1500", "--format", "csv"});
    // Two terminals succeed, yet the status is 1 because one line of the inventory matched nobody.
    EXPECT_EQ(r.status, 1) << r.err;
    std::map<std::string, std::string> outcome;
    for (const auto& row : csvRecords(r.out))
        outcome[row.at("address")] = row.at("outcome");
    // Terminal .2 answers the search but has no line in the inventory, so it must not appear among
    // the results.
    EXPECT_EQ(outcome, (std::map<std::string, std::string>{{"127.0.29.1", "applied and verified"},
                                                           {"127.0.29.3", "applied and verified"}}));
    EXPECT_NE(r.err.find("inventory line 3 (02:56:59:00:99:99) names no terminal"), std::string::npos)
        << r.err;
    const auto shown = jsonLines(vyrctl({"show", "127.0.29.1-3", "--format", "json", "--parallel", "1"}).out);
    ASSERT_EQ(shown.size(), 3u);
    std::map<std::string, std::string> plates;
    for (const QJsonObject& o : shown)
        plates[str(o, "address")] = o.value(QStringLiteral("fields"))
                                        .toObject()
                                        .value(QStringLiteral("base.plate"))
                                        .toString()
                                        .toStdString();
    // The plates of .1 and .3 come from the inventory. Terminal .2 still has the plate it started
    // with, whose number 7426 equals 29 × 256 + 2, the last two parts of its address.
    EXPECT_EQ(plates, (std::map<std::string, std::string>{
                          {"127.0.29.1", "MAC-1"}, {"127.0.29.2", "VYR-07426"}, {"127.0.29.3", "MAC-3"}}));
}

TEST_F(Vyrctl, SyncTimeToAllFoundAndSendPrintTheirOutcomesAndAreRecorded)
{
    auto t = terminals("127.0.30.1", 3);
    const Result sync = vyrctl(
        {"sync-time", "--all", "--broadcast", "127.255.255.255", "--timeout", "1500", "--format", "csv"});
    EXPECT_EQ(sync.status, 0) << sync.err;
    const auto rows = csvRecords(sync.out);
    ASSERT_EQ(rows.size(), 3u) << sync.out;
    for (const auto& row : rows)
        EXPECT_EQ(row.at("outcome"), "done");

    // The command asks for an echo of 12 characters, and the twelve letters A to L must come back
    // in the printed answer.
    const Result sent = vyrctl({"send", "127.0.30.2", R"(<VariCfgSec Action="ECHO_SIZE" n="12"/>)"});
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_NE(sent.out.find("ABCDEFGHIJKL"), std::string::npos) << sent.out;

    // This local name hides the fixture's `history`, which is the path of the database. From here
    // on it means the parsed lines.
    const auto history = jsonLines(vyrctl({"history", "--format", "json"}).out);
    // Three time syncs and one custom command make four lines. Terminal .2 received one of each,
    // which is why its own history has two.
    ASSERT_EQ(history.size(), 4u);
    std::map<std::string, int> commands;
    for (const QJsonObject& e : history)
        ++commands[str(e, "command")];
    EXPECT_EQ(commands, (std::map<std::string, int>{{"custom", 1}, {"sync-time", 3}}));
    // A terminal's own lines, by address.
    EXPECT_EQ(jsonLines(vyrctl({"history", "127.0.30.2", "--format", "json"}).out).size(), 2u);
    ASSERT_EQ(t->stop(), 0);
    // Terminal .1 was only given the time, so its count is 1.
    EXPECT_EQ(applied("127.0.30.1"), 1u);
}

TEST_F(Vyrctl, HistoryCsvStartsWithItsHeaderEvenEmptyAndSinceTakesOnlyRealDates)
{
    const std::string header =
        "at,address,identity,device_no,command,outcome,origin,workstation,user,shared,fields\r\n";
    // This must run before the apply below, while the history is still empty. The comparison is
    // exact, so it also fixes the column order and the CRLF at the end.
    const Result empty = vyrctl({"history", "--format", "csv"});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, header);

    auto t = terminals("127.0.31.1", 1);
    ASSERT_EQ(vyrctl({"apply", document, "127.0.31.1"}).status, 0);
    struct Case {
        const char* since;
        int status;
        std::size_t rows; // for status 0
    };
    // Past dates return the three lines of the apply and far future ones none, each with and
    // without a time. The rest are refused: a month 13, a word, a date with slashes, and a space
    // where the T belongs.
    const Case cases[] = {
        {"2000-01-01", 0, kDocumentSections},
        {"2000-01-01T00:00:00", 0, kDocumentSections},
        {"2999-12-31", 0, 0},
        {"2999-12-31T23:59:59", 0, 0},
        {"2026-13-45", 2, 0},
        {"yesterday", 2, 0},
        {"16/12/2026", 2, 0},
        {"2000-01-01 00:00", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.since);
        const Result r = vyrctl({"history", "--since", c.since, "--format", "csv"});
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            // The header must be there even when no line matches, as with 2999-12-31. A refused
            // date must print nothing at all on standard output, not even the header.
            EXPECT_EQ(r.out.substr(0, header.size()), header);
            EXPECT_EQ(csvRecords(r.out).size(), c.rows) << r.out;
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(std::string("'") + c.since + "'"), std::string::npos) << r.err;
        }
    }

    // A show of nobody, as CSV: the header, then no rows.
    const Result nobody = vyrctl({"show", "127.0.31.9", "--format", "csv", "--attempts", "1"});
    EXPECT_EQ(nobody.status, 1) << nobody.err;
    ASSERT_FALSE(nobody.out.empty());
    // The first 25 characters are compared, which reach just into the third column's name. This
    // fixes the first two columns without listing every field.
    EXPECT_EQ(nobody.out.substr(0, 25), "address,identity,base.dev");
    EXPECT_TRUE(csvRecords(nobody.out).empty()) << nobody.out;
}

// Ctrl-C wakes vyrctl at once (it waits on its work, not on a timer): the
// terminals not yet started are left alone, the one in flight ends within the
// library's deadline, and the status is 130.
TEST_F(Vyrctl, CtrlCCancelsAtOnceAndSaysSo)
{
    // Nobody answers at 127.0.32.x: every terminal would take its attempts.
    ChildProcess p;
    // With one terminal at a time and 20 attempts each, 200 silent addresses cannot be done before
    // the signal arrives.
    ASSERT_TRUE(p.start({VYRCTL_PATH, "apply", document, "127.0.32.1-200", "--parallel", "1", "--attempts", "20",
                         "--format", "csv"},
                        dir.path()))
        << p.error();
    // The pause gives vyrctl time to start and to have its first terminal in flight, so the signal
    // interrupts real work and not the startup.
    std::this_thread::sleep_for(300ms);
    const auto start = std::chrono::steady_clock::now();
    const int status = p.stop(SIGINT, 10s);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(status, 130) << p.errors();
    // The stop above waits up to 10 seconds, so that a slow exit is still measured. The bound that
    // counts is this one.
    EXPECT_LT(took, 5s);
    EXPECT_NE(p.errors().find("cancelling"), std::string::npos) << p.errors();
    const auto rows = csvRecords(p.output());
    // Terminals that were not reached still get a row, so the output lists the full range after a
    // cancel.
    ASSERT_EQ(rows.size(), 200u) << p.output();
    std::size_t cancelled = 0;
    for (const auto& row : rows)
        cancelled += row.at("outcome") == "cancelled";
    // The bound is 190 and not 200 because the terminals handled before or during the signal may
    // end with another outcome.
    EXPECT_GE(cancelled, 190u);
}

TEST_F(Vyrctl, SetPasswordLocksAnOpenTerminalOnlyWithItsSetupCodeFromAFile)
{
    auto t = terminals("127.0.39.1", 1);
    const std::string label = dir.path() + "/state/terminal-127.0.39.1.setup-code"; // made by vyr_terminal
    // Only the files with the new password and the wrong code are written by the test. The right
    // code is read from the file the terminal process left in its state directory.
    const std::string next = write("new.pw", "depot-lock-9\n");
    const std::string wrongCode = write("wrong.code", "AAAA-BBBB-CCCC-DDDD-EEEE\n");
    ::chmod(next.c_str(), 0600);
    ::chmod(wrongCode.c_str(), 0600);
    // The lock is read from the state file while the terminal is still running, so it must be on
    // disk by the time vyrctl returns. A state that does not load counts as not locked.
    const auto locked = [&] {
        const auto loaded = vyr::terminal::loadStateFile(dir.path() + "/state", hostAddress("127.0.39.1"));
        return loaded.state && loaded.state->locked;
    };

    struct Case {
        const char* name;
        std::vector<std::string> more;
        int status;
        const char* says; // on standard error, or standard output when done
        bool lockedAfter;
    };
    // The cases share one terminal and the successful one is last, since it alone may change the
    // lock. A missing code is refused as a bad command line with 2, a wrong one fails with 1.
    for (const Case& c : {Case{"noCode", {}, 2, "setup code", false},
                          Case{"wrongCode", {"--setup-code-file", wrongCode}, 1, "wrong setup code", false},
                          Case{"rightCode", {"--setup-code-file", label}, 0, "locked now", true}}) {
        std::vector<std::string> args{"set-password", "127.0.39.1", "--new-password-file", next};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const Result r = vyrctl(args);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        // The two outputs are joined because a refusal is told on one and success on the other.
        // The new password must be in neither.
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.name << ": " << r.out << r.err;
        EXPECT_EQ((r.out + r.err).find("depot-lock-9"), std::string::npos) << c.name;
        EXPECT_EQ(locked(), c.lockedAfter) << c.name;
    }

    // Removing needs the current password; then the terminal is open again.
    const Result open = vyrctl({"set-password", "127.0.39.1", "--remove", "--password-file", next});
    EXPECT_EQ(open.status, 0) << open.err;
    EXPECT_FALSE(locked());
}
