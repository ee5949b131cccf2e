// The system's adapter list in a network namespace of the test's own, with an
// interface that carries labelled addresses: the interface is one adapter.
#include "broadcast_addresses.h"
#include "private_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Held as a function-local static, so main can store the result before RUN_ALL_TESTS and the test
// can read it later. An empty string means the private network was entered; other text becomes the
// skip message.
std::string& skipReason()
{
    static std::string why;
    return why;
}

} // namespace

TEST(SystemAdapters, AnAddressWithALabelIsNoAdapterOfItsOwn)
{
    if (!skipReason().empty())
        GTEST_SKIP() << skipReason();
    // The && chain yields 0 only when each command succeeds, so a half-built interface stops the
    // test here. Two of the three addresses carry a label.
    ASSERT_EQ(vyr::testing_support::shell("ip link add vyrlab0 type veth peer name vyrlab1 && "
                                          "ip addr add 10.88.0.1/24 dev vyrlab0 && "
                                          "ip addr add 10.89.0.1/16 dev vyrlab0 label vyrlab0:1 && "
                                          "ip addr add 10.90.0.1/16 dev vyrlab0 label vyrlab0:2 && "
                                          "ip link set vyrlab0 up"),
              0);
    const vyr::AdapterList adapters = vyr::systemAdapters();
    // Fatal on failure, because the loop below dereferences the optional.
    ASSERT_TRUE(adapters.has_value());
    std::vector<std::string> names;
    for (const vyr::Adapter& adapter : *adapters)
        names.push_back(adapter.name);
    EXPECT_EQ(std::count(names.begin(), names.end(), "vyrlab0"), 1);
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& name) { return name.find(':') != std::string::npos; }),
              0);
    const auto lab = std::find_if(adapters->begin(), adapters->end(),
                                  [](const vyr::Adapter& a) { return a.name == "vyrlab0"; });
    ASSERT_NE(lab, adapters->end());
    EXPECT_EQ(lab->ipv4.size(), 3u);
    const std::vector<std::string> texts = vyr::directedBroadcasts(*adapters);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "10.88.0.255"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "10.89.255.255"), 0);
}

int main(int argc, char** argv)
{
    // Before any thread exists: a network namespace of our own, or why not.
    skipReason() = vyr::testing_support::enterPrivateNetwork();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
