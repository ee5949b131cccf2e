// One terminal's protocol logic below the sockets: answers, identity checks,
// deduplication of retransmissions, delayed discovery answers, the custom
// texts, and datagrams that must be dropped without any change.
#include "custom_reply.h"
#include "terminal.h"

#include "field_text.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstring>
#include <random>

using namespace vyr::terminal;
namespace wire = vyr::wire;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kAddress = 0x7F000101;
const Requester kTool{0x7F000001, 40000};

// Fills the whole identity with one byte, so a test names an identity by a single number: 7 is the
// terminal under test, another number a foreign one.
wire::Identity identityOf(std::uint8_t b)
{
    wire::Identity id{};
    id.fill(b);
    return id;
}

// Drives one Terminal without sockets. The helpers encode a message to its wire bytes and pass it
// to onDatagram together with now, so time moves only when a test moves it and no test has to
// sleep.
class TerminalLogic : public testing::Test {
protected:
    // The callback supplies the delay of discovery answers; a constant 100 ms makes the expected
    // times exact.
    TerminalLogic() : terminal(factoryState(kAddress, identityOf(7)), [] { return Clock::duration(100ms); })
    {
    }

    Outcome send(const wire::Message& m, Requester from = kTool, Arrival arrival = Arrival::OwnAddress)
    {
        return terminal.onDatagram(wire::encode(m), from, arrival, now);
    }
    Outcome config(std::uint32_t txid, std::int32_t type, Bytes section, std::uint8_t idByte = 7,
                   Requester from = kTool)
    {
        return send(wire::Message{txid, wire::Config{identityOf(idByte), type, std::move(section)}}, from);
    }
    Outcome custom(std::uint32_t txid, std::string text, std::uint8_t idByte = 7)
    {
        return send(wire::Message{txid, wire::Custom{identityOf(idByte), std::move(text)}});
    }
    // Reads the status out of an acknowledgement. When the answer is something else, the
    // expectation fails and -100 is returned, so that the test goes on without following a null
    // pointer.
    static std::int32_t ackStatus(const Outcome& o)
    {
        const auto m = wire::decode(o.answer);
        EXPECT_TRUE(m);
        const auto* ack = m ? std::get_if<wire::ConfigAck>(&m->body) : nullptr;
        EXPECT_TRUE(ack);
        return ack ? ack->status : -100;
    }
    // Works like ackStatus for custom replies: status -100 and an empty text stand for an answer
    // of another kind.
    static wire::CustomReply customReply(const Outcome& o)
    {
        const auto m = wire::decode(o.answer);
        EXPECT_TRUE(m);
        const auto* r = m ? std::get_if<wire::CustomReply>(&m->body) : nullptr;
        EXPECT_TRUE(r);
        return r ? *r : wire::CustomReply{-100, {}};
    }

    // Starts an hour after the clock's epoch, so a default time_point lies far in the past.
    Clock::time_point now = Clock::time_point{} + 1h;
    Terminal terminal;
};

} // namespace

TEST_F(TerminalLogic, QueryAnswersAtOnceWithIdentityAndRecord)
{
    const Outcome o = send({42, wire::Query{}});
    EXPECT_EQ(o.delay, Clock::duration::zero());
    const auto m = wire::decode(o.answer);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->txid, 42u);
    // std::get throws when the body is of another kind, which also fails the test.
    const auto& dev = std::get<wire::Device>(m->body);
    EXPECT_EQ(dev.identity, identityOf(7));
    EXPECT_EQ(std::memcmp(&dev.info, &terminal.state().info, sizeof(DevInfo)), 0);
    EXPECT_EQ(dev.info.iNo, 0);
}

TEST_F(TerminalLogic, ConfigForThisIdentityIsAppliedAndAcknowledged)
{
    // A section travels as the bytes of its struct, so the test fills the struct and sends its
    // memory as it is.
    BaseInfoParam b{};
    vyr::putFieldText(b.szDeviceNo, "4711");
    const auto* p = reinterpret_cast<const std::uint8_t*>(&b);
    const Outcome o = config(1, CFG_BASE_INFO, Bytes(p, p + sizeof b));
    EXPECT_EQ(ackStatus(o), wire::kStatusOk);
    EXPECT_TRUE(o.stateChanged);
    EXPECT_EQ(vyr::readFieldText(terminal.state().info.stBase.szDeviceNo), "4711");
    EXPECT_NE(o.note.find("applied base info"), std::string::npos) << o.note;
}

