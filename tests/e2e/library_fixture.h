// The real device library, started once per test suite inside a network
// namespace of the test's own; every test of the suite is skipped, with the
// reason, when the test finds itself on a real network.
#pragma once

#include "korv_sdk.h"
#include "private_network.h"

#include <gtest/gtest.h>

#include <string>

namespace vyr::testing_support {

class LibraryOnPrivateNetwork : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        skipReason() = enterPrivateNetwork();
        if (skipReason().empty()) {
            KORVEXSDK_Initialize();
            KORVEXSDK_StartWork();
        }
    }
    static std::string& skipReason()
    {
        static std::string why;
        return why;
    }
    void SetUp() override
    {
        if (!skipReason().empty())
            GTEST_SKIP() << skipReason();
    }
};

// The same, for tests of locked terminals: every test starts and ends with no
// password or session held by the library.
class LockedLibraryOnPrivateNetwork : public LibraryOnPrivateNetwork {
protected:
    void SetUp() override
    {
        LibraryOnPrivateNetwork::SetUp();
        KORVEXSDK_ForgetPassword(nullptr);
    }
    void TearDown() override { KORVEXSDK_ForgetPassword(nullptr); }
};

} // namespace vyr::testing_support
