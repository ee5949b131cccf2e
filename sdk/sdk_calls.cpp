#include "sdk_calls.h"

namespace vyr {

SdkCalls realSdkCalls()
{
    return SdkCalls{KORVEXSDK_Initialize,       KORVEXSDK_StartWork,    KORVEXSDK_StartSearchDevice,
                    KORVEXSDK_SearchDeviceByIp, KORVEXSDK_ConfigDevice, KORVEXSDK_CustomDevice,
                    KORVEXSDK_GetDeviceAddress};
}

SdkCalls& sdkCalls()
{
    static SdkCalls calls = realSdkCalls();
    return calls;
}

} // namespace vyr