TEST_F(TerminalLogic, CommandsNamingAnotherIdentityChangeNothing)
{
    const TerminalState before = terminal.state();
    // The terminal does answer a command for identity 8, with a status of its own, but must not
    // carry it out.
    const Outcome reset = config(1, CFG_RESET_ALL, {}, /*idByte=*/8);
    EXPECT_EQ(ackStatus(reset), wire::kStatusWrongTerminal);
    EXPECT_FALSE(reset.stateChanged);
    const Outcome osd = config(2, CFG_OSD, Bytes(5, 0), 8);
    EXPECT_EQ(ackStatus(osd), wire::kStatusWrongTerminal);
    EXPECT_TRUE(terminal.state() == before);

    const wire::CustomReply r = customReply(custom(3, std::string(kDeviceQueryText), 8));
    EXPECT_EQ(r.status, wire::kStatusWrongTerminal);
    // The text stays empty, so nothing about this terminal is told to a requester who names
    // another one.
    EXPECT_TRUE(r.text.empty());
}

TEST_F(TerminalLogic, PlayedFaultsRefuseOrKeepTheCmsPortOneHigher)
{
    CmsParam cms{};
    // The largest port, so that one higher wraps round: 65535 + 1 is 0 in 16 bits.
    cms.usPort = 65535;
    vyr::putFieldText(cms.szIp, "10.1.2.3");
    const auto* p = reinterpret_cast<const std::uint8_t*>(&cms);
    const Bytes section(p, p + sizeof cms);

    // This fault acknowledges with a failure and leaves the state alone.
    terminal.setFault(PlayedFault::Refuse);
    const TerminalState before = terminal.state();
    const Outcome refused = config(1, CFG_CMS, section);
    EXPECT_EQ(ackStatus(refused), wire::kStatusFailed);
    EXPECT_FALSE(refused.stateChanged);
    EXPECT_TRUE(terminal.state() == before);

    terminal.setFault(PlayedFault::CmsPortPlusOne);
    // Txid 2 is needed here: a repeat of txid 1 would get the remembered refusal and never reach
    // the new fault. The acknowledgement says OK although the port is wrong, so only reading the
    // record back shows the fault.
    const Outcome misapplied = config(2, CFG_CMS, section);
    EXPECT_EQ(ackStatus(misapplied), wire::kStatusOk);
    EXPECT_EQ(terminal.state().info.stCms.usPort, 0); // one higher, in 16 bits
    EXPECT_EQ(vyr::readFieldText(terminal.state().info.stCms.szIp), "10.1.2.3");
    // Only the CMS port is played wrong: other sections arrive as sent.
    OsdParam osd{1, 0, 1, 0, 1};
    const auto* o = reinterpret_cast<const std::uint8_t*>(&osd);
    EXPECT_EQ(ackStatus(config(3, CFG_OSD, Bytes(o, o + sizeof osd))), wire::kStatusOk);
    EXPECT_EQ(std::memcmp(&terminal.state().info.stOsd, &osd, sizeof osd), 0);
}

TEST_F(TerminalLogic, RetransmittedCommandIsAnsweredAgainButAppliedOnce)
{
    // This answer is kept and compared byte for byte with the answers to the repeats.
    const Outcome first = config(99, CFG_RESET_ALL, {});
    ASSERT_EQ(ackStatus(first), wire::kStatusOk);
    // The last repeat comes five seconds after the first command, well within the ten seconds an
    // answer is remembered.
    for (int i = 0; i < 5; ++i) {
        now += 1s;
        const Outcome again = config(99, CFG_RESET_ALL, {});
        EXPECT_EQ(again.answer, first.answer);
        EXPECT_FALSE(again.stateChanged);
        EXPECT_NE(again.note.find("repeated Reset All"), std::string::npos) << again.note;
    }
    EXPECT_EQ(terminal.state().resetCount, 1u);

    // Another requester port, or another txid, is another request.
    EXPECT_TRUE(config(99, CFG_RESET_ALL, {}, 7, Requester{kTool.address, 40001}).stateChanged);
    EXPECT_TRUE(config(100, CFG_RESET_ALL, {}).stateChanged);
    // One reset from the first command, one from the other port and one from the other txid; the
    // five repeats add none.
    EXPECT_EQ(terminal.state().resetCount, 3u);
}

