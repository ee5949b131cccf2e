// Below the window: directed-broadcast arithmetic, the adapter list, and the
// hand-over of discovery reports between threads.
#include "broadcast_addresses.h"
#include "discovery_inbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace vyr;

struct BroadcastCase {
    const char* address;
    const char* mask;
    const char* broadcast;
};

class DirectedBroadcast : public testing::TestWithParam<BroadcastCase> {};

TEST_P(DirectedBroadcast, IsAddressAndMaskOrNotMask)
{
    EXPECT_EQ(directedBroadcast(GetParam().address, GetParam().mask), GetParam().broadcast);
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectedBroadcast,
                         testing::Values(BroadcastCase{"192.168.1.20", "255.255.255.0", "192.168.1.255"},
                                         BroadcastCase{"10.1.2.3", "255.0.0.0", "10.255.255.255"},
                                         BroadcastCase{"172.16.5.9", "255.255.255.255", "172.16.5.9"},
                                         BroadcastCase{"0.0.0.0", "0.0.0.0", "255.255.255.255"},
                                         BroadcastCase{"127.0.0.1", "255.0.0.0", "127.255.255.255"},
                                         BroadcastCase{"10.77.0.2", "255.255.255.252", "10.77.0.3"},
                                         // Texts inet_addr rejects read as all ones.
                                         BroadcastCase{"", "255.255.255.0", "255.255.255.255"}));

// Ten of the eleven adapters have an address, so the limit of eight is what cuts the list: eth0
// and veth1 to veth7 remain, in adapter order, while veth8 and veth9 drop out. The second address
// of eth0 adds no entry.
TEST(DirectedBroadcasts, FirstAddressOfEachAdapterAtMostEight)
{
    std::vector<Adapter> adapters;
    adapters.push_back({"eth0", {{"192.168.7.5", "255.255.255.0"}, {"10.9.9.9", "255.0.0.0"}}});
    adapters.push_back({"wlan0", {}}); // no IPv4 address: nothing
    for (int i = 1; i <= 9; ++i)
        adapters.push_back(
            {"veth" + std::to_string(i), {{"10.0." + std::to_string(i) + ".1", "255.255.255.0"}}});

    const std::vector<std::string> texts = directedBroadcasts(adapters);
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts[0], "192.168.7.255");
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(texts[std::size_t(i)], "10.0." + std::to_string(i) + ".255");
    EXPECT_TRUE(directedBroadcasts({}).empty());
}

TEST(SystemAdapters, LoopbackShowsItsNetworkNotTheKernelsBroadcastField)
{
    // ctest runs inside a namespace whose only adapter is lo (127.0.0.1/8,
    // without a broadcast address).
    const AdapterList adapters = systemAdapters();
    // These are ASSERTs because the lines after them dereference the list, the iterator and the
    // first address; a failed EXPECT would carry on into undefined behaviour.
    ASSERT_TRUE(adapters.has_value());
    const auto lo =
        std::find_if(adapters->begin(), adapters->end(), [](const Adapter& a) { return a.name == "lo"; });
    ASSERT_NE(lo, adapters->end());
    ASSERT_FALSE(lo->ipv4.empty());
    EXPECT_EQ(lo->ipv4.front().address, "127.0.0.1");
    EXPECT_EQ(lo->ipv4.front().mask, "255.0.0.0");
    const auto texts = directedBroadcasts(*adapters);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "127.255.255.255"), texts.end());
}

namespace {
// Value-initialization zeroes the rest of the record, so a test can tell reports apart by iNo
// alone.
DevInfo numbered(int n)
{
    DevInfo info{};
    info.iNo = n;
    return info;
}
} // namespace

// A report wakes the receiver only when it is the first since the last take. Five deliveries
// therefore count one wake, and the sixth, after the batch was taken, counts the second.
TEST(DiscoveryInbox, WakesOncePerBatchAndKeepsOrder)
{
    int wakes = 0;
    DiscoveryInbox inbox([&] { ++wakes; });
    for (int i = 0; i < 5; ++i)
        inbox.deliver(numbered(i));
    EXPECT_EQ(wakes, 1);
    std::vector<DevInfo> batch = inbox.take();
    ASSERT_EQ(batch.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(batch[std::size_t(i)].iNo, i);
    EXPECT_TRUE(inbox.take().empty());
    inbox.deliver(numbered(9));
    EXPECT_EQ(wakes, 2);
}

// Closing also discards what was already queued: report 1 caused the single wake, yet the take
// afterwards finds nothing.
TEST(DiscoveryInbox, ClosedInboxDropsAndNeverWakes)
{
    int wakes = 0;
    DiscoveryInbox inbox([&] { ++wakes; });
    inbox.deliver(numbered(1));
    inbox.close();
    inbox.deliver(numbered(2));
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(inbox.take().empty());
}

TEST(DiscoveryInbox, ConcurrentReportersLoseNothingAndKeepTheirOrder)
{
    // Atomic because the callback can run on the reporter threads, unlike the plain counters in
    // the single-threaded tests.
    std::atomic<int> wakes{0};
    DiscoveryInbox inbox([&] { ++wakes; });
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&inbox, t] {
            for (int i = 0; i < kEach; ++i)
                inbox.deliver(numbered(t * kEach + i));
        });
    }
    std::vector<DevInfo> all;
    // Takes run while the reporters are still delivering, so batches are cut at arbitrary points.
    // The loop ends only once 8000 reports have arrived; a lost one would leave it spinning
    // instead of failing an EXPECT.
    while (all.size() < std::size_t(kThreads * kEach)) {
        std::vector<DevInfo> batch = inbox.take();
        all.insert(all.end(), batch.begin(), batch.end());
    }
    for (std::thread& thread : threads)
        thread.join();
    std::vector<int> last(kThreads, -1);
    for (const DevInfo& info : all) {
        // The number encodes its sender: 4001 is report 1 of thread 2. Reports of different
        // threads may interleave, so order is checked per thread, and the strict comparison also
        // catches duplicates. Starting at -1 lets report 0 pass.
        const int t = info.iNo / kEach;
        EXPECT_GT(info.iNo % kEach, last[std::size_t(t)]);
        last[std::size_t(t)] = info.iNo % kEach;
    }
    // How many batches form depends on scheduling, so only the lower bound is certain.
    EXPECT_GE(wakes.load(), 1);
}

