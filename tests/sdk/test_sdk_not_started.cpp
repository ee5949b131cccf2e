// The library before Initialize and StartWork: every call fails with
// KORV_ERR_NOT_STARTED and nothing crashes; afterwards both are harmless to repeat.
#include "korv_sdk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

void ignore(DevInfo*, void*)
{
}

void expectEveryCallNotStarted()
{
    const char* list[] = {"127.255.255.255", nullptr};
    EXPECT_EQ(KORVEXSDK_StartSearchDevice(ignore, nullptr, list), KORV_ERR_NOT_STARTED);
    EXPECT_EQ(KORVEXSDK_StartSearchDevice(nullptr, nullptr, nullptr), KORV_ERR_NOT_STARTED);
    DevInfo info{};
    EXPECT_EQ(KORVEXSDK_SearchDeviceByIp("127.0.0.1", &info), KORV_ERR_NOT_STARTED);
    EXPECT_EQ(KORVEXSDK_SearchDeviceByIp(nullptr, nullptr), KORV_ERR_NOT_STARTED);
    DevConfigCmd cmd{};
    cmd.iCmdType = CFG_RESET_ALL;
    EXPECT_EQ(KORVEXSDK_ConfigDevice(&cmd, 0), KORV_ERR_NOT_STARTED);
    EXPECT_EQ(KORVEXSDK_ConfigDevice(nullptr, 0), KORV_ERR_NOT_STARTED);
    auto custom = std::make_unique<DevCustomCmd>();
    EXPECT_EQ(KORVEXSDK_CustomDevice(custom.get(), 0), KORV_ERR_NOT_STARTED);
    EXPECT_EQ(KORVEXSDK_CustomDevice(nullptr, 0), KORV_ERR_NOT_STARTED);
    char address[16];
    EXPECT_EQ(KORVEXSDK_GetDeviceAddress(0, address, sizeof address), KORV_ERR_NOT_STARTED);
    char hex[33] = "";
    EXPECT_EQ(KORVEXSDK_GetDeviceIdentity(0, hex), KORV_ERR_NOT_STARTED);
    EXPECT_EQ(KORVEXSDK_IsDeviceLocked(0), KORV_ERR_NOT_STARTED);
    EXPECT_EQ(KORVEXSDK_SetAdminPassword(0, "new"), KORV_ERR_NOT_STARTED);
    // Passwords may be supplied before the start.
    EXPECT_EQ(KORVEXSDK_SetPassword(nullptr, "early"), KORV_OK);
    EXPECT_EQ(KORVEXSDK_ForgetPassword(nullptr), KORV_OK);
}

} // namespace

// One test: the library's state is the process's, so the order is the test.
TEST(SdkStart, CallsBeforeBothStartCallsFailAndBothAreIdempotent)
{
    expectEveryCallNotStarted();
    EXPECT_EQ(KORVEXSDK_StartWork(), KORV_ERR_NOT_STARTED); // StartWork before Initialize
    expectEveryCallNotStarted();

    EXPECT_EQ(KORVEXSDK_Initialize(), KORV_OK);
    EXPECT_EQ(KORVEXSDK_Initialize(), KORV_OK);
    expectEveryCallNotStarted(); // Initialize alone is not enough

    EXPECT_EQ(KORVEXSDK_StartWork(), KORV_OK);
    EXPECT_EQ(KORVEXSDK_StartWork(), KORV_OK);
    EXPECT_EQ(KORVEXSDK_Initialize(), KORV_OK);

    // Now started: arguments are looked at.
    DevInfo info{};
    EXPECT_EQ(KORVEXSDK_SearchDeviceByIp("no address", &info), KORV_ERR_INVALID_ARG);
    const char* none[] = {nullptr};
    EXPECT_EQ(KORVEXSDK_StartSearchDevice(ignore, nullptr, none), KORV_OK);
}