TEST_F(TerminalLogic, RepeatedTxidOfAnotherKindOrSmallerRequestGetsNoRememberedAnswer)
{
    // A large reply to a minimal custom command, within three times its datagram.
    const Outcome big = custom(50, R"(<VariCfgSec Action="ECHO_SIZE" n="20480"/>)");
    // The reply must really be this large, or the checks below would prove nothing about
    // amplification.
    ASSERT_EQ(customReply(big).text.size(), 20480u);
    // A 256-byte datagram with that txid from the same requester must not bring
    // back 20 KiB (an 80-fold amplification), whatever kind it is.
    EXPECT_TRUE(send({50, wire::Query{}}).answer.empty());
    EXPECT_TRUE(send({50, wire::Discover{}}, kTool, Arrival::Broadcast).answer.empty());
    // A command with the txid of a remembered query is no retransmission of it:
    // it is neither answered with the device record nor applied.
    ASSERT_FALSE(send({51, wire::Query{}}).answer.empty());
    // Txid 51 is already held for a query, so this Reset All is dropped altogether; a requester
    // has to take a fresh txid for a new command.
    const Outcome reset = config(51, CFG_RESET_ALL, {});
    EXPECT_TRUE(reset.answer.empty());
    EXPECT_FALSE(reset.stateChanged);
    EXPECT_EQ(terminal.state().resetCount, 0u);
    // The real retransmission is still answered again.
    EXPECT_EQ(custom(50, R"(<VariCfgSec Action="ECHO_SIZE" n="20480"/>)").answer, big.answer);
}

TEST_F(TerminalLogic, AnswersAreRememberedForTenSeconds)
{
    ASSERT_TRUE(config(5, CFG_RESET_ALL, {}).stateChanged);
    // The repeat at nine seconds is answered from memory but does not extend its life: the age
    // counts from the first answer, so one second later the same command is applied again.
    now += 9s;
    EXPECT_FALSE(config(5, CFG_RESET_ALL, {}).stateChanged);
    now += 1s; // ten seconds after the first answer
    EXPECT_TRUE(config(5, CFG_RESET_ALL, {}).stateChanged);
}

TEST_F(TerminalLogic, OnlyTheLast256AnswersAreRemembered)
{
    // Fills the memory for commands exactly: 256 different txids from one requester.
    for (std::uint32_t tx = 1; tx <= 256; ++tx)
        ASSERT_TRUE(config(tx, CFG_OSD, Bytes(5, 0)).stateChanged);
    EXPECT_FALSE(config(1, CFG_OSD, Bytes(5, 0)).stateChanged); // 256th newest: still held
    // The two new commands push out the two oldest, txids 1 and 2. The repeat of txid 1 just above
    // did not renew its place, or it would still be held.
    config(1000, CFG_OSD, Bytes(5, 0));
    config(1001, CFG_OSD, Bytes(5, 0));
    EXPECT_TRUE(config(1, CFG_OSD, Bytes(5, 0)).stateChanged);
    // Queries are remembered apart: any number of them leaves a command's answer.
    ASSERT_TRUE(config(2000, CFG_RESET_ALL, {}).stateChanged);
    // 600 queries are more than the memory for other answers can hold, so that one ends up full
    // while the command's answer stays.
    for (std::uint32_t tx = 3000; tx < 3600; ++tx)
        send({tx, wire::Query{}});
    EXPECT_FALSE(config(2000, CFG_RESET_ALL, {}).stateChanged);
    EXPECT_EQ(terminal.otherAnswers().size(), AnswerCache::kCapacity);
}

TEST_F(TerminalLogic, LargeRepliesDoNotHoldMoreThanTheByteBudget)
{
    // Each longest reply is about 20 KiB: the budget of 256 KiB holds a dozen.
    for (std::uint32_t tx = 2; tx < 2 + 12; ++tx)
        custom(tx, R"(<VariCfgSec Action="ECHO_SIZE" n="20480"/>)");
    // 262144 / 20480 is 12.8, so txids 2 to 13 fit and the thirteenth reply, txid 100, has to push
    // out txid 2.
    EXPECT_EQ(terminal.otherAnswers().size(), 12u);
    custom(100, R"(<VariCfgSec Action="ECHO_SIZE" n="20480"/>)");
    EXPECT_EQ(terminal.otherAnswers().size(), 12u); // the oldest went first
    EXPECT_LE(terminal.otherAnswers().bytes(), AnswerCache::kByteBudget);
    // A repeat of a forgotten custom command is answered again, made anew.
    EXPECT_EQ(customReply(custom(2, R"(<VariCfgSec Action="ECHO_SIZE" n="20480"/>)")).text.size(), 20480u);
}

