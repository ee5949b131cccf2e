/*
 * A third party's program against the installed device library: searches the
 * terminals behind the broadcast addresses given on the command line, prints
 * one line per terminal found, then asks the first one again by its address.
 * Written as C that is also C++, so the header is tried in both languages.
 *
 *   search_terminals BROADCAST...
 * Prints "found NO DEVICE-NO PLATE ADDRESS" per terminal and
 * "queried DEVICE-NO PLATE ADDRESS" for the query; exit status 0 when at least
 * one terminal answered both, 1 when none did, 2 when the library failed.
 */
#include <korv_sdk.h>

#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#define MAX_FOUND 64

typedef struct Found {
    pthread_mutex_t lock;
    int count;
    DevInfo devices[MAX_FOUND];
} Found;

/* Runs on the library's receiver thread: copy the record and return. */
static void on_found(DevInfo* info, void* context)
{
    Found* found = (Found*)context;
    pthread_mutex_lock(&found->lock);
    if (found->count < MAX_FOUND)
        found->devices[found->count++] = *info;
    pthread_mutex_unlock(&found->lock);
}

int main(int argc, char** argv)
{
    static Found found;
    const char* broadcasts[9];
    int n = 0;
    int i;
    struct timespec wait_for_answers = {3, 500000000};
    char address[32];
    DevInfo again;
    int result;

    if (argc < 2) {
        fprintf(stderr, "usage: %s BROADCAST...\n", argv[0]);
        return 2;
    }
    for (i = 1; i < argc && n < 8; ++i)
        broadcasts[n++] = argv[i];
    broadcasts[n] = NULL;

    pthread_mutex_init(&found.lock, NULL);
    if (KORVEXSDK_Initialize() != KORV_OK || KORVEXSDK_StartWork() != KORV_OK) {
        fprintf(stderr, "the device library did not start\n");
        return 2;
    }
    result = KORVEXSDK_StartSearchDevice(on_found, &found, broadcasts);
    if (result != KORV_OK) {
        fprintf(stderr, "search refused: %d\n", result);
        return 2;
    }
    /* Terminals answer within 3 seconds of a search. */
    nanosleep(&wait_for_answers, NULL);

    pthread_mutex_lock(&found.lock);
    for (i = 0; i < found.count; ++i)
        printf("found %d %.20s %.32s %.24s\n", found.devices[i].iNo, found.devices[i].stBase.szDeviceNo,
               found.devices[i].stBase.szLicensePlate, found.devices[i].stLocalEth.szLocalIp);
    n = found.count;
    if (n > 0)
        snprintf(address, sizeof address, "%.24s", found.devices[0].stLocalEth.szLocalIp);
    pthread_mutex_unlock(&found.lock);
    if (n == 0)
        return 1;

    memset(&again, 0, sizeof again);
    result = KORVEXSDK_SearchDeviceByIp(address, &again);
    if (result != KORV_OK) {
        fprintf(stderr, "query of %s failed: %d\n", address, result);
        return 1;
    }
    printf("queried %.20s %.32s %.24s\n", again.stBase.szDeviceNo, again.stBase.szLicensePlate,
           again.stLocalEth.szLocalIp);
    fflush(stdout);
    return 0;
}