TEST(DiscoveryInbox, AddressConflictsShareTheBatchAndReachOnlyTheRegisteredOwner)
{
    int wakes = 0;
    auto inbox = std::make_shared<DiscoveryInbox>([&] { ++wakes; });
    // Owners are told apart by address alone; the values of these ints are not used.
    int owner = 0;
    int stranger = 0;
    registerDiscoveryInbox(&owner, inbox);
    deliverAddressConflict(3, "127.0.40.1", "127.0.40.9", &owner);
    DevInfo record = numbered(3);
    deliverDiscovery(&record, &owner);
    deliverAddressConflict(4, "10.0.0.4", "10.0.0.66", &stranger); // no inbox for it
    deliverAddressConflict(5, nullptr, "10.0.0.66", &owner);       // nothing to say
    // The conflict came first and woke the receiver; the record joined the same pending batch
    // without a second wake. Each kind is then taken by its own call, and taking the conflicts
    // leaves the record in place.
    EXPECT_EQ(wakes, 1);
    const std::vector<AddressConflict> conflicts = inbox->takeConflicts();
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].number, 3);
    EXPECT_EQ(conflicts[0].kept, "127.0.40.1");
    EXPECT_EQ(conflicts[0].other, "127.0.40.9");
    EXPECT_EQ(inbox->take().size(), 1u);
    EXPECT_EQ(
        addressConflictText(conflicts[0]),
        "Terminal 3 at 127.0.40.1: 127.0.40.9 also answered with its identity. Commands go to 127.0.40.1 "
        "only; check 127.0.40.9.");

    // The test's own shared_ptr keeps the inbox usable after it is unregistered. Both queues are
    // empty by now, so a conflict that still got through would raise the wake count to 2.
    unregisterDiscoveryInbox(&owner, inbox);
    deliverAddressConflict(3, "127.0.40.1", "127.0.40.9", &owner);
    EXPECT_TRUE(inbox->takeConflicts().empty());
    EXPECT_EQ(wakes, 1);
}

struct LabelCase {
    const char* label;
    const char* interface;
};

class InterfaceOfLabel : public testing::TestWithParam<LabelCase> {};

// The longest matching interface name wins: eth01:3 begins with both eth0 and eth01, and eth0 is
// listed first. A label that matches no name falls back to the text before its colon, so gone:1
// gives gone.
TEST_P(InterfaceOfLabel, IsTheInterfaceTheLabelBelongsTo)
{
    const std::vector<std::string> names = {"lo", "eth0", "eth01", "wlan0"};
    EXPECT_EQ(interfaceOfLabel(GetParam().label, names), GetParam().interface);
}

INSTANTIATE_TEST_SUITE_P(Labels, InterfaceOfLabel,
                         testing::Values(LabelCase{"eth0", "eth0"}, LabelCase{"eth0:1", "eth0"},
                                         LabelCase{"eth01", "eth01"}, LabelCase{"eth01:3", "eth01"},
                                         LabelCase{"eth0extra", "eth0"}, LabelCase{"wlan0:ap", "wlan0"},
                                         LabelCase{"gone:1", "gone"}, LabelCase{"gone", "gone"}));

TEST(AdaptersOf, LabelledAddressesBelongToTheirInterfaceAndTakeNoPlace)
{
    const std::vector<std::string> names = {"lo", "eth0", "eth1"};
    std::vector<LabelledIpv4> addresses = {{"lo", {"127.0.0.1", "255.0.0.0"}},
                                           {"eth0", {"10.0.0.5", "255.255.255.0"}},
                                           {"eth0:1", {"10.9.0.1", "255.255.0.0"}},
                                           {"eth0:2", {"10.8.0.1", "255.255.0.0"}}};
    // With these seven the list has twelve addresses, more than the eight broadcasts allowed, so
    // labels counted as adapters of their own would crowd out real interfaces.
    for (int i = 1; i <= 7; ++i)
        addresses.push_back(
            {"eth1:" + std::to_string(i), {"172.16." + std::to_string(i) + ".1", "255.255.255.0"}});
    addresses.push_back({"eth1", {"192.168.5.1", "255.255.255.0"}});

    const std::vector<Adapter> adapters = adaptersOf(addresses, names);
    ASSERT_EQ(adapters.size(), 3u);
    EXPECT_EQ(adapters[1].name, "eth0");
    EXPECT_EQ(adapters[1].ipv4.size(), 3u);
    EXPECT_EQ(adapters[2].name, "eth1");
    EXPECT_EQ(adapters[2].ipv4.size(), 8u);
    // One broadcast per interface, from its first address.
    EXPECT_EQ(directedBroadcasts(adapters),
              (std::vector<std::string>{"127.255.255.255", "10.0.0.255", "172.16.1.255"}));
}