namespace {

// What a third host sends while a technician works: each floods the terminal
// in its own way, from its own address.
struct Flood {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    // A plain function pointer; the lambdas in the table convert to it because they capture
    // nothing.
    void (*send)(Terminal& terminal, Clock::time_point now);
};

const Requester kThirdHost{0x7F000063, 50000};
// 20480 is the largest size that ECHO_SIZE takes; 20481 gets an error text.
constexpr const char* kLongestReply = R"(<VariCfgSec Action="ECHO_SIZE" n="20480"/>)";

// Each flood overruns a limit in another way. 40 replies of 20 KiB make 800 KiB against a budget
// of 256 KiB, 600 queries or refused commands exceed the number of entries, and 300 ports with the
// same txid 7 count as 300 different requesters.
const Flood kFloods[] = {
    {"LargeCustomReplies",
     [](Terminal& t, Clock::time_point now) {
         for (std::uint32_t tx = 1; tx <= 40; ++tx)
             t.onDatagram(wire::encode({tx, wire::Custom{identityOf(7), kLongestReply}}), kThirdHost,
                          Arrival::OwnAddress, now);
     }},
    {"ManyQueries",
     [](Terminal& t, Clock::time_point now) {
         for (std::uint32_t tx = 1; tx <= 600; ++tx)
             t.onDatagram(wire::encode({tx, wire::Query{}}), kThirdHost, Arrival::OwnAddress, now);
     }},
    {"ManyCommandsNamingAnotherTerminal",
     [](Terminal& t, Clock::time_point now) {
         // These are Config messages like the technician's, but they name identity 9 and are
         // refused. The refusals must not take the places of answers to commands that were carried
         // out.
         for (std::uint32_t tx = 1; tx <= 600; ++tx)
             t.onDatagram(wire::encode({tx, wire::Config{identityOf(9), CFG_RESET_ALL, {}}}), kThirdHost,
                          Arrival::OwnAddress, now);
     }},
    {"ManyPortsOfOneHost",
     [](Terminal& t, Clock::time_point now) {
         for (std::uint16_t port = 1; port <= 300; ++port)
             t.onDatagram(wire::encode({7, wire::Custom{identityOf(7), kLongestReply}}),
                          Requester{kThirdHost.address, port}, Arrival::OwnAddress, now);
     }},
};

// Joins the fixture with a parameter, so the test body can use config and now as well as GetParam.
class AnswerMemoryUnderFlood : public TerminalLogic, public testing::WithParamInterface<Flood> {};

} // namespace

TEST_P(AnswerMemoryUnderFlood, AThirdHostCannotPushOutATechniciansAnswers)
{
    // A hundred commands, each from a port of its own as the library sends them.
    constexpr std::uint32_t kCommands = 100;
    // Command i comes from port 41000 + i, so the last of the hundred uses 41099. The same i gives
    // the same requester again, which the second loop needs for its retransmissions.
    const auto technician = [](std::uint32_t i) {
        return Requester{kTool.address, std::uint16_t(41000 + i)};
    };
    // Each command is applied once here, which brings resetCount to 100 before the flood starts.
    for (std::uint32_t i = 0; i < kCommands; ++i)
        ASSERT_TRUE(config(1000 + i, CFG_RESET_ALL, {}, 7, technician(i)).stateChanged);
    GetParam().send(terminal, now);
    // One second is far below the ten an answer lives, so a lost answer could only have been
    // pushed out by the flood.
    now += 1s;
    // Every retransmission is answered again and none is applied again.
    for (std::uint32_t i = 0; i < kCommands; ++i) {
        const Outcome again = config(1000 + i, CFG_RESET_ALL, {}, 7, technician(i));
        EXPECT_FALSE(again.stateChanged) << "command " << i;
        EXPECT_EQ(ackStatus(again), wire::kStatusOk);
    }
    // Still 100 after the second round: had one answer been forgotten, its reset would have been
    // applied again and counted.
    EXPECT_EQ(terminal.state().resetCount, kCommands);
    EXPECT_LE(terminal.otherAnswers().size(), AnswerCache::kCapacity);
    EXPECT_LE(terminal.otherAnswers().bytes(), AnswerCache::kByteBudget);
}

