// The library's inner parts on their own: retry times, terminal numbers and
// the strict address reading.
#include "device_registry.h"
#include "ipv4.h"
#include "retry_schedule.h"
#include "udp_endpoint.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vyr::sdk;

// The values are offsets from the first send, in milliseconds. The gaps grow by half, rounded
// down, and stop at 200: 20, 30, 45, 67, 100, 150, then 200 each time, as 225 would be over the
// limit.
TEST(RetrySchedule, FollowsTheDocumentedSendTimes)
{
    RetrySchedule schedule;
    std::vector<long> times;
    for (int i = 0; i < 12; ++i)
        times.push_back(static_cast<long>(schedule.next().count()));
    EXPECT_EQ(times, (std::vector<long>{0, 20, 50, 95, 162, 262, 412, 612, 812, 1012, 1212, 1412}));
}

namespace {
vyr::wire::Identity id(std::uint8_t v)
{
    vyr::wire::Identity i{};
    i.fill(v);
    return i;
}
// Uses inet_pton and not parseDottedQuad, so the parser is checked against an independent reading.
// The result is in network order.
in_addr addr(const char* text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a;
}
} // namespace

TEST(DeviceRegistry, GivesNextFreeNumbersStableForEachIdentity)
{
    DeviceRegistry r;
    EXPECT_EQ(r.note(id(1), addr("127.0.1.1")), 0);
    EXPECT_EQ(r.note(id(2), addr("127.0.1.2")), 1);
    EXPECT_EQ(r.note(id(1), addr("127.0.1.9")), 0); // moved, same number
    EXPECT_EQ(r.note(id(3), addr("127.0.1.3")), 2);

    const auto first = r.find(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->identity, id(1));
    EXPECT_EQ(first->address.s_addr, addr("127.0.1.9").s_addr); // the address it last answered from
    // Numbers 0 to 2 are taken, so 3 is the first one past the end.
    EXPECT_FALSE(r.find(3));
    EXPECT_FALSE(r.find(-1));
    EXPECT_FALSE(r.find(INT32_MAX));
}

TEST(ParseDottedQuad, AcceptsOnlyFourDecimalParts)
{
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"127.0.5.1", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"192.168.43.253", true},
        {"", false},
        {"abc", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"1.2.3.256", false},
        {" 1.2.3.4", false},
        {"1.2.3.4 ", false},
        {"01.2.3.4", false},
        {"0x7f.0.0.1", false},
        {"127.1", false},
        {"-1.2.3.4", false},
        {"1..2.3", false},
        {"255.255.255.2555", false},
        {"1.2.3.4\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseDottedQuad(c.text).has_value(), c.ok) << '"' << c.text << '"';
    EXPECT_FALSE(parseDottedQuad(nullptr));
    EXPECT_EQ(parseDottedQuad("127.0.5.1")->s_addr, addr("127.0.5.1").s_addr);
}

TEST(ParseDottedQuad, NeverReadsPastSixteenBytes)
{
    // An unterminated buffer at the very end of an allocation: ASan would see an over-read.
    auto* buffer = new char[16];
    std::memset(buffer, '1', 16);
    EXPECT_FALSE(parseDottedQuad(buffer));
    delete[] buffer;
}

TEST(DeviceRegistry, KeepsNumbersForTerminalsAskedByAddressOnceSearchesHaveTakenTheirShare)
{
    DeviceRegistry r;
    // The number in the first bytes makes each identity different; the fixed last byte keeps the
    // one for 0 from being all zero.
    const auto identityNo = [](std::uint32_t n) {
        vyr::wire::Identity i{};
        std::memcpy(i.data(), &n, sizeof n);
        i[15] = 0xAA;
        return i;
    };
    std::uint32_t n = 0;
    // The loop tests whether a number was given, not its value, so number 0 does not end it.
    // Afterwards n is both the count accepted and the first identity refused.
    while (r.note(identityNo(n), addr("10.0.0.1"), AnswerSource::Discovery))
        ++n;
    EXPECT_EQ(n, DeviceRegistry::kMostNumbers - DeviceRegistry::kKeptForUnicast);
    // A known terminal still answers a search with its number.
    EXPECT_EQ(r.note(identityNo(7), addr("10.0.0.2"), AnswerSource::Discovery), 7);
    // A terminal asked by address takes one of the numbers kept back.
    EXPECT_EQ(r.note(identityNo(n), addr("10.0.0.3"), AnswerSource::Unicast), static_cast<std::int32_t>(n));
    // Counts up before the call, because identity n has just been registered and would be accepted
    // again.
    while (r.note(identityNo(++n), addr("10.0.0.4"), AnswerSource::Unicast)) {
    }
    EXPECT_EQ(r.size(), DeviceRegistry::kMostNumbers);
    EXPECT_FALSE(r.note(identityNo(n + 1), addr("10.0.0.5"), AnswerSource::Unicast));
    // A full registry refuses newcomers but leaves the earliest entry as it was.
    EXPECT_EQ(r.numberOf(identityNo(0)), 0);
}
