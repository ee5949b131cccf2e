// Placeholder until the library's transport lands: every call fails cleanly.
#include "korv_sdk.h"

extern "C" {
int KORVEXSDK_Initialize(void) { return KORV_ERR_NOT_STARTED; }
int KORVEXSDK_StartWork(void) { return KORV_ERR_NOT_STARTED; }
// The callback is never called, so a caller learns only from the result that no reports will come.
int KORVEXSDK_StartSearchDevice(DiscoveryCallback, void*, const char* const*) { return KORV_ERR_NOT_STARTED; }
// The record stays untouched, so its contents mean nothing after this result.
int KORVEXSDK_SearchDeviceByIp(const char*, DevInfo*) { return KORV_ERR_NOT_STARTED; }
int KORVEXSDK_ConfigDevice(DevConfigCmd*, int) { return KORV_ERR_NOT_STARTED; }
int KORVEXSDK_CustomDevice(DevCustomCmd*, int) { return KORV_ERR_NOT_STARTED; }
}