INSTANTIATE_TEST_SUITE_P(Floods, AnswerMemoryUnderFlood, testing::ValuesIn(kFloods),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks the share each terminal gets when 4096 of them run in one process, and then that a
// terminal with so small a share still recognises a repeated command.
TEST(AnswerMemoryOfManyTerminals, StaysWithinTheProcessBoundAndKeepsNoDeviceRecords)
{
    constexpr std::uint32_t kCount = 4096;
    const auto limits = AnswerCache::Limits::forTerminals(kCount);
    // The share of one terminal times their number must stay within the bound for the process, for
    // bytes here and for entries below. A single terminal gets the full budget.
    EXPECT_LE(limits.bytes * kCount, AnswerCache::kProcessBytes);
    EXPECT_LE(limits.entries * kCount, AnswerCache::kProcessEntries);
    EXPECT_EQ(AnswerCache::Limits::forTerminals(1).bytes, AnswerCache::kByteBudget);

    // Built by hand because the fixture's terminal does not take these limits.
    Terminal terminal(
        factoryState(kAddress, identityOf(7)), [] { return Clock::duration(100ms); }, limits);
    Clock::time_point now = Clock::time_point{} + 1h;
    const Requester technician{0x7F000001, 41000};
    ASSERT_TRUE(terminal
                    .onDatagram(wire::encode({1, wire::Config{identityOf(7), CFG_RESET_ALL, {}}}), technician,
                                Arrival::OwnAddress, now)
                    .stateChanged);
    // 250 broadcasts from as many requesters: each remembered without the record.
    Outcome first;
    for (std::uint32_t i = 0; i < 250; ++i) {
        const Outcome o = terminal.onDatagram(wire::encode({100 + i, wire::Discover{}}),
                                              Requester{0x0A000000 + i, 40000}, Arrival::Broadcast, now);
        if (i == 0)
            first = o;
    }
    EXPECT_LE(terminal.otherAnswers().bytes(), limits.bytes);
    // The bytes are exactly the entries times their fixed cost, so no device record is stored with
    // them.
    EXPECT_EQ(terminal.otherAnswers().bytes(), terminal.otherAnswers().size() * AnswerCache::kEntryCost);
    // A repeat of the last one, after its delay, still gets the record, made again.
    now += 200ms;
    // 200 ms have passed and the delay was 100 ms, so this counts as a repeat after the answer
    // went out. It must equal the record freshly built for txid 349.
    const Outcome again = terminal.onDatagram(wire::encode({349, wire::Discover{}}),
                                              Requester{0x0A000000 + 249, 40000}, Arrival::Broadcast, now);
    ASSERT_TRUE(wire::decode(again.answer));
    EXPECT_EQ(again.answer, terminal.deviceAnswer(349));
    EXPECT_EQ(again.answer.size(), first.answer.size());
    // The technician's command is still remembered: not applied twice.
    EXPECT_FALSE(terminal
                     .onDatagram(wire::encode({1, wire::Config{identityOf(7), CFG_RESET_ALL, {}}}),
                                 technician, Arrival::OwnAddress, now)
                     .stateChanged);
}

TEST_F(TerminalLogic, DiscoveryIsAnsweredAfterTheDelayAndOnceWhileWaiting)
{
    const Outcome first = send({7, wire::Discover{}}, kTool, Arrival::Broadcast);
    ASSERT_FALSE(first.answer.empty());
    // The terminal does not wait itself; it hands the delay to its caller together with the
    // finished answer.
    EXPECT_EQ(first.delay, Clock::duration(100ms));
    ASSERT_TRUE(wire::decode(first.answer));
    EXPECT_TRUE(std::holds_alternative<wire::Device>(wire::decode(first.answer)->body));

    now += 50ms; // the answer has not gone out yet: a repeat adds nothing
    EXPECT_TRUE(send({7, wire::Discover{}}, kTool, Arrival::Broadcast).answer.empty());
    now += 100ms; // it has: the repeat is answered again at once
    const Outcome late = send({7, wire::Discover{}}, kTool, Arrival::Broadcast);
    // Equal bytes include the txid, so the requester can match the late answer to its question.
    EXPECT_EQ(late.answer, first.answer);
    EXPECT_EQ(late.delay, Clock::duration::zero());
}

TEST_F(TerminalLogic, BroadcastArrivalTakesOnlyDiscovery)
{
    // The commands below would be valid if sent to the terminal's own address, so only the way
    // they arrived keeps them from being carried out.
    const TerminalState before = terminal.state();
    EXPECT_TRUE(send({1, wire::Query{}}, kTool, Arrival::Broadcast).answer.empty());
    EXPECT_TRUE(
        send({2, wire::Config{identityOf(7), CFG_RESET_ALL, {}}}, kTool, Arrival::Broadcast).answer.empty());
    EXPECT_TRUE(send({3, wire::Custom{identityOf(7), "x"}}, kTool, Arrival::Broadcast).answer.empty());
    EXPECT_TRUE(terminal.state() == before);
    // Unicast discovery to the own address is answered (after the delay).
    EXPECT_FALSE(send({4, wire::Discover{}}).answer.empty());
}

TEST(ReceivesBroadcast, DirectedAndLimitedBroadcastsOnly)
{
    EXPECT_TRUE(receivesBroadcast(0x7F000101, 0x7FFFFFFF)); // 127.255.255.255
    EXPECT_TRUE(receivesBroadcast(0x0A4D0002, 0x0A4D00FF)); // 10.77.0.255
    EXPECT_TRUE(receivesBroadcast(0x0A4D0002, 0xFFFFFFFF));
    EXPECT_TRUE(receivesBroadcast(0x0A4D0003, 0x0A4D00FF));  // low bits already set
    EXPECT_FALSE(receivesBroadcast(0x0A4D0002, 0x0A4D0002)); // its own address
    EXPECT_FALSE(receivesBroadcast(0x0A4D0002, 0x0A4E00FF)); // another network
    EXPECT_FALSE(receivesBroadcast(0x7F000101, 0x7F000001)); // a neighbour's unicast
    EXPECT_TRUE(receivesBroadcast(0x0A4D0002, 0x0A4D0003));  // the broadcast of a /30
    EXPECT_FALSE(receivesBroadcast(0x0A4D0001, 0x0A4D0002)); // not its address with low bits set
}

// ---- custom texts ----

namespace {

// Attributes of the first element with this name under the reply's root.
const TiXmlElement* section(const TiXmlDocument& doc, const char* name)
{
    const TiXmlElement* root = doc.FirstChildElement("VariCfgSec");
    return root ? root->FirstChildElement(name) : nullptr;
}

// A missing element or attribute gives a text that no expectation uses, so the failure message
// shows what was absent and no null pointer reaches std::string.
std::string attr(const TiXmlDocument& doc, const char* element, const char* name)
{
    const TiXmlElement* e = section(doc, element);
    const char* v = e ? e->Attribute(name) : nullptr;
    return v ? v : "<missing>";
}

} // namespace

TEST_F(TerminalLogic, DeviceQueryReportsVersionTimeAndParametersInDocumentVocabulary)
{
    SyncTimeParam t{};
    vyr::putFieldText(t.szTime, "2017-03-05 08:04:09");
    const auto* tp = reinterpret_cast<const std::uint8_t*>(&t);
    ASSERT_TRUE(config(1, CFG_SYNC_TIME, Bytes(tp, tp + sizeof t)).stateChanged);
    BaseInfoParam b{};
    // Holds all five characters that XML requires or allows to be escaped: the two quotes, the two
    // angle brackets and the ampersand.
    vyr::putFieldText(b.szDeviceNo, "D\"1<2>'&");
    // The control byte 01 checks escaping beyond the five XML characters.
    vyr::putFieldText(b.szLicensePlate, "A&B\x01");
    b.iTimeZone = 20;
    const auto* bp = reinterpret_cast<const std::uint8_t*>(&b);
    ASSERT_TRUE(config(2, CFG_BASE_INFO, Bytes(bp, bp + sizeof b)).stateChanged);

    const wire::CustomReply r = customReply(custom(3, std::string(kDeviceQueryText)));
    ASSERT_EQ(r.status, wire::kStatusOk);
    // Parsing undoes the escapes, so the values can be compared with the texts as they were set.
    // It also proves that the reply is well formed.
    TiXmlDocument doc;
    doc.Parse(r.text.c_str());
    ASSERT_FALSE(doc.Error()) << doc.ErrorDesc() << "\n" << r.text;
    EXPECT_EQ(attr(doc, "stVersion", "strFD_Software"), std::string(kSoftwareVersion));
    EXPECT_EQ(attr(doc, "stTime", "strFD_SyncTime"), "2017-03-05 08:04:09");
    EXPECT_EQ(attr(doc, "stBaseInfo", "strFD_DeviceNo"), "D\"1<2>'&");
    EXPECT_EQ(attr(doc, "stBaseInfo", "ucFD_TimeZone"), "20");
    EXPECT_EQ(attr(doc, "stCarInfo", "strFD_LicensePlate"), "A&B\x01");
    // No CMS section was sent, so this and the port below are factory values.
    EXPECT_EQ(attr(doc, "stCMS", "uiFD_IP"), "10.20.30.40");
    EXPECT_EQ(attr(doc, "stCMS", "usFD_Port"), "6608");
    EXPECT_EQ(attr(doc, "stLocalEth0", "uiFD_LocalIp"), "127.0.1.1");
    EXPECT_EQ(attr(doc, "stWifi", "strFD_SSID"), "depot-wifi"); // station set in Client mode
    EXPECT_EQ(attr(doc, "stNetWorkMode", "ucFD_NetType"), "2");
    EXPECT_EQ(attr(doc, "stMobileGNet", "strFD_Apn"), "cmnet");
    EXPECT_EQ(attr(doc, "stOSD", "ucFD_GPSEnable"), "0");
    // The time and the base info make two; the query itself is not counted.
    EXPECT_EQ(attr(doc, "stCounters", "strFD_AppliedCount"), "2");
    // The reply is one line of printable text: control bytes are escaped.
    EXPECT_EQ(r.text.find('\x01'), std::string::npos);
    EXPECT_NE(r.text.find("&#x01;"), std::string::npos);
}

TEST_F(TerminalLogic, DeviceQueryShowsTheAccessPointSetInApMode)
{
    WifiParam w{};
    // In mode 2 the name goes to the access-point set, so the reply has to read that set and not
    // the station's szSsid.
    w.ucWorkMode = 2;
    vyr::putFieldText(w.szSsid, "hotspot");
    const auto* p = reinterpret_cast<const std::uint8_t*>(&w);
    ASSERT_TRUE(config(1, CFG_WIFI, Bytes(p, p + sizeof w)).stateChanged);
    // Calls the text function directly on the state, without the identity check and answer memory
    // of a datagram.
    const std::string reply = customReplyText(terminal.state(), kDeviceQueryText);
    EXPECT_NE(reply.find("strFD_SSID=\"hotspot\""), std::string::npos) << reply;
}

TEST(CustomReplyText, RequestFormsAndAnswers)
{
    const TerminalState s = factoryState(kAddress, identityOf(1));
    const std::string query = customReplyText(s, kDeviceQueryText);
    ASSERT_TRUE(query.starts_with("<VariCfgSec Action=\"DEVICE_QUERY\">")) << query;
    // The same query with blanks and line breaks around it, or stVersion closed.
    EXPECT_EQ(customReplyText(s, "\r\n  " + std::string(kDeviceQueryText) + "\n"), query);
    EXPECT_EQ(customReplyText(s, R"(<VariCfgSec Action="DEVICE_QUERY"><stVersion/></VariCfgSec>)"), query);

    EXPECT_EQ(customReplyText(s, R"(<VariCfgSec Action="ECHO_SIZE" n="0"/>)"), "");
    // The filler is the alphabet over and over: 26 letters, then A and B make 28.
    EXPECT_EQ(customReplyText(s, R"(<VariCfgSec Action="ECHO_SIZE" n="28" />)"),
              "ABCDEFGHIJKLMNOPQRSTUVWXYZAB");
    EXPECT_EQ(customReplyText(s, R"(<VariCfgSec Action="ECHO_SIZE" n="20480"/>)").size(), 20480u);

    // Covers an element that is never closed, sizes one above the limit and below zero, a digit
    // followed by a letter, and a number too large for 32 bits. The error reply must itself be
    // well-formed XML.
    for (const char* bad :
         {"", "hello", "<VariCfgSec Action=\"DEVICE_QUERY\">",
          "<VariCfgSec Action=\"ECHO_SIZE\" n=\"20481\"/>", "<VariCfgSec Action=\"ECHO_SIZE\" n=\"-1\"/>",
          "<VariCfgSec Action=\"ECHO_SIZE\" n=\"1x\"/>",
          "<VariCfgSec Action=\"ECHO_SIZE\" n=\"99999999999999\"/>"}) {
        const std::string r = customReplyText(s, bad);
        EXPECT_TRUE(r.starts_with("<VariCfgSec Action=\"ERROR\">")) << bad << " -> " << r;
        TiXmlDocument doc;
        doc.Parse(r.c_str());
        EXPECT_FALSE(doc.Error()) << r;
    }
}

TEST_F(TerminalLogic, LongestRequestGetsTheLongestReply)
{
    // A 20479-byte request (the command at its very end) and a 20480-byte reply:
    // within three times the request's datagram.
    const std::string command = R"(<VariCfgSec Action="ECHO_SIZE" n="20480"/>)";
    // Blanks in front bring the request to the longest text allowed, with the command as its last
    // bytes. A terminal that cut the text short would lose the command and answer with an error.
    const std::string request = std::string(wire::kMaxRequestText - command.size(), ' ') + command;
    ASSERT_EQ(request.size(), 20479u);
    const Outcome o = custom(1, request);
    const wire::CustomReply r = customReply(o);
    EXPECT_EQ(r.status, wire::kStatusOk);
    EXPECT_EQ(r.text.size(), 20480u);
    // Bounds amplification: somebody who forges a sender's address can make the terminal send at
    // most three times what he sent.
    EXPECT_LE(o.answer.size(), 3 * wire::encode({1, wire::Custom{identityOf(7), request}}).size());
    EXPECT_FALSE(o.stateChanged);
}

TEST_F(TerminalLogic, UnknownTextGetsAnErrorReplyWithStatusZero)
{
    const TerminalState before = terminal.state();
    const wire::CustomReply r = customReply(custom(1, "REBOOT NOW"));
    // The status says that the text reached the right terminal; that it was not understood is told
    // in the reply's text only.
    EXPECT_EQ(r.status, wire::kStatusOk);
    EXPECT_NE(r.text.find("unknown request"), std::string::npos) << r.text;
    EXPECT_TRUE(terminal.state() == before);
}

// ---- what must be dropped ----

namespace {

// Writes a field in little-endian order, so 4 becomes 04 00 00 00. at() throws if the offset lies
// outside the datagram, so a wrong offset cannot pass unnoticed.
void putU32(Bytes& d, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

TEST_F(TerminalLogic, MalformedDatagramsAreDroppedWithoutChange)
{
    const TerminalState before = terminal.state();
    // Two valid commands from which most cases are made by spoiling one thing. A check that let
    // one through would mean an answer or a changed state.
    const Bytes reset = wire::encode({77, wire::Config{identityOf(7), CFG_RESET_ALL, {}}});
    const Bytes osd = wire::encode({78, wire::Config{identityOf(7), CFG_OSD, Bytes(5, 1)}});
    std::vector<std::pair<std::string, Bytes>> cases;
    cases.push_back({"empty", {}});
    // Cuts the datagram at each possible length from 1 to one byte short of the whole.
    for (std::size_t n = 1; n < osd.size(); ++n)
        cases.push_back({"truncated to " + std::to_string(n), Bytes(osd.begin(), osd.begin() + n)});
    Bytes longer = osd;
    longer.push_back(0);
    cases.push_back({"one byte more than its length says", longer});
    Bytes magic = reset;
    magic[0] ^= 0x01;
    cases.push_back({"wrong magic", magic});
    Bytes version = reset;
    version[4] = 2;
    cases.push_back({"wrong version", version});
    Bytes reserved = reset;
    reserved[6] = 1;
    cases.push_back({"reserved bits set", reserved});
    Bytes txid0 = reset;
    putU32(txid0, 8, 0);
    cases.push_back({"txid 0", txid0});
    // Lengths far beyond the bytes present, among them the largest 32-bit values, where adding the
    // header size could overflow.
    for (std::uint32_t len : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x10000u, 21u}) {
        Bytes huge = reset;
        putU32(huge, 12, len);
        cases.push_back({"length field " + std::to_string(len), huge});
    }
    Bytes type4 = osd;
    // The type follows the 16-byte header and the 16-byte identity, so it sits at offset 32.
    putU32(type4, 32, 4);
    cases.push_back({"command type 4", type4});
    // A terminal sends answers of this kind and must not react to them, or two terminals could
    // keep answering each other.
    Bytes answerType = wire::encode({79, wire::ConfigAck{0}});
    cases.push_back({"an answer instead of a request", answerType});
    Bytes device = wire::encode({80, wire::Device{identityOf(7), {}}});
    cases.push_back({"a DEVICE record", device});
    Bytes dirtyPadding = wire::encode({81, wire::Query{}});
    dirtyPadding.back() = 1;
    cases.push_back({"query padding not zero", dirtyPadding});
    Bytes textZero = wire::encode({82, wire::Custom{identityOf(7), "abc"}});
    // The text begins at 16 + 16 + 4 = 36, so offset 37 is the 'b' of "abc".
    textZero[16 + 16 + 4 + 1] = 0;
    cases.push_back({"zero byte inside a custom text", textZero});
    Bytes tooBig(70000, 0);
    // Begins with a valid Reset All, so a terminal that looked only at the front would carry it
    // out.
    std::memcpy(tooBig.data(), reset.data(), reset.size());
    cases.push_back({"larger than any datagram", tooBig});

    // The fixed seed gives the same junk on each run, so a failing number can be reproduced.
    std::mt19937 rng(20261215);
    for (int i = 0; i < 2000; ++i) {
        Bytes junk(rng() % 1200);
        for (auto& b : junk)
            b = static_cast<std::uint8_t>(rng());
        // A right magic takes the junk past the first check, so the later ones are tried as well;
        // pieces shorter than four bytes have no room for it.
        if (i % 2 && junk.size() >= 4) // half of them with the right magic
            putU32(junk, 0, wire::kMagic);
        cases.push_back({"random bytes #" + std::to_string(i), junk});
    }

    // Sender and arrival are the ones that valid commands use, so only the bytes can be the reason
    // for the silence.
    for (const auto& [name, bytes] : cases) {
        const Outcome o = terminal.onDatagram(bytes, kTool, Arrival::OwnAddress, now);
        EXPECT_TRUE(o.answer.empty()) << name;
        EXPECT_FALSE(o.stateChanged) << name;
    }
    EXPECT_TRUE(terminal.state() == before);
    // And the terminal still works.
    EXPECT_EQ(ackStatus(config(1000, CFG_RESET_ALL, {})), wire::kStatusOk);
}
