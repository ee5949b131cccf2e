// The exported functions. Each one hands over to the engine and never lets
// a C++ exception cross into its C caller.
#include "korv_sdk.h"

#include "sdk_engine.h"

#include <new>

namespace {

// Runs the call and passes its result through; any exception becomes KORV_ERR_INTERNAL. It covers
// only the calling thread while the call runs. As the lambda is finished before the exported
// function returns, capturing the parameters by reference is sound.
template <class Call> int guarded(Call call) noexcept
{
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return KORV_ERR_INTERNAL;
    } catch (...) {
        return KORV_ERR_INTERNAL;
    }
}

// Called inside the guarded lambdas, so an exception from instance() is caught as well.
vyr::sdk::Engine& engine()
{
    return vyr::sdk::Engine::instance();
}

} // namespace

extern "C" {

KORV_API int KORVEXSDK_Initialize(void)
{
    return guarded([] { return engine().initialize(); });
}

KORV_API int KORVEXSDK_StartWork(void)
{
    return guarded([] { return engine().startWork(); });
}

// The context pointer is handed on untouched with the callback.
KORV_API int KORVEXSDK_StartSearchDevice(DiscoveryCallback callback, void* pContext,
                                         const char* const* ppBroadcastList)
{
    return guarded([&] { return engine().startSearch(callback, pContext, ppBroadcastList); });
}

KORV_API int KORVEXSDK_SearchDeviceByIp(const char* szIp, DevInfo* pInfo)
{
    return guarded([&] { return engine().queryByIp(szIp, pInfo); });
}

// The second parameter stays unnamed and is dropped, but callers still have to pass it.
KORV_API int KORVEXSDK_ConfigDevice(DevConfigCmd* pCmd, int /*iReserved: always 0, not used*/)
{
    return guarded([&] { return engine().config(pCmd); });
}

KORV_API int KORVEXSDK_CustomDevice(DevCustomCmd* pCmd, int /*iReserved: always 0, not used*/)
{
    return guarded([&] { return engine().custom(pCmd); });
}

KORV_API int KORVEXSDK_SetAddressConflictCallback(AddressConflictCallback callback, void* pContext)
{
    return guarded([&] { return engine().setConflictCallback(callback, pContext); });
}

// The size goes along because a char pointer does not tell the engine how much room there is.
KORV_API int KORVEXSDK_GetDeviceAddress(int32_t iNo, char* szIp, int iSize)
{
    return guarded([&] { return engine().deviceAddress(iNo, szIp, iSize); });
}

// In C and C++ this array parameter is just a pointer: the 33 is not checked, so the caller must
// provide that room.
KORV_API int KORVEXSDK_GetDeviceIdentity(int iNo, char szHex[33])
{
    return guarded([&] { return engine().identity(iNo, szHex); });
}

KORV_API int KORVEXSDK_SetPassword(const char* szTarget, const char* szPassword)
{
    return guarded([&] { return engine().setPassword(szTarget, szPassword); });
}

KORV_API int KORVEXSDK_ForgetPassword(const char* szTarget)
{
    return guarded([&] { return engine().forgetPassword(szTarget); });
}

// The result can also be KORV_ERR_INTERNAL, so callers must tell an error from an answer.
KORV_API int KORVEXSDK_IsDeviceLocked(int iNo)
{
    return guarded([&] { return engine().isLocked(iNo); });
}

// Takes a terminal number, whereas KORVEXSDK_SetPassword takes its target as text.
KORV_API int KORVEXSDK_SetAdminPassword(int iNo, const char* szNewPassword)
{
    return guarded([&] { return engine().setAdminPassword(iNo, szNewPassword); });
}

KORV_API int KORVEXSDK_SetSetupCode(const char* szTarget, const char* szSetupCode)
{
    return guarded([&] { return engine().setSetupCode(szTarget, szSetupCode); });
}

} // extern "C"
